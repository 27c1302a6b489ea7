function record_calls(out_dir)
%RECORD_CALLS  Write the recorded calls into OUT_DIR, one <function>-<case>.mat per
%   call, with locmex_save_call: every function's documented cases and edge
%   cases, its error table, and the calls whose result differs between the
%   platforms' arithmetic. Inputs come from formulas, never from a random
%   generator, so that running it again writes the same calls.
%
%   Usage (Octave or MATLAB, toolbox/ on the path):
%     record_calls('tests/calls/recorded')
empty_folder(out_dir);
% rec(fname, case, nargout, inputs...) saves one call.
rec = @(fname, name, nout, varargin) ...
      locmex_save_call(fullfile(out_dir, [fname '-' name '.mat']), nout, fname, varargin{:});
trail_fuse_calls(rec);
pair_solve_calls(rec);
pix_bin_calls(rec);
voxbin_calls(rec);
stamp_map_calls(rec);
rgb_split_calls(rec);
fprintf('record_calls: %d calls in %s\n', numel(dir(fullfile(out_dir, '*.mat'))), out_dir);
end

function f = f32(hex)
% Singles from bit patterns, one hex string each.
if ischar(hex)
  hex = {hex};
end
f = typecast(uint32(cellfun(@hex2dec, hex)), 'single');
end

