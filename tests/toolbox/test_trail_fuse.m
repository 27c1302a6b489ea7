function test_trail_fuse
%TEST_TRAIL_FUSE  trail_fuse from the MATLAB language: merging and its tests,
%   parameters, connection IDs, large tables that link nothing, output shapes, the
%   error table, inputs unchanged.
merge_pair();
window_and_tests();
nan_p_values();
parameters();
connection_ids();
large_tables();
shapes();
output_counts();
scalar_conversions();
errors();
fprintf('test_trail_fuse: ok\n');
end

function out = fuse(LOS, C, SE, F, PA, PASE, PD, dist, gap, maxid)
% All nine outputs in a struct, through the input check.
out = cell(1, 9);
[out{:}] = call_checked('trail_fuse', LOS, C, SE, F, PA, PASE, PD, dist, gap, maxid);
out = cell2struct(out, {'C', 'SE', 'n', 'F', 'PA', 'PASE', 'PD', 'all', 'id'}, 2);
end

function e = none(N)
e = zeros(N, 0, 'single');
end

function merge_pair
% Two localisations one frame apart at one position with equal sigmas.
s = single(0.5);
o = fuse(1, single([1.5 2 3; 1.5 2 3]), [s s s; s s s], uint32([7; 8]), none(0), none(0), none(2), 0, 1, 4);
same_bits(o.C, single([1.5 2 3]), 'trail_fuse pair: position');
same_bits(o.SE, repmat(sqrt(single(1) / (1 / (s * s) + 1 / (s * s))), 1, 3), 'trail_fuse pair: sigma / sqrt(2)');
same_bits(o.n, uint32(2), 'trail_fuse pair: NumConnected');
same_bits(o.F, uint32(8), 'trail_fuse pair: last frame');
same_bits(o.all, uint32([5; 5]), 'trail_fuse pair: ConID_all');
same_bits(o.id, uint32(5), 'trail_fuse pair: ConID_out');
same_bits(o.PD, zeros(1, 0, 'single'), 'trail_fuse pair: P_Add_out of no columns');
% The chain 1, 2, 3 at one position ends in the third row, tested against the mean.
o = fuse(0.01, single([0; 0; 0]), single([1; 1; 1]), uint32([1; 2; 3]), none(0), none(0), none(3), 0, 1, 0);
same_bits(o.n, uint32(3), 'trail_fuse chain of three');
s2 = sqrt(single(1) / (single(1) + single(1)));
same_bits(o.SE, sqrt(single(1) / (1 / (s2 * s2) + 1)), 'trail_fuse chain: sigma of three');
end

function window_and_tests
% One axis; rows in frame order. Each row: LOS, x, frames, MaxDistance, MaxFrameGap,
% expected NumConnected_out.
cases = {
  1,    [0; 0],         [3; 3],       1,   5,   [1; 1]      % same frame never merges
  0,    [0; 0],         [1; 3],       1,   2,   2           % gap of exactly MaxFrameGap: inside
  0,    [0; 0],         [1; 4],       1,   2,   [1; 1]      % one more: outside
  0,    [0; 0],         [1; 2],       1,   0,   [1; 1]      % MaxFrameGap 0: nothing merges
  0,    [0; 1],         [1; 2],       1,   1,   2           % distance of exactly MaxDistance passes
  0,    [0; 1.0001],    [1; 2],       1,   1,   [1; 1]
  2,    [0; 0],         [1; 2],       1,   1,   [1; 1]      % LOS 2: no test passes
  0,    [0; 0.5; 0.2],  [1; 2; 2],    1,   1,   [2; 1]      % two candidates: the lower row wins
  0,    [0; 5; 0],      [2; 2; 2],    1,   3,   [1; 1; 1]   % equal frames are in order
  0,    [0; NaN],       [1; 2],       1,   1,   [1; 1]      % a NaN coordinate never merges
};
for k = 1:size(cases, 1)
  [LOS, x, f, dist, gap, expected] = cases{k, :};
  N = numel(x);
  o = fuse(LOS, single(x), ones(N, 1, 'single'), uint32(f), none(0), none(0), none(N), dist, gap, 0);
  same_bits(o.n, uint32(expected), sprintf('trail_fuse window case %d', k));
end
% Nothing merges: the outputs are the inputs, IDs run on from MaxConID.
C = single([0 0; 5 5; 9 9]);
o = fuse(0.05, C, single([1 1; 2 2; 3 3]), uint32([1; 2; 3]), single([1; 2; 3]), single([1; 1; 1]), ...
         single([4 5; 6 7; 8 9]), 1, 1, 100);
