#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The release's version is the same everywhere: the first entry of
debian/changelog, every program's --version and the footer of every built
manual page.

    versions.py --changelog debian/changelog --man build/man --program build/qarn ...
"""

import argparse
import glob
import gzip
import os
import re
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--changelog", required=True)
    ap.add_argument("--man", required=True, help="the folder of the built pages (NAME.1.gz)")
    ap.add_argument("--program", action="append", required=True)
    args = ap.parse_args()

    with open(args.changelog, encoding="utf-8") as fh:
        m = re.match(r"veltrano-qarn \(([^)\s]+)\) ", fh.readline())
    if not m:
        print("FAIL no version on the first line of %s" % args.changelog)
        return 1
    version = m.group(1)
    failures = []

    for program in args.program:
        name = os.path.basename(program)
        r = subprocess.run([program, "--version"], capture_output=True, text=True,
                           stdin=subprocess.DEVNULL, timeout=30)
        first = r.stdout.split("\n", 1)[0]
        if r.returncode != 0 or first != "%s %s" % (name, version):
            failures.append("%s --version (exit %d): %r, not %r" % (name, r.returncode, first,
                                                                   "%s %s" % (name, version)))

    pages = sorted(glob.glob(os.path.join(args.man, "*.1.gz")))
    if len(pages) != len(args.program):
        failures.append("%d built pages for %d programs: %s" % (len(pages), len(args.program), pages))
    for page in pages:
        text = gzip.open(page).read().decode("utf-8", "replace")
        th = re.search(r'^\.TH (\S+) 1 "[^"]*" "([^"]*)"', text, re.M)
        if not th or th.group(2) != "veltrano-qarn " + version:
            failures.append("%s: footer %r, not %r" % (os.path.basename(page), th and th.group(2),
                                                        "veltrano-qarn " + version))

    for f in failures:
        print("FAIL " + f)
    print("version %s: %d failed" % (version, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
