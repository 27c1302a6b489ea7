"""The modules with numpy's conventions, over locmex.raw.

Real inputs of any class (float64, float32, integers, bool) are converted to single
precision as MATLAB's single() does: rounded to the nearest float32, values beyond its
range to infinity; float32 inputs are passed on as they are, in place. Indices are
0-based. Arguments of the wrong type raise locmex.ArgumentTypeError (a TypeError), of the
wrong value or shape locmex.ArgumentValueError (a ValueError); what only a module can find
wrong raises locmex.ModuleInputError (a ValueError and a locmex.Error) with the module's
identifier and message.
"""

import operator
from typing import NamedTuple, Optional

import numpy as np

from . import _histogram, raw
from ._errors import ArgumentTypeError, ArgumentValueError, Error, ModuleInputError

_MAX_COUNT = 2147483647


def _module_call(function, *args, nargout=None):
    try:
        return function(*args, nargout=nargout)
    except Error as e:
        raise ModuleInputError(e.identifier, e.message) from None


def _single(values, name):
    a = np.asarray(values)
    if a.dtype == np.float32:
        return a
    if a.dtype.kind not in "fiub":
        raise ArgumentTypeError(f"{name} must hold real numbers, not {a.dtype}")
    with np.errstate(over="ignore", invalid="ignore"):
        return a.astype(np.float32)


def _per_localisation(values, name, n=None):
    a = _single(values, name)
    if a.ndim != 1:
        raise ArgumentValueError(f"{name} must be one-dimensional (one value per localisation), not of shape {a.shape}")
    if n is not None and a.size != n:
        raise ArgumentValueError(f"{name} holds {a.size} values for {n} localisations")
    if a.size > _MAX_COUNT:
        raise ArgumentValueError(f"{name}: at most {_MAX_COUNT} localisations")
    return a


def _shape(shape, axes):
    try:
        dims = tuple(operator.index(d) for d in shape)
    except TypeError:
        raise ArgumentTypeError(f"shape must be a tuple of {axes} ints, not {shape!r}") from None
    if len(dims) != axes:
        raise ArgumentValueError(f"shape must have {axes} entries, not {len(dims)}")
    if any(d < 1 for d in dims):
        raise ArgumentValueError(f"every entry of shape must be at least 1, not {dims}")
    if np.prod(dims, dtype=np.float64) > _MAX_COUNT:
        raise ArgumentValueError(f"shape {dims} has more than {_MAX_COUNT} pixels")
    return dims


def _inside(coords, sizes, outside, carried=()):
    """coords (and the arrays carried along with them) without the localisations outside
    [0, size) on some axis (outside="drop"), or as they are (outside="clamp")."""
    if outside == "clamp":
        return list(coords) + list(carried)
    if outside != "drop":
        raise ArgumentValueError(f"outside must be 'drop' or 'clamp', not {outside!r}")
    # NaN lies nowhere, so it is left out too.
    coords = [np.ascontiguousarray(c) for c in coords]
    if all(_histogram.all_inside(c, n) for c, n in zip(coords, sizes)):
        return coords + list(carried)
    keep = _histogram.inside(coords[0], sizes[0])
    for c, n in zip(coords[1:], sizes[1:]):
        keep &= _histogram.inside(c, n)
    return [a[keep] for a in coords + list(carried)]


_OUTSIDE_DOC = """outside : {"drop", "clamp"}
        "drop" (the default, as numpy.histogram2d does) leaves out the localisations
        outside the image, NaN included. "clamp" is the MATLAB module's rule: they are
        counted in the nearest border pixel (below 0 in the first, beyond the image in the
        last), and NaN, infinities and values of magnitude 2**31 or more in the first."""


