function post_install(desc)
% pkg installs the compiled modules into an architecture folder apart from the .m
% files, and Octave shows a module's help only from a .m file beside it: copy each
% module's help file, and the private functions the help files call, into the
% modules' folder.
modules = dir(fullfile(desc.archprefix, '*', '*.mex'));
if isempty(modules)
  error('locmex:post_install', 'locmex: no compiled module found below %s', desc.archprefix);
end
folder = modules(1).folder;
for k = 1:numel(modules)
  [~, name] = fileparts(modules(k).name);
  copy_beside(fullfile(desc.dir, [name '.m']), folder);
end
helpers = dir(fullfile(desc.dir, 'private', '*.m'));
if isempty(helpers)
  error('locmex:post_install', 'locmex: the package holds no private functions');
end
mkdir(fullfile(folder, 'private'));
for k = 1:numel(helpers)
  copy_beside(fullfile(helpers(k).folder, helpers(k).name), fullfile(folder, 'private'));
end
end

function copy_beside(file, folder)
if ~exist(file, 'file')
  error('locmex:post_install', 'locmex: the package holds no %s', file);
end
[ok, msg] = copyfile(file, folder);
if ~ok
  error('locmex:post_install', 'locmex: cannot copy %s to %s: %s', file, folder, msg);
end
end