function v = weyl(n, a, scale)
% n deterministic points spread over [0, scale) (column, single).
v = single(mod((1:n)' * a, 1) * scale);
end

% ---------------------------------------------------------------------------
function trail_fuse_calls(rec)
t = @(name, varargin) rec('trail_fuse', name, 9, varargin{:});
none = single([]);
% The scenarios: LOS, MaxDistance, MaxFrameGap, MaxConID, D, coordinates (N x D,
% column-major), sigmas (one per row, on every axis; [] for 0.1), frames.
s = {
  'two_rows_merge', 0.01, 0.5, 1, 10, 2, [1.5 1.5 2.25 2.25], [], [1 2]
  'same_frame_never_merges', 0, 100, 5, 10, 1, [0 0], [], [4 4]
  'gap_of_exactly_max_frame_gap', 0.01, 0.5, 3, 10, 1, [0 0], [], [1 4]
  'gap_of_one_more', 0.01, 0.5, 3, 10, 1, [0 0], [], [1 5]
  'gap_zero_merges_nothing', 0, 100, 0, 10, 1, [0 0 0], [], [1 2 3]
  'los_zero_passes_every_test', 0, 0.5, 1, 10, 1, [0 0.4], [0.01 0.01], [1 2]
  'los_rejects_inconsistent_pair', 0.01, 0.5, 1, 10, 1, [0 0.4], [0.01 0.01], [1 2]
  'los_two_merges_nothing', 2, 0.5, 1, 10, 1, [0 0], [], [1 2]
  'los_of_exactly_p', 1, 0.5, 1, 10, 1, [0 0], [], [1 2]
  'distance_of_exactly_max_distance', 0.01, 0.5, 1, 10, 1, [0 0.5], [1 1], [1 2]
  'distance_just_beyond', 0.01, 0.5, 1, 10, 1, [0 0.50001], [1 1], [1 2]
  'diagonal_outside_the_circle', 0, 0.5, 1, 10, 2, [0 0.4 0 0.4], [], [1 2]
  'negative_max_distance', 0, -1, 1, 10, 1, [0 0], [], [1 2]
  'chain_tests_the_running_mean', 0, 1, 1, 10, 1, [0 1 1.4], [], [1 2 3]
  'chain_tests_the_mean_not_the_previous', 0, 1, 1, 10, 1, [0 1 -0.4], [], [1 2 3]
  'first_fit_in_row_order', 0.01, 0.5, 1, 10, 1, [0 0.3 0], [0.5 0.5 0.5], [1 2 2]
  'several_merge_into_one', 0.01, 0.5, 1, 10, 1, [0 0.2 0.1], [], [1 1 2]
  'id_numbering_of_five_rows', 0.01, 0.5, 1, 10, 1, [0 5 0 10 20], [], [1 1 2 2 3]
  'frames_out_of_order', 0, 10, 3, 10, 1, [0 50 0], [], [1 9 2]
  'frames_out_of_order_as_signed', 0, 10, 3, 10, 1, [0 50 0], [], [1 2147483647 2147483648]
  'equal_frames_are_in_order', 0, 10, 3, 10, 1, [0 50 0], [], [4 4 4]
  'join_of_two_sets', 0, 1, 5, 10, 1, [0 1.8 0 0.9 50], [0.01 1 0.01 0.01 0.01], [0 0 1 2 3]
  'singles_follow_the_sets', 0, 1, 5, 10, 1, [50 0 1.8 0 0.9 70], [0.01 0.01 1 0.01 0.01 0.01], [0 1 1 2 3 20]
  'first_id_zero', 0, 0.5, 1, -1, 1, [0 0 0 9], [], [1 2 3 3]
  'ids_wrap', 0, 0.5, 1, -2, 1, [0 9 0 9 30], [], [1 1 2 2 5]
  'ids_past_int32_max', 0, 0.5, 1, 2147483647, 1, [0 9 0], [], [1 1 2]
  'largest_gap_reaches_any_frame', 0, 0.5, 2147483647, 10, 1, [0 0], [], [5 2000000000]
  'frames_compare_signed', 0, 0.5, 1, 10, 1, [0 0], [], [4294967295 0]
  'infinite_gap', 0, 0.5, Inf, 10, 1, [0 0], [], [1 2]
  'infinite_gap_reaches_any_frame', 0, 0.5, Inf, 10, 1, [0 0], [], [5 2000000000]
  'gap_beyond_int32_saturates', 0, 0.5, 1e10, 10, 1, [0 0], [], [5 2000000000]
  'gap_minus_infinity_merges_nothing', 0, 0.5, -Inf, 10, 1, [0 0], [], [1 2]
  'gap_nan_is_zero', 0, 0.5, NaN, 10, 1, [0 0 0], [], [1 1 2]
  'max_con_id_infinite', 0, 0.5, 1, Inf, 1, [0 0 9], [], [1 2 2]
  'max_con_id_minus_infinity', 0, 0.5, 1, -Inf, 1, [0 9], [], [1 1]
  'max_con_id_nan_is_zero', 0, 0.5, 1, NaN, 1, [0 9], [], [1 1]
  'max_con_id_beyond_int32_saturates', 0, 0.5, 1, 5e9, 1, [0 9], [], [1 1]
  'nan_coordinate_never_merges', 0, 0.5, 1, 10, 2, [0 NaN 0 0], [], [1 2]
  'nan_max_distance_never_rejects', 0.01, NaN, 1, 10, 1, [0 0], [], [1 2]
  'no_axes_link_by_frame_only', 0.5, 0.5, 1, 10, 0, [], [], [1 2 2 7]
  'three_axes', 0.01, 0.5, 1, 10, 3, [1 1.05 2 2.05 3 2.95], [], [1 2]
  'zero_sigma', 0, 1, 1, 10, 2, [0 0.5 1 1], [0 0], [1 2]
};
for k = 1:size(s, 1)
  [los, maxd, gap, maxid, D, x, se, frames] = s{k, 2:end};
  N = numel(frames);
  if isempty(se)
    se = 0.1 * ones(1, N);
  end
  X = reshape(single(x), N, D);
  SE = repmat(single(se(:)), 1, D);
  t(s{k, 1}, los, X, SE, uint32(frames(:)), none, none, single((1:N)'), maxd, gap, maxid);
end

X = single([1 1; 1.05 1]);
SE = single([0.1 0.1; 0.1 0.1]);
F = uint32([1; 2]);
add0 = zeros(2, 0, 'single');
% A NaN p-value fails the test whatever LOS: each row stays its own.
t('sigma_whose_square_vanishes', 0.01, single([1 1; 1.02 1]), single([1e-23 0.05; 0.05 0.05]), F, none, none, ...
  add0, 0.5, 1, 0);
t('two_infinite_sigmas', 0, single([1 1; 1.02 1]), single([Inf 0.05; Inf 0.05]), F, none, none, add0, Inf, 1, 0);
t('nan_row_keeps_the_next_one_apart', 0.01, single([NaN 1; 1.02 1]), 0.05 * ones(2, 2, 'single'), F, none, ...
  none, add0, 0.5, 1, 0);
t('one_infinite_sigma_merges', 0.01, single([1 1; 1.02 1]), single([Inf 0.05; 0.05 0.05]), F, none, none, ...
  add0, 0.5, 1, 0);
rec('trail_fuse', 'help_example', 3, 0.01, X, SE, F, none, none, add0, 0.5, 1, 0);
t('n_zero', 0.01, zeros(0, 2, 'single'), zeros(0, 2, 'single'), zeros(0, 1, 'uint32'), none, none, ...
  zeros(0, 1, 'single'), 0.5, 1, 0);
t('n_one', 0.01, single([3 4]), single([0.2 0.3]), uint32(7), none, none, single(5), 0.5, 1, 41);
% Weighted means of the averaged parameters, one to three columns.
P = single([10 20 30; 11 19 33]);
PSE = single([1 2 3; 2 1 3]);
t('p_ave_one_column', 0.01, X, SE, F, P(:, 1), PSE(:, 1), add0, 0.5, 1, 0);
t('p_ave_two_columns', 0.01, X, SE, F, P(:, 1:2), PSE(:, 1:2), add0, 0.5, 1, 0);
t('p_ave_three_columns', 0.01, X, SE, F, P, PSE, add0, 0.5, 1, 0);
t('p_ave_n_by_zero', 0.01, X, SE, F, zeros(2, 0, 'single'), {'not looked at'}, add0, 0.5, 1, 0);
t('p_ave_zero_by_a', 0.01, X, SE, F, zeros(0, 2, 'single'), 1, add0, 0.5, 1, 0);
t('p_add_two_columns', 0.01, X, SE, F, none, none, single([1 2; 3 4]), 0.5, 1, 0);
rec('trail_fuse', 'one_output', 1, 0.01, X, SE, F, none, none, add0, 0.5, 1, 0);
rec('trail_fuse', 'no_output_requested', 0, 0.01, X, SE, F, none, none, add0, 0.5, 1, 0);
rec('trail_fuse', 'ids_without_their_rows', 8, 0.01, X, SE, F, none, none, add0, 0.5, 1, 0);
% Every output count gives the full call's values: P_Ave_out without P_Ave_SE_out.
PA = single([3; 4]);
PASE = single([0.1; 0.1]);
rec('trail_fuse', 'p_ave_with_five_outputs', 5, 0.01, single([1; 5]), PASE, uint32([1; 2]), PA, PASE, ...
    zeros(2, 0, 'single'), 0.5, 1, 0);
rec('trail_fuse', 'p_ave_merged_with_five_outputs', 5, 0, single([1; 1]), PASE, uint32([1; 2]), PA, PASE, ...
    zeros(2, 0, 'single'), 0.5, 1, 0);
% Rows far out or not finite among a lattice 2e-3 apart, with no limit on the gap: none
% can be a candidate of the lattice, and the lattice's cells stay narrow.
n = 2000;
k = (0:n - 1)';
L = single([mod(k, 40), floor(k / 40)] * 2e-3);
L(1:50:end, 1) = Inf;
L(2:50:end, 2) = NaN;
L(3:20:end, 1) = single(1e30) * (1 + single(3:20:n)' * 2^-20);
L(4:20:end, 2) = single(-2e9) - 256 * single(4:20:n)';
L(5:20:end, :) = L(6:20:end, :);  % a lattice point twice, in neighbouring frames: they merge
t('far_out_and_not_finite_among_a_lattice', 0.01, L, 0.05 * ones(n, 2, 'single'), uint32(k), none, none, ...
  ones(n, 1, 'single'), 1e-3, Inf, 0);
% Standard errors of averaged parameters that would make weighted means NaN are refused
% on rows whose coordinates are finite; negative ones are squared.
X3 = single([0; 0.01; 0.02]);
SE3 = single([0.1; 0.1; 0.1]);
F3 = uint32([1; 2; 3]);
P3 = single([1; 2; 3]);
add3 = zeros(3, 0, 'single');
t('p_ave_se_zero', 0.01, X3, SE3, F3, P3, single([1; 0; 1]), add3, 0.5, 1, 0);
t('p_ave_se_nan', 0.01, X3, SE3, F3, P3, single([1; 1; NaN]), add3, 0.5, 1, 0);
t('p_ave_se_infinite', 0.01, X3, SE3, F3, P3, single([-Inf; 1; 1]), add3, 0.5, 1, 0);
t('p_ave_se_too_small', 0.01, X3, SE3, F3, P3, single([1; 1e-23; 1]), add3, 0.5, 1, 0);
t('p_ave_se_second_column', 0.01, X3, SE3, F3, [P3 P3], single([1 1; 1 1; 1 0]), add3, 0.5, 1, 0);
t('p_ave_se_zero_on_a_row_that_never_merges', 0.01, single([0; NaN; 0.02]), SE3, F3, P3, single([1; 0; 1]), ...
  add3, 0.5, 1, 0);
t('p_ave_se_negative', 0.01, X3, SE3, F3, P3, single([-1; 2; -0.5]), add3, 0.5, 1, 0);
t('frames_before_p_ave_se', 0.01, X3, SE3, uint32([1; 3; 2]), P3, single([0; 0; 0]), add3, 0.5, 1, 0);
% Scalars of other classes, truncated or rounded as doubles.
t('scalars_of_other_classes', int8(0), X, SE, F, none, none, add0, single(0.5), true, uint64(2^40));
t('scalars_truncated', 0.01, X, SE, F, none, none, add0, 0.5, 1.9, -1.5);
% Text is refused rather than read as its character code; sparse scalars as sparse data.
t('scalar_char_gap', 0.01, X, SE, F, none, none, add0, 0.5, char(1), 0);
t('los_as_text', '0.01', X, SE, F, none, none, add0, 0.5, 1, 0);
t('max_distance_as_text', 0.01, X, SE, F, none, none, add0, '1', 1, 0);
t('max_con_id_as_text', 0.01, X, SE, F, none, none, add0, 0.5, 1, 'A');
t('los_sparse', sparse(0.01), X, SE, F, none, none, add0, 0.5, 1, 0);
t('max_frame_gap_sparse', 0.01, X, SE, F, none, none, add0, 0.5, sparse(1, 1), 0);
t('scalars_logical', true, X, SE, F, none, none, add0, true, true, false);
t('los_with_more_elements', [0.01 5], X, SE, F, none, none, add0, 0.5, [1 0], 0);

% Where the Windows and macOS arithmetic gives another result. The distance 0x3f000801 squared
% rounds up, so its single square root is the distance itself while the double one is
% larger: with MaxDistance that distance, Linux merges and the double comparison rejects.
d = f32('3f000801');
t('distance_rounds_onto_max_distance', 0, single([0; d]), single([1; 1]), F, none, none, add0, d, 1, 0);
% One axis, sigmas 1, rows 0 and 2a: the chi-square argument of erf is a itself. For
% a = 0x3ee0e378 erff is one bit below erf in double, so Linux's p (0x3f08d413) is one bit
% above; LOS set to it lets Linux merge only. For a = 0x3f00001c it is the other way round.
t('erf_single_gives_higher_p', f32('3f08d413'), single([0; 2 * f32('3ee0e378')]), single([1; 1]), F, ...
  none, none, add0, 100, 1, 0);
t('erf_single_gives_lower_p', f32('3ef580da'), single([0; 2 * f32('3f00001c')]), single([1; 1]), F, ...
  none, none, add0, 100, 1, 0);

% The error table: sizes, then classes, then the axis count.
t2 = single([1 2; 3 4]);
t('rows_of_coord_se_differ', 0.01, t2, single([1 2]), F, none, none, add0, 0.5, 1, 0);
t('columns_of_coord_se_differ', 0.01, t2, single([1; 2]), F, none, none, add0, 0.5, 1, 0);
t('rows_of_frames_differ', 0.01, t2, t2, uint32(1), none, none, add0, 0.5, 1, 0);
t('frames_not_a_column', 0.01, t2, t2, uint32([1 2; 3 4]), none, none, add0, 0.5, 1, 0);
t('rows_of_p_ave_differ', 0.01, t2, t2, F, single([1 2 3]'), single([1 2 3]'), add0, 0.5, 1, 0);
t('rows_of_p_ave_se_differ', 0.01, t2, t2, F, single([1; 2]), single(1), add0, 0.5, 1, 0);
t('columns_of_p_ave_se_differ', 0.01, t2, t2, F, single([1; 2]), t2, add0, 0.5, 1, 0);
t('rows_of_p_add_differ', 0.01, t2, t2, F, none, none, single(1), 0.5, 1, 0);
t('coord_not_single', 0.01, double(t2), t2, F, none, none, add0, 0.5, 1, 0);
t('coord_se_not_single', 0.01, t2, double(t2), F, none, none, add0, 0.5, 1, 0);
t('frames_not_uint32', 0.01, t2, t2, double(F), none, none, add0, 0.5, 1, 0);
t('p_ave_not_single', 0.01, t2, t2, F, [1; 2], single([1; 2]), add0, 0.5, 1, 0);
t('p_ave_se_not_single', 0.01, t2, t2, F, single([1; 2]), [1; 2], add0, 0.5, 1, 0);
t('p_add_not_single', 0.01, t2, t2, F, none, none, zeros(2, 0), 0.5, 1, 0);
t('four_axes', 0.01, single(ones(2, 4)), single(ones(2, 4)), F, none, none, add0, 0.5, 1, 0);
t('four_axes_and_frames_not_uint32', 0.01, single(ones(2, 4)), single(ones(2, 4)), double(F), none, none, ...
  add0, 0.5, 1, 0);
t('sizes_before_classes', 0.01, double(t2), single([1 2]), F, none, none, add0, 0.5, 1, 0);
t('nine_inputs', 0.01, t2, t2, F, none, none, add0, 0.5, 1);
t('no_inputs');
rec('trail_fuse', 'ten_outputs', 10, 0.01, X, SE, F, none, none, add0, 0.5, 1, 0);
t('coord_sparse', 0.01, sparse([1 2; 3 4]), t2, F, none, none, add0, 0.5, 1, 0);
t('coord_complex', 0.01, complex(t2, t2), t2, F, none, none, add0, 0.5, 1, 0);
t('coord_with_no_values', 0.01, zeros(2, 2, 0, 'single'), zeros(2, 2, 0, 'single'), F, none, none, ...
  zeros(2, 0, 'single'), 0.5, 1, 0);
t('los_empty', [], X, SE, F, none, none, add0, 0.5, 1, 0);
t('los_cell', {0.01}, X, SE, F, none, none, add0, 0.5, 1, 0);
t('max_distance_struct', 0.01, X, SE, F, none, none, add0, struct('d', 0.5), 1, 0);
t('max_frame_gap_empty_char', 0.01, X, SE, F, none, none, add0, 0.5, '', 0);
end

% ---------------------------------------------------------------------------
function pair_solve_calls(rec)
p = @(name, varargin) rec('pair_solve', name, 4, varargin{:});
% Entries of a dense n x n cost matrix C in compressed-row form.
dense = @(C) {reshape(C', 1, []), int32(repmat(1:size(C, 2), 1, size(C, 1))), ...
              int32([0, 0:size(C, 2):numel(C)])};
e = dense([1 2; 2 1]);
p('help_example', 2, [], e{:});
p('n_zero', 0, [], [], int32([]), int32([]));
p('n_one', 1, [], 5, int32(1), int32([0 0 1]));
% Lone entries once left u = realmax, v = -realmax: the prices now settled finitely.
p('lone_entry_beside_another_row', 2, [], [4 1 3], int32([1 1 2]), int32([0 0 1 3]));
p('lone_entries_in_a_chain', 2, [], [2 5 4], int32([1 1 2]), int32([0 0 1 3]));
e = dense(ones(3));
p('ties_by_storage_order', 3, [], e{:});
e = dense([4 1 3; 2 0 5; 3 2 2]);
p('dense_three_by_three', 3, [], e{:});
C = mod((1:12)' * (1:12) * 7919, 101) - 50;
e = dense(C);
p('dense_twelve_negative_costs', 12, [], e{:});
e = dense([1e270 -1e270; 0.5 1e-300]);
p('extreme_costs', 2, [], e{:});
p('lone_cost_at_the_bound', 1, [], -1e270, int32(1), int32([0 0 1]));
p('cost_of_realmax', 2, [], [0 0 realmax], int32([1 2 2]), int32([0 0 2 3]));
p('cost_of_minus_realmax', 1, [], -realmax, int32(1), int32([0 0 1]));
% A gap of 4e-9 in row 2, below the row reduction's tie width, and tiny random costs.
e = dense([0 3; 7 3] * 1e-9);
p('near_tie_repaired', 2, [], e{:});
% Near ties that one large cost elsewhere once hid from the final check.
C = 1e-8 * [1 1 0; 3 2 4; 2 3 1]; C(1, 3) = 1.2e4;
e = dense(C);
p('near_tie_beside_an_unlikely_pair', 3, [], e{:});
e = dense([2+4e-8, 1+4e-8, 5e4; 2+4e-8, 2+4e-8, 1; 3+8e-8, 3+8e-8, 2]);
p('near_tie_beside_a_gating_cost', 3, [], e{:});
e = dense(mod((1:8)' * (1:8) * 7919, 101) * 1e-11);
p('tiny_costs_eight', 8, [], e{:});
% Five rows, two to three entries each.
cc = [3 1 7, 2 8, 5 4 6, 9 1, 2 3];
kk = int32([1 2 5, 2 3, 1 3 4, 4 5, 3 1]);
first = int32([0 0 3 5 8 10 12]);
p('sparse_five', 5, [], cc, kk, first);
p('first_element_ignored', 5, [], cc, kk, [int32(-7) first(2:end)]);
p('one_based_with_dummy', 5, [], [0 cc], [int32(0) kk], int32([0 1 4 6 9 11 13]));
p('n_truncated', 2.9, [], [1 2 2 1], int32([1 2 1 2]), int32([0 0 2 4]));
p('unused_is_a_cell', 2, {1, 'x'}, [1 2 2 1], int32([1 2 1 2]), int32([0 0 2 4]));
p('unused_is_a_struct', 2, struct('a', 1), [1 2 2 1], int32([1 2 1 2]), int32([0 0 2 4]));
p('column_vectors', 2, [], [1; 2; 2; 1], int32([1; 2; 1; 2]), int32([0; 0; 2; 4]));
p('infeasible', 2, [], [1 2], int32([1 1]), int32([0 0 1 2]));
p('duplicate_entry', 2, [], [1 5 2 1], int32([1 1 1 2]), int32([0 0 2 4]));

ok = {[1 2 2 1], int32([1 2 1 2]), int32([0 0 2 4])};
p('four_inputs', 2, [], ok{1:2});
p('six_inputs', 2, [], ok{:}, 1);
rec('pair_solve', 'three_outputs', 3, 2, [], ok{:});
rec('pair_solve', 'five_outputs', 5, 2, [], ok{:});
rec('pair_solve', 'no_output_requested', 0, 2, [], ok{:});
p('n_single', single(2), [], ok{:});
p('n_int32', int32(2), [], ok{:});
p('n_empty', [], [], ok{:});
p('n_complex', complex(2, 1), [], ok{:});
p('n_sparse', sparse(2), [], ok{:});
p('n_as_text', '2', [], ok{:});
p('n_negative', -1, [], ok{:});
p('n_nan', NaN, [], ok{:});
p('n_inf', Inf, [], ok{:});
p('n_too_large', 2147483646, [], ok{:});
p('n_huge_first_short', 2147483645, [], ok{:});
p('cc_single', 2, [], single(ok{1}), ok{2:3});
p('cc_complex', 2, [], complex(ok{1}, 1), ok{2:3});
p('cc_sparse', 2, [], sparse(ok{1}), ok{2:3});
p('kk_double', 2, [], ok{1}, double(ok{2}), ok{3});
p('kk_int64', 2, [], ok{1}, int64(ok{2}), ok{3});
p('first_double', 2, [], ok{1:2}, double(ok{3}));
p('first_too_short', 2, [], ok{1:2}, int32([0 0 2]));
p('first_2_negative', 2, [], ok{1:2}, int32([0 -1 2 4]));
p('first_decreasing', 2, [], ok{1:2}, int32([0 0 3 2]));
p('cc_too_short', 2, [], [1 2 2], ok{2:3});
p('kk_too_short', 2, [], ok{1}, int32([1 2 1]), ok{3});
p('column_zero', 2, [], ok{1}, int32([1 0 1 2]), ok{3});
p('column_too_large', 2, [], ok{1}, int32([1 3 1 2]), ok{3});
p('cost_nan', 2, [], [1 NaN 2 1], ok{2:3});
p('cost_inf', 2, [], [1 2 -Inf 1], ok{2:3});
p('empty_row', 2, [], [1 2], int32([1 2]), int32([0 0 2 2]));
p('empty_column', 2, [], [1 2 2 1], int32([1 1 1 1]), int32([0 0 2 4]));
end

% ---------------------------------------------------------------------------
function pix_bin_calls(rec)
b = @(name, varargin) rec('pix_bin', name, 2, varargin{:});
X = weyl(200, 0.6180339887498949, 64);
Y = weyl(200, 0.7548776662466927, 48);
b('help_example', 64, 48, X, Y, 1);
b('not_equalised', 64, 48, X, Y, 0);
rec('pix_bin', 'counts_only', 1, 64, 48, X, Y, 1);
rec('pix_bin', 'no_output_requested', 0, 64, 48, X, Y, 1);
b('switch_nan_is_on', 8, 6, X / 8, Y / 8, NaN);
b('switch_truncated_to_zero', 8, 6, X / 8, Y / 8, 0.4);
b('switch_negative_truncated', 8, 6, X / 8, Y / 8, -0.9);
b('switch_two', 8, 6, X / 8, Y / 8, 2);
b('one_occupied_pixel_equalised', 4, 4, single([1.5; 1.2]), single([2.5; 2.5]), 1);
% Binning at the edges: below 0, -0, pixel borders, beyond, non-finite, beyond 2^31.
edge = single([-1; -0; 0; 0.99999994; 1; 3.99999976; 4; 1e9; NaN; Inf; -Inf; 2^31; -2^31; 2^31 - 128]);
b('edges_along_x', 4, 3, edge, single(ones(size(edge))), 0);
b('edges_along_y', 3, 4, single(ones(size(edge))), edge, 1);
% A row X would count one localisation; the other arrays may take any shape.
b('x_row_vector_refused', 4, 4, single([0.5 1.5 2.5]), single([0.5 1.5 2.5]), 0);
b('x_row_of_three_dimensions_refused', 4, 4, zeros(1, 2, 3, 'single'), single(1:6), 0);
b('x_one_value_in_a_row', 4, 4, single(0.5), single(2.5), 0);
b('y_row_beside_column_x', 4, 4, single([0.5; 1.5; 2.5]), single([0.5 1.5 2.5]), 0);
b('x_with_two_columns', 4, 4, single([0.5 1.5; 2.5 3.5]), single([0.5; 1.5; 2.5; 3.5]), 0);
b('sizes_of_other_classes', int8(3), uint16(2), single([0.5; 2.5]), single([1.5; 0]), true);
% Text is refused rather than read as its character code; sparse scalars as sparse data.
b('sizes_char_and_logical', 'A', true, single([0.5; 70]), single([0.5; 0]), 0);
b('size_y_as_text', 4, '4', single([0.5; 2.5]), single([1.5; 0]), 0);
b('switch_as_text', 4, 4, single([0.5; 2.5]), single([1.5; 0]), '1');
b('sizes_logical', true, true, single([0.5; 2.5]), single([1.5; 0]), 0);
b('size_x_sparse', sparse(4), 4, single([0.5; 2.5]), single([1.5; 0]), 0);
b('switch_sparse', 4, 4, single([0.5; 2.5]), single([1.5; 0]), sparse(1, 1));
b('sizes_truncated', 3.9, 2.2, single([0.5; 2.5]), single([1.5; 0]), 0);
b('no_localisations', 5, 4, zeros(0, 1, 'single'), zeros(0, 1, 'single'), 0);
b('no_localisations_equalised', 5, 4, zeros(0, 1, 'single'), zeros(0, 1, 'single'), 1);
b('x_complex', 4, 4, complex(single([0.5; 1.5]), single([3; 3])), single([0.5; 1.5]), 0);
b('y_longer_than_x', 4, 4, single([0.5; 1.5]), single([0.5; 1.5; 2.5; 3.5]), 0);
% 65536 localisations on one pixel wrap its count to 0.
many = zeros(65537, 1, 'single') + 0.5;
b('counts_wrap', 2, 2, [many; 1.5], [many; 0.5], 1);

s = single([0.5; 1.5]);
b('four_inputs', 4, 4, s, s);
b('six_inputs', 4, 4, s, s, 0, 0);
b('no_inputs');
b('x_double', 4, 4, double(s), s, 0);
b('y_double', 4, 4, s, double(s), 0);
b('x_int16', 4, 4, int16(s), s, 0);
b('size_x_class_checked_first', 0, 0, double(s), s, 0);
b('size_y_zero', 4, 0, s, s, 0);
b('size_x_zero', 0, 4, s, s, 0);
b('both_sizes_zero', 0, 0, s, s, 0);
b('size_negative', -3, 4, s, s, 0);
b('size_nan', NaN, 4, s, s, 0);
b('size_inf', 4, Inf, s, s, 0);
b('size_beyond_int32', 3e9, 4, s, s, 0);
b('x_with_no_values', 4, 4, zeros(2, 1, 0, 'single'), s, 0);
b('y_shorter_than_x', 4, 4, s, single(0.5), 0);
b('image_too_large', 65536, 65536, s, s, 0);
b('size_x_empty', [], 4, s, s, 0);
b('size_y_cell', 4, {4}, s, s, 0);
b('switch_struct', 4, 4, s, s, struct('on', 1));
b('switch_empty_after_sizes', 0, 4, s, s, []);
b('y_complex', 4, 4, s, complex(s, s), 0);
end

% ---------------------------------------------------------------------------
function voxbin_calls(rec)
v = @(name, varargin) rec('voxbin', name, 2, varargin{:});
X = weyl(150, 0.6180339887498949, 8);
Y = weyl(150, 0.7548776662466927, 6);
Z = weyl(150, 0.5698402909980532, 4);
v('help_example', 8, 6, 4, X, Y, Z, 0);
v('equalised', 8, 6, 4, X, Y, Z, 1);
rec('voxbin', 'counts_only', 1, 8, 6, 4, X, Y, Z, 1);
v('one_occupied_voxel_equalised', 2, 2, 2, single(0.5), single(1.5), single(1.5), 1);
edge = single([-1; -0; 0.99999994; 1; 2; 1e9; NaN; -Inf; 2^31]);
o = single(ones(size(edge)));
v('edges_along_each_axis', 2, 3, 2, edge, [o(1:4); edge(5:end)], circshift(edge, 3), 0);
v('sizes_of_other_classes', uint8(2), int32(2), single(2.7), single([0.5; 1.5]), single([0.5; 1.5]), ...
  single([0.5; 1.5]), 0);
v('no_localisations', 3, 2, 2, zeros(0, 1, 'single'), zeros(0, 1, 'single'), zeros(0, 1, 'single'), 1);

s = single([0.5; 1.5]);
v('six_inputs', 2, 2, 2, s, s, s);
v('x_double', 2, 2, 2, double(s), s, s, 0);
v('y_double', 2, 2, 2, s, double(s), s, 0);
v('z_double', 2, 2, 2, s, s, double(s), 0);
v('size_x_zero', 0, 2, 2, s, s, s, 0);
v('size_y_zero', 2, 0, 2, s, s, s, 0);
v('size_z_zero', 2, 2, 0, s, s, s, 0);
v('all_sizes_zero', 0, 0, 0, s, s, s, 0);
v('size_nan', 2, NaN, 2, s, s, s, 0);
v('x_with_no_values', 2, 2, 2, zeros(2, 1, 0, 'single'), s, s, 0);
v('y_shorter_than_x', 2, 2, 2, s, single(0.5), s, 0);
v('z_shorter_than_x', 2, 2, 2, s, s, single(0.5), 0);
v('volume_too_large', 2048, 2048, 2048, s, s, s, 0);
v('size_z_empty', 2, 2, [], s, s, s, 0);
v('switch_cell', 2, 2, 2, s, s, s, {1});
v('z_complex', 2, 2, 2, s, s, complex(s, s), 0);
v('x_row_vector_refused', 2, 2, 2, single([0.5 1.5]), s, s, 0);
v('y_and_z_rows_beside_column_x', 2, 2, 2, s, single([0.5 1.5]), single([1.5 0.5]), 0);
v('size_z_as_text', 2, 2, '2', s, s, s, 0);
v('switch_sparse', 2, 2, 2, s, s, s, sparse(1));
end

% ---------------------------------------------------------------------------
function stamp_map_calls(rec)
m = @(name, varargin) rec('stamp_map', name, 1, varargin{:});
Y = weyl(120, 0.6180339887498949, 8);
X = weyl(120, 0.7548776662466927, 6);
m('frames', 8, 6, Y, X, single(1:120)');
m('later_replaces_earlier', 3, 3, single([0.5; 0.5; 2.5]), single([0.5; 0.5; 2.5]), single([7; 9; 0]));
% Copied values keep every bit: NaN payloads of both signs, -0, infinities, subnormals.
T = f32({'7fc00001', 'ffc12345', '7f800001', '80000000', '7f800000', 'ff800000', '00000001', '7f7fffff', ...
         '3f800000'});
m('copies_every_bit', 3, 3, single([0.5 1.5 2.5 0.5 1.5 2.5 0.5 1.5 2.5]'), ...
  single([0.5 0.5 0.5 1.5 1.5 1.5 2.5 2.5 2.5]'), T(:));
edge = single([-1; -0; 0.99999994; 1; 3; 1e9; NaN; Inf; -2^31]);
m('edges', 3, 4, edge, circshift(edge, 4), single(1:9)');
m('y_with_two_columns', 3, 3, single([0.5 1.5; 2.5 0.5]), single([0.5; 2.5; 1.5]), single([1; 2; 3]));
m('sizes_of_other_classes', int16(3), 2.9, single([0.5; 2.5]), single([1.5; 0]), single([4; 5]));
m('no_localisations', 3, 2, zeros(0, 1, 'single'), zeros(0, 1, 'single'), zeros(0, 1, 'single'));
rec('stamp_map', 'no_output_requested', 0, 3, 3, single(0.5), single(0.5), single(2));
% A large job, stamped in input order: 65536 localisations into 524288 pixels.
n = 65536;
Tl = single(1:n)';
Tl(1:997:end) = f32('ffc00abc');
m('large_job', 1024, 512, weyl(n, 0.6180339887498949, 1030), weyl(n, 0.7548776662466927, 515), Tl);

s = single([0.5; 1.5]);
m('four_inputs', 2, 2, s, s);
m('y_double', 2, 2, double(s), s, s);
m('x_double', 2, 2, s, double(s), s);
m('t_double', 2, 2, s, s, double(s));
m('size_x_zero_tested_first', 0, 0, s, s, s);
m('size_y_zero', 0, 2, s, s, s);
m('y_with_no_values', 2, 2, zeros(2, 1, 0, 'single'), s, s);
m('x_shorter_than_y', 2, 2, s, single(0.5), s);
m('t_shorter_than_y', 2, 2, s, s, single(0.5));
m('image_too_large', 65536, 65536, s, s, s);
m('size_y_empty', [], 2, s, s, s);
m('size_x_struct', 2, struct('n', 2), s, s, s);
m('t_complex', 2, 2, s, s, complex(s, s));
m('y_row_vector_refused', 2, 2, single([0.5 1.5]), s, s);
m('x_and_t_rows_beside_column_y', 2, 2, s, single([1.5 0.5]), single([4 9]));
m('size_beyond_int32', 3e9, 2, s, s, s);
m('size_y_as_text', '2', 2, s, s, s);
m('size_x_sparse', 2, sparse(2), s, s, s);
end

% ---------------------------------------------------------------------------
function rgb_split_calls(rec)
r = @(name, varargin) rec('rgb_split', name, 3, varargin{:});
[u, w] = meshgrid(single(-1:0.125:1), single(-1:0.25:1));
img = u .* exp(-u .^ 2 - w .^ 2);
k = (0:63)' / 63;
cmap = [k, k .^ 2, 1 - k];
r('limits_from_the_image', img, cmap);
r('minvalue_given', img, cmap, -0.1);
r('both_limits_given', img, cmap, -0.2, 0.3);
r('limits_reversed', img, cmap, 0.3, -0.2);
r('limits_of_other_classes', img, cmap, int8(-1), true);
r('constant_image', single(ones(3, 4)), cmap);
r('nan_elements', single([NaN 0.5; 1 0]), cmap);
r('last_element_nan', single([0.5 1; 0 NaN]), cmap);
% Limits from the image pass over NaN wherever it lies; NaN alone gives NaN limits.
r('nan_between_numbers', single([3 NaN -1 NaN 0.5 2]), cmap);
r('every_element_nan', single([NaN NaN; NaN NaN]), cmap);
r('max_from_one_number_among_nan', single([NaN 1 NaN]), cmap, 0);
r('nan_limit', img, cmap, NaN, 1);
% Limits from the image come from its finite elements; infinities take the last or first
% row. An image without a finite element keeps the infinite limits.
r('infinite_elements', single([Inf 0.5 -Inf; 1 NaN 0]), cmap);
r('infinite_elements_minvalue_given', single([0.25 Inf; -Inf 1]), cmap, 0.5);
r('one_finite_among_infinities', single([Inf 2 -Inf]), cmap);
r('no_finite_element', single([Inf -Inf; NaN Inf]), cmap);
r('only_plus_infinity', single([Inf Inf]), cmap, -1);
% Intensities past [0, 1] keep the low 8 bits of the truncated product, also beyond 2^31.
r('intensities_out_of_range', single([0 1 2 3]), [2 -1 0.5; NaN 1e10 -1e10; 1 1 1; 0.999 0.5 0]);
r('one_row_colormap', img, [0.2 0.4 0.6]);
r('image_with_four_dimensions', reshape(single(1:48), 2, 3, 4, 2), cmap);
r('empty_image', zeros(0, 3, 'single'), cmap);
r('empty_image_of_three_dimensions', zeros(2, 0, 3, 'single'), cmap);
rec('rgb_split', 'red_only', 1, img, cmap);
rec('rgb_split', 'red_and_green', 2, img, cmap);
rec('rgb_split', 'no_output_requested', 0, img, cmap);
r('five_inputs', img, cmap, -0.2, 0.3, {'ignored'});
r('colormap_of_three_dimensions', img, cat(3, cmap, 1 - cmap), -0.2, 0.3);

r('one_input', img);
r('no_inputs');
r('image_double', double(img), cmap);
r('image_int16', int16(img), cmap);
r('colormap_single', img, single(cmap));
r('colormap_four_columns', img, [cmap, k]);
r('colormap_no_rows', img, zeros(0, 3));
r('colormap_without_values', img, zeros(4, 3, 0));
r('colormap_sparse', img, sparse(cmap));
r('image_complex', complex(img, img), cmap);
r('colormap_complex', img, complex(cmap, 1));
r('minvalue_empty', img, cmap, []);
r('maxvalue_cell', img, cmap, 0, {1});
r('minvalue_as_text', img, cmap, '0');
r('maxvalue_sparse', img, cmap, 0, sparse(1));
end
