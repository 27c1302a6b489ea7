"""Python values as the MATLAB arrays a module receives.

Each value becomes (class id, dimensions, sparse, real data, imaginary data), the data as
one-dimensional contiguous arrays of the stored elements in column-major order, which the
extensions hand to the module without copying them again.
"""

import numpy as np

from ._errors import ArgumentTypeError, ArgumentValueError

# MATLAB's class ids.
LOGICAL, CHAR, DOUBLE, SINGLE = 3, 4, 6, 7
CELL, STRUCT = 1, 2

_CLASS_OF = {
    np.dtype(np.bool_): LOGICAL,
    np.dtype(np.float64): DOUBLE,
    np.dtype(np.float32): SINGLE,
    np.dtype(np.int8): 8,
    np.dtype(np.uint8): 9,
    np.dtype(np.int16): 10,
    np.dtype(np.uint16): 11,
    np.dtype(np.int32): 12,
    np.dtype(np.uint32): 13,
    np.dtype(np.int64): 14,
    np.dtype(np.uint64): 15,
}
_REAL_OF_COMPLEX = {np.dtype(np.complex128): np.dtype(np.float64), np.dtype(np.complex64): np.dtype(np.float32)}


def _dims(shape):
    # MATLAB arrays have at least two dimensions: a 1-D array is a column.
    if len(shape) == 0:
        return (1, 1)
    if len(shape) == 1:
        return (shape[0], 1)
    return tuple(shape)


def _column_major(a):
    """The elements of a in column-major order, in place where a allows it."""
    if not a.dtype.isnative:
        a = a.astype(a.dtype.newbyteorder("="))
    if not a.flags.aligned:
        a = a.copy(order="F")
    return np.ravel(a, order="F")


def _text(s):
    units = np.frombuffer(s.encode("utf-16-le"), dtype=np.uint16)
    return (CHAR, (1, units.size) if units.size else (0, 0), False, units, None)


def _sparse(x, where):
    import scipy.sparse

    m = scipy.sparse.csc_matrix(x, copy=True)
    if m.dtype == np.float64 or m.dtype == np.bool_:
        cls, real_type = _CLASS_OF[m.dtype], m.dtype
    elif m.dtype == np.complex128:
        cls, real_type = DOUBLE, np.dtype(np.float64)
    else:
        raise ArgumentTypeError(
            f"{where}: a sparse matrix of {m.dtype} has no MATLAB class (MATLAB's sparse arrays are double, "
            "complex double or logical): convert it with .astype(numpy.float64)")
    # MATLAB stores neither zeros nor repeated positions.
    m.sum_duplicates()
    m.eliminate_zeros()
    data = np.ascontiguousarray(m.data)
    if np.iscomplexobj(data):
        return (cls, m.shape, True, np.ascontiguousarray(data.real), np.ascontiguousarray(data.imag))
    return (cls, m.shape, True, data.astype(real_type, copy=False), None)


def _is_sparse(x):
    module = type(x).__module__
    if not module.startswith("scipy.sparse"):
        return False
    import scipy.sparse

    return scipy.sparse.issparse(x)


def _array(a, where):
    kind = a.dtype.kind
    dims = _dims(a.shape)
    if a.dtype in _CLASS_OF:
        return (_CLASS_OF[a.dtype], dims, False, _column_major(a), None)
    if a.dtype in _REAL_OF_COMPLEX:
        real_type = _REAL_OF_COMPLEX[a.dtype]
        return (_CLASS_OF[real_type], dims, False, _column_major(a.real).astype(real_type, copy=False),
                _column_major(a.imag).astype(real_type, copy=False))
    if kind == "U" and a.dtype.itemsize == 4:
        codes = _column_major(a).view(np.uint32)
        if codes.size and codes.max() > 0xFFFF:
            raise ArgumentValueError(f"{where}: a char array holds 16-bit characters; this one holds wider ones")
        return (CHAR, dims, False, codes.astype(np.uint16), None)
    if kind == "O":
        return (CELL, dims, False, None, None)
    if kind == "V" and a.dtype.names is not None:
        return (STRUCT, dims, False, None, None)
    if kind == "U":
        raise ArgumentTypeError(
            f"{where}: a numpy str array stands for a char array only with one character per element "
            "(dtype '<U1'); pass a str for a text")
    raise ArgumentTypeError(f"{where}: numpy {a.dtype} has no MATLAB class")


def prepare(x, where):
    """One argument as the module receives it; where names it in errors."""
    if isinstance(x, np.ndarray):
        return _array(x, where)
    if isinstance(x, str):
        return _text(x)
    if isinstance(x, (bool, np.bool_)):
        return (LOGICAL, (1, 1), False, np.array([x], dtype=np.bool_), None)
    if isinstance(x, np.generic):
        return _array(np.asarray(x), where)
    if isinstance(x, (int, float)):
        try:
            value = float(x)
        except OverflowError:
            raise ArgumentValueError(f"{where}: {x} is too large for a double") from None
        return (DOUBLE, (1, 1), False, np.array([value]), None)
    if isinstance(x, complex):
        return (DOUBLE, (1, 1), False, np.array([x.real]), np.array([x.imag]))
    if isinstance(x, list):
        return (CELL, (1, len(x)), False, None, None)
    if isinstance(x, dict):
        return (STRUCT, (1, 1), False, None, None)
    if _is_sparse(x):
        return _sparse(x, where)
    if x is None:
        raise ArgumentTypeError(f"{where}: None has no MATLAB counterpart (an empty double is numpy.zeros((0, 0)))")
    if hasattr(x, "__array__"):
        return _array(np.asarray(x), where)
    raise ArgumentTypeError(f"{where}: {type(x).__name__} has no MATLAB counterpart")
