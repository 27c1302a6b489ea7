function test_build_script
%TEST_BUILD_SCRIPT  locmex_build compiles every module into a fresh folder with
%   the sources CMake uses, the modules load and answer like CMake's.
mods = strsplit(getenv('LOCMEX_TEST_MODULES'), ',');
assert(~isempty(mods{1}), 'test_build_script: LOCMEX_TEST_MODULES is not set');
outdir = tempname();
cleanup = onCleanup(@() remove_folder(outdir));

same_sources_as_cmake(outdir);
matlab_flags(outdir);
% Typed without a semicolon, it shows its own lines only.
shown = evalc('locmex_build(outdir, ''host'', ''octave'', ''platform'', ''mexa64'', ''dryrun'', true)');
assert(isempty(strfind(shown, 'ans')), sprintf('locmex_build without an output shows: %s', shown)); %#ok<STREMP>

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
% Contents.m there lists what the folder holds: the help files, not locmex_build.
found = regexp(fileread(fullfile(outdir, 'Contents.m')), '^%   (\w+) +- ', 'tokens', 'lineanchors');
listed = sort(cellfun(@(c) c{1}, found, 'UniformOutput', false));
assert(isequal(listed, sort(mods)), sprintf('locmex_build: Contents.m lists %s', strjoin(listed, ' ')));
assert(exist(fullfile(outdir, 'private', 'module_not_found.m'), 'file') == 2, 'locmex_build: private/ not copied');
fprintf('test_build_script: ok (%d modules)\n', numel(built));
end

function same_sources_as_cmake(outdir)
% The build script and CMake must compile the same files into each module, with the
% same definitions and flags.
manifest = strsplit(strtrim(fileread(getenv('LOCMEX_TEST_MANIFEST'))), sprintf('\n'));
root = getenv('LOCMEX_SOURCE_DIR');
args = locmex_build(outdir, 'host', 'octave', 'platform', 'mexa64', 'dryrun', true);
for k = 1:numel(manifest)
  words = strsplit(strtrim(manifest{k}), ' ');
  switch words{1}
    case 'flags'
      script = regexp(fileread(which('locmex_build')), 'flags = \{([^}]*)\};', 'tokens', 'once');
      got = regexp(script{1}, '''([^'']*)''', 'tokens');
      got = cellfun(@(c) c{1}, got, 'UniformOutput', false);
      got = got(~strcmp(got, '-std=c++17'));
      assert(isequal(got, words(2:end)), sprintf('build script flags %s, CMake flags %s', ...
             strjoin(got, ' '), strjoin(words(2:end), ' ')));
    case 'sources'
      expected = sort(cellfun(@(f) fullfile(root, f), words(3:end), 'UniformOutput', false));
      a = args{module_index(outdir, words{2}, args)};
      got = sort(a(~cellfun(@isempty, regexp(a, '\.cpp$', 'once'))));
      assert(isequal(got, expected), sprintf('%s: build script compiles\n  %s\nCMake compiles\n  %s', ...
             words{2}, strjoin(got, ' '), strjoin(expected, ' ')));
    case 'defines'
      a = args{module_index(outdir, words{2}, args)};
      got = sort(a(strncmp(a, '-D', 2)));
      expected = sort(words(3:end));
      assert(isequal(got, expected), sprintf('%s: build script defines\n  %s\nCMake defines\n  %s', ...
             words{2}, strjoin(got, ' '), strjoin(expected, ' ')));
  end
end
end

function matlab_flags(outdir)
% MATLAB cannot run here, so check what the script would hand to its mex on each
% platform: the interface level of each module's row, never our own version export,
% and no fused multiply-add whatever the compiler.
compilers = struct('mexa64', {{'gcc'}}, 'mexw64', {{'mingw', 'msvc'}}, 'mexmaci64', {{'gcc'}}, ...
                   'mexmaca64', {{'gcc'}}, 'mexw32', {{'mingw', 'msvc'}});
for platform = fieldnames(compilers)'
  table = table_levels(platform{1});
  for compiler = compilers.(platform{1})
    args = locmex_build(outdir, 'host', 'matlab', 'platform', platform{1}, 'compiler', compiler{1}, ...
                        'dryrun', true);
    assert(numel(args) == size(table, 1), sprintf('%s: %d modules built', platform{1}, numel(args)));
    for row = 1:size(table, 1)
      name = table{row, 1};
      what = sprintf('%s %s %s', name, platform{1}, compiler{1});
      a = args{module_index(outdir, name, args)};
      if table{row, 2} == 700
        level = {'-compatibleArrayDims', '-DLOCMEX_API_700'};
        other = {'-R2017b', '-DLOCMEX_API_730'};
      else
        level = {'-R2017b', '-DLOCMEX_API_730'};
        other = {'-compatibleArrayDims', '-DLOCMEX_API_700'};
      end
      for f = level
        assert(any(strcmp(a, f{1})), sprintf('%s: MATLAB build lacks %s', what, f{1}));
      end
      for f = [other, {'-DLOCMEX_HOST_OCTAVE', '-outdir'}]
        assert(~any(strcmp(a, f{1})), sprintf('%s: MATLAB build passes %s', what, f{1}));
      end
      assert(isempty(cell2mat(regexp(a, 'api_version', 'once'))), ...
             sprintf('%s: MATLAB build compiles our API-version export', what));
      if strcmp(compiler{1}, 'msvc')
        contract = '/fp:precise';
      else
        contract = '-ffp-contract=off';
      end
      assert(any(~cellfun(@isempty, strfind(a, contract))), sprintf('%s: MATLAB build may fuse multiply-adds', what));
      assert(any(~cellfun(@isempty, strfind(a, 'c++17'))), sprintf('%s: MATLAB build without C++17', what));
      if strcmp(platform{1}, 'mexw32') && strcmp(compiler{1}, 'mingw')
        assert(any(~cellfun(@isempty, strfind(a, '-mfpmath=sse'))), sprintf('%s: x87 arithmetic', what));
      end
    end
  end
end
end

function table = table_levels(platform)
% Each module modules.tsv builds for the platform, with its interface level; the earlier
% pix_bin build is CMake's alone.
lines = strsplit(fileread(fullfile(getenv('LOCMEX_SOURCE_DIR'), 'modules.tsv')), sprintf('\n'));
table = cell(0, 2);
for k = 1:numel(lines)
  f = regexp(strtrim(lines{k}), '\s+', 'split');
  if numel(f) == 9 && f{1}(1) ~= '#' && strcmp(f{3}, platform) && strcmp(f{1}, f{2})
    table(end + 1, :) = {f{1}, str2double(f{4})}; %#ok<AGROW>
  end
end
assert(~isempty(table), sprintf('modules.tsv has no module for %s', platform));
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
