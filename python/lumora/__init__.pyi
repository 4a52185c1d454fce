import os
from typing import Any, BinaryIO, Dict, List, Literal, Optional, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str

Source = Union[bytes, bytearray, memoryview, str, "os.PathLike[str]", "os.PathLike[bytes]", BinaryIO, Any]
Metadata = Dict[str, Any]
Pixels = npt.NDArray[Union[np.uint8, np.uint16]]
Format = Literal["native", "gray8", "ga8", "rgb8", "rgba8", "bgr8", "bgra8", "argb8", "gray16",
                 "ga16", "rgb16", "rgba16", "rgba8-premultiplied", "rgba8_premultiplied"]
Filter = Union[Literal["default", "adaptive", "exhaustive", "none", "sub", "up", "average",
                       "paeth"], int]
Effort = Literal["fast", "default", "max"]
Crc = Literal["default", "strict", "ignore"]

FORMATS: Tuple[str, ...]
FILTERS: Tuple[str, ...]
EFFORTS: Tuple[str, ...]
METADATA_KEYS: Dict[str, str]

class Error(Exception):
    message: str
    status: Optional[str]
    warnings: List[str]
    def __init__(self, message: str, status: Optional[str] = ..., warnings: Any = ...) -> None: ...

class InvalidArgumentError(Error, ValueError): ...
class NotPngError(Error): ...
class CorruptError(Error): ...
class TruncatedError(Error): ...
class LimitError(Error): ...
class NoMemoryError(Error, MemoryError): ...
class IoError(Error, OSError): ...
class UnsupportedError(Error): ...
class PngWarning(UserWarning): ...

@overload
def probe(src: Source, format: Format = ..., *, return_warnings: Literal[False] = ...) -> Dict[str, Any]: ...
@overload
def probe(src: Source, format: Format = ..., *, return_warnings: Literal[True]) -> Tuple[Dict[str, Any], List[str]]: ...

@overload
def decode(src: Source, format: Format = ..., *, unpack: bool = ..., screen_gamma: Optional[float] = ...,
           background: Optional[Tuple[int, int, int]] = ..., crc: Crc = ..., strict: bool = ...,
           keep_unknown: bool = ..., metadata: Literal[False] = ...,
           return_warnings: Literal[False] = ..., max_width: Optional[int] = ...,
           max_height: Optional[int] = ..., max_pixels: Optional[int] = ...,
           max_decoded_bytes: Optional[int] = ..., max_chunk_bytes: Optional[int] = ...,
           max_chunk_total: Optional[int] = ..., max_chunk_count: Optional[int] = ...) -> Pixels: ...
@overload
def decode(src: Source, format: Format = ..., *, unpack: bool = ..., screen_gamma: Optional[float] = ...,
           background: Optional[Tuple[int, int, int]] = ..., crc: Crc = ..., strict: bool = ...,
           keep_unknown: bool = ..., metadata: bool = ..., return_warnings: bool = ...,
           max_width: Optional[int] = ..., max_height: Optional[int] = ...,
           max_pixels: Optional[int] = ..., max_decoded_bytes: Optional[int] = ...,
           max_chunk_bytes: Optional[int] = ..., max_chunk_total: Optional[int] = ...,
           max_chunk_count: Optional[int] = ...) -> Union[Pixels, Tuple[Any, ...]]: ...

def decode_into(src: Source, out: Pixels, format: Optional[Format] = ..., *, unpack: bool = ...,
                screen_gamma: Optional[float] = ..., background: Optional[Tuple[int, int, int]] = ...,
                crc: Crc = ..., strict: bool = ..., keep_unknown: bool = ...,
                metadata: bool = ..., return_warnings: bool = ...,
                max_width: Optional[int] = ..., max_height: Optional[int] = ...,
                max_pixels: Optional[int] = ..., max_decoded_bytes: Optional[int] = ...,
                max_chunk_bytes: Optional[int] = ..., max_chunk_total: Optional[int] = ...,
                max_chunk_count: Optional[int] = ...) -> Union[Pixels, Tuple[Any, ...]]: ...

@overload
def encode(array: npt.ArrayLike, format: Optional[Format] = ..., *, level: Optional[int] = ...,
           effort: Optional[Effort] = ..., filter: Optional[Filter] = ..., interlace: bool = ...,
           threads: Optional[int] = ..., reduce: bool = ..., metadata: Optional[Metadata] = ...,
           strategy: Optional[int] = ..., mem_level: Optional[int] = ...,
           bit_depth: Optional[int] = ..., color_type: Optional[int] = ...,
           return_warnings: Literal[False] = ...) -> bytes: ...
@overload
def encode(array: npt.ArrayLike, format: Optional[Format] = ..., *, level: Optional[int] = ...,
           effort: Optional[Effort] = ..., filter: Optional[Filter] = ..., interlace: bool = ...,
           threads: Optional[int] = ..., reduce: bool = ..., metadata: Optional[Metadata] = ...,
           strategy: Optional[int] = ..., mem_level: Optional[int] = ...,
           bit_depth: Optional[int] = ..., color_type: Optional[int] = ...,
           return_warnings: Literal[True]) -> Tuple[bytes, List[str]]: ...

def encode_file(path: Union[str, "os.PathLike[str]", "os.PathLike[bytes]"], array: npt.ArrayLike,
                format: Optional[Format] = ..., *, level: Optional[int] = ...,
                effort: Optional[Effort] = ..., filter: Optional[Filter] = ...,
                interlace: bool = ..., threads: Optional[int] = ..., reduce: bool = ...,
                metadata: Optional[Metadata] = ..., strategy: Optional[int] = ...,
                mem_level: Optional[int] = ..., bit_depth: Optional[int] = ...,
                color_type: Optional[int] = ..., return_warnings: bool = ...) -> Optional[List[str]]: ...
