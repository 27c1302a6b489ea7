function [img, region] = locmex_render(X, Y, varargin)
%LOCMEX_RENDER  Image of localisations, x across and y down.
%   IMG = LOCMEX_RENDER(X, Y) counts the localisations (X(k), Y(k)) into
%   square pixels with PIX_BIN: IMG(r, c) holds those with x in column c
%   and y in row r, as imagesc and imwrite show an image.
%   [IMG, REGION] = LOCMEX_RENDER(...) also returns [xmin xmax ymin ymax],
%   the region the pixels cover.
%   LOCMEX_RENDER(..., Name, Value) sets an option (default in brackets):
%     PixelSize  side of a pixel, in the unit of X and Y [1]
%     Region     [xmin xmax ymin ymax]; points outside it are left out
%                [the pixels of a grid from 0 that hold every point]
%     Equalise   true: histogram-equalised levels 0 to 1023 [false]
%     Colormap   N x 3: an RGB image through it, with RGB_SPLIT [none]
%
%   Inputs
%     X, Y  real numeric, as many values each, any shape and class.
%   Outputs
%     IMG     ny x nx double counts, ny = ceil((ymax - ymin) / PixelSize);
%             with Equalise, single levels; with Colormap, ny x nx x 3 uint8.
%     REGION  1 x 4 double.
%   A point counts when xmin <= x < xmax and ymin <= y < ymax; NaN and
%   infinite points are left out. Counts do not wrap at 65536.
%
%   Errors
%     locmex:wrongNumberOfInputs  fewer than two inputs
%     locmex:wrongType, locmex:wrongSize, locmex:badValue  an input or an
%                       option value of a wrong class, shape or value
%     locmex:badOption  an unknown option, or a name without a value
%     PIX_BIN's and RGB_SPLIT's own, passed on (an image too large)
%
%   Example
%     X = 64 * rand(1e5, 1);  Y = 48 * rand(1e5, 1);
%     img = locmex_render(X, Y, 'PixelSize', 0.5, 'Region', [0 32 0 24]);  % 48 x 64
%     imagesc(img); axis image;
%
%   Reference page: doc locmex_render (html/locmex_render.html in the toolbox
%   folder).
%   See also PIX_BIN, RGB_SPLIT, LOCMEX_LINK.
fname = 'locmex_render';
if nargin < 2
  error('locmex:wrongNumberOfInputs', '%s: give X and Y, then any options.', fname);
end
opts = struct('PixelSize', 1, 'Region', [], 'Equalise', false, 'Colormap', []);
opts = name_value(fname, opts, varargin);
coordinate(fname, 'X', X);
coordinate(fname, 'Y', Y);
if numel(Y) ~= numel(X)
  error('locmex:wrongSize', '%s: X and Y must hold as many values each, not %d and %d.', fname, numel(X), numel(Y));
end
x = double(X(:));
y = double(Y(:));
p = opts.PixelSize;
if ~isnumeric(p) || ~isreal(p) || ~isscalar(p) || ~(p > 0 && p < Inf)
  error('locmex:badValue', '%s: PixelSize must be a finite real scalar above 0.', fname);
end
p = double(p);
eq = opts.Equalise;
if ~(isnumeric(eq) || islogical(eq)) || ~isscalar(eq) || ~(eq == 0 || eq == 1)
  error('locmex:badValue', '%s: Equalise must be true or false.', fname);
end
cmap = opts.Colormap;
if ~isempty(cmap) && (~isnumeric(cmap) || ~isreal(cmap) || ndims(cmap) ~= 2 || size(cmap, 2) ~= 3)
  error('locmex:badValue', '%s: Colormap must be a real numeric N x 3 matrix.', fname);
end

if isempty(opts.Region)
  % The grid of PixelSize from 0, as far as the finite points reach.
  inside = isfinite(x) & isfinite(y);
  lo = floor([min(x(inside)) min(y(inside))] / p);
  hi = floor([max(x(inside)) max(y(inside))] / p);
  if isempty(lo)
    [lo, hi] = deal([0 0], [-1 -1]);
  end
  n = hi - lo + 1;
  origin = lo * p;
else
  R = opts.Region;
  if ~isnumeric(R) || ~isreal(R) || numel(R) ~= 4 || ~all(isfinite(R(:))) || ~(R(1) < R(2) && R(3) < R(4))
    error('locmex:badValue', '%s: Region must be [xmin xmax ymin ymax], finite, with xmin < xmax and ymin < ymax.', ...
          fname);
  end
  R = double(R(:)');
  origin = R([1 3]);
  % A width within a millionth of a whole number of pixels is that number.
  n = max(1, ceil((R([2 4]) - origin) / p - 1e-6));
  inside = x >= R(1) & x < R(2) & y >= R(3) & y < R(4);
end
region = [origin(1), origin(1) + n(1) * p, origin(2), origin(2) + n(2) * p];
if any(n > 16777216)
  error('locmex:wrongSize', '%s: the image would be %.0f x %.0f pixels; at most 16777216 along an axis.', fname, ...
        n(2), n(1));
end
% Rows follow y, columns x; pix_bin's first axis is its rows. Whole numbers as single
% are exact below 2^24, so the module bins them where they were counted.
rows = min(max(floor((y(inside) - origin(2)) / p), 0), n(2) - 1);
cols = min(max(floor((x(inside) - origin(1)) / p), 0), n(1) - 1);
img = count_points(rows, cols, n(2), n(1), eq);
if ~isempty(cmap)
  if eq
    top = 1023;
  else
    top = max([img(:); 0]);
  end
  [r, g, b] = rgb_split(single(img), double(cmap), 0, top);
  img = cat(3, r, g, b);
end
end

function img = count_points(rows, cols, ny, nx, eq)
% pix_bin's counts as doubles, or its levels; its 16-bit counts wrap at 65536, so with
% more points than that a pixel's count is checked against the total.
m = numel(rows);
if ny == 0 || nx == 0
  img = zeros(ny, nx);
  if eq
    img = single(img);
  end
  return;
end
wrapped = false;
if ~eq || m > 65535
  counts = pix_bin(ny, nx, single(rows), single(cols), 0);
  img = double(counts);
  if m > 65535 && sum(img(:)) ~= m
    img = accumarray([rows cols] + 1, 1, [ny nx]);
    wrapped = true;
  end
end
if eq
  if wrapped
    img = equalised(img);
  else
    [~, img] = pix_bin(ny, nx, single(rows), single(cols), 1);
  end
end
end

function levels = equalised(counts)
% pix_bin's equalisation of counts it cannot hold: a pixel of count v gets
% 1023 (C(v) - 1) / (M - 1) in single precision, C(v) the occupied pixels of count at
% most v, M all occupied pixels.
levels = zeros(size(counts), 'single');
occupied = counts > 0;
[~, ~, rank] = unique(counts(occupied));
C = cumsum(accumarray(rank(:), 1));
levels(occupied) = ((single(C(rank)) - 1) * single(1023)) / single(nnz(occupied) - 1);
end

function coordinate(fname, name, x)
if ~isnumeric(x) || ~isreal(x) || issparse(x)
  error('locmex:wrongType', '%s: %s must be a real, dense numeric array, not a %s%s.', fname, name, ...
        sparse_or_complex(x), class(x));
end
end

function t = sparse_or_complex(x)
t = '';
if issparse(x)
  t = 'sparse ';
elseif isnumeric(x) && ~isreal(x)
  t = 'complex ';
end
end
