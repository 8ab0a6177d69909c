#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""KML and GeoJSON written by the built converter, read back by GDAL.

    maps_ogrinfo.py --qarn build/qarn --shared ../shared

- Every KML written is valid against the OGC KML 2.2 schema (xmllint --schema
  with shared/standards/kml/ogckml22.xsd).
- GDAL's ogrinfo (its LIBKML driver for KML, its GeoJSON driver) lists the
  layers with the right counts, names, times and positions: waypoints, a
  proximity waypoint whose circle lies at its radius, a route and its points,
  track parts with their time spans; the same for a long track written with
  -f 0 (the track temp file).
- Each GeoJSON file parses as strict JSON, and each track part has one time
  per position.
Skips (exit 77) when ogrinfo is not installed.
"""

import argparse
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

failures = []
passed = 0


def check(ok, what):
    global passed
    if ok:
        passed += 1
    else:
        failures.append(what)
        print("FAILED: " + what)


def qarn(opts, args, cwd):
    r = subprocess.run([opts.qarn] + args, cwd=cwd, env=dict(os.environ, TZ="UTC"), capture_output=True)
    check(r.returncode == 0, "qarn %s: exit %d %s" % (" ".join(args), r.returncode, r.stderr.decode(errors="replace")))


def reader(driver):
    # The LIBKML driver, not GDAL's older KML one (GDAL 3.6 has no -if).
    return ["ogrinfo", "-ro", "--config", "OGR_SKIP", "KML"] if driver == "LIBKML" else ["ogrinfo", "-ro"]


def features(path, driver):
    """ogrinfo's features: a list of (layer, fields, geometry WKT)."""
    r = subprocess.run(reader(driver) + ["-al", path], capture_output=True, text=True)
    check(r.returncode == 0, "ogrinfo %s: %s" % (path, r.stderr))
    out = []
    current = None
    for line in r.stdout.split("\n"):
        m = re.match(r"^OGRFeature\((.*)\):\d+$", line)
        if m:
            current = (m.group(1), {}, None)
            out.append(current)
            continue
        if current is None:
            continue
        m = re.match(r"^  (\w+) \((\w+)\) = (.*)$", line)
        if m:
            current[1][m.group(1)] = m.group(3)
            last = m.group(1)
        elif line and not line.startswith("  ") and current[1]:
            current[1][last] += "\n" + line   # a value of several lines
        elif re.match(r"^  (POINT|LINESTRING|POLYGON|GEOMETRYCOLLECTION)", line):
            out[-1] = (current[0], current[1], line.strip())
            current = out[-1]
    return out


def layer_names(path, driver):
    r = subprocess.run(reader(driver) + [path], capture_output=True, text=True)
    check("using driver `%s' successful" % driver in r.stdout, "%s not read by %s: %s" % (path, driver, r.stdout[:300]))
    return [re.sub(r"^\d+: ", "", l).split(" (")[0] for l in r.stdout.split("\n") if re.match(r"^\d+: ", l)]


def numbers(wkt):
    return [float(x) for x in re.findall(r"-?\d+(?:\.\d+)?", wkt)]


def metres(lat1, lon1, lat2, lon2):
    f1, f2 = math.radians(lat1), math.radians(lat2)
    df, dl = f2 - f1, math.radians(lon2 - lon1)
    a = math.sin(df / 2) ** 2 + math.cos(f1) * math.cos(f2) * math.sin(dl / 2) ** 2
    return 2 * 6371008.8 * math.asin(math.sqrt(a))