same_bits(o.C, C, 'trail_fuse no merge: coordinates');
same_bits(o.SE, single([1 1; 2 2; 3 3]), 'trail_fuse no merge: sigmas');
same_bits(o.PA, single([1; 2; 3]), 'trail_fuse no merge: P_Ave');
same_bits(o.PD, single([4 5; 6 7; 8 9]), 'trail_fuse no merge: P_Add');
same_bits([o.all o.id], uint32([101 101; 102 102; 103 103]), 'trail_fuse no merge: IDs');
end

function nan_p_values
% A p-value that is NaN fails the test whatever LOS: a NaN or infinite coordinate, a zero
% standard error, one whose square vanishes, two infinite ones. Each row stays its own.
% Each row: LOS, coordinates, standard errors (two rows, two axes).
cases = {
  0.01, [1 1; 1.02 1],     [0 0.05; 0.05 0.05]
  0,    [1 1; 1.02 1],     [0 0.05; 0.05 0.05]
  0.01, [1 1; 1.02 1],     [1e-23 0.05; 0.05 0.05]
  0,    [1 1; 1.02 1],     [Inf 0.05; Inf 0.05]
  0.01, [NaN 1; 1.02 1],   0.05 * ones(2, 2)
  0,    [NaN 1; 1.02 1],   0.05 * ones(2, 2)
  0,    [Inf 1; 1.02 1],   0.05 * ones(2, 2)
};
for k = 1:size(cases, 1)
  [LOS, C, SE] = cases{k, :};
  o = fuse(LOS, single(C), single(SE), uint32([1; 2]), none(0), none(0), none(2), Inf, 1, 0);
  label = sprintf('trail_fuse NaN p-value case %d', k);
  same_bits(o.n, uint32([1; 1]), [label ': NumConnected_out']);
  same_bits(o.C, single(C), [label ': coordinates unchanged']);
  same_bits(o.SE, single(SE), [label ': standard errors unchanged']);
end
% One infinite standard error gives a finite p-value: the pair merges.
o = fuse(0.01, single([1 1; 1.02 1]), single([Inf 0.05; 0.05 0.05]), uint32([1; 2]), none(0), none(0), ...
         none(2), Inf, 1, 0);
same_bits(o.n, uint32(2), 'trail_fuse one infinite sigma merges');
end

function parameters
% Averaged parameters by inverse-variance weights, added ones by sum; any number of
% averaged columns is combined the same way.
PA = single([1 10 -2; 3 20 4]);
PASE = single([1 2 1; 1 2 3]);
o = fuse(0, single([0; 0]), single([1; 1]), uint32([1; 2]), PA, PASE, single([1 2; 3 4]), 1, 1, 0);
q1 = PASE(1, :) .* PASE(1, :);
q2 = PASE(2, :) .* PASE(2, :);
same_bits(o.PA, (PA(1, :) ./ q1 + PA(2, :) ./ q2) ./ (1 ./ q1 + 1 ./ q2), 'trail_fuse: weighted P_Ave');
same_bits(o.PASE, sqrt(1 ./ (1 ./ q1 + 1 ./ q2)), 'trail_fuse: P_Ave standard errors');
same_bits(o.PD, single([4 6]), 'trail_fuse: P_Add summed');
% Empty P_Ave_in in any form: 1 x 1 zero placeholders, P_Ave_SE_in not looked at.
for pa = {zeros(0, 0, 'single'), none(2), zeros(0, 3, 'single'), []}
  o = fuse(0, single([0; 0]), single([1; 1]), uint32([1; 2]), pa{1}, 'not looked at', none(2), 1, 1, 0);
  same_bits(o.PA, single(0), 'trail_fuse: P_Ave placeholder');
  same_bits(o.PASE, single(0), 'trail_fuse: P_Ave_SE placeholder');
end
end

