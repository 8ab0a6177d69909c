#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the .low files of the low-* golden cases from the documented layout.

Run from the repository root:  python3 tests/reference/make_lowrance_files.py
Every byte below comes from the .LOW layout (header, 250 waypoint slots of a
name and a 34-byte record, 20 route slots of a name and 99 six-byte entries,
the icon count and 28-byte icon records, the twelve trailer dwords); nothing
is taken from the program's output.
"""

import calendar
import os
import struct

CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases")

MAY_1997 = calendar.timegm((1997, 5, 28, 19, 44, 4))   # Wed May 28 19:44:04 1997 UTC
JUL_2003 = calendar.timegm((2003, 7, 4, 13, 5, 9))     # Fri Jul 04 13:05:09 2003 UTC

HEADER = b"\0\0\0\0" + struct.pack("<IHHHHI", 1000, 250, 20, 99, 2, 0)
EMPTY_SLOT = b"\0" + struct.pack("<IHHidid", 0x296258E0, 0, 0, 0, 0.0, 0, 0.0) + b"NE"
TRAILER = struct.pack("<12I", 0x00000000, 0x00A2002C, 0x00A20000, 0x00000000, 0xA000031D,
                      0x00A20878, 0x00000000, 0x00A2003C, 0x00000011, 0x00000000,
                      0x442E5357, 0x6D75636F)


def text(s):
    b = s.encode("latin-1")
    return bytes([len(b)]) + b


def slot(name, time, icon, lat_deg, lat_min, lon_deg, lon_min, ns, ew):
    rec = struct.pack("<IHHidid", time, icon, 1, lat_deg, lat_min, lon_deg, lon_min)
    rec += ns.encode() + ew.encode()
    assert len(rec) == 34
    return text(name) + rec


def route(name, points):
    entries = b"".join(struct.pack("<Ih", 0, p) for p in points)
    entries += struct.pack("<Ih", 0, -1) * (99 - len(points))
    return text(name) + entries


def icon(number, lat_deg, lat_min, lon_deg, lon_min, ns, ew):
    rec = struct.pack("<Hidid", number, lat_deg, lat_min, lon_deg, lon_min) + ns.encode() + ew.encode()
    assert len(rec) == 28
    return rec


def low_file(slots, routes, icons, trailer=True):
    """slots: {index: bytes}; routes: {slot 1-20: bytes}; icons: list of bytes."""
    data = HEADER
    data += b"".join(slots.get(i, EMPTY_SLOT) for i in range(250))
    data += b"".join(routes.get(s, route("", [])) for s in range(1, 21))
    data += struct.pack("<I", len(icons)) + b"".join(icons)
    if trailer:
        data += TRAILER
    return data


def write(case, path, data):
    full = os.path.join(CASES, case, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)


# Three used slots (1, 2 and 5), nothing else.
THREE = {
    0: slot("BIG ROCK POINT", MAY_1997, 5, 45, 10.5, 85, 20.25, "N", "W"),
    1: slot("Dock", JUL_2003, 8, 33, 30.0, 151, 15.0, "S", "E"),
    4: slot("a b'c", 0, 99, 0, 30.0, 0, 7.5, "N", "E"),
}
three = low_file(THREE, {}, [])
write("low-read-slots", "in/in.low", three)
write("low-read-lowrance-names", "in/in.low", three)

# Routes 3 and 20 (route 0), a route that points at an unused slot, one icon.
write("low-read-routes", "in/in.low", low_file(
    THREE,
    {3: route("Harbour", [0, 1]), 9: route("Ghost", [2]), 20: route("HOME RUN", [4, 0])},
    [icon(5, 40, 30.0, 75, 15.0, "N", "W")]))

# The three-slot file cut off inside route slot 5.
cut = 20 + sum(len(THREE.get(i, EMPTY_SLOT)) for i in range(250)) + 4 * 595 + 100
write("low-truncated", "in/cut.low", three[:cut])

# Two waypoints written: 2 used slots, 248 empty ones, 20 empty routes, no icons.
write("low-write-two-waypoints", "expect/files/out.low", low_file({
    0: slot("TENT SITE", JUL_2003, 3, 33, 30.0, 151, 15.0, "S", "E"),
    1: slot("MY HOUSE", MAY_1997, 3, 40, 30.0, 77, 15.0, "N", "W"),
}, {}, []))

# A Lowrance waypoint first, then the waypoints; route 2 and route 0 (slot 20);
# the icons Fish (5) and Tent (unknown, 0).
write("low-write-routes-icons", "expect/files/out.low", low_file({
    0: slot("LOWR POINT", MAY_1997, 7, 41, 0.0, 78, 0.0, "N", "W"),
    1: slot("MY HOUSE", MAY_1997, 3, 40, 30.0, 77, 15.0, "N", "W"),
    2: slot("FISHING SPOT", MAY_1997, 3, 40, 45.0, 77, 30.0, "N", "W"),
}, {2: route("Out", [1, 2]), 20: route("Way home", [2, 1])},
    [icon(5, 40, 30.0, 77, 15.0, "N", "W"), icon(0, 40, 31.0, 77, 16.0, "N", "W")]))
