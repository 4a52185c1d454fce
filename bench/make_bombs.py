#!/usr/bin/env python3
"""Writes files that promise far more than they hold, for measuring the
lumora tool's memory under attack: headers claiming huge images over a few
bytes of image data, zTXt and iCCP chunks that inflate enormously, chunk
lengths far past the end of the file, and PAM headers claiming huge images.

    bench/make_bombs.py DIR [COUNT]     # COUNT PNG files (default 100) and 10 PAM files
    bench/make_bombs.py DIR --text      # four files of 4 MB whose zTXt inflates to 4 GiB,
                                        # four with sixteen zTXt of 128 MiB each

Then, for example:
    /usr/bin/time -v build-release/tools/lumora check -j 15 DIR
    /usr/bin/time -v build-release/tools/lumora recompress -j 15 --in-place DIR/*.png
    /usr/bin/time -v build-release/tools/lumora recompress -j 4 --in-place DIR/text-*.png
"""
import os
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data, length=None):
    n = len(data) if length is None else length
    return struct.pack(">I", n) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def ihdr(width, height, depth, color, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color, 0, 0, interlace))


def zeros_deflated(megabytes):
    z = zlib.compressobj(9)
    block = bytes(1 << 20)
    out = [z.compress(block) for _ in range(megabytes)]
    out.append(z.flush())
    return b"".join(out)


def small_image(*extra, after=()):
    idat = chunk(b"IDAT", zlib.compress(bytes(4 * 5)))
    return SIGNATURE + ihdr(4, 4, 8, 0) + b"".join(extra) + idat + b"".join(after) + chunk(b"IEND", b"")


def bombs(count):
    layouts = [(8, 6), (16, 6), (8, 2), (1, 0), (16, 4), (8, 3), (2, 0), (16, 2)]
    sizes = [(100000, 100000), (1000000, 1000000), (60000, 60000), (2147483647, 1), (1, 2147483647),
             (65536, 65536), (40000, 30000)]
    small_idat = chunk(b"IDAT", zlib.compress(bytes(4096)))
    plte = chunk(b"PLTE", bytes(3 * 256))
    files = []
    for i in range(count * 2 // 5):  # huge dimensions, small image data
        w, h = sizes[i % len(sizes)]
        depth, color = layouts[i % len(layouts)]
        body = ihdr(w, h, depth, color, i % 2) + (plte if color == 3 else b"") + small_idat
        files.append(("dims", SIGNATURE + body + chunk(b"IEND", b"")))
    text_bomb = zeros_deflated(256)  # 256 MiB of zeros
    for i in range(count // 5):  # zTXt bombs, before and after the image data
        z = chunk(b"zTXt", b"Comment\0\0" + text_bomb)
        files.append(("ztxt", small_image(z) if i % 2 == 0 else small_image(after=(z,))))
    for i in range(count // 5):  # iCCP bombs
        files.append(("iccp", small_image(chunk(b"iCCP", b"icc\0\0" + text_bomb))))
    while len(files) < count:  # chunk lengths past the end of the file, or invalid
        i = len(files)
        kind = [b"tEXt", b"IDAT", b"zTXt", b"iCCP", b"prIv"][i % 5]
        length = [0x7FFFFFFF, 0x7FFFFFF0, 0x80000000, 0xFFFFFFFF][i % 4]
        head = struct.pack(">I", length) + kind + b"x" * 64
        files.append(("length", SIGNATURE + ihdr(4, 4, 8, 0) + head))
    return files


def pam_bombs():
    out = []
    for i, (w, h) in enumerate([(100000, 100000), (1000000, 1000000), (60000, 60000), (2147483647, 2),
                                (65536, 65536)] * 2):
        depth, maxval = [(4, 255), (3, 65535)][i % 2]
        header = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nENDHDR\n" % (w, h, depth, maxval)
        out.append(header.encode() + bytes(4096))
    return out


def text_bombs():
    """Compressed text far larger than the file: recompress checks each
    chunk by inflating it through a small buffer and copies it as stored."""
    huge = zeros_deflated(4096)  # 4 GiB in about 4 MB
    part = zeros_deflated(128)
    files = []
    for i in range(4):
        files.append(("text-4g-%d" % i, small_image(chunk(b"zTXt", b"Comment\0\0" + huge))))
    for i in range(4):
        many = [chunk(b"zTXt", b"Part%d\0\0" % k + part) for k in range(16)]
        files.append(("text-16x128m-%d" % i, small_image(*many)))
    return files


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    if len(sys.argv) > 2 and sys.argv[2] == "--text":
        os.makedirs(folder, exist_ok=True)
        for name, data in text_bombs():
            with open(os.path.join(folder, name + ".png"), "wb") as f:
                f.write(data)
        return
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    os.makedirs(folder, exist_ok=True)
    for i, (kind, data) in enumerate(bombs(count)):
        with open(os.path.join(folder, "bomb-%03d-%s.png" % (i, kind)), "wb") as f:
            f.write(data)
    for i, data in enumerate(pam_bombs()):
        with open(os.path.join(folder, "bomb-%03d.pam" % i), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