TRIP = """W  HOME   N40 01.2345 W105 16.5432 Sat Jun 14 08:30:00 1997 OUR HOUSE;25;3
P  TOWER  N40 00.4500 W105 16.2000 Sat Jun 14 08:30:00 1997 RADIO MAST;41;3;500
W  SUMMIT S39 59.2104 E005 18.0127 Sat Jun 14 11:05:30 1997 LOOKOUT;30;1
R  03 Way up
W  HOME   N40 01.2345 W105 16.5432 Sat Jun 14 08:30:00 1997 OUR HOUSE;16;3
W  MIDWAY N40 00.0000 W105 00.0000 Sat Jun 14 09:30:00 1997 ;16;3
W  SUMMIT S39 59.2104 E005 18.0127 Sat Jun 14 11:05:30 1997 ;3;5
E  03
T  N40 01.2345 W105 16.5432 Sat Jun 14 08:30:00 1997
T  N40 01.1640 W105 16.7100 Sat Jun 14 08:40:00 1997
T  N40 01.0000 W105 17.0000 Sat Jun 14 08:50:00 1997
N  second part
T  N39 59.8740 W104 59.9999 Sat Jun 14 10:00:00 1997
T  N39 59.0000 W104 59.0000 Sat Jun 14 10:05:00 1997
"""


def check_trip(opts, tmp):
    with open(os.path.join(tmp, "trip.txt"), "w") as f:
        f.write(TRIP)
    qarn(opts, ["-i", "trip.txt", "-o", "trip.kml", "-o", "trip.geojson"], tmp)
    kml = os.path.join(tmp, "trip.kml")
    validate(opts, kml)

    layers = layer_names(kml, "LIBKML")
    check(layers == ["Waypoints", "Routes", "Way up", "Tracks"], "KML layers: %s" % layers)
    feats = features(kml, "LIBKML")
    by_layer = {}
    for layer, fields, geometry in feats:
        by_layer.setdefault(layer, []).append((fields, geometry))
    wpts = by_layer.get("Waypoints", [])
    check([f.get("Name") for f, _ in wpts] == ["HOME", "SUMMIT", "TOWER"], "KML waypoint names: %s" % wpts)
    for fields, geometry in wpts:
        if fields.get("Name") == "HOME":
            lon, lat = numbers(geometry)
            check(abs(lon + 105.27572) < 1e-6 and abs(lat - 40.020575) < 1e-6, "HOME at %s" % geometry)
            check(fields.get("timestamp") == "1997/06/14 08:30:00+00", "HOME's time: %s" % fields)
            check(fields.get("description") == "OUR HOUSE", "HOME's description: %s" % fields)
        if fields.get("Name") == "SUMMIT":
            lon, lat = numbers(geometry)
            check(abs(lon - 5.300212) < 1e-6 and abs(lat + 39.98684) < 1e-6, "SUMMIT at %s" % geometry)
        if fields.get("Name") == "TOWER":
            check(geometry.startswith("GEOMETRYCOLLECTION (POINT (-105.27 40.0075),POLYGON (("),
                  "TOWER's geometry: %s" % geometry[:80])
            ring = numbers(geometry)[2:]
            pts = list(zip(ring[1::2], ring[0::2]))
            check(len(pts) == 37 and pts[0] == pts[-1], "TOWER's circle: %d points" % len(pts))
            off = [abs(metres(40.0075, -105.27, la, lo) - 500) for la, lo in pts]
            check(max(off) < 0.5, "TOWER's circle off its 500 m radius by %.3f m" % max(off))
            check("Proximity radius 500 m" in fields.get("description", ""), "TOWER's description: %s" % fields)
    route = by_layer.get("Way up", [])
    check([f.get("Name") for f, _ in route] == ["Way up", "HOME", "MIDWAY", "SUMMIT"], "KML route: %s" % route)
    if route:
        check(route[0][1].startswith("LINESTRING") and len(numbers(route[0][1])) == 6, "route line: %s" % route[0][1])
    tracks = by_layer.get("Tracks", [])
    check([f.get("Name") for f, _ in tracks] == ["Track 1", "Track 2"], "KML tracks: %s" % tracks)
    if len(tracks) == 2:
        check(len(numbers(tracks[0][1])) == 6 and len(numbers(tracks[1][1])) == 4, "track parts: %s" % tracks)
        check(tracks[0][0].get("begin") == "1997/06/14 08:30:00+00" and tracks[0][0].get("end") == "1997/06/14 08:50:00+00",
              "track span: %s" % tracks[0][0])
        check(numbers(tracks[1][1])[:2] == [-104.999998, 39.9979], "second part: %s" % tracks[1][1])

    gj = os.path.join(tmp, "trip.geojson")
    with open(gj, encoding="utf-8") as f:
        doc = json.load(f)
    check(doc.get("type") == "FeatureCollection", "GeoJSON type")
    feats = features(gj, "GeoJSON")
    kinds = [f.get("kind") for _, f, _ in feats]
    check(kinds == ["waypoint"] * 3 + ["route"] + ["route point"] * 3 + ["track"] * 2, "GeoJSON kinds: %s" % kinds)
    names = [f.get("name") for _, f, _ in feats]
    check(names == ["HOME", "SUMMIT", "TOWER", "Way up", "HOME", "MIDWAY", "SUMMIT", "Track 1", "Track 2"],
          "GeoJSON names: %s" % names)
    tower = [f for _, f, _ in feats if f.get("name") == "TOWER"]
    check(bool(tower) and tower[0].get("radius") == "500", "TOWER's radius: %s" % tower)
    for feature in doc["features"]:
        g, p = feature["geometry"], feature["properties"]
        if g["type"] == "LineString":
            check(len(p.get("times", [])) == len(g["coordinates"]), "times of %s" % p.get("name"))
        if p.get("name") == "Track 1":
            check(p["times"] == ["1997-06-14T08:30:00Z", "1997-06-14T08:40:00Z", "1997-06-14T08:50:00Z"],
                  "Track 1's times: %s" % p["times"])


