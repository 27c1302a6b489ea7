function [r, g, b] = rgb_split(image, colormap, minvalue, maxvalue)
%RGB_SPLIT  Colour a single image through a colormap into uint8 channels.
%   [R, G, B] = RGB_SPLIT(IMAGE, COLORMAP) maps the values of IMAGE linearly
%   from [min(IMAGE), max(IMAGE)], taken over its finite values, onto the
%   rows of COLORMAP.
%   [R, G, B] = RGB_SPLIT(IMAGE, COLORMAP, MINVALUE) maps from [MINVALUE,
%   max(IMAGE)]; RGB_SPLIT(IMAGE, COLORMAP, MINVALUE, MAXVALUE) from
%   [MINVALUE, MAXVALUE]. Inputs after the fourth are ignored.
%
%   Inputs
%     IMAGE     single array of any size and number of dimensions.
%     COLORMAP  double, N x 3: colour intensities, normally in [0, 1]; only the
%               first 3*N values are read.
%     MINVALUE, MAXVALUE  numeric or logical values, of which the first
%               element is used, rounded to single precision.
%
%   Outputs
%     R, G, B  uint8 arrays of the size of IMAGE: columns 1, 2 and 3 of the
%              colormap row looked up for each element.
%
%   For each element v: t = (v - min) * (1 / (max - min)) in single precision,
%   clamped to [0, 1] (NaN gives 0); row floor(t * (N - 1)) + 1; channel
%   value the low 8 bits of fix(intensity * 255): 1.0 gives 255, 0.5 gives 127,
%   2.0 gives 254, -1.0 gives 1, NaN gives 0. The last row is reached only at
%   t = 1. Values at or below min, and NaN values, get the first row; a
%   constant image is coloured with the first row. MINVALUE above MAXVALUE
%   reverses the mapping.
%
%   Errors (identifier: message)
%     rgbsplit:WrongNumberOfInputs  fewer than two inputs
%     rgbsplit:WrongPrecision       IMAGE not single; COLORMAP not double
%     rgbsplit:Wrong Input Size     COLORMAP without exactly 3 columns (the
%                                   identifier holds two blanks)
%
%   Choices of this toolbox
%     - Only the requested outputs are created (always R).
%     - A limit taken from the image comes from its finite elements, as
%       MATLAB's automatic colour limits do: NaN, Inf and -Inf elements are
%       passed over, wherever they lie, so one Inf no longer leaves every
%       other element in the first row. Inf then gets the last row and -Inf
%       the first (the clamp of t). An image without a finite element keeps
%       min and max of its non-NaN elements (its infinities), NaN alone gives
%       NaN limits, and every element gets the first row. (Of equal zeros
%       the last one in storage order gives the limit its sign.)
%     - MINVALUE or MAXVALUE given as text, even one character, is refused
%       rather than read as its character code; a sparse one is refused too:
%         rgbsplit:WrongType  "minvalue must be a number, not text."
%                             "minvalue must be a non-empty numeric array"
%                             (sparse; likewise "maxvalue ...")
%     - MINVALUE or MAXVALUE given as [], a cell, a struct or a function
%       handle is refused when it is read, before the colormap's size check:
%         rgbsplit:WrongType  "minvalue must be a non-empty numeric array"
%                             (likewise "maxvalue ...")
%     - An intensity whose product with 255 lies beyond the 32-bit range keeps
%       the low 8 bits of the product truncated to 64 bits.
%     - Refused after the checks above, with an error (identifier):
%         rgbsplit:EmptyColormap  a colormap with no rows, or fewer than 3*N
%                                 values (N x 3 x 0): no colour to look up
%         rgbsplit:WrongType      a sparse or complex IMAGE or COLORMAP
%         rgbsplit:TooLarge       an image of more than 2147483647 elements or
%                                 a colormap of more than 2147483647 rows
%
%   Builds
%     Linux x86-64 (.mexa64, glibc 2.12 or later), Windows x86-64 (.mexw64),
%     macOS Intel (.mexmaci64) and Apple silicon (.mexmaca64); GNU Octave
%     through the package. The macOS bundles are run on Linux through our
%     own loader with glibc's maths library, never loaded on a Mac by us.
%
%   Example
%     img = single(peaks(200));
%     [r, g, b] = rgb_split(img, hot(256));
%     image(cat(3, r, g, b)); axis image;
%
%   See also PIX_BIN, STAMP_MAP, VOXBIN.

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