def pix_bin(x, y, shape, equalise=False, *, outside="drop"):
    """2D histogram image of localisations.

    Parameters
    ----------
    x, y : array_like, 1-D
        Coordinates of the localisations in pixels, x across the image and y down it:
        pixel [j, i] (row j, column i) holds the localisations with j <= y < j + 1 and
        i <= x < i + 1. Converted to float32 as MATLAB's single() does.
    shape : (int, int)
        (rows, columns) of the image, its height and width.
    equalise : bool
        Return the histogram-equalised levels instead of the counts.
    {outside}

    Returns
    -------
    numpy.ndarray of shape `shape`, C-ordered, indexed [y, x] as matplotlib's imshow and
    napari show an image: the counts as uint16, which wrap at 65536 (the 65536th
    localisation on one pixel makes its count 0); with equalise=True the equalised levels
    as float32, from 0 to 1023, empty pixels 0 (one occupied pixel alone gets NaN). The
    counts equal numpy.histogram2d(y, x, bins=shape, range=((0, rows), (0, columns)))[0]
    while none wraps.

    The counts of several parts of one table add up (as uint16, wrapping) to the whole
    table's, and locmex.equalise of that sum gives equalise=True's levels of the whole.

    Example
    -------
    >>> x = np.array([1.5, 1.7, 3.2]); y = np.array([0.5, 0.2, 2.9])
    >>> locmex.pix_bin(x, y, (3, 4))
    array([[0, 2, 0, 0],
           [0, 0, 0, 0],
           [0, 0, 0, 1]], dtype=uint16)
    """
    rows, columns = _shape(shape, 2)
    x = _per_localisation(x, "x")
    y = _per_localisation(y, "y", x.size)
    x, y = _inside([x, y], [columns, rows], outside)
    # The module's first axis is the one its first coordinate bins: x here, so its
    # column-major image is ours transposed, without a copy.
    # Levels only when they are wanted: the module then makes no second image.
    outputs = _module_call(raw.pix_bin, columns, rows, x, y, int(bool(equalise)), nargout=2 if equalise else 1)
    return outputs[-1].T


def voxbin(x, y, z, shape, equalise=False, *, outside="drop"):
    """3D histogram volume of localisations.

    Parameters
    ----------
    x, y, z : array_like, 1-D
        Coordinates in voxels: voxel [k, j, i] holds the localisations with
        k <= z < k + 1, j <= y < j + 1 and i <= x < i + 1. Converted to float32 as
        MATLAB's single() does.
    shape : (int, int, int)
        (planes, rows, columns) of the volume: its extent along z, y and x.
    equalise : bool
        Return the histogram-equalised levels (over all voxels) instead of the counts.
    {outside}

    Returns
    -------
    numpy.ndarray of shape `shape`, C-ordered, indexed [z, y, x] (a stack of images): the
    counts as uint16, wrapping at 65536, or with equalise=True the levels as float32 (0
    to 1023; one occupied voxel alone gets NaN). The counts equal numpy.histogramdd(
    (z, y, x), bins=shape, range=((0, planes), (0, rows), (0, columns)))[0] while none
    wraps.
    """
    planes, rows, columns = _shape(shape, 3)
    x = _per_localisation(x, "x")
    y = _per_localisation(y, "y", x.size)
    z = _per_localisation(z, "z", x.size)
    x, y, z = _inside([x, y, z], [columns, rows, planes], outside)
    outputs = _module_call(raw.voxbin, columns, rows, planes, x, y, z, int(bool(equalise)),
                           nargout=2 if equalise else 1)
    # MATLAB drops a trailing singleton dimension (one plane); the volume keeps its three.
    return outputs[-1].reshape((columns, rows, planes), order="F").T


