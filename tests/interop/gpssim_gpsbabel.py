#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The receiver simulator against an independent Garmin host: Debian's gpsbabel.

    gpssim_gpsbabel.py --gpssim build/tools/gpssim/gpssim

The simulator plays a GPS 12XL (product 77, software 3.02) holding the items of
gpssim_12xl.txt. gpsbabel must download its waypoints (-w, and by default),
routes (-r) and tracks (-t), alone and together, with the names, comments,
positions and times written below; and it must upload waypoints that the
simulator then saves, with the symbols it downloaded. Exits 77 (skipped) when gpsbabel is not installed.
"""

import argparse
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SKIPPED = 77
HERE = os.path.dirname(os.path.abspath(__file__))
GPX = "{http://www.topografix.com/GPX/1/0}"


def deg(d, m):
    return d + m / 60.0


# (name, latitude, longitude east positive, comment), from gpssim_12xl.txt.
WAYPOINTS = [
    ("HOME", deg(40, 1.2345), -deg(105, 16.5432), "OUR HOUSE"),
    ("TOWER", -deg(33, 52.1), deg(151, 12.3), "RADIO TOWER"),
    ("SHORE", deg(46, 30.0), deg(6, 37.5), "LAKE SHORE"),
    ("EQUATR", deg(0, 0.6), -deg(0, 0.6), "NEAR ZERO"),
]
START = ("START", deg(40, 1.0), -deg(105, 16.0))
MIDWAY = ("MIDWAY", deg(40, 2.0), -deg(105, 17.0))
TOP = ("TOP", deg(40, 3.0), -deg(105, 18.0))
ROUTES = [("UP THE HILL", [START, MIDWAY, TOP]), ("DOWN AGAIN", [TOP, START])]
TRACKS = [
    [(deg(40, 1.0), -deg(105, 16.0), "1997-06-14T08:30:00Z"),
     (deg(40, 1.5), -deg(105, 16.5), "1997-06-14T08:31:00Z"),
     (deg(40, 2.0), -deg(105, 17.0), "1997-06-14T08:32:30Z")],
    [(deg(40, 3.0), -deg(105, 18.0), "1997-06-14T09:00:00Z"),
     (deg(40, 2.5), -deg(105, 17.5), "1997-06-14T09:05:00Z")],
]
# A semicircle is 8.4e-8 degrees; gpsbabel prints nine decimals.
TOLERANCE = 1e-6

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def near(a, b):
    return abs(a - b) < TOLERANCE


def position(el):
    return float(el.get("lat")), float(el.get("lon"))


def text(el, tag):
    child = el.find(GPX + tag)
    return (child.text or "").strip() if child is not None else None


class Simulator:
    def __init__(self, gpssim, args, workdir):
        self.log = os.path.join(workdir, "gpssim.log")
        self.proc = subprocess.Popen([gpssim, "--log", self.log, "--stay"] + args,
                                     stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        ready, _, _ = select.select([self.proc.stdout], [], [], 10)
        line = self.proc.stdout.readline().decode().strip() if ready else ""
        if not line.startswith("/dev/"):
            self.stop()
            sys.exit("gpssim did not print its device (got %r)" % line)
        self.device = line

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode


def gpsbabel(*args):
    r = subprocess.run(["gpsbabel"] + list(args), stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=120)
    if r.returncode != 0:
        print(r.stdout.decode(errors="replace"), r.stderr.decode(errors="replace"))
    return r.returncode


def download(sim, workdir, flags, name):
    out = os.path.join(workdir, name)
    rc = gpsbabel(*flags, "-i", "garmin", "-f", sim.device, "-o", "gpx", "-F", out)
    check(rc == 0, "gpsbabel %s exit code %d" % (" ".join(flags) or "(no flag)", rc))
    if rc != 0 or not os.path.exists(out):
        return None
    return ET.parse(out).getroot()


def check_waypoints(root, what):
    wpts = root.findall(GPX + "wpt")
    check(len(wpts) == len(WAYPOINTS), "%s: %d waypoints, expected %d" % (what, len(wpts), len(WAYPOINTS)))
    for el, (name, lat, lon, comment) in zip(wpts, WAYPOINTS):
        got_lat, got_lon = position(el)
        check(text(el, "name") == name, "%s: name %r, expected %r" % (what, text(el, "name"), name))
        check(near(got_lat, lat) and near(got_lon, lon),
              "%s: %s at %f %f, expected %f %f" % (what, name, got_lat, got_lon, lat, lon))
        check(text(el, "cmt") == comment, "%s: %s comment %r, expected %r" % (what, name, text(el, "cmt"), comment))


def check_routes(root, what, routes=ROUTES):
    rtes = root.findall(GPX + "rte")
    check(len(rtes) == len(routes), "%s: %d routes, expected %d" % (what, len(rtes), len(routes)))
    for el, (rname, points) in zip(rtes, routes):
        check(text(el, "name") == rname, "%s: route name %r, expected %r" % (what, text(el, "name"), rname))
        pts = el.findall(GPX + "rtept")
        check(len(pts) == len(points), "%s: route %s has %d points, expected %d" % (what, rname, len(pts), len(points)))
        for p, (name, lat, lon) in zip(pts, points):
            got_lat, got_lon = position(p)
            check(text(p, "name") == name, "%s: route point %r, expected %r" % (what, text(p, "name"), name))
            check(near(got_lat, lat) and near(got_lon, lon), "%s: route point %s position" % (what, name))


def check_tracks(root, what, tracks=TRACKS):
    segs = [s for t in root.findall(GPX + "trk") for s in t.findall(GPX + "trkseg")]
    check(len(segs) == len(tracks), "%s: %d track segments, expected %d" % (what, len(segs), len(tracks)))
    for seg, points in zip(segs, tracks):
        pts = seg.findall(GPX + "trkpt")
        check(len(pts) == len(points), "%s: segment of %d points, expected %d" % (what, len(pts), len(points)))
        for p, (lat, lon, stamp) in zip(pts, points):
            got_lat, got_lon = position(p)
            check(near(got_lat, lat) and near(got_lon, lon), "%s: track point at %s position" % (what, stamp))
            check(text(p, "time") == stamp, "%s: track point time %r, expected %r" % (what, text(p, "time"), stamp))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--gpssim", required=True)
    args = ap.parse_args()
    if shutil.which("gpsbabel") is None:
        print("SKIP: gpsbabel is not installed (scripts/install-deps installs it)")
        return SKIPPED

    with tempfile.TemporaryDirectory() as workdir:
        sim = Simulator(args.gpssim, ["--product", "77", "--version", "3.02", "--model", "GPS 12XL",
                                      "--data", os.path.join(HERE, "gpssim_12xl.txt")], workdir)
        try:
            root = download(sim, workdir, ["-w"], "w.gpx")
            if root is not None:
                check_waypoints(root, "-w")
                check(not root.findall(GPX + "rte") and not root.findall(GPX + "trk"), "-w: only waypoints")
            root = download(sim, workdir, [], "default.gpx")
            if root is not None:
                check_waypoints(root, "no flag")
            root = download(sim, workdir, ["-r"], "r.gpx")
            if root is not None:
                check_routes(root, "-r")
                check(not root.findall(GPX + "wpt"), "-r: no waypoints")
            root = download(sim, workdir, ["-t"], "t.gpx")
            if root is not None:
                check_tracks(root, "-t")
            root = download(sim, workdir, ["-w", "-r", "-t"], "wrt.gpx")
            if root is not None:
                check_waypoints(root, "-w -r -t")
                check_routes(root, "-w -r -t")
                check_tracks(root, "-w -r -t")
        finally:
            rc = sim.stop()
        check(rc == 0, "gpssim exit code %s after SIGTERM" % rc)

        # Upload: gpsbabel sends waypoints, the simulator saves what it accepted.
        saved = os.path.join(workdir, "saved.txt")
        sim = Simulator(args.gpssim, ["--product", "77", "--version", "3.02", "--model", "GPS 12XL",
                                      "--empty", "--save", saved], workdir)
        try:
            rc = gpsbabel("-i", "gpx", "-f", os.path.join(workdir, "w.gpx"), "-o", "garmin", "-F", sim.device)
            check(rc == 0, "gpsbabel upload exit code %d" % rc)
        finally:
            sim.stop()
        lines = open(saved, encoding="latin-1").read().splitlines() if os.path.exists(saved) else []
        wlines = [l for l in lines if l.startswith("W  ")]
        expected = ["W  %-6s %s" % (name, coords) for name, coords in [
            ("HOME", "N40 01.2345 W105 16.5432"), ("TOWER", "S33 52.1000 E151 12.3000"),
            ("SHORE", "N46 30.0000 E006 37.5000"), ("EQUATR", "N00 00.6000 W000 00.6000")]]
        check([l[:34] for l in wlines] == expected, "uploaded waypoints saved as %r" % [l[:34] for l in wlines])
        # The symbols made the round trip through gpsbabel in the 60-byte layout: map codes
        # 25, 19, 20, 10 are the receiver's numbers 1, 14, 4, 11, saved as the letters b, o, e, l.
        symbols = [l.split(";")[1] if l.count(";") >= 2 else None for l in wlines]
        check(symbols == ["b", "o", "e", "l"], "uploaded waypoint symbols %r" % symbols)

    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("gpsbabel downloads and uploads through gpssim: all good")
    return 0


if __name__ == "__main__":
    sys.exit(main())
