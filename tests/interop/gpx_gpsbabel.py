#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""GPX files against an independent reader and writer: Debian's gpsbabel.

    gpx_gpsbabel.py --qarn build/qarn --source .

Both ways: qarn's GPX (from the sample text file) read by gpsbabel, and a GPX
file written by gpsbabel read by qarn. The waypoints, route points and track
points must be the same: positions, times and names (a GPX file's names pass
through qarn whole). Both files are compared here
through Python's XML parser. Exits 77 (skipped) when gpsbabel is missing.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SKIPPED = 77
NS = {"g": "http://www.topografix.com/GPX/1/1"}


def points(path):
    """Waypoints, routes and track segments of a GPX 1.1 file."""
    root = ET.parse(path).getroot()

    def pt(e):
        return (e.findtext("g:name", "", NS).strip(), float(e.get("lat")), float(e.get("lon")),
                e.findtext("g:time", "", NS).strip())

    wpts = [pt(e) for e in root.findall("g:wpt", NS)]
    rtes = [(r.findtext("g:name", "", NS).strip(), [pt(e) for e in r.findall("g:rtept", NS)])
            for r in root.findall("g:rte", NS)]
    segs = [[pt(e)[1:] for e in s.findall("g:trkpt", NS)]
            for t in root.findall("g:trk", NS) for s in t.findall("g:trkseg", NS)]
    return wpts, rtes, segs


def same_point(a, b, names=True, times=True):
    return ((not names or a[0] == b[0]) and abs(a[1] - b[1]) < 1e-6 and abs(a[2] - b[2]) < 1e-6 and
            (not times or a[3] == b[3]))


def compare(label, ours, theirs, failures, name_rule=lambda n: n, skip_untimed=False):
    (w1, r1, s1), (w2, r2, s2) = ours, theirs
    w2 = [(name_rule(n), la, lo, t) for n, la, lo, t in w2]
    if sorted(w[0] for w in w1) != sorted(w[0] for w in w2):
        failures.append("%s: waypoint names %r against %r" % (label, sorted(w1), sorted(w2)))
    else:
        for a, b in zip(sorted(w1), sorted(w2)):
            if not same_point(a, b, times=not (skip_untimed and not b[3])):
                failures.append("%s: waypoint %r against %r" % (label, a, b))
    if [len(p) for _, p in r1] != [len(p) for _, p in r2]:
        failures.append("%s: routes %r against %r" % (label, r1, r2))
    else:
        for (n1, p1), (n2, p2) in zip(r1, r2):
            if n1 != n2:
                failures.append("%s: route name %r against %r" % (label, n1, n2))
            for a, b in zip(p1, p2):
                if not same_point(a, (name_rule(b[0]),) + b[1:], times=not (skip_untimed and not b[3])):
                    failures.append("%s: route point %r against %r" % (label, a, b))
    if [len(s) for s in s1] != [len(s) for s in s2]:
        failures.append("%s: track segments %r against %r" % (label, s1, s2))
    else:
        for a, b in zip(sum(s1, []), sum(s2, [])):
            if not same_point(("",) + a, ("",) + b):
                failures.append("%s: track point %r against %r" % (label, a, b))


SOURCE = """<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
<wpt lat="52.532055" lon="13.384399"><time>2014-06-04T07:46:31Z</time><name>Caf\u00e9 north</name><sym>Restaurant</sym></wpt>
<wpt lat="-33.856" lon="151.215"><time>2001-02-03T04:05:06Z</time><name>opera</name><cmt>steps &amp; sails</cmt></wpt>
<wpt lat="0.000001" lon="-179.999999"><name>edge</name></wpt>
<rte><name>Tour</name>
<rtept lat="52.5" lon="13.4"><time>2014-06-04T08:00:00Z</time><name>start</name></rtept>
<rtept lat="52.6" lon="13.5"><time>2014-06-04T09:00:00Z</time><name>end</name></rtept>
</rte>
<trk><name>walk</name>
<trkseg><trkpt lat="52.5096700061" lon="13.4569292888"><time>2014-05-22T07:25:58Z</time></trkpt>
<trkpt lat="52.5096870214" lon="13.4569436219"><time>2014-05-22T07:25:59Z</time></trkpt></trkseg>
<trkseg><trkpt lat="-52.5325743947" lon="-13.4091386944"><time>2014-05-22T15:48:11Z</time></trkpt></trkseg>
</trk></gpx>
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qarn", required=True)
    parser.add_argument("--source", required=True)
    opts = parser.parse_args()
    opts.qarn = os.path.abspath(opts.qarn)
    babel = shutil.which("gpsbabel")
    if not babel:
        print("gpsbabel is not installed (scripts/install-deps installs it); skipped")
        return SKIPPED
    env = dict(os.environ, TZ="UTC")
    failures = []
    with tempfile.TemporaryDirectory(prefix="qarn-gpx-babel-") as tmp:
        # qarn's GPX read by gpsbabel.
        sample = os.path.join(os.path.abspath(opts.source), "data", "sample", "waypoints.txt")
        subprocess.run([opts.qarn, "-i", sample, "-o", "qarn.gpx"], cwd=tmp, env=env, check=True)
        subprocess.run([babel, "-i", "gpx", "-f", "qarn.gpx", "-o", "gpx,gpxver=1.1", "-F", "babel.gpx"],
                       cwd=tmp, env=env, check=True)
        ours = points(os.path.join(tmp, "qarn.gpx"))
        compare("qarn's GPX read by gpsbabel", ours, points(os.path.join(tmp, "babel.gpx")), failures)
        if not ours[0] or not ours[1] or not ours[2]:
            failures.append("the sample gave no waypoint, route or track: %r" % (ours,))

        # gpsbabel's GPX read by qarn.
        with open(os.path.join(tmp, "source.gpx"), "w", encoding="utf-8") as f:
            f.write(SOURCE)
        subprocess.run([babel, "-i", "gpx", "-f", "source.gpx", "-o", "gpx,gpxver=1.1", "-F", "theirs.gpx"],
                       cwd=tmp, env=env, check=True)
        subprocess.run([opts.qarn, "-i", "theirs.gpx", "-o", "back.gpx"], cwd=tmp, env=env, check=True)
        theirs = points(os.path.join(tmp, "theirs.gpx"))
        back = points(os.path.join(tmp, "back.gpx"))
        if len(theirs[0]) != 3 or len(theirs[1]) != 1 or len(theirs[2]) != 2:
            failures.append("gpsbabel's file does not hold the source's items: %r" % (theirs,))
        # Every name is kept as written.
        compare("gpsbabel's GPX read by qarn", back, theirs, failures, skip_untimed=True)
    for f in failures[:20]:
        print(f)
    if failures:
        print("%d differences" % len(failures))
        return 1
    print("gpsbabel read qarn's GPX and qarn read gpsbabel's: the same points, times and names")
    return 0


if __name__ == "__main__":
    sys.exit(main())
