#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""GPX files end to end with the built converter.

    gpx_files.py --qarn build/qarn --source . [--shared ../shared]

- Round trips: each text input -> GPX -> text keeps every item line (the
  "!" attribute lines are display settings GPX does not carry).
- Every GPX written is valid against the GPX 1.1 schema (xmllint --schema,
  when xmllint and the schema are there).
- GPX -> GPX and GPL -> GPL give the same bytes in any TZ.
- The handheld's GPX files in shared/data/gpx/ are read where they lie
  (skipped when absent), together with CR LF and byte-order-mark variants made
  here: every variant gives the same listing.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ZONES = ["UTC", "EST5EDT,M4.1.0,M10.5.0", "JST-9", "NZST-12NZDT,M9.5.0,M4.1.0/3"]

failures = []
passed = 0


def check(ok, what):
    global passed
    if ok:
        passed += 1
    else:
        failures.append(what)
        print("FAILED: " + what)


def qarn(opts, args, cwd, zone="UTC"):
    env = dict(os.environ, TZ=zone)
    r = subprocess.run([opts.qarn] + args, cwd=cwd, env=env, capture_output=True)
    return r.returncode, r.stdout, r.stderr


def items(listing):
    return [l for l in listing.split(b"\n") if l and not l.startswith(b"!")]


def validate(opts, path):
    if not opts.xmllint or not os.path.exists(opts.schema):
        return
    r = subprocess.run([opts.xmllint, "--noout", "--schema", opts.schema, path], capture_output=True)
    check(r.returncode == 0, "%s is not valid GPX 1.1: %s" % (path, r.stderr.decode(errors="replace")))


def round_trips(opts, tmp):
    inputs = [os.path.join(opts.source, "data", "sample", "waypoints.txt"),
              os.path.join(opts.source, "tests", "reference", "cases", "gpx-write", "in", "trip.txt")]
    for n, text in enumerate(inputs):
        shutil.copy(text, os.path.join(tmp, "in%d.txt" % n))
        for temp_file in ([], ["-f", "0"]):
            gpx = "rt%d.gpx" % n
            rc, _, err = qarn(opts, temp_file + ["-i", "in%d.txt" % n, "-o", gpx], tmp)
            check(rc == 0 and not err, "text -> GPX of %s: %d %r" % (text, rc, err))
            validate(opts, os.path.join(tmp, gpx))
            _, before, _ = qarn(opts, ["-i", "in%d.txt" % n], tmp)
            _, after, err = qarn(opts, temp_file + ["-i", gpx], tmp)
            check(items(before) and items(before) == items(after) and not err,
                  "text -> GPX -> text of %s %s: %r against %r" % (text, temp_file, items(after), items(before)))


def same_in_every_zone(opts, tmp, source_name, args, out):
    results = []
    for zone in ZONES:
        rc, _, err = qarn(opts, args + ["-o", out], tmp, zone)
        with open(os.path.join(tmp, out), "rb") as f:
            results.append(f.read())
        check(rc == 0, "%s in TZ=%s: exit %d %r" % (source_name, zone, rc, err))
    check(all(r == results[0] for r in results), "%s differs between time zones" % source_name)
    return results[0]


def zones(opts, tmp):
    # A GPX file with and without times (the latter take the file's time).
    gpx = os.path.join(opts.source, "tests", "reference", "cases", "gpx-read", "in", "trip.gpx")
    shutil.copy(gpx, os.path.join(tmp, "zone.gpx"))
    written = same_in_every_zone(opts, tmp, "GPX -> GPX", ["-i", "zone.gpx"], "zone-out.gpx")
    validate(opts, os.path.join(tmp, "zone-out.gpx"))
    # Written again, the GPX output is what it was.
    again = same_in_every_zone(opts, tmp, "GPX -> GPX -> GPX", ["-i", "zone-out.gpx"], "zone-again.gpx")
    check(again == written, "GPX written from qarn's own GPX differs")
    # A GPL file as qarn writes it, read and written again in every zone.
    shutil.copy(os.path.join(opts.source, "tests", "reference", "cases", "gpl-read", "in", "track.gpl"),
                os.path.join(tmp, "case.gpl"))
    qarn(opts, ["-i", "case.gpl", "-o", "zone.gpl"], tmp)
    with open(os.path.join(tmp, "zone.gpl"), "rb") as f:
        first = f.read()
    out = same_in_every_zone(opts, tmp, "GPL -> GPL", ["-i", "zone.gpl"], "zone-out.gpl")
    check(len(first) == 2 * 56 and out == first, "GPL -> GPL changed the records")


def real_files(opts, tmp):
    folder = os.path.join(opts.shared, "data", "gpx")
    names = sorted(n for n in os.listdir(folder) if n.endswith(".gpx")) if os.path.isdir(folder) else []
    if not names:
        print("no handheld GPX files in %s; that part skipped" % folder)
        return
    for name in names:
        path = os.path.abspath(os.path.join(folder, name))
        rc, listing, err = qarn(opts, ["-i", path], tmp)
        check(rc == 0 and not err and items(listing), "%s: exit %d, %r, %r" % (name, rc, err, listing))
        with open(path, "rb") as f:
            data = f.read()
        variants = {
            "crlf": data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n").replace(b"><", b">\r\n<"),
            "bom": b"\xef\xbb\xbf" + data,
            "bom-crlf": b"\xef\xbb\xbf" + data.replace(b"><", b">\r\n<"),
        }
        for kind, body in variants.items():
            variant = os.path.join(tmp, "%s-%s.gpx" % (name[:-4], kind))
            with open(variant, "wb") as f:
                f.write(body)
            _, other, err = qarn(opts, ["-i", variant], tmp)
            check(other == listing and not err, "%s (%s): %r against %r" % (name, kind, other, listing))
        rc, _, err = qarn(opts, ["-i", path, "-o", name], tmp)
        check(rc == 0, "%s -> GPX: %d %r" % (name, rc, err))
        validate(opts, os.path.join(tmp, name))
        # What the README of the files says they hold.
        lines = items(listing)
        if name == "etrex30-track.gpx":
            check(sum(l.startswith(b"T  ") for l in lines) == 4 and
                  sum(l.startswith(b"N  ") for l in lines) == 2,
                  "%s: four points in two parts expected: %r" % (name, lines))
        if name == "etrex30-waypoint.gpx":
            check(len(lines) == 1 and lines[0].startswith(b"W  218    N52 31.9233 E013 23.0639 "
                                                          b"Wed Jun 04 07:46:31 2014"),
                  "%s: waypoint 218 expected: %r" % (name, lines))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qarn", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--shared")
    opts = parser.parse_args()
    opts.qarn = os.path.abspath(opts.qarn)
    opts.source = os.path.abspath(opts.source)
    opts.shared = os.path.abspath(os.environ.get("QARN_SHARED") or opts.shared or
                                  os.path.join(opts.source, "..", "shared"))
    opts.schema = os.path.join(opts.shared, "standards", "gpx-1.1.xsd")
    opts.xmllint = shutil.which("xmllint")
    if not opts.xmllint or not os.path.exists(opts.schema):
        print("xmllint or %s missing: schema checks skipped" % opts.schema)
    with tempfile.TemporaryDirectory(prefix="qarn-gpx-") as tmp:
        round_trips(opts, tmp)
        zones(opts, tmp)
        real_files(opts, tmp)
    print("%d passed, %d failed" % (passed, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
