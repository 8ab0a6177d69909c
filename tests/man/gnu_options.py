#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""--help and --version of the viewer, the database builder and the simulator:
both to standard output with exit status 0, the version texts as the golden
files of tests/reference/gnu/ hold them; the simulator's older spelling of its
receiver-version option (--version V) still sets the receiver's version.

    gnu_options.py --golden tests/reference/gnu --veltrano PATH --dbbuild PATH --gpssim PATH
"""

import argparse
import os
import subprocess
import sys

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL " + what)


def run(argv):
    env = dict(os.environ, VELTRANO_BACKEND="headless", VELTRANO_SCRIPT="Esc")
    p = subprocess.run(argv, capture_output=True, timeout=60, env=env, stdin=subprocess.DEVNULL)
    return p.returncode, p.stdout, p.stderr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--golden", required=True)
    ap.add_argument("--veltrano", required=True)
    ap.add_argument("--dbbuild", required=True)
    ap.add_argument("--gpssim", required=True)
    args = ap.parse_args()

    for name, exe in (("veltrano", args.veltrano), ("veltrano-dbbuild", args.dbbuild), ("gpssim", args.gpssim)):
        with open(os.path.join(args.golden, name + "-version"), "rb") as f:
            want = f.read()
        code, out, err = run([exe, "--version"])
        check(code == 0 and out == want and err == b"",
              "%s --version: exit %s, %r, %r (expected %r)" % (name, code, out, err, want))
        code, out, err = run([exe, "--help"])
        check(code == 0 and out.lower().startswith(b"usage: " + name.encode()) and b"--version" in out
              and err == b"", "%s --help: exit %s, %r, %r" % (name, code, out[:80], err))

    # The simulator's receiver version by either spelling: the same held data
    # and ID text in its log.
    outs = []
    for spelling in ("--version", "--sw-version"):
        code, out, err = run([args.gpssim, "--model", "GPS 12", spelling, "3.01", "--print-data"])
        check(code == 0 and out != b"", "gpssim %s 3.01 --print-data: exit %s, %r" % (spelling, code, err))
        outs.append(out)
    check(outs[0] == outs[1], "gpssim: --version V and --sw-version V differ")

    if failures:
        sys.exit(1)
    print("gnu options: ok")


if __name__ == "__main__":
    main()
