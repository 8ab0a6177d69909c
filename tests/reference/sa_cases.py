#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the Street Atlas files of the sa-* golden cases from the documented
file layout: header, display block, blocks B and C, items, route section and
trailers.  Run it after changing a case; it rewrites the .sa3/.sa4/.sa5 files
under cases/sa-*/in/ and cases/sa-*/expect/files/.  The text files of the
cases (args, listings, messages) are written by hand.

    tests/reference/sa_cases.py
"""

import os
import struct

CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases")


def u8(v):
    return struct.pack("<B", v & 0xFF)


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def sa(degrees):
    """SA coordinate: 80000000h - trunc(degrees x 8388607), as a dword."""
    return (0x80000000 - int(degrees * 8388607)) & 0xFFFFFFFF


def display_block(form):
    b = bytearray(134)

    def put(at, data):
        b[at:at + len(data)] = data

    put(6, b"\xF0\x3F")
    put(30, b"\xF0\x3F")
    put(32, b"\xFF\x7F")
    put(34, b"\x01\x00\x01\x00")
    put(42, b"\x10\x27\x10\x27")
    put(46, b"\x01\x00\x01\x00")
    put(50, b"\x64\x19\x64\x19")
    put(54, b"\xE4\x25\xE4\x25")
    put(58, b"\x01\x00\x01\x00")
    put(62, b"\xC8\x00\xC8\x00")
    put(66, b"\xE4\x25\x20\x03")
    put(70, b"\x01\x00\x01\x00")
    put(78, b"\x4C\x1D")
    put(80, b"\x10\x27")
    put(82, b"\x01\x00\x01\x00")
    put(86, b"\x4C\x1D")
    put(90, b"\x10\x27\x10\x27")
    put(94, b"\x01\x00\x01\x00")
    put(98, b"\xC8\x00\xC8\x00")
    put(102, b"\x20\x1C\x20\x03")
    put(106, b"\x04\x00" if form == 3 else b"\x06\x00")
    put(108, b"\x01\x00")
    letter = b"c" if form == 3 else b"C"
    put(110, b"\x09" + letter + b"hain.chn")
    put(120, b"\x09" + letter + b"hain.chn")
    put(130, b"\x01\x00\x01\x00")
    assert len(b) == 134
    return bytes(b)


SIGNATURE = b"\x4D\x3C\x2B\x1A"
WORD_A = 0x3FFF
BLOCK_B = b"\x00\x00\x05\x00\x00\x02\x6C\x76"
BLOCK_C = bytes.fromhex("0100ff3f000003000000010001 00ff3f00000001".replace(" ", ""))
assert len(BLOCK_C) == 20


def header(form, lat, lon, magnitude, count, grid=1, display=None, word_a=WORD_A,
           block_b=BLOCK_B, block_c=BLOCK_C, version=None, signature=SIGNATURE,
           title=b"Doduvedi+"):
    if version is None:
        version = 0x0100 if form == 3 else 0x0102
    return (u16(version) + signature + u8(len(title)) + title + u32(sa(lat)) + u32(sa(lon)) +
            u16(magnitude) + (display or display_block(form)) + u16(word_a) + block_b +
            u16(grid) + block_c + u16(count))


def head(lat, lon, serial, extra=b""):
    return u32(sa(lat)) + u32(sa(lon)) + u16(serial) + u16(0x8000) + u8(len(extra)) + extra


def symbol(lat, lon, serial, sym, label, obj_size=0, obj_colour=0, text_size=0, text_colour=2,
           align=2, extra=b""):
    return (u16(2) + head(lat, lon, serial, extra) + u16(sym) + u16(obj_size) + u16(obj_colour) +
            u16(text_size) + u16(text_colour) + u16(align) + u8(len(label)) + label)


def circle(lat, lon, serial, metres, label=1, fill=0, colour=0, thickness=0, area=0, style=0):
    return (u16(9) + head(lat, lon, serial) + u16(label) + u16(fill) + u16(colour) +
            u16(thickness) + u16(0) + u16(area) + u16(style) + u16(2) +
            u32(sa(lat)) + u32(sa(lon)) + u32(sa(lat + metres / 111325.3342)) + u32(sa(lon)))


def circle_rim(lat, lon, rim_lat, serial=0, label=1, fill=0, colour=0, thickness=0, area=0,
               style=0):
    """A circle as another program may write it: the rim point given directly."""
    return (u16(9) + head(lat, lon, serial) + u16(label) + u16(fill) + u16(colour) +
            u16(thickness) + u16(0) + u16(area) + u16(style) + u16(2) +
            u32(sa(lat)) + u32(sa(lon)) + u32(sa(rim_lat)) + u32(sa(lon)))


def line(points, serial, colour=0, thickness=1, style=0):
    lat, lon = points[0]
    body = u16(colour) + u16(thickness) + u16(style) + u16(len(points))
    return u16(7) + head(lat, lon, serial) + body + b"".join(u32(sa(a)) + u32(sa(o)) for a, o in points)


def line8(points, colour, thickness):
    lat, lon = points[0]
    block = b"\xAA" * 4 + u16(colour) + u16(thickness) + b"\xBB" * 6 + u16(len(points))
    assert len(block) == 16
    return u16(8) + head(lat, lon, 0) + block + b"".join(u32(sa(a)) + u32(sa(o)) for a, o in points)


def text_item(kind, lat, lon, label):
    skipped = 4 if kind == 1 else 10
    return u16(kind) + head(lat, lon, 0) + b"\x00" * skipped + u8(len(label)) + label


TRIP_HEADER = bytes.fromhex(
    "03000000010001 00ff3f0000020100000a000000010001 00ff7f00000a000000010001 00ff7f00007e8e9f00"
    .replace(" ", ""))
assert len(TRIP_HEADER) == 44


def no_trip():
    return TRIP_HEADER + b"\x00" * 88


def trip(points):
    """points: (lat, lon, text) of route 0; start and end records, N point records."""
    def end_record(lat, lon):
        return u32(sa(lon)) + u32(sa(lat)) + u32(sa(lon)) + u32(sa(lat)) + b"\x00" * 12 + u32(0)

    out = TRIP_HEADER
    out += end_record(points[0][0], points[0][1]) + u32(0)
    out += end_record(points[-1][0], points[-1][1]) + u32(0)
    out += u32(len(points))
    for lat, lon, text in points:
        la, lo = sa(lat), sa(lon)
        out += u32(lo) + u32(la) + u32(lo) + u32(la) + u32(la + lo) + b"\x00" * 8 + u32(len(text))
        out += text + u32(0)
    return out + b"\x00" * 12


SA3_TRAILER = bytes.fromhex("03000000010001 00ff3f000000010000".replace(" ", ""))
assert len(SA3_TRAILER) == 16
SA5_BLOCKS = (b"\xB1\x7F\x39\x05\x0B" + b"Type dialog" + bytes.fromhex("04000000ffff02000f00") +
              b"CDMLTypeSetting" +
              bytes.fromhex("003c0000018000440000018000480000018000 4c0000".replace(" ", "")))
assert len(SA5_BLOCKS) == 26 + 15 + 22


def write(case, rel, data):
    path = os.path.join(CASES, case, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    # One waypoint at 39.1 N 77.2 W, no -c and no -m: the centre is the point,
    # both levels are 16 (a span of 0 fits the most detailed level).
    write("sa-sa4-one-waypoint", "expect/files/map.sa4",
          header(4, 39.1, 77.2, 16, 1) + symbol(39.1, 77.2, 0, 25, b"HOME;MY HOUSE;3") + no_trip())

    # -q 5 (bits 0 and 2): the name alone.
    write("sa-sa4-q5", "expect/files/map.sa4",
          header(4, 39.1, 77.2, 16, 1) + symbol(39.1, 77.2, 0, 25, b"HOME") + no_trip())

    # Route 1 of three points and route 2 of one. Extent 40-41 N, 75-76.5 W:
    # centre 40.5, 75.75; h = 30 minutes: 26500/2^9 = 51.8 > 30, 2^10 too
    # narrow -> 9; w = 0.75 * 70 = 52.5, c = cos(40.5 deg) = 0.7604:
    # 29800/512/0.7604 = 76.5 > 52.5, /1024 = 38.3 -> 9. Magnitude 9.
    r1 = [(40.0, 75.0), (40.0, 76.0), (40.5, 76.5)]
    write("sa-sa4-route", "expect/files/map.sa4",
          header(4, 40.5, 75.75, 9, 5) +
          symbol(40.0, 75.0, 0, 0, b"(01:01)A1;FIRST;3;Hiking") +
          symbol(40.0, 76.0, 1, 0, b"(01:02)A2;SECOND;3") +
          symbol(40.5, 76.5, 2, 0, b"(01:03)A3;THIRD;3") +
          line(r1, 3) +
          symbol(41.0, 75.5, 4, 0, b"(02:01)B1;ONLY;3;Back") +
          no_trip())

    # Everything an .sa5 carries; -c 40d30 -c 75d15, -m 17 becomes 16.
    prox = 500.0
    write("sa-sa5-all-items", "expect/files/all.sa5",
          header(5, 40.5, 75.25, 16, 11) +
          symbol(40.5, 75.25, 0, 25, b"HOME;MY HOUSE;3") +
          symbol(40.0, 75.0, 1, 0, b"PX1;TOWER;3") +
          circle(40.0, 75.0, 2, prox) +
          line([(40.0, 75.0), (40.01, 75.0)], 3) +
          line([(41.0, 75.0)], 4) +
          symbol(40.0, 75.0, 5, 0, b"(00:01)S1;ONE;3;Trip") +
          symbol(41.0, 75.5, 6, 0, b"(00:02)S2;TWO;3") +
          symbol(40.2, 75.2, 7, 0, b"(01:01)A1;FIRST;3;Hiking") +
          symbol(40.3, 75.3, 8, 0, b"(01:02)A2;SECOND;3") +
          line([(40.2, 75.2), (40.3, 75.3)], 9) +
          line([(40.0, 75.0), (41.0, 75.5)], 10) +
          trip([(40.0, 75.0, b"S1;ONE;Trip"), (41.0, 75.5, b"S2;TWO")]) +
          SA5_BLOCKS)

    # SA3: track points as numbered symbols with the track colour as object
    # colour; -g clears the grid word; -c and -m set the header.
    write("sa-sa3-items", "expect/files/map.sa3",
          header(3, 40.5, 75.25, 12, 5, grid=0) +
          symbol(40.5, 75.25, 0, 25, b"HOME;MY HOUSE;3") +
          symbol(40.0, 75.0, 1, 25, b"2     ", obj_colour=1) +
          symbol(40.01, 75.0, 2, 25, b"3     ", obj_colour=1) +
          symbol(40.0, 75.0, 3, 0, b"(01:01)A1;FIRST;3;Hiking") +
          symbol(40.0, 76.0, 4, 0, b"(01:02)A2;SECOND;3") +
          SA3_TRAILER)

    # Tracks only, through the track temp file (-f 0), into an .sa4 and an
    # .sa3. Extent 40-41 N at 75 W: centre 40.5, 75; h = 30 minutes -> 9,
    # w = 0 -> 16; magnitude 9. The serial runs on from the first file into
    # the second; the .sa3 track points carry the run's symbol attributes.
    t = [(40.0, 75.0), (40.01, 75.0), (41.0, 75.0)]
    write("sa-temp-file-tracks", "expect/files/t.sa4",
          header(4, 40.5, 75.0, 9, 2) + line(t[:2], 0) + line(t[2:], 1) + no_trip())
    write("sa-temp-file-tracks", "expect/files/t.sa3",
          header(3, 40.5, 75.0, 9, 3) + symbol(40.0, 75.0, 2, 0, b"3     ") +
          symbol(40.01, 75.0, 3, 0, b"4     ") + symbol(41.0, 75.0, 4, 0, b"5     ") + SA3_TRAILER)

    # Reading every item type, the route section and its stop names.
    items = [
        symbol(39.1, 77.2, 0, 25, b"HOME;MY HOUSE;3", extra=b"\x01\x02\x03"),
        symbol(40.0, 75.0, 0, 7, b"ABCDEFGHIJ", obj_size=1, obj_colour=2, text_size=3,
               text_colour=4, align=5),
        symbol(40.1, 75.1, 0, 0, b"(03:01)R1;C1;3;Walk"),
        symbol(40.2, 75.2, 0, 0, b"(03:02)NAME;CMT;3"),
        text_item(1, 41.0, 76.0, b"CAFE;Good coffee;12;5"),
        text_item(3, 41.5, 76.5, b"LAKE;Big\x01lake"),
        line([(42.0, 70.0), (42.01, 70.0), (42.02, 70.0), (42.03, 70.0), (42.04, 70.0)], 0,
             colour=1, thickness=2, style=1),
        line8([(43.0, 71.0), (43.01, 71.0)], colour=3, thickness=4),
        circle_rim(44.0, 72.0, 44.01, label=1, fill=1, colour=2, thickness=3, area=4, style=2),
        circle_rim(44.5, 72.5, 44.52),
    ]
    write("sa-read-items", "in/map.sa4",
          header(4, 40.0, 75.0, 10, len(items)) + b"".join(items) +
          trip([(45.0, 73.0, b"STOP"), (45.1, 73.1, b"S00001;Second stop")]))

    # A version word of 0101h.
    write("sa-bad-version", "in/bad.sa4",
          header(4, 40.0, 75.0, 10, 1, version=0x0101) + symbol(40.0, 75.0, 0, 0, b"HOME") +
          no_trip())
    # Another signature: read, and carried into the SA output of the run.
    other = b"\x4D\x3C\x2B\x1B"
    write("sa-other-signature", "in/other.sa4",
          header(4, 40.0, 75.0, 10, 1, signature=other) +
          symbol(39.1, 77.2, 0, 25, b"HOME;MY HOUSE;3") + no_trip())
    write("sa-other-signature", "expect/files/new.sa4",
          header(4, 39.1, 77.2, 16, 1, signature=other) +
          symbol(39.1, 77.2, 0, 25, b"HOME;MY HOUSE;3") + no_trip())

    # Three items announced, one present.
    write("sa-truncated", "in/short.sa4",
          header(4, 40.0, 75.0, 10, 3) + symbol(40.0, 75.0, 0, 0, b"HOME;FIRST;3"))

    # An item of type 5 after a waypoint: dumped, the rest not read.
    # The report: the type, then each following byte as "%02x  " up to 300
    # of them or the end of the file, then a line feed.
    after = bytes(range(1, 11)) + symbol(41.0, 75.0, 0, 0, b"LOST;NEVER;3") + no_trip()
    write("sa-unknown-item", "in/odd.sa4",
          header(4, 40.0, 75.0, 10, 3) + symbol(40.0, 75.0, 0, 0, b"HOME;FIRST;3") +
          u16(5) + after)
    assert len(after) < 300
    write("sa-unknown-item", "expect/stderr",
          b"Found a new SA Item: 0x0005\n" + b"".join(b"%02x  " % c for c in after) + b"\n")

    # A route point of route 41.
    write("sa-route-41", "in/r.sa4",
          header(4, 40.0, 75.0, 10, 1) + symbol(40.0, 75.0, 0, 0, b"(41:01)A1;X;3;R") + no_trip())

    # The header record of a read file goes on into a later output; the form
    # bytes are those of the output. The input is an SA3 file with its own
    # display block, word A and blocks B and C.
    display = bytearray(display_block(3))
    display[0] = 0x55
    display[50] = 0x77
    block_b = b"\x11\x22\x33\x44\x55\x66\x77\x88"
    block_c = bytes(range(0x60, 0x74))
    write("sa-carry-header", "in/old.sa3",
          header(3, 10.0, 20.0, 7, 1, display=bytes(display), word_a=0x1234, block_b=block_b,
                 block_c=block_c, title=b"Old map") +
          symbol(39.1, 77.2, 0, 25, b"HOME;MY HOUSE;3") + SA3_TRAILER)
    out_display = bytearray(display)
    out_display[106] = 0x06
    out_display[111] = out_display[121] = ord("C")
    write("sa-carry-header", "expect/files/new.sa5",
          header(5, 39.1, 77.2, 16, 1, display=bytes(out_display), word_a=0x1234,
                 block_b=block_b, block_c=block_c) +
          symbol(39.1, 77.2, 0, 25, b"HOME;MY HOUSE;3") + no_trip() + SA5_BLOCKS)


if __name__ == "__main__":
    main()
