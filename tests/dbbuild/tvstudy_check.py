#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The FCC's TV study parameter export (../shared/data/fcc/tv-tvstudy-2015.csv)
built with --tv-study into a temporary folder and checked against the file
itself, read here with Python's csv module: the counts of stations, passed-over
rows and patterns; stations picked by hand, record and pattern; then the
viewer, driven by its keys on the headless backend, shows the directional
pattern of one of them and the field display's power at a tabulated azimuth.
Exits 77 (skipped) when the file is absent.

    tvstudy_check.py --dbbuild PROGRAM --viewer PROGRAM --fcc FOLDER
"""

import argparse
import collections
import csv
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dbread  # noqa: E402

STUDY = "tv-tvstudy-2015.csv"
CSV = "tv-post-auction.csv"

# Stations picked by hand: facility ID and why.
PICKED = {
    "1000092": "directional, more than ten further points (Canada, British Columbia)",
    "49621": "directional, rotated 110 degrees (Alaska)",
    "69315": "non-directional (Alaska)",
    "1000003": "Canadian, directional, no further points (Alberta)",
    "7020316": "Mexican, directional (Baja California)",
}
# The station the viewer shows, and the tabulated azimuth read with the
# field display: 40 degrees, on a slope (0.907, 0.848, 0.784), no further
# point near it, so no softening of a lobe touches it.
VIEWED, VIEWED_AZIMUTH = "49621", 40


class Failures(list):
    def check(self, ok, what):
        if not ok:
            self.append(what)


def study_rows(path):
    with open(path, newline="", encoding="ascii") as f:
        rows = list(csv.reader(f))
    names = rows[6]
    assert names[0] == "FacID", "line 7 is not the column names"
    col = {n: names.index(n) for n in ("FacID", "Site", "D", "U", "Country", "Call", "Ch",
                                       "City", "St", "Lat", "Lon", "RCAMSL", "HAAT", "ERP",
                                       "DA", "AntID", "Rot", "InCountry")}
    return rows[7:], col


def pattern_of(row, col):
    """36 values and the further (azimuth, field) pairs of a directional row."""
    first = col["InCountry"] + 8
    values = [float(x) for x in row[first:first + 36]]
    rest = row[first + 37:]
    extras = [(float(rest[i]), float(rest[i + 1])) for i in range(0, len(rest), 2)]
    return values, extras


def chosen_extras(values, extras):
    """The ten further points the 10-degree values miss the most, by azimuth."""
    miss = []
    for az, fv in extras:
        k = int(az // 10)
        a, b = values[k % 36], values[(k + 1) % 36]
        between = a + (b - a) * (az - 10 * k) / 10
        if abs(fv - between) > 0.0005:
            miss.append((-abs(fv - between), az, fv))
    miss.sort(key=lambda m: m[0])
    return sorted((az, fv) for _, az, fv in miss[:10])


def field_text(v):
    return "%5.3f" % min(max(v, 0.001), 9.999)


def antenna_records(folder):
    with open(os.path.join(folder, "TVDADB.DAT"), "rb") as f:
        data = f.read().decode("ascii")
    assert len(data) % 402 == 0, "TVDADB.DAT is not a whole number of records"
    return {data[i:i + 17].rstrip(): data[i:i + 402] for i in range(0, len(data), 402)}


def expected_call(raw):
    """The call letters as the record keeps them: six characters at most, a
    longer call without its suffix (the README's rules for these stations)."""
    t = raw.split("(")[0].strip().upper()
    if len(t) <= 6:
        return t
    return t.split("-")[0]


def png_indexes(path):
    """Palette indexes of an 8-bit palette PNG, as rows of bytes."""
    data = open(path, "rb").read()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        (n,), kind = struct.unpack(">I", data[pos:pos + 4]), data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 3, "not an 8-bit palette PNG"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw, rows, prev = zlib.decompress(idat), [], bytearray(width)
    for y in range(height):
        line = raw[y * (width + 1):(y + 1) * (width + 1)]
        f, cur = line[0], bytearray(line[1:])
        for x in range(width):
            a = cur[x - 1] if x else 0
            b, c = prev[x], prev[x - 1] if x else 0
            if f == 1:
                cur[x] = (cur[x] + a) & 255
            elif f == 2:
                cur[x] = (cur[x] + b) & 255
            elif f == 3:
                cur[x] = (cur[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                cur[x] = (cur[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(cur))
        prev = cur
    return rows


def check_viewer(opts, db, row, col, failures, tmp):
    values, extras = pattern_of(row, col)
    rot = round(float(row[col["Rot"]]))
    erp = float(row[col["ERP"]])
    k = VIEWED_AZIMUTH // 10
    failures.check(values[k - 1] > values[k] > values[k + 1] or
                   values[k - 1] < values[k] < values[k + 1], "viewed azimuth not on a slope")
    failures.check(all(abs(az - VIEWED_AZIMUTH) >= 10 for az, _ in extras),
                   "a further point near the viewed azimuth")
    field_azimuth = (VIEWED_AZIMUTH + rot) % 360
    power = erp * values[k] ** 2
    failures.check(abs(power * 10 - math.floor(power * 10) - 0.5) > 0.01,
                   "the power is too close to a rounding step to compare")
    keys = ["Ctrl-Right"] * (field_azimuth // 15) + ["Right"] * (field_azimuth % 15)
    shot = os.path.join(tmp, "pattern.png")
    log = os.path.join(tmp, "viewer.log")
    script = 'F5 "%s" Enter F9 %s shot %s Alt-F4' % (
        row[col["Call"]].lower(), " ".join(keys), shot)
    env = {k: v for k, v in os.environ.items() if not k.startswith("VELTRANO_")}
    env.update({"VELTRANO_BACKEND": "headless", "VELTRANO_LOG": log, "VELTRANO_SCRIPT": script,
                "HOME": os.path.join(tmp, "home"), "XDG_DATA_HOME": os.path.join(tmp, "data")})
    run = subprocess.run([opts.viewer], cwd=db, env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    failures.check(run.returncode == 0, "viewer exit %d: %s" % (run.returncode, run.stderr))
    lines = open(log, encoding="latin-1").read().splitlines()
    texts = [l for l in lines if l.startswith("text ")]
    failures.check(not any("Antenna Not Found" in t for t in texts), "Antenna Not Found shown")
    failures.check(any(t.endswith('"FCC DA ID %s  "' % row[col["AntID"]]) for t in texts),
                   "no pattern description")
    failures.check(any(t.endswith('"TV Directional   "') for t in texts), "no TV kind text")
    want = '"Approx Power @%4d\\xf8 %4.1f kW"' % (field_azimuth, power)
    shown = [t for t in texts if "colour 10" in t and "Approx Power @" in t]
    failures.check(bool(shown) and shown[-1].endswith(want),
                   "field display shows %s, expected %s" % (shown[-1:] or None, want))

    # The drawn pattern: along two azimuths the cyan fill ends at the
    # tabulated field times the full-scale radius (112 pixels), where the
    # rotated table has the tabulated value (no softening there).
    veltrano = [t.split() for t in texts if t.endswith('"VELTRANO"')]
    if not veltrano or not os.path.exists(shot):
        failures.append("no screenshot or no program name drawn")
        return
    x0, y0 = int(veltrano[-1][1]) - (287 - 60), int(veltrano[-1][2]) - 10
    cx, cy, radius = x0 + 143, y0 + 127, 112
    pixels = png_indexes(shot)
    for g in (40, 120):
        theta = math.radians((g + rot) % 360)
        reach = 0.0
        for step in range(0, 2 * (radius + 6)):
            r = step / 2
            x, y = int(cx + math.sin(theta) * r), int(cy - math.cos(theta) * r)
            if pixels[y][x] in (3, 11):
                reach = r
        want_r = values[g // 10] * radius
        failures.check(abs(reach - want_r) <= 2,
                       "fill along %d degrees reaches %.1f pixels, %.1f expected"
                       % ((g + rot) % 360, reach, want_r))
    if opts.keep_shot:
        with open(shot, "rb") as f, open(opts.keep_shot, "wb") as out:
            out.write(f.read())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dbbuild", required=True)
    ap.add_argument("--viewer", required=True)
    ap.add_argument("--fcc", required=True)
    ap.add_argument("--keep-shot", help="copy the viewer's screenshot here")
    opts = ap.parse_args()
    opts.dbbuild, opts.viewer = os.path.abspath(opts.dbbuild), os.path.abspath(opts.viewer)
    path = os.path.join(opts.fcc, STUDY)
    if not os.path.isfile(path):
        print("SKIP: the FCC's TV study export is not in %s" % os.path.abspath(opts.fcc))
        return 77
    rows, col = study_rows(path)
    stations = [r for r in rows if r[col["D"]] == "1" and r[col["U"]] == "1"]
    others = [r for r in rows if not (r[col["D"]] == "1" and r[col["U"]] == "1")]
    sites = sum(1 for r in others if r[col["Site"]].strip())
    coverage = len(others) - sites
    da = [r for r in stations if r[col["DA"]] == "DA"]
    ant_ids = {r[col["AntID"]] for r in da}
    by_state = collections.Counter(r[col["St"]] for r in stations)
    countries = collections.Counter(r[col["Country"]] for r in stations)

    failures = Failures()
    with tempfile.TemporaryDirectory(prefix="dbbuild-tvstudy-") as tmp:
        db = os.path.join(tmp, "db")
        run = subprocess.run([opts.dbbuild, "--tv-study", path, "-o", db],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if run.returncode != 0:
            print("FAILED: exit code %d: %s" % (run.returncode, run.stderr))
            return 1
        failures.check(run.stderr == "", "messages: %s" % run.stderr[:2000])
        summary = ("%d read, %d taken, 0 skipped; %d passed over: %d coverage figures only, "
                   "%d distributed-transmission sites" % (len(rows), len(stations),
                                                          len(others), coverage, sites))
        failures.check(summary in run.stdout, "no \"%s\" in\n%s" % (summary, run.stdout))
        failures.check("TVDADB.DAT    %d TV patterns" % len(ant_ids) in run.stdout,
                       "pattern count in\n%s" % run.stdout)
        recs = dbread.records(db)
        failures.check(len(recs) == len(stations), "%d records" % len(recs))
        failures.check(sum(1 for r in recs if r["kind"][1] == "V") == len(da), "DA records")
        # Rotations of 355 degrees or more (the viewer draws no pattern for
        # them) are kept as they are.
        turned = sum(1 for r in da if float(r[col["Rot"]]) >= 355)
        failures.check(turned > 0 and sum(1 for r in recs if r["kind"][1] == "V" and
                                          r["rotation"] >= 3550) == turned, "rotations >= 355")
        got_states = {k.strip(): len(v) for k, v in dbread.index(db, "STATE.IDX").items()}
        failures.check(got_states == dict(by_state), "STATE.IDX counts differ")
        patterns = antenna_records(db)
        failures.check(len(patterns) == len(ant_ids), "%d patterns" % len(patterns))
        failures.check(set(patterns) == {"FCCID" + a for a in ant_ids}, "pattern keys differ")
        failures.check(list(patterns) == sorted(patterns), "patterns not in key order")

        # The stations picked by hand.
        by_id = {r["stationId"].strip(): r for r in recs}
        for fac, why in PICKED.items():
            row = next(r for r in stations if r[col["FacID"]] == fac)
            rec = by_id.get(fac)
            if rec is None:
                failures.append("%s (%s): no record" % (fac, why))
                continue

            def same(ok, what):
                failures.check(ok, "%s (%s): %s" % (fac, why, what))
            same(rec["channelCode"] == int(row[col["Ch"]]), "channel")
            same(rec["community"].strip() == row[col["City"]][:19], "community")
            same(rec["state"] == row[col["St"]], "state")
            same(rec["call"].strip() == expected_call(row[col["Call"]]), "call %r" % rec["call"])
            same(rec["erp"] == struct.unpack("<f", struct.pack("<f", float(row[col["ERP"]])))[0],
                 "ERP")
            same(rec["haat"] == round(float(row[col["HAAT"]])), "HAAT")
            same(rec["amsl"] == round(float(row[col["RCAMSL"]])), "RCAMSL")
            # NAD83 to NAD27: within a few hundred metres, west positive.
            same(abs(rec["lat"] - float(row[col["Lat"]])) < 0.005, "latitude")
            same(abs(rec["lon"] - float(row[col["Lon"]])) < 0.01, "longitude")
            directional = row[col["DA"]] == "DA"
            same(rec["kind"][1] == ("V" if directional else " "), "kind %r" % rec["kind"])
            if not directional:
                same(rec["make"] == "   ", "antenna make of an ND station")
                continue
            ant = row[col["AntID"]]
            same(rec["make"] == "FCC" and rec["model"].strip() == "ID" + ant, "antenna key")
            same(rec["rotation"] == round(float(row[col["Rot"]]) * 10), "rotation")
            r = patterns.get("FCCID" + ant)
            if r is None:
                same(False, "no pattern")
                continue
            values, extras = pattern_of(row, col)
            same(r[23:203] == "".join(field_text(v) for v in values), "36 values")
            picked = chosen_extras(values, extras)
            text = "".join("%5.1f%s" % (az, field_text(fv)) for az, fv in picked)
            same(r[203:303] == text.ljust(100), "further points %r" % r[203:303])
            same(r[303:320] == ("FCC DA ID " + ant).ljust(17), "description")

        viewed = next(r for r in stations if r[col["FacID"]] == VIEWED)
        check_viewer(opts, db, viewed, col, failures, tmp)

        # With the post-auction CSV: its stations win, the export adds the
        # others and the patterns of the CSV's antenna IDs it has.
        csv_path = os.path.join(opts.fcc, CSV)
        if os.path.isfile(csv_path):
            with open(csv_path, encoding="utf-8-sig", newline="") as f:
                post = list(csv.DictReader(f))
            post_ids = {r["FacID"] for r in post}
            extra = [r for r in stations if r[col["FacID"]] not in post_ids]
            study_ant = {r[col["AntID"]] for r in da}
            needed = {r["AntID"] for r in post if r["DA"] == "DA"} | \
                {r[col["AntID"]] for r in extra if r[col["DA"]] == "DA"}
            db2 = os.path.join(tmp, "db2")
            run = subprocess.run([opts.dbbuild, "--tv-csv", csv_path, "--tv-study", path,
                                  "-o", db2], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 text=True)
            failures.check(run.returncode == 0, "with the CSV: exit %d" % run.returncode)
            failures.check(len(dbread.records(db2)) == len(post) + len(extra),
                           "with the CSV: %d records, %d expected"
                           % (len(dbread.records(db2)), len(post) + len(extra)))
            failures.check("%d facilities of the TV CSV or pipe input" % (len(stations) -
                                                                          len(extra))
                           in run.stdout, "with the CSV: summary\n%s" % run.stdout)
            got = set(antenna_records(db2))
            failures.check(got == {"FCCID" + a for a in needed & study_ant},
                           "with the CSV: patterns differ")

    if failures:
        print("FAILED:\n" + "\n".join(failures))
        return 1
    print("TV study export: %d stations (%s), %d passed over, %d patterns; %d stations checked "
          "by hand; the viewer's pattern and field power checked"
          % (len(stations), ", ".join("%s %d" % kv for kv in sorted(countries.items())),
             len(others), len(ant_ids), len(PICKED)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
