function install_package(tarball, folder)
%INSTALL_PACKAGE  pkg install TARBALL into FOLDER, which gets its own install prefix
%   and package lists, so that no package of the user or the system is read or changed.
if exist(folder, 'dir')
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end
mkdir(folder);
pkg('local_list', fullfile(folder, 'local_packages'));
pkg('global_list', fullfile(folder, 'global_packages'));
prefix = fullfile(folder, 'packages');
pkg('prefix', prefix, prefix);
% -local: as root, pkg would install into the system's prefix otherwise.
pkg('install', '-local', tarball);
fprintf('install_package: %s installed below %s\n', tarball, prefix);
end
