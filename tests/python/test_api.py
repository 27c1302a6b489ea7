"""The functions of locmex against locmex.raw and against numpy's and scipy's own on small
cases, and their answers to misuse."""

import numpy as np
import pytest
import scipy.optimize
import scipy.sparse
import scipy.sparse.csgraph

import locmex
from locmex import raw


def bits(a):
    a = np.ascontiguousarray(a)
    return a.view(np.uint8).tobytes(), a.shape, a.dtype


@pytest.fixture
def rng():
    return np.random.default_rng(7)


def pixel_centred(rng, n, *sizes):
    return [rng.integers(0, s, n) + 0.5 for s in sizes]


class TestRenderers:
    def test_pix_bin_is_numpy_histogram2d(self, rng):
        x, y = pixel_centred(rng, 5000, 37, 23)
        counts = locmex.pix_bin(x, y, (23, 37))
        expected, _, _ = np.histogram2d(y, x, bins=(23, 37), range=((0, 23), (0, 37)))
        assert counts.dtype == np.uint16 and counts.flags.c_contiguous
        np.testing.assert_array_equal(counts, expected)

    def test_voxbin_is_numpy_histogramdd(self, rng):
        x, y, z = pixel_centred(rng, 5000, 11, 7, 5)
        counts = locmex.voxbin(x, y, z, (5, 7, 11))
        expected, _ = np.histogramdd((z, y, x), bins=(5, 7, 11), range=((0, 5), (0, 7), (0, 11)))
        np.testing.assert_array_equal(counts, expected)

    def test_stamp_map_keeps_the_last_in_each_pixel(self, rng):
        x, y = pixel_centred(rng, 300, 9, 6)
        t = rng.permutation(300).astype(np.float32) + 1
        expected = np.zeros((6, 9), np.float32)
        for xi, yi, ti in zip(x, y, t):
            expected[int(yi), int(xi)] = ti
        assert bits(locmex.stamp_map(x, y, t, (6, 9))) == bits(expected)

    @pytest.mark.parametrize("equalise", [False, True])
    def test_renderers_are_the_modules_transposed(self, rng, equalise):
        # With points outside the image too: clamped, as the modules bin them.
        x, y, z = (rng.normal(8, 6, 2000).astype(np.float32) for _ in range(3))
        x[:3] = (np.nan, np.inf, -2.0**40)
        counts, levels = raw.pix_bin(16, 12, x, y, int(equalise))
        ours = locmex.pix_bin(x, y, (12, 16), equalise, outside="clamp")
        assert bits(ours) == bits((levels if equalise else counts).T)
        counts, levels = raw.voxbin(16, 12, 5, x, y, z, int(equalise))
        ours = locmex.voxbin(x, y, z, (5, 12, 16), equalise, outside="clamp")
        assert bits(ours) == bits((levels if equalise else counts).T)
        if not equalise:
            (image,) = raw.stamp_map(16, 12, x, y, z)
            assert bits(locmex.stamp_map(x, y, z, (12, 16), outside="clamp")) == bits(image.T)

    def test_outside_points_are_left_out(self, rng):
        x, y = pixel_centred(rng, 2000, 30, 30)
        x, y = x - 10, y - 5
        inside = (x >= 0) & (x < 12) & (y >= 0) & (y < 9)
        x[0] = np.nan
        assert bits(locmex.pix_bin(x, y, (9, 12))) == bits(locmex.pix_bin(x[inside], y[inside], (9, 12)))
        t = np.arange(2000, dtype=np.float32)
        assert bits(locmex.stamp_map(x, y, t, (9, 12))) == bits(
            locmex.stamp_map(x[inside], y[inside], t[inside], (9, 12)))

    def test_the_last_column_past_float_precision_is_inside(self):
        # 2**24 lies in the last of 2**24 + 1 columns, although the width is no float32.
        assert locmex.pix_bin([2.0**24], [0.5], (1, 2**24 + 1))[0, -1] == 1

    def test_float64_is_rounded_as_single(self):
        # 2.9999999 rounds to 3.0 in single precision: pixel 3, not 2.
        assert locmex.pix_bin([2.9999999], [0.5], (1, 4))[0, 3] == 1

    def test_equalise_of_summed_parts_is_one_equalised_call(self, rng):
        x, y = (rng.normal(20, 7, 30000) for _ in range(2))
        parts = [locmex.pix_bin(x[a:b], y[a:b], (40, 40), outside="clamp") for a, b in ((0, 7), (7, 20000),
                                                                                          (20000, 30000))]
        total = parts[0] + parts[1] + parts[2]
        assert bits(locmex.equalise(total)) == bits(locmex.pix_bin(x, y, (40, 40), True, outside="clamp"))
        volume = locmex.voxbin(x, y, np.zeros(30000), (1, 40, 40), True, outside="clamp")
        assert bits(locmex.equalise(total[None])) == bits(volume)

    def test_counts_wrap(self):
        assert locmex.pix_bin(np.full(65537, 0.5), np.full(65537, 0.5), (1, 1))[0, 0] == 1


