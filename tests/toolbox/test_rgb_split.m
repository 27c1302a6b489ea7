function test_rgb_split
%TEST_RGB_SPLIT  rgb_split from the MATLAB language: row lookup, range limits
%   given or from the image, channel bytes, shapes, the error table, inputs
%   unchanged.
channel_bytes();
range_limits();
shapes_and_outputs();
errors();
fprintf('test_rgb_split: ok\n');
end

function channel_bytes
% Four rows; the image 0..3 picks rows 1..4 (limits from the image).
map = [0 -1 0.1; 0.5 NaN 0.2; 1 0.25 0.3; 2 16843009 0.4];
[r, g, b] = call_checked('rgb_split', single([0 1 2 3]), map);
same_bits(r, uint8([0 127 255 254]), 'rgb_split: 0, 0.5, 1 and 2 times 255');
% -1 keeps its low 8 bits; NaN gives 0; 16843009 * 255 = 2^32 - 1 lies beyond 32 bits.
same_bits(g, uint8([1 0 63 255]), 'rgb_split: negative, NaN and beyond 32 bits');
same_bits(b, uint8([25 51 76 102]), 'rgb_split: fractions truncated');
[~, g] = rgb_split(single([0 1 2 3]), -map);
same_bits(g, uint8([255 0 193 1]), 'rgb_split: negated intensities');
end

function range_limits
ramp = repmat((0:3)' / 4, 1, 3);  % rows give the bytes 0, 63, 127, 191
bytes = uint8([0 63 127 191]);
cases = {
  % image                           extra inputs   rows picked (1-based)
  single([0 1 2 3]),                {},            [1 2 3 4]
  single([5 5 5]),                  {},            [1 1 1]      % constant image: first row
  single(7),                        {},            1
  single([0 NaN 3 1.5]),            {},            [1 1 4 2]    % limits 0 and 3, as min and max: NaN passed over
  single([0 3 1.5 NaN]),            {},            [1 4 2 1]    % also when it is the last element
  single([NaN NaN]),                {},            [1 1]        % no number: NaN limits
  single([NaN 1 NaN]),              {0},           [1 4 1]      % max from the one number
  single([0 1 Inf 3]),              {},            [1 2 4 4]    % limits from the finite elements: 0 and 3
  single([2 -Inf 0 Inf NaN 3]),     {},            [3 1 1 4 1 4] % -Inf the first row, Inf the last
  single([Inf 2 4]),                {0},           [4 2 4]      % max from the finite elements
  single([Inf 5 -Inf]),             {},            [4 1 1]      % one finite element: min = max
  single([Inf -Inf]),               {},            [1 1]        % no finite element: infinite limits
  single([0 1 2 3]),                {1},           [1 1 2 4]    % min given, max from the image
  single([0 1 2 3]),                {5},           [4 4 4 4]    % min above the image's max: t >= 1 throughout
  single([0 1 2 3]),                {0, 6},        [1 1 2 2]
  single([0 1 2 3]),                {3, 0},        [4 3 2 1]    % min above max: reversed
  single([0 1 2 3]),                {0, 6, 99},    [1 1 2 2]    % a fifth input is ignored
  single([-1 0 1 2]),               {int8(0), uint16(1)}, [1 1 4 4]
  single([0.999 1]),                {0, 1},        [3 4]        % the last row only at t = 1
};
for k = 1:size(cases, 1)
  extra = cases{k, 2};
  r = call_checked('rgb_split', cases{k, 1}, ramp, extra{:});
  same_bits(r, bytes(cases{k, 3}), sprintf('rgb_split range case %d', k));
end
% A one-row colormap colours everything with that row.
[r, g, b] = rgb_split(single([-5 0 NaN 9]), [1 0.5 0]);
same_bits([r; g; b], uint8([255 255 255 255; 127 127 127 127; 0 0 0 0]), 'rgb_split: one-row colormap');
end

function shapes_and_outputs
img = single(reshape(0:23, 2, 3, 4));
[r, g, b] = rgb_split(img, [0 0 0; 1 1 1], 0, 16);
for c = {r, g, b}
  assert(isa(c{1}, 'uint8') && isequal(size(c{1}), [2 3 4]), 'rgb_split: 3-D outputs');
end
assert(all(r(17:end) == 255) && all(r(1:16) == 0), 'rgb_split: 3-D lookup in storage order');
for shape = {[0 0], [0 3], [2 0 4]}
  [r, g, b] = rgb_split(zeros(shape{1}, 'single'), [1 1 1]);
  for c = {r, g, b}
    same_bits(c{1}, zeros(shape{1}, 'uint8'), sprintf('rgb_split: empty image %s', mat2str(shape{1})));
  end
end
r = rgb_split(single([0 1]), [0 0 0; 1 1 1]);
same_bits(r, uint8([0 255]), 'rgb_split: one output');
end

function errors
n = sprintf('\n');
img = single([0 1]);
map = [0 0 0; 1 1 1];
cases = {
  % inputs                        identifier                       message
  {},                             'rgbsplit:WrongNumberOfInputs', 'Must input image,colormap, optional: minvalue,maxvalue'
  {img},                          'rgbsplit:WrongNumberOfInputs', 'Must input image,colormap, optional: minvalue,maxvalue'
  {double(img), map},             'rgbsplit:WrongPrecision',      ['input image must be comprised of single floats!' n]
  {img, single(map)},             'rgbsplit:WrongPrecision',      ['colormap must be comprised of double floats!' n]
  {uint8(img), [0 0]},            'rgbsplit:WrongPrecision',      ['input image must be comprised of single floats!' n]
  {img, [0 0; 1 1]},              'rgbsplit:Wrong Input Size',    ['color map must be N x 3' n]
  {img, map'},                    'rgbsplit:Wrong Input Size',    ['color map must be N x 3' n]
  {img, zeros(0, 3)},             'rgbsplit:EmptyColormap',       ['color map must hold at least one colour' n]
  {img, zeros(2, 3, 0)},          'rgbsplit:EmptyColormap',       ['color map must hold at least one colour' n]
  {img, sparse(map)},             'rgbsplit:WrongType',           ['colormap must be a dense real array' n]
  {complex(img, img), map},       'rgbsplit:WrongType',           ['input image must be a dense real array' n]
  {img, map, []},                 'rgbsplit:WrongType',           ['minvalue must be a non-empty numeric array' n]
  {img, map, {0}},                'rgbsplit:WrongType',           ['minvalue must be a non-empty numeric array' n]
  {img, map, 0, struct('a', 1)},  'rgbsplit:WrongType',           ['maxvalue must be a non-empty numeric array' n]
  {img, map, 0, @sin},            'rgbsplit:WrongType',           ['maxvalue must be a non-empty numeric array' n]
  {img, [0 0], {}},               'rgbsplit:WrongType',           ['minvalue must be a non-empty numeric array' n]
  {img, map, '0'},                'rgbsplit:WrongType',           ['minvalue must be a number, not text.' n]
  {img, map, 0, 'AB'},            'rgbsplit:WrongType',           ['maxvalue must be a number, not text.' n]
  {img, map, sparse(0)},          'rgbsplit:WrongType',           ['minvalue must be a non-empty numeric array' n]
};
for k = 1:size(cases, 1)
  args = cases{k, 1};
  expect_error(@() rgb_split(args{:}), 'rgb_split', cases{k, 2}, cases{k, 3}, sprintf('row %d', k));
end
end
