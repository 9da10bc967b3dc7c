#!/usr/bin/env python3
"""Draws the application icon (a violet ring with a cyan spark on a dark tile) at the sizes the build needs.

Run from anywhere; writes next to this file. The output is committed, so the build needs no Python.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TILE = (13, 13, 16)
RING = (139, 92, 246)
SPARK = (6, 182, 212)


def coverage(size, fn, samples=4):
    """Anti-aliased mask: the share of sub-samples inside the shape, per pixel."""
    out = []
    for y in range(size):
        row = []
        for x in range(size):
            inside = 0
            for sy in range(samples):
                for sx in range(samples):
                    u = (x + (sx + 0.5) / samples) / size
                    v = (y + (sy + 0.5) / samples) / size
                    inside += 1 if fn(u, v) else 0
            row.append(inside / (samples * samples))
        out.append(row)
    return out


def rounded_tile(u, v, r=0.22):
    dx = max(abs(u - 0.5) - (0.5 - r), 0.0)
    dy = max(abs(v - 0.5) - (0.5 - r), 0.0)
    return dx * dx + dy * dy <= r * r


def ring(u, v):
    d = math.hypot(u - 0.47, v - 0.47)
    return 0.19 <= d <= 0.29


def tail(u, v):
    # The stroke that makes the ring a "Q": a short bar towards the lower right.
    t = ((u - 0.58) + (v - 0.58)) / 2
    off = abs((u - 0.58) - (v - 0.58)) / math.sqrt(2)
    return 0.0 <= t <= 0.14 and off <= 0.045


def spark(u, v):
    return math.hypot(u - 0.76, v - 0.24) <= 0.07


def draw(size):
    layers = [(coverage(size, rounded_tile), TILE), (coverage(size, lambda u, v: ring(u, v) or tail(u, v)), RING),
              (coverage(size, spark), SPARK)]
    base = layers[0][0]
    pixels = bytearray()
    for y in range(size):
        for x in range(size):
            r, g, b = 0.0, 0.0, 0.0
            for mask, colour in layers:
                a = mask[y][x]
                r, g, b = (r * (1 - a) + colour[0] * a, g * (1 - a) + colour[1] * a, b * (1 - a) + colour[2] * a)
            alpha = base[y][x]
            pixels += bytes((round(r), round(g), round(b), round(alpha * 255)))
    return bytes(pixels)


def png(size, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + rgba[y * size * 4:(y + 1) * size * 4] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    entries, blobs = b"", b""
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return struct.pack("<HHH", 0, 1, len(images)) + entries + blobs


def main():
    drawn = {size: draw(size) for size in (32, 64, 128, 256)}
    pngs = {size: png(size, drawn[size]) for size in drawn}
    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.ico": ico([(32, pngs[32]), (64, pngs[64]), (128, pngs[128]), (256, pngs[256])]),
        # The default window icon: raw 32 x 32 RGBA, 4,096 bytes.
        "window-icon-32.rgba": drawn[32],
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
