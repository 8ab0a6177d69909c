#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The manual pages: each renders without a single groff warning, has the
sections a user looks for, names every option its program's own usage texts
name, and every environment variable its program's code reads.

    check_pages.py --pages docs/man --source . --qarn build/qarn \
                   --gpssim build/tools/gpssim/gpssim --dbbuild build/tools/dbbuild/veltrano-dbbuild

Exits 77 (skipped) when groff is not installed.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES", "EXIT STATUS",
            "EXAMPLES", "SEE ALSO"]

# page -> the source folders of its program (the environment it reads)
SOURCES = {
    "qarn.1": ["converter", "platform/converter"],
    "veltrano.1": ["viewer", "platform/viewer"],
    "veltrano-dbbuild.1": ["tools/dbbuild"],
    "gpssim.1": ["tools/gpssim"],
}

failures = []


def fail(page, what):
    failures.append(page)
    print("FAIL %s: %s" % (page, what))


def render_text(path):
    """The page as plain ASCII text: no bold, underline or overstrike."""
    r = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", path], capture_output=True, text=True)
    return r.stdout


def program_output(argv):
    r = subprocess.run(argv, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=30)
    return r.stdout + r.stderr


def has_word(text, word):
    return re.search(r"(?<![\w-])" + re.escape(word) + r"(?![\w-])", text) is not None


def environment_read(source_root, folders):
    names = set()
    for folder in folders:
        for root, _, files in os.walk(os.path.join(source_root, folder)):
            for f in files:
                if f.endswith((".cpp", ".h")):
                    with open(os.path.join(root, f), encoding="utf-8", errors="replace") as fh:
                        names |= set(re.findall(r'getenv\("([A-Z_0-9]+)"\)', fh.read()))
                        fh.seek(0)
                        # QARN_COM1 .. QARN_COM4 are built from "QARN_COM" and the number.
                        if '"QARN_COM"' in fh.read():
                            names |= {"QARN_COM%d" % k for k in range(1, 5)}
    return names


def section(text, name):
    m = re.search(r"^%s\n(.*?)(?=^\S|\Z)" % re.escape(name), text, re.S | re.M)
    return m.group(1) if m else ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pages", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--qarn", required=True)
    ap.add_argument("--gpssim", required=True)
    ap.add_argument("--dbbuild", required=True)
    args = ap.parse_args()
    if not shutil.which("groff"):
        print("groff is not installed: skipped")
        return 77

    texts = {}
    for page in sorted(SOURCES):
        path = os.path.join(args.pages, page)
        if not os.path.exists(path):
            fail(page, "missing")
            continue
        # groff exits 0 when it warns: any output on standard error is a fault.
        r = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", path], capture_output=True, text=True)
        if r.returncode != 0 or r.stderr:
            fail(page, "groff (exit %d):\n%s" % (r.returncode, r.stderr))
        text = render_text(path)
        texts[page] = text
        for name in SECTIONS:
            if not re.search(r"^%s$" % re.escape(name), text, re.M):
                fail(page, "no %s section" % name)
        env = section(text, "ENVIRONMENT")
        for var in sorted(environment_read(args.source, SOURCES[page])):
            if not has_word(env, var):
                fail(page, "ENVIRONMENT does not name %s, which the program reads" % var)

    # qarn: every option and receiver command of its usage text and its help texts.
    if "qarn.1" in texts:
        helps = "".join(program_output([args.qarn] + a) for a in ([], ["-h", "I"], ["-h", "O"]))
        options = set(re.findall(r"(?<![\w-])-([0-9A-Za-z])", helps))
        commands = set(re.findall(r"G45[A-Z]", helps))
        if len(options) < 20 or len(commands) < 10:
            fail("qarn.1", "the help texts gave only %s and %s" % (sorted(options), sorted(commands)))
        for o in sorted(options):
            if not has_word(texts["qarn.1"], "-" + o):
                fail("qarn.1", "option -%s of the help texts is not in the page" % o)
        for c in sorted(commands):
            if c not in texts["qarn.1"]:
                fail("qarn.1", "receiver command %s of the help texts is not in the page" % c)

    # gpssim and veltrano-dbbuild: every option of their usage texts.
    for page, argv in (("gpssim.1", [args.gpssim, "--help"]), ("veltrano-dbbuild.1", [args.dbbuild, "--help"])):
        if page not in texts:
            continue
        options = set(re.findall(r"(?<![\w-])(--?[a-z][a-z0-9-]*)", program_output(argv)))
        if len(options) < 5:
            fail(page, "the usage text gave only %s" % sorted(options))
        for o in sorted(options):
            if not has_word(texts[page], o):
                fail(page, "option %s of the usage text is not in the page" % o)

    bad = len(set(failures))
    print("%d passed, %d failed" % (len(SOURCES) - bad, bad))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
