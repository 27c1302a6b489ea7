function test_pix_bin
%TEST_PIX_BIN  pix_bin from the MATLAB language: binning, wrap, equalisation,
%   outputs as requested, the error table, inputs left unchanged.
binning_edges();
image_layout();
counts_wrap();
equalisation();
switch_and_sizes();
outputs_as_requested();
errors();
fprintf('test_pix_bin: ok\n');
end

function binning_edges
% One localisation per case in a 4 x 3 image; the row comes from X.
cases = {
  % X          expected row (1-based)
  single(-0.5),   1
  single(0),      1
  single(-0),     1
  single(0.999),  1
  single(1),      2
  single(3.999),  4
  single(9),      4    % sizeX + 5 clamps to the last row
  single(NaN),    1
  single(Inf),    1
  single(-Inf),   1
  single(3e9),    1    % beyond 2^31: converts like NaN
};
for k = 1:size(cases, 1)
  x = cases{k, 1};
  counts = call_checked('pix_bin', 4, 3, x, single(1.5), 0);
  expected = zeros(4, 3, 'uint16');
  expected(cases{k, 2}, 2) = 1;
  same_bits(counts, expected, sprintf('pix_bin binning X = %g', double(x)));
end
% The column follows the same rule from Y.
counts = call_checked('pix_bin', 2, 3, single([0.5; 0.5; 0.5]), single([-1; NaN; 7]), 0);
same_bits(counts, uint16([2 0 1; 0 0 0]), 'pix_bin binning Y');
end

function image_layout
% Pixel (row 2, column 3), 0-based, of a 5 x 4 image is element 17 of the data.
counts = pix_bin(5, 4, single(2.5), single(3.5), 0);
assert(find(counts(:)) == 18, 'pix_bin: column-major layout');
% N is the row count of X, which must be a column (see errors); Y may be a row.
counts = pix_bin(3, 3, single([0; 1; 2]), single([0 1 1]), 0);
same_bits(counts, uint16([1 0 0; 0 1 0; 0 1 0]), 'pix_bin row Y beside column X');
% No localisations: both outputs zero, with and without equalisation.
for eq = [0 1]
  [counts, levels] = pix_bin(2, 3, zeros(0, 1, 'single'), zeros(0, 1, 'single'), eq);
  same_bits(counts, zeros(2, 3, 'uint16'), 'pix_bin N = 0 counts');
  same_bits(levels, zeros(2, 3, 'single'), 'pix_bin N = 0 levels');
end
end

function counts_wrap
x = zeros(65537, 1, 'single');
counts = pix_bin(1, 2, x(1:65536), x(1:65536), 0);
same_bits(counts, uint16([0 0]), 'pix_bin 65536 hits wrap to 0');
counts = pix_bin(1, 2, x, x, 0);
same_bits(counts, uint16([1 0]), 'pix_bin 65537 hits wrap to 1');
end

function equalisation
cases = {
  % counts per pixel of a 1 x n image   levels                        counts after
  [0 1 1 2],     single([0 511.5 511.5 1023]),   uint16([0 511 511 1023])
  [5 5 5],       single([1023 1023 1023]),       uint16([1023 1023 1023])
  [1 2 3 4],     single([0 341 682 1023]),       uint16([0 341 682 1023])
  [0 3],         single([0 NaN]),                uint16([0 0])   % one occupied pixel
  [1 1100],      single([0 1023]),               uint16([0 1023])  % beyond 1022
  [65537 2],     single([0 1023]),               uint16([0 1023])  % wrapped to 1
};
for k = 1:size(cases, 1)
  per_pixel = cases{k, 1};
  [x, y] = localisations_for(per_pixel);
  [counts, levels] = call_checked('pix_bin', 1, numel(per_pixel), x, y, 1);
  label = sprintf('pix_bin equalised %s', mat2str(per_pixel));
  same_bits(levels, cases{k, 2}, [label ' levels']);
  same_bits(counts, cases{k, 3}, [label ' counts']);
end
end

