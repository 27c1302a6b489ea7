function img = stamp_map(sizeY, sizeX, Y, X, T)
%STAMP_MAP  Image of the time stamp of the last localisation in each pixel.
%   IMG = STAMP_MAP(sizeY, sizeX, Y, X, T) writes T(i) into the pixel of
%   localisation (Y(i), X(i)) of a sizeY x sizeX image, in order: a later
%   localisation in the same pixel replaces an earlier one. Coordinates are
%   binned as in PIX_BIN.
%
%   Inputs
%     sizeY, sizeX  numeric scalars: image rows and columns, truncated, >= 1.
%     Y             single, N x 1: row coordinates (N is the rows of Y).
%     X             single, at least N values: column coordinates.
%     T             single, at least N values: the value written, e.g. the
%                   frame number.
%   Output
%     IMG  single, sizeY x sizeX: per pixel the T of the last localisation in
%          it, copied unchanged; 0 where none fell.
%
%   Errors
%     MATLAB:WrongNumberOfInputs  not five inputs (the usage text is PIX_BIN's)
%     pixbin:WrongPrecision       Y, X or T not single, tested in that order
%     pixbin:InputOutofRange      "sizeX must be larger than 0" (sizeX, the
%                                 second input, is tested first), then
%                                 "sizeY must be larger than 0"
%     pixbin:WrongSize            Y a row; X or T with too few values; more
%                                 than 2147483647 rows or pixels
%     pixbin:WrongType            complex Y, X or T; a size as text, empty or
%                                 not numeric
%
%   Example
%     frames = single(1:1000)';  Y = single(rand(1000, 1) * 64);
%     X = single(rand(1000, 1) * 64);
%     img = stamp_map(64, 64, Y, X, frames);
%     imagesc(img); axis image; colorbar;
%
%   Reference page: doc stamp_map (html/stamp_map.html in the toolbox folder).
%   See also PIX_BIN, VOXBIN, RGB_SPLIT.

% Runs only when no module of this name comes first on the path: a module beside
% this file always does.
module_not_found(mfilename('fullpath'));
end
