function [x, y, u, v] = pair_solve(n, unused, cc, kk, first)
%PAIR_SOLVE  Sparse linear assignment: minimum-cost matching of n rows to n columns.
%   [X, Y, U, V] = PAIR_SOLVE(n, UNUSED, CC, KK, FIRST) assigns each of the n
%   rows a distinct column over the allowed (row, column) entries, given in
%   compressed-row form, so that the total cost is minimal (shortest
%   augmenting paths, Jonker and Volgenant). All four outputs are needed.
%
%   Inputs
%     n       double scalar: the problem size, 0 to 2147483645.
%     UNUSED  anything; it only has to be present.
%     CC      double vector: the cost of each entry.
%     KK      int32 vector: the column (1..n) of each entry.
%     FIRST   int32 vector of n+2 elements: FIRST(i+1) is the 0-based offset
%             in CC and KK of row i's first entry, FIRST(n+2) the end;
%             FIRST(1) is ignored. A row lists each column once.
%   Outputs ((n+1) x 1 each; element 1 is a placeholder holding 0)
%     X  int32: X(i+1) is the column of row i.   Y  int32: the inverse of X.
%     U  double: the row duals.                   V  double: the column duals.
%
%   Errors
%     "Error: five input arguments are required." and "Error: four output
%     arguments are required." (message only, checked first); then
%     pairsolve:WrongClass      an input of another class than above
%     pairsolve:InvalidSize     n negative, NaN, Inf or above 2147483645
%     pairsolve:WrongSize       FIRST, CC or KK too short
%     pairsolve:InvalidOffsets  FIRST(2) negative, or FIRST(2:n+2) decreasing
%     pairsolve:InvalidColumn   a column number outside 1..n
%     pairsolve:InvalidCost     a cost NaN, infinite or beyond 1e270
%     pairsolve:DuplicateEntry  a row lists a column twice
%     pairsolve:EmptyRow, pairsolve:EmptyColumn, pairsolve:Infeasible
%                               no complete assignment over the entries
%
%   Example (costs [1 2; 2 1])
%     [x, y, u, v] = pair_solve(2, [], [1 2 2 1], int32([1 2 1 2]), int32([0 0 2 4]))
%     % x = y = int32([0; 1; 2]), u = [0; 1; 2], v = [0; 0; -1]
%
%   From a cost matrix, full or sparse, or from triplets: LOCMEX_ASSIGN. The
%   reference page gives the inputs from a sparse matrix by hand; beware that
%   sparse() drops zero costs, so a pair of cost 0 is no longer allowed.
%   Reference page: doc pair_solve (html/pair_solve.html in the toolbox folder).
%   See also LOCMEX_ASSIGN, TRAIL_FUSE.

% Runs only when no module of this name comes first on the path: a module beside
% this file always does.
module_not_found(mfilename('fullpath'));
end