def stamp_map(x, y, t, shape, *, outside="drop"):
    """Image of a value of the last localisation in each pixel (its frame, say).

    Parameters
    ----------
    x, y : array_like, 1-D
        Coordinates in pixels, x across and y down, binned as in pix_bin.
    t : array_like, 1-D
        The value each localisation writes into its pixel. Converted to float32 as
        MATLAB's single() does, then copied bit for bit (NaN and -0.0 included).
    shape : (int, int)
        (rows, columns) of the image.
    {outside}

    Returns
    -------
    float32 numpy.ndarray of shape `shape`, C-ordered, indexed [y, x]: in each pixel the t
    of the localisation that comes last in the input among those in it; 0 where none fell
    (so a t of 0 cannot be told from an empty pixel).
    """
    rows, columns = _shape(shape, 2)
    x = _per_localisation(x, "x")
    y = _per_localisation(y, "y", x.size)
    t = _per_localisation(t, "t", x.size)
    x, y, t = _inside([x, y], [columns, rows], outside, carried=[t])
    # The module's rows are its first coordinate's axis: x here, as for pix_bin.
    (image,) = _module_call(raw.stamp_map, columns, rows, x, y, t, nargout=1)
    return image.T


for _f in (pix_bin, voxbin, stamp_map):
    _f.__doc__ = _f.__doc__.replace("{outside}", _OUTSIDE_DOC)


def equalise(counts):
    """Histogram-equalised levels of a count image or volume.

    Parameters
    ----------
    counts : numpy.ndarray of uint16, any shape
        Counts per pixel, as pix_bin or voxbin give them, or the (wrapping) sum of the
        counts of several parts of one table.

    Returns
    -------
    float32 numpy.ndarray of counts' shape: a pixel holding count v gets
    1023 * (C(v) - 1) / (M - 1), C(v) the number of occupied pixels with a count of at most
    v and M the number of occupied pixels; empty pixels stay 0, and one occupied pixel
    alone gets NaN. All arithmetic in single precision, the renderers' own equalisation:
    pix_bin(x, y, shape, equalise=True) is equalise(pix_bin(x, y, shape)), bit for bit.
    """
    a = np.asarray(counts)
    if a.dtype != np.uint16:
        raise ArgumentTypeError(f"counts must be uint16 (the renderers' counts), not {a.dtype}")
    if a.size > _MAX_COUNT:
        raise ArgumentValueError(f"counts may have at most {_MAX_COUNT} cells")
    flat = np.ascontiguousarray(a).reshape(-1)
    _, levels = _histogram.equalise(flat, True)
    return levels.reshape(a.shape)


def _number(value, name):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise ArgumentTypeError(f"{name} must be a real number, not {type(value).__name__}")
    return float(value)


def _colormap(colormap):
    if callable(colormap) and hasattr(colormap, "N"):
        # A matplotlib colormap: its N colours.
        colormap = colormap(np.linspace(0.0, 1.0, colormap.N))[:, :3]
    cmap = np.asarray(colormap)
    if cmap.dtype.kind not in "fiub":
        raise ArgumentTypeError(f"colormap must hold real numbers, not {cmap.dtype}")
    if cmap.ndim != 2 or cmap.shape[1] != 3 or cmap.shape[0] < 1:
        raise ArgumentValueError(f"colormap must be N x 3 (one RGB row per colour, N >= 1), not {cmap.shape}")
    return np.asfortranarray(cmap, dtype=np.float64)


def rgb_split(image, colormap, vmin=None, vmax=None):
    """Colour an image through a colormap.

    Parameters
    ----------
    image : array_like of real numbers, any shape
        Converted to float32 as MATLAB's single() does.
    colormap : array_like of shape (N, 3), or a matplotlib colormap
        One RGB row per colour, intensities normally in [0, 1] (as matplotlib's
        colormap(numpy.linspace(0, 1, N))[:, :3] gives them); a matplotlib colormap gives
        its N colours.
    vmin, vmax : float, optional
        The values mapped onto the first and the last colour, rounded to single precision.
        Without vmin and vmax the image's own least and greatest values are taken (NaN
        passed over); vmax alone is not taken: give vmin too.

    Returns
    -------
    uint8 numpy.ndarray of shape image.shape + (3,): the red, green and blue of each
    element, as imshow and image writers take an RGB image. An element v gets the colour
    in row floor(t * (N - 1)) of the colormap, t = (v - vmin) * (1 / (vmax - vmin)) in
    single precision, clamped to [0, 1] (NaN gives 0): the last colour only at t = 1. A
    channel is the low 8 bits of trunc(intensity * 255) (1.0 gives 255, 0.5 gives 127).
    vmin above vmax reverses the mapping.
    """
    img = _single(image, "image")
    cmap = _colormap(colormap)
    limits = []
    if vmin is not None:
        limits.append(_number(vmin, "vmin"))
        if vmax is not None:
            limits.append(_number(vmax, "vmax"))
    elif vmax is not None:
        raise ArgumentValueError("vmax was given without vmin: give both (vmin=numpy.nanmin(image), say)")
    if img.size > _MAX_COUNT:
        raise ArgumentValueError(f"image may have at most {_MAX_COUNT} elements")
    # The module reads column-major data: image.T is the same data in that order.
    r, g, b = _module_call(raw.rgb_split, img.T, cmap, *limits, nargout=3)
    rgb = np.empty(img.shape + (3,), dtype=np.uint8)
    for c, channel in enumerate((r, g, b)):
        rgb[..., c] = channel.reshape(img.shape[::-1], order="F").T
    return rgb


