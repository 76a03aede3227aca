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


# --- driverlock ---
def dl_get(thread, surface, dci=False, area=None):
    """QOVA_GetDriverLock by thread 1..3 on the primary block; surface 0, 1 or
    None; DCI asked for or not; a rectangle or none."""
    return (u8(0) + u8(thread - 1) + u8(0) + u8(2 if surface is None else surface)
            + u8(1 if dci else 0) + u8(1 if area else 0) + rect(*(area or (0, 0, 0, 0))))


def dl_free(thread, surface):
    return u8(1) + u8(thread - 1) + u8(0) + u8(2 if surface is None else surface)


def dl_peer(what, v=None):
    return u8(3) + u8(what) + (u8(v) if v is not None else b"")


# --- blt ---
FILL, DEPTH, COPY, KEYED, FX, RAW = 0, 2, 3, 5, 6, 7


def blt(dst, src, rd, op, rs=None, move=None, fill=0, extra=b""):
    out = u8(dst) + u8(src) + rect(*rd)
    if move is not None:
        out += u8(1) + coord(move[0]) + coord(move[1])
    else:
        out += u8(0) + rect(*(rs or (0, 0, 0, 0)))
    return out + u32(fill) + u8(op) + extra


# --- Direct3D ---
TRI_LIST, TRI_STRIP, TRI_FAN = 4, 5, 6
NONE10, NONE11 = 10, 11  # "no surface" on boards without and with the AGP texture


def d3d_settings(quality=None, disable_quorb=False):
    """fuzz::RendererSettings: "Direct3DHAL.Quality" None (its default), 0 or 2 and
    "Direct3DHAL.DisableQuorb"."""
    return u8({None: 0, 0: 1, 2: 2}[quality] + (3 if disable_quorb else 0))


def d3d_vertex(x, y, colour=0xFF808080, w=1):
    """fuzz::Vertices of one vertex at (x, y) (x + 8, y + 8 in the bytes), rhw 1 / w."""
    return u8(0) + u8(x + 8) + u8(0) + u8(y + 8) + u8(0) + u8(128) + u8(w - 1) + u32(colour) \
        + u8(0) + u8(0)


def d3d_vertices(points):
    """Points are (x, y) or (x, y, colour)."""
    return b"".join(d3d_vertex(*p) for p in points)


def d3d_modes(solid, cull):
    """The fill and cull modes sent first when the target pick has bit 3."""
    return u8(1 if solid else 0) + u8(cull - 1)


def d3d_one(kind, points):
    return u8(0) + u8(len(points)) + d3d_vertices(points) + u8(0) + u8(0) + u8(kind) + u8(0)


def d3d_indexed(kind, points, indices):
    return u8(1) + u8(len(points)) + d3d_vertices(points) + u8(len(indices)) \
        + b"".join(u8(0) + u8(i) for i in indices) + u8(0) + u8(0) + u8(kind) + u8(0)


# fuzz::SelectionState: one render state the renderer choice reads.
def st_fill(mode):
    return u8(0) + u8(mode - 1)


def st_shade(mode):
    return u8(1) + u8(mode - 1)


def st_texture(i):
    """The context's i-th texture (the pool's, then the mip-mapped one; i = their
    count: none)."""
    return u8(2) + u8(i)


def st_on(code, on=True):
    return u8(code) + u8(1 if on else 0)


FOG, SPECULAR, ZENABLE, ZWRITE, BLEND, PERSPECTIVE, ANTIALIAS = 4, 5, 6, 7, 8, 14, 16


def st_min(filter_):
    return u8(12) + u8(filter_ - 1)


def st_cull(mode):
    return u8(15) + u8(mode - 1)


def d3d_stream(blocks):
    """Blocks of (primitive type, encoded states, points)."""
    out = u8(2) + u8(len(blocks))
    for kind, states, points in blocks:
        out += u8(len(states)) + u8(0) + u8(kind) + u8(0) + u8(0) + u8(len(points))
        out += b"".join(states)
        out += d3d_vertices(points)
    return out + u8(0) + u8(0)


