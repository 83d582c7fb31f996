#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into corpus/<target>/: small, valid
inputs of each format (and a few operation streams for the GL targets), from
which the fuzzers mutate. Run again only to change the seeds."""
import os
import random
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def bmp(width, height, bits, rows, table=b""):
    offset = 54 + len(table)
    header = b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(rows), 0, 0, len(table) // 4, 0)
    return header + info + table + rows


def md2():
    vertices = 3
    frame_size = 40 + 4 * vertices
    frame = struct.pack("<6f", 1, 1, 1, 0, 0, 0) + b"stand01".ljust(16, b"\0")
    frame += bytes([0, 0, 0, 0, 10, 0, 0, 0, 0, 10, 0, 0])
    commands = struct.pack("<i", 3)
    for s, t, index in ((0.0, 0.0, 0), (1.0, 0.0, 1), (0.0, 1.0, 2)):
        commands += struct.pack("<ffi", s, t, index)
    commands += struct.pack("<i", -3)
    for s, t, index in ((0.0, 0.0, 2), (1.0, 1.0, 1), (0.5, 0.5, 0)):
        commands += struct.pack("<ffi", s, t, index)
    commands += struct.pack("<i", 0)
    offset_frames = 68
    offset_commands = offset_frames + frame_size
    end = offset_commands + len(commands)
    header = b"IDP2" + struct.pack("<i", 8)
    header += struct.pack("<13i", 8, 8, frame_size, 0, vertices, 0, 0, len(commands) // 4, 1,
                          68, 68, 68, offset_frames) + struct.pack("<2i", offset_commands, end)
    return header + frame + commands


def patch(width, height):
    # One column of posts per x: (top, length, pad, texels..., pad), 0xFF ends.
    columns = []
    for x in range(width):
        columns.append(bytes([0, height, 0]) + bytes((x * 7 + y) % 256 for y in range(height)) + bytes([0, 0xFF]))
    data = struct.pack("<hhhh", width, height, 0, 0)
    offset = len(data) + 4 * width
    for column in columns:
        data += struct.pack("<I", offset)
        offset += len(column)
    return data + b"".join(columns)


def wad():
    lumps = [("PLAYPAL", bytes(range(256)) * 3), ("PNAMES", struct.pack("<i", 1) + b"P1".ljust(8, b"\0")),
             ("TEXTURE1", struct.pack("<iI", 1, 8) + b"WALL".ljust(8, b"\0") + struct.pack("<ihhiHhhhhh", 0, 8, 8, 0, 1, 0, 0, 0, 0, 0)[:14]
              + struct.pack("<hhhhh", 0, 0, 0, 1, 0)),
             ("P1", patch(8, 8)), ("S_START", b""), ("SPR", patch(4, 6)), ("S_END", b""),
             ("F_START", b""), ("FLAT", bytes((i * 13) % 256 for i in range(4096))), ("F_END", b"")]
    body = b""
    directory = b""
    offset = 12
    for name, data in lumps:
        directory += struct.pack("<II", offset, len(data)) + name.encode().ljust(8, b"\0")
        body += data
        offset += len(data)
    return b"IWAD" + struct.pack("<ii", len(lumps), offset) + body + directory


def capture(chunks):
    """A capture file of the given (stored, raw size) chunks, in the target's
    file form (an odd first byte)."""
    header = b"ORVCAPT\x1a" + struct.pack("<IIIHHII", 1, 32, 0x1001F, 64, 1, 1 << 20, 0)
    body = b"".join(struct.pack("<IIII", 0x4B4E4843, len(stored), raw, zlib.crc32(stored)) + stored
                    for stored, raw in chunks)
    return b"\x01" + header + body


def main():
    write("host_bmp_fuzz", "rgb24.bmp", bmp(3, 2, 24, bytes(range(24))))
    write("host_bmp_fuzz", "indexed8.bmp", bmp(2, -2, 8, bytes([1, 0, 0, 0, 0, 1, 0, 0]), bytes([30, 20, 10, 0, 3, 2, 1, 0])))
    write("host_md2_fuzz", "triangle.md2", md2())
    write("host_wad_fuzz", "small.wad", wad())
    write("options_fuzz", "modes.ini", b"# player options\n[renderer]\nmodes = 1280x720, 1920x1080, desktop\n")
    write("options_fuzz", "all.ini", b"\xef\xbb\xbfVSync = on ; comment\r\nanisotropy=8\r\n[other]\nmodes=640x480\n")
    write("options_fuzz", "value", b"1366x768,desktop")
    # More than the target's memory limit of 4 MiB: chunks that claim 1 MiB
    # each from one byte, and 1 MiB of 8-byte Shutdown records whose calls
    # pass it.
    write("capture_reader_fuzz", "claims.orvcap", capture([(b"\0", 1 << 20)] * 5))
    shutdowns = struct.pack("<HHI", 17, 0, 0) * (1 << 17)
    write("capture_reader_fuzz", "calls.orvcap", capture([(zlib.compress(shutdowns, 9), len(shutdowns))]))
    generator = random.Random(1)
    for target in ("texture_fuzz", "draw_fuzz"):
        for k in range(4):
            write(target, "ops%d" % k, bytes(generator.randrange(256) for _ in range(64 + 96 * k)))


if __name__ == "__main__":
    main()
