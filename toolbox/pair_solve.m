function [x, y, u, v] = pair_solve(n, unused, cc, kk, first)
%PAIR_SOLVE  Sparse linear assignment: minimum-cost matching of n rows to n columns.
%   [X, Y, U, V] = PAIR_SOLVE(n, UNUSED, CC, KK, FIRST) assigns each of the n
%   rows a distinct column over the allowed (row, column) entries so that the
%   total cost is minimal (shortest augmenting paths, Jonker and Volgenant).
%   All four outputs must be requested.
%
%   Inputs
%     n       double scalar (real, dense): the problem size, truncated toward
%             zero; 0 to 2147483645.
%     UNUSED  anything; it only has to be present.
%     CC      double vector (real, dense): the cost of each entry.
%     KK      int32 vector: the column (1..n) of each entry of CC.
%     FIRST   int32 vector of at least n+2 elements, compressed-row offsets:
%             FIRST(1) is ignored; the entries of row i are CC(t+1), KK(t+1)
%             for t = FIRST(i+1) .. FIRST(i+2)-1 (0-based offsets). A caller
%             storing 1-based positions puts a dummy first element in CC and KK.
%             A row lists each column at most once. The storage order of a
%             row's entries decides ties.
%
%   Outputs (each (n+1) x 1; element 1 is a placeholder holding 0)
%     X  int32: X(i+1) is the column assigned to row i.
%     Y  int32: Y(j+1) is the row assigned to column j (the inverse of X).
%     U  double: row duals, U(i+1) = cost of row i's entry in column X(i+1)
%        minus V(X(i+1)+1).
%     V  double: column duals (prices).
%
%   From a sparse matrix: with the allowed pairs of an n x n problem as the
%   nonzeros of a sparse cost matrix C (row i, column j, cost C(i,j)):
%     [j, i, c] = find(C.');   % by row, columns ascending within each row
%     cc = c.';  kk = int32(j.');
%     first = int32([0, 0, cumsum(full(sum(C ~= 0, 2))).']);
%     [x, y, u, v] = pair_solve(n, [], cc, kk, first);
%     col = double(x(2:end));  % row i is assigned column col(i)
%   Warning: sparse() drops zero costs, so a pair of cost 0 built with
%   sparse(i, j, cost) is no longer allowed (and repeated (i, j) pairs are
%   summed). Where costs can be 0, build the inputs from the lists
%   themselves:
%     [~, k] = sortrows([i(:) j(:)]);
%     cc = cost(k).';  kk = int32(j(k)).';
%     first = int32([0, 0, cumsum(accumarray(i(:), 1, [n 1])).']);
%   or add one constant to every allowed cost (every complete assignment
%   then costs n times that more, so the optimum stays the same).
%
%   Errors (message only, checked first, in this order)
%     "Error: five input arguments are required."
%     "Error: four output arguments are required."
%
%   Choices of this toolbox: the problem is checked before it is solved, and
%   what the solver could not handle is refused with an error (identifier):
%     pairsolve:WrongClass       n not a real dense double with an element; CC
%                                not real dense double; KK or FIRST not int32.
%                                n given as text: "n must be a number, not
%                                text."
%     pairsolve:InvalidSize      n negative, NaN, Inf or above 2147483645
%     pairsolve:WrongSize        FIRST shorter than n+2; CC or KK shorter than
%                                FIRST(n+2)
%     pairsolve:InvalidOffsets   FIRST(2) negative or FIRST(2:n+2) decreasing
%     pairsolve:InvalidColumn    a column number outside 1..n
%     pairsolve:InvalidCost      a cost that is NaN or infinite, or above
%                                1e270 in magnitude (the bound keeps every
%                                sum of costs and duals the solver forms
%                                finite, whatever n)
%     pairsolve:DuplicateEntry   a row lists a column twice, even at equal
%                                cost; the message names the first such row
%                                and column. Rows joined from candidate lists
%                                often do: merge such entries first (sum them,
%                                keep the cheapest or the first, as your data
%                                mean), since no one reading is assumed
%     pairsolve:EmptyRow, pairsolve:EmptyColumn  a row or column without entry
%     pairsolve:Infeasible       no complete assignment exists over the entries
%   n = 0 gives four 1 x 1 zeros.
%   Finite duals where the method has none: a row whose only entry wins its
%   column (or whose other entries all lie in such columns) carried the
%   largest double into the duals, U = realmax and V = -realmax, so that
%   U + V was 0 on a pair of cost 5. Such a column's price V is now the
%   largest that keeps every reduced cost in its column at least zero: the
%   smallest CC - U(i+1) over its other entries; a column with no other
%   entry takes its whole cost as its price, and the row's U is 0. The row's
%   U is then its cost less that price, as for every row. The assignment is
%   unchanged, and sum(U) + sum(V) is the total cost but for rounding.
%   For instance, cost 5 alone (n = 1) gives U = [0; 0], V = [0; 5]; costs
%   [4 none; 1 3] give U = [0; 3; 0], V = [0; 1; 3].
%   The answer is optimal and U, V are feasible duals: every entry's reduced
%   cost R = CC - V(j+1) - U(i+1) is at least zero but for rounding, and zero
%   on the assigned pairs. Rounding is judged entry by entry, by the sums that
%   formed R: at most 2^-48 (|CC - V(j+1)| + |U(i+1)| + |R| + S(j) + S(x)),
%   S(j) and S(x) the largest magnitudes among the sums that formed the prices
%   of column j and of the row's own column (0 for a price that is a cost).
%   A large cost elsewhere in the problem widens nothing; a price formed
%   through a large cost (a search that had to take a cost of 1e9) is judged
%   at that cost's scale.
%   The one departure from the method's literal form: its row reduction takes
%   two reduced costs closer than 2^-23 as a tie and can leave a row off its
%   cheapest column when cost differences are that small (costs in um^2,
%   probabilities). Where a row took its second column over a first one
%   cheaper by at most 2^-23, and only there, every entry's reduced cost is
%   checked after the last step (one pass over the entries); rows found below
%   their bound are freed and assigned again by the exact shortest path
%   search, a round or, seldom, a few. Without such a near tie nothing is
%   checked and the outputs are the literal form's, bit for bit; with one,
%   they are wherever the check finds nothing. Once the bound was 2^-40 of
%   the largest cost of the whole problem, so one unlikely pair at 1.2e4 or a
%   gating cost of 5e4 hid near-tie errors of 1e-8 among small costs (an
%   assignment of total 5e-8 where 4e-8 was optimal).
%   Builds
%     Linux x86-64 (.mexa64, glibc 2.12 or later), Windows x86-64 (.mexw64),
%     macOS Intel (.mexmaci64) and Apple silicon (.mexmaca64); GNU Octave
%     through the package. The macOS bundles are run on Linux through our
%     own loader with glibc's maths library, never loaded on a Mac by us.
%
%   Example (costs [1 2; 2 1])
%     [x, y, u, v] = pair_solve(2, [], [1 2 2 1], int32([1 2 1 2]), int32([0 0 2 4]))
%     % x = y = int32([0; 1; 2]), u = [0; 1; 2], v = [0; 0; -1]
%
%   See also TRAIL_FUSE.

% Runs only when no module of this name comes first on the path: a module beside
% this file always does.
name = mfilename();
here = fileparts(mfilename('fullpath'));
module = [name '.' mexext()];
found = '';
folders = strsplit(path(), pathsep());
for k = 1:numel(folders)
  if exist(fullfile(folders{k}, module), 'file')
    found = sprintf(' It is in %s, later on the path.', folders{k});
    break;
  end
end
if exist('OCTAVE_VERSION', 'builtin') && ~isempty(dir(fullfile(here, [name '.mex?*'])))
  found = [found ' The modules beside this file are MATLAB''s, which Octave does not load: ' ...
           'in Octave, install the package (pkg install locmex-<version>.tar.gz).'];
end
error('locmex:moduleNotFound', ['%s: the compiled module %s is not on the path ahead of %s.%s\n' ...
      'Put the folder holding the modules first on the path (addpath puts a folder first), ' ...
      'or compile them into this folder with locmex_build. INSTALL.txt of the release tells more.'], ...
      name, module, fullfile(here, [name '.m']), found);
end
