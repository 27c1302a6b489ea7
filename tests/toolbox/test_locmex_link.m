function test_locmex_link
%TEST_LOCMEX_LINK  locmex_link: its help example, trail_fuse's answer on rows in frame
%   order, the same answer for the rows shuffled (each frame's rows in their order),
%   classes and frame offsets, the options, the refused calls.
help_example_runs();
[X, SE, frame, ave, added] = acquisition(300, 6);
sorted_as_trail_fuse(X, SE, frame, ave, added);
shuffled_against_sorted(X, SE, frame, ave, added);
classes_and_offsets(X, SE, frame);
options();
refused_calls();
fprintf('test_locmex_link: ok\n');
end

function help_example_runs
vars = help_example('locmex_link');
assert(isequal(vars.L.Count, [2; 2]) && isequal(vars.id, [1; 2; 1; 2]), 'locmex_link: the help example');
assert(isequal(size(vars.L.X), [2 2]) && isa(vars.L.X, 'double'), 'locmex_link: the example''s merged table');
end

function [X, SE, frame, ave, added] = acquisition(emitters, frames)
% Emitters blinking on over a few frames, in frame order, some rows far from any other.
rand('twister', 20270202); %#ok<RAND>
randn('state', 20270202); %#ok<RAND>
pos = rand(emitters, 2) * 40;
X = [];
frame = [];
for f = 1:frames
  on = find(rand(emitters, 1) < 0.5);
  X = [X; pos(on, :) + 0.02 * randn(numel(on), 2)]; %#ok<AGROW>
  frame = [frame; f * ones(numel(on), 1)]; %#ok<AGROW>
end
n = size(X, 1);
SE = 0.02 + 0.01 * rand(n, 2);
ave = [1000 + 100 * randn(n, 1), 1 + rand(n, 1)];
added = [ones(n, 1), rand(n, 1)];
end

function L = module_table(X, SE, frame, ave, added, maxDistance, gap, first)
% trail_fuse itself on rows in frame order, as locmex_link gives it back.
[C, C_SE, count, last, P, P_SE, sums, ~, id_out] = trail_fuse(0.01, single(X), single(SE), uint32(frame), ...
    single(ave), single(ones(size(ave))), single(added), maxDistance, gap, first - 1);
L = struct('X', double(C), 'SE', double(C_SE), 'Count', double(count), 'LastFrame', double(last), ...
           'Averaged', double(P), 'AveragedSE', double(P_SE), 'Added', double(sums), 'ID', double(id_out));
end

function same_table(got, expected, label)
names = fieldnames(expected);
assert(isequal(fieldnames(got), names), [label ': other fields']);
for k = 1:numel(names)
  same_bits(got.(names{k}), expected.(names{k}), [label ' ' names{k}]);
end
end

function sorted_as_trail_fuse(X, SE, frame, ave, added)
expected = module_table(X, SE, frame, ave, added, 0.1, 2, 1);
assert(size(expected.X, 1) < size(X, 1) / 2, 'locmex_link: the acquisition links too little to test');
[L, id] = locmex_link(X, SE, frame, 0.1, 'MaxFrameGap', 2, 'Averaged', ave, 'Added', added);
same_table(L, expected, 'locmex_link sorted');
[~, ~, ~, ~, ~, ~, ~, id_all] = trail_fuse(0.01, single(X), single(SE), uint32(frame), single(ave), ...
    single(ones(size(ave))), single(added), 0.1, 2, 0);
same_bits(id, double(id_all), 'locmex_link sorted ID');
end

function shuffled_against_sorted(X, SE, frame, ave, added)
% Any order of the rows that keeps each frame's rows in their order gives the same
% table, and every row its own ID.
[L, id] = locmex_link(X, SE, frame, 0.1, 'MaxFrameGap', 2, 'Averaged', ave, 'Added', added);
n = size(X, 1);
for trial = 1:3
  slots = randperm(n)';
  perm = zeros(n, 1);
  for f = unique(frame)'
    rows = find(frame == f);            % ascending: the frame's own order
    perm(sort(slots(rows))) = rows;     % the frame's slots, filled in that order
  end
  [Ls, ids] = locmex_link(X(perm, :), SE(perm, :), frame(perm), 0.1, 'MaxFrameGap', 2, 'Averaged', ...
                          ave(perm, :), 'Added', added(perm, :));
  label = sprintf('locmex_link shuffled %d', trial);
  assert(any(diff(frame(perm)) < 0), [label ': not shuffled']);
  same_table(Ls, L, label);
  same_bits(ids, id(perm), [label ' ID']);
end
end

function classes_and_offsets(X, SE, frame)
L = locmex_link(X, SE, frame, 0.1);
% single in, single out, the same values; frames of another class and origin.
Ls = locmex_link(single(X), single(SE), int16(frame - 50), 0.1);
assert(isa(Ls.X, 'single') && isa(Ls.SE, 'single') && isa(Ls.Count, 'double'), 'locmex_link: single classes');
same_bits(double(Ls.X), L.X, 'locmex_link single X');
same_bits(Ls.LastFrame, L.LastFrame - 50, 'locmex_link frames from -49');
Lb = locmex_link(X, SE, uint32(frame) + 4000000000, 0.1);
same_bits(Lb.LastFrame, L.LastFrame + 4000000000, 'locmex_link frames from 4e9');
same_bits(Lb.X, L.X, 'locmex_link frames from 4e9, X');
% Rows as a row vector of frames, and no rows at all.
Lr = locmex_link(X, SE, frame', 0.1);
same_bits(Lr.ID, L.ID, 'locmex_link frames as a row');
[L0, id0] = locmex_link(zeros(0, 3), zeros(0, 3), [], 1);
assert(isequal(size(L0.X), [0 3]) && isequal(size(L0.Count), [0 1]) && isequal(size(L0.Averaged), [0 0]) && ...
       isequal(size(id0), [0 1]), 'locmex_link: no rows');
end

function options
X = [0 0; 0.01 0; 0.02 0; 5 5];
SE = 0.05 * ones(4, 2);
frame = [1; 3; 6; 6];
cases = {
  % options                           Count         ID
  {},                                 [1; 1; 1; 1], [1; 2; 3; 4]
  {'MaxFrameGap', 2},                 [2; 1; 1],    [1; 2; 3]
  {'maxframegap', Inf},               [3; 1],       [1; 2]
  {'MaxFrameGap', 3, 'FirstID', 41},  [3; 1],       [41; 42]
  {'MaxFrameGap', Inf, 'Significance', 0}, [3; 1],  [1; 2]
  {'MaxFrameGap', Inf, 'Significance', 1}, [1; 1; 1; 1], [1; 2; 3; 4]
};
for k = 1:size(cases, 1)
  [L, id] = locmex_link(X, SE, frame, 0.5, cases{k, 1}{:});
  label = sprintf('locmex_link options case %d', k);
  assert(isequal(L.Count, cases{k, 2}) && isequal(L.ID, cases{k, 3}), [label ': other sets']);
  assert(all(ismember(id, L.ID)), [label ': a row''s ID is no set''s']);
end
% Averaged without AveragedSE takes plain means; Added sums.
L = locmex_link(X, SE, frame, 0.5, 'MaxFrameGap', Inf, 'Averaged', [1; 2; 6; 7], 'Added', [1; 2; 3; 4]);
assert(abs(L.Averaged(1) - 3) < 1e-6 && L.Averaged(2) == 7 && isequal(L.Added, [6; 4]), ...
       'locmex_link: Averaged and Added');
end

function refused_calls
X = [0 0; 1 1];
SE = ones(2, 2);
frame = [1; 2];
cases = {
  % inputs                                    identifier                   message
  {X, SE, frame},                             'locmex:wrongNumberOfInputs', 'locmex_link: give X, SE, FRAME and MAXDISTANCE, then any options.'
  {{1}, SE, frame, 1},                        'locmex:wrongType',  'locmex_link: X must be a real, dense numeric array, not a cell.'
  {X, SE + 1i, frame, 1},                     'locmex:wrongType',  'locmex_link: SE must be a real, dense numeric array, not a complex double.'
  {ones(2, 4), ones(2, 4), frame, 1},         'locmex:wrongSize',  'locmex_link: X must be N x D with D of 1 to 3, not 2 x 4.'
  {zeros(2, 0), zeros(2, 0), frame, 1},       'locmex:wrongSize',  'locmex_link: X must be N x D with D of 1 to 3, not 2 x 0.'
  {X, SE(:, 1), frame, 1},                    'locmex:wrongSize',  'locmex_link: SE must be the size of X (2 x 2), not 2 x 1.'
  {X, SE, [1 2 3], 1},                        'locmex:wrongSize',  'locmex_link: FRAME must hold one value per row of X (2), not 3.'
  {X, SE, [1 2.5], 1},                        'locmex:badValue',   'locmex_link: FRAME must hold whole numbers; FRAME(2) is 2.5.'
  {X, SE, [1 NaN], 1},                        'locmex:badValue',   'locmex_link: FRAME must hold whole numbers; FRAME(2) is NaN.'
  {X, SE, [0 2^31], 1},                       'locmex:badValue',   'locmex_link: FRAME spans 2147483649 frames; at most 2147483647.'
  {X, SE, frame, -1},                         'locmex:badValue',   'locmex_link: MAXDISTANCE must be a scalar of 0 or more (Inf for any).'
  {X, SE, frame, [1 2]},                      'locmex:badValue',   'locmex_link: MAXDISTANCE must be a scalar of 0 or more (Inf for any).'
  {X, SE, frame, NaN},                        'locmex:badValue',   'locmex_link: MAXDISTANCE must be a scalar of 0 or more (Inf for any).'
  {X, SE, frame, '1'},                        'locmex:wrongType',  'locmex_link: MAXDISTANCE must be a real, dense numeric array, not a char.'
  {X, SE, frame, 1, 'MaxFrameGap', 1.5},      'locmex:badValue',   'locmex_link: MaxFrameGap must be a scalar whole number, 0 or more, or Inf.'
  {X, SE, frame, 1, 'Significance', 2},       'locmex:badValue',   'locmex_link: Significance must be a scalar from 0 to 1.'
  {X, SE, frame, 1, 'FirstID', 0},            'locmex:badValue',   'locmex_link: FirstID must be a scalar whole number from 1 to 2147483648.'
  {X, SE, frame, 1, 'Averaged', [1; 2; 3]},   'locmex:wrongSize',  'locmex_link: Averaged must have one row per row of X (2), not 3 x 1.'
  {X, SE, frame, 1, 'Averaged', [1; 2], 'AveragedSE', [1 1]}, 'locmex:wrongSize', 'locmex_link: AveragedSE must be the size of Averaged (2 x 1), not 1 x 2.'
  {X, SE, frame, 1, 'AveragedSE', [1; 1]},    'locmex:badOption',  'locmex_link: AveragedSE is given without Averaged.'
  {X, SE, frame, 1, 'Added', true(2, 1)},     'locmex:wrongType',  'locmex_link: Added must be a real, dense numeric array, not a logical.'
  {X, SE, frame, 1, 'MaxGap', 2},             'locmex:badOption',  'locmex_link: there is no option ''MaxGap''; the options are MaxFrameGap, Significance, Averaged, AveragedSE, Added, FirstID.'
  {X, SE, frame, 1, 'MaxFrameGap'},           'locmex:badOption',  'locmex_link: options come in name-value pairs; the last name has no value.'
  {X, SE, frame, 1, 2, 3},                    'locmex:badOption',  'locmex_link: option 1 is not a name; the options are MaxFrameGap, Significance, Averaged, AveragedSE, Added, FirstID.'
};
for k = 1:size(cases, 1)
  [in, id, text] = cases{k, :};
  expect_error(@() locmex_link(in{:}), 'locmex_link', id, text, sprintf('locmex_link refused case %d', k));
end
end
