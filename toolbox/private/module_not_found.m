function module_not_found(help_file)
%MODULE_NOT_FOUND  Raise locmex:moduleNotFound for the help file HELP_FILE (its full
%   name without .m), which a call reached instead of its compiled module. Private, so
%   it is found through the help file's own folder whatever the path holds.
[here, name] = fileparts(help_file);
module = [name '.' mexext()];
found = '';
folders = strsplit(path(), pathsep());
for k = 1:numel(folders)
  if exist(fullfile(folders{k}, module), 'file')
    found = sprintf(' It is in %s, later on the path.', folders{k});
    break;
  end
end
if exist('OCTAVE_VERSION', 'builtin') && ~isempty(dir(fullfile(here, [name '.mex?*'])))
  found = [found ' The modules beside this file are MATLAB''s, which Octave does not load: ' ...
           'in Octave, install the package (pkg install locmex-<version>.tar.gz).'];
end
% What this folder offers: locmex_build beside the help files (the release, the source
% tree's toolbox/), INSTALL.txt (the release), the CMake build (the source tree).
advice = 'Put the folder holding the modules first on the path (addpath puts a folder first)';
if exist(fullfile(here, 'locmex_build.m'), 'file')
  advice = [advice ', or compile them into this folder with locmex_build'];
end
advice = [advice '.'];
if exist(fullfile(here, 'INSTALL.txt'), 'file')
  advice = [advice ' INSTALL.txt beside this file tells more.'];
elseif exist(fullfile(fileparts(here), 'modules.tsv'), 'file')
  advice = [advice ' This folder is the source tree''s toolbox/; the CMake build puts Octave''s modules, ' ...
            'with their help, into build/octave/ (add that folder instead).'];
end
error('locmex:moduleNotFound', '%s: the compiled module %s is not on the path ahead of %s.%s\n%s', ...
      name, module, [help_file '.m'], found, advice);
end
