#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the binary files of the clg-* and gpl-* golden cases from the documented layouts.

Run from the repository root:  python3 tests/reference/make_route_track_files.py

routes.clg: a 16-bit route count, then per route a class mark (10 bytes
0xFFFF, 0, 4, "CRte" for the first route of the file, 0x8001 after), the
route name as a length byte and characters, a 16-bit point count, and per
point a class mark (0xFFFF, 0, 4, "CWpt" for the first point of the file,
0x8003 after), name, comment, and latitude and longitude as signed 32-bit
numbers in 1/60000 degree, north and west positive.

GPL: 56-byte records: 32-bit kind 3, 32-bit 0, latitude and longitude
doubles (east positive), three doubles 0.0, 32-bit seconds since 1970 (UTC),
32-bit 0.

Nothing here is taken from the program's output.
"""

import calendar
import os
import struct

CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases")

MAY_1997 = calendar.timegm((1997, 5, 28, 19, 44, 4))   # Wed May 28 19:44:04 1997 UTC
FEB_2001 = calendar.timegm((2001, 2, 3, 4, 5, 6))      # Sat Feb 03 04:05:06 2001 UTC
JAN_1990 = calendar.timegm((1990, 1, 1, 0, 0, 0))      # Mon Jan 01 00:00:00 1990 UTC


def text(s):
    b = s.encode("latin-1")
    assert len(b) < 256
    return bytes([len(b)]) + b


def units(degrees, minutes):
    """Thousandths of a minute of a position given as degrees and minutes."""
    return round(degrees * 60000 + minutes * 1000)


def clg(routes):
    out = struct.pack("<H", len(routes))
    first_point = True
    for r, (name, points) in enumerate(routes):
        out += struct.pack("<HHH", 0xFFFF, 0, 4) + b"CRte" if r == 0 else struct.pack("<H", 0x8001)
        out += text(name) + struct.pack("<H", len(points))
        for pname, comment, lat, lon in points:
            out += struct.pack("<HHH", 0xFFFF, 0, 4) + b"CWpt" if first_point else struct.pack("<H", 0x8003)
            first_point = False
            out += text(pname) + text(comment) + struct.pack("<ii", lat, lon)
    return out


def gpl_record(lat, lon_east, seconds, kind=3):
    return struct.pack("<IIdddddII", kind, 0, lat, lon_east, 0.0, 0.0, 0.0, seconds, 0)


def put(case, rel, data):
    path = os.path.join(CASES, case, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    # clg-write: route 1 with 2 points and route 3 with 5 points of the text input.
    put("clg-write", "expect/files/routes.clg", clg([
        ("Town walk", [("HOME", "MY HOUSE", units(40, 30), units(77, 15)),
                       ("EAST", "", units(40, 30), -units(77, 15))]),
        ("Coast", [("C1", "ONE", units(40, 0), units(75, 0)),
                   ("C2", "TWO", -units(33, 30), -units(151, 15)),
                   ("C3", "", units(0, 0.001), units(0, 0.001)),
                   ("C4", "FOUR", units(89, 59.999), units(179, 59.999)),
                   ("C5", "FIVE", -units(0, 0.5), -units(0, 0.5))]),
    ]))

    # clg-read: names compacted, comments cut to 40, trimmed and upper-cased,
    # a route name of 50 characters cut to 40.
    put("clg-read", "in/routes.clg", clg([
        ("First route", [("AB CD#EFGH", "  my comment  ", units(40, 30), units(77, 15)),
                         ("N 12", "", -units(33, 30), -units(151, 15))]),
        ("R" * 50, [("short", "c" * 45, units(40, 7.382), 1)]),
    ]))

    # clg-round-trip: a file in the writer's own form comes back byte for byte,
    # with positions that six decimals of a degree do not hold exactly.
    trip = clg([
        ("One", [("A1", "FIRST", 2407382, 4500002), ("a2", "", -1, -2),
                 ("A3", "X", 5399999, -10799999)]),
        ("", [("B1", "SECOND", 2, 3)]),
        ("r" * 40, [("C1", "C" * 40, 89 * 60000, 179 * 60000)]),
    ])
    put("clg-round-trip", "in/in.clg", trip)
    put("clg-round-trip", "expect/files/out.clg", trip)

    # clg-not-valid: the second word is not 0xFFFF; the next input is still read.
    put("clg-not-valid", "in/bad.clg", struct.pack("<HH", 1, 0x1234) + b"CRte")
    put("clg-not-valid", "in/good.clg", clg([("Good", [("G1", "OK", units(1, 0), units(2, 0))])]))

    # clg-cut-short: the file ends inside the second point of route 1.
    whole = clg([("Cut", [("P1", "KEPT", units(10, 0), units(20, 0)),
                          ("P2", "LOST", units(11, 0), units(21, 0))]),
                 ("Never", [("P3", "", 0, 0)])])
    put("clg-cut-short", "in/cut.clg", whole[:len(whole) - 40])

    # clg-too-many-routes: 41 routes of one point each.
    put("clg-too-many-routes", "in/many.clg",
        clg([("R%02d" % i, [("P%02d" % i, "", units(i, 0), units(i, 0))]) for i in range(1, 42)]))

    # clg-too-many-points: 201 points in one route.
    put("clg-too-many-points", "in/long.clg",
        clg([("Long", [("P%03d" % i, "", units(1, i * 0.01), units(1, 0)) for i in range(1, 202)])]))

    # gpl-read: two records and a trailing piece of 55 bytes; kind and unused
    # fields are ignored.
    two = gpl_record(40.5, -77.25, MAY_1997, kind=7) + gpl_record(-33.5, 151.25, FEB_2001)
    put("gpl-read", "in/track.gpl", two + b"\x01" * 55)
    put("gpl-read-universal-time", "in/track.gpl", two)

    # gpl-write and gpl-write-temp-file: the track points of the text input.
    # The third point, N40 30.1234 W077 15.5678, is kept with six decimals of a degree.
    written = (gpl_record(40.5, -77.25, MAY_1997) + gpl_record(-33.5, 151.25, FEB_2001) +
               gpl_record(40.502057, -77.259463, JAN_1990))
    put("gpl-write", "expect/files/out.gpl", written)
    put("gpl-write-temp-file", "expect/files/a.gpl", written)
    put("gpl-write-temp-file", "expect/files/b.gpl", written)

    # gpl-round-trip: positions that four decimals of a minute and six of a
    # degree hold exactly come back as the same file.
    trip = (gpl_record(40.5, -77.25, MAY_1997) + gpl_record(-33.5, 151.25, FEB_2001) +
            gpl_record(12.345, -0.006, JAN_1990) + gpl_record(0.0, 0.0, 4000000000))
    put("gpl-round-trip", "in/in.gpl", trip)
    put("gpl-round-trip", "expect/files/out.gpl", trip)


if __name__ == "__main__":
    main()
