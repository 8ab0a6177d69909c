#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The simulator's newer receivers against gpsbabel, and qarn against gpsbabel.

    gpssim_newer_gpsbabel.py --gpssim build/tools/gpssim/gpssim --qarn build/qarn

The simulator plays an eTrex Legend (A100 D108, A201 D202 D108 D210, A301 D310 D301,
an extended product record before its capability record), a GPSMAP 76 (D109,
proximity A400 D109) and an eTrex Vista HCx (D110, A301 D312 D302), each holding the items of gpssim_newer.txt: long names and
comments, altitudes, symbols beyond the old range. For each receiver:

- gpsbabel downloads waypoints, routes and tracks, with the values written below;
- qarn downloads the same and gets the same items: positions to the listing's
  precision, names and comments after qarn's store rules (six upper-case characters
  of name, forty of comment), symbols, routes, tracks with their times;
- gpsbabel uploads the waypoints it downloaded (with names it shortens to ten
  characters), and the simulator saves them whole: names, altitudes, symbols.

Exits 77 (skipped) when gpsbabel is not installed.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
import gpssim_gpsbabel as base  # noqa: E402  (Simulator, gpsbabel, GPX helpers, the tracks)

SKIPPED = 77
GPX = base.GPX
DATA = os.path.join(HERE, "gpssim_newer.txt")
PROTOCOLS = {
    "legend": "P000 L001 A010 A100 D108 A201 D202 D108 D210 A301 D310 D301 A500 D500 A600 D600 A700 D700",
    "gpsmap76": "P000 L001 A010 A100 D109 A201 D202 D109 D210 A301 D310 D301 A400 D109 A500 D500 A600 D600 "
                "A700 D700",
    "vistahcx": "P000 L001 A010 A100 D110 A201 D202 D110 D210 A301 D312 D302 A500 D500 A600 D600 A700 D700",
}
MODEL_TEXT = {"legend": "eTrex Legend Software Version 3.70", "gpsmap76": "GPSMAP 76 Software Version 4.10",
              "vistahcx": "eTrex Vista HCx Software Version 3.30"}

deg = base.deg

# name, latitude, longitude (east positive), comment, gpsbabel's symbol name, altitude
WAYPOINTS = [
    ("Trailhead North", deg(40, 1.2345), -deg(105, 16.5432), "Parking by the gate, room for twelve cars or so",
     "Parking Area", 1650.5),
    ("Trailhead South", deg(40, 1.5), -deg(105, 16.25), "SOUTH LOT", "Parking Area", None),
    ("Summit", deg(40, 3.0), -deg(105, 18.0), "TOP OF THE WORLD", "Summit", 2987.0),
    ("Sydney Airport", -deg(33, 52.1), deg(151, 12.3), "KINGSFORD SMITH", "Airport", None),
    ("cache", deg(46, 30.0), deg(6, 37.5), "under the bridge", "Geocache", None),
    ("POLICE", deg(0, 0.6), -deg(0, 0.6), "STATION", "Police Station", None),
]
# The map symbol code qarn lists for each symbol gpsbabel names (a geocache has none: the
# default symbol 12).
SYMBOL_CODE = {"Parking Area": 37, "Summit": 30, "Airport": 1, "Geocache": 12, "Police Station": 56,
               "Diamond, Green": 16}
START = ("Start of the trail", deg(40, 1.0), -deg(105, 16.0))
MIDWAY = base.MIDWAY
SUMMIT = ("Summit", deg(40, 3.0), -deg(105, 18.0))
ROUTES = [("UP THE HILL TO THE T", [START, MIDWAY, SUMMIT]), ("DOWN AGAIN", [SUMMIT, START])]
TRACKS = base.TRACKS   # gpssim_newer.txt holds the tracks of gpssim_12xl.txt
UPLOADED_NAMES = {"legend": ["TRLHD NRTH", "TRALHD STH", "SUMMIT", "SYDNY ARPR", "CACHE", "POLICE"],
                  "vistahcx": ["Trailhead Nrth", "Trailhead Soth", "Summit", "Sydney Airport", "cache", "POLICE"]}
