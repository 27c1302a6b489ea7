function [Coord_out, Coord_SE_out, NumConnected_out, FrameNum_out, P_Ave_out, P_Ave_SE_out, ...
          P_Add_out, ConID_all, ConID_out] = trail_fuse(LOS, Coord_in, Coord_SE_in, FrameNum, ...
          P_Ave_in, P_Ave_SE_in, P_Add_in, MaxDistance, MaxFrameGap, MaxConID)
%TRAIL_FUSE  Connect one emitter's localisations across nearby frames and merge them.
%   [Coord_out, Coord_SE_out, NumConnected_out, FrameNum_out, P_Ave_out, ...
%    P_Ave_SE_out, P_Add_out, ConID_all, ConID_out] = TRAIL_FUSE(LOS, ...
%    Coord_in, Coord_SE_in, FrameNum, P_Ave_in, P_Ave_SE_in, P_Add_in, ...
%    MaxDistance, MaxFrameGap, MaxConID)
%
%   In input order, each localisation is merged into the first later one
%   within MaxFrameGap frames (in another frame) that lies within MaxDistance
%   on every axis and in Euclidean distance, and passes a chi-square test of
%   positional consistency at significance level LOS. The later localisation
%   carries the merged values on, so a connected set grows frame by frame and
%   comes out as one row, at the input position of its last member.
%
%   Inputs (N localisations, D axes)
%     LOS          numeric or logical scalar: significance level, rounded to
%                  single. 0
%                  lets every test pass; above 1 none passes.
%     Coord_in     single, N x D with D at most 3: coordinates.
%     Coord_SE_in  single, N x D: their standard errors (sigmas).
%     FrameNum     uint32, N x 1: frame numbers, in ascending order; equal
%                  frames are fine, a frame below the one before is refused.
%     P_Ave_in     single, N x A, or empty: parameters combined by
%                  inverse-variance weighted mean. Empty (0 x 0, N x 0, 0 x A)
%                  means none; P_Ave_SE_in is then not looked at.
%     P_Ave_SE_in  single, N x A: their standard errors; ones give plain means.
%     P_Add_in     single, N x B (B may be 0): parameters combined by sum.
%     MaxDistance  numeric scalar, rounded to single: largest distance joined.
%     MaxFrameGap  numeric scalar, truncated toward zero, then converted as
%                  int32() does: largest frame difference between consecutive
%                  members of a set; Inf for no limit.
%     MaxConID     numeric scalar, converted as MaxFrameGap: highest connection
%                  ID already in use; new IDs start at MaxConID + 1.
%
%   Outputs (M connected sets, in the input order of their last members)
%     Coord_out, Coord_SE_out  single, M x D: inverse-variance weighted means
%                  and their standard errors.
%     NumConnected_out  uint32, M x 1: localisations in the set.
%     FrameNum_out      uint32, M x 1: frame of the set's last localisation.
%     P_Ave_out, P_Ave_SE_out  single, M x A; 1 x 1 zeros without P_Ave_in.
%     P_Add_out    single, M x B: sums.
%     ConID_all    uint32, N x 1: connection ID of every input localisation.
%     ConID_out    uint32, M x 1: connection ID of every output row.
%
%   Equal distance (exactly MaxDistance), an equal p-value (exactly LOS) and a
%   frame difference of exactly MaxFrameGap pass; two localisations of one
%   frame never merge; a NaN distance never rejects, a NaN p-value always
%   does (see below). Sets of two or more carry the IDs
%   MaxConID + 1, + 2, ... in the order they were started; single
%   localisations follow in input order. All arithmetic is single precision.
%
%   Errors carry no identifier (message only). The checks of sizes come
%   first, then of classes, then of the axis count ("Maximum dimension is
%   3!"), then of the values (frame order, P_Ave_SE_in); not ten inputs gives
%   the usage text "Inputs are: LOS,Coord_in,...".
%
%   Choices of this toolbox
%     - A test whose p-value is NaN fails, whatever LOS (0 included): nothing
%       then says the two are one emitter. So a localisation with a NaN or
%       infinite coordinate (a failed fit) never merges and keeps its own
%       output row, and so does a pair with a zero standard error, one whose
%       square vanishes in single precision (1e-23) or two infinite ones on an
%       axis. One infinite standard error beside a finite one is tested as
%       usual.
%     - FrameNum must not decrease anywhere: the windows end at the first row
%       past them, so rows out of order would silently stay unlinked. The
%       error names the first row out of order, its frame and the one before;
%       sort first: [~, k] = sort(FrameNum), and index every input with k.
%       Frames compare as int32 numbers, as the windows do: 2147483648 and
%       above count as negative, so 4294967295 (-1) may come before 0.
%     - A P_Ave_SE_in element that is 0, NaN, Inf or -Inf, or so small that
%       1 / P_Ave_SE_in^2 overflows, on a row whose coordinates are finite, is
%       refused with an error naming its row and column: it would make every
%       weighted mean of its column NaN. Pass ones to take plain means.
%       Negative values are squared like any other; rows with a coordinate
%       that is not finite never merge, so their errors are not looked at.
%     - Only the requested outputs are created (at least Coord_out); each
%       holds the same values whatever the number of outputs asked for.
%     - When two sets that both carry IDs are joined, the joined set takes the
%       place of its earliest-started part and the sets started after it move
%       down by one, so IDs stay distinct and contiguous, also with
%       MaxConID = -1 or when IDs wrap past 4294967295.
%     - MaxFrameGap and MaxConID are truncated toward zero and then saturate
%       as int32() does: Inf and values of 2147483647 or more give
%       2147483647, -Inf and values of -2147483648 or less give -2147483648,
%       NaN gives 0. MaxFrameGap = Inf (or 2147483647) reaches every later
%       frame (the window end cannot overflow); -Inf merges nothing;
%       MaxConID = Inf starts the IDs at 2147483648.
%     - Coordinates with no columns (N x 0): the consistency test has no axis
%       and gives p = 1, so rows link by frame alone (for MaxDistance >= 0
%       and LOS <= 1).
%     - P_Ave_in may have any number of columns: each is averaged the same way.
%     - Candidates are looked up by position (cells MaxDistance wide on the
%       first one or two axes; far out, where neighbouring floats lie farther
%       apart than that, each value has a cell of its own) and rows of a
%       localisation's own frame are passed over at once, so the time grows
%       with the number of near candidates, not with the rows in a frame
%       window: a table whose rows all share one frame, far-apart points with
%       MaxFrameGap = Inf, rows far out (1e30, 2e9) or not finite among them,
%       or every row far out on one axis, take time in proportion to N. A row
%       that can never pass the test (a NaN or infinite coordinate, a zero
%       standard error) is never looked at as a candidate. What still costs
%       the whole window for each row is many rows within MaxDistance of one
%       another whose tests all fail (for example every row at one position
%       with LOS 2, or MaxDistance at or beyond the data's span with every
%       pair failing the test): first-fit must try each candidate in turn.
%       With NaN or infinite MaxDistance the window is scanned row by row.
%     - Scratch memory, taken before the linking and released after it: at
%       most about 16*D + 40 bytes per localisation, whatever the parameter
%       columns, of which a typical job touches little more than the 8*D
%       bytes per output row that keep the merged coordinates and their
%       errors. The inputs are read in place.
%     - A scalar input given as text, which would be read as its character
%       code, is refused: "LOS must be a number, not text." (likewise
%       MaxDistance, MaxFrameGap, MaxConID). Logical values are numbers.
%     - Also refused with an error: more than nine outputs, sparse or complex
%       arrays, arrays holding fewer values than their rows times columns,
%       scalar inputs that are empty, sparse or not numeric ("LOS must be a
%       non-empty numeric array."), more than 2147483647 rows, columns or
%       values.
%
%   Builds
%     Linux x86-64 (.mexa64, glibc 2.12 or later), Windows x86-64 (.mexw64),
%     macOS Intel (.mexmaci64) and Apple silicon (.mexmaca64); GNU Octave
%     through the package. The macOS bundles are run on Linux through our
%     own loader with glibc's maths library, never loaded on a Mac by us.
%     The Windows and macOS builds take the one-axis chi-square step with the
%     double-precision error function rounded to single, and compare the
%     distance with MaxDistance in double precision; the Linux build stays in
%     single precision. P-values follow the maths
%     library of the system in their last bit (erff, expf, erf), on Linux as
%     on the other platforms: glibc's and MinGW's erff differ on 0.045 % of
%     all floats, glibc's on x86-64 and on ARM on about 3 %. Only a distance
%     that rounds onto MaxDistance, or a p-value within a last bit of LOS,
%     can then give another result.
%
%   Example
%     [C, SE, n] = trail_fuse(0.01, single([1 1; 1.05 1]), single([0.1 0.1; 0.1 0.1]), ...
%                             uint32([1; 2]), single([]), single([]), zeros(2, 0, 'single'), ...
%                             0.5, 1, 0)
%     % one row at (1.025, 1), standard errors 0.0707, n = 2
%
%   See also PAIR_SOLVE, PIX_BIN.

% Runs only when no module of this name comes first on the path: a module beside
% this file always does.
name = mfilename();
here = fileparts(mfilename('fullpath'));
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
error('locmex:moduleNotFound', ['%s: the compiled module %s is not on the path ahead of %s.%s\n' ...
      'Put the folder holding the modules first on the path (addpath puts a folder first), ' ...
      'or compile them into this folder with locmex_build. INSTALL.txt of the release tells more.'], ...
      name, module, fullfile(here, [name '.m']), found);
end
