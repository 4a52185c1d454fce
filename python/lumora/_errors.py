"""The exceptions and the warning category of the lumora package.

Every failure of a codec call raises a subclass of :class:`Error`, one per
status of the codec; the exception carries the codec's message, the status
name and the warnings the call had seen before it failed.
"""

__all__ = [
    "Error", "InvalidArgumentError", "NotPngError", "CorruptError", "TruncatedError",
    "LimitError", "NoMemoryError", "IoError", "UnsupportedError", "PngWarning",
]


class Error(Exception):
    """A decode, probe or encode failed.

    Attributes: ``message`` (the codec's text), ``status`` (the codec's status
    name, e.g. ``"CORRUPT"``) and ``warnings`` (a list of the warnings seen
    before the failure).
    """

    status = None

    def __init__(self, message, status=None, warnings=()):
        super().__init__(message)
        self.message = message
        if status is not None:
            self.status = status
        self.warnings = list(warnings)

    def __reduce__(self):
        # Whole across processes (a Dask worker's failure reaches the client).
        return (type(self), (self.message, self.status, self.warnings))


class InvalidArgumentError(Error, ValueError):
    """An argument the codec cannot take: a bad option, shape, dtype or buffer."""
    status = "INVALID_ARGUMENT"


class NotPngError(Error):
    """The input does not start with the PNG signature."""
    status = "NOT_PNG"


class CorruptError(Error):
    """The datastream breaks the format's rules (or, with ``strict``, warned)."""
    status = "CORRUPT"


class TruncatedError(Error):
    """The input ends before the datastream does."""
    status = "TRUNCATED"


class LimitError(Error):
    """The image is larger than the limits allow (refused before allocating)."""
    status = "LIMIT"


class NoMemoryError(Error, MemoryError):
    """The allocator returned nothing."""
    status = "NO_MEMORY"


class IoError(Error, OSError):
    """Reading or writing a file failed."""
    status = "IO"

    def __init__(self, message, status=None, warnings=()):
        Error.__init__(self, message, status, warnings)


class UnsupportedError(Error):
    """A valid datastream the codec cannot decode (an unknown critical chunk)."""
    status = "UNSUPPORTED"


class PngWarning(UserWarning):
    """A warning of the codec about a call that succeeded."""


_BY_STATUS = {cls.status: cls for cls in (
    InvalidArgumentError, NotPngError, CorruptError, TruncatedError, LimitError,
    NoMemoryError, IoError, UnsupportedError)}


def error_class(status):
    """The exception class of a status name (``Error`` for one not known)."""
    return _BY_STATUS.get(status, Error)
