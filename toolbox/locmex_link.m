function [L, id] = locmex_link(X, SE, frame, maxDistance, varargin)
%LOCMEX_LINK  Link one emitter's localisations across frames and merge them.
%   L = LOCMEX_LINK(X, SE, FRAME, MAXDISTANCE) links the localisations X
%   (N x D, one row each) with standard errors SE seen in frames FRAME, as
%   TRAIL_FUSE does, and returns the merged table L. The rows may come in
%   any order: they are sorted by frame (stably) for the link.
%   [L, ID] = LOCMEX_LINK(...) also returns the set ID of every input row.
%   LOCMEX_LINK(..., Name, Value) sets an option (default in brackets):
%     MaxFrameGap   largest frame difference within a set [1]; Inf: any
%     Significance  significance level of the same-emitter test [0.01]
%     Averaged      N x A parameters merged by weighted mean [none]
%     AveragedSE    their standard errors [ones: plain means]
%     Added         N x B parameters merged by sum [none]
%     FirstID       the first set ID given out [1]
%
%   Inputs (real numeric, any class)
%     X, SE        N x D, D of 1 to 3: coordinates and their sigmas.
%     FRAME        N whole numbers spanning fewer than 2^31 frames.
%     MAXDISTANCE  scalar, 0 or more (Inf: any), in the unit of X.
%   Outputs
%     L   struct of the M merged rows, in the order of their last frames:
%         X, SE (M x D), Count, LastFrame, ID (M x 1), Averaged and
%         AveragedSE (M x A), Added (M x B); single where X is, else double.
%     ID  N x 1 double: the set ID of each input row, in your row order.
%
%   Errors
%     locmex:wrongNumberOfInputs  fewer than four inputs
%     locmex:wrongType, locmex:wrongSize, locmex:badValue  an input or an
%                       option value of a wrong class, shape or value
%     locmex:badOption  an unknown option, or a name without a value
%     TRAIL_FUSE's own errors (message only), passed on
%
%   Example
%     X = [1 1; 5 5; 1.02 1; 5.01 5];  SE = 0.05 * ones(4, 2);
%     [L, id] = locmex_link(X, SE, [1 1 2 2], 0.5);   % L.Count = [2; 2]
%
%   Reference page: doc locmex_link (html/locmex_link.html in the toolbox
%   folder).
%   See also TRAIL_FUSE, LOCMEX_ASSIGN, LOCMEX_RENDER.
fname = 'locmex_link';
if nargin < 4
  error('locmex:wrongNumberOfInputs', '%s: give X, SE, FRAME and MAXDISTANCE, then any options.', fname);
end
opts = struct('MaxFrameGap', 1, 'Significance', 0.01, 'Averaged', [], 'AveragedSE', [], 'Added', [], ...
              'FirstID', 1);
[opts, given] = name_value(fname, opts, varargin);

real_array(fname, 'X', X);
if ndims(X) ~= 2 || size(X, 2) < 1 || size(X, 2) > 3
  error('locmex:wrongSize', '%s: X must be N x D with D of 1 to 3, not %s.', fname, size_text(X));
end
n = size(X, 1);
real_array(fname, 'SE', SE);
if ~isequal(size(SE), size(X))
  error('locmex:wrongSize', '%s: SE must be the size of X (%s), not %s.', fname, size_text(X), size_text(SE));
end
real_array(fname, 'FRAME', frame);
if numel(frame) ~= n
  error('locmex:wrongSize', '%s: FRAME must hold one value per row of X (%d), not %d.', fname, n, numel(frame));
end
frame = double(frame(:));
bad = find(frame ~= fix(frame) | ~isfinite(frame), 1);
if ~isempty(bad)
  error('locmex:badValue', '%s: FRAME must hold whole numbers; FRAME(%d) is %s.', fname, bad, num2str(frame(bad)));
end
f0 = 0;
if n > 0
  f0 = min(frame);
  if max(frame) - f0 > 2147483646
    error('locmex:badValue', '%s: FRAME spans %.0f frames; at most 2147483647.', fname, max(frame) - f0 + 1);
  end