class TestRgbSplit:
    def lookup(self, image, cmap, lo, hi):
        # The rule in numpy: single-precision position, clamped, row floor(t * (N - 1)).
        image = image.astype(np.float32)
        s = np.float32(1) / (np.float32(hi) - np.float32(lo))
        with np.errstate(invalid="ignore"):
            t = np.clip((image - np.float32(lo)) * s, 0, 1)
        t[np.isnan(t)] = 0
        row = (t * np.float32(len(cmap) - 1)).astype(np.int64)
        return (cmap[row] * 255).astype(np.int64).astype(np.uint8)

    def test_is_a_numpy_lookup(self, rng):
        image = rng.gamma(2, 30, (13, 17))
        image[2, 3] = np.nan
        cmap = rng.uniform(0, 1, (64, 3))
        assert bits(locmex.rgb_split(image, cmap, 0, 200)) == bits(self.lookup(image, cmap, 0, 200))

    def test_is_the_module_per_channel(self, rng):
        image = rng.normal(0, 1, (5, 6, 4)).astype(np.float32)
        cmap = rng.uniform(0, 1, (10, 3))
        for limits in ((), (-1.0,), (-1.0, 0.5)):
            r, g, b = raw.rgb_split(np.asfortranarray(image), np.asfortranarray(cmap), *limits)
            rgb = locmex.rgb_split(image, cmap, *limits)
            assert rgb.shape == (5, 6, 4, 3)
            for c, channel in enumerate((r, g, b)):
                assert bits(rgb[..., c]) == bits(channel)

    def test_takes_a_matplotlib_colormap(self, rng):
        matplotlib = pytest.importorskip("matplotlib")
        cmap = matplotlib.colormaps["hot"]
        image = rng.uniform(0, 1, (8, 8))
        table = cmap(np.linspace(0, 1, cmap.N))[:, :3]
        assert bits(locmex.rgb_split(image, cmap, 0, 1)) == bits(locmex.rgb_split(image, table, 0, 1))


def random_problem(rng, n, density):
    # A permutation's entries first, so that a complete assignment exists.
    allowed = rng.uniform(size=(n, n)) < density
    allowed[np.arange(n), rng.permutation(n)] = True
    costs = rng.integers(1, 50, (n, n)).astype(np.float64)  # scipy takes zeros for missing pairs
    return scipy.sparse.csr_matrix((costs[allowed], np.nonzero(allowed)), shape=(n, n)), allowed, costs


