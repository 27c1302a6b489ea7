function [counts, levels] = voxbin(sizeX, sizeY, sizeZ, X, Y, Z, UseHistEqual)
%VOXBIN  3D histogram volume of localisations, optionally equalised.
%   COUNTS = VOXBIN(sizeX, sizeY, sizeZ, X, Y, Z, UseHistEqual) counts the
%   localisations (X(i), Y(i), Z(i)) into a sizeX x sizeY x sizeZ volume.
%   [COUNTS, LEVELS] = VOXBIN(...) also returns the equalised levels.
%
%   Inputs
%     sizeX, sizeY, sizeZ  numeric or logical scalars, any class: the volume's
%                   extent along its first, second and third dimension;
%                   truncated toward zero, each at least 1.
%     X             single column, N x 1 (or N x anything: its first N values
%                   are read): first-dimension coordinates. N is the number
%                   of ROWS of X.
%     Y, Z          single arrays of any shape holding at least N values each:
%                   second- and third-dimension coordinates, read at the same
%                   positions.
%     UseHistEqual  numeric scalar: equalisation on when its truncation toward
%                   zero is not 0.
%
%   Outputs
%     COUNTS  uint16, sizeX x sizeY x sizeZ: localisations per voxel; with
%             equalisation, the levels truncated toward zero (0 to 1023).
%     LEVELS  single, sizeX x sizeY x sizeZ: zeros; with equalisation, the
%             levels.
%
%   Each axis is binned as in PIX_BIN: a value in [k, k+1) falls in index k+1;
%   values below 0, NaN, Inf and values of magnitude 2^31 or more fall in the
%   first index, values beyond the volume in the last. Voxel (ix, iy, iz),
%   1-based, is element ix + sizeX*((iy-1) + sizeY*(iz-1)). Counts wrap at
%   65536. Equalisation is that of PIX_BIN over all voxels: with one occupied
%   voxel its level is NaN (LEVELS) and 0 (COUNTS).
%
%   Errors carry no identifier (message only):
%     "Must input sizeX,sizeY,sizeZ,X,Y,Z,UseHistEqual!"  not seven inputs
%     "Array inputs must be comprised of single floats!"   X, Y or Z not single
%
%   Choices of this toolbox
%     - Only the requested outputs are created (always COUNTS).
%     - Sizes below 1 are refused: "sizeX must be larger than 0" (likewise
%       sizeY, sizeZ), tested in the order sizeX, sizeY, sizeZ. NaN, Inf and
%       sizes beyond the 32-bit range count as below 1.
%     - Refused too: X as a row of more than one value, which would count one
%       localisation ("X must be a column (N x 1), not 1 x 100: pass X(:).");
%       X with fewer values than rows, Y or Z with fewer than N values, sparse
%       or complex inputs ("X must be a real (not complex) array."), X with
%       more than 2147483647 rows, volumes of more than 2147483647 voxels
%       ("The volume may have at most 2147483647 voxels."); sizes or
%       UseHistEqual given as text, which would be read as its character code
%       ("sizeZ must be a number, not text."), and ones that are empty,
%       sparse or not numeric or logical arrays ("sizeZ must be a non-empty
%       numeric array.").
%     - Counts of 1023 and more, and wrapped counts, are equalised by the same
%       rule from the counts as stored.
%     - In MATLAB this module uses 32-bit array dimensions
%       (-compatibleArrayDims).
%     - The Windows i386 build evaluates the equalisation in extended
%       precision: with more than 16400 occupied voxels a level may differ
%       from the other builds' in its last bit, and its truncated count by
%       one where that bit crosses a whole number.
%
%   Builds
%     Linux x86-64 (.mexa64, glibc 2.12 or later), Windows x86-64 (.mexw64),
%     macOS Intel (.mexmaci64) and Apple silicon (.mexmaca64); GNU Octave
%     through the package. The macOS bundles are run on Linux through our
%     own loader with glibc's maths library, never loaded on a Mac by us.
%     Also Windows i386 (.mexw32), for 32-bit MATLAB.
%
%   Example
%     P = single(rand(1e5, 3) .* [32 32 8]);
%     counts = voxbin(32, 32, 8, P(:,1), P(:,2), P(:,3), 0);
%     imagesc(max(counts, [], 3)); axis image;
%
%   See also PIX_BIN, STAMP_MAP, RGB_SPLIT.

% Runs only when no module of this name comes first on the path: a module beside
% this file always does.
module_not_found(mfilename('fullpath'));
end