D3DOP_POINT, D3DOP_LINE, D3DOP_TRIANGLE, STATES, CONFIG = 1, 2, 3, 8, 9


def d3d_config(fill=3, gouraud=True, texture=7, fog=False, specular=False, z=False,
               perspective=False, blend=False, stipple=False, min_filter=1, antialias=False,
               cull=1):
    """fuzz::SelectionRun's 32-bit field: a whole configuration (texture 7: none)."""
    return u32((fill - 1) | gouraud << 2 | texture << 3 | fog << 6 | specular << 7 | z << 8
               | perspective << 9 | blend << 10 | stipple << 11 | (min_filter - 1) << 12
               | antialias << 15 | (cull - 1) << 16)
EXECUTE_STRIDES = [0, 1, 4, 7, 8, 9, 12, 16]


def d3d_count(c):
    """A count below 24 (its selector byte, then the count)."""
    return u8(0) + u8(c)


def d3d_index(i, n):
    """A vertex index below n, or any 16-bit word (a selector byte, then the value)."""
    return u8(0) + u8(i) if i < n else u8(15) + u16(i)


def d3d_execute(points, lead, instructions, extra=0):
    """An execute buffer of instructions (opcode, bSize, count, data) after `lead`
    bytes, walked as the runtime walks it. Data: `count` encoded states, a whole
    configuration (CONFIG: d3d_config; bSize 8, count ignored), or the vertex index
    of every word the records (and the `extra` bytes after the last instruction)
    take."""
    out = u8(4) + u8(len(points)) + d3d_vertices(points) + u8(lead) + u8(len(instructions) - 1)
    for k, (op, size, count, data) in enumerate(instructions):
        last = k + 1 == len(instructions)
        tail = u8(extra) if last else b""
        if op == STATES:
            assert len(data) == count
            out += u8(5) + u8(1) + u8(count) + tail + b"".join(data)
            continue
        if op == CONFIG:
            out += u8(6) + u8(1) + data + tail
            continue
        record = 8 if op == D3DOP_TRIANGLE else 4
        out += u8({D3DOP_TRIANGLE: 0, D3DOP_LINE: 3, D3DOP_POINT: 4}[op])
        if size == record:
            out += u8(0)
        elif size in EXECUTE_STRIDES:
            out += u8(4) + u8(EXECUTE_STRIDES.index(size))
        else:
            out += u8(7) + u8(size)
        assert len(data) == ((count - 1) * size + record + (extra if last else 0) + 1) // 2
        out += d3d_count(count) + tail + b"".join(d3d_index(i, len(points)) for i in data)
    # The walk: each instruction at its data, the context's handle, TL offset 0.
    for op, _, _, _ in instructions:
        out += u8(0) + u8(0) + (b"" if op in (STATES, CONFIG) else u8(0))
    return out


def d3d_clear(flags, rects, colour, depth):
    return u8(3) + u8(len(rects)) + b"".join(rect(*r) for r in rects) + u8(0) + u8(0) \
        + u8(flags) + u32(colour) + u32(depth)


# --- overlay_videoport ---
SHOW, SHOW_KEYED, HIDE = 0, 1, 4


def ov_show(dest, flags=SHOW, key=0):
    """UpdateOverlay of the first overlay surface onto the primary, its whole source."""
    return u8(0) + u8(0) + u8(0) + rect(*dest) + u8(flags << 1) + value(key)