class TestPairSolve:
    @pytest.mark.parametrize("seed", range(5))
    def test_is_optimal_as_scipy_finds(self, seed):
        rng = np.random.default_rng(seed)
        m, allowed, costs = random_problem(rng, 40, 0.2)
        a = locmex.pair_solve(m)
        assert sorted(a.col_of_row) == list(range(40))
        np.testing.assert_array_equal(a.row_of_col[a.col_of_row], np.arange(40))
        assert allowed[np.arange(40), a.col_of_row].all()
        rows, cols = scipy.sparse.csgraph.min_weight_full_bipartite_matching(m)
        assert a.total == costs[rows, cols].sum()
        dense = np.where(allowed, costs, np.inf)
        r, c = scipy.optimize.linear_sum_assignment(dense)
        assert a.total == dense[r, c].sum()
        # Feasible duals: no allowed entry has a negative reduced cost.
        i, j = np.nonzero(allowed)
        assert (costs[i, j] - a.u[i] - a.v[j] >= -1e-9).all()
        from_dense = locmex.pair_solve(dense)
        assert all(bits(f) == bits(g) for f, g in zip(a[:4], from_dense[:4])) and a.total == from_dense.total

    def test_is_the_module_without_placeholders(self):
        m = scipy.sparse.csr_matrix(np.array([[1.0, 2.0], [2.0, 1.0]]))
        x, y, u, v = raw.pair_solve(2, [], np.array([1.0, 2, 2, 1]), np.int32([1, 2, 1, 2]), np.int32([0, 0, 2, 4]))
        a = locmex.pair_solve(m)
        np.testing.assert_array_equal(a.col_of_row, x[1:, 0] - 1)
        np.testing.assert_array_equal(a.row_of_col, y[1:, 0] - 1)
        assert bits(a.u) == bits(u[1:, 0]) and bits(a.v) == bits(v[1:, 0])
        assert a.total == 2.0

    def test_explicit_zero_costs_are_allowed_pairs(self):
        m = scipy.sparse.csr_matrix((np.array([0.0, 5.0, 5.0]), (np.array([0, 0, 1]), np.array([1, 0, 0]))),
                                    shape=(2, 2))
        assert m.nnz == 3
        a = locmex.pair_solve(m)
        assert list(a.col_of_row) == [1, 0] and a.total == 5.0

    def test_the_sum_is_the_solvers_in_row_order(self):
        costs = np.array([[0.1, np.inf, np.inf], [np.inf, 0.2, np.inf], [np.inf, np.inf, 0.3]])
        assert locmex.pair_solve(costs).total == (0.0 + 0.1 + 0.2) + 0.3

    def test_empty_problem(self):
        a = locmex.pair_solve(scipy.sparse.csr_matrix((0, 0)))
        assert a.col_of_row.size == 0 and a.total == 0.0

    @pytest.mark.parametrize("costs, identifier", [
        (np.array([[1.0, np.inf], [2.0, np.inf]]), "pairsolve:EmptyColumn"),
        (np.array([[1.0, 1.0, 1.0], [1.0, np.inf, np.inf], [1.0, np.inf, np.inf]]), "pairsolve:Infeasible"),
        (scipy.sparse.csr_matrix((np.array([1.0, 2.0]), np.array([0, 0]), np.array([0, 2, 2])), shape=(2, 2)),
         "pairsolve:DuplicateEntry"),
    ])
    def test_what_the_module_refuses(self, costs, identifier):
        with pytest.raises(locmex.ModuleInputError) as e:
            locmex.pair_solve(costs)
        assert e.value.identifier == identifier and isinstance(e.value, ValueError)


def emitters(rng, n, frames=3):
    # On a lattice of 4 pixels: no two emitters within linking distance.
    pos = 4.0 * np.stack(np.unravel_index(rng.permutation(n), (n, n)), axis=1)
    xy = np.tile(pos, (frames, 1)) + 0.05 * rng.normal(size=(frames * n, 2))
    se = np.full(xy.shape, 0.05)
    frame = np.repeat(np.arange(1, frames + 1), n)
    photons = rng.normal(1000, 200, frames * n)
    return xy, se, frame, photons


