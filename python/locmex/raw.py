"""The six modules exactly as MATLAB calls them.

``locmex.raw.<function>(*args, nargout=None)`` calls the module's own gateway, compiled
from the same sources with the same flags as the Linux MATLAB module, with the arguments
as MATLAB arrays. Every check, every error and every bit of every result is the MEX
function's; ``help(<function>)`` in MATLAB (or the function's help file in the toolbox)
tells its inputs and outputs.

Arguments stand for MATLAB arrays:

* a numpy array's dtype gives the class: float64 double, float32 single, int8 ... uint64
  the integer classes, complex128 and complex64 complex double and single, bool logical;
  its shape is MATLAB's dimensions (a 0-d array is 1 x 1, a 1-D array of n elements a
  column, n x 1). Arrays in Fortran order, aligned and of the machine's byte order are
  read in place; others are copied first. No input is ever written.
* a Python float or int is a double scalar, a bool a logical one, a complex a complex
  double; a str is a char row ('' is 0 x 0); a numpy array of dtype '<U1' a char array of
  its shape;
* a scipy.sparse matrix is sparse (double, complex double or logical);
* a list is a 1 x n cell, a numpy object array a cell of its shape, a dict a 1 x 1
  struct, a numpy structured array a struct of its shape (the modules look only at the
  class of these).

``nargout`` is the number of outputs asked for, MATLAB's nargout; None asks for all the
function has (trail_fuse 9, pair_solve 4, pix_bin 2, voxbin 2, stamp_map 1, rgb_split 3).
The result is a tuple of nargout numpy arrays of the module's classes and MATLAB's
dimensions, in Fortran order, which own the module's output memory (nothing is copied).
With nargout=0 it holds the one output the module may give anyway (MATLAB's ans), or
nothing.

A module's error raises locmex.Error, whose ``identifier`` and ``message`` are what the
module passed (message-only modules give an empty identifier); a requested output the
module leaves unset raises MATLAB's "MATLAB:unassignedOutputs". A value that stands for
no MATLAB array (None, float16, ...) raises locmex.ArgumentTypeError.

Each call runs its module on the calling thread with the interpreter lock released, so
calls from several threads run side by side.
"""

import operator

from . import _pair_solve, _pix_bin, _rgb_split, _stamp_map, _trail_fuse, _voxbin
from ._errors import ArgumentTypeError, ArgumentValueError, Error
from ._prepare import prepare

__all__ = ["trail_fuse", "pair_solve", "pix_bin", "voxbin", "stamp_map", "rgb_split"]

_MAX_NARGOUT = 1000


def _count(nargout, default):
    if nargout is None:
        return default
    try:
        n = operator.index(nargout)
    except TypeError:
        raise ArgumentTypeError(f"nargout must be an int, not {type(nargout).__name__}") from None
    if not 0 <= n <= _MAX_NARGOUT:
        raise ArgumentValueError(f"nargout must be from 0 to {_MAX_NARGOUT}, not {n}")
    return n


def _caller(extension, name, outputs, usage):
    def call(*args, nargout=None):
        n = _count(nargout, outputs)
        prepared = [prepare(a, f"{name} input {k + 1}") for k, a in enumerate(args)]
        results, error = extension.call(n, prepared)
        if error is not None:
            raise Error(*error)
        return results

    call.__name__ = call.__qualname__ = name
    call.__module__ = __name__
    call.__doc__ = f"""{usage}

The {name} module through its MEX gateway: see the module docstring of locmex.raw for how
arguments stand for MATLAB arrays, and MATLAB's help {name} for the inputs and outputs.
nargout=None asks for all {outputs} outputs. Returns a tuple of numpy arrays; a module
error raises locmex.Error."""
    return call


trail_fuse = _caller(
    _trail_fuse, "trail_fuse", 9,
    "(Coord_out, Coord_SE_out, NumConnected_out, FrameNum_out, P_Ave_out, P_Ave_SE_out, P_Add_out, ConID_all, "
    "ConID_out) = trail_fuse(LOS, Coord_in, Coord_SE_in, FrameNum, P_Ave_in, P_Ave_SE_in, P_Add_in, "
    "MaxDistance, MaxFrameGap, MaxConID)")
pair_solve = _caller(
    _pair_solve, "pair_solve", 4, "(x, y, u, v) = pair_solve(n, unused, cc, kk, first)")
pix_bin = _caller(_pix_bin, "pix_bin", 2, "(counts, levels) = pix_bin(sizeX, sizeY, X, Y, UseHistEqual)")
voxbin = _caller(_voxbin, "voxbin", 2, "(counts, levels) = voxbin(sizeX, sizeY, sizeZ, X, Y, Z, UseHistEqual)")
stamp_map = _caller(_stamp_map, "stamp_map", 1, "(img,) = stamp_map(sizeY, sizeX, Y, X, T)")
rgb_split = _caller(_rgb_split, "rgb_split", 3, "(r, g, b) = rgb_split(image, colormap, minvalue, maxvalue)")
