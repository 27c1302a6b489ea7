function test_locmex_assign
%TEST_LOCMEX_ASSIGN  locmex_assign: its help example, the three forms against brute
%   force (explicit zero costs, pairs not allowed), pair_solve's own answer passed
%   through, the empty problem, the refused calls.
help_example_runs();
against_brute_force();
empty_and_single();
refused_calls();
fprintf('test_locmex_assign: ok\n');
end

function help_example_runs
vars = help_example('locmex_assign');
assert(isequal(vars.rowOfCol, [2; 1; 3]) && vars.total == 5, 'locmex_assign: the example''s C');
assert(isequal(vars.colOfRow, [1; 2]), 'locmex_assign: the example''s triplets');
end

function against_brute_force
rand('twister', 20270201); %#ok<RAND>
for trial = 1:80
  n = 1 + mod(trial, 6);
  allowed = rand(n) < 0.6;
  allowed(sub2ind([n n], 1:n, randperm(n))) = true;  % some assignment always exists
  cost = round(rand(n) * 12) - 3;                     % zeros among them
  label = sprintf('locmex_assign trial %d (n %d)', trial, n);
  best = best_total(cost, allowed);
  expected = module_answer(cost, allowed);

  full = cost;
  full(~allowed) = Inf;
  full(~allowed & rand(n) < 0.5) = NaN;
  [i, j] = find(allowed);
  k = randperm(numel(i));                             % the triplets in any order
  forms = {
    'full', {full}
    'triplets', {i(k), j(k), cost(sub2ind([n n], i(k), j(k)))}
    'triplets with n', {i(k)', j(k)', cost(sub2ind([n n], i(k), j(k)))', n}
  };
  % sparse() keeps only the nonzero costs: the same problem once every cost is positive;
  % an integer class holds no Inf: the same problem when every pair is allowed.
  if ~any(cost(allowed) == 0)
    forms(end + 1, :) = {'sparse', {sparse(i, j, cost(sub2ind([n n], i, j)), n, n)}};
  end
  if all(allowed(:))
    forms(end + 1, :) = {'int8', {int8(cost)}};
  end
  for f = 1:size(forms, 1)
    [x, y, u, v, total] = locmex_assign(forms{f, 2}{:});
    what = sprintf('%s, %s', label, forms{f, 1});
    assert(isequal(sort(x)', 1:n) && isequal(y(x)', 1:n), [what ': not a permutation and its inverse']);
    assert(all(allowed(sub2ind([n n], (1:n)', x))), [what ': assigns a pair that is not allowed']);
    assert(total == best && total == sum(cost(sub2ind([n n], (1:n)', x))), [what ': total is not the minimum']);
    got = {x, y, u, v};
    for o = 1:4
      same_bits(got{o}, expected{o}, sprintf('%s: output %d is not pair_solve''s', what, o));
    end
  end
end
end

function answer = module_answer(cost, allowed)
% pair_solve on the rows in order, columns ascending, with 1-based outputs.
n = size(cost, 1);
[cols, rows] = find(allowed');
cc = cost(sub2ind([n n], rows, cols));
[x, y, u, v] = pair_solve(n, [], cc, int32(cols), int32([0; 0; cumsum(sum(allowed, 2))]));
answer = {double(x(2:end)), double(y(2:end)), u(2:end), v(2:end)};
end

function empty_and_single
for form = {{zeros(0)}, {sparse(0, 0)}, {[], [], []}, {[], [], [], 0}}
  [x, y, u, v, total] = locmex_assign(form{1}{:});
  assert(isequal(size(x), [0 1]) && isequal(size(y), [0 1]) && isequal(size(u), [0 1]) && ...
         isequal(size(v), [0 1]) && isa(x, 'double') && total == 0, 'locmex_assign: the empty problem');
end
[x, y, ~, ~, total] = locmex_assign(0);
assert(x == 1 && y == 1 && total == 0, 'locmex_assign: the 1 x 1 problem of cost 0');
[x, ~, ~, ~, total] = locmex_assign(1, 1, 0);
assert(x == 1 && total == 0, 'locmex_assign: one triplet of cost 0');
end

function refused_calls
f = 'locmex_assign';
cases = {
  % inputs                                   identifier                      message
  {},                                        'locmex:wrongNumberOfInputs',   'locmex_assign: give a cost matrix C, or triplets I, J, COST and optionally N.'
  {1, 1},                                    'locmex:wrongNumberOfInputs',   'locmex_assign: give a cost matrix C, or triplets I, J, COST and optionally N.'
  {'ab'},                                    'locmex:wrongType',             'locmex_assign: C must be a real numeric matrix, not a char.'
  {[1 1i; 1 1]},                             'locmex:wrongType',             'locmex_assign: C must be a real numeric matrix, not a complex double.'
  {true(2)},                                 'locmex:wrongType',             'locmex_assign: C must be a real numeric matrix, not a logical.'
  {ones(2, 3)},                              'locmex:wrongSize',             'locmex_assign: C must be square (n x n), not 2 x 3.'
  {ones(2, 2, 2)},                           'locmex:wrongSize',             'locmex_assign: C must be square (n x n), not 2 x 2 x 2.'
  {[1 -Inf; 1 1]},                           'locmex:badValue',              'locmex_assign: C holds -Inf: an allowed pair needs a finite cost.'
  {{1}, 1, 1},                               'locmex:wrongType',             'locmex_assign: I must be real numbers (a dense numeric array), not a cell.'
  {1, 1, sparse(1)},                         'locmex:wrongType',             'locmex_assign: COST must be real numbers (a dense numeric array), not a sparse double.'
  {[1 2], [1 2], 1},                         'locmex:wrongSize',             'locmex_assign: I, J and COST must hold as many values each, not 2, 2 and 1.'
  {[1 0], [1 2], [1 1]},                     'locmex:badValue',              'locmex_assign: I(2) is 0: row and column numbers are whole numbers from 1 to N = 2.'
  {[1 2], [1 1.5], [1 1]},                   'locmex:badValue',              'locmex_assign: J(2) is 1.5: row and column numbers are whole numbers from 1 to N = 2.'
  {[1 NaN], [1 2], [1 1]},                   'locmex:badValue',              'locmex_assign: I(2) is NaN: row and column numbers are whole numbers from 1 to N = 2.'
  {[1 3], [1 2], [1 1], 2},                  'locmex:badValue',              'locmex_assign: I(2) is 3: row and column numbers are whole numbers from 1 to N = 2.'
  {1, 1, 1, -1},                             'locmex:badValue',              'locmex_assign: N must be a whole number, 0 or more.'
  {1, 1, 1, 1.5},                            'locmex:badValue',              'locmex_assign: N must be a whole number, 0 or more.'
  {[1 2], [1 2], [-Inf 1]},                  'locmex:badValue',              'locmex_assign: COST holds -Inf: an allowed pair needs a finite cost.'
  % pair_solve's own errors, passed on
  {[1 1], [1 1], [1 2], 1},                  'pairsolve:DuplicateEntry',     'Row 1 lists column 1 more than once.'
  {[Inf 1; Inf 2]},                          'pairsolve:EmptyColumn',        'Every column must have at least one entry.'
  {1, 1, 1, 2},                              'pairsolve:EmptyRow',           'Every row must have at least one entry.'
  {[1 1 1; 1 Inf Inf; 1 Inf Inf]},           'pairsolve:Infeasible',         'No complete assignment exists over the given entries.'
};
for k = 1:size(cases, 1)
  [in, id, text] = cases{k, :};
  module = f;
  if strncmp(id, 'pairsolve:', 10)
    module = 'pair_solve';
  end
  expect_error(@() locmex_assign(in{:}), module, id, text, sprintf('%s refused case %d', f, k));
end
end
