#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What a GPX file holds passes through qarn whole.

    gpx_keeps.py --qarn build/qarn --shared ../shared

- GPX -> GPX keeps every element of each waypoint and route point (elevation,
  time with milliseconds, long UTF-8 names, cmt, desc, link, sym, type, depth,
  temperature, the position as written) and of each track point (elevation,
  time, temperature); the written file is valid GPX 1.1 (xmllint, when the
  schema and xmllint are there) and reads back to the same bytes.
- gpsbabel (when installed) reads qarn's file with the same values as the
  source: its unicsv listing of both is the same.
- Waypoints are told apart by their full names: two that share six characters
  are both kept, in one input or two, and get unique short names for the text
  listing; unnamed ones are all kept; the same name twice is one waypoint.
- A route of 232 points and 45 routes are written whole to GPX, while an
  output that cannot hold them is skipped with a line naming its limit and the
  run ends with exit code 3.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

G = "{http://www.topografix.com/GPX/1/1}"
X = "{http://www.garmin.com/xmlschemas/GpxExtensions/v3}"
T = "{http://www.garmin.com/xmlschemas/TrackPointExtension/v2}"

HEAD = ('<?xml version="1.0" encoding="UTF-8"?>\n'
        '<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1" '
        'xmlns:gpxx="http://www.garmin.com/xmlschemas/GpxExtensions/v3" '
        'xmlns:gpxtpx="http://www.garmin.com/xmlschemas/TrackPointExtension/v2">\n')

WAYPOINTS = [
    '<wpt lat="47.123456789" lon="-122.987654321"><ele>123.45</ele><time>2014-02-03T04:05:06.789Z</time>'
    '<name>Summit Lake trailhead</name><cmt>north side</cmt><desc>a long description &amp; more</desc>'
    '<link href="http://example.org/a?b=1&amp;c=2"><text>site</text></link><sym>Flag, Blue</sym>'
    '<type>Geocache|Traditional</type><extensions><gpxx:WaypointExtension><gpxx:Temperature>12.5'
    '</gpxx:Temperature><gpxx:Depth>3.25</gpxx:Depth></gpxx:WaypointExtension></extensions></wpt>',
    '<wpt lat="47.2" lon="-122.9"><ele>-4.5</ele><time>2014-02-03T05:00:00Z</time><name>Summit Peak</name>'
    '<sym>Summit</sym></wpt>',
    '<wpt lat="55.75" lon="37.6166667"><time>2020-12-31T23:59:59.001Z</time><name>Красная площадь</name>'
    '<cmt>Москва</cmt><sym>Waypoint</sym></wpt>',
    '<wpt lat="-33.856" lon="151.215"><time>2001-02-03T04:05:06Z</time><name>Opera</name>'
    '<desc>only a description</desc><sym>Geocache</sym></wpt>',
    '<wpt lat="48.137" lon="11.575"><time>2019-07-01T10:00:00Z</time><name>München Marienplatz</name></wpt>',
]

TRACK = ('<trk><trkseg>'
         '<trkpt lat="52.5096700061" lon="13.4569292888"><ele>34.2</ele><time>2014-05-22T07:25:58.250Z</time>'
         '<extensions><gpxtpx:TrackPointExtension><gpxtpx:atemp>21.5</gpxtpx:atemp>'
         '</gpxtpx:TrackPointExtension></extensions></trkpt>'
         '<trkpt lat="52.5" lon="13.45"><time>2014-05-22T07:25:59Z</time></trkpt>'
         '</trkseg></trk>')


def route(number, points, lat0):
    pts = "".join('<rtept lat="%.5f" lon="13.0"><time>2014-06-04T08:00:00Z</time><name>R%dP%d</name></rtept>'
                  % (lat0 + i * 0.001, number, i) for i in range(points))
    return "<rte><name>route %d</name>%s</rte>" % (number, pts)