class TestTrailFuse:
    def test_is_the_module(self, rng):
        xy, se, frame, photons = emitters(rng, 200)
        z = rng.normal(0, 1, (len(frame), 1))
        linked = locmex.trail_fuse(xy, se, frame, max_distance=0.5, max_frame_gap=1, averaged=z,
                                   averaged_se=np.abs(z) + 0.1, added=photons, first_id=5)
        single = np.float32
        out = raw.trail_fuse(0.01, xy.astype(single), se.astype(single), frame.astype(np.uint32)[:, None],
                             z.astype(single), (np.abs(z) + 0.1).astype(single), photons.astype(single)[:, None],
                             0.5, 1, 4)
        ours = (linked.coords, linked.se, linked.count[:, None], linked.last_frame[:, None], linked.averaged,
                linked.averaged_se, linked.added, linked.row_id[:, None], linked.id[:, None])
        for k, (a, b) in enumerate(zip(ours, out)):
            assert bits(a) == bits(b), f"output {k + 1}"
        assert len(linked.coords) < len(xy) and linked.id.min() == 5

    def test_rows_in_any_order(self, rng):
        xy, se, frame, photons = emitters(rng, 100)
        order = rng.permutation(len(frame))
        options = dict(max_distance=0.5, max_frame_gap=1, added=photons)
        linked = locmex.trail_fuse(xy, se, frame, **options)
        shuffled = locmex.trail_fuse(xy[order], se[order], frame[order], added=photons[order], max_distance=0.5,
                                     max_frame_gap=1)
        # The same sets, told by their members' rows of the unshuffled input, with the same sums.
        members = {tuple(np.nonzero(linked.row_id == i)[0]): p for i, p in zip(linked.id, linked.added[:, 0])}
        shuffled_members = {tuple(sorted(order[np.nonzero(shuffled.row_id == i)[0]])): p
                            for i, p in zip(shuffled.id, shuffled.added[:, 0])}
        assert members == shuffled_members and len(members) == 100

    def test_without_rows_or_parameter_columns(self):
        empty = locmex.trail_fuse(np.zeros((0, 2)), np.zeros((0, 2)), np.zeros(0), max_distance=1, max_frame_gap=1,
                                  averaged=np.zeros((0, 2)), averaged_se=np.zeros((0, 2)))
        assert empty.coords.shape == (0, 2) and empty.averaged.shape == (0, 2) and empty.added is None
        none = locmex.trail_fuse([[1.0], [1.1]], [[0.1], [0.1]], [1, 2], max_distance=1, max_frame_gap=1,
                                 averaged=np.zeros((2, 0)), averaged_se=np.zeros((2, 0)))
        assert none.averaged.shape == (1, 0) and list(none.count) == [2]

    def test_data_frame(self, rng):
        pandas = pytest.importorskip("pandas")
        xy, se, frame, photons = emitters(rng, 50)
        table = pandas.DataFrame(dict(x=xy[:, 0], y=xy[:, 1], sx=se[:, 0], sy=se[:, 1], frame=frame, photons=photons),
                                 index=np.arange(len(frame)) * 10)
        merged, row_id = locmex.trail_fuse(table, se=["sx", "sy"], frame="frame", columns=["x", "y"],
                                           added="photons", max_distance=0.5, max_frame_gap=1)
        linked = locmex.trail_fuse(xy, se, frame, added=photons, max_distance=0.5, max_frame_gap=1)
        assert list(merged.columns) == ["x", "y", "sx", "sy", "photons", "frame", "count", "id"]
        assert bits(merged[["x", "y"]].to_numpy()) == bits(np.ascontiguousarray(linked.coords))
        assert bits(merged["photons"].to_numpy()) == bits(linked.added[:, 0])
        assert (row_id.index == table.index).all() and bits(row_id.to_numpy()) == bits(linked.row_id)


