function img = stamp_map(sizeY, sizeX, Y, X, T)
%STAMP_MAP  Image of the time stamp of the last localisation in each pixel.
%   IMG = STAMP_MAP(sizeY, sizeX, Y, X, T) writes T(i) into the pixel of
%   localisation (Y(i), X(i)) of a sizeY x sizeX image, in order: a later
%   localisation in the same pixel replaces an earlier one.
%
%   Inputs
%     sizeY  numeric or logical scalar, any class: number of image rows;
%            truncated toward zero, at least 1.
%     sizeX  numeric or logical scalar, any class: number of image columns;
%            likewise.
%     Y      single column, N x 1 (or N x anything: its first N values are
%            read): row coordinates. N is the number of ROWS of Y.
%     X      single array of any shape holding at least N values: column
%            coordinates.
%     T      single array of any shape holding at least N values: the value
%            written, e.g. the frame number.
%
%   Output
%     IMG  single, sizeY x sizeX: per pixel the T of the highest-numbered
%          localisation in it, copied unchanged (NaN and -0 included); 0 where
%          none fell. A T of 0 cannot be told from an empty pixel.
%
%   Coordinates are binned as in PIX_BIN: a value in [k, k+1) falls in row (or
%   column) k+1; values below 0, NaN, Inf and values of magnitude 2^31 or more
%   fall in the first, values beyond the image in the last.
%
%   Errors (identifier: message)
%     MATLAB:WrongNumberOfInputs  not five inputs (the usage text is PIX_BIN's)
%     pixbin:WrongPrecision       Y, X or T not single, tested in that order
%     pixbin:InputOutofRange      "sizeX must be larger than 0" (sizeX, the
%                                 second input, is tested first), then
%                                 "sizeY must be larger than 0"
%
%   Choices of this toolbox
%     - Refused with pixbin:WrongSize: Y as a row of more than one value,
%       which would stamp one localisation ("Y must be a column (N x 1), not
%       1 x 100: pass Y(:)."); Y with fewer values than rows, X or T with
%       fewer than N values, sparse inputs, Y with more than 2147483647
%       rows, images of more than 2147483647 pixels (sizes that each fit 32
%       bits).
%     - Refused with pixbin:WrongType: complex Y, X or T ("T must be a real
%       (not complex) array."); a size given as text, which would be read as
%       its character code ("sizeY must be a number, not text."); sizes that
%       are empty, sparse or not numeric or logical arrays ("sizeY must be a
%       non-empty numeric array."; sizeY, the first input, is read first).
%     - A size of 2^31 or more, of -2^31 - 1 or less, Inf or NaN converts to
%       -2147483648 and is refused as below 1, not as too large:
%       stamp_map(3e9, 1, ...) reports pixbin:InputOutofRange "sizeY must be
%       larger than 0".
%
%   Builds
%     Linux x86-64 (.mexa64, glibc 2.12 or later), Windows x86-64 (.mexw64),
%     macOS Intel (.mexmaci64) and Apple silicon (.mexmaca64); GNU Octave
%     through the package. The macOS bundles are run on Linux through our
%     own loader with glibc's maths library, never loaded on a Mac by us.
%
%   Example
%     frames = single(1:1000)';  Y = single(rand(1000, 1) * 64);
%     X = single(rand(1000, 1) * 64);
%     img = stamp_map(64, 64, Y, X, frames);
%     imagesc(img); axis image; colorbar;
%
%   See also PIX_BIN, VOXBIN, RGB_SPLIT.

% Runs only when no module of this name comes first on the path: a module beside
% this file always does.
module_not_found(mfilename('fullpath'));
end