UPLOADED_NAMES["gpsmap76"] = UPLOADED_NAMES["legend"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
# qarn's listing has four decimals of a minute; gpsbabel nine decimals of a degree.
TOLERANCE = 2e-6

check, failures = base.check, base.failures


def near(a, b):
    return abs(a - b) < TOLERANCE


def qarn_name(name):
    return name[:6].strip().upper()


def qarn_comment(comment):
    return comment.upper()[:40].strip()


def listing_position(text):
    """ "N40 01.2345 W105 16.5432" -> latitude, longitude east positive."""
    m = re.match(r"([NS])(\d\d) (\d\d\.\d{4}) ([EW])(\d{3}) (\d\d\.\d{4})", text)
    lat = deg(int(m.group(2)), float(m.group(3))) * (1 if m.group(1) == "N" else -1)
    lon = deg(int(m.group(5)), float(m.group(6))) * (1 if m.group(4) == "E" else -1)
    return lat, lon


def listing_waypoint(line):
    """A W line of qarn's listing: name, latitude, longitude, comment, symbol code."""
    lat, lon = listing_position(line[10:34])
    rest = line[59:]
    comment, sym = rest.split(";")[0], rest.split(";")[1]
    return line[3:9].strip(), lat, lon, comment.strip(), int(sym)


def listing_time(line):
    """ "T  N40 .. W105 .. Sat Jun 14 08:30:00 1997" -> ISO time."""
    w = line[28:].split()
    return "%s-%02d-%02dT%sZ" % (w[4], MONTHS.index(w[1]) + 1, int(w[2]), w[3])


def check_gpsbabel(root, what):
    wpts = root.findall(GPX + "wpt")
    check(len(wpts) == len(WAYPOINTS), "%s: %d waypoints, expected %d" % (what, len(wpts), len(WAYPOINTS)))
    for el, (name, lat, lon, comment, sym, alt) in zip(wpts, WAYPOINTS):
        got_lat, got_lon = base.position(el)
        check(base.text(el, "name") == name, "%s: name %r, expected %r" % (what, base.text(el, "name"), name))
        check(near(got_lat, lat) and near(got_lon, lon), "%s: %s position" % (what, name))
        check(base.text(el, "cmt") == comment, "%s: %s comment %r" % (what, name, base.text(el, "cmt")))
        check(base.text(el, "sym") == sym, "%s: %s symbol %r, expected %r" % (what, name, base.text(el, "sym"), sym))
        ele = base.text(el, "ele")
        check((ele is None) if alt is None else (ele is not None and abs(float(ele) - alt) < 0.01),
              "%s: %s altitude %r, expected %r" % (what, name, ele, alt))
    base.check_routes(root, what, ROUTES)
    base.check_tracks(root, what, TRACKS)


def compare_qarn(root, out, err, what):
    """qarn's listing (-e -s -i G45WRT) against gpsbabel's GPX of the same receiver."""
    lines = out.split("\n")
    w_lines, routes, tracks = [], [], []
    in_route = False
    for line in lines:
        if line.startswith("R  "):
            routes.append((line[6:].strip(), []))
            in_route = True
        elif line.startswith("E  "):
            in_route = False
        elif line.startswith("W  "):
            (routes[-1][1] if in_route else w_lines).append(line)
        elif line.startswith("N  "):
            tracks.append([])
        elif line.startswith("T  "):
            tracks[-1].append(line)
    wpts = root.findall(GPX + "wpt")
    check(len(w_lines) == len(wpts), "%s: qarn listed %d waypoints, gpsbabel %d" % (what, len(w_lines), len(wpts)))
    for line, el in zip(w_lines, wpts):
        name, lat, lon, comment, code = listing_waypoint(line)
        glat, glon = base.position(el)
        check(name == qarn_name(base.text(el, "name")), "%s: qarn name %r for %r" % (what, name, base.text(el, "name")))
        check(near(lat, glat) and near(lon, glon), "%s: %s at %f %f, gpsbabel %f %f" % (what, name, lat, lon, glat, glon))
        check(comment == qarn_comment(base.text(el, "cmt")), "%s: %s comment %r" % (what, name, comment))
        check(code == SYMBOL_CODE.get(base.text(el, "sym")),
              "%s: %s symbol %d, gpsbabel %r" % (what, name, code, base.text(el, "sym")))
    rtes = root.findall(GPX + "rte")
    check([n for n, _ in routes] == [base.text(r, "name") for r in rtes], "%s: qarn routes %r" % (what, routes))
    for (_, points), el in zip(routes, rtes):
        pts = el.findall(GPX + "rtept")
        check([listing_waypoint(l)[0] for l in points] == [qarn_name(base.text(p, "name")) for p in pts],
              "%s: route points %r" % (what, points))
        for l, p in zip(points, pts):
            _, lat, lon, _, _ = listing_waypoint(l)
            check(near(lat, base.position(p)[0]) and near(lon, base.position(p)[1]), "%s: route point position" % what)
    segs = [s for t in root.findall(GPX + "trk") for s in t.findall(GPX + "trkseg")]
    check(len(tracks) == len(segs), "%s: qarn has %d track parts, gpsbabel %d" % (what, len(tracks), len(segs)))
    for part, seg in zip(tracks, segs):
        pts = seg.findall(GPX + "trkpt")
        check([listing_time(l) for l in part] == [base.text(p, "time") for p in pts], "%s: track times" % what)
        for l, p in zip(part, pts):
            lat, lon = listing_position(l[3:27])
            check(near(lat, base.position(p)[0]) and near(lon, base.position(p)[1]), "%s: track position" % what)
    check("Waypoints Trailhead North and Trailhead South both become TRAILH\n" in err,
          "%s: qarn did not say that two names became one: %r" % (what, err[-300:]))


def run_qarn(qarn, device, args, workdir):
    env = dict(os.environ, QARN_COM1=device)
    env.pop("OS", None)
    r = subprocess.run([qarn] + args, env=env, cwd=workdir, stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=120)
    return r.returncode, r.stdout.decode("latin-1"), r.stderr.decode("latin-1")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--gpssim", required=True)
    ap.add_argument("--qarn", required=True)
    args = ap.parse_args()
    if shutil.which("gpsbabel") is None:
        print("SKIP: gpsbabel is not installed (scripts/install-deps installs it)")
        return SKIPPED
    for model in ("legend", "gpsmap76", "vistahcx"):
        with tempfile.TemporaryDirectory() as workdir:
            extra = ["--ext-product"] if model == "legend" else []
            sim = base.Simulator(args.gpssim, ["--class", model, "--data", DATA] + extra, workdir)
            try:
                root = base.download(sim, workdir, ["-w", "-r", "-t"], "wrt.gpx")
                if root is not None:
                    check_gpsbabel(root, "gpsbabel %s" % model)
                rc, out, err = run_qarn(args.qarn, sim.device, ["-e", "-s", "-i", "G45WRT"], workdir)
                check(rc == 0, "qarn %s: exit code %d (%r)" % (model, rc, err[-300:]))
                if root is not None:
                    compare_qarn(root, out, err, "qarn %s" % model)
                rc, out, err = run_qarn(args.qarn, sim.device, ["-i", "G45D"], workdir)
                check(out == "%s\nProtocols: %s\n" % (MODEL_TEXT[model], PROTOCOLS[model]) and err == "",
                      "qarn %s G45D: %r %r" % (model, out, err))
            finally:
                check(sim.stop() == 0, "gpssim %s did not end cleanly" % model)

            # gpsbabel uploads the waypoints it downloaded; the receiver keeps them whole.
            saved = os.path.join(workdir, "saved.txt")
            sim = base.Simulator(args.gpssim, ["--class", model, "--empty", "--save", saved], workdir)
            try:
                rc = base.gpsbabel("-i", "gpx", "-f", os.path.join(workdir, "wrt.gpx"), "-o", "garmin",
                                   "-F", sim.device)
                check(rc == 0, "gpsbabel %s upload exit code %d" % (model, rc))
            finally:
                sim.stop()
            lines = open(saved, encoding="latin-1").read().splitlines() if os.path.exists(saved) else []
            idents = [l[len("@ident "):] if l.startswith("@ident ") else None for l in lines]
            names = []
            for k, l in enumerate(lines):
                if l.startswith("W  "):
                    full = idents[k + 1] if k + 1 < len(lines) and idents[k + 1] else l[3:9].strip()
                    names.append(full)
            # gpsbabel makes names of at most ten upper-case characters for the Legend and the
            # GPSMAP 76, of fourteen in either case for the Vista HCx; the simulator keeps them
            # (an "@ident" line past the six of the item line).
            check(names == UPLOADED_NAMES[model], "%s: uploaded names %r" % (model, names))
            check(sum(l.startswith("@alt 1650.5") for l in lines) == 1 and "@symbol 8255" in lines,
                  "%s: uploaded altitude and symbol: %r" % (model, lines))
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("gpsbabel and qarn agree on the newer receivers: all good")
    return 0


if __name__ == "__main__":
    sys.exit(main())