# Each call misuses one argument; none may do more than raise its exception.
x3 = np.arange(3.0)
MISUSE = [
    (lambda: locmex.pix_bin(x3, x3[:2], (4, 4)), locmex.ArgumentValueError),
    (lambda: locmex.pix_bin(x3, x3, (4, 0)), locmex.ArgumentValueError),
    (lambda: locmex.pix_bin(x3, x3, (4,)), locmex.ArgumentValueError),
    (lambda: locmex.pix_bin(x3, x3, (4.5, 4)), locmex.ArgumentTypeError),
    (lambda: locmex.pix_bin(x3, x3, (70000, 70000)), locmex.ArgumentValueError),
    (lambda: locmex.pix_bin(x3 + 1j, x3, (4, 4)), locmex.ArgumentTypeError),
    (lambda: locmex.pix_bin(np.ones((3, 2)), x3, (4, 4)), locmex.ArgumentValueError),
    (lambda: locmex.pix_bin(["a", "b"], ["c", "d"], (4, 4)), locmex.ArgumentTypeError),
    (lambda: locmex.pix_bin(x3, x3, (4, 4), outside="wrap"), locmex.ArgumentValueError),
    (lambda: locmex.voxbin(x3, x3, x3[:1], (4, 4, 4)), locmex.ArgumentValueError),
    (lambda: locmex.stamp_map(x3, x3, None, (4, 4)), locmex.ArgumentTypeError),
    (lambda: locmex.equalise(np.zeros((3, 3))), locmex.ArgumentTypeError),
    (lambda: locmex.rgb_split(np.ones((2, 2)), np.ones((4, 2))), locmex.ArgumentValueError),
    (lambda: locmex.rgb_split(np.ones((2, 2)), np.ones((0, 3))), locmex.ArgumentValueError),
    (lambda: locmex.rgb_split(np.ones((2, 2)), np.ones((4, 3)), vmax=1), locmex.ArgumentValueError),
    (lambda: locmex.rgb_split(np.ones((2, 2)), np.ones((4, 3)), "0"), locmex.ArgumentTypeError),
    (lambda: locmex.pair_solve(np.ones((2, 3))), locmex.ArgumentValueError),
    (lambda: locmex.pair_solve(np.array([["a"]])), locmex.ArgumentTypeError),
    (lambda: locmex.pair_solve(np.array([[np.nan]])), locmex.ModuleInputError),
    (lambda: locmex.trail_fuse(np.ones((2, 4)), np.ones((2, 4)), [1, 2], max_distance=1, max_frame_gap=1),
     locmex.ArgumentValueError),
    (lambda: locmex.trail_fuse(np.ones((2, 2)), np.ones((2, 1)), [1, 2], max_distance=1, max_frame_gap=1),
     locmex.ArgumentValueError),
    (lambda: locmex.trail_fuse(np.ones((2, 2)), np.ones((2, 2)), [1, 2.5], max_distance=1, max_frame_gap=1),
     locmex.ArgumentValueError),
    (lambda: locmex.trail_fuse(np.ones((2, 2)), np.ones((2, 2)), [-1, 2], max_distance=1, max_frame_gap=1),
     locmex.ArgumentValueError),
    (lambda: locmex.trail_fuse(np.ones((2, 2)), np.ones((2, 2)), [1, 2], max_distance="1", max_frame_gap=1),
     locmex.ArgumentTypeError),
    (lambda: locmex.trail_fuse(np.ones((2, 2)), np.ones((2, 2)), [1, 2], max_distance=1, max_frame_gap=1,
                               first_id=1.5), locmex.ArgumentTypeError),
    (lambda: locmex.trail_fuse(np.ones((2, 2)), np.ones((2, 2)), [1, 2], max_distance=1, max_frame_gap=1,
                               first_id=2**31 + 1), locmex.ArgumentValueError),
    (lambda: locmex.trail_fuse(np.ones((2, 2)), np.ones((2, 2)), [1, 2], max_distance=1, max_frame_gap=1,
                               averaged=np.ones((2, 1))), locmex.ArgumentValueError),
    (lambda: locmex.trail_fuse(np.ones((2, 2)), None, [1, 2], max_distance=1, max_frame_gap=1),
     locmex.ArgumentValueError),
    (lambda: raw.pix_bin(4, 4, None, None, 0), locmex.ArgumentTypeError),
    (lambda: raw.pix_bin(4, 4, np.float16([1]), np.float16([1]), 0), locmex.ArgumentTypeError),
    (lambda: raw.pix_bin(4, 4, np.array(["ab"]), np.float32([1]), 0), locmex.ArgumentTypeError),
    (lambda: raw.pix_bin(10**400, 4, np.float32([1]), np.float32([1]), 0), locmex.ArgumentValueError),
    (lambda: raw.pix_bin(4, 4, scipy.sparse.csr_matrix(np.float32([[1]])), np.float32([1]), 0),
     locmex.ArgumentTypeError),
    (lambda: raw.pix_bin(4, 4, np.float32([1]), np.float32([1]), 0, nargout=-1), locmex.ArgumentValueError),
    (lambda: raw.pix_bin(4, 4, np.float32([1]), np.float32([1]), 0, nargout="2"), locmex.ArgumentTypeError),
    (lambda: raw.pix_bin(4, 4, object(), np.float32([1]), 0), locmex.ArgumentTypeError),
    (lambda: raw.pix_bin(4, 4, np.float32([1]), np.float32([1]), 0, nargout=3), locmex.Error),
    (lambda: raw.pair_solve(2, [], [1.0], {}, np.int32([0]), nargout=4), locmex.Error),
]


