function built = locmex_build(outdir, varargin)
%LOCMEX_BUILD  Compile the locmex modules with this host's own mex command.
%   LOCMEX_BUILD compiles trail_fuse, pair_solve, pix_bin, voxbin, stamp_map and
%   rgb_split from the sources beside this folder into this folder, and prints
%   each module it built. Run it once in MATLAB or in GNU Octave, after which the
%   functions are callable wherever this folder is on the path. A release of
%   locmex already holds the modules for Linux, Windows and macOS: build only
%   where none of them loads.
%
%   LOCMEX_BUILD(OUTDIR) compiles into the folder OUTDIR instead (created when
%   missing), and copies the help files there, beside the modules, with their
%   private/ folder.
%
%   BUILT = LOCMEX_BUILD(...) returns the full file names of the modules built.
%
%   LOCMEX_BUILD(OUTDIR, 'host', HOST, 'platform', EXT, 'compiler', C,
%   'dryrun', true) returns, instead of building, one cell of mex arguments
%   per module: what the build would pass to mex with HOST 'matlab' or
%   'octave', on the platform of MEX extension EXT (mexa64, mexw64, mexw32,
%   mexmaci64, mexmaca64) and, on Windows, compiler C ('mingw' or 'msvc').
%
%   Each module is built with the interface level of its row in modules.tsv:
%   in MATLAB, 64-bit array dimensions (-R2017b) or 32-bit ones
%   (-compatibleArrayDims). A C++17 compiler set up for mex is needed
%   (mex -setup C++): on Windows the MinGW-w64 add-on or Microsoft Visual C++,
%   on macOS the Xcode command-line tools. Octave uses its own MEX interface,
%   so no MATLAB library is linked; the compiler flags are passed through the
%   CXXFLAGS variable.
%
%   Either way the build keeps single precision exact: no fused multiply-add.
%
%   Reference page: doc locmex_build (html/locmex_build.html in the release).
%   See also CONTENTS, LOCMEX_SAVE_CALL.

here = fileparts(mfilename('fullpath'));
if nargin < 1 || isempty(outdir)
  outdir = here;
end
opts = struct('host', '', 'platform', '', 'compiler', '', 'dryrun', false);
for k = 1:2:numel(varargin)
  key = lower(varargin{k});
  if ~isfield(opts, key) || k == numel(varargin)
    error('locmex:BadOption', ...
          'locmex_build: options are ''host'', ''platform'', ''compiler'' and ''dryrun'', each with a value');
  end
  opts.(key) = varargin{k + 1};
end
if isempty(opts.host)
  if exist('OCTAVE_VERSION', 'builtin')
    opts.host = 'octave';
  else
    opts.host = 'matlab';
  end
end
if isempty(opts.platform)
  opts.platform = this_platform();
end
if isempty(opts.compiler) && ~opts.dryrun
  opts.compiler = this_compiler(opts.host, opts.platform);
end

% A release keeps the sources in src/ beside this file, the source tree one folder up.
root = fullfile(here, 'src');
if ~exist(fullfile(root, 'modules.tsv'), 'file')
  root = fileparts(here);
end
mods = module_table(root, opts.platform);

if opts.dryrun
  built = cell(1, numel(mods));
  for k = 1:numel(mods)
    built{k} = mex_arguments(mods(k), root, outdir, opts);
  end
  if nargout == 0
    clear built;  % typed without a semicolon, a list would print as ans
  end
  return;
end

if ~exist(outdir, 'dir')
  mkdir(outdir);
end
if strcmp(opts.host, 'octave')
  % Octave's mex takes its compiler flags from the environment; restore them after.
  saved = getenv('CXXFLAGS');
  setenv('CXXFLAGS', strjoin(gcc_flags(), ' '));
  cleanup = onCleanup(@() setenv('CXXFLAGS', saved));
end

built = {};
for k = 1:numel(mods)
  m = mods(k);
  args = mex_arguments(m, root, outdir, opts);
  file = fullfile(outdir, [m.name '.' mexext()]);
  % A loaded module keeps its old code, and a stale file would pass for a new one.
  clear(m.name);
  if exist(file, 'file')
    delete(file);
  end
  mex(args{:});
  if ~exist(file, 'file')
    error('locmex:BuildFailed', 'locmex_build: %s was not built', m.name);
  end
  fprintf('locmex_build: %-10s -> %s\n', m.name, file);
  built{end + 1} = file; %#ok<AGROW>
