#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Hostile inputs of the database builder: each run's exit code, what it says
and its peak memory (the child's maximum resident set), which stays under
64 MB whatever the input; the old database stays whole when a run fails.

    hostile_inputs.py --dbbuild PROGRAM --sample data/sample [--measures] [--table]

--measures adds the peak-memory bound and the address-space limits (a build
without sanitizers, which reserve too much of it); --table prints the table
of the runs (input, exit code, peak memory, last message).
"""

import argparse
import os
import resource
import select
import subprocess
import sys
import tempfile

LIMIT_KB = 64 * 1024


def peak_of(argv, stdout=None, stderr=None, limit_as=None):
    """Runs argv (standard output and error into pipes unless given files);
    returns its exit code, both texts and its peak memory in KB (wait4 on it)."""
    out_r, out_w = os.pipe() if stdout is None else (None, None)
    err_r, err_w = os.pipe() if stderr is None else (None, None)
    pid = os.fork()
    if pid == 0:
        try:
            if limit_as:
                resource.setrlimit(resource.RLIMIT_AS, (limit_as, limit_as))
            os.dup2(out_w if stdout is None else stdout.fileno(), 1)
            os.dup2(err_w if stderr is None else stderr.fileno(), 2)
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    for w in (out_w, err_w):
        if w is not None:
            os.close(w)
    chunks = {out_r: [], err_r: []}
    readers = [r for r in (out_r, err_r) if r is not None]
    while readers:
        ready, _, _ = select.select(readers, [], [])
        for r in ready:
            data = os.read(r, 65536)
            if data:
                chunks[r].append(data)
            else:
                readers.remove(r)
                os.close(r)
    _, status, usage = os.wait4(pid, 0)
    text = lambda r: b"".join(chunks.get(r, [])).decode(errors="replace") if r is not None else ""
    return os.waitstatus_to_exitcode(status), text(out_r), text(err_r), usage.ru_maxrss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dbbuild", required=True)
    ap.add_argument("--sample", required=True)
    ap.add_argument("--table", action="store_true")
    ap.add_argument("--measures", action="store_true")
    ap.add_argument("--full", action="store_true",
                    help="the sizes of the reliability run (650 MB on disk)")
    opts = ap.parse_args()
    fm = os.path.join(opts.sample, "fm-stations.txt")
    sample = open(fm, "rb").read()
    failures = []
    rows = []

    with tempfile.TemporaryDirectory(prefix="dbbuild-hostile-") as tmp:
        p = lambda name: os.path.join(tmp, name)
        db = p("db")
        ok = subprocess.run([opts.dbbuild, "--fm-pipe", fm, "-o", db],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        if ok != 0:
            print("FAILED: the sample does not build")
            return 1
        before = open(os.path.join(db, "TVFMDATA.DTA"), "rb").read()

        # A 1 GiB line of zero bytes (a sparse file), then the sample.
        with open(p("long-line.txt"), "wb") as f:
            f.truncate(1 << 30)
            f.seek(1 << 30)
            f.write(b"\n" + sample)
        # Lines of 65,000 separators, each within the 64 KB rule.
        bars = 10000 if opts.full else 1000
        with open(p("bars.txt"), "wb") as f:
            line = b"|" * 65000 + b"\n"
            for _ in range(bars):
                f.write(line)
        # Two million short lines that are skipped, then the sample.
        with open(p("short.txt"), "wb") as f:
            f.write(b"".join(b"X%07d|bad|line\n" % i for i in range(2000000)))
            f.write(sample)
        # A skipped line, so that the report on standard error is not empty.
        with open(p("one-bad.txt"), "wb") as f:
            f.write(b"WBAD|88.1|FM\n" + sample)

        # 60,000 invented stations, for a build in a small address space.
        letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
        with open(p("many.txt"), "w") as f:
            for i in range(60000):
                call = "K" + "".join(letters[i // 26 ** k % 26] for k in range(4))
                lat, lon = 25 + i * 7919 % 24000 / 1000.0, 70 + i * 104729 % 52000 / 1000.0
                f.write("|".join([call, "88.1", "FM", "201", "ND", "A", "LIC", "CITY %d" % (i % 997), "MD",
                                  "US", "BLH-20010203ABC", "6.0", "6.0", "100.0", "100.0", str(100000 + i),
                                  "N", str(int(lat)), str(int(lat % 1 * 60)), "0.0",
                                  "W", str(int(lon)), str(int(lon % 1 * 60)), "0.0", "BENCH RADIO",
                                  "0.00", "0.00", "0.00", "250.0", "250.0", "-", "-", "-", "-", str(i)]) + "\n")

        devfull = open("/dev/full", "wb")
        new = p("new")
        cases = [
            # name, argv, expected exit, text expected (stream, text), keyword args
            ("--fm-pipe /dev/zero", ["--fm-pipe", "/dev/zero", "-o", db], 1,
             ("err", "/dev/zero: more than 4 GiB"), {}),
            ("--fm-text /dev/zero", ["--fm-text", "/dev/zero", "-o", db], 1,
             ("err", "/dev/zero: more than 4 GiB"), {}),
            ("a 1 GiB line, then the sample", ["--fm-pipe", p("long-line.txt"), "-o", new], 0,
             ("err", "long-line.txt:1: skipped: 1073741824 bytes; a line has at most 65536"), {}),
            ("%d lines of 65,000 \"|\"" % bars, ["--fm-pipe", p("bars.txt"), "-o", db], 1,
             ("err", "no station records read"), {}),
            ("2,000,000 skipped short lines, then the sample", ["--fm-pipe", p("short.txt"), "-o", new],
             0, ("out", "2000000 skipped"), {}),
            ("--comments /dev/zero", ["--fm-pipe", fm, "--comments", "/dev/zero", "-o", db], 1,
             ("err", "/dev/zero: more than 4 GiB"), {}),
            ("--patterns /dev/zero", ["--fm-pipe", fm, "--patterns", "/dev/zero", "-o", db], 1,
             ("err", "/dev/zero: more than 4 GiB"), {}),
            ("report to /dev/full", ["--fm-pipe", fm, "-o", new], 1,
             ("err", "cannot write to standard output"), {"stdout": devfull}),
            ("messages to /dev/full", ["--fm-pipe", p("one-bad.txt"), "-o", new], 1,
             ("out", "cannot write to standard error"), {"stderr": devfull}),
            ("the sample in 40 MB of address space", ["--fm-pipe", fm, "-o", db], 1,
             ("err", "veltrano-dbbuild: error: PROJ"), {"limit_as": 40 << 20}),
            ("60,000 stations in 40 MB of address space", ["--fm-pipe", p("many.txt"), "-o", db], 1,
             ("err", "veltrano-dbbuild: error: out of memory; no database written"), {"limit_as": 40 << 20}),
            ("60,000 stations in 60 MB of address space", ["--fm-pipe", p("many.txt"), "-o", db], 1,
             ("err", "veltrano-dbbuild: error: out of memory; no database written"), {"limit_as": 60 << 20}),
        ]
        for name, args, want, (stream, text), kw in cases:
            if "limit_as" in kw and not opts.measures:
                continue
            code, out, err, peak = peak_of([opts.dbbuild] + args, **kw)
            said = out if stream == "out" else err
            first = (err.strip().splitlines() or out.strip().splitlines() or [""])[-1]
            rows.append((name, code, peak, first))
            if code != want:
                failures.append("%s: exit %d, expected %d\n%s%s" % (name, code, want, out, err))
            if text not in said:
                failures.append("%s: no \"%s\" in its standard %s:\n%s" % (name, text, stream, said))
            if "terminate called" in err or "bad_alloc" in err:
                failures.append("%s: aborted: %s" % (name, err))
            if opts.measures and peak >= LIMIT_KB:
                failures.append("%s: peak memory %d KB, at most %d" % (name, peak, LIMIT_KB))
            if open(os.path.join(db, "TVFMDATA.DTA"), "rb").read() != before:
                failures.append("%s: the old database changed" % name)
        devfull.close()

    if opts.table:
        print("| input | exit | peak memory | last message |")
        print("|---|---|---|---|")
        for name, code, peak, first in rows:
            print("| %s | %d | %.1f MB | %s |" % (name, code, peak / 1024.0, first.replace("|", "\\|")))
    if failures:
        print("FAILED:\n" + "\n".join(failures))
        return 1
    print("%d hostile inputs: exit codes, messages and peak memory as expected" % len(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
