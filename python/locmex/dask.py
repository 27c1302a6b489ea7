"""Rendering tables that outgrow one machine, on Dask.

pix_bin and voxbin take dask arrays of coordinates (or the columns of a dask DataFrame)
and render each chunk with the same module as locmex.pix_bin and locmex.voxbin, on
whichever workers hold the chunks, then add the chunk images in a tree. Counts add as
uint16 (modulo 65536, as the module counts), so the sum equals one call on the whole table
bit for bit, whatever the chunks; the equalisation, when asked for, is applied once to the
sum (locmex.equalise), which equals equalise=True on the whole table.

The result is a dask array of the image (one chunk); compute() it, with a
distributed.Client for a cluster. Workers need locmex installed.
"""

import functools

import dask
import dask.array as da
import numpy as np

from . import _api
from ._errors import ArgumentValueError


def _parts(coordinates):
    """One tuple of chunks per part of the table: the chunks of dask arrays (rechunked
    to the first one's), or the partitions of dask Series."""
    if all(hasattr(c, "npartitions") and hasattr(c, "to_delayed") and not isinstance(c, da.Array)
           for c in coordinates):
        if len({c.npartitions for c in coordinates}) != 1:
            raise ArgumentValueError("the columns must come from one dask DataFrame (as many partitions)")
        return list(zip(*(c.to_delayed() for c in coordinates)))
    arrays = [da.asarray(c) for c in coordinates]
    if any(a.ndim != 1 for a in arrays):
        raise ArgumentValueError("the coordinates must be one-dimensional")
    if len({a.shape for a in arrays}) != 1:
        raise ArgumentValueError(f"the coordinates hold different numbers of values: {[a.size for a in arrays]}")
    first = arrays[0]
    arrays = [first] + [a.rechunk(first.chunks) for a in arrays[1:]]
    return list(zip(*(a.to_delayed().ravel() for a in arrays)))


def _add(*images):
    # uint16 plus uint16 stays uint16: the counts wrap as the module's do.
    return functools.reduce(np.add, images)


def _tree_sum(images, split_every):
    while len(images) > 1:
        images = [dask.delayed(_add, pure=True)(*images[k:k + split_every])
                  for k in range(0, len(images), split_every)]
    return images[0]


def _render(render, coordinates, shape, equalise, outside, split_every):
    if split_every < 2:
        raise ArgumentValueError(f"split_every must be at least 2, not {split_every}")
    shape = _api._shape(shape, len(coordinates))
    images = [dask.delayed(render, pure=True)(*part, shape, outside=outside) for part in _parts(coordinates)]
    if not images:
        images = [dask.delayed(render, pure=True)(*([np.zeros(0, np.float32)] * len(coordinates)), shape)]
    total = _tree_sum(images, split_every)
    if equalise:
        total = dask.delayed(_api.equalise, pure=True)(total)
    return da.from_delayed(total, shape=shape, dtype=np.float32 if equalise else np.uint16)


def pix_bin(x, y, shape, equalise=False, *, outside="drop", split_every=8):
    """locmex.pix_bin over a table held in chunks: a dask array of the image.

    x, y are dask arrays of one dimension (y is rechunked to x's chunks), or two columns
    of one dask DataFrame; the image, indexed [y, x], has shape (rows, columns), and
    equalise and outside are those of locmex.pix_bin. split_every chunk images are
    added at each level of the tree. Equal to locmex.pix_bin on the concatenated
    coordinates, bit for bit.
    """
    return _render(_api.pix_bin, [x, y], shape, equalise, outside, split_every)


def voxbin(x, y, z, shape, equalise=False, *, outside="drop", split_every=8):
    """locmex.voxbin over a table held in chunks: a dask array of the volume.

    x, y, z as in pix_bin; the volume, indexed [z, y, x], has shape (planes, rows,
    columns). Equal to locmex.voxbin on the concatenated coordinates, bit for bit.
    """
    return _render(_api.voxbin, [x, y, z], shape, equalise, outside, split_every)