end
if ~exist(fullfile(outdir, 'locmex_build.m'), 'file')
  for k = 1:numel(mods)
    copy_help(here, outdir, [mods(k).name '.m']);
  end
  if ~exist(fullfile(outdir, 'private'), 'dir')
    mkdir(fullfile(outdir, 'private'));
  end
  copy_help(fullfile(here, 'private'), fullfile(outdir, 'private'), '*.m');
  write_contents(fullfile(here, 'Contents.m'), outdir);
end
fprintf('locmex_build: %d module(s) built for %s\n', numel(built), opts.host);
if nargout == 0
  clear built;
end
end

function ext = this_platform()
% The MEX extension of the platform this host runs on (Octave's own is .mex).
if ispc
  if ~isempty(strfind(computer(), '64')) %#ok<STREMP>
    ext = 'mexw64';
  else
    ext = 'mexw32';
  end
elseif ismac
  if ~isempty(regexp(computer('arch'), 'maca64|aarch64|arm64', 'once'))
    ext = 'mexmaca64';
  else
    ext = 'mexmaci64';
  end
else
  ext = 'mexa64';
end
end

function c = this_compiler(host, platform)
% Stops with what to do when no compiler is set up, instead of mex's own error.
c = 'gcc';
release = 'A release of locmex holds the modules for Linux, Windows and macOS ready to use.';
if strcmp(host, 'octave')
  [status, ~] = system('mkoctfile --version');
  if status ~= 0
    error('locmex:NoCompiler', ['locmex_build: Octave cannot run mkoctfile, so nothing can be compiled.\n' ...
          'Install Octave''s development files (Debian/Ubuntu: liboctave-dev) and a C++17 compiler.\n%s'], release);
  end
  return;
end
selected = [];
try
  selected = mex.getCompilerConfigurations('C++', 'Selected');
catch
end
if isempty(selected)
  switch platform
    case {'mexw64', 'mexw32'}
      hint = 'install the MinGW-w64 add-on (Home > Add-Ons) or Microsoft Visual C++, then run mex -setup C++';
    case {'mexmaci64', 'mexmaca64'}
      hint = 'install the Xcode command-line tools (xcode-select --install), then run mex -setup C++';
    otherwise
      hint = 'install a supported g++, then run mex -setup C++';
  end
  error('locmex:NoCompiler', 'locmex_build: MATLAB has no C++ compiler set up for mex: %s.\n%s', hint, release);
end
if ~isempty(regexpi(selected(1).ShortName, 'msvc|msvcpp', 'once'))
  c = 'msvc';
elseif ~isempty(regexpi(selected(1).ShortName, 'mingw', 'once'))
  c = 'mingw';
end
end

function copy_help(here, outdir, file)
% Help is found only beside the module, so another output folder gets a copy (and of
% private/, the help files' own functions). FILE may be a wildcard.
if ~isempty(dir(fullfile(here, file)))
  copyfile(fullfile(here, file), outdir);
end
end

function write_contents(contents, outdir)
% Contents.m of OUTDIR lists only the functions OUTDIR holds: a block (lines between
% lines of '%' alone) that lost every function it listed goes, its heading with it.
blocks = strsplit(regexprep(fileread(contents), {'\r', '\n$'}, ''), sprintf('\n%%\n'));
kept = {};
for k = 1:numel(blocks)
  lines = strsplit(blocks{k}, sprintf('\n'));
  names = regexp(lines, '^%   (\w+) +- ', 'tokens', 'once');
  listed = ~cellfun(@isempty, names);
  held = false(size(listed));
  for j = find(listed)
    held(j) = exist(fullfile(outdir, [names{j}{1} '.m']), 'file') == 2;
  end
  if any(listed) && ~any(held)
    continue;
  end
  kept{end + 1} = strjoin(lines(~listed | held), sprintf('\n')); %#ok<AGROW>
end
fid = fopen(fullfile(outdir, 'Contents.m'), 'w');
if fid < 0
  error('locmex:BuildFailed', 'locmex_build: cannot write %s', fullfile(outdir, 'Contents.m'));
end
fprintf(fid, '%s\n', strjoin(kept, sprintf('\n%%\n')));
fclose(fid);
end

function mods = module_table(root, platform)
% Each module: its sources (the gateway first), its folder (for includes), and the
% facts of its row in modules.tsv for this platform.
hist = {'modules/histogram/binning.cpp', 'modules/histogram/equalisation.cpp', 'modules/histogram/render_jobs.cpp', ...
        'modules/histogram/stamp_points.cpp'};
src = struct( ...
  'trail_fuse', {{'modules/trail_fuse/trail_fuse.cpp', 'modules/trail_fuse/same_emitter.cpp', ...
                  'modules/trail_fuse/linking.cpp', 'modules/trail_fuse/sets.cpp', ...
                  'modules/trail_fuse/candidate_index.cpp', 'modules/trail_fuse/value_checks.cpp'}}, ...
  'pair_solve', {{'modules/pair_solve/pair_solve.cpp', 'modules/pair_solve/lap.cpp', ...
                  'modules/pair_solve/lap_init.cpp', 'modules/pair_solve/lap_search.cpp', ...
                  'modules/pair_solve/lap_duals.cpp', 'modules/pair_solve/lap_check.cpp'}}, ...
  'pix_bin', {[{'modules/histogram/pix_bin.cpp'}, hist]}, ...
  'voxbin', {[{'modules/histogram/voxbin.cpp'}, hist]}, ...
  'stamp_map', {[{'modules/histogram/stamp_map.cpp'}, hist]}, ...
  'rgb_split', {{'modules/rgb_split/rgb_split.cpp', 'modules/rgb_split/channel_split.cpp'}});
rows = table_rows(root, platform);
mods = struct('name', {}, 'dir', {}, 'sources', {}, 'level', {}, 'defines', {});
for k = 1:numel(rows)
  r = rows(k);
  if ~strcmp(r.target, r.function)
    continue;  % the earlier pix_bin build is not built here
  end
  if ~isfield(src, r.target)
    error('locmex:BadTable', 'locmex_build: modules.tsv names %s, which has no sources here', r.target);
  end
  sources = src.(r.target);
  folder = fileparts(sources{1});
  defines = r.defines;
  if strcmp(r.errors, 'message')
    defines{end + 1} = 'LOCMEX_MESSAGE_ONLY_ERRORS'; %#ok<AGROW>
  end
  mods(end + 1) = struct('name', r.function, 'dir', folder, 'sources', {sources}, ...
                         'level', r.level, 'defines', {defines}); %#ok<AGROW>
end
if isempty(mods)
  error('locmex:BadTable', 'locmex_build: modules.tsv has no module for %s', platform);
end
end

function rows = table_rows(root, platform)
% The rows of modules.tsv for one platform: target, function, level, errors, defines.
lines = strsplit(fileread(fullfile(root, 'modules.tsv')), sprintf('\n'));
rows = struct('target', {}, 'function', {}, 'level', {}, 'errors', {}, 'defines', {});
for k = 1:numel(lines)
  line = strtrim(lines{k});
  if isempty(line) || line(1) == '#'
    continue;
  end
  f = regexp(line, '\s+', 'split');
  if numel(f) ~= 9
    error('locmex:BadTable', 'locmex_build: modules.tsv: a row needs 9 fields: %s', line);
  end
  if ~strcmp(f{3}, platform)
    continue;
  end
  defines = {};
  if ~strcmp(f{9}, '-')
    defines = strsplit(f{9}, ',');
  end
  rows(end + 1) = struct('target', f{1}, 'function', f{2}, 'level', str2double(f{4}), ...
                         'errors', f{8}, 'defines', {defines}); %#ok<AGROW>
end
end

function flags = gcc_flags()
% The one set of flags every build path uses (CMake's LOCMEX_CXX_FLAGS).
flags = {'-std=c++17', '-O3', '-ffp-contract=off', '-fno-fast-math'};
end

function args = mex_arguments(m, root, outdir, opts)
includes = {['-I' fullfile(root, 'host')], ['-I' fullfile(root, 'common')], ...
            ['-I' fullfile(root, m.dir)]};
sources = cellfun(@(f) fullfile(root, f), m.sources, 'UniformOutput', false);
output = {'-output', fullfile(outdir, m.name)};
defines = cellfun(@(d) ['-D' d], m.defines, 'UniformOutput', false);
if strcmp(opts.host, 'octave')
  args = [{'-DLOCMEX_HOST_OCTAVE'}, defines, includes, sources, output];
  return;
end
% MATLAB's mex adds its own API-version export, so ours is never compiled here.
if m.level == 700
  level = {'-compatibleArrayDims', '-DLOCMEX_API_700'};
else
  level = {'-R2017b', '-DLOCMEX_API_730'};
end
if strcmp(opts.compiler, 'msvc')
  flags = {'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise', 'OPTIMFLAGS=/O2 /DNDEBUG'};
else
  gcc = gcc_flags();
  if strcmp(opts.platform, 'mexw32')
    % i386: SSE2 arithmetic, which rounds as x86-64 does; the x87 default does not.
    gcc = [gcc, {'-msse2', '-mfpmath=sse'}];
  end
  flags = {['CXXFLAGS=$CXXFLAGS ' strjoin(gcc, ' ')], 'CXXOPTIMFLAGS=-O3 -DNDEBUG'};
end
args = [level, defines, flags, includes, sources, output];
end
