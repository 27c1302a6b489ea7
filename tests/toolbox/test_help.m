function test_help
%TEST_HELP  Each module's help is found while its calls reach the module, and its help
%   file put ahead of the module on the path says so instead of failing. Contents.m of
%   the toolbox folder lists exactly the functions beside it, and each has a help of one
%   screen that names its reference page, which the folder's html/ holds.
mods = strsplit(getenv('LOCMEX_TEST_MODULES'), ',');
assert(~isempty(mods{1}), 'test_help: LOCMEX_TEST_MODULES is not set');
for k = 1:numel(mods)
  name = mods{k};
  % The module, not the help file, is what a call reaches.
  assert(exist(name) == 3, sprintf('%s: does not resolve to a MEX module', name)); %#ok<EXIST>
  [~, ~, ext] = fileparts(which(name));
  assert(strcmp(ext, ['.' mexext()]), sprintf('%s: resolves to %s', name, which(name)));
  failed = false;
  try
    feval(name);
  catch
    failed = true;  % the module refuses a call without inputs; a help file would not
  end
  assert(failed, sprintf('%s: a call without inputs did not reach the module', name));
  text = evalc(['help ' name]);
  assert(~isempty(strfind(text, [upper(name) '  '])), sprintf('%s: help shows no H1 line', name)); %#ok<STREMP>
  raw = fileread(which_help(name));
  head = regexp(raw, '^function [^=]*=\s*(\w+)\(', 'tokens', 'once');
  assert(~isempty(head) && strcmp(head{1}, name), sprintf('%s: help file is not the function %s', name, name));
  shadowed_module_error(name);
end
% The toolbox folder: the modules' own, or for the package the one above its
% architecture folder.
folder = fileparts(which(mods{1}));
if ~exist(fullfile(folder, 'Contents.m'), 'file')
  folder = fileparts(folder);
end
listed = contents_lists_its_folder(folder, mods);
for k = 1:numel(listed)
  one_screen(folder, listed{k}, any(strcmp(listed{k}, mods)));
end
fprintf('test_help: ok (%s)\n', strjoin(listed, ', '));
end

function one_screen(folder, name, module)
% The help block of NAME.m in FOLDER: its H1 line, at most about one screen, the parts
% MATLAB's own help has (a module's inputs, outputs and errors among them), and the
% reference page it names, there in html/.
lines = strsplit(fileread(fullfile(folder, [name '.m'])), sprintf('\n'));
first = find(strncmp(lines, '%', 1), 1);
last = first - 1 + find(~strncmp(lines(first:end), '%', 1), 1) - 1;
block = lines(first:last);
assert(strncmp(block{1}, ['%' upper(name) '  '], numel(name) + 3), sprintf('%s: no H1 line', name));
assert(numel(block) <= 42, sprintf('%s: its help runs %d lines, more than one screen', name, numel(block)));
text = strjoin(block, sprintf('\n'));
parts = {'Example', 'See also', ['Reference page: doc ' name]};
if module
  parts = [parts, {'Inputs', 'Output', 'Errors'}];
end
for part = parts
  assert(~isempty(strfind(text, part{1})), sprintf('%s: help lacks ''%s''', name, part{1})); %#ok<STREMP>
end
page = fullfile(folder, 'html', [name '.html']);
assert(exist(page, 'file') == 2, sprintf('%s: its reference page %s is not there', name, page));
end

function listed = contents_lists_its_folder(folder, mods)
% Contents.m of FOLDER lists exactly the function files beside it, every module among
% them, and 'help locmex' shows it, as in MATLAB.
listed = listed_functions(fullfile(folder, 'Contents.m'));
files = dir(fullfile(folder, '*.m'));
[~, held] = cellfun(@fileparts, {files.name}, 'UniformOutput', false);
held = setdiff(held, {'Contents', 'locmex'});
assert(isequal(sort(listed), sort(held)), sprintf('Contents.m of %s lists %s; the folder holds %s', folder, ...
       strjoin(sort(listed), ' '), strjoin(sort(held), ' ')));
assert(all(ismember(mods, listed)), sprintf('Contents.m of %s lacks a module', folder));
text = evalc('help locmex');
for k = 1:numel(listed)
  assert(~isempty(strfind(text, listed{k})), sprintf('help locmex does not list %s', listed{k})); %#ok<STREMP>
end
end

function names = listed_functions(contents)
% The functions Contents.m lists, one '%   name  - text' line each.
found = regexp(fileread(contents), '^%   (\w+) +- ', 'tokens', 'lineanchors');
names = cellfun(@(c) c{1}, found, 'UniformOutput', false);
end

function file = which_help(name)
% The help file sits beside the module.
module = which(name);
file = [module(1:end - numel(mexext()) - 1) '.m'];
end

function shadowed_module_error(name)
% The help file alone, with its private functions, first on the path as a folder without
% modules puts it there; beside it what the folder offers in each place the help files
% ship: nothing more (build/octave/, the package), locmex_build and INSTALL.txt (the
% release), locmex_build in the source tree's toolbox/ (modules.tsv one folder up).
modules = fileparts(which(name));
places = {
  % files beside the help file          says                                   does not say
  {},                                   {},                                    {'locmex_build', 'INSTALL.txt', 'source tree'}
  {'locmex_build.m', 'INSTALL.txt'},    {'with locmex_build', 'INSTALL.txt'},  {'source tree'}
  {'locmex_build.m', '../modules.tsv'}, {'with locmex_build', 'source tree'},  {'INSTALL.txt'}
};
for p = 1:size(places, 1)
  [beside, says, not_says] = places{p, :};
  top = tempname();
  folder = fullfile(top, 'toolbox');
  mkdir(fullfile(folder, 'private'));
  copyfile(which_help(name), folder);
  copyfile(fullfile(modules, 'private', '*.m'), fullfile(folder, 'private'));
  for k = 1:numel(beside)
    fid = fopen(fullfile(folder, beside{k}), 'w');
    fprintf(fid, '%% stands in for the file of that name\n');
    fclose(fid);
  end
  addpath(folder);
  cleanup = onCleanup(@() leave(folder, top));
  assert(strcmp(which(name), fullfile(folder, [name '.m'])), sprintf('%s: the help file is not first', name));
  text = evalc(['help ' name]);
  assert(~isempty(strfind(text, upper(name))), sprintf('%s: the help file alone shows no help', name)); %#ok<STREMP>
  % As many inputs and outputs as the module takes, and none.
  [nout, nin] = deal(abs(nargout(name)), abs(nargin(name)));
  for args = {cell(1, nin), {}}
    try
      out = cell(1, nout);
      [out{:}] = feval(name, args{1}{:});
      error('test_help:noError', '%s: the help file alone raised no error', name);
    catch err
      assert(strcmp(err.identifier, 'locmex:moduleNotFound'), sprintf('%s: %s %s', name, err.identifier, err.message));
      said = @(part) ~isempty(strfind(err.message, part)); %#ok<STREMP>
      for part = [{[name '.' mexext() ' '], ['It is in ' modules ', later'], 'first on the path'}, says]
        assert(said(part{1}), sprintf('%s: the error lacks ''%s'': %s', name, part{1}, err.message));
      end
      for part = not_says
        assert(~said(part{1}), sprintf('%s: the error says ''%s'': %s', name, part{1}, err.message));
      end
    end
  end
  clear cleanup;
end
end

function leave(folder, top)
rmpath(folder);
if exist('OCTAVE_VERSION', 'builtin')
  confirm_recursive_rmdir(false, 'local');
end
rmdir(top, 's');
end
