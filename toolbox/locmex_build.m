function built = locmex_build(outdir, varargin)
%LOCMEX_BUILD  Compile the locmex modules with this host's own mex command.
%   LOCMEX_BUILD compiles trail_fuse, pair_solve, pix_bin, voxbin, stamp_map and
%   rgb_split from the sources beside this folder into this folder, and prints
%   each module it built. Run it once in MATLAB or in GNU Octave, after which the
%   functions are callable wherever this folder is on the path.
%
%   LOCMEX_BUILD(OUTDIR) compiles into the folder OUTDIR instead (created when
%   missing), and copies the help files there, beside the modules.
%
%   BUILT = LOCMEX_BUILD(...) returns the full file names of the modules built.
%
%   LOCMEX_BUILD(OUTDIR, 'host', HOST, 'dryrun', true) with HOST 'matlab' or
%   'octave' returns, instead of building, one cell of mex arguments per module:
%   what the build would pass to mex on that host.
%
%   MATLAB: every module but voxbin uses the R2017b interface with 64-bit array
%   dimensions (-R2017b); voxbin uses 32-bit dimensions (-compatibleArrayDims).
%   A C++17 compiler set up for mex (mex -setup C++) is needed.
%   Octave: modules use Octave's own MEX interface, so no MATLAB library is
%   linked; the compiler flags are passed through the CXXFLAGS variable.
%
%   Either way the build keeps single precision exact: no fused multiply-add.
%
%   See also CONTENTS.

here = fileparts(mfilename('fullpath'));
if nargin < 1 || isempty(outdir)
  outdir = here;
end
opts = struct('host', '', 'dryrun', false);
for k = 1:2:numel(varargin)
  key = lower(varargin{k});
  if ~isfield(opts, key) || k == numel(varargin)
    error('locmex:BadOption', 'locmex_build: options are ''host'' and ''dryrun'', each with a value');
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

root = fileparts(here);
mods = module_table(root);

if opts.dryrun
  built = cell(1, numel(mods));
  for k = 1:numel(mods)
    built{k} = mex_arguments(mods(k), root, outdir, opts.host);
  end
  return;
end

if ~exist(outdir, 'dir')
  mkdir(outdir);
end
if strcmp(opts.host, 'octave')
  % Octave's mex takes its compiler flags from the environment; restore them after.
  saved = getenv('CXXFLAGS');
  setenv('CXXFLAGS', '-std=c++17 -O2 -ffp-contract=off');
  cleanup = onCleanup(@() setenv('CXXFLAGS', saved));
end

built = {};
for k = 1:numel(mods)
  m = mods(k);
  if isempty(m.sources)
    fprintf('locmex_build: %-10s skipped (no sources found)\n', m.name);
    continue;
  end
  args = mex_arguments(m, root, outdir, opts.host);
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
  copy_help(here, outdir, [m.name '.m']);
end
copy_help(here, outdir, 'Contents.m');
fprintf('locmex_build: %d module(s) built for %s\n', numel(built), opts.host);
end

function copy_help(here, outdir, file)
% Help is found only beside the module, so another output folder gets a copy.
if ~exist(fullfile(outdir, 'locmex_build.m'), 'file') && exist(fullfile(here, file), 'file')
  copyfile(fullfile(here, file), fullfile(outdir, file));
end
end

function mods = module_table(root)
% Each module: its gateway, the shared sources it compiles with, its folder (for
% includes) and its interface level under MATLAB.
hist = {'histogram/histogram.cpp', 'histogram/stamp_tiles.cpp'};
mods = struct('name', {}, 'dir', {}, 'sources', {}, 'api', {});
mods(end + 1) = folder_module(root, 'trail_fuse', 'trail_fuse', 730);
mods(end + 1) = folder_module(root, 'pair_solve', 'pair_solve', 730);
mods(end + 1) = listed_module(root, 'pix_bin', 'histogram', [{'histogram/pix_bin.cpp'}, hist], 730);
mods(end + 1) = listed_module(root, 'voxbin', 'histogram', [{'histogram/voxbin.cpp'}, hist], 700);
mods(end + 1) = listed_module(root, 'stamp_map', 'histogram', [{'histogram/stamp_map.cpp'}, hist], 730);
mods(end + 1) = folder_module(root, 'rgb_split', 'rgb_split', 730);
end

function m = listed_module(root, name, folder, sources, api)
% A module whose gateway is missing is reported as skipped.
if ~exist(fullfile(root, sources{1}), 'file')
  sources = {};
end
m = struct('name', name, 'dir', folder, 'sources', {sources}, 'api', api);
end

function m = folder_module(root, name, folder, api)
% Every C++ source of the folder: the gateway <name>.cpp first, then its core.
gateway = [name '.cpp'];
listing = dir_sources(fullfile(root, folder));
if any(strcmp(listing, gateway))
  listing = [{gateway}, listing(~strcmp(listing, gateway))];
else
  listing = {};
end
sources = cellfun(@(f) [folder '/' f], listing, 'UniformOutput', false);
m = struct('name', name, 'dir', folder, 'sources', {sources}, 'api', api);
end

function names = dir_sources(folder)
entries = dir(fullfile(folder, '*.cpp'));
names = sort({entries.name});
end

function args = mex_arguments(m, root, outdir, host)
includes = {['-I' fullfile(root, 'host')], ['-I' fullfile(root, 'common')], ...
            ['-I' fullfile(root, m.dir)]};
sources = cellfun(@(f) fullfile(root, f), m.sources, 'UniformOutput', false);
output = {'-output', fullfile(outdir, m.name)};
if strcmp(host, 'octave')
  args = [{'-DLOCMEX_HOST_OCTAVE'}, includes, sources, output];
  return;
end
% MATLAB's mex adds its own API-version export, so ours is never compiled here.
if m.api == 700
  level = {'-compatibleArrayDims', '-DLOCMEX_API_700'};
else
  level = {'-R2017b', '-DLOCMEX_API_730'};
end
if ispc
  flags = {'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise'};
else
  flags = {'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off'};
end
args = [level, flags, includes, sources, output];
end
