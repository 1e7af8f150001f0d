#!/usr/bin/env python3
"""Writes a PNG of (part of) an XWD screen dump, such as Xvfb keeps with -fbdir.

usage: xwd2png.py SCREEN.xwd OUT.png [WIDTH HEIGHT [LEFT TOP]]   (crops from the top left,
                                                                 or from LEFT, TOP)
       xwd2png.py --blue-rows SCREEN.xwd X [TOP BOTTOM]          (prints the middle row of the
                                                                 strongly blue pixels in column X,
                                                                 between rows TOP and BOTTOM)
"""
import struct
import sys
import zlib


def read(path):
    data = open(path, "rb").read()
    order = ">"
    if struct.unpack(">I", data[:4])[0] > 10000:
        order = "<"
    fields = struct.unpack(order + "25I", data[:100])
    header_size, _, _, _, width, height = fields[:6]
    byte_order = fields[7]
    bits_per_pixel, bytes_per_line = fields[11], fields[12]
    ncolors = fields[19]
    if bits_per_pixel != 32:
        sys.exit("only 32 bits per pixel are handled")
    offset = header_size + ncolors * 12

    def pixel(x, y):
        p = data[offset + y * bytes_per_line + 4 * x: offset + y * bytes_per_line + 4 * x + 4]
        return (p[2], p[1], p[0]) if byte_order == 0 else (p[1], p[2], p[3])

    return width, height, pixel


def blue_rows(path, x, top=0, bottom=None):
    width, height, pixel = read(path)
    bottom = height if bottom is None else min(height, bottom)
    rows = [y for y in range(max(0, top), bottom) if (lambda r, g, b: b > r + 80 and b > 120)(*pixel(x, y))]
    if not rows:
        sys.exit("no blue pixels in column %d" % x)
    print((rows[0] + rows[-1]) // 2)


def main():
    if sys.argv[1] == "--blue-rows":
        blue_rows(sys.argv[2], *[int(a) for a in sys.argv[3:6]])
        return
    width, height, pixel = read(sys.argv[1])
    left = int(sys.argv[5]) if len(sys.argv) > 6 else 0
    top = int(sys.argv[6]) if len(sys.argv) > 6 else 0
    out_w = min(width - left, int(sys.argv[3])) if len(sys.argv) > 3 else width
    out_h = min(height - top, int(sys.argv[4])) if len(sys.argv) > 4 else height
    rows = []
    for y in range(top, top + out_h):
        row = bytearray(b"\x00")
        for x in range(left, left + out_w):
            row += bytes(pixel(x, y))
        rows.append(bytes(row))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", out_w, out_h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    open(sys.argv[2], "wb").write(png)


main()