def gpx(body):
    return HEAD + "\n".join(body) + "\n</gpx>\n"


def text(e, tag):
    return e.findtext(tag, None)


def point(e):
    """Everything a point element holds, positions and numbers as numbers."""
    link = e.find(G + "link")
    num = lambda s: None if s is None else float(s)
    ext = e.find(G + "extensions")
    depth = temp = None
    if ext is not None:
        for w in ext:
            depth = num(w.findtext(X + "Depth")) if depth is None else depth
            temp = num(w.findtext(X + "Temperature")) if temp is None else temp
            temp = num(w.findtext(T + "atemp")) if temp is None else temp
    return (float(e.get("lat")), float(e.get("lon")), num(text(e, G + "ele")), text(e, G + "time"),
            text(e, G + "name"), text(e, G + "cmt"), text(e, G + "desc"),
            None if link is None else (link.get("href"), link.findtext(G + "text")),
            text(e, G + "sym"), text(e, G + "type"), depth, temp)


def items(path):
    root = ET.parse(path).getroot()
    wpts = sorted(point(e) for e in root.findall(G + "wpt"))
    rtes = [[point(p) for p in r.findall(G + "rtept")] for r in root.findall(G + "rte")]
    trk = [point(p) for p in root.iter(G + "trkpt")]
    return wpts, rtes, trk


