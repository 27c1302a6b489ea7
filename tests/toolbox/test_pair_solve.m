function test_pair_solve
%TEST_PAIR_SOLVE  pair_solve from the MATLAB language: the argument counts,
%   known problems, the size conversion, random problems against brute force,
%   near ties, the refused problems, inputs left unchanged.
counts();
known_problems();
size_conversion();
random_against_brute_force();
near_ties();
from_sparse_matrix();
refused_problems();
fprintf('test_pair_solve: ok\n');
end

function counts
inputs = {2, [], [1 2 2 1], int32([1 2 1 2]), int32([0 0 2 4])};
five = 'Error: five input arguments are required.';
four = 'Error: four output arguments are required.';
expect_error(@() pair_solve(inputs{1:4}), 'pair_solve', '', five, 'four inputs');
expect_error(@() pair_solve(inputs{:}, 0), 'pair_solve', '', five, 'six inputs');
expect_error(@() outputs_of(4, inputs{1:4}), 'pair_solve', '', five, 'four inputs, four outputs');
expect_error(@() outputs_of(1, inputs{:}), 'pair_solve', '', four, 'one output');
expect_error(@() outputs_of(3, inputs{:}), 'pair_solve', '', four, 'three outputs');
expect_error(@() pair_solve(inputs{:}), 'pair_solve', '', four, 'no output variable');
end

function outputs_of(k, varargin)
out = cell(1, k);
[out{:}] = pair_solve(varargin{:});
end

function known_problems
cases = {
  % n  cc                       kk                          first                   x            y            u                v
  0,  [],                       int32([]),                  int32([0 0]),           0,           0,           0,               0
  2,  [1 2 2 1],                int32([1 2 1 2]),           int32([0 0 2 4]),       [0 1 2],     [0 1 2],     [0 1 2],         [0 0 -1]
  3,  [4 1 3 2 0 5 3 2 2],      int32([1 2 3 1 2 3 1 2 3]), int32([0 0 3 6 9]),     [0 2 1 3],   [0 2 1 3],   [0 2 1 1],       [0 1 -1 1]
  3,  zeros(1, 9),              int32([1 2 3 1 2 3 1 2 3]), int32([0 0 3 6 9]),     [0 3 1 2],   [0 2 3 1],   [0 0 0 0],       [0 0 0 0]
  % a lone entry's column takes its cost as its price; column 1 below takes 1 - u(2)
  1,  5,                        int32(1),                   int32([0 0 1]),         [0 1],       [0 1],       [0 0],           [0 5]
  2,  [4 1 3],                  int32([1 1 2]),             int32([0 0 1 3]),       [0 1 2],     [0 1 2],     [0 3 0],         [0 1 3]
  % 1-based offsets with a dummy entry at the head of cc and kk
  2,  [99 1 2 2 1],             int32([0 1 2 1 2]),         int32([0 1 3 5]),       [0 1 2],     [0 1 2],     [0 1 2],         [0 0 -1]
};
for k = 1:size(cases, 1)
  [n, cc, kk, first] = cases{k, 1:4};
  [x, y, u, v] = call_checked('pair_solve', n, 'unused', cc, kk, first);
  label = sprintf('pair_solve case %d', k);
  same_bits(x, int32(cases{k, 5}(:)), [label ' x']);
  same_bits(y, int32(cases{k, 6}(:)), [label ' y']);
  same_bits(u, cases{k, 7}(:), [label ' u']);
  same_bits(v, cases{k, 8}(:), [label ' v']);
end
end

function size_conversion
% n is truncated toward zero: 2.9 solves the 2 x 2 problem, -0.5 the empty one.
[x, y, ~, ~] = pair_solve(2.9, [], [1 2 2 1], int32([1 2 1 2]), int32([0 0 2 4]));
same_bits([x y], int32([0 0; 1 1; 2 2]), 'pair_solve n = 2.9');
[x, y, u, v] = pair_solve(-0.5, [], [], int32([]), int32([0 0]));
same_bits([x; y], int32([0; 0]), 'pair_solve n = -0.5 assignments');
same_bits([u; v], [0; 0], 'pair_solve n = -0.5 duals');
end

