function [colOfRow, rowOfCol, u, v, total] = locmex_assign(varargin)
%LOCMEX_ASSIGN  Minimum-cost assignment from a cost matrix or from triplets.
%   colOfRow = LOCMEX_ASSIGN(C) assigns each row of the n x n cost matrix C
%   its own column so that the summed cost is minimal: row i gets column
%   colOfRow(i). C full: every element is a pair; Inf and NaN mark pairs not
%   allowed. C sparse: its stored elements are the allowed pairs (sparse()
%   drops zeros, so a pair of cost 0 needs the triplet form).
%   colOfRow = LOCMEX_ASSIGN(I, J, COST, N) takes the allowed pairs as
%   triplets: row I(k) and column J(k) at cost COST(k), zeros kept. N, the
%   number of rows and columns, defaults to max([I(:); J(:)]).
%   [colOfRow, rowOfCol, U, V, TOTAL] = LOCMEX_ASSIGN(...) also returns the
%   inverse assignment, the duals and the summed cost.
%
%   Inputs
%     C        real numeric n x n matrix, full or sparse, any class.
%     I, J     whole numbers from 1 to N, as many each (any shape).
%     COST     real numbers, as many as I. Inf and NaN: pair not allowed.
%     N        whole number, at least max([I(:); J(:)]).
%   Outputs (double, n x 1)
%     colOfRow  column of each row.      rowOfCol  row of each column.
%     U, V      PAIR_SOLVE's row and column duals.
%     TOTAL     double scalar: the sum of the assigned pairs' costs.
%
%   Errors
%     locmex:wrongNumberOfInputs  not 1, 3 or 4 inputs
%     locmex:wrongType            C, I, J, COST or N not real numeric
%     locmex:wrongSize            C not square; I, J, COST of other lengths
%     locmex:badValue             an index not a whole number in 1..N; -Inf
%     pairsolve:*                 PAIR_SOLVE's own, passed on: a row or
%                                 column without a pair, no complete
%                                 assignment, a pair listed twice
%
%   Example
%     C = [4 1 3; 2 0 5; 3 2 2];
%     [colOfRow, rowOfCol, u, v, total] = locmex_assign(C);  % colOfRow = [2; 1; 3], total = 5
%     colOfRow = locmex_assign([1 1 2 2], [1 2 1 2], [0 1 1 0]);  % [1; 2]
%
%   Reference page: doc locmex_assign (html/locmex_assign.html in the toolbox
%   folder).
%   See also PAIR_SOLVE, LOCMEX_LINK.
fname = 'locmex_assign';
switch nargin
  case 1
    [i, j, c, n] = pairs_of_matrix(fname, varargin{1});
    costs = 'C';
  case {3, 4}
    [i, j, c, n] = pairs_of_triplets(fname, varargin{:});
    costs = 'COST';
  otherwise
    error('locmex:wrongNumberOfInputs', '%s: give a cost matrix C, or triplets I, J, COST and optionally N.', fname);
end
if any(c == -Inf)
  error('locmex:badValue', '%s: %s holds -Inf: an allowed pair needs a finite cost.', fname, costs);
end
allowed = ~isnan(c) & c ~= Inf;
i = i(allowed);
j = j(allowed);
c = c(allowed);
if n == 0
  [colOfRow, rowOfCol, u, v] = deal(zeros(0, 1));
  total = 0;
  return;
end
% Compressed rows, columns ascending in each: the order of the triplets decides nothing.
[~, order] = sortrows([i j]);
i = i(order);
j = j(order);
c = c(order);
first = int32([0; 0; cumsum(accumarray(i, 1, [n 1]))]);
[x, y, u, v] = pair_solve(n, [], c, int32(j), first);
colOfRow = double(x(2:end));
rowOfCol = double(y(2:end));
u = u(2:end);
v = v(2:end);
% The assigned pair of each row, in row order (a row lists a column once).
total = sum(c(j == colOfRow(i)));
end

function [i, j, c, n] = pairs_of_matrix(fname, C)
if ~isnumeric(C) || ~isreal(C)
  error('locmex:wrongType', '%s: C must be a real numeric matrix, not %s.', fname, describe(C));
end
if ndims(C) ~= 2 || size(C, 1) ~= size(C, 2)
  error('locmex:wrongSize', '%s: C must be square (n x n), not %s.', fname, size_text(C));
end
n = size(C, 1);
if issparse(C)
  [i, j, c] = find(C);
else
  [i, j] = ndgrid(1:n, 1:n);
  c = C(:);
end
i = double(i(:));
j = double(j(:));
c = double(c(:));
end

function [i, j, c, n] = pairs_of_triplets(fname, I, J, cost, n)
names = {'I', 'J', 'COST'};
values = {I, J, cost};
for k = 1:3
  x = values{k};
  if ~isnumeric(x) || ~isreal(x) || issparse(x)
    error('locmex:wrongType', '%s: %s must be real numbers (a dense numeric array), not %s.', fname, names{k}, ...
          describe(x));
  end
end
if numel(J) ~= numel(I) || numel(cost) ~= numel(I)
  error('locmex:wrongSize', '%s: I, J and COST must hold as many values each, not %d, %d and %d.', fname, ...
        numel(I), numel(J), numel(cost));
end
i = double(I(:));
j = double(J(:));
c = double(cost(:));
top = max([i; j; 0]);
if nargin < 5
  n = top;
elseif ~isnumeric(n) || ~isreal(n) || ~isscalar(n) || n < 0 || n ~= fix(n) || ~isfinite(n)
  error('locmex:badValue', '%s: N must be a whole number, 0 or more.', fname);
else
  n = double(n);
end
for k = 1:2
  x = values{k};
  bad = find(~(x(:) >= 1 & x(:) <= n & x(:) == fix(x(:))), 1);
  if ~isempty(bad)
    error('locmex:badValue', '%s: %s(%d) is %s: row and column numbers are whole numbers from 1 to N = %d.', ...
          fname, names{k}, bad, num2str(x(bad)), n);
  end
end
end

function t = describe(x)
if issparse(x)
  t = ['a sparse ' class(x)];
elseif isnumeric(x) && ~isreal(x)
  t = ['a complex ' class(x)];
else
  t = ['a ' class(x)];
end
end

function t = size_text(x)
t = strjoin(cellfun(@num2str, num2cell(size(x)), 'UniformOutput', false), ' x ');
end
