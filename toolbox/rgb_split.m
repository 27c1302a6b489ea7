function [r, g, b] = rgb_split(image, colormap, minvalue, maxvalue)
%RGB_SPLIT  Colour a single image through a colormap into uint8 channels.
%   [R, G, B] = RGB_SPLIT(IMAGE, COLORMAP) maps the values of IMAGE linearly
%   from [min(IMAGE), max(IMAGE)], taken over its finite elements, onto the
%   rows of COLORMAP. RGB_SPLIT(IMAGE, COLORMAP, MINVALUE) maps from
%   [MINVALUE, max(IMAGE)], RGB_SPLIT(IMAGE, COLORMAP, MINVALUE, MAXVALUE)
%   from [MINVALUE, MAXVALUE]. Values at or below the lower limit, -Inf and
%   NaN get the first row; the upper limit and Inf the last.
%
%   Inputs
%     IMAGE     single array of any size.
%     COLORMAP  double, N x 3: colour intensities, normally in [0, 1].
%     MINVALUE, MAXVALUE  numeric scalars, rounded to single.
%   Outputs
%     R, G, B  uint8 arrays of the size of IMAGE: the colormap's columns 1, 2
%              and 3 times 255, truncated, of the row of each element.
%
%   Errors
%     rgbsplit:WrongNumberOfInputs  fewer than two inputs
%     rgbsplit:WrongPrecision       IMAGE not single; COLORMAP not double
%     rgbsplit:Wrong Input Size     COLORMAP without exactly 3 columns (the
%                                   identifier holds two blanks)
%     rgbsplit:WrongType            a limit as text, empty or not numeric; a
%                                   sparse or complex IMAGE or COLORMAP
%     rgbsplit:EmptyColormap        a colormap with no rows
%     rgbsplit:TooLarge             more than 2147483647 elements or rows
%
%   Example
%     img = single(peaks(200));
%     [r, g, b] = rgb_split(img, hot(256));
%     image(cat(3, r, g, b)); axis image;
%
%   Reference page: doc rgb_split (html/rgb_split.html in the toolbox folder).
%   See also PIX_BIN, STAMP_MAP, VOXBIN, LOCMEX_RENDER.

% Runs only when no module of this name comes first on the path: a module beside
% this file always does.
module_not_found(mfilename('fullpath'));
end
