"""Small PNG datastreams built chunk by chunk, for fixtures that show one
fault each."""
import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunk(name, data=b"", crc=None):
    name = name.encode("latin-1") if isinstance(name, str) else name
    if crc is None:
        crc = zlib.crc32(name + data)
    return struct.pack(">I", len(data)) + name + data + struct.pack(">I", crc & 0xffffffff)


def ihdr(width, height, depth=8, color=6, interlace=0):
    return chunk("IHDR", struct.pack(">IIBBBBB", width, height, depth, color, 0, 0, interlace))


def png(width, height, rows=None, depth=8, color=6, extra=b"", after=b""):
    """A complete file; `rows` are the filtered rows (filter byte first),
    by default all zero."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color]
    if rows is None:
        row = 1 + (width * channels * depth + 7) // 8
        rows = b"\0" * (row * height)
    return (SIGNATURE + ihdr(width, height, depth, color) + extra +
            chunk("IDAT", zlib.compress(rows)) + after + chunk("IEND"))


def bomb(width, height, color=6):
    """A header promising a huge image, with a few bytes of image data."""
    return SIGNATURE + ihdr(width, height, 8, color) + chunk("IDAT", zlib.compress(b"\0" * 64)) + \
        chunk("IEND")