class Linked(NamedTuple):
    """What trail_fuse returns: the merged table, one row per connected set, in the input
    order of each set's last localisation, and the set of every input localisation."""

    coords: np.ndarray  #: (M, D) float32: inverse-variance weighted mean positions
    se: np.ndarray  #: (M, D) float32: their standard errors
    count: np.ndarray  #: (M,) uint32: localisations in the set
    last_frame: np.ndarray  #: (M,) uint32: frame of the set's last localisation
    averaged: Optional[np.ndarray]  #: (M, A) float32 weighted means of `averaged`, or None
    averaged_se: Optional[np.ndarray]  #: (M, A) float32: their standard errors, or None
    added: Optional[np.ndarray]  #: (M, B) float32 sums of `added`, or None
    id: np.ndarray  #: (M,) uint32: the set's ID
    row_id: np.ndarray  #: (N,) uint32: the set ID of every input localisation, in input order


class LinkedTable(NamedTuple):
    """What trail_fuse returns for a pandas DataFrame."""

    merged: "pandas.DataFrame"  # noqa: F821
    row_id: "pandas.Series"  # noqa: F821


def _table(values, name, n, allow_none=True):
    if values is None:
        if not allow_none:
            raise ArgumentValueError(f"{name} is required")
        return None
    a = _single(values, name)
    if a.ndim == 1:
        a = a[:, None]
    if a.ndim != 2 or a.shape[0] != n:
        raise ArgumentValueError(f"{name} must have one row per localisation ({n}), not shape {a.shape}")
    if a.size > _MAX_COUNT or a.shape[1] > _MAX_COUNT:
        raise ArgumentValueError(f"{name} is too large: at most {_MAX_COUNT} values")
    return a


def _frames(frame, n):
    f = np.asarray(frame)
    if f.ndim != 1 or f.size != n:
        raise ArgumentValueError(f"frame must be one-dimensional with one frame per localisation ({n}), "
                                 f"not of shape {f.shape}")
    if f.dtype.kind not in "iuf" and f.dtype != np.bool_:
        raise ArgumentTypeError(f"frame must hold whole numbers, not {f.dtype}")
    if f.size and f.dtype != np.uint32:
        if f.dtype.kind == "f" and not np.all(np.isfinite(f) & (f == np.floor(f))):
            raise ArgumentValueError("frame must hold whole numbers")
        if f.min() < 0 or f.max() > 4294967295:
            raise ArgumentValueError("frame numbers must lie in 0 .. 4294967295")
    return f.astype(np.uint32, copy=False)


