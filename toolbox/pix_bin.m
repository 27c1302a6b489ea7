function [counts, levels] = pix_bin(sizeX, sizeY, X, Y, UseHistEqual)
%PIX_BIN  2D histogram image of localisations, optionally equalised.
%   COUNTS = PIX_BIN(sizeX, sizeY, X, Y, UseHistEqual) counts the localisations
%   (X(i), Y(i)) into a sizeX x sizeY image: X selects the row, Y the column.
%   [COUNTS, LEVELS] = PIX_BIN(...) also returns the equalised levels.
%
%   Inputs
%     sizeX         numeric or logical scalar, any class: number of image rows;
%                   truncated toward zero, at least 1.
%     sizeY         numeric or logical scalar, any class: number of image
%                   columns; truncated toward zero, at least 1.
%     X             single column, N x 1 (or N x anything: its first N values
%                   are read): one row coordinate per localisation. N is the
%                   number of ROWS of X.
%     Y             single array of any shape holding at least N values: column
%                   coordinates, read at the same positions as X.
%     UseHistEqual  numeric scalar: equalisation on when its truncation toward
%                   zero is not 0 (0.4 is off; NaN is on).
%
%   Outputs
%     COUNTS  uint16, sizeX x sizeY: localisations per pixel; with equalisation,
%             the equalised levels truncated toward zero (0 to 1023).
%     LEVELS  single, sizeX x sizeY: zeros; with equalisation, the levels.
%
%   Coordinates are in pixels from the outer edge of the first pixel: a value in
%   [k, k+1) falls in row (or column) k+1. Every localisation is counted once:
%   values below 0 fall in the first row, values beyond the image in the last,
%   and NaN, Inf and values of magnitude 2^31 or more in the first. Counts wrap:
%   the 65536th localisation on one pixel makes its count 0.
%
%   Equalisation maps a pixel holding count v to 1023*(C(v)-1)/(M-1), where
%   C(v) is the number of occupied pixels with count at most v and M the number
%   of occupied pixels; empty pixels stay 0. With a single occupied pixel that
%   level is NaN (LEVELS) and 0 (COUNTS). All arithmetic is single precision.
%
%   Choices of this toolbox
%     - Only the requested outputs are created (always COUNTS).
%     - Counts of 1023 and more, and counts that wrapped, are equalised by the
%       same rule from the counts as stored.
%     - Errors (identifier: message) instead of undefined behaviour for:
%         pixbin:WrongSize  X as a row of more than one value, which would
%                           count one localisation ("X must be a column
%                           (N x 1), not 1 x 100: pass X(:)."); X with fewer
%                           values than rows ("X must hold at least as many
%                           values as it has rows."), Y with fewer than N
%                           values, X with more than 2147483647 rows,
%                           images of more than 2147483647 pixels (sizes
%                           that each fit 32 bits). Sparse X or Y are
%                           refused too.
%         pixbin:WrongType  complex X or Y ("X must be a real (not complex)
%                           array."); a size or UseHistEqual given as text,
%                           which would be read as its character code
%                           ("sizeX must be a number, not text."); one that
%                           is empty, sparse or not a numeric or logical
%                           array (a cell, a struct, a function handle):
%                           "sizeX must be a non-empty numeric array.";
%                           checked in the order sizeX, sizeY, UseHistEqual.
%     - A size of 2^31 or more, of -2^31 - 1 or less, Inf or NaN converts to
%       -2147483648 and is refused as below 1, not as too large:
%       pix_bin(2^31, 1, ...) reports pixbin:InputOutofRange "sizeY must be
%       larger than 0" (the message names the other size).
%     - The other errors: MATLAB:WrongNumberOfInputs (not five inputs),
%       pixbin:WrongPrecision (X or Y not single), pixbin:InputOutofRange (a
%       size below 1; the message names the other size, and sizeY is tested
%       first: pix_bin(0, 0, ...) reports "sizeX must be larger than 0").
%
%   Builds
%     Linux x86-64 (.mexa64, glibc 2.12 or later), Windows x86-64 (.mexw64),
%     macOS Intel (.mexmaci64) and Apple silicon (.mexmaca64); GNU Octave
%     through the package. The macOS bundles are run on Linux through our
%     own loader with glibc's maths library, never loaded on a Mac by us.
%     The earlier build (message-only errors, its own texts) exists for
%     Linux and macOS Intel, in the subfolder earlier/ of the MATLAB release
%     (the zip); the GNU Octave package and locmex_build hold none.
%
%   Example
%     X = single(rand(1e5, 1) * 64);  Y = single(rand(1e5, 1) * 48);
%     [counts, levels] = pix_bin(64, 48, X, Y, 1);
%     imagesc(levels); axis image;
%
%   See also VOXBIN, STAMP_MAP, RGB_SPLIT, TRAIL_FUSE.

% Runs only when no module of this name comes first on the path: a module beside
% this file always does.
module_not_found(mfilename('fullpath'));
end
