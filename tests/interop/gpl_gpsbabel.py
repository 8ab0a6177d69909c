#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""GPL files against an independent writer: Debian's gpsbabel.

    gpl_gpsbabel.py --qarn build/qarn

A GPX track made here is converted by gpsbabel to GPL. qarn must read that
file to the same positions (in its four-decimal minutes) and times, and
qarn's own GPL output of the same track must carry the same kind, position
and time fields, record for record. Both GPL files are decoded here from the
56-byte record layout. Exits 77 (skipped) when gpsbabel is not installed.
"""

import argparse
import calendar
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
RECORD = struct.Struct("<IIdddddII")   # kind, 0, lat, lon (east +), 3 doubles, time, 0


def track_points():
    """Positions on all four sides of the equator and the prime meridian, in
    whole thousandths of a degree (exact in four decimals of a minute and in
    six decimals of a degree), one to several days apart."""
    start = calendar.timegm((1997, 5, 28, 19, 44, 4))
    points = []
    for i in range(60):
        lat = (-1) ** (i // 2) * ((i * 1.537) % 89.999)
        lon = (-1) ** i * ((i * 2.911) % 179.999)
        lat, lon = round(lat, 3), round(lon, 3)
        points.append((lat, lon, start + i * 86400 * 97 + i * 3671))
    points.append((0.0, 0.0, start))
    return points


def gpx(points):
    rows = []
    for lat, lon, t in points:
        stamp = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t))
        rows.append('<trkpt lat="%.3f" lon="%.3f"><ele>12.5</ele><time>%s</time></trkpt>'
                    % (lat, lon, stamp))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<gpx version="1.1" creator="qarn test" xmlns="http://www.topografix.com/GPX/1/1">\n'
            "<trk><name>TEST</name><trkseg>\n" + "\n".join(rows) + "\n</trkseg></trk></gpx>\n")


def decode(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) % RECORD.size:
        raise SystemExit("%s: %d bytes, not whole records" % (path, len(data)))
    return [RECORD.unpack_from(data, at) for at in range(0, len(data), RECORD.size)]


def printed(value, positive, negative, digits):
    """The item line's "%c%02.0f %07.4f" / "%c%03.0f %07.4f" form."""
    hemi = positive if value >= 0 else negative
    value = abs(value)
    deg = int(value)
    return "%c%0*d %07.4f" % (hemi, digits, deg, (value - deg) * 60)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qarn", required=True)
    opts = parser.parse_args()
    opts.qarn = os.path.abspath(opts.qarn)
    babel = shutil.which("gpsbabel")
    if not babel:
        print("gpsbabel is not installed (scripts/install-deps installs it); skipped")
        return SKIPPED

    points = track_points()
    failures = []
    env = dict(os.environ, TZ="UTC")
    with tempfile.TemporaryDirectory(prefix="qarn-gpl-interop-") as tmp:
        with open(os.path.join(tmp, "track.gpx"), "w") as f:
            f.write(gpx(points))
        subprocess.run([babel, "-t", "-i", "gpx", "-f", "track.gpx", "-o", "gpl", "-F", "babel.gpl"],
                       cwd=tmp, check=True)
        theirs = decode(os.path.join(tmp, "babel.gpl"))
        if len(theirs) != len(points):
            raise SystemExit("gpsbabel wrote %d records for %d points" % (len(theirs), len(points)))
        for (lat, lon, t), rec in zip(points, theirs):
            if (abs(rec[2] - lat) > 1e-9 or abs(rec[3] - lon) > 1e-9 or rec[7] != t):
                raise SystemExit("gpsbabel's record %r does not hold the point %r" % (rec, (lat, lon, t)))

        # qarn reads gpsbabel's file: the listing's T lines.
        listing = subprocess.run([opts.qarn, "-i", "babel.gpl", "-a", "-e"], cwd=tmp, env=env,
                                 check=True, capture_output=True).stdout.decode("latin-1")
        lines = [l for l in listing.split("\n") if l.startswith("T  ")]
        if len(lines) != len(points):
            failures.append("qarn listed %d track points, %d expected" % (len(lines), len(points)))
        for i, ((lat, lon, t), line) in enumerate(zip(points, lines)):
            want = "T  %s %s %s" % (printed(lat, "N", "S", 2), printed(-lon, "W", "E", 3),
                                    time.strftime("%a %b %d %H:%M:%S %Y", time.gmtime(t)))
            if line != want:
                failures.append("point %d: qarn read %r, expected %r" % (i + 1, line, want))

        # qarn writes the same track: the same kind, position and time fields.
        subprocess.run([opts.qarn, "-i", "babel.gpl", "-o", "qarn.gpl"], cwd=tmp, env=env, check=True)
        ours = decode(os.path.join(tmp, "qarn.gpl"))
        if len(ours) != len(theirs):
            failures.append("qarn wrote %d records, gpsbabel %d" % (len(ours), len(theirs)))
        for i, (a, b) in enumerate(zip(ours, theirs)):
            if a[0] != b[0] or abs(a[2] - b[2]) > 1e-9 or abs(a[3] - b[3]) > 1e-9 or a[7] != b[7]:
                failures.append("record %d: qarn (kind %d, %r, %r, %d), gpsbabel (kind %d, %r, %r, %d)"
                                % (i + 1, a[0], a[2], a[3], a[7], b[0], b[2], b[3], b[7]))

    for f in failures[:20]:
        print(f)
    if failures:
        print("%d differences" % len(failures))
        return 1
    print("%d points: gpsbabel's GPL read by qarn, qarn's GPL equal to gpsbabel's" % len(points))
    return 0


if __name__ == "__main__":
    sys.exit(main())