def _link_arrays(coords, se, frame, significance, max_distance, max_frame_gap, averaged, averaged_se, added,
                 first_id):
    c = _single(coords, "coords")
    if c.ndim == 1:
        c = c[:, None]
    if c.ndim != 2 or c.shape[1] > 3:
        raise ArgumentValueError(f"coords must be N x D with D from 1 to 3, not of shape {c.shape}")
    n = c.shape[0]
    if n > _MAX_COUNT:
        raise ArgumentValueError(f"at most {_MAX_COUNT} localisations")
    s = _table(se, "se", n, allow_none=False)
    if s.shape != c.shape:
        raise ArgumentValueError(f"se must have the shape of coords {c.shape}, not {s.shape}")
    f = _frames(frame, n)
    ave = _table(averaged, "averaged", n)
    ave_se = _table(averaged_se, "averaged_se", n)
    if (ave is None) != (ave_se is None) or (ave is not None and ave.shape != ave_se.shape):
        raise ArgumentValueError("averaged and averaged_se go together, of one shape")
    add = _table(added, "added", n)
    if isinstance(first_id, (bool, np.bool_)) or not isinstance(first_id, (int, np.integer)):
        raise ArgumentTypeError(f"first_id must be an int, not {type(first_id).__name__}")
    if not -2147483647 <= first_id <= 2147483648:
        raise ArgumentValueError(f"first_id must lie in -2147483647 .. 2147483648 (the module's int32), not {first_id}")
    los, distance, gap = (_number(significance, "significance"), _number(max_distance, "max_distance"),
                          _number(max_frame_gap, "max_frame_gap"))

    # The module scans forward in frame order; rows in another order are sorted first
    # (stably, so rows of one frame keep their order) and the per-row IDs put back.
    order = None
    if n > 1 and np.any(f[1:] < f[:-1]):
        order = np.argsort(f, kind="stable")
        c, s, f = c[order], s[order], f[order]
        ave, ave_se, add = (None if a is None else a[order] for a in (ave, ave_se, add))
    # Averaged parameters without rows or columns count as none for the module, which then
    # gives 1 x 1 placeholders.
    ave_given = ave is not None and ave.size > 0
    empty = np.zeros((0, 0), np.float32)
    outputs = _module_call(
        raw.trail_fuse, los, np.asfortranarray(c), np.asfortranarray(s), f,
        np.asfortranarray(ave) if ave_given else empty, np.asfortranarray(ave_se) if ave_given else empty,
        np.zeros((n, 0), np.float32) if add is None else np.asfortranarray(add), distance, gap,
        float(first_id) - 1.0, nargout=9)
    coords_out, se_out, count, last, ave_out, ave_se_out, add_out, row_id, set_id = outputs
    if ave is not None and not ave_given:
        ave_out, ave_se_out = (np.zeros((coords_out.shape[0], ave.shape[1]), np.float32) for _ in range(2))
    row_id = row_id[:, 0]
    if order is not None:
        back = np.empty_like(row_id)
        back[order] = row_id
        row_id = back
    return Linked(coords_out, se_out, count[:, 0], last[:, 0], ave_out if ave is not None else None,
                  ave_se_out if ave is not None else None, add_out if add is not None else None, set_id[:, 0], row_id)


def _is_frame(table):
    return type(table).__module__.startswith("pandas") and hasattr(table, "columns")


def _columns(names):
    if names is None:
        return []
    return [names] if isinstance(names, str) else list(names)