function connection_ids
% N = 5, MaxConID = 10, only rows 1 and 3 (1-based) merge.
x = single([0; 50; 0; 80; 120]);
o = fuse(0, x, ones(5, 1, 'single'), uint32([1; 1; 2; 3; 4]), none(0), none(0), none(5), 1, 1, 10);
same_bits(o.all, uint32([11; 12; 11; 13; 14]), 'trail_fuse IDs: ConID_all');
same_bits(o.id, uint32([12; 11; 13; 14]), 'trail_fuse IDs: ConID_out');
same_bits(o.n, uint32([1; 2; 1; 1]), 'trail_fuse IDs: NumConnected_out');
same_bits(o.C, single([50; 0; 80; 120]), 'trail_fuse IDs: output rows in input order');
% Sets 11 (rows 1, 3) and 12 (rows 2, 4) join at row 4: the joined set keeps 11 and the
% next set takes 12, so IDs stay distinct and contiguous.
x = single([0; 1; 0; 0.5; 100]);
se = single([1; 1; 1; 0.001; 1]);
o = fuse(0, x, se, uint32([1; 1; 2; 3; 4]), none(0), none(0), none(5), 0.6, 2, 10);
same_bits(o.n, uint32([4; 1]), 'trail_fuse join: NumConnected_out');
same_bits(o.all, uint32([11; 11; 11; 11; 12]), 'trail_fuse join: ConID_all');
same_bits(o.id, uint32([11; 12]), 'trail_fuse join: ConID_out');
end

