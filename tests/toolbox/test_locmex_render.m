function test_locmex_render
%TEST_LOCMEX_RENDER  locmex_render: its help example, counts inside the region (none
%   piled onto the border), pix_bin's counts and levels on its own grid, the default
%   region, counts past 65535, the colormap, the refused calls.
help_example_runs();
counts_inside_the_region();
same_as_pix_bin();
default_region();
crowded_pixel();
colormap_image();
refused_calls();
fprintf('test_locmex_render: ok\n');
end

function help_example_runs
vars = help_example('locmex_render');
inside = vars.X < 32 & vars.Y < 24;
assert(isequal(size(vars.img), [48 64]) && sum(vars.img(:)) == nnz(inside), 'locmex_render: the help example');
end

function expected = brute_force(x, y, region, ny, nx, p)
% Each pixel's count: the points inside its square, found row by row.
expected = zeros(ny, nx);
for r = 1:ny
  y0 = region(3) + (r - 1) * p;
  in_row = y >= y0 & y < y0 + p & y < region(4);
  for c = 1:nx
    x0 = region(1) + (c - 1) * p;
    expected(r, c) = nnz(in_row & x >= x0 & x < x0 + p & x < region(2));
  end
end
end

function counts_inside_the_region
rand('twister', 20270203); %#ok<RAND>
% Points over a field wider than the region, on pixel edges and region edges too.
x = [rand(4000, 1) * 84 - 10; (0:0.5:64)'; 64; 0; -1e-9];
y = [rand(4000, 1) * 68 - 10; (0:0.375:48)'; 0; 48; 3];
x = x(1:numel(y));
cases = {
  % PixelSize  Region           ny  nx
  1,           [0 64 0 48],     48, 64
  0.5,         [0 64 0 48],     96, 128
  0.25,        [10.5 20 -3 7],  40, 38
  3,           [0 64 0 48],     16, 22     % a last column partly outside the region
};
for k = 1:size(cases, 1)
  [p, region, ny, nx] = cases{k, :};
  [img, covered] = locmex_render(x, y, 'PixelSize', p, 'Region', region);
  label = sprintf('locmex_render region case %d', k);
  assert(isa(img, 'double') && isequal(size(img), [ny nx]), [label ': size']);
  assert(isequal(covered, [region(1), region(1) + nx * p, region(3), region(3) + ny * p]), [label ': region']);
  inside = x >= region(1) & x < region(2) & y >= region(3) & y < region(4);
  assert(sum(img(:)) == nnz(inside), [label ': counts outside the region']);
  assert(isequal(img, brute_force(x, y, region, ny, nx, p)), [label ': other counts']);
end
end

function same_as_pix_bin
% On pix_bin's own grid (pixels of 1 from 0) the image is pix_bin's, x across.
rand('twister', 20270204); %#ok<RAND>
X = single(rand(5000, 1) * 64);
Y = single(rand(5000, 1) * 48);
[counts, levels] = pix_bin(48, 64, Y, X, 1);
same_bits(locmex_render(X, Y, 'Region', [0 64 0 48], 'Equalise', true), levels, 'locmex_render levels');
counts = pix_bin(48, 64, Y, X, 0);
same_bits(locmex_render(X, Y, 'Region', [0 64 0 48]), double(counts), 'locmex_render counts');
end

function default_region
x = [2.3; 7.9; NaN; Inf; 5];
y = [-1.2; 3.4; 1; 2; -Inf];
[img, region] = locmex_render(x, y, 'PixelSize', 0.5);
% Pixels of 0.5 from 0 that hold the finite points: x 2 to 8, y -1.5 to 3.5.
assert(isequal(region, [2 8 -1.5 3.5]) && isequal(size(img), [10 12]), 'locmex_render: the default region');
assert(sum(img(:)) == 2 && img(1, 1) == 1 && img(10, 12) == 1, 'locmex_render: the points of the default region');
[img, region] = locmex_render([], []);
assert(isequal(size(img), [0 0]) && isequal(region, [0 0 0 0]), 'locmex_render: no point');
img = locmex_render(NaN, NaN, 'Region', [0 2 0 3], 'Equalise', true);
same_bits(img, zeros(3, 2, 'single'), 'locmex_render: no point in the region, equalised');
end

function crowded_pixel
% 70000 points on one pixel: pix_bin's count wraps, the image's does not, and the
% levels rank the crowded pixel first as they do at a count that does not wrap.
x = [0.5 * ones(70000, 1); 1.5; 2.5; 2.5];
y = 0.5 * ones(size(x));
img = locmex_render(x, y, 'Region', [0 3 0 1]);
assert(isequal(img, [70000 1 2]), 'locmex_render: counts past 65535');
levels = locmex_render(x, y, 'Region', [0 3 0 1], 'Equalise', true);
few = locmex_render(x(69997:end), y(69997:end), 'Region', [0 3 0 1], 'Equalise', true);
same_bits(levels, few, 'locmex_render: levels past 65535');
% More than 65535 points that do not wrap: pix_bin's levels.
x = rand(70000, 1) * 8;
y = rand(70000, 1) * 8;
[~, expected] = pix_bin(8, 8, single(floor(y)), single(floor(x)), 1);
same_bits(locmex_render(x, y, 'Region', [0 8 0 8], 'Equalise', 1), expected, 'locmex_render: 70000 points equalised');
end

function colormap_image
rand('twister', 20270205); %#ok<RAND>
x = rand(300, 1) * 16;
y = rand(300, 1) * 8;
map = [0 0 0; 0.5 0.25 0; 1 1 1];
counts = locmex_render(x, y, 'Region', [0 16 0 8]);
[r, g, b] = rgb_split(single(counts), map, 0, max(counts(:)));
same_bits(locmex_render(x, y, 'Region', [0 16 0 8], 'Colormap', map), cat(3, r, g, b), 'locmex_render counts, RGB');
levels = locmex_render(x, y, 'Region', [0 16 0 8], 'Equalise', true);
[r, g, b] = rgb_split(levels, map, 0, 1023);
rgb = locmex_render(x, y, 'Region', [0 16 0 8], 'Equalise', true, 'Colormap', map);
same_bits(rgb, cat(3, r, g, b), 'locmex_render levels, RGB');
end

function refused_calls
x = [1; 2];
cases = {
  % inputs                                   identifier                    message
  {x},                                       'locmex:wrongNumberOfInputs', 'locmex_render: give X and Y, then any options.'
  {{1}, x},                                  'locmex:wrongType',  'locmex_render: X must be a real, dense numeric array, not a cell.'
  {x, x + 1i},                               'locmex:wrongType',  'locmex_render: Y must be a real, dense numeric array, not a complex double.'
  {x, sparse(x)},                            'locmex:wrongType',  'locmex_render: Y must be a real, dense numeric array, not a sparse double.'
  {x, [1; 2; 3]},                            'locmex:wrongSize',  'locmex_render: X and Y must hold as many values each, not 2 and 3.'
  {x, x, 'PixelSize', 0},                    'locmex:badValue',   'locmex_render: PixelSize must be a finite real scalar above 0.'
  {x, x, 'PixelSize', [1 2]},                'locmex:badValue',   'locmex_render: PixelSize must be a finite real scalar above 0.'
  {x, x, 'Region', [0 1 2]},                 'locmex:badValue',   'locmex_render: Region must be [xmin xmax ymin ymax], finite, with xmin < xmax and ymin < ymax.'
  {x, x, 'Region', [1 0 0 1]},               'locmex:badValue',   'locmex_render: Region must be [xmin xmax ymin ymax], finite, with xmin < xmax and ymin < ymax.'
  {x, x, 'Region', [0 Inf 0 1]},             'locmex:badValue',   'locmex_render: Region must be [xmin xmax ymin ymax], finite, with xmin < xmax and ymin < ymax.'
  {x, x, 'Equalise', 'yes'},                 'locmex:badValue',   'locmex_render: Equalise must be true or false.'
  {x, x, 'Colormap', ones(4, 2)},            'locmex:badValue',   'locmex_render: Colormap must be a real numeric N x 3 matrix.'
  {x, x, 'PixelSize', 1e-8, 'Region', [0 1 0 2]}, 'locmex:wrongSize', 'locmex_render: the image would be 200000000 x 100000000 pixels; at most 16777216 along an axis.'
  {x, x, 'Zoom', 2},                         'locmex:badOption',  'locmex_render: there is no option ''Zoom''; the options are PixelSize, Region, Equalise, Colormap.'
};
for k = 1:size(cases, 1)
  [in, id, text] = cases{k, :};
  expect_error(@() locmex_render(in{:}), 'locmex_render', id, text, sprintf('locmex_render refused case %d', k));
end
end
