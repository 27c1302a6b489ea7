function [counts, levels] = pix_bin(sizeX, sizeY, X, Y, UseHistEqual)
%PIX_BIN  2D histogram image of localisations, optionally equalised.
%   COUNTS = PIX_BIN(sizeX, sizeY, X, Y, UseHistEqual) counts the localisations
%   (X(i), Y(i)) into a sizeX x sizeY image: X selects the row, Y the column.
%   A value in [k, k+1) falls in row (column) k+1; values outside the image,
%   NaN and Inf fall in its first or last row (column). Counts wrap at 65536.
%   [COUNTS, LEVELS] = PIX_BIN(...) also returns the equalised levels.
%
%   Inputs
%     sizeX, sizeY  numeric scalars: image rows and columns, truncated, >= 1.
%     X             single, N x 1: row coordinates (N is the rows of X).
%     Y             single, at least N values: column coordinates.
%     UseHistEqual  numeric scalar: equalise when its truncation is not 0.
%   Outputs
%     COUNTS  uint16, sizeX x sizeY: localisations per pixel; equalised, the
%             levels 0 to 1023, truncated.
%     LEVELS  single, sizeX x sizeY: zeros; equalised, the levels.
%
%   Errors
%     MATLAB:WrongNumberOfInputs  not five inputs
%     pixbin:WrongPrecision       X or Y not single
%     pixbin:InputOutofRange      a size below 1 (the message names the other
%                                 size; sizeY is tested first)
%     pixbin:WrongSize            X a row; X or Y with too few values; more
%                                 than 2147483647 rows or pixels
%     pixbin:WrongType            complex or sparse X or Y; a size or
%                                 UseHistEqual as text, empty or not numeric
%
%   Example
%     X = single(rand(1e5, 1) * 64);  Y = single(rand(1e5, 1) * 48);
%     [counts, levels] = pix_bin(64, 48, X, Y, 1);
%     imagesc(levels); axis image;
%
%   A region of the field, x across and y down, counts that do not wrap:
%   LOCMEX_RENDER.
%   Reference page: doc pix_bin (html/pix_bin.html in the toolbox folder).
%   See also VOXBIN, STAMP_MAP, RGB_SPLIT, LOCMEX_RENDER.

% Runs only when no module of this name comes first on the path: a module beside
% this file always does.
module_not_found(mfilename('fullpath'));
end