def trail_fuse(coords, se=None, frame=None, *, max_distance, max_frame_gap=1, significance=0.01, averaged=None,
               averaged_se=None, added=None, first_id=1, columns=None):
    """Link each emitter's localisations across nearby frames and merge them.

    In frame order, each localisation is merged into the first later one within
    max_frame_gap frames (in another frame) that lies within max_distance on every axis
    and in Euclidean distance and passes a chi-square test of positional consistency at
    the significance level; the later one carries the merged values on, so a connected
    set grows frame by frame and comes out as one row, at the place of its last member.
    Positions and averaged parameters are combined by inverse-variance weighted mean,
    added parameters by sum. All arithmetic in single precision.

    Parameters
    ----------
    coords : array_like, (N, D) with D from 1 to 3 (or (N,) for one axis)
        Positions, one row per localisation, one column per axis.
    se : array_like, the shape of coords
        Their standard errors (sigmas), in the same units.
    frame : array_like of whole numbers, (N,)
        Frame numbers from 0 to 4294967295, any integer or float class. Rows need not be
        in frame order: they are sorted (stably) first, and row_id comes back in the
        caller's order.
    max_distance : float
        The largest distance joined (per axis and Euclidean), rounded to single.
    max_frame_gap : float
        The largest frame difference between consecutive members of a set (1 by default:
        adjacent frames only, as locmex_link's MaxFrameGap); truncated toward zero, then
        saturated to int32; inf for no limit.
    significance : float
        The level of the consistency test (0.01 by default): 0 lets every pair pass,
        above 1 none.
    averaged, averaged_se : array_like, (N, A), optional
        Parameters combined by inverse-variance weighted mean, and their standard errors.
    added : array_like, (N, B), optional
        Parameters combined by sum (photon counts, say).
    first_id : int
        The first set ID issued (1 by default), from -2**31 + 1 to 2**31; IDs run
        first_id, first_id + 1, ... (as uint32, wrapping) for the sets of two or more in
        the order they were started, then for the single localisations in input order.
    columns : list of str, optional
        With a pandas DataFrame as coords: the names of its coordinate columns; se,
        frame, averaged, averaged_se and added then name its columns too.

    All arrays are converted to float32 as MATLAB's single() does (frames to uint32).

    Returns
    -------
    Linked, a named tuple: coords (M, D), se (M, D), count (M,), last_frame (M,),
    averaged and averaged_se (M, A) or None, added (M, B) or None, id (M,) (the set
    IDs), one row per set in the order of each set's last localisation, and row_id (N,):
    the set ID of every input localisation, in the caller's order.

    With a DataFrame, LinkedTable (merged, row_id): merged a DataFrame of the merged rows
    under the input's column names (the frame column holds each set's last frame) plus
    the columns "count" and "id", and row_id a Series of every input row's set ID, on the
    input's index.
    """
    if _is_frame(coords):
        return _trail_fuse_frame(coords, se, frame, columns, averaged, averaged_se, added, dict(
            max_distance=max_distance, max_frame_gap=max_frame_gap, significance=significance, first_id=first_id))
    if columns is not None:
        raise ArgumentTypeError("columns names the columns of a pandas DataFrame given as coords")
    if se is None or frame is None:
        raise ArgumentValueError("se and frame are required")
    return _link_arrays(coords, se, frame, significance, max_distance, max_frame_gap, averaged, averaged_se, added,
                        first_id)


def _trail_fuse_frame(table, se, frame, columns, averaged, averaged_se, added, options):
    import pandas

    names = {"columns": _columns(columns), "se": _columns(se), "averaged": _columns(averaged),
             "averaged_se": _columns(averaged_se), "added": _columns(added)}
    if not isinstance(frame, str):
        raise ArgumentTypeError("with a DataFrame, frame must name its frame column")
    if not names["columns"] or len(names["se"]) != len(names["columns"]):
        raise ArgumentValueError("with a DataFrame, columns and se must name as many columns, at least one")
    missing = [c for group in names.values() for c in group if c not in table.columns] + (
        [frame] if frame not in table.columns else [])
    if missing:
        raise ArgumentValueError(f"the DataFrame has no column {missing[0]!r}")

    def part(key):
        return table[names[key]].to_numpy() if names[key] else None

    linked = _link_arrays(part("columns"), part("se"), table[frame].to_numpy(), options["significance"],
                          options["max_distance"], options["max_frame_gap"], part("averaged"), part("averaged_se"),
                          part("added"), options["first_id"])
    data = {}
    for key, values in (("columns", linked.coords), ("se", linked.se), ("averaged", linked.averaged),
                        ("averaged_se", linked.averaged_se), ("added", linked.added)):
        for k, name in enumerate(names[key]):
            data[name] = values[:, k]
    data[frame] = linked.last_frame
    data["count"] = linked.count
    data["id"] = linked.id
    return LinkedTable(pandas.DataFrame(data), pandas.Series(linked.row_id, index=table.index, name="id"))