def check_long_track(opts, tmp):
    n = 20000
    with open(os.path.join(tmp, "long.txt"), "w") as f:
        for i in range(n):
            if i == 15000:
                f.write("N  later\n")
            f.write("T  N%02d %07.4f W105 00.0000 Sat Jun 14 %02d:%02d:%02d 1997\n"
                    % (40 + i // 6000, (i % 6000) / 100.0, 8 + i // 3600, i // 60 % 60, i % 60))
    qarn(opts, ["-f", "0", "-i", "long.txt", "-o", "long.kml", "-o", "long.geojson"], tmp)
    validate(opts, os.path.join(tmp, "long.kml"))
    tracks = [(f, g) for layer, f, g in features(os.path.join(tmp, "long.kml"), "LIBKML") if layer == "Tracks"]
    check(len(tracks) == 2, "long track parts: %d" % len(tracks))
    if len(tracks) == 2:
        first, second = numbers(tracks[0][1]), numbers(tracks[1][1])
        check(len(first) == 2 * 15000 and len(second) == 2 * 5000, "long parts: %d %d" % (len(first), len(second)))
        check(first[:2] == [-105.0, 40.0] and abs(second[-1] - (43 + 19.99 / 60)) < 1e-6, "long ends")
        check(tracks[1][0].get("end") == "1997/06/14 13:33:19+00", "long end time: %s" % tracks[1][0])
    with open(os.path.join(tmp, "long.geojson"), encoding="utf-8") as f:
        doc = json.load(f)
    sizes = [(len(x["geometry"]["coordinates"]), len(x["properties"]["times"])) for x in doc["features"]]
    check(sizes == [(15000, 15000), (5000, 5000)], "long GeoJSON parts: %s" % sizes)


def validate(opts, path):
    schema = os.path.join(opts.shared, "standards", "kml", "ogckml22.xsd")
    if not shutil.which("xmllint") or not os.path.exists(schema):
        print("note: no xmllint or no KML schema; %s not validated" % path)
        return
    r = subprocess.run(["xmllint", "--noout", "--schema", schema, path], capture_output=True)
    check(r.returncode == 0, "%s is not valid KML 2.2: %s" % (path, r.stderr.decode(errors="replace")[:2000]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qarn", required=True)
    ap.add_argument("--shared", required=True)
    opts = ap.parse_args()
    opts.qarn = os.path.abspath(opts.qarn)
    if not shutil.which("ogrinfo"):
        print("ogrinfo not installed: skipped")
        return 77
    tmp = tempfile.mkdtemp(prefix="qarn-maps-")
    try:
        check_trip(opts, tmp)
        check_long_track(opts, tmp)
    finally:
        shutil.rmtree(tmp)
    print("%d checks passed, %d failed" % (passed, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
