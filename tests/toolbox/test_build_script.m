function test_build_script
%TEST_BUILD_SCRIPT  locmex_build compiles every module into a fresh folder with
%   the sources CMake uses, the modules load and answer like CMake's.
mods = strsplit(getenv('LOCMEX_TEST_MODULES'), ',');
assert(~isempty(mods{1}), 'test_build_script: LOCMEX_TEST_MODULES is not set');
outdir = tempname();
cleanup = onCleanup(@() remove_folder(outdir));

same_sources_as_cmake(outdir);
matlab_flags(outdir);

built = locmex_build(outdir);
for k = 1:numel(mods)
  file = fullfile(outdir, [mods{k} '.' mexext()]);
  assert(any(strcmp(built, file)), sprintf('locmex_build: %s not reported as built', mods{k}));
  assert(exist(file, 'file') == 3, sprintf('locmex_build: %s missing', file));
end

% Call the fresh modules: the folder goes first on the path.
reference = pix_bin(3, 2, single([0.5; 2.5]), single([1.5; 0]), 0);
addpath(outdir);
restore = onCleanup(@() rmpath(outdir));
for k = 1:numel(mods)
  [folder] = fileparts(which(mods{k}));
  assert(strcmp(folder, outdir), sprintf('%s resolves to %s', mods{k}, which(mods{k})));
end
same_bits(pix_bin(3, 2, single([0.5; 2.5]), single([1.5; 0]), 0), reference, 'built pix_bin');
for k = 1:numel(mods)
  text = evalc(['help ' mods{k}]);
  assert(~isempty(strfind(text, upper(mods{k}))), sprintf('%s: no help beside the built module', mods{k})); %#ok<STREMP>
  failed = false;
  try
    feval(mods{k});
  catch
    failed = true;
  end
  assert(failed, sprintf('%s: the built module does not answer', mods{k}));
end
assert(exist(fullfile(outdir, 'Contents.m'), 'file') == 2, 'locmex_build: Contents.m not copied');
fprintf('test_build_script: ok (%d modules)\n', numel(built));
end

function same_sources_as_cmake(outdir)
% The build script and CMake must compile the same files into each module.
manifest = strsplit(strtrim(fileread(getenv('LOCMEX_TEST_MANIFEST'))), sprintf('\n'));
root = getenv('LOCMEX_SOURCE_DIR');
names = cellfun(@(line) strtok(line), manifest, 'UniformOutput', false);
args = locmex_build(outdir, 'host', 'octave', 'dryrun', true);
for k = 1:numel(manifest)
  words = strsplit(strtrim(manifest{k}), ' ');
  expected = sort(cellfun(@(f) fullfile(root, f), words(2:end), 'UniformOutput', false));
  a = args{module_index(outdir, names{k}, args)};
  got = sort(a(~cellfun(@isempty, regexp(a, '\.cpp$', 'once'))));
  assert(isequal(got, expected), sprintf('%s: build script compiles\n  %s\nCMake compiles\n  %s', ...
         names{k}, strjoin(got, ' '), strjoin(expected, ' ')));
  assert(any(strcmp(a, '-DLOCMEX_HOST_OCTAVE')), sprintf('%s: Octave build without LOCMEX_HOST_OCTAVE', names{k}));
end
end

function matlab_flags(outdir)
% MATLAB cannot run here, so check what the script would hand to its mex.
args = locmex_build(outdir, 'host', 'matlab', 'dryrun', true);
for name = {'trail_fuse', 'pair_solve', 'pix_bin', 'voxbin', 'stamp_map', 'rgb_split'}
  a = args{module_index(outdir, name{1}, args)};
  if strcmp(name{1}, 'voxbin')
    level = {'-compatibleArrayDims', '-DLOCMEX_API_700'};
    other = {'-R2017b', '-DLOCMEX_API_730'};
  else
    level = {'-R2017b', '-DLOCMEX_API_730'};
    other = {'-compatibleArrayDims', '-DLOCMEX_API_700'};
  end
  for f = level
    assert(any(strcmp(a, f{1})), sprintf('%s: MATLAB build lacks %s', name{1}, f{1}));
  end
  for f = [other, {'-DLOCMEX_HOST_OCTAVE', '-outdir'}]
    assert(~any(strcmp(a, f{1})), sprintf('%s: MATLAB build passes %s', name{1}, f{1}));
  end
  assert(isempty(cell2mat(regexp(a, 'api_version', 'once'))), ...
         sprintf('%s: MATLAB build compiles our API-version export', name{1}));
  assert(any(~cellfun(@isempty, regexp(a, '-ffp-contract=off|/fp:precise', 'once'))), ...
         sprintf('%s: MATLAB build may fuse multiply-adds', name{1}));
end
end

function k = module_index(outdir, name, args)
% The argument list whose -output names this module.
for k = 1:numel(args)
  a = args{k};
  at = find(strcmp(a, '-output'));
  if ~isempty(at) && strcmp(a{at + 1}, fullfile(outdir, name))
    return;
  end
end
error('no mex arguments for %s', name);
end

function remove_folder(folder)
if exist(folder, 'dir')
  rmpath_quiet(folder);
  rmdir(folder, 's');
end
end

function rmpath_quiet(folder)
if ~isempty(strfind(path(), folder)) %#ok<STREMP>
  rmpath(folder);
end
end
