function test_help
%TEST_HELP  Each function's help text is found while its calls reach the module, and
%   its help file put ahead of the module on the path says so instead of failing.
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
  h1 = ['%' upper(name) ' '];
  assert(~isempty(strfind(text, upper(name))), sprintf('%s: help lacks its H1 line', name)); %#ok<STREMP>
  for part = {'Inputs', 'Output', 'Example', 'See also'}
    assert(~isempty(strfind(text, part{1})), sprintf('%s: help lacks ''%s''', name, part{1})); %#ok<STREMP>
  end
  raw = fileread(which_help(name));
  head = regexp(raw, '^function [^=]*=\s*(\w+)\(', 'tokens', 'once');
  assert(~isempty(head) && strcmp(head{1}, name), sprintf('%s: help file is not the function %s', name, name));
  first = regexp(raw, '^%[^\n]*', 'match', 'once', 'lineanchors');
  assert(strncmp(first, h1, numel(h1)), sprintf('%s: help text does not start with its H1 line', name));
  shadowed_module_error(name);
end
contents = fileread(fullfile(fileparts(which(mods{1})), 'Contents.m'));
for k = 1:numel(mods)
  assert(~isempty(strfind(contents, mods{k})), sprintf('Contents lacks %s', mods{k})); %#ok<STREMP>
end
fprintf('test_help: ok (%s)\n', strjoin(mods, ', '));
end

function file = which_help(name)
% The help file sits beside the module.
module = which(name);
file = [module(1:end - numel(mexext()) - 1) '.m'];
end

function shadowed_module_error(name)
% The help file alone, with its private functions, first on the path as a folder without
% modules puts it there.
modules = fileparts(which(name));
folder = tempname();
mkdir(fullfile(folder, 'private'));
copyfile(which_help(name), folder);
copyfile(fullfile(modules, 'private', '*.m'), fullfile(folder, 'private'));
addpath(folder);
cleanup = onCleanup(@() leave(folder));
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
    for part = {[name '.' mexext() ' '], ['It is in ' modules ', later'], 'first on the path', 'locmex_build', ...
                'INSTALL.txt'}
      assert(~isempty(strfind(err.message, part{1})), sprintf('%s: the error lacks ''%s'': %s', ... %#ok<STREMP>
             name, part{1}, err.message));
    end
  end
end
end

function leave(folder)
rmpath(folder);
if exist('OCTAVE_VERSION', 'builtin')
  confirm_recursive_rmdir(false, 'local');
end
rmdir(folder, 's');
end
