function post_install(desc)
% pkg installs the compiled modules into an architecture folder apart from the .m
% files, and Octave shows a module's help only from a .m file beside it: copy each
% module's help file, and Contents.m, into the modules' folder.
modules = dir(fullfile(desc.archprefix, '*', '*.mex'));
if isempty(modules)
  error('locmex:post_install', 'locmex: no compiled module found below %s', desc.archprefix);
end
for k = 1:numel(modules)
  [~, name] = fileparts(modules(k).name);
  copy_beside(fullfile(desc.dir, [name '.m']), modules(k).folder);
end
copy_beside(fullfile(desc.dir, 'Contents.m'), modules(1).folder);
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