function random_against_brute_force
seed = 20261222;
rand('twister', seed); %#ok<RAND>
for trial = 1:60
  n = 1 + mod(trial, 6);
  allowed = rand(n) < 0.6;
  allowed(sub2ind([n n], 1:n, randperm(n))) = true;  % some assignment always exists
  cost = round(rand(n) * 20) - 5;
  [cc, kk, first] = compressed_rows(cost, allowed);
  [x, y, u, v] = pair_solve(n, [], cc, kk, first);
  label = sprintf('pair_solve random trial %d (seed %d, n %d)', trial, seed, n);
  x = double(x(2:end)); y = double(y(2:end)); u = u(2:end); v = v(2:end);
  assert(isequal(sort(x(:))', 1:n) && isequal(y(x)', 1:n), [label ': not a permutation and its inverse']);
  assert(all(allowed(sub2ind([n n], (1:n)', x))), [label ': assigns a pair that is not allowed']);
  picked = cost(sub2ind([n n], (1:n)', x));
  assert(isequal(u, picked - v(x)), [label ': u is not the cost less the column price']);
  duality(u, v, picked, cost, allowed, x, label);
  assert(sum(picked) == best_total(cost, allowed), [label ': total is not the minimum']);
end
end

function near_ties
% Cost gaps below 2^-23 once passed for ties: [2; 1] at total 1e-8 for this problem.
cc = [0 3 7 3] * 1e-9;
[x, y, u, v] = pair_solve(2, [], cc, int32([1 2 1 2]), int32([0 0 2 4]));
same_bits([x y], int32([0 0; 1 1; 2 2]), 'pair_solve near tie assignment');
reduced = reshape(cc, 2, 2)' - u(2:3) * [1 1] - [1; 1] * v(2:3)';
assert(all(reduced(:) >= 0), 'pair_solve near tie: a negative reduced cost');
% One large cost elsewhere once hid near-tie errors from the final check.
kk = int32([1 2 3 1 2 3 1 2 3]); first = int32([0 0 3 6 9]);
Cm = 1e-8 * [1 1 0; 3 2 4; 2 3 1]; Cm(1, 3) = 1.2e4;   % was x = [2 1 3], total 5e-8
hidden_tie(Cm, kk, first, [1 2 3], 'an unlikely pair at 1.2e4');
Cm = [2+4e-8, 1+4e-8, 5e4; 2+4e-8, 2+4e-8, 1; 3+8e-8, 3+8e-8, 2];   % was x = [2 3 1]
hidden_tie(Cm, kk, first, [2 1 3], 'a gating cost of 5e4');
% Random problems of costs in (0, 1e-9]: optimal, with feasible duals.
rand('twister', 20270101); %#ok<RAND>
for trial = 1:30
  n = 2 + mod(trial, 5);
  allowed = rand(n) < 0.7;
  allowed(sub2ind([n n], 1:n, randperm(n))) = true;
  cost = (1 - rand(n)) * 1e-9;
  [cc, kk, first] = compressed_rows(cost, allowed);
  [x, ~, u, v] = pair_solve(n, [], cc, kk, first);
  label = sprintf('pair_solve near ties trial %d', trial);
  x = double(x(2:end)); u = u(2:end); v = v(2:end);
  total = sum(cost(sub2ind([n n], (1:n)', x)));
  assert(abs(total - best_total(cost, allowed)) <= 1e-14 * total, [label ': total is not the minimum']);
  reduced = cost - u * ones(1, n) - ones(n, 1) * v';
  assert(all(reduced(allowed) >= -1e-24), [label ': a negative reduced cost']);
end
end

function duality(u, v, picked, cost, allowed, x, label)
% Finite duals, feasible but for rounding, zero on the assigned pairs, summing to the total.
n = numel(u);
assert(all(isfinite([u; v])), [label ': a dual that is not finite']);
reduced = cost - u * ones(1, n) - ones(n, 1) * v';
scale = abs(cost) + abs(u) * ones(1, n) + ones(n, 1) * abs(v');
assert(all(reduced(allowed) >= -2^-40 * scale(allowed)), [label ': a negative reduced cost']);
assert(all(reduced(sub2ind([n n], (1:n)', x)) == 0), [label ': an assigned pair off zero']);
assert(abs(sum(u) + sum(v) - sum(picked)) <= 2^-40 * (sum(abs(u)) + sum(abs(v)) + sum(abs(picked))), ...
       [label ': the duals do not sum to the total']);
end

function hidden_tie(Cm, kk, first, best, label)
[x, ~, u, v] = pair_solve(3, [], reshape(Cm', 1, []), kk, first);
x = double(x(2:end)); u = u(2:end); v = v(2:end);
assert(isequal(x', best), ['pair_solve beside ' label ': not the optimum']);
duality(u, v, Cm(sub2ind([3 3], 1:3, x')), Cm, true(3), x, ['pair_solve beside ' label]);
end

function from_sparse_matrix
% The help's recipes: from a sparse matrix, and from lists that keep zero costs.
n = 5;
i = [1 1 2 2 3 3 4 4 5 5 5]; j = [2 4 1 3 3 5 1 4 2 5 1];
cost = [30 0 2 8 5 4 6 1 2 3 7];   % the zero at (1, 4) is an allowed pair, and in the optimum
allowed = full(sparse(i, j, 1, n, n)) > 0;
dense = zeros(n); dense(sub2ind([n n], i, j)) = cost;
best = best_total(dense, allowed);
C = sparse(i, j, cost, n, n);      % drops the pair (1, 4)
[jj, ii, c] = find(C.');
cc = c.';  kk = int32(jj.');
first = int32([0, 0, cumsum(full(sum(C ~= 0, 2))).']);
[x, ~, ~, ~] = pair_solve(n, [], cc, kk, first);
col = double(x(2:end));
assert(all(C(sub2ind([n n], 1:n, col'))), 'pair_solve from sparse: assigns a pair C does not hold');
assert(sum(full(C(sub2ind([n n], 1:n, col')))) == best_total(dense, full(C ~= 0)), ...
       'pair_solve from sparse: not the optimum over the pairs of C');
[~, k] = sortrows([i(:) j(:)]);
cc = cost(k);  kk = int32(j(k));
first = int32([0, 0, cumsum(accumarray(i(:), 1, [n 1])).']);
[x, ~, ~, ~] = pair_solve(n, [], cc, kk, first);
col = double(x(2:end));
assert(sum(dense(sub2ind([n n], 1:n, col'))) == best && best < best_total(dense, full(C ~= 0)), ...
       'pair_solve from lists: the zero cost was not used');
end

function [cc, kk, first] = compressed_rows(cost, allowed)
n = size(cost, 1);
[cols, rows] = find(allowed');  % row by row, columns ascending
cc = cost(sub2ind([n n], rows, cols))';
kk = int32(cols');
first = int32([0, 0, cumsum(sum(allowed, 2))']);
end

function refused_problems
cc = [1 2 2 1]; kk = int32([1 2 1 2]); first = int32([0 0 2 4]);
cases = {
  % n       cc            kk                  first                  identifier                  message
  single(2), cc,          kk,                 first,                 'pairsolve:WrongClass',     'n must be a real dense double array with at least one element.'
  [],        cc,          kk,                 first,                 'pairsolve:WrongClass',     'n must be a real dense double array with at least one element.'
  '2',       cc,          kk,                 first,                 'pairsolve:WrongClass',     'n must be a number, not text.'
  -1,        cc,          kk,                 first,                 'pairsolve:InvalidSize',    'n must be finite and from 0 to 2147483645.'
  NaN,       cc,          kk,                 first,                 'pairsolve:InvalidSize',    'n must be finite and from 0 to 2147483645.'
  2,         single(cc),  kk,                 first,                 'pairsolve:WrongClass',     'cc must be a real dense double array.'
  2,         cc,          double(kk),         first,                 'pairsolve:WrongClass',     'kk must be a dense int32 array.'
  2,         cc,          kk,                 double(first),         'pairsolve:WrongClass',     'first must be a dense int32 array.'
  2,         cc,          kk,                 int32([0 0 2]),        'pairsolve:WrongSize',      'first must hold at least n+2 elements.'
  2,         cc,          kk,                 int32([0 -1 2 4]),     'pairsolve:InvalidOffsets', 'first(2) must not be negative.'
  2,         cc,          kk,                 int32([0 0 3 2]),      'pairsolve:InvalidOffsets', 'first(2:n+2) must not decrease.'
  2,         cc(1:3),     kk,                 first,                 'pairsolve:WrongSize',      'cc must hold at least first(n+2) elements.'
  2,         cc,          kk(1:3),            first,                 'pairsolve:WrongSize',      'kk must hold at least first(n+2) elements.'
  2,         cc,          int32([1 3 1 2]),   first,                 'pairsolve:InvalidColumn',  'Every column number in kk must lie in 1..n.'
  2,         [1 NaN 2 1], kk,                 first,                 'pairsolve:InvalidCost',    'Every cost in cc must be finite.'
  % costs near realmax broke the sums: this one was called infeasible
  2,         [0 0 realmax], int32([1 2 2]),   int32([0 0 2 3]),      'pairsolve:InvalidCost',    'Every cost in cc must be at most 1e270 in magnitude.'
  1,         -realmax,    int32(1),           int32([0 0 1]),        'pairsolve:InvalidCost',    'Every cost in cc must be at most 1e270 in magnitude.'
  2,         [1 2 -1.0000001e270 1], kk,      first,                 'pairsolve:InvalidCost',    'Every cost in cc must be at most 1e270 in magnitude.'
  2,         cc,          kk,                 int32([0 0 0 4]),      'pairsolve:EmptyRow',       'Every row must have at least one entry.'
  2,         [1 1],       int32([1 1]),       int32([0 0 1 2]),      'pairsolve:EmptyColumn',    'Every column must have at least one entry.'
  % a row listing a column twice: once solved to total 6 where 2 is optimal
  2,         [5 1 2 2 1], int32([1 1 2 1 2]), int32([0 0 3 5]),      'pairsolve:DuplicateEntry', 'Row 1 lists column 1 more than once.'
  2,         [1 2 1 1],   int32([1 2 2 2]),   first,                 'pairsolve:DuplicateEntry', 'Row 2 lists column 2 more than once.'
};
for k = 1:size(cases, 1)
  [n, c, kc, f, id, text] = cases{k, :};
  expect_error(@() outputs_of(4, n, [], c, kc, f), 'pair_solve', id, text, sprintf('row %d', k));
end
% Every row and column has an entry, but rows 2 and 3 both have only column 1.
expect_error(@() outputs_of(4, 3, [], [1 1 1 1 1], int32([1 2 3 1 1]), int32([0 0 3 4 5])), 'pair_solve', ...
             'pairsolve:Infeasible', 'No complete assignment exists over the given entries.', 'infeasible');
end
