"""locmex for Python."""

from . import raw
from ._errors import ArgumentTypeError, ArgumentValueError, Error
from ._version import __version__

