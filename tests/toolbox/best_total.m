function best = best_total(cost, allowed)
%BEST_TOTAL  The least total cost of an assignment over the allowed pairs, by trying every
%   permutation of the n columns (n up to about 8); Inf when none is complete.
n = size(cost, 1);
p = perms(1:n);
best = Inf;
for k = 1:size(p, 1)
  idx = sub2ind([n n], 1:n, p(k, :));
  if all(allowed(idx))
    best = min(best, sum(cost(idx)));
  end
end
end
