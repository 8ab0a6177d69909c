#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Inputs that cannot seek, and the standard streams as inputs and outputs.

One table: every input format, the same bytes given as a regular file and as
each kind of stream. Two groups per input, each compared run against run
(standard output, standard error with the input's name put aside, exit code
and every output file, byte for byte):

- by extension: a regular file in.EXT, a FIFO fifo.EXT, standard input as
  -.EXT (the extension upper-cased);
- by content: a regular file without extension, standard input as - and as
  /dev/stdin (a pipe), a pipe descriptor as /dev/fd/N (what process
  substitution gives), a FIFO without extension.

The regular files get the modification time of the second in which the
group runs, so dated formats (whose stream inputs take the run's start time)
compare byte for byte too; a group that crosses a second is run again.

Then: devices refused (exit 8), -o - and -o -.EXT on standard output with the
messages on standard error, and the temporary copy of a Navigate file read
from a pipe (its limit: the file-size limit, as `ulimit -f`, when that is
below the built-in 1 GiB; nothing left in TMPDIR).

    pipes.py --qarn build/qarn

The run ends with the line "N passed, N failed".
"""

import argparse
import os
import pty
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "..", "reference", "cases")
QARN = None
RESULTS = {"passed": 0, "failed": 0}
OUTPUTS = ["out.gpx", "out.sa4", "out.wtt"]


def check(ok, what):
    RESULTS["passed" if ok else "failed"] += 1
    if not ok:
        print("FAIL: " + what, flush=True)
    return ok


def case_file(path):
    with open(os.path.join(CASES, path), "rb") as f:
        return f.read()


def waypoints(n):
    return "".join("W  P%05d N40 %02d.%04d W075 %02d.%04d Wed May 28 19:44:04 1997 COMMENT %d\n" %
                   (i, i % 60, i % 10000, (i // 60) % 60, (i * 7) % 10000, i) for i in range(n))


def track(n):
    return "N  New Track Start\n" + "".join(
        "T  N41 %02d.%04d W076 %02d.%04d Wed May 28 19:%02d:04 1997\n" % (i % 60, i, (i // 60) % 60, i, i % 60)
        for i in range(n))


ALMANAC = b"**** Week 900 almanac for PRN-01 ***********\nID:                          001\n"


def env(folder, extra=None):
    e = dict(os.environ, TZ="UTC", TMPDIR=os.path.join(folder, "tmp"), QARN_COM1="/nonexistent-port")
    e.update(extra or {})
    return e


def run(folder, args, stdin=subprocess.DEVNULL, data=None, pass_fds=(), preexec=None, extra_env=None,
        stdout=subprocess.PIPE):
    p = subprocess.run([QARN] + args, cwd=folder, input=data, stdin=None if data is not None else stdin,
                       stdout=stdout, stderr=subprocess.PIPE, pass_fds=pass_fds, preexec_fn=preexec,
                       env=env(folder, extra_env), timeout=120)
    return p.returncode, p.stdout or b"", p.stderr


def feed(path, data):
    """Writes data into a FIFO or pipe end from a thread (the reader may stop early)."""
    def go():
        try:
            fd = os.open(path, os.O_WRONLY) if isinstance(path, str) else path
            try:
                os.write(fd, data) if len(data) < 65536 else [os.write(fd, data[i:i + 65536])
                                                              for i in range(0, len(data), 65536)]
            finally:
                os.close(fd)
        except OSError:
            pass
    t = threading.Thread(target=go, daemon=True)
    t.start()
    return t


def variant(folder, how, data, ext, args):
    """Runs qarn with the input given as `how`; returns (name, code, stdout, stderr, outputs)."""
    for name in OUTPUTS:
        if os.path.exists(os.path.join(folder, name)):
            os.unlink(os.path.join(folder, name))
    writer, kw = None, {}
    if how == "file":
        name = "in" + ext
    elif how == "file-plain":
        name = "plain"
    elif how in ("fifo", "fifo-plain"):
        name = "fifo" + (ext if how == "fifo" else "")
        path = os.path.join(folder, name)
        if os.path.exists(path):
            os.unlink(path)
        os.mkfifo(path)
        writer = feed(path, data)
    elif how == "stdin-ext":
        name, kw = "-" + ext.upper(), {"data": data}
    elif how == "stdin":
        name, kw = "-", {"data": data}
    elif how == "dev-stdin":
        name, kw = "/dev/stdin", {"data": data}
    elif how == "fd":
        r, w = os.pipe()
        name, kw = "/dev/fd/%d" % r, {"pass_fds": (r,)}
        writer = feed(w, data)
    code, out, err = run(folder, args + ["-i", name] + sum((["-o", o] for o in OUTPUTS), []), **kw)
    if how == "fd":
        os.close(r)
    if writer:
        writer.join(10)
    files = {}
    for o in OUTPUTS:
        p = os.path.join(folder, o)
        if os.path.exists(p):
            with open(p, "rb") as f:
                files[o] = f.read()
    # Messages name the input: the name is put aside where it stands alone.
    err = re.sub(rb"(?<![\w./-])" + re.escape(name.encode()) + rb"(?![\w./-])", b"INPUT", err)
    return name, code, out, err, files


GROUPS = {
    "by extension": ["file", "fifo", "stdin-ext"],
    "by content": ["file-plain", "stdin", "dev-stdin", "fd", "fifo-plain"],
}


def same_second_runs(folder, data, ext, args, hows):
    """All runs of a group within one second, the regular files dated in it."""
    for _ in range(10):
        frac = time.time() % 1
        if frac > 0.5:
            time.sleep(1.02 - frac)
        second = int(time.time())
        for plain in ("in" + ext, "plain"):
            with open(os.path.join(folder, plain), "wb") as f:
                f.write(data)
            os.utime(os.path.join(folder, plain), (second, second))
        results = [variant(folder, how, data, ext, args) for how in hows]
        if int(time.time()) == second:
            return results
    return results


def format_table(work, sa5):
    rows = [
        ("text", ".txt", case_file("listing-round-trip/in/listing.txt"), []),
        ("text, DOS lines", ".txt", case_file("text-dos-file/in/dos.txt"), []),
        ("text, two lines", ".txt", waypoints(2).encode(), []),
        ("text, empty", ".txt", b"", []),
        ("text, byte-order mark", ".txt", b"\xef\xbb\xbf" + waypoints(3).encode(), []),
        ("text, 300 kB", ".txt", (waypoints(1000) + track(6000)).encode(), ["-f", "0"]),
        ("almanac (no receiver)", ".txt", ALMANAC, []),
        ("GPX", ".gpx", case_file("gpx-read/in/trip.gpx"), []),
        ("GPX, same names", ".gpx", case_file("gpx-same-names/in/names.gpx"), []),
        ("SA3", ".sa3", case_file("sa-carry-header/in/old.sa3"), []),
        ("SA4", ".sa4", case_file("sa-read-items/in/map.sa4"), []),
        ("SA5", ".sa5", sa5, []),
        ("Lowrance", ".low", case_file("low-read-routes/in/in.low"), ["-s"]),
        ("Lowrance, names", ".low", case_file("low-read-lowrance-names/in/in.low"), []),
        ("Navigate", ".clg", case_file("clg-read/in/routes.clg"), []),
        ("Navigate, cut short", ".clg", case_file("clg-cut-short/in/cut.clg"), []),
        ("Navigate, not valid", ".clg", case_file("clg-not-valid/in/bad.clg"), []),
        ("Fugawi waypoints", ".fwp", case_file("fwp-read/in/in.fwp"), []),
        ("Fugawi track", ".ftr", case_file("ftr-read/in/in.ftr"), []),
        ("GPL", ".gpl", case_file("gpl-read/in/track.gpl"), []),
    ]
    for label, ext, data, args in rows:
        folder = tempfile.mkdtemp(dir=work)
        os.mkdir(os.path.join(folder, "tmp"))
        for group, hows in GROUPS.items():
            results = same_second_runs(folder, data, ext, ["-a"] + args, hows)
            base = results[0]
            check(base[1] in (0, 9) and (base[2] or base[4] or label == "text, empty" or base[3]),
                  "%s %s: the file run did something (code %d)" % (label, group, base[1]))
            for name, code, out, err, files in results[1:]:
                what = "%s %s: -i %s" % (label, group, name)
                check(code == base[1], "%s: exit %d, file %d" % (what, code, base[1]))
                check(out == base[2], "%s: standard output differs (%d bytes, file %d)" %
                      (what, len(out), len(base[2])))
                check(err == base[3], "%s: standard error %r, file %r" % (what, err[-300:], base[3][-300:]))
                check(files == base[4], "%s: outputs %s differ from the file's %s" %
                      (what, sorted(files), sorted(base[4])))
            check(os.listdir(os.path.join(folder, "tmp")) == [], "%s %s: TMPDIR not empty" % (label, group))
        shutil.rmtree(folder)


def device_rows(work):
    folder = tempfile.mkdtemp(dir=work)
    with open(os.path.join(folder, "in.txt"), "w") as f:
        f.write(waypoints(3))
    master, slave = pty.openpty()
    try:
        terminal = os.ttyname(slave)
        rows = [("/dev/null", {}), ("/dev/zero", {}), (terminal, {}), ("-", {"stdin": slave}),
                ("-.gpx", {"stdin": subprocess.DEVNULL})]
        for name, kw in rows:
            code, out, err = run(folder, ["-i", name, "-i", "in.txt", "-o", "out.gpx"], **kw)
            what = "device -i %s" % name
            check(code == 8, "%s: exit %d" % (what, code))
            check(err == b"Can't read input '%s': a device, not a file\n" % name.encode(),
                  "%s: standard error %r" % (what, err))
            check(out == b"" and not os.path.exists(os.path.join(folder, "out.gpx")),
                  "%s: something was written" % what)
    finally:
        os.close(master)
        os.close(slave)
    shutil.rmtree(folder)


def standard_output_rows(work):
    folder = tempfile.mkdtemp(dir=work)
    with open(os.path.join(folder, "in.txt"), "wb") as f:
        f.write(case_file("listing-round-trip/in/listing.txt"))
    warn = b"Bad color input\n"
    _, listed, _ = run(folder, ["-w", "cb", "-i", "in.txt", "-a"])
    check(listed.startswith(warn), "-a: the message opens standard output")
    listing = listed[len(warn):]
    run(folder, ["-w", "cb", "-i", "in.txt", "-o", "out.gpx"])
    with open(os.path.join(folder, "out.gpx"), "rb") as f:
        gpx = f.read()
    bad = b"Invalid output file name: bad.xyz, file skipped\n"
    rows = [
        (["-o", "-"], listing, warn, 0),
        (["-o-"], listing, warn, 0),
        (["-a", "-o", "-"], listing, warn, 0),
        (["-o", "-.gpx"], gpx, warn, 0),
        # an output of no known type ends the run with code 4
        (["-o", "-.GpX", "-a", "-o", "bad.xyz"], gpx, warn + listing + bad, 4),
        (["-o", "-", "-o", "-.gpx"], listing + gpx, warn, 0),
    ]
    for args, want_out, want_err, want_code in rows:
        code, out, err = run(folder, ["-w", "cb", "-i", "in.txt"] + args)
        what = " ".join(args)
        check(code == want_code, "%s: exit %d" % (what, code))
        check(out == want_out, "%s: standard output %r" % (what, out[:200]))
        check(err == want_err, "%s: standard error %r" % (what, err[:300]))
    # A message before the word that names standard output goes there too.
    code, out, err = run(folder, ["-i", "in.txt", "-w", "cb", "-o", "-.gpx"])
    check(code == 0 and out == gpx and err == warn, "-w cb before -o -.gpx: %d %r" % (code, err))
    # A command line that ends the run while it is read writes no output:
    # its texts stay where they were, and its code.
    for args, text in [(["-o", "-", "-x"], b"illegal option -- x"), (["-o", "-.gpx", "-o"], b"requires an argument"),
                       (["-o", "-", "-h", "o"], b" -o <fname> - output file"), (["-o", "-", "x"], b"illegal option -- x")]:
        code, out, err = run(folder, args)
        check(code == 0 and text in out and err == b"", "%s: %d %r %r" % (" ".join(args), code, out[:100], err))
    # A failed write to standard output is an output's failure.
    with open("/dev/full", "wb") as full:
        code, out, err = run(folder, ["-i", "in.txt", "-o", "-.gpx"], stdout=full)
    check(code == 4 and err == b"Error writing output file '-.gpx': No space left on device\n",
          "-o -.gpx on /dev/full: %d %r" % (code, err))
    shutil.rmtree(folder)


def copy_rows(work):
    folder = tempfile.mkdtemp(dir=work)
    tmp = os.path.join(folder, "tmp")
    os.mkdir(tmp)
    small = case_file("clg-read/in/routes.clg")
    large = case_file("clg-too-many-points/in/long.clg")
    limit = 2048
    assert len(small) < limit < len(large)

    def fsize():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    with open(os.path.join(folder, "routes.clg"), "wb") as f:
        f.write(small)
    os.utime(os.path.join(folder, "routes.clg"), (0, 0))
    want = run(folder, ["-i", "routes.clg", "-a"], preexec=fsize)
    got = run(folder, ["-i", "-.clg", "-a"], data=small, preexec=fsize)
    # The dates differ (file time, run start): the listings compare without them.
    dates = re.compile(rb"\w{3} \w{3} \d\d \d\d:\d\d:\d\d \d{4}")
    check(got[0] == want[0] == 0 and dates.sub(b"D", got[1]) == dates.sub(b"D", want[1]) and got[1] != b"",
          "copy under the limit: %r %r" % (got[0], got[2]))
    code, out, err = run(folder, ["-i", "-.clg", "-a"], data=large, preexec=fsize)
    check(code == 8 and out == b"" and
          err == b"Can't read input '-.clg': more than 2048 bytes to copy to a temporary file\n",
          "copy over the limit: %d %r %r" % (code, out, err))
    check(os.listdir(tmp) == [], "copy over the limit: TMPDIR holds %s" % os.listdir(tmp))
    code, out, err = run(folder, ["-i", "-.clg", "-a"], data=small,
                         extra_env={"TMPDIR": os.path.join(folder, "missing")})
    check(code == 8 and err.startswith(b"Can't read input '-.clg': no temporary file in ") and
          err.endswith(b"missing: No such file or directory\n"), "no temporary folder: %d %r" % (code, err))
    shutil.rmtree(folder)


def main():
    global QARN
    ap = argparse.ArgumentParser()
    ap.add_argument("--qarn", required=True)
    ap.add_argument("--only", default="formats,devices,stdout,copy")
    opts = ap.parse_args()
    QARN = os.path.abspath(opts.qarn)
    work = tempfile.mkdtemp(prefix="qarn-pipes-")
    try:
        only = opts.only.split(",")
        if "formats" in only:
            # An SA5 file to read, written by the program from a reference input.
            folder = tempfile.mkdtemp(dir=work)
            with open(os.path.join(folder, "all.txt"), "wb") as f:
                f.write(case_file("sa-sa5-all-items/in/all.txt"))
            run(folder, ["-i", "all.txt", "-o", "all.sa5"])
            with open(os.path.join(folder, "all.sa5"), "rb") as f:
                sa5 = f.read()
            format_table(work, sa5)
        if "devices" in only:
            device_rows(work)
        if "stdout" in only:
            standard_output_rows(work)
        if "copy" in only:
            copy_rows(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (RESULTS["passed"], RESULTS["failed"]))
    return 1 if RESULTS["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
