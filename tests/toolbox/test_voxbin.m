function test_voxbin
%TEST_VOXBIN  voxbin from the MATLAB language: volume layout, binning on every
%   axis, equalisation, outputs as requested, the error table, inputs unchanged.
layout_and_binning();
equalisation();
outputs_as_requested();
errors();
fprintf('test_voxbin: ok\n');
end

function layout_and_binning
% (1.5, 0.2, 2.7) in a 4 x 3 x 5 volume is voxel (1, 0, 2), element 25 (0-based).
[counts, levels] = call_checked('voxbin', 4, 3, 5, single(1.5), single(0.2), single(2.7), 0);
assert(isequal(size(counts), [4 3 5]) && isa(counts, 'uint16'), 'voxbin: counts class and size');
same_bits(levels, zeros(4, 3, 5, 'single'), 'voxbin: levels without equalisation');
assert(isequal(find(counts(:))', 26) && counts(26) == 1, 'voxbin: column-major voxel index');
% Z below 0, at or beyond sizeZ, and NaN on each axis.
cases = {
  % X   Y    Z      voxel (1-based)
  0.5,  0.5, -3,    [1 1 1]
  0.5,  0.5, 5,     [1 1 5]
  0.5,  0.5, 1e9,   [1 1 5]
  NaN,  2.5, 4.5,   [1 3 5]
  3.5,  NaN, 4.5,   [4 1 5]
  3.5,  2.5, NaN,   [4 3 1]
  Inf,  -Inf, 3e9,  [1 1 1]
};
for k = 1:size(cases, 1)
  counts = voxbin(4, 3, 5, single(cases{k, 1}), single(cases{k, 2}), single(cases{k, 3}), 0);
  v = cases{k, 4};
  expected = zeros(4, 3, 5, 'uint16');
  expected(v(1), v(2), v(3)) = 1;
  same_bits(counts, expected, sprintf('voxbin binning case %d', k));
end
% N is the row count of X, which must be a column (see errors); Y and Z may be rows.
counts = voxbin(2, 2, 2, single([0; 1]), single([1 1]), single([1 1]), 0);
assert(counts(1, 2, 2) == 1 && counts(2, 2, 2) == 1 && sum(counts(:)) == 2, 'voxbin: rows Y and Z beside column X');
% No localisations; counts that wrap.
for eq = [0 1]
  [counts, levels] = voxbin(2, 1, 2, zeros(0, 1, 'single'), zeros(0, 1, 'single'), zeros(0, 1, 'single'), eq);
  same_bits(counts, zeros(2, 1, 2, 'uint16'), 'voxbin N = 0 counts');
  same_bits(levels, zeros(2, 1, 2, 'single'), 'voxbin N = 0 levels');
end
z = zeros(65537, 1, 'single');
counts = voxbin(1, 1, 2, z, z, z, 0);
same_bits(counts, reshape(uint16([1 0]), 1, 1, 2), 'voxbin 65537 hits wrap to 1');
end

function equalisation
% Counts [0 1 1 2] along Z, then the single occupied voxel.
z = single([1.5; 2.5; 3.5; 3.5]);
o = zeros(4, 1, 'single');
[counts, levels] = call_checked('voxbin', 1, 1, 4, o, o, z, 1);
same_bits(levels, reshape(single([0 511.5 511.5 1023]), 1, 1, 4), 'voxbin equalised levels');
same_bits(counts, reshape(uint16([0 511 511 1023]), 1, 1, 4), 'voxbin equalised counts');
[counts, levels] = voxbin(2, 2, 2, single(1), single(1), single(1), 1);
assert(isnan(levels(2, 2, 2)) && counts(2, 2, 2) == 0 && nnz(levels(~isnan(levels))) == 0, ...
       'voxbin: one occupied voxel equalises to NaN and 0');
% A count beyond 1022 is equalised by the same rule.
z = single([zeros(1100, 1); 1.5]);
counts = voxbin(1, 1, 2, zeros(1101, 1, 'single'), zeros(1101, 1, 'single'), z, 1);
same_bits(counts, reshape(uint16([1023 0]), 1, 1, 2), 'voxbin count 1100 equalised');
end

function outputs_as_requested
counts = voxbin(1, 1, 1, single(0), single(0), single(0), 1);
same_bits(counts, uint16(0), 'voxbin one output, equalised');
end

function errors
n = sprintf('\n');
s = single([1; 2]);
usage = ['Must input sizeX,sizeY,sizeZ,X,Y,Z,UseHistEqual!' n];
precision = ['Array inputs must be comprised of single floats!' n];
cases = {
  % inputs                                   message
  {2, 2, 2, s, s},                           usage
  {2, 2, 2, s, s, s, 0, 0},                  usage
  {2, 2, 2, [1; 2], s, s, 0},                precision
  {2, 2, 2, s, [1; 2], s, 0},                precision
  {2, 2, 2, s, s, [1; 2], 0},                precision
  {0, 2, 2, s, s, int8([1; 2]), 0},          precision   % class checks come first
  {0, 0, 0, s, s, s, 0},                     ['sizeX must be larger than 0' n]
  {2.9, 0.5, 0, s, s, s, 0},                 ['sizeY must be larger than 0' n]
  {2, 2, -1, s, s, s, 0},                    ['sizeZ must be larger than 0' n]
  {2, 2, NaN, s, s, s, 0},                   ['sizeZ must be larger than 0' n]
  {2, 2, 2, zeros(2, 0, 'single'), s, s, 0}, ['X must hold at least as many values as it has rows.' n]
  {2, 2, 2, s, single(1), s, 0},             ['Y must hold at least as many values as X has rows.' n]
  {2, 2, 2, s, s, single(1), 0},             ['Z must hold at least as many values as X has rows.' n]
  {2048, 1024, 1024, s, s, s, 0},            ['The volume may have at most 2147483647 voxels.' n]
  {2147483647, 2147483647, 2147483647, s, s, s, 0}, ['The volume may have at most 2147483647 voxels.' n]
  % Scalars that are not numeric values: checked as read, after the classes.
  {{}, 2, 2, s, s, s, 0},                    ['sizeX must be a non-empty numeric array.' n]
  {2, [], 2, s, s, s, 0},                    ['sizeY must be a non-empty numeric array.' n]
  {2, 2, struct(), s, s, s, 0},              ['sizeZ must be a non-empty numeric array.' n]
  {2, 2, 2, s, s, s, @cos},                  ['UseHistEqual must be a non-empty numeric array.' n]
  {2, 2, 'z', s, s, s, 0},                   ['sizeZ must be a number, not text.' n]
  {2, 2, 2, s, s, s, sparse(1)},             ['UseHistEqual must be a non-empty numeric array.' n]
  {2, 2, 2, single([1 2]), s, s, 0},         ['X must be a column (N x 1), not 1 x 2: pass X(:).' n]
  {0, 2, 2, s, s, s, {}},                    ['UseHistEqual must be a non-empty numeric array.' n]
  {{}, 2, 2, s, s, [1; 2], 0},               precision
  % Complex coordinates, after the sizes.
  {2, 2, 2, single([1i; 2]), s, s, 0},       ['X must be a real (not complex) array.' n]
  {2, 2, 2, s, single([1; 2+3i]), s, 0},     ['Y must be a real (not complex) array.' n]
  {2, 2, 2, s, s, single([1-1i; 2]), 0},     ['Z must be a real (not complex) array.' n]
  {2, 2, 0, s, s, single([1-1i; 2]), 0},     ['sizeZ must be larger than 0' n]
};
for k = 1:size(cases, 1)
  args = cases{k, 1};
  expect_error(@() voxbin(args{:}), 'voxbin', '', cases{k, 2}, sprintf('row %d', k));
end
end
