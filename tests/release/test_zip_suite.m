function test_zip_suite(folder)
%TEST_ZIP_SUITE  The MATLAB-language suite against the modules in FOLDER (the unpacked
%   release's locmex/ folder): each module of LOCMEX_TEST_MODULES resolves to FOLDER's
%   file for this host, then every suite file runs.
suite_dir = fullfile(fileparts(fileparts(mfilename('fullpath'))), 'toolbox');
addpath(suite_dir);
addpath(folder);
mods = strsplit(getenv('LOCMEX_TEST_MODULES'), ',');
assert(~isempty(mods{1}), 'test_zip_suite: LOCMEX_TEST_MODULES is not set');
for k = 1:numel(mods)
  file = which(mods{k});
  assert(strcmp(file, fullfile(folder, [mods{k} '.' mexext()])), sprintf('%s resolves to %s', mods{k}, file));
end
% The files every folder of modules runs, as tests/toolbox/suite.txt lists them.
listed = regexp(fileread(fullfile(suite_dir, 'suite.txt')), '^modules +(\w+)', 'tokens', 'lineanchors');
suite = cellfun(@(c) c{1}, listed, 'UniformOutput', false);
assert(~isempty(suite), 'test_zip_suite: suite.txt lists no test file');
for k = 1:numel(suite)
  fprintf('test_zip_suite: %s\n', suite{k});
  feval(suite{k});
end
fprintf('test_zip_suite: ok (%d suite files against %s)\n', numel(suite), folder);
end
