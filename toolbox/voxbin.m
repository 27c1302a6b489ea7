function [counts, levels] = voxbin(sizeX, sizeY, sizeZ, X, Y, Z, UseHistEqual)
%VOXBIN  3D histogram volume of localisations, optionally equalised.
%   COUNTS = VOXBIN(sizeX, sizeY, sizeZ, X, Y, Z, UseHistEqual) counts the
%   localisations (X(i), Y(i), Z(i)) into a sizeX x sizeY x sizeZ volume, each
%   axis binned as in PIX_BIN. Counts wrap at 65536.
%   [COUNTS, LEVELS] = VOXBIN(...) also returns the equalised levels.
%
%   Inputs
%     sizeX, sizeY, sizeZ  numeric scalars: the volume's extent along each
%                   dimension, truncated, each at least 1.
%     X             single, N x 1: first-dimension coordinates (N is the rows
%                   of X).
%     Y, Z          single, at least N values each: second- and
%                   third-dimension coordinates.
%     UseHistEqual  numeric scalar: equalise when its truncation is not 0.
%   Outputs
%     COUNTS  uint16, sizeX x sizeY x sizeZ: localisations per voxel;
%             equalised, the levels 0 to 1023, truncated.
%     LEVELS  single, sizeX x sizeY x sizeZ: zeros; equalised, the levels.
%
%   Errors carry no identifier (message only):
%     "Must input sizeX,sizeY,sizeZ,X,Y,Z,UseHistEqual!"  not seven inputs
%     "Array inputs must be comprised of single floats!"   X, Y or Z not single
%     "sizeX must be larger than 0" (likewise sizeY, sizeZ)  a size below 1
%     and a message naming the input for X as a row, too few values, complex
%     or sparse inputs, sizes as text, more than 2147483647 voxels.
%
%   Example
%     P = single(rand(1e5, 3) .* [32 32 8]);
%     counts = voxbin(32, 32, 8, P(:,1), P(:,2), P(:,3), 0);
%     imagesc(max(counts, [], 3)); axis image;
%
%   Reference page: doc voxbin (html/voxbin.html in the toolbox folder).
%   See also PIX_BIN, STAMP_MAP, RGB_SPLIT.

% Runs only when no module of this name comes first on the path: a module beside
% this file always does.
module_not_found(mfilename('fullpath'));
end
