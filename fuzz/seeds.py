#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target: a few valid requests each, in
the byte encoding of fuzz/harness.h (Bytes) and the targets.

    python3 fuzz/seeds.py        # rewrites fuzz/corpus/<target>/seed-*

Inputs that found faults are kept beside the seeds as found-* files and are
never rewritten here.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Boards(), in order.
F1D2, F1D6, F4D4, F4D9FIFO, F4D9DMA, F4D9P8, F10 = range(7)
# The surfaces every board gets, in order (the AGP texture only on AGP boards).
FRONT, BACK, OFF64, OFF37, OFFOTHER, TEX32, TEX64, ZBUF, SYS40, SYS565, AGPTEX = range(11)


def u8(v):
    return struct.pack("<B", v & 0xFF)


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def coord(v):
    """Bytes::Coordinate giving v."""
    if -40 <= v < 360:
        return u8(0) + u16(v + 40)
    if v >= 0x7FFFFFFF - 0xFFFF:
        return u8(6) + u16(0x7FFFFFFF - v)
    if v < -0x80000000 + 0x10000:
        return u8(7) + u16(v + 0x80000000)
    return u8(5) + u32(v)


def rect(l, t, r, b):
    return coord(l) + coord(t) + coord(r) + coord(b)


def value(v):
    """Bytes::Value giving v."""
    if 0 <= v < 256:
        return u8(0) + u8(v)
    return u8(5) + u32(v)


# --- blt ---
FILL, DEPTH, COPY, KEYED, FX, RAW = 0, 2, 3, 5, 6, 7


def blt(dst, src, rd, op, rs=None, move=None, fill=0, extra=b""):
    out = u8(dst) + u8(src) + rect(*rd)
    if move is not None:
        out += u8(1) + coord(move[0]) + coord(move[1])
    else:
        out += u8(0) + rect(*(rs or (0, 0, 0, 0)))
    return out + u32(fill) + u8(op) + extra


