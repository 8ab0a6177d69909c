#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds a database from the real FCC records (../shared/data/fcc beside the
project) into a temporary folder and checks it against counts taken here,
straight from the FCC files. Exits 77 (skipped) when the files are absent.

    fcc_counts.py --dbbuild PROGRAM --fcc FOLDER
"""

import argparse
import collections
import csv
import io
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dbread  # noqa: E402

FM_SERVICE = {"FM": "M", "FX": "X", "FB": "B", "FL": "L", "FA": "A", "FR": "R", "FS": "S"}


def fm_records(path):
    data = open(path, "rb").read().decode("ascii")
    if "\n" in data:
        return [line.rstrip("\r").ljust(400) for line in data.split("\n") if line.strip()]
    return [data[i:i + 400] for i in range(0, len(data), 400)]


def col(r, a, b):
    return r[a:b + 1].strip()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dbbuild", required=True)
    ap.add_argument("--fcc", required=True)
    opts = ap.parse_args()
    fm_path = os.path.join(opts.fcc, "fm-query-87.9-89.3.txt")
    tv_path = os.path.join(opts.fcc, "tv-post-auction.csv")
    if not (os.path.isfile(fm_path) and os.path.isfile(tv_path)):
        print("SKIP: the FCC records are not in %s" % os.path.abspath(opts.fcc))
        return 77

    # Counts from the FCC files.
    fm = fm_records(fm_path)
    tv = list(csv.DictReader(io.StringIO(open(tv_path, encoding="utf-8-sig").read())))
    states = collections.Counter(col(r, 102, 105) for r in fm) + \
        collections.Counter(row["St"] for row in tv)
    channels = collections.Counter(int(col(r, 29, 33)) for r in fm) + \
        collections.Counter(int(row["Ch"]) for row in tv)
    services = collections.Counter(FM_SERVICE[col(r, 25, 28)] for r in fm) + \
        collections.Counter("C" if re.search(r"-C[AD]$", row["Call"]) else "V" for row in tv)
    fm_da = sum(1 for r in fm if col(r, 34, 38) == "DA")
    tv_da = sum(1 for row in tv if row["DA"] == "DA")
    total = len(fm) + len(tv)

    with tempfile.TemporaryDirectory(prefix="dbbuild-fcc-") as tmp:
        db = os.path.join(tmp, "db")
        run = subprocess.run([opts.dbbuild, "--fm-text", fm_path, "--tv-csv", tv_path, "-o", db],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        failures = []

        def check(ok, what):
            if not ok:
                failures.append(what)

        check(run.returncode == 0, "exit code %d: %s" % (run.returncode, run.stderr))
        if run.returncode != 0:
            print("\n".join(failures))
            return 1
        check("station records: %d read, %d written, 0 skipped" % (total, total) in run.stdout,
              "summary line for %d records in:\n%s" % (total, run.stdout))
        recs = dbread.records(db)
        check(len(recs) == total, "%d records, %d expected" % (len(recs), total))
        check(dbread.last_record(db) == total - 1, "CALL.IDX last record number")

        got_states = {k.strip(): len(v) for k, v in dbread.index(db, "STATE.IDX").items()}
        check(got_states == dict(states), "STATE.IDX counts differ: %s" %
              {k: (got_states.get(k), states.get(k)) for k in set(got_states) | set(states)
               if got_states.get(k) != states.get(k)})
        got_channels = {int(k): len(v) for k, v in dbread.index(db, "FREQ.IDX").items()}
        check(got_channels == dict(channels), "FREQ.IDX counts differ")
        got_services = collections.Counter(r["kind"][0] for r in recs)
        check(got_services == services, "services %s, expected %s" % (got_services, services))
        kinds = collections.Counter(r["kind"][1] for r in recs)
        check(kinds["D"] == fm_da and kinds["V"] == tv_da,
              "directional FM %d (expected %d), TV %d (expected %d)"
              % (kinds["D"], fm_da, kinds["V"], tv_da))

        # Every record is in exactly one state, channel and cell list, and in
        # the call list of its first two call letters when it has a call.
        for name in ("STATE.IDX", "FREQ.IDX", "GEO.IDX"):
            listed = sorted(n for v in dbread.index(db, name).values() for n in v)
            check(listed == list(range(total)), "%s does not list every record once" % name)
        with_call = 0
        for key, numbers in dbread.index(db, "CALL.IDX").items():
            for n in numbers:
                with_call += 1
                check(recs[n]["call"].startswith(key), "record %d in call list %s" % (n, key))
        check(with_call == sum(1 for r in recs if r["call"].strip()), "CALL.IDX misses calls")
        for key, numbers in dbread.index(db, "GEO.IDX").items():
            for n in numbers:
                la, lo = abs(int(recs[n]["lat"])) & ~3, abs(int(recs[n]["lon"])) & ~3
                cell = "00000" if la < 20 else "%02d%03d" % (min(la, 52), lo)
                check(cell == key, "record %d in cell %s, not %s" % (n, key, cell))

        # The first FM record, field by field from its columns.
        r0 = fm[0]
        lat = int(col(r0, 186, 189)) + int(col(r0, 190, 193)) / 60 + float(col(r0, 194, 200)) / 3600
        lon = int(col(r0, 204, 208)) + int(col(r0, 209, 212)) / 60 + float(col(r0, 213, 219)) / 3600
        erp = max(float(col(r0, 131, 137)), float(col(r0, 142, 148)))
        match = [r for r in recs if r["call"].strip() == col(r0, 1, 13)
                 and abs(r["lat"] - lat) < 1e-5 and abs(r["lon"] - lon) < 1e-5]
        check(len(match) == 1, "first FM record not found once")
        if match:
            m = match[0]
            check(int(m["stationId"]) == int(col(r0, 171, 182)), "facility ID")
            check(m["channelCode"] == int(col(r0, 29, 33)) - 100, "channel code")
            check(m["community"].strip() == col(r0, 76, 101)[:19], "community")
            check(abs(m["erp"] - erp) < 1e-6, "ERP")
            check(m["classOffset"].strip() == col(r0, 60, 63), "class")

        if failures:
            print("FAILED:\n" + "\n".join(failures))
            return 1
    print("FCC records: %d FM and %d TV records built and checked" % (len(fm), len(tv)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
