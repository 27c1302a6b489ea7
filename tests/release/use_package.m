function use_package(folder)
%USE_PACKAGE  Load the locmex package that INSTALL_PACKAGE installed into FOLDER, and
%   make sure every function of LOCMEX_TEST_MODULES is that package's module.
pkg('local_list', fullfile(folder, 'local_packages'));
pkg('global_list', fullfile(folder, 'global_packages'));
pkg('load', 'locmex');
mods = strsplit(getenv('LOCMEX_TEST_MODULES'), ',');
assert(~isempty(mods{1}), 'use_package: LOCMEX_TEST_MODULES is not set');
for k = 1:numel(mods)
  file = which(mods{k});
  assert(strncmp(file, folder, numel(folder)), sprintf('%s resolves to %s, not to the package', mods{k}, file));
end
end
