"""locmex for Python: the six modules of the MATLAB toolbox, bit for bit.

locmex.raw calls each module exactly as MATLAB does (the same arguments, classes, errors
and results); the functions here take numpy arrays with numpy's conventions:

  trail_fuse   link one emitter's localisations across nearby frames and merge them
  pair_solve   sparse linear assignment, with the duals
  pix_bin      2D histogram image of localisations, optionally equalised
  voxbin       3D histogram volume
  stamp_map    image of a value (the frame, say) of the last localisation in each pixel
  rgb_split    colour an image through a colormap
  equalise     the renderers' histogram equalisation of a count image

locmex.dask renders dask arrays chunk by chunk on a cluster.
"""

from . import raw
from ._api import (Assignment, Linked, LinkedTable, equalise, pair_solve, pix_bin, rgb_split, stamp_map, trail_fuse,
                   voxbin)
from ._errors import ArgumentTypeError, ArgumentValueError, Error, ModuleInputError
from ._version import __version__

# help() and pickling name them where users find them.
for _name in ("trail_fuse", "pair_solve", "pix_bin", "voxbin", "stamp_map", "rgb_split", "equalise", "Linked",
              "LinkedTable", "Assignment", "Error", "ModuleInputError", "ArgumentTypeError", "ArgumentValueError"):
    globals()[_name].__module__ = __name__
del _name

__all__ = ["raw", "trail_fuse", "pair_solve", "pix_bin", "voxbin", "stamp_map", "rgb_split", "equalise", "Linked",
           "LinkedTable", "Assignment", "Error", "ModuleInputError", "ArgumentTypeError", "ArgumentValueError",
           "__version__"]
