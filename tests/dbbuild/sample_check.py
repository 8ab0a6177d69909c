#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the team's sample station list and checks that every line of it was
taken and that it holds what the viewer's tests want to find in it.

    sample_check.py --dbbuild PROGRAM --sample data/sample
"""

import argparse
import collections
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dbread  # noqa: E402


def lines(path):
    return [l for l in open(path).read().split("\n") if l.strip() and not l.startswith("#")]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dbbuild", required=True)
    ap.add_argument("--sample", required=True)
    opts = ap.parse_args()
    s = lambda name: os.path.join(opts.sample, name)
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory(prefix="dbbuild-sample-") as tmp:
        db = os.path.join(tmp, "db")
        run = subprocess.run([opts.dbbuild, "--fm-pipe", s("fm-stations.txt"),
                              "--tv-pipe", s("tv-stations.txt"), "--patterns", s("patterns.txt"),
                              "--comments", s("comments.txt"), "-o", db],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if run.returncode != 0:
            print("FAILED: exit code %d\n%s" % (run.returncode, run.stderr))
            return 1
        check(run.stderr == "", "lines skipped:\n" + run.stderr)
        n = len(lines(s("fm-stations.txt"))) + len(lines(s("tv-stations.txt")))
        check("station records: %d read, %d written, 0 skipped" % (n, n) in run.stdout,
              "summary:\n" + run.stdout)
        recs = dbread.records(db)
        services = collections.Counter(r["kind"][0] for r in recs)
        for letter in "MXBLARSVC":
            check(services[letter] > 0, "no station of service %s" % letter)
        with open(os.path.join(db, "FMFXDA.DAT")) as f:
            fm_keys = {l[:17] for l in f}
        with open(os.path.join(db, "TVDADB.DAT")) as f:
            tv_keys = {l[:17] for l in f}
        fm_da = [r for r in recs if r["kind"][1] == "D"]
        tv_da = [r for r in recs if r["kind"][1] == "V"]
        check(len(fm_da) >= 10 and len(tv_da) >= 3, "too few directional stations")
        check(all(r["make"] + r["model"] in fm_keys for r in fm_da), "FM pattern missing")
        check(all(r["make"] + r["model"] in tv_keys for r in tv_da), "TV pattern missing")
        with open(os.path.join(db, "FMCMNTS.DAT")) as f:
            ids = [int(l.split("|")[0]) for l in f]
        check(len(ids) >= 20 and ids == sorted(ids), "comments missing or out of order")
        fm_ids = {int(r["stationId"]) for r in recs if r["channelCode"] > 90 and r["stationId"].strip()}
        check(set(ids) <= fm_ids, "a comment for a station that is not FM")
        check(any(r["coordQuality"] == "B" for r in recs), "no station without a position")
        communities = {r["community"].strip() for r in recs if r["state"] == "OH"}
        check({"SPRINGFIELD", "SPRINGDALE"} <= communities, "no SPRINGFIELD and SPRINGDALE in OH")
        calls = {r["call"].strip() for r in recs}
        check({"WJQ", "WJQA", "NEW"} <= calls, "WJQ, WJQA or NEW missing")
        geo = dbread.index(db, "GEO.IDX")
        check("00000" in geo and any(k.startswith("52") for k in geo),
              "no station south of 20 N or north of 52 N")
        check(len({r["state"] for r in recs}) >= 6, "fewer than six states")
    if failures:
        print("FAILED:\n" + "\n".join(failures))
        return 1
    print("sample: %d stations built and checked" % n)
    return 0


if __name__ == "__main__":
    sys.exit(main())
