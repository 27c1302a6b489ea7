function user_path(zip_file, package_folder)
%USER_PATH  A new user's first steps in Octave with the release archives: the package
%   that INSTALL_PACKAGE installed into PACKAGE_FOLDER loaded, the MATLAB zip ZIP_FILE
%   unpacked beside it, in both path orders. ver, each Contents.m listing exactly the
%   functions beside it, help locmex, help of every function the package's Contents.m
%   lists, each function's help example, and, with the zip's folder first (its modules
%   are MATLAB's), the error that names the missing module.
folder = tempname();
unzip(zip_file, folder);
cleanup = onCleanup(@() remove_folder(folder));
root = fullfile(folder, 'locmex');
names = lists_its_folder(root);
mods = strsplit(getenv('LOCMEX_TEST_MODULES'), ',');
assert(numel(mods) > 1 && all(ismember(mods, names)), 'user_path: Contents.m lacks a module');

pkg('local_list', fullfile(package_folder, 'local_packages'));
pkg('global_list', fullfile(package_folder, 'global_packages'));
pkg('load', 'locmex');
info = pkg('list', 'locmex');
in_package = lists_its_folder(info{1}.dir);
assert(all(ismember(mods, in_package)) && ~any(strcmp(in_package, 'locmex_build')), ...
       sprintf('user_path: the package''s Contents.m lists %s', strjoin(in_package, ' ')));
overview = evalc('help locmex');
assert(~isempty(strfind(overview, 'locmex_save_call')), 'user_path: help locmex shows no list'); %#ok<STREMP>
v = ver('locmex');
assert(numel(v) == 1 && strcmp(v.Version, getenv('LOCMEX_VERSION')), 'user_path: ver does not show locmex');
line = strsplit(fileread(fullfile(root, 'Contents.m')), sprintf('\n'));
assert(strncmp(line{2}, ['% Version ' v.Version ' '], 11 + numel(v.Version)), ...
       sprintf('user_path: the zip''s Contents.m says %s', line{2}));

% The package first: every call reaches its module, every help is found.
addpath(root, '-end');
for k = 1:numel(in_package)
  shows_help(in_package{k});
end
for k = 1:numel(mods)
  file = which(mods{k});
  assert(strncmp(file, package_folder, numel(package_folder)), sprintf('%s resolves to %s', mods{k}, file));
  run_example(mods{k});
end
saved = [tempname() '.mat'];
locmex_save_call(saved, 2, 'pix_bin', 64, 48, single([1; 2]), single([3; 4]), 1);
call = load(saved);
delete(saved);
assert(strcmp(call.fname, 'pix_bin') && isequal(call.in3, single([1; 2])), 'user_path: locmex_save_call');

% The zip's folder first, as addpath puts it: help still shows, calls name the
% module, where it is, and that the zip's modules are MATLAB's.
addpath(root);
for k = 1:numel(mods)
  shows_help(mods{k});
  try
    feval(mods{k});
    error('user_path:noError', '%s: no error with the zip''s folder first', mods{k});
  catch err
    said = @(text) ~isempty(strfind(err.message, text)); %#ok<STREMP>
    assert(strcmp(err.identifier, 'locmex:moduleNotFound') && said([mods{k} '.mex ']) && ...
           said(['It is in ' package_folder]) && said('MATLAB''s') && said('pkg install') && ...
           said('INSTALL.txt beside'), ...
           sprintf('%s: %s: %s', mods{k}, err.identifier, err.message));
  end
end
rmpath(root);
pkg('unload', 'locmex');
fprintf('user_path: ok (locmex %s; %s)\n', v.Version, strjoin(names, ', '));
end

function names = lists_its_folder(folder)
% The functions Contents.m of FOLDER lists (one '%   name  - text' line each), which
% must be exactly the function files beside it.
found = regexp(fileread(fullfile(folder, 'Contents.m')), '^%   (\w+) +- ', 'tokens', 'lineanchors');
names = sort(cellfun(@(c) c{1}, found, 'UniformOutput', false));
files = dir(fullfile(folder, '*.m'));
[~, held] = cellfun(@fileparts, {files.name}, 'UniformOutput', false);
held = sort(setdiff(held, {'Contents', 'locmex'}));
assert(isequal(names, held), sprintf('user_path: Contents.m of %s lists %s; the folder holds %s', folder, ...
       strjoin(names, ' '), strjoin(held, ' ')));
end

function shows_help(name)
text = evalc(['help ' name]);
assert(~isempty(strfind(text, [upper(name) '  '])), sprintf('%s: help shows no H1 line', name)); %#ok<STREMP>
end

function run_example(name)
% The Example section of the help (the lines indented below 'Example'; Octave drops
% the blank ones), without its plotting lines, and what it gives.
text = strsplit(evalc(['help ' name]), sprintf('\n'));
first = find(~cellfun(@isempty, regexp(text, '^\s*Example')), 1);
indent = @(line) numel(regexp(line, '^ *', 'match', 'once'));
last = first + find(cellfun(@(line) isempty(strtrim(line)) || indent(line) <= indent(text{first}), ...
                            [text(first + 1:end), {''}]), 1);
code = strtrim(text(first + 1:last - 1));
code = code(cellfun(@isempty, regexp(code, '^(%|imagesc|image\(|axis|colorbar|$)', 'once')));
eval(strjoin(code, sprintf('\n')));
switch name
  case 'trail_fuse'
    ok = isequal(n, 2) && isequal(size(C), [1 2]);
  case 'pair_solve'
    ok = isequal(x, int32([0; 1; 2])) && isequal(v, [0; 0; -1]);
  case 'pix_bin'
    ok = isequal(size(counts), [64 48]) && max(levels(:)) == 1023;
  case 'voxbin'
    ok = isequal(size(counts), [32 32 8]) && sum(double(counts(:))) == 1e5;
  case 'stamp_map'
    ok = isequal(size(img), [64 64]) && max(img(:)) == 1000;
  case 'rgb_split'
    ok = isa(r, 'uint8') && isequal(size(b), [200 200]);
  otherwise
    error('user_path:unknown', '%s: no check of its example', name);
end
assert(ok, sprintf('%s: its help example gives other results', name));
end

function remove_folder(folder)
confirm_recursive_rmdir(false, 'local');
rmdir(folder, 's');
end