function [x, y] = localisations_for(per_pixel)
% Localisations that give a 1 x n image the counts per_pixel.
x = zeros(sum(per_pixel), 1, 'single');
y = single(repelem((0:numel(per_pixel) - 1)', per_pixel(:)) + 0.5);
end

function switch_and_sizes
[x, y] = localisations_for([1 2]);
% A switch of 0.4 truncates to 0: raw counts, zero levels.
[counts, levels] = pix_bin(1, 2, x, y, 0.4);
same_bits(counts, uint16([1 2]), 'pix_bin UseHistEqual 0.4 counts');
same_bits(levels, single([0 0]), 'pix_bin UseHistEqual 0.4 levels');
% NaN converts to -2147483648, which is not 0: equalisation on.
counts = pix_bin(1, 2, x, y, NaN);
same_bits(counts, uint16([0 1023]), 'pix_bin UseHistEqual NaN');
% Sizes of any numeric class, truncated toward zero.
counts = pix_bin(uint8(2), int16(3), single(1.5), single(2.5), false);
same_bits(counts, uint16([0 0 0; 0 0 1]), 'pix_bin integer-class sizes');
counts = pix_bin(2.9, 1, single(5), single(0), 0);
same_bits(counts, uint16([0; 1]), 'pix_bin sizeX 2.9 is 2 rows');
end

function outputs_as_requested
counts = pix_bin(2, 2, single(0), single(0), 1);
same_bits(counts, uint16([0 0; 0 0]), 'pix_bin one output, equalised');
pix_bin(2, 2, single(0), single(0), 0);
assert(isequal(ans, uint16([1 0; 0 0])), 'pix_bin no output variable'); %#ok<NOANS>
end

function errors
usage = sprintf(['Must input sizeX,sizeY,X,Y,UseHistEqual!\n$Rev: 56 $\n' ...
                 '$Date: 2011-09-28 12:29:18 -0700 (Wed, 28 Sep 2011) $\n' ...
                 '$Author: locmex $\n$HeadURL: locmex/histogram/pix_bin.cpp $']);
n = sprintf('\n');
s = single([1; 2]);
cases = {
  % inputs                                      identifier                 message
  {2, 2, s, s},                                 'MATLAB:WrongNumberOfInputs', usage
  {2, 2, s, s, 0, 0},                           'MATLAB:WrongNumberOfInputs', usage
  {2, 2, [1; 2], [1; 2], 0},                    'pixbin:WrongPrecision', ['X array inputs must be comprised of single floats!' n]
  {2, 2, s, [1; 2], 0},                         'pixbin:WrongPrecision', ['Y array inputs must be comprised of single floats!' n]
  {0, 2, uint8(s), s, 0},                       'pixbin:WrongPrecision', ['X array inputs must be comprised of single floats!' n]
  {2, -1, s, s, 0},                             'pixbin:InputOutofRange', ['sizeX must be larger than 0' n]
  {0, -1, s, s, 0},                             'pixbin:InputOutofRange', ['sizeX must be larger than 0' n]
  {0.7, 2, s, s, 0},                            'pixbin:InputOutofRange', ['sizeY must be larger than 0' n]
  {NaN, 2, s, s, 0},                            'pixbin:InputOutofRange', ['sizeY must be larger than 0' n]
  {2, 3e9, s, s, 0},                            'pixbin:InputOutofRange', ['sizeX must be larger than 0' n]
  {2, 2, zeros(3, 0, 'single'), s, 0},          'pixbin:WrongSize', ['X must hold at least as many values as it has rows.' n]
  {2, 2, single([1; 2; 3]), s, 0},              'pixbin:WrongSize', ['Y must hold at least as many values as X has rows.' n]
  {65536, 32768, s, s, 0},                      'pixbin:WrongSize', ['The image may have at most 2147483647 pixels.' n]
  % Scalars that are not numeric values: checked as read, after the classes.
  {{}, 2, s, s, 0},                             'pixbin:WrongType', ['sizeX must be a non-empty numeric array.' n]
  {2, struct('v', 2), s, s, 0},                 'pixbin:WrongType', ['sizeY must be a non-empty numeric array.' n]
  {2, 2, s, s, @sin},                           'pixbin:WrongType', ['UseHistEqual must be a non-empty numeric array.' n]
  {2, 2, s, s, []},                             'pixbin:WrongType', ['UseHistEqual must be a non-empty numeric array.' n]
  {2, 0, s, s, {1}},                            'pixbin:WrongType', ['UseHistEqual must be a non-empty numeric array.' n]
  {{}, 2, [1; 2], s, 0},                        'pixbin:WrongPrecision', ['X array inputs must be comprised of single floats!' n]
  % Complex coordinates, after the sizes.
  {2, 2, single([1+2i; 2]), s, 0},              'pixbin:WrongType', ['X must be a real (not complex) array.' n]
  {2, 2, s, single([1; 2-1i]), 0},              'pixbin:WrongType', ['Y must be a real (not complex) array.' n]
  {0, 2, single([1+2i; 2]), s, 0},              'pixbin:InputOutofRange', ['sizeY must be larger than 0' n]
  % A row X would count one localisation.
  {2, 2, single(1:100), s, 0},                  'pixbin:WrongSize', ['X must be a column (N x 1), not 1 x 100: pass X(:).' n]
  % Text would be read as its character code; a sparse scalar is refused like sparse data.
  {'2', 2, s, s, 0},                            'pixbin:WrongType', ['sizeX must be a number, not text.' n]
  {2, 'AB', s, s, 0},                           'pixbin:WrongType', ['sizeY must be a number, not text.' n]
  {2, 2, s, s, '0'},                            'pixbin:WrongType', ['UseHistEqual must be a number, not text.' n]
  {sparse(2), 2, s, s, 0},                      'pixbin:WrongType', ['sizeX must be a non-empty numeric array.' n]
  {2, 2, s, s, sparse(1, 1)},                   'pixbin:WrongType', ['UseHistEqual must be a non-empty numeric array.' n]
};
for k = 1:size(cases, 1)
  args = cases{k, 1};
  expect_error(@() pix_bin(args{:}), 'pix_bin', cases{k, 2}, cases{k, 3}, sprintf('row %d', k));
end
end