function large_tables
% Rows that all share one frame never merge, and neither do points farther apart than
% MaxDistance that MaxFrameGap = 2147483647 lets every row reach: both tables come back
% as they went in, IDs running on from MaxConID.
N = 20000;
k = (0:N-1)';
C = single([mod(k, 200) * 3, floor(k / 200) * 3]);
SE = 0.1 * ones(N, 2, 'single');
o = fuse(0.01, C, SE, ones(N, 1, 'uint32'), none(0), none(0), none(N), 1, 3, 0);
same_bits(o.C, C, 'trail_fuse one frame: coordinates');
same_bits(o.all, uint32(1:N)', 'trail_fuse one frame: IDs');
o = fuse(0.01, C, SE, uint32(k), none(0), none(0), none(N), 1, 2147483647, 0);
same_bits(o.n, ones(N, 1, 'uint32'), 'trail_fuse far apart, any gap: nothing merges');
same_bits(o.SE, SE, 'trail_fuse far apart, any gap: sigmas');
% Among them rows that never pass (one in 50 at +-Inf or NaN), more rows far out than
% any bulk could leave out (1e30), or every row far out on one axis: still nothing
% merges, with no limit on the gap, in time that grows with N.
far = C;
far(1:50:end, 1) = Inf;
far(2:100:end, 2) = -Inf;
far(3:100:end, 1) = NaN;
far(4:40:end, 1) = single(1e30) * (1 + single(4:40:N)' * 2^-20);
o = fuse(0.01, far, SE, uint32(k), none(0), none(0), none(N), 1, Inf, 0);
same_bits(o.C, far, 'trail_fuse far out and not finite, no gap limit: nothing merges');
shifted = [single(2e9) + 256 * C(:, 1) / 3, C(:, 2)];
o = fuse(0.01, shifted, SE, uint32(k), none(0), none(0), none(N), 1, Inf, 0);
same_bits(o.n, ones(N, 1, 'uint32'), 'trail_fuse every row far out on one axis: nothing merges');
% Two rows at one far value merge; neighbouring floats there never pass the box test.
x = single(2e9);
o = fuse(0, [x 0; x 0; x + 128 0], SE(1:3, :), uint32([1; 2; 3]), none(0), none(0), none(3), 1e-3, Inf, 0);
same_bits(o.n, uint32([2; 1]), 'trail_fuse far out: one value merges, its neighbour does not');
end

function shapes
% N = 0.
o = fuse(0, zeros(0, 2, 'single'), zeros(0, 2, 'single'), zeros(0, 1, 'uint32'), none(0), none(0), ...
         zeros(0, 3, 'single'), 1, 1, 0);
same_bits(o.C, zeros(0, 2, 'single'), 'trail_fuse N = 0: Coord_out');
same_bits(o.n, zeros(0, 1, 'uint32'), 'trail_fuse N = 0: NumConnected_out');
same_bits(o.PA, single(0), 'trail_fuse N = 0: P_Ave placeholder');
same_bits(o.PD, zeros(0, 3, 'single'), 'trail_fuse N = 0: P_Add_out');
same_bits(o.all, zeros(0, 1, 'uint32'), 'trail_fuse N = 0: ConID_all');
% N = 1: unchanged, IDs MaxConID + 1.
o = fuse(0, single([1 2]), single([3 4]), uint32(9), single(5), single(6), none(1), 1, 1, 41);
same_bits([o.C o.SE o.PA o.PASE], single([1 2 3 4 5 6]), 'trail_fuse N = 1: values');
same_bits([o.n o.F o.all o.id], uint32([1 9 42 42]), 'trail_fuse N = 1: counts and IDs');
% Only the requested outputs: one, or three.
C = trail_fuse(0, single([0; 0]), single([1; 1]), uint32([1; 2]), none(0), none(0), none(2), 1, 1, 0);
same_bits(C, single(0), 'trail_fuse one output');
[~, ~, n] = trail_fuse(0, single([0; 0]), single([1; 1]), uint32([1; 2]), none(0), none(0), none(2), 1, 1, 0);
same_bits(n, uint32(2), 'trail_fuse three outputs');
end

function output_counts
% Every output holds the full call's values whatever the number asked for.
a = {0.01, single([1; 5; 5.1]), single([0.1; 0.1; 0.2]), uint32([1; 2; 3]), single([3 1; 4 2; 5 7]), ...
     single([0.1 1; 0.1 2; 0.3 1]), single([1; 2; 3]), 0.5, 1, 0};
full = cell(1, 9);
[full{:}] = trail_fuse(a{:});
for k = 1:9
  out = cell(1, k);
  [out{:}] = trail_fuse(a{:});
  for s = 1:k
    same_bits(out{s}, full{s}, sprintf('trail_fuse output %d of %d', s, k));
  end
end
end

function scalar_conversions
% MaxFrameGap and MaxConID as int32() after truncation: Inf is no limit, NaN is 0.
C = single([0; 0]);
SE = single([1; 1]);
far = uint32([5; 2000000000]);
for gap = {Inf, 1e10, 2147483647}
  o = fuse(0, C, SE, far, none(0), none(0), none(2), 1, gap{1}, 0);
  same_bits(o.n, uint32(2), sprintf('trail_fuse MaxFrameGap %g reaches any later frame', gap{1}));
end
o = fuse(0, C, SE, uint32([1; 2]), none(0), none(0), none(2), 1, -Inf, 0);
same_bits(o.n, uint32([1; 1]), 'trail_fuse MaxFrameGap -Inf merges nothing');
o = fuse(0, [C; 0], [SE; 1], uint32([1; 1; 2]), none(0), none(0), none(3), 1, NaN, 0);
same_bits(o.n, uint32([1; 1; 1]), 'trail_fuse MaxFrameGap NaN is 0');
o = fuse(0, C, SE, uint32([1; 1]), none(0), none(0), none(2), 1, 1, Inf);
same_bits(o.all, uint32([2147483648; 2147483649]), 'trail_fuse MaxConID Inf');
o = fuse(0, C, SE, uint32([1; 1]), none(0), none(0), none(2), 1, 1, NaN);
same_bits(o.all, uint32([1; 2]), 'trail_fuse MaxConID NaN is 0');
% A logical is a number.
o = fuse(true, C, SE, uint32([1; 2]), none(0), none(0), none(2), true, true, false);
w = fuse(1, C, SE, uint32([1; 2]), none(0), none(0), none(2), 1, 1, 0);
same_bits([o.C o.SE], [w.C w.SE], 'trail_fuse logical scalars: values');
same_bits([o.n; o.all], [w.n; w.all], 'trail_fuse logical scalars: counts and IDs');
end

function errors
c = single([0 0; 1 1]);
f = uint32([1; 2]);
p = single([1; 2]);
good = {0.05, c, c, f, p, p, none(2), 1, 1, 0};
four = zeros(2, 4, 'single');
usage = sprintf('Inputs are: LOS,Coord_in,Coord_SE_in,FrameNum,P_Ave_in,P_Ave_SE_in,P_Add_in,MaxDistance,MaxFrameGap,MaxConID\n');
ave_fault = [' on a row whose coordinates are finite, which would make the weighted means of its column NaN: ' ...
             'pass ones to take plain means.'];
cases = {
  % slot  value                       message (each ends in a newline)
  0,      [],                         usage
  2,      single([0 0]),              'Size of X must match size of X_Variance.'
  3,      single([0; 1]),             'Size of X must match size of X_Variance.'
  4,      uint32(1),                  'Size of FrameNum must match size of X.'
  4,      uint32([1 1; 2 2]),         'FrameNum must be N x 1.'
  5,      single([1; 2; 3]),          'Size of P_Ave must match size of X.'
  6,      single([1; 2; 3]),          'Size of P_Ave must match size of P_Ave_Variance.'
  6,      single([1 1; 2 2]),         'Size of P_Ave must match size of P_Ave_Variance.'
  7,      none(3),                    'Size of P_Add must match size of X.'
  2,      double(c),                  'X must be comprised of single floats'
  3,      double(c),                  'X_Variance must be comprised of single floats'
  4,      double(f),                  'FrameNum must be comprised of uint32'
  5,      double(p),                  'Parameter (weigthed ave) must be comprised of single floats'
  6,      double(p),                  'Parameter_Variance (weigthed ave) must be comprised of single floats'
  7,      zeros(2, 0),                'Parameter (Added) must be comprised of single floats'
  -1,     {2, four, 3, four},         'Maximum dimension is 3!'
  -1,     {2, four, 3, four, 4, int32(f)}, 'FrameNum must be comprised of uint32'  % axis count comes last
  2,      complex(c, c),              'Coord_in must be a dense real array.'
  1,      [],                         'LOS must be a non-empty numeric array.'
  9,      {1},                        'MaxFrameGap must be a non-empty numeric array.'
  10,     zeros(1, 0),                'MaxConID must be a non-empty numeric array.'
  % Text would be read as its character code; sparse scalars are refused like sparse data.
  1,      '0.01',                     'LOS must be a number, not text.'
  8,      'a',                        'MaxDistance must be a number, not text.'
  9,      char(1),                    'MaxFrameGap must be a number, not text.'
  10,     '0',                        'MaxConID must be a number, not text.'
  1,      sparse(0.01),               'LOS must be a non-empty numeric array.'
  9,      sparse(1, 1),               'MaxFrameGap must be a non-empty numeric array.'
  9,      '',                         'MaxFrameGap must be a non-empty numeric array.'
  % Values, after every check of form: frames that decrease, then standard errors of
  % averaged parameters that would make weighted means NaN.
  4,      uint32([2; 1]),             ['FrameNum must not decrease: row 2 has frame 1 after frame 2 in row 1. ' ...
                                       'Sort the rows by frame, e.g. [~, k] = sort(FrameNum), and index every ' ...
                                       'input with k.']
  6,      single([1; 0]),             ['P_Ave_SE_in(2, 1) is 0' ave_fault]
  6,      single([NaN; 1]),           ['P_Ave_SE_in(1, 1) is NaN' ave_fault]
  6,      single([1; -Inf]),          ['P_Ave_SE_in(2, 1) is -Inf' ave_fault]
  6,      single([1e-23; 1]),         ['P_Ave_SE_in(1, 1) is so small that 1 / P_Ave_SE_in^2 overflows' ave_fault]
  -1,     {4, uint32([2; 1]), 6, single([0; 0])}, 'FrameNum must not decrease: row 2 has frame 1 after frame 2 in row 1. Sort the rows by frame, e.g. [~, k] = sort(FrameNum), and index every input with k.'
};
for k = 1:size(cases, 1)
  [slot, value, text] = cases{k, :};
  args = good;
  if slot == 0
    args = good(1:9);
  elseif slot > 0
    args{slot} = value;
  else
    for m = 1:2:numel(value)
      args{value{m}} = value{m + 1};
    end
  end
  if text(end) ~= sprintf('\n')
    text = sprintf('%s\n', text);
  end
  expect_error(@() trail_fuse(args{:}), 'trail_fuse', '', text, sprintf('row %d', k));
end
expect_error(@() ten_outputs(good), 'trail_fuse', '', sprintf('trail_fuse has at most nine outputs.\n'), 'ten outputs');
% What the value checks let through: negative standard errors (squared), and a zero one
% on a row whose coordinates are not finite, which never merges.
o = fuse(0.05, single([0 0; NaN 1]), c, f, p, single([-1; 0]), none(2), 1, 1, 0);
same_bits(o.n, uint32([1; 1]), 'trail_fuse zero P_Ave_SE_in on a NaN row');
o = fuse(0, single([0; 0]), single([1; 1]), f, p, single([-1; -2]), none(2), 1, 1, 0);
same_bits(o.PASE, sqrt(single(1) / (1 + 1 / single(4))), 'trail_fuse negative P_Ave_SE_in is squared');
end

function ten_outputs(args)
out = cell(1, 10);
[out{:}] = trail_fuse(args{:});
end