def vp_desc(width=64, height=24):
    """A port description: field width 16 * (1 + n), height 4 * (1 + n), a 16-bit port."""
    return u8(0) + u8(width // 16 - 1) + u8(height // 4 - 1) + u8(0) + u8(1)


def vp_start(n):
    """An autoflip start on the first n buffers, the first of them the front."""
    return u8(0) + u16(1) + rect(0, 0, 0, 0) + value(0) + value(0) + u8(0) + u8(n) \
        + b"".join(u8(8 * i) for i in range(n)) + u8(1) + u8(0) + u8(0)


def renderer_seeds():
    """One seed per renderer a board can choose: a whole configuration, two
    triangles of either winding through an execute buffer, then the same as a
    DrawPrimitive list. Texture 0 is square; the mip-mapped one follows the
    pool's textures (two, and the AGP one on AGP boards)."""
    tri = [(2, 2), (2, 30), (30, 2), (40, 30)]
    records = [0, 1, 2, 0x700, 2, 1, 3, 0x700]
    c = d3d_config
    setup = [c(fill=1), c(fill=2), c(fill=2, texture=0), c(fill=2, texture=0, specular=True),
             c(), c(gouraud=False), c(texture=0), c(texture=0, specular=True)]
    soft = [c(fill=1), c(fill=2), c(gouraud=False), c(gouraud=False, fog=True),
            c(gouraud=False, z=True), c(gouraud=False, z=True, fog=True), c(), c(fog=True),
            c(z=True), c(z=True, fog=True)]
    soft += [c(texture=0, gouraud=g, z=z, fog=f, perspective=p)
             for p in (False, True) for g in (False, True) for z in (False, True)
             for f in (False, True)]

    def packed(mip, aa):
        return [c(fill=1, antialias=aa), c(fill=2, antialias=aa),
                c(fill=2, texture=0, antialias=aa), c(antialias=aa),
                c(gouraud=False, antialias=aa), c(texture=0, antialias=aa),
                c(texture=mip, min_filter=3, antialias=aa),
                c(texture=mip, min_filter=5, antialias=aa),
                c(fill=2, texture=mip, min_filter=5, antialias=aa),
                c(fill=1, texture=mip, min_filter=6, antialias=aa)]

    def fast(mip, aa):
        f = dict(z=True, perspective=True, cull=3, antialias=aa)
        return [c(texture=0, **f), c(texture=0, specular=True, **f), c(texture=0, fog=True, **f),
                c(texture=mip, min_filter=3, **f), c(texture=mip, min_filter=3, fog=True, **f),
                c(**f), c(specular=True, **f), c(texture=mip, min_filter=5, **f)]

    boards = [
        ("f1d2", F1D2, d3d_settings(), u8(1), setup),
        ("f1d6", F1D6, d3d_settings(), u8(1), setup),
        ("f4d4", F4D4, d3d_settings(), u8(1),
         setup + [c(texture=2, min_filter=3), c(texture=2, min_filter=3, specular=True)]),
        ("f4d4soft", F4D4, d3d_settings(disable_quorb=True), u8(4 | 1), soft),
        ("f4d9fifo", F4D9FIFO, d3d_settings(), u8(4 | 1), packed(3, False)),
        ("f4d9fifo-aa", F4D9FIFO, d3d_settings(quality=2), u8(4 | 1), packed(3, True)),
        ("f4d9fifo-quality0", F4D9FIFO, d3d_settings(quality=0), u8(4 | 1), packed(3, False)),
        ("f4d9dma", F4D9DMA, d3d_settings(), u8(4 | 1), fast(3, False)),
        ("f4d9dma-aa", F4D9DMA, d3d_settings(quality=2), u8(4 | 3) + u8(OFFOTHER),
         fast(3, True)),
        ("f4d9p8", F4D9P8, d3d_settings(), u8(4 | 1), packed(2, False)),
        ("f10", F10, d3d_settings(), u8(4 | 1), [c(), c(fill=2, texture=3, fog=True)]),
    ]
    out = {}
    for name, board, settings, pick, configs in boards:
        for i, config in enumerate(configs):
            out["renderers-%s-%02d" % (name, i)] = u8(board) + settings + pick \
                + d3d_execute(tri, 0, [(CONFIG, 8, 0, config), (D3DOP_TRIANGLE, 8, 2, records)]) \
                + d3d_one(TRI_LIST, [tri[0], tri[1], tri[2]])
    return out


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
    # --- d3d_draw: board, settings, target pick (0 back, 1 64x40, 2 37x23; 4: with
    #     the Z buffer; 8: fill and cull modes first), then op 0 one, 1 indexed,
    #     2 DrawPrimitives, 3 Clear, 4 execute buffer, 5 scene. The context's textures:
    #     the pool's (TEX32, TEX64, the AGP one on AGP boards), then a mip-mapped one ---
    "d3d_draw": {
        "list": u8(F4D9DMA) + d3d_settings() + u8(1)
        + d3d_one(TRI_LIST, [(2, 2), (40, 3), (20, 30)]),
        "alpha-bands": u8(F4D9DMA) + d3d_settings() + u8(8 | 1) + d3d_modes(True, 1)
        + d3d_one(TRI_LIST, [(2, 2, 0x00102030), (60, 3, 0xFF405060), (4, 38, 0x80FFFFFF)]),
        "fan-indexed": u8(F4D9FIFO) + d3d_settings() + u8(4 | 1)
        + d3d_indexed(TRI_FAN, [(5, 5), (30, 5), (30, 30), (5, 30)], [0, 1, 2, 3]),
        "strip-f10": u8(F10) + d3d_settings() + u8(0)
        + d3d_one(5, [(1, 1), (9, 1), (1, 9), (9, 9), (1, 17)]),
        "stream": u8(F4D9DMA) + d3d_settings() + u8(1)
        + d3d_stream([(TRI_LIST, [st_on(ZENABLE)], [(2, 2), (30, 2), (2, 30)]),
                      (1, [], [(5, 5)])]),
        # Wireframe with the mip-mapped texture (index 3 on an AGP board) in
        # interpolated mip filtering, Z and antialiasing granted by "Direct3DHAL.Quality" 2.
        "stream-wire-mip-aa": u8(F4D9FIFO) + d3d_settings(quality=2) + u8(4 | 1)
        + d3d_stream([(TRI_LIST, [st_fill(2), st_texture(3), st_min(5)], []),
                      (TRI_LIST, [st_on(ANTIALIAS), st_on(ZENABLE)],
                       [(2, 2), (30, 2), (2, 30), (40, 30), (10, 35), (50, 10)])]),
        "clear": u8(F4D9FIFO) + d3d_settings() + u8(4 | 1)
        + d3d_clear(3, [(0, 0, 64, 40), (8, 8, 20, 20)], 0x123456, 0x7777),
        "lines-points": u8(F4D4) + d3d_settings() + u8(2)
        + d3d_one(2, [(0, 0), (30, 20), (3, 3), (9, 9)]) + d3d_one(1, [(4, 4), (6, 6)]),
        # Family 10 reads its records 8 bytes apart: two records 0 bytes apart in a
        # buffer of one are refused.
        "execute-f10-stride-0": u8(F10) + d3d_settings() + u8(1)
        + d3d_execute([(2, 2), (30, 2), (2, 30)], 0, [(D3DOP_TRIANGLE, 0, 2, [0, 1, 2, 0])]),
        # One byte in: states (solid fill, no culling, the mip-mapped texture with
        # interpolated mip levels: the depth-subdivision wrapper), then three
        # triangles 12 bytes apart with vertex 0xffff in the padding.
        "execute-subdivide-stride-12": u8(F4D9FIFO) + d3d_settings() + u8(4 | 1)
        + d3d_execute([(2, 2, 0xFF808080, 4), (30, 2), (2, 30), (40, 30, 0xFF808080, 4),
                       (10, 35), (50, 10)], 1,
                      [(STATES, 8, 4, [st_fill(3), st_cull(1), st_texture(3), st_min(5)]),
                       (D3DOP_TRIANGLE, 12, 3,
                        [0, 1, 2, 0, 0xFFFF, 0xFFFF, 3, 4, 5, 0, 0xFFFF, 0xFFFF, 1, 2, 4, 0])]),
        # The same wrapper drawing what the records name 16 bytes apart, in
        # wireframe, and what it reads between them.
        "execute-subdivide-stride-16": u8(F4D9FIFO) + d3d_settings() + u8(4 | 1)
        + d3d_execute([(2, 2, 0xFF808080, 4), (30, 2), (2, 30), (40, 30, 0xFF808080, 4),
                       (10, 35), (50, 10)], 0,
                      [(STATES, 8, 4, [st_fill(2), st_cull(1), st_texture(3), st_min(6)]),
                       (D3DOP_TRIANGLE, 16, 2,
                        [0, 1, 2, 0x700, 1, 2, 4, 0x700, 3, 4, 5, 0x700])]),
        # A whole configuration in one field: the fast packets without a
        # texture (Gouraud, Z, perspective, counter-clockwise culling).
        "execute-config-fast": u8(F4D9DMA) + d3d_settings() + u8(4 | 1)
        + d3d_execute([(2, 2), (2, 30), (30, 2), (40, 30)], 0,
                      [(CONFIG, 8, 0, d3d_config(z=True, perspective=True, cull=3)),
                       (D3DOP_TRIANGLE, 8, 2, [0, 1, 2, 0x700, 2, 1, 3, 0x700])]),
        # Device 4 without its setup unit: Gouraud, fog and Z through the
        # software set-up, lines 7 bytes apart, points 4 apart.
        "execute-soft": u8(F4D4) + d3d_settings(disable_quorb=True) + u8(4 | 1)
        + d3d_execute([(2, 2), (30, 2), (2, 30), (40, 30)], 2,
                      [(STATES, 8, 3, [st_cull(1), st_on(FOG), st_on(ZENABLE)]),
                       (D3DOP_TRIANGLE, 8, 2, [0, 1, 2, 0, 1, 3, 2, 0]),
                       (D3DOP_LINE, 7, 2, [0, 1, 2, 3, 1, 0]),
                       (D3DOP_POINT, 4, 2, [2, 0, 1, 1])]),
        # The fast packets' state (DMA, solid, counter-clockwise culling, Z,
        # perspective, a square texture) with antialiasing on the 16-bit target of
        # a 32-bit display.
        "execute-fast-aa": u8(F4D9DMA) + d3d_settings(quality=2) + u8(4 | 3) + u8(OFFOTHER)
        + d3d_execute([(2, 2), (2, 30), (30, 2), (40, 30)], 0,
                      [(STATES, 8, 5, [st_fill(3), st_cull(3), st_on(ZENABLE),
                                       st_on(PERSPECTIVE), st_texture(0)]),
                       (STATES, 8, 1, [st_on(ANTIALIAS)]),
                       (D3DOP_TRIANGLE, 8, 2, [0, 1, 2, 0x700, 2, 1, 3, 0x700])]),
        **renderer_seeds(),
    },
    # --- d3d_context_state: board, settings, then op 0 create (target, z, pid),
    #     1 destroy, 2 destroy all,
    #     3 set target, 4 render states, 5..8 texture create/destroy/swap/get ---
    "d3d_context_state": {
        "create-destroy": u8(F4D9DMA) + d3d_settings() + u8(0) + u8(OFF64) + u8(ZBUF) + u8(1)
        + u8(1) + u8(0),
        "states": u8(F4D9FIFO) + d3d_settings() + u8(0) + u8(BACK) + u8(NONE10) + u8(0)
        + u8(4) + u8(3) + u8(7) + value(1) + u8(8) + value(2) + u8(22) + value(3)
        + u8(0) + u8(0) + u8(3) + u8(0),
        "textures": u8(F4D9DMA) + d3d_settings() + u8(0) + u8(OFF64) + u8(NONE10) + u8(0)
        + u8(5) + u8(TEX32) + u8(0) + u8(5) + u8(TEX64) + u8(0)
        + u8(7) + u8(0) + u8(0) + u8(1) + u8(8) + u8(0) + u8(0) + u8(6) + u8(0) + u8(0),
        "target-f10": u8(F10) + d3d_settings() + u8(0) + u8(BACK) + u8(NONE11) + u8(2)
        + u8(3) + u8(OFF64) + u8(ZBUF) + u8(0) + u8(2) + u8(2),
        # A run of two pairs one byte into its buffer of four (offset 1, count 2):
        # read between words.
        "states-between-words": u8(F10) + d3d_settings() + u8(0) + u8(BACK) + u8(NONE11)
        + u8(0) + u8(4) + u8(4) + u8(14) + value(1) + u8(11) + value(1) + u8(8) + value(2)
        + u8(7) + value(1) + u8(0) + u8(1) + u8(2) + u8(0),
        "f1": u8(F1D2) + d3d_settings() + u8(0) + u8(BACK) + u8(ZBUF) + u8(0) + u8(5) + u8(TEX32)
        + u8(0),
    },
    # --- exports_service: op 0 QOVA_Service, 1 DebugHelp, 2 GetInfo, 3 allocate,
    #     4 free, 5 CopyBlt, 6 hardware contexts, 7 client DMA ---
    "exports_service": {
        "service": u8(F4D9DMA) + u8(0) + u8(0) + u8(13) + value(0) * 4 + u8(0)
        + u8(0) + u8(0) + u8(0) + u8(4) + u8(0) + u8(0x10) + u8(0) + u8(0)
        + u8(0) + u8(0) + u8(9) + value(0) * 4 + u8(0)
        + u8(0) + u8(0) + u8(10) + u8(0) + u8(2) + u8(0),
        "debughelp": u8(F4D9FIFO) + u8(1) + u8(0) + u8(3) + u8(0) + u8(0) + u16(16)
        + u8(1) + u8(0) + u8(1) + u8(0) + u8(0) + u16(4),
        "info": u8(F1D2) + u8(2) + u8(7) + u32(128) + u8(0) + u8(2) + u8(0) + u8(62) + u8(1),
        "memory": u8(F4D4) + u8(3) + u8(0) + value(0) + value(16) + u8(0) + u16(4096) + u8(1)
        + u8(4) + value(0) + u8(0) + u8(1),
        "copyblt": u8(F4D9DMA) + u8(5) + rect(0, 0, 32, 16) + u8(0) + u16(256 * 40)
        + u8(0) + u16(8) + u8(1) + u8(0),
        # A surface's range freed by an address inside it, then handed out again;
        # the framebuffer asked for by its flag.
        "free-surface-allocate": u8(F4D9DMA) + u8(4) + value(0) + u8(3) + u8(1) + u8(1)
        + u8(3) + u8(0) + value(0) + value(0) + u8(0) + u16(64) + u8(1)
        + u8(3) + u8(0) + value(0x400) + value(0) + u8(0) + u16(16) + u8(0),
        "copyblt-overlap": u8(F4D4) + u8(5) + rect(4, 4, 60, 30) + u8(0) + u16(256 * 2 + 3)
        + u8(0) + u16(256 * 2) + u8(1) + u8(0) + u8(5) + rect(-8, 100, 300, 200) + u8(0)
        + u16(0) + u8(0) + u16(256 * 3 + 5) + u8(0) + u8(0),
        "contexts-dma": u8(F10) + u8(6) + u8(1) + u8(0) + value(0) + u8(2)
        + u8(6) + u8(1) + u8(1) + value(0) + u8(0) + u8(0)
        + u8(7) + u8(1) + u8(1) + u8(7) + u8(1) + u8(0) + u8(0) + u8(0),
    },
    # --- driverlock: op 0 get, 1 free, 2 is-locked, 3 peers (0 allowed, 1 use
    #     DCI, 2 DCI refused, 3 DCI result, 4 refused, 5 withdraw the next
    #     grant), 4 initialize ---
    "driverlock": {
        "system": u8(F4D9DMA) + dl_get(1, None) + u8(2) + dl_free(1, None) + u8(2),
        # A DCI holder: no second caller gets the lock, none but the holder
        # with its surface gives it up.
        "dci-holder": u8(F1D2) + dl_get(1, 0, True, (0, 0, 64, 32)) + dl_get(2, 1, True)
        + dl_get(2, None) + dl_free(2, 0) + dl_free(1, 1) + dl_free(1, 0) + dl_get(3, None)
        + dl_free(3, None),
        # Withdrawn while the caller waits, then not allowed, then refused
        # until QOVA_Initialize.
        "withdrawn-refused": u8(F10) + dl_peer(5) + dl_get(1, None) + dl_get(1, 0, True)
        + dl_peer(0) + dl_peer(4) + dl_get(1, None) + u8(4) + dl_get(1, None)
        + dl_free(1, None),
        "dci-fails-then-forced": u8(F4D4) + dl_peer(3, 1) + dl_get(1, 0, True) + dl_peer(3, 0)
        + dl_peer(1, 1) + dl_get(1, 1, False, (8, 8, 40, 24)) + u8(2) + dl_free(1, 1),
    },
    # --- overlay_videoport: after the board a byte for the back buffer's clipper, then
    #     op 0/1 UpdateOverlay (source, destination, rDest, how, key), 2 move, 3 clipper,
    #     4 flip/unlock, 5 refresh export, 6 can-create port, 7 create/destroy port,
    #     8 update port, 9 flip port, 10 queries, 11 port unit and clock, 12 destroy an
    #     overlay surface ---
    "overlay_videoport": {
        "show-refresh": u8(F4D9FIFO) + u8(0) + ov_show((10, 10, 110, 90)) + u8(5) + u8(0)
        + u8(5) + u8(0),
        "keyed-move": u8(F4D9DMA) + u8(0) + ov_show((20, 20, 84, 68), SHOW_KEYED, 0x1234)
        + u8(2) + u8(0) + coord(40) + coord(30) + u8(5) + u8(0),
        "clipped": u8(F4D9FIFO) + u8(0) + u8(3) + u8(2) + rect(0, 0, 60, 40)
        + rect(70, 10, 120, 60) + u8(0) + ov_show((0, 0, 120, 60)) + u8(0) + u8(0) + u8(0)
        + rect(0, 0, 0, 0) + u8(HIDE << 1) + value(0),
        "videoport": u8(F4D9FIFO) + u8(0) + u8(7) + u8(0) + vp_desc() + u8(8) + vp_start(3)
        + u8(9) + u8(10) + u8(0) + u8(10) + u8(1) + u8(11) + u8(4) + u8(200) + u8(1)
        + u8(5) + u8(1) + u8(10) + u8(4) + u8(0) + u8(8) + u8(10) + u8(5) + value(0) * 3
        + u8(0),
        "videoport-overlay": u8(F4D9DMA) + u8(0) + u8(7) + u8(0) + vp_desc() + u8(8)
        + vp_start(2) + u8(0) + u8(3) + u8(AGPTEX + 4) + u8(0) + rect(0, 0, 100, 60)
        + u8(0) + value(0) + u8(5) + u8(1) + u8(9),
        # A keyed overlay partly off the primary: the key-mask capture drew all
        # of its rectangle.
        "found-capture-off-screen": u8(F4D9DMA) + u8(0)
        + ov_show((-30, 100, 60, 190), SHOW_KEYED, 0x1F),
        "show-destroy": u8(F4D4) + u8(0) + ov_show((8, 8, 72, 56)) + u8(12) + u8(0)
        + u8(5) + u8(0) + u8(2) + u8(0) + coord(1) + coord(1),
        "f10": u8(F10) + u8(1) + ov_show((5, 5, 200, 150)) + u8(4)
        + u8(0) + u8(4) + u8(0) + u8(5) + u8(0),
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