@pytest.mark.parametrize("call, error", MISUSE, ids=[f"case{k}" for k in range(len(MISUSE))])
def test_misuse_raises_its_exception(call, error):
    with pytest.raises(error) as e:
        call()
    assert str(e.value)


def test_the_examples_in_the_docstrings():
    import doctest

    failed, tried = doctest.testmod(locmex, extraglobs={"np": np, "locmex": locmex}, report=False)
    assert tried and not failed


def test_module_errors_through_raw_are_the_modules(rng):
    with pytest.raises(locmex.Error) as e:
        raw.pix_bin(4, 4, np.ones((3, 1)), np.ones(3, np.float32), 0)
    assert (e.value.identifier, e.value.message) == ("pixbin:WrongPrecision",
                                                      "X array inputs must be comprised of single floats!\n")
    assert not isinstance(e.value, ValueError)


def test_every_kind_of_argument_reaches_every_module(rng):
    # Whatever stands for a MATLAB array, in any position: a module error or outputs.
    values = [None, 3, 2.5, True, 1j, "text", "", [1, 2], {"a": 1}, np.zeros((0, 0)), np.float32(np.nan),
              np.ones((2, 3, 4), np.float32), np.array([["a", "b"]]), np.ones(3, np.int64), np.ones(4, np.uint8),
              np.ones((3, 1), np.complex64), np.array([1.0, 2.0])[::2], np.ones((5, 3)).astype(">f8"),
              np.empty(2, dtype=[("f", "f8")]), np.empty((2, 2), dtype=object), scipy.sparse.eye(3, format="csr"),
              scipy.sparse.csr_matrix(np.array([[True]]))]
    for name in raw.__all__:
        function = getattr(raw, name)
        for count in (0, 1, 2, 4, 5, 7, 10):
            for _ in range(15):
                args = [values[k] for k in rng.integers(0, len(values), count)]
                try:
                    result = function(*args)
                    assert isinstance(result, tuple)
                except (locmex.Error, locmex.ArgumentTypeError, locmex.ArgumentValueError):
                    pass


def test_calls_from_threads_run_side_by_side(rng):
    from concurrent.futures import ThreadPoolExecutor

    x, y = (rng.uniform(0, 512, 400000).astype(np.float32) for _ in range(2))
    alone = raw.pix_bin(512, 512, x, y, 1)
    with ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda _: raw.pix_bin(512, 512, x, y, 1), range(8)))
    for r in results:
        assert bits(r[0]) == bits(alone[0]) and bits(r[1]) == bits(alone[1])
