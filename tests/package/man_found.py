#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The built manual pages as a user finds them: indexed by mandb in a folder of
their own, apropos finds each page by the words a user looks for, and every
page names its authors and where to report bugs.

    man_found.py --man build/man

Exits 77 (skipped) without mandb, apropos or groff.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

# word -> the pages apropos must find for it
FOUND = [
    ("gps", {"qarn", "gpssim"}),
    ("gpx", {"qarn"}),
    ("garmin", {"qarn", "gpssim"}),
    ("fm", {"veltrano", "veltrano-dbbuild"}),
    ("tv", {"veltrano", "veltrano-dbbuild"}),
    ("fcc", {"veltrano", "veltrano-dbbuild"}),
]
SECTIONS = ["AUTHORS", "REPORTING BUGS"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--man", required=True, help="the folder of the built pages (NAME.1.gz)")
    args = ap.parse_args()
    for tool in ("mandb", "apropos", "groff"):
        if not shutil.which(tool):
            print("%s is not installed: skipped" % tool)
            return 77
    failures = []
    pages = sorted(glob.glob(os.path.join(os.path.abspath(args.man), "*.1.gz")))
    with tempfile.TemporaryDirectory(prefix="man-found-") as scratch:
        os.mkdir(os.path.join(scratch, "man1"))
        for page in pages:
            shutil.copy(page, os.path.join(scratch, "man1"))
        r = subprocess.run(["mandb", "--quiet", "--create", scratch], capture_output=True, text=True)
        if r.returncode != 0:
            failures.append("mandb (exit %d): %s" % (r.returncode, r.stderr))
        env = dict(os.environ, MANPATH=scratch, LC_ALL="C.UTF-8")
        for word, expected in FOUND:
            r = subprocess.run(["apropos", "-M", scratch, word], capture_output=True, text=True, env=env)
            found = set(re.findall(r"^(\S+) \(1\)", r.stdout, re.M))
            if not expected <= found:
                failures.append("apropos %s finds %s, not %s" % (word, sorted(found), sorted(expected)))
    for page in pages:
        r = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou"], capture_output=True, text=True,
                           input=subprocess.run(["gzip", "-dc", page], capture_output=True, text=True).stdout)
        for name in SECTIONS:
            if not re.search(r"^%s\n\s+\S" % name, r.stdout, re.M):
                failures.append("%s: no %s section" % (os.path.basename(page), name))
    for f in failures:
        print("FAIL " + f)
    print("%d pages: %d failed" % (len(pages), len(failures)))
    return 1 if failures or not pages else 0


if __name__ == "__main__":
    sys.exit(main())
