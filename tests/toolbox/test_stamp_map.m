function test_stamp_map
%TEST_STAMP_MAP  stamp_map from the MATLAB language: last value wins, values
%   copied bit for bit, binning, the error table, inputs unchanged.
stamping();
errors();
fprintf('test_stamp_map: ok\n');
end

function stamping
% Row from Y (bounded by the first input), column from X (by the second).
img = call_checked('stamp_map', 3, 2, single([0.5; 2.5; 2.2]), single([1.5; 0; 0.9]), single([5; 7; 3]));
same_bits(img, single([0 5; 0 0; 3 0]), 'stamp_map: later localisation wins');
% Values are copied unchanged: NaN, -0, infinities, denormals.
t = single([NaN; -0; Inf; 1e-45]);
img = stamp_map(1, 4, zeros(4, 1, 'single'), single([0; 1; 2; 3]), t);
same_bits(img, t', 'stamp_map: values copied bit for bit');
% Binning edges on both axes: below 0, beyond the image, NaN.
img = stamp_map(2, 3, single([-1; NaN; 9]), single([NaN; 9; -5]), single([1; 2; 3]));
same_bits(img, single([1 0 2; 3 0 0]), 'stamp_map: binning edges');
% N is the row count of Y, which must be a column (see errors); X and T may be rows.
img = stamp_map(2, 2, single([1.5; 0.5]), single([1.5 0.5]), single([4 9]));
same_bits(img, single([9 0; 0 4]), 'stamp_map: rows X and T beside column Y');
% No localisations leave a zero image.
img = stamp_map(2, 3, zeros(0, 1, 'single'), zeros(0, 1, 'single'), zeros(0, 1, 'single'));
same_bits(img, zeros(2, 3, 'single'), 'stamp_map: N = 0');
% Sizes of any numeric class, truncated toward zero.
img = stamp_map(int32(2), 1.9, single(1.5), single(0), single(8));
same_bits(img, single([0; 8]), 'stamp_map: integer-class and fractional sizes');
end

function errors
usage = sprintf(['Must input sizeX,sizeY,X,Y,UseHistEqual!\n$Rev: 56 $\n' ...
                 '$Date: 2011-09-28 13:29:18 -0600 (Wed, 28 Sep 2011) $\n' ...
                 '$Author: locmex $\n$HeadURL: locmex/histogram/stamp_map.cpp $']);
n = sprintf('\n');
s = single([1; 2]);
cases = {
  % inputs                               identifier                   message
  {2, 2, s, s},                          'MATLAB:WrongNumberOfInputs', usage
  {2, 2, s, s, s, s},                    'MATLAB:WrongNumberOfInputs', usage
  {2, 2, [1; 2], [1; 2], 1},             'pixbin:WrongPrecision', ['Y array inputs must be comprised of single floats!' n]
  {2, 2, s, [1; 2], 1},                  'pixbin:WrongPrecision', ['X array inputs must be comprised of single floats!' n]
  {2, 2, s, s, [1; 2]},                  'pixbin:WrongPrecision', ['T array inputs must be comprised of single floats!' n]
  {0, 0, s, s, uint32(s)},               'pixbin:WrongPrecision', ['T array inputs must be comprised of single floats!' n]
  {0, 0, s, s, s},                       'pixbin:InputOutofRange', ['sizeX must be larger than 0' n]
  {2, 0, s, s, s},                       'pixbin:InputOutofRange', ['sizeX must be larger than 0' n]
  {0, 2, s, s, s},                       'pixbin:InputOutofRange', ['sizeY must be larger than 0' n]
  {-Inf, 2, s, s, s},                    'pixbin:InputOutofRange', ['sizeY must be larger than 0' n]
  {2, 2, zeros(2, 0, 'single'), s, s},   'pixbin:WrongSize', ['Y must hold at least as many values as it has rows.' n]
  {2, 2, s, single(1), s},               'pixbin:WrongSize', ['X must hold at least as many values as Y has rows.' n]
  {2, 2, s, s, single(1)},               'pixbin:WrongSize', ['T must hold at least as many values as Y has rows.' n]
  {65536, 32768, s, s, s},               'pixbin:WrongSize', ['The image may have at most 2147483647 pixels.' n]
  % Scalars that are not numeric values: checked as read, after the classes.
  {{}, 2, s, s, s},                      'pixbin:WrongType', ['sizeY must be a non-empty numeric array.' n]
  {2, @tan, s, s, s},                    'pixbin:WrongType', ['sizeX must be a non-empty numeric array.' n]
  {struct('a', {}), 0, s, s, s},         'pixbin:WrongType', ['sizeY must be a non-empty numeric array.' n]
  {[], 2, s, s, [1; 2]},                 'pixbin:WrongPrecision', ['T array inputs must be comprised of single floats!' n]
  {'1', 2, s, s, s},                     'pixbin:WrongType', ['sizeY must be a number, not text.' n]
  {2, sparse(2), s, s, s},               'pixbin:WrongType', ['sizeX must be a non-empty numeric array.' n]
  {2, 2, single([1 2]), s, s},           'pixbin:WrongSize', ['Y must be a column (N x 1), not 1 x 2: pass Y(:).' n]
  % Complex coordinates and values, after the sizes.
  {2, 2, single([1; 2i]), s, s},         'pixbin:WrongType', ['Y must be a real (not complex) array.' n]
  {2, 2, s, single([1+1i; 2]), s},       'pixbin:WrongType', ['X must be a real (not complex) array.' n]
  {2, 2, s, s, single([5; 2-2i])},       'pixbin:WrongType', ['T must be a real (not complex) array.' n]
  {2, 0, s, s, single([5; 2-2i])},       'pixbin:InputOutofRange', ['sizeX must be larger than 0' n]
};
for k = 1:size(cases, 1)
  args = cases{k, 1};
  expect_error(@() stamp_map(args{:}), 'stamp_map', cases{k, 2}, cases{k, 3}, sprintf('row %d', k));
end
end