end
scalar(fname, 'MAXDISTANCE', maxDistance, @(x) x >= 0, 'of 0 or more (Inf for any)');
gap = opts.MaxFrameGap;
scalar(fname, 'MaxFrameGap', gap, @(x) x >= 0 && x == fix(x), 'whole number, 0 or more, or Inf');
scalar(fname, 'Significance', opts.Significance, @(x) x >= 0 && x <= 1, 'from 0 to 1');
first = opts.FirstID;
scalar(fname, 'FirstID', first, @(x) x >= 1 && x <= 2147483648 && x == fix(x), ...
       'whole number from 1 to 2147483648');

ave = opts.Averaged;
if isempty(ave)
  if given.AveragedSE && ~isempty(opts.AveragedSE)
    error('locmex:badOption', '%s: AveragedSE is given without Averaged.', fname);
  end
  ave = zeros(n, 0);
  ave_se = ave;
else
  parameters(fname, 'Averaged', ave, n);
  ave_se = opts.AveragedSE;
  if isempty(ave_se)
    ave_se = ones(size(ave));
  end
  real_array(fname, 'AveragedSE', ave_se);
  if ~isequal(size(ave_se), size(ave))
    error('locmex:wrongSize', '%s: AveragedSE must be the size of Averaged (%s), not %s.', fname, ...
          size_text(ave), size_text(ave_se));
  end
end
added = opts.Added;
if isempty(added)
  added = zeros(n, 0);
end
parameters(fname, 'Added', added, n);

% trail_fuse wants the rows in ascending frame order; rows of one frame keep theirs.
order = [];
if any(diff(frame) < 0)
  [frame, order] = sort(frame);
  X = X(order, :);
  SE = SE(order, :);
  ave = ave(order, :);
  ave_se = ave_se(order, :);
  added = added(order, :);
end
A = size(ave, 2);
if A > 0
  module_ave = single(ave);
  module_ave_se = single(ave_se);
else
  module_ave = single([]);
  module_ave_se = single([]);
end
[C, C_SE, count, last, P, P_SE, sums, id_all, id_out] = trail_fuse(double(opts.Significance), single(X), ...
    single(SE), uint32(frame - f0), module_ave, module_ave_se, single(added), double(maxDistance), double(gap), ...
    double(first) - 1);

if isa(X, 'single')
  cls = 'single';
else
  cls = 'double';
end
M = size(C, 1);
L = struct('X', cast(C, cls), 'SE', cast(C_SE, cls), 'Count', double(count), 'LastFrame', double(last) + f0, ...
           'Averaged', zeros(M, A, cls), 'AveragedSE', zeros(M, A, cls), 'Added', cast(sums, cls), ...
           'ID', double(id_out));
if A > 0
  L.Averaged = cast(P, cls);
  L.AveragedSE = cast(P_SE, cls);
end
id = double(id_all);
if ~isempty(order)
  id(order) = id;
end
end

function real_array(fname, name, x)
if ~isnumeric(x) || ~isreal(x) || issparse(x)
  if issparse(x)
    what = ['a sparse ' class(x)];
  elseif isnumeric(x)
    what = ['a complex ' class(x)];
  else
    what = ['a ' class(x)];
  end
  error('locmex:wrongType', '%s: %s must be a real, dense numeric array, not %s.', fname, name, what);
end
end

function scalar(fname, name, x, ok, range)
% OK(x) tells a scalar in range; the message ends in RANGE.
real_array(fname, name, x);
if ~isscalar(x) || isnan(x) || ~ok(double(x))
  error('locmex:badValue', '%s: %s must be a scalar %s.', fname, name, range);
end
end

function parameters(fname, name, x, n)
real_array(fname, name, x);
if ndims(x) ~= 2 || size(x, 1) ~= n
  error('locmex:wrongSize', '%s: %s must have one row per row of X (%d), not %s.', fname, name, n, size_text(x));
end
end

function t = size_text(x)
t = strjoin(cellfun(@num2str, num2cell(size(x)), 'UniformOutput', false), ' x ');
end