FAR = 2147483000
SEEDS = {
    "blt": {
        "fill-16": u8(F4D9FIFO) + blt(OFF64, OFF64, (4, 4, 40, 20), FILL, fill=0xF81F),
        "fill-32-clipped": u8(F4D9DMA) + blt(OFF37, 0, (-5, 3, 50, 40), FILL, fill=0x123456),
        "copy-1to1": u8(F4D4) + blt(OFF37, OFF64, (2, 2, 30, 20), COPY, move=(5, 1)),
        "copy-overlap": u8(F4D9P8) + blt(FRONT, FRONT, (10, 10, 90, 60), COPY, move=(3, 2)),
        "stretch": u8(F4D9DMA) + blt(OFF64, OFF37, (0, 0, 64, 40), COPY, rs=(0, 0, 37, 23)),
        "keyed": u8(F4D9FIFO) + blt(BACK, OFF64, (8, 8, 40, 30), KEYED, move=(-8, -8),
                                    extra=u32(0x1F) + u32(0x1F)),
        "mirror": u8(F4D9FIFO) + blt(OFF64, OFF37, (0, 0, 37, 23), FX, move=(0, 0),
                                     extra=u8(2)),
        "upload": u8(F4D9DMA) + blt(TEX32, SYS565, (0, 0, 32, 32), COPY, move=(0, 0)),
        "upload-agp": u8(F4D9FIFO) + blt(AGPTEX, SYS565, (0, 0, 16, 16), COPY, move=(0, 0)),
        "depth": u8(F4D9FIFO) + blt(ZBUF, 0, (1, 1, 30, 20), DEPTH, fill=0x7777),
        "fill-then-copy": u8(F4D4) + blt(OFF64, 0, (0, 0, 64, 40), FILL, fill=0x1234)
        + blt(OFF37, OFF64, (0, 0, 37, 23), COPY, move=(10, 10)),
    },
    # The fault of 1:1 copies with edges near the ends of the 32-bit range.
    "blt-found": {
        "found-range-ends": u8(F4D9FIFO)
        + blt(OFF37, OFF64, (FAR, 0, FAR + 20, 10), COPY, rs=(-FAR, 0, -FAR + 20, 10))
        + blt(OFF64, OFF37, (-FAR - 10, 5, 20, 15), COPY, rs=(-FAR, 0, 30, 10)),
    },
    # --- lock: op 0 lock (surface, hasRect, rect, flags), 1 unlock, 2 blt fill ---
    "lock": {
        "whole": u8(F4D9FIFO) + u8(0) + u8(OFF64) + u8(0) + rect(0, 0, 0, 0) + u32(1)
        + u8(1) + u8(OFF64),
        "rect": u8(F1D2) + u8(0) + u8(OFF37) + u8(1) + rect(3, 4, 20, 9) + u32(1)
        + u8(1) + u8(OFF37),
        "front-32": u8(F4D9DMA) + u8(0) + u8(FRONT) + u8(1) + rect(0, 0, 256, 160) + u32(0),
        "f10": u8(F10) + u8(0) + u8(BACK) + u8(1) + rect(7, 7, 8, 8) + u32(1) + u8(1)
        + u8(BACK),
    },
    # --- flip: op 0 flip (curr, targ, flags), 1 status, 2 vblank, 3 scan line, 4 lock ---
    "flip": {
        "flip-back": u8(F4D9FIFO) + u8(0) + u8(FRONT) + u8(BACK) + u32(0) + u8(1) + u32(1),
        "flip-twice": u8(F1D2) + u8(0) + u8(FRONT) + u8(BACK) + u32(0) + u8(0) + u8(FRONT)
        + u8(BACK) + u32(0),
        "flip-then-lock": u8(F10) + u8(0) + u8(FRONT) + u8(BACK) + u32(0) + u8(4) + u8(BACK)
        + u32(0),
        "vblank": u8(F4D9DMA) + u8(2) + u32(1) + u8(3) + u8(2) + u32(4),
        "blt-status": u8(F4D4) + u8(0) + u8(FRONT) + u8(BACK) + u32(0) + u8(5) + u8(FRONT)
        + u32(2),
    },
    # --- surface: op 0 create (kind, w, h, caps, format bits), 1 destroy (pool index),
    #     2 can-create ---
    "surface": {
        "offscreen": u8(F4D9FIFO) + u8(0) + u8(0) + u16(100) + u16(50) + u32(0) + u8(16),
        "texture-destroy": u8(F4D9DMA) + u8(0) + u8(1) + u16(64) + u16(64) + u32(0) + u8(16)
        + u8(1) + u8(OFF64),
        "zbuffer": u8(F1D6) + u8(0) + u8(3) + u16(64) + u16(32) + u32(0) + u8(16),
        "double-destroy": u8(F4D4) + u8(1) + u8(OFF37) + u8(1) + u8(OFF37),
        "can-create": u8(F10) + u8(2) + u8(1) + u16(32) + u16(32) + u32(0) + u8(32),
    },
    # --- driverinfo: guid index, expected size, context kind ---
    "driverinfo": {
        "all": b"".join(u8(F4D9DMA) if i == 0 else b"" for i in range(1))
        + b"".join(u8(g) + u16(size) + u8(0) for g, size in
                   [(0, 40), (1, 20), (2, 68), (3, 140), (4, 12), (5, 16), (6, 12), (7, 64)]),
        "short": u8(F1D2) + b"".join(u8(g) + u16(3) + u8(0) for g in range(8)),
        "f10": u8(F10) + b"".join(u8(g) + u16(1024) + u8(0) for g in range(8)),
    },
    # --- colour: surface, flags, get/set, three values ---
    "colorcontrol": {
        "set-get": u8(F4D9FIFO) + u8(FRONT) + u8(2) + u32(7) + u32(5000) + u32(10000)
        + u32(100) + u8(FRONT) + u8(1) + u32(0) + u32(0) + u32(0) + u32(0),
        "p8": u8(F4D9P8) + u8(FRONT) + u8(2) + u32(7) + u32(1) + u32(1) + u32(1),
        "f1": u8(F1D2) + u8(FRONT) + u8(2) + u32(1) + u32(10000) + u32(0) + u32(0),
    },
}


def main():
    for target, seeds in SEEDS.items():
        folder = "blt" if target == "blt-found" else target
        d = os.path.join(HERE, "corpus", folder)
        os.makedirs(d, exist_ok=True)
        for name, data in seeds.items():
            prefix = "" if name.startswith("found-") else "seed-"
            with open(os.path.join(d, prefix + name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