class Assignment(NamedTuple):
    """What pair_solve returns."""

    col_of_row: np.ndarray  #: (n,) intp: the column assigned to each row
    row_of_col: np.ndarray  #: (n,) intp: the row assigned to each column (the inverse)
    u: np.ndarray  #: (n,) float64: row duals
    v: np.ndarray  #: (n,) float64: column duals (prices)
    total: float  #: the cost of the assignment, summed in row order


def pair_solve(costs):
    """Minimum-cost assignment of n rows to n columns over the allowed pairs.

    Parameters
    ----------
    costs : scipy.sparse matrix (n x n), or array_like (n x n)
        Sparse: its stored entries are the allowed pairs, explicit zeros included (a zero
        cost is a cost); a row's entries in their storage order decide ties. Dense: the
        finite entries are allowed, inf and NaN mark a pair that is not. Costs are
        float64, finite and at most 1e270 in magnitude.

    Returns
    -------
    Assignment, a named tuple: col_of_row and row_of_col (0-based, each the other's
    inverse), the duals u and v (u[i] + v[col_of_row[i]] is row i's cost in its column,
    and every allowed entry's reduced cost c - u[i] - v[j] is at least zero to within
    rounding), and total, the sum of the assigned costs in row order (as the solver sums
    it).

    Raises locmex.ModuleInputError with the module's identifier when no complete
    assignment exists over the allowed pairs ("pairsolve:Infeasible"), when a row or a
    column has none ("pairsolve:EmptyRow", "pairsolve:EmptyColumn"), or when a sparse
    matrix lists a pair twice ("pairsolve:DuplicateEntry").

    The shortest augmenting path method of R. Jonker and A. Volgenant, Computing 38
    (1987) 325-340.
    """
    m = _costs(costs)
    n = m.shape[0]
    cc = np.ascontiguousarray(m.data, dtype=np.float64)
    kk = (m.indices.astype(np.int64) + 1).astype(np.int32)
    first = np.concatenate(([0], m.indptr)).astype(np.int32)
    x, y, u, v = _module_call(raw.pair_solve, float(n), np.zeros((0, 0)), cc, kk, first, nargout=4)
    col_of_row = x[1:, 0].astype(np.intp) - 1
    row_of_col = y[1:, 0].astype(np.intp) - 1
    # Row i's entry in its column, in row order: the solver's own sum, 0.0 + c1 + c2 ...
    rows = np.repeat(np.arange(n), np.diff(m.indptr))
    assigned = cc[m.indices == col_of_row[rows]]
    total = float(np.cumsum(np.concatenate(([0.0], assigned)))[-1])
    return Assignment(col_of_row, row_of_col, u[1:, 0], v[1:, 0], total)


def _costs(costs):
    import scipy.sparse

    if scipy.sparse.issparse(costs):
        if np.iscomplexobj(costs.data) or costs.dtype.kind not in "fiub":
            raise ArgumentTypeError(f"costs must be real, not {costs.dtype}")
        m = scipy.sparse.csr_matrix(costs)
    else:
        a = np.asarray(costs)
        if a.dtype.kind not in "fiub":
            raise ArgumentTypeError(f"costs must be real, not {a.dtype}")
        if a.ndim != 2:
            raise ArgumentValueError(f"costs must be n x n, not of shape {a.shape}")
        allowed = np.isfinite(a) if a.dtype.kind == "f" else np.ones(a.shape, bool)
        rows, cols = np.nonzero(allowed)
        m = scipy.sparse.csr_matrix((a[rows, cols].astype(np.float64), (rows, cols)), shape=a.shape)
    if m.shape[0] != m.shape[1]:
        raise ArgumentValueError(f"costs must be square (n x n), not {m.shape[0]} x {m.shape[1]}")
    if m.shape[0] > 2147483645 or m.nnz > _MAX_COUNT:
        raise ArgumentValueError("costs is too large for the solver")
    return m