def run(qarn, args, cwd):
    p = subprocess.run([qarn] + args, cwd=cwd, env=dict(os.environ, TZ="UTC"), capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qarn", required=True)
    parser.add_argument("--shared", default="")
    opts = parser.parse_args()
    qarn = os.path.abspath(opts.qarn)
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory(prefix="qarn-gpx-keeps-") as tmp:
        def write(name, content):
            with open(os.path.join(tmp, name), "w", encoding="utf-8") as f:
                f.write(content)

        # Round trip of every element, and a second pass that changes nothing.
        write("src.gpx", gpx(WAYPOINTS + [TRACK]))
        code, _, err = run(qarn, ["-i", "src.gpx", "-o", "out.gpx"], tmp)
        check(code == 0 and err == "1 waypoint name made unique within six characters\n",
              "GPX -> GPX: exit %d, %r" % (code, err))
        before, after = items(os.path.join(tmp, "src.gpx")), items(os.path.join(tmp, "out.gpx"))
        for b, a in zip(before[0], after[0]):
            check(a == b, "waypoint %r came back as %r" % (b, a))
        check(len(before[0]) == len(after[0]), "waypoints %d -> %d" % (len(before[0]), len(after[0])))
        check(before[2] == after[2], "track %r came back as %r" % (before[2], after[2]))
        # The same through the track temp file.
        run(qarn, ["-f", "0", "-i", "src.gpx", "-o", "temp.gpx"], tmp)
        check(items(os.path.join(tmp, "temp.gpx")) == after, "-f 0 gave another file")
        run(qarn, ["-i", "out.gpx", "-o", "again.gpx"], tmp)
        with open(os.path.join(tmp, "out.gpx"), "rb") as f1, open(os.path.join(tmp, "again.gpx"), "rb") as f2:
            check(f1.read() == f2.read(), "a second pass changed the file")
        schema = os.path.abspath(os.path.join(opts.shared, "standards", "gpx-1.1.xsd"))
        if shutil.which("xmllint") and os.path.exists(schema):
            p = subprocess.run(["xmllint", "--noout", "--schema", schema, "out.gpx"], cwd=tmp,
                               capture_output=True, text=True)
            check(p.returncode == 0, "out.gpx is not valid GPX 1.1: %s" % p.stderr)

        # gpsbabel reads the same values from both files.
        babel = shutil.which("gpsbabel")
        if babel:
            def unicsv(name):
                p = subprocess.run([babel, "-i", "gpx", "-f", name, "-o", "unicsv", "-F", "-"], cwd=tmp,
                                   capture_output=True, text=True, env=dict(os.environ, TZ="UTC"))
                lines = p.stdout.splitlines()
                # Without the running number, in an order of their own.
                return lines[:1] + sorted(line.split(",", 1)[1] for line in lines[1:])
            theirs, ours = unicsv("src.gpx"), unicsv("out.gpx")
            check(theirs == ours, "gpsbabel reads %r from qarn's file, %r from the source" % (ours, theirs))

        # Names: one input, two inputs, unnamed ones, the same name twice.
        write("a.gpx", gpx(['<wpt lat="1" lon="1"><time>2001-01-01T00:00:00Z</time><name>Summit Lake</name></wpt>']))
        write("b.gpx", gpx(['<wpt lat="2" lon="2"><time>2001-01-01T00:00:00Z</time><name>Summit Peak</name></wpt>',
                            '<wpt lat="3" lon="3"><time>2001-01-01T00:00:00Z</time><name>Summit Lake</name></wpt>']))
        code, out, err = run(qarn, ["-i", "a.gpx", "-i", "b.gpx", "-a", "-o", "ab.gpx"], tmp)
        names = [line[3:9] for line in out.splitlines() if line.startswith("W  ")]
        check(names == ["SUMMIT", "SUMMI1"], "two inputs: listing names %r" % names)
        check(err == "1 waypoint name made unique within six characters\n", "two inputs: %r" % err)
        check(sorted(w[4] for w in items(os.path.join(tmp, "ab.gpx"))[0]) == ["Summit Lake", "Summit Peak"],
              "two inputs: GPX names %r" % [w[4] for w in items(os.path.join(tmp, "ab.gpx"))[0]])
        write("unnamed.gpx", gpx(['<wpt lat="%d" lon="1"><time>2001-01-01T00:00:00Z</time></wpt>' % i
                                  for i in range(40)]))
        run(qarn, ["-i", "unnamed.gpx", "-o", "unnamed-out.gpx"], tmp)
        check(len(items(os.path.join(tmp, "unnamed-out.gpx"))[0]) == 40, "unnamed waypoints lost")
        cyrillic = ['<wpt lat="%d" lon="1"><time>2001-01-01T00:00:00Z</time><name>Точка %d</name></wpt>' % (i, i)
                    for i in range(12)]
        write("cyr.gpx", gpx(cyrillic))
        run(qarn, ["-i", "cyr.gpx", "-o", "cyr-out.gpx"], tmp)
        check(len(items(os.path.join(tmp, "cyr-out.gpx"))[0]) == 12, "Cyrillic names lost")

        # Limits of the outputs, not of the store.
        write("big.gpx", gpx([route(1, 232, 10.0)] + [route(n, 2, 20.0 + n) for n in range(2, 46)]))
        code, _, err = run(qarn, ["-i", "big.gpx", "-o", "big.sa4", "-o", "big-out.gpx"], tmp)
        check(code == 3, "big routes: exit %d" % code)
        check("big.sa4 not written: it holds routes 0-40\n" in err, "big routes: %r" % err)
        check(not os.path.exists(os.path.join(tmp, "big.sa4")), "big.sa4 was written")
        rtes = items(os.path.join(tmp, "big-out.gpx"))[1]
        check(len(rtes) == 45 and len(rtes[0]) == 232, "big routes: %d routes, %r points in the first"
              % (len(rtes), len(rtes[0]) if rtes else None))
        write("long.gpx", gpx([route(1, 232, 10.0)]))
        code, _, err = run(qarn, ["-i", "long.gpx", "-o", "long.sa4"], tmp)
        check(code == 3 and "long.sa4 not written: it holds at most 200 points in a route\n" in err,
              "long route: exit %d, %r" % (code, err))

    for f in failures:
        print(f)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("every element came back, names stayed apart, outputs kept their limits")
    return 0


if __name__ == "__main__":
    sys.exit(main())
