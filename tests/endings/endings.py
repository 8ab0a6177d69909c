#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How qarn's runs end when something goes wrong: write errors, the track temp
file, signals and memory.

Each case runs the built program in a fresh temporary folder of its own:

- write errors: a file-size limit (setrlimit, as `ulimit -f`) under each
  output kind, standard output on /dev/full and on a pipe closed early;
- nothing to write: an old file of that name is kept;
- identities: every output format through a symbolic link, into a file with
  two names, of another owner, in a folder that cannot be changed, and the
  same file as input and output;
- the track temp file (-f 0): a file-size limit, a planted file, a dangling and
  a live symbolic link where "1225422" would go, two runs at once in one folder;
- signals: 50 runs interrupted at varied moments (Ctrl-C, termination, hang-up;
  every other one into outputs with a second name, rewritten in place),
  an interrupt in the final pause, an abort signal, a signal thread that
  cannot start (a process limit);
- memory (--memory-limits, only for a build without sanitizers, which reserve
  too much address space): an address-space limit (setrlimit, as `ulimit -v`),
  and a table of hostile inputs (devices, endless-looking streams, lines and
  GPX tokens of hundreds of MB, deep nesting), each under a peak RSS of 64 MB.

After every case the folder may hold only the inputs, the planted files and
complete outputs: never a temp file or a half-written output.

    endings.py --qarn build/qarn [--memory-limits] [--only signals,...] [--interrupts N]

The run ends with the line "N passed, N failed".
"""

import argparse
import itertools
import os
import random
import re
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time

QARN = None
OPTS = None
RESULTS = {"passed": 0, "failed": 0}
DATE = "Wed May 28 19:44:04 1997"


def check(ok, what):
    if ok:
        RESULTS["passed"] += 1
    else:
        RESULTS["failed"] += 1
        print("FAIL: " + what, flush=True)
    return ok


# ---- inputs


def track_lines(n, lat=40):
    out = ["N  New Track Start"]
    for i in range(n):
        out.append("T  N%02d %02d.%04d W075 %02d.%04d %s" % (lat, i % 60, i % 10000, (i // 60) % 60,
                                                            (i * 7) % 10000, DATE))
    return out


def waypoint_lines(n, prefix="P"):
    # Names of six characters: a longer one would move the position out of its columns.
    return ["W  %-6s N40 %02d.%04d W075 %02d.%04d %s COMMENT %d" %
            ("%s%0*d" % (prefix, 6 - len(prefix), i), i % 60, i % 10000, (i // 60) % 60, i % 10000, DATE, i)
            for i in range(n)]


def route_lines(routes, points):
    out = []
    for r in range(1, routes + 1):
        out.append("R  %02d ROUTE %d" % (r, r))
        out.extend(waypoint_lines(points, prefix="R%d" % r))
        out.append("E  %02d" % r)
    return out


INPUTS = {
    "tracks": track_lines(3000) + waypoint_lines(2) + route_lines(1, 2),
    "waypoints": waypoint_lines(240) + track_lines(10),
    "routes": route_lines(3, 150) + track_lines(10),
    "one-waypoint": waypoint_lines(1),
    "one-track-point": track_lines(1),
    "comment-only": ["# nothing here"],
}


def write_input(folder, kind, name=None):
    name = name or kind + ".txt"
    with open(os.path.join(folder, name), "w") as f:
        f.write("\n".join(INPUTS[kind]) + "\n")
    return name


# ---- running


def limits(fsize=None, address_space=None):
    def apply():
        if fsize is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
        if address_space is not None:
            resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
    return apply


def run(folder, args, stdout=subprocess.PIPE, preexec=None, timeout=120):
    p = subprocess.run([QARN] + args, cwd=folder, stdout=stdout, stderr=subprocess.PIPE,
                       stdin=subprocess.DEVNULL, preexec_fn=preexec, timeout=timeout,
                       env=dict(os.environ, TZ="UTC"))
    return p.returncode, p.stdout or b"", p.stderr


def wait_for_file(folder, name, until_end_of=None, step=0.001):
    """Waits up to 30 s for the file to appear (or the process to end)."""
    limit = time.monotonic() + 30
    while not os.path.exists(os.path.join(folder, name)) and time.monotonic() < limit:
        if until_end_of is not None and until_end_of.poll() is not None:
            return
        time.sleep(step)


def files(folder):
    return sorted(os.listdir(folder))


def content(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def plant(folder, name, data=b"old"):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def reference(kind, args):
    """Outputs of an ordinary run of the same command: {name: bytes}, stdout."""
    with tempfile.TemporaryDirectory(prefix="qarn-endings-ref-") as d:
        inp = write_input(d, kind)
        code, out, err = run(d, [a if a != "@in" else inp for a in args])
        assert code == 0, (args, code, err)
        return {n: content(d, n) for n in files(d) if n != inp}, out


def only_expected_files(folder, allowed, what):
    extra = [n for n in files(folder) if n not in allowed]
    return check(not extra, "%s: files left behind: %s" % (what, extra))


# ---- write errors


LIMIT = 8192
# input, the output that cannot be written within the limit, outputs that fit
WRITE_ERROR_CASES = [
    ("tracks", "fail.sa3", ["ok.fwp"]),
    ("tracks", "fail.sa4", ["ok.fwp", "ok.clg"]),
    ("tracks", "fail.sa5", ["ok.fwp"]),
    ("tracks", "fail.gpl", ["ok.fwp"]),
    ("tracks", "fail.ftr", ["ok.clg"]),
    ("tracks", "fail.g64", ["ok.fwp"]),
    ("tracks", "fail.prj", ["ok.fwp"]),
    ("tracks", "fail.x80", ["ok.fwp"]),
    ("waypoints", "fail.fwp", ["ok.ftr"]),
    ("waypoints", "fail.wtt", ["ok.ftr"]),
    ("waypoints", "fail.low", ["ok.ftr"]),
    ("routes", "fail.clg", ["ok.ftr"]),
]


def test_write_errors():
    for kind, failing, fitting in WRITE_ERROR_CASES:
        what = "file-size limit on %s" % failing
        args = ["-i", "@in", "-o", failing] + sum((["-o", n] for n in fitting), [])
        expected, _ = reference(kind, args)
        with tempfile.TemporaryDirectory(prefix="qarn-endings-") as d:
            inp = write_input(d, kind)
            for n in [failing] + fitting:
                plant(d, n)
            code, out, err = run(d, [a if a != "@in" else inp for a in args], preexec=limits(fsize=LIMIT))
            check(code == 4, "%s: exit code %s" % (what, code))
            check(err == ("Error writing output file '%s': File too large\n" % failing).encode(),
                  "%s: standard error %r" % (what, err))
            check(content(d, failing) == b"old", "%s: the old file was not kept" % what)
            for n in fitting:
                check(content(d, n) == expected[n], "%s: %s not written in full" % (what, n))
            only_expected_files(d, [inp, failing] + fitting, what)


def test_standard_output():
    # The listing on a full device.
    with tempfile.TemporaryDirectory(prefix="qarn-endings-") as d:
        inp = write_input(d, "tracks")
        with open("/dev/full", "wb") as full:
            code, _, err = run(d, ["-i", inp, "-a", "-o", "ok.fwp"], stdout=full)
        check(code == 4, "/dev/full: exit code %s" % code)
        check(err == b"Error writing standard output: No space left on device\n",
              "/dev/full: standard error %r" % err)
        check(os.path.exists(os.path.join(d, "ok.fwp")), "/dev/full: the file output was not written")
    # The listing into a pipe whose reader goes away (as `qarn ... | head`).
    with tempfile.TemporaryDirectory(prefix="qarn-endings-") as d:
        inp = write_input(d, "tracks")
        p = subprocess.Popen([QARN, "-i", inp, "-a", "-o", "ok.fwp"], cwd=d, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        p.stdout.read(100)
        p.stdout.close()
        err = p.stderr.read()
        code = p.wait(timeout=60)
        check(code == 4, "closed pipe: exit code %s (a negative code is a death by signal)" % code)
        check(err == b"Error writing standard output: Broken pipe\n", "closed pipe: standard error %r" % err)
        check(os.path.exists(os.path.join(d, "ok.fwp")), "closed pipe: the file output was not written")


# input, outputs that have nothing to hold, extra arguments
NOTHING_CASES = [
    ("one-waypoint", ["a.ftr", "b.gpl", "c.clg"], []),
    ("one-track-point", ["d.low", "a.fwp", "b.wtt", "c.clg"], []),   # .low outputs come first
    ("one-waypoint", ["a.sa3", "b.sa4", "c.sa5"], ["-b", "n"]),
    ("comment-only", ["a.g64", "b.prj", "c.x80", "d.sa4"], []),
]


def test_nothing_to_write():
    for kind, outputs, extra in NOTHING_CASES:
        what = "nothing to write from %s" % kind
        with tempfile.TemporaryDirectory(prefix="qarn-endings-") as d:
            inp = write_input(d, kind)
            for n in outputs:
                plant(d, n)
            code, _, err = run(d, extra + ["-i", inp] + sum((["-o", n] for n in outputs), []))
            check(code == 0, "%s: exit code %s" % (what, code))
            expected = "".join("No output to: %s, file skipped.\n" % n for n in outputs).encode()
            check(err == expected, "%s: standard error %r" % (what, err))
            for n in outputs:
                check(content(d, n) == b"old", "%s: %s was not kept" % (what, n))
            only_expected_files(d, [inp] + outputs, what)


# ---- the identity of the file replaced

# the input for each output format; the formats qarn also reads
IDENTITY_INPUTS = {"sa3": "tracks", "sa4": "tracks", "sa5": "tracks", "gpl": "tracks", "ftr": "tracks",
                   "g64": "tracks", "prj": "tracks", "x80": "tracks", "gpx": "tracks", "fwp": "waypoints",
                   "wtt": "waypoints", "low": "waypoints", "clg": "routes"}
READABLE = ("sa3", "sa4", "sa5", "gpl", "ftr", "gpx", "fwp", "low", "clg")
NOBODY = 65534


def as_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def test_identities():
    """Every output format through a symbolic link (beside, dangling), into a
    file with a second name, a file of another owner and a writable file in a
    folder that cannot be changed: the bytes are those of a plain run, the
    link stays a link, every name sees them, owner, group and mode stay."""
    root = os.geteuid() == 0
    for ext, kind in sorted(IDENTITY_INPUTS.items()):
        out = "out." + ext
        expected, _ = reference(kind, ["-i", "@in", "-o", out])
        want = expected[out]
        for way in ("link", "dangling link", "hard link", "another owner", "read-only folder"):
            if way == "another owner" and not root:
                continue
            what = "%s, %s" % (out, way)
            with tempfile.TemporaryDirectory(prefix="qarn-endings-") as d:
                inp = write_input(d, kind)
                work = os.path.join(d, "work")
                os.mkdir(work)
                real = os.path.join(work, out)
                names = [real]
                preexec = None
                if way in ("link", "dangling link"):
                    real = os.path.join(work, "target." + ext)
                    if way == "link":
                        plant(work, "target." + ext)
                    os.symlink("target." + ext, os.path.join(work, out))
                else:
                    plant(work, out)
                if way == "hard link":
                    names.append(os.path.join(work, "other"))
                    os.link(real, names[1])
                os.chmod(real, 0o640) if os.path.exists(real) else None
                if way == "another owner":
                    os.chown(real, NOBODY, NOBODY)
                if way == "read-only folder":
                    os.chmod(d, 0o755)
                    if root:
                        # root's rights are not checked: the run is another user's
                        os.chown(real, NOBODY, NOBODY)
                        os.chmod(os.path.join(d, inp), 0o644)
                        preexec = as_nobody
                    os.chmod(work, 0o555)
                before = os.lstat(real) if os.path.exists(real) else None
                code, _, err = run(work, ["-i", os.path.join(d, inp), "-o", out], preexec=preexec)
                os.chmod(work, 0o755)
                check(code == 0 and err == b"", "%s: exit code %s, %r" % (what, code, err))
                if way.endswith("link") and way != "hard link":
                    check(os.path.islink(os.path.join(work, out)) and
                          os.readlink(os.path.join(work, out)) == "target." + ext, what + ": the link was not kept")
                for n in [real] + names[1:]:
                    check(os.path.exists(n) and content(work, n) == want, "%s: %s does not hold the output" % (what, n))
                after = os.lstat(real) if os.path.exists(real) else before
                if before is not None:
                    check((after.st_mode, after.st_uid, after.st_gid) == (before.st_mode, before.st_uid, before.st_gid),
                          "%s: mode or owner changed" % what)
                    if way in ("hard link", "read-only folder"):
                        check(after.st_ino == before.st_ino, what + ": not the same file")
                extra = {"link": ["target." + ext], "dangling link": ["target." + ext], "hard link": ["other"]}
                only_expected_files(work, [out] + extra.get(way, []), what)


def test_same_file_as_input():
    """-i x.EXT -o x.EXT: the input is read whole before the output replaces
    it, so the output is that of -i x.EXT -o y.EXT."""
    for ext in READABLE:
        # Tracks read back from a version 3 map file count as waypoints, too many of them.
        kind = "waypoints" if ext == "sa3" else IDENTITY_INPUTS[ext]
        what = "the same file as input and output (%s)" % ext
        with tempfile.TemporaryDirectory(prefix="qarn-endings-") as d:
            inp = write_input(d, kind)
            code, _, err = run(d, ["-i", inp, "-o", "x." + ext])
            check(code == 0, "%s: the input could not be made: %s %r" % (what, code, err))
            code, _, err = run(d, ["-i", "x." + ext, "-o", "y." + ext])
            check(code == 0 and err == b"", "%s: a plain run: %s %r" % (what, code, err))
            code, _, err = run(d, ["-i", "x." + ext, "-o", "x." + ext])
            check(code == 0 and err == b"", "%s: exit code %s, %r" % (what, code, err))
            check(content(d, "x." + ext) == content(d, "y." + ext), what + ": differs from a plain run")
            only_expected_files(d, [inp, "x." + ext, "y." + ext], what)


def test_in_place_failure():
    """A file with a second name under a file-size limit: the new content
    fails before the file is touched, both names keep the old bytes."""
    with tempfile.TemporaryDirectory(prefix="qarn-endings-") as d:
        inp = write_input(d, "tracks")
        plant(d, "fail.gpl")
        os.link(os.path.join(d, "fail.gpl"), os.path.join(d, "other"))
        code, _, err = run(d, ["-i", inp, "-o", "fail.gpl"], preexec=limits(fsize=LIMIT))
        what = "file-size limit on a file with two names"
        check(code == 4, "%s: exit code %s" % (what, code))
        check(err == b"Error writing output file 'fail.gpl': File too large\n", "%s: standard error %r" % (what, err))
        check(content(d, "fail.gpl") == b"old" and content(d, "other") == b"old", what + ": the old file was not kept")
        only_expected_files(d, [inp, "fail.gpl", "other"], what)


# ---- the track temp file


def test_temp_file_limit():
    with tempfile.TemporaryDirectory(prefix="qarn-endings-") as d:
        inp = write_input(d, "tracks")
        plant(d, "out.sa4")
        code, out, err = run(d, ["-f", "0", "-i", inp, "-o", "out.sa4"], preexec=limits(fsize=65536))
        check(code == 4, "temp file limit: exit code %s" % code)
        check(err == b"Error writing track temp file '1225422': File too large\n",
              "temp file limit: standard error %r" % err)
        check(out == b"", "temp file limit: standard output %r" % out[:200])
        check(content(d, "out.sa4") == b"old", "temp file limit: the old output was not kept")
        only_expected_files(d, [inp, "out.sa4"], "temp file limit")


def test_temp_file_taken():
    _, listing = reference("tracks", ["-i", "@in", "-a"])
    for what in ("planted file", "dangling link", "live link"):
        with tempfile.TemporaryDirectory(prefix="qarn-endings-") as d:
            inp = write_input(d, "tracks")
            kept = [inp, "1225422"]
            if what == "planted file":
                plant(d, "1225422", b"mine")
            elif what == "dangling link":
                os.symlink("nowhere", os.path.join(d, "1225422"))
            else:
                plant(d, "victim", b"victim")
                os.symlink("victim", os.path.join(d, "1225422"))
                kept.append("victim")
            code, out, err = run(d, ["-f", "0", "-i", inp, "-a"])
            check(code == 0 and err == b"", "%s: exit code %s, %r" % (what, code, err))
            check(out == listing, "%s: the listing differs from a run without -f 0" % what)
            if what == "planted file":
                check(content(d, "1225422") == b"mine", "planted file: changed")
            elif what == "dangling link":
                check(os.readlink(os.path.join(d, "1225422")) == "nowhere", "dangling link: changed")
            else:
                check(content(d, "victim") == b"victim", "live link: the file it points to was changed")
            only_expected_files(d, kept, what)


def test_two_runs_at_once():
    INPUTS["north"] = track_lines(20000, lat=10)
    INPUTS["south"] = track_lines(20000, lat=20)
    _, north = reference("north", ["-f", "100000", "-i", "@in", "-a"])
    _, south = reference("south", ["-f", "100000", "-i", "@in", "-a"])
    for attempt in range(3):
        with tempfile.TemporaryDirectory(prefix="qarn-endings-") as d:
            a = write_input(d, "north")
            b = write_input(d, "south")
            procs = [subprocess.Popen([QARN, "-f", "0", "-i", n, "-a"], cwd=d, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, stdin=subprocess.DEVNULL) for n in (a, b)]
            outs = [p.communicate(timeout=120) for p in procs]
            for (out, err), p, want, n in zip(outs, procs, (north, south), (a, b)):
                check(p.returncode == 0 and err == b"", "two runs: %s exit %s %r" % (n, p.returncode, err))
                check(out == want, "two runs: the listing of %s is not its own (attempt %d)" % (n, attempt))
            only_expected_files(d, [a, b], "two runs")


# ---- signals

REASONS = {
    signal.SIGINT: b"Catcher abort: Break or CNTL-C pressed\n",
    signal.SIGTERM: b"Catcher abort: Termination signal received\n",
    signal.SIGHUP: b"Catcher abort: Unknown reason\n",
    signal.SIGABRT: b"Catcher abort: Abort signal\n",
    signal.SIGQUIT: b"Catcher abort: Unknown reason\n",
    signal.SIGUSR1: b"Catcher abort: Unknown reason\n",
    signal.SIGALRM: b"Catcher abort: Unknown reason\n",
}
BAD_SIGNS = (b"violation", b"free(", b"terminate", b"Sanitizer", b"WARNING", b"Abort signal")


def test_interrupted_runs(count):
    INPUTS["long"] = track_lines(60000) + waypoint_lines(300)
    args = ["-f", "0", "-i", "@in", "-a", "-o", "out.sa4", "-o", "out.gpl", "-o", "out.fwp"]
    started = time.monotonic()
    expected, listing = reference("long", args)
    full = time.monotonic() - started
    rng = random.Random(13)
    signals = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGALRM]
    ended = {"signal": 0, "finished": 0}
    for i in range(count):
        sig = signals[i % len(signals)]
        delay = rng.uniform(0.0, full * 1.1)
        with tempfile.TemporaryDirectory(prefix="qarn-endings-") as d:
            inp = write_input(d, "long")
            # Every other run, the old outputs have a second name: they are
            # rewritten in place, which a signal must not cut short either.
            second = {n: n + ".link" for n in expected} if i % 2 else {}
            for n in expected:
                plant(d, n)
                if second:
                    os.link(os.path.join(d, n), os.path.join(d, second[n]))
            p = subprocess.Popen([QARN] + [a if a != "@in" else inp for a in args], cwd=d,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
            chunks = []
            reader = threading.Thread(target=lambda: chunks.append(p.stdout.read()))
            reader.start()
            # The catcher is in place once the temp file exists.
            wait_for_file(d, "1225422", until_end_of=p)
            time.sleep(delay)
            try:
                p.send_signal(sig)
            except ProcessLookupError:
                pass
            err = p.stderr.read()
            code = p.wait(timeout=60)
            reader.join()
            out = chunks[0]
            what = "interrupted run %d (%s after %.3f s)" % (i, signal.Signals(sig).name, delay)
            if code == 0:
                ended["finished"] += 1
                check(out == listing, what + ": finished, but the listing is not whole")
            else:
                ended["signal"] += 1
                check(code == 1, what + ": exit code %s" % code)
                check(out.endswith(REASONS[sig]), what + ": standard output ends %r" % out[-80:])
                check(listing.startswith(out[:-len(REASONS[sig])]),
                      what + ": the listing before the catcher's line is not a part of the whole")
            check(not any(s in err for s in BAD_SIGNS), what + ": standard error %r" % err[-400:])
            for n in expected:
                got = content(d, n)
                check(got in (b"old", expected[n]), what + ": %s is neither old nor whole" % n)
                if second:
                    check(content(d, second[n]) == got, what + ": the two names of %s differ" % n)
            only_expected_files(d, [inp] + list(expected) + list(second.values()), what)
    print("interrupted runs: %d ended by the signal, %d had finished" % (ended["signal"], ended["finished"]))
    # Enough runs must be cut short for the test to mean something; how many
    # depends on the load of the machine against the reference run.
    check(ended["signal"] >= count // 4, "too few interrupted runs ended by the signal")


def test_final_pause_and_abort():
    # Ctrl-C once the last output is in place: the run is in its final pause.
    for attempt in range(3):
        with tempfile.TemporaryDirectory(prefix="qarn-endings-") as d:
            inp = write_input(d, "one-waypoint")
            p = subprocess.Popen([QARN, "-i", inp, "-o", "w.wtt"], cwd=d, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
            wait_for_file(d, "w.wtt", step=0.0005)
            p.send_signal(signal.SIGINT)
            out, err = p.communicate(timeout=60)
            check(p.returncode == 1, "Ctrl-C in the final pause: exit code %s" % p.returncode)
            check(out == REASONS[signal.SIGINT], "Ctrl-C in the final pause: standard output %r" % out)
    # An abort signal (a fault) also removes the temp file.
    INPUTS["long"] = INPUTS.get("long") or track_lines(60000)
    with tempfile.TemporaryDirectory(prefix="qarn-endings-") as d:
        inp = write_input(d, "long")
        p = subprocess.Popen([QARN, "-f", "0", "-i", inp, "-o", "out.gpl"], cwd=d, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        wait_for_file(d, "1225422")
        p.send_signal(signal.SIGABRT)
        out, err = p.communicate(timeout=60)
        if p.returncode == 1:
            check(out == REASONS[signal.SIGABRT], "abort signal: standard output %r" % out)
            only_expected_files(d, [inp], "abort signal")
        else:
            check(p.returncode == 0, "abort signal: exit code %s" % p.returncode)


def test_thread_cannot_start():
    """No process slot for the signal thread (a process limit of 1, as `ulimit -u 1`): the
    run ends at once with the out-of-memory report and exit code 8, the old output kept."""
    root = os.geteuid() == 0
    # As root, a user id that runs nothing else, so that its one slot is this run's.
    uid = 60000 + os.getpid() % 5000 if root else os.getuid()

    def one_slot():
        if root:
            os.setgroups([])
            os.setgid(uid)
        resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))
        if root:
            os.setuid(uid)

    with tempfile.TemporaryDirectory(prefix="qarn-endings-") as d:
        inp = write_input(d, "tracks")
        plant(d, "out.gpl")
        if root:
            os.chown(d, uid, uid)
        code, out, err = run(d, ["-f", "0", "-i", inp, "-o", "out.gpl"], preexec=one_slot)
        what = "no slot for the signal thread"
        check(code == 8, "%s: exit code %s" % (what, code))
        check(err == b"Out of memory in qarn -- aborting\n" and out == b"",
              "%s: standard output %r, standard error %r" % (what, out[-200:], err[-300:]))
        check(content(d, "out.gpl") == b"old", what + ": the old output was not kept")
        only_expected_files(d, [inp, "out.gpl"], what)


# ---- memory


def test_memory_limit():
    INPUTS["huge"] = track_lines(1200000)   # more than 40 MB of the store
    with tempfile.TemporaryDirectory(prefix="qarn-endings-") as d:
        inp = write_input(d, "huge")
        plant(d, "out.sa4")
        code, out, err = run(d, ["-f", "2000000", "-i", inp, "-o", "out.sa4"],
                             preexec=limits(address_space=40 << 20))
        check(code == 8, "address-space limit: exit code %s" % code)
        check(re.fullmatch(rb"Out of memory in [a-z_]+ -- aborting\n", err) is not None,
              "address-space limit: standard error %r" % err[-300:])
        check(content(d, "out.sa4") == b"old", "address-space limit: the old output was not kept")
        only_expected_files(d, [inp, "out.sa4"], "address-space limit")


def test_long_lines():
    # A Fugawi file whose first line is 100 MB long: read in a few MB, the
    # line cut as any line is, and the waypoint after it still read.
    with tempfile.TemporaryDirectory(prefix="qarn-endings-") as d:
        inp = os.path.join(d, "long.fwp")
        with open(inp, "wb") as f:
            block = b"x" * (1 << 20)
            for _ in range(100):
                f.write(block)
            f.write(b"\nHOME,MY HOUSE;25;3,40.5,-77.25,5/28/97 7:44:04 PM\n")
        code, out, err = run(d, ["-i", inp, "-a"], preexec=limits(address_space=40 << 20))
        check(code == 0, "100 MB line: exit code %s, %r" % (code, err[-300:]))
        check(b"W  HOME   N40 30.0000 W077 15.0000" in out, "100 MB line: the waypoint after it: %r" % out[-300:])


# ---- hostile inputs: memory stays bounded

MB = 1 << 20
GPX_HEAD = (b'<?xml version="1.0" encoding="UTF-8"?>\n<gpx version="1.1" creator="t" '
            b'xmlns="http://www.topografix.com/GPX/1/1">\n<wpt lat="1" lon="2"><name>A</name></wpt>\n')
TOKEN_REFUSED = b"File -.gpx, line 4: a tag, comment or declaration of more than 4 MiB is not read\n"
HOSTILE_RSS_MB = 64


def repeat(block, count):
    for _ in range(count):
        yield block


def cr_track(points):
    yield b"N  New Track Start\r"
    for i in range(points):
        yield ("T  N40 %02d.%04d W075 %02d.%04d %s\r" % (i % 60, i % 10000, (i // 60) % 60, i % 10000, DATE)).encode()


def big_tokens(count, size):
    yield GPX_HEAD
    for i in range(count):
        yield b'<wpt lat="1" lon="%d" x="' % (i + 3) + b"a" * size + b'"><name>T%d</name></wpt>\n' % i
    yield b"</gpx>\n"


# name, arguments (the input is standard input unless a device is named), the bytes given
# on standard input, exit code, standard error (None: not compared), what the standard
# output holds (bytes it contains, or a count of lines starting "T  " or "W  ")
HOSTILE_CASES = [
    ("a device as a .fwp file", ["-i", "@zero.fwp", "-a"], None, 8, None, b""),
    ("a device as a .ftr file", ["-i", "@zero.ftr", "-a"], None, 8, None, b""),
    ("200 MB of NUL bytes as .fwp", ["-i", "-.fwp", "-a"], lambda: repeat(b"\0" * MB, 200), 0, None, None),
    ("200 MB of NUL bytes as .ftr", ["-i", "-.ftr", "-a"], lambda: repeat(b"\0" * MB, 200), 0, None, None),
    ("200 MB of NUL bytes as text", ["-i", "-", "-a"], lambda: repeat(b"\0" * MB, 200), 0, None, None),
    # Track points of a store of 4096 (the default -f): "Too many track points read".
    ("200 MB of NUL bytes as .gpl", ["-i", "-.gpl", "-a"], lambda: repeat(b"\0" * MB, 200), 3, None, None),
    ("a 300 MB line of a Fugawi file", ["-i", "-.fwp", "-a"],
     lambda: itertools.chain(repeat(b"x" * MB, 300), [b"\nHOME,MY HOUSE;25;3,40.5,-77.25,5/28/97 7:44:04 PM\n"]),
     0, None, b"W  HOME   N40 30.0000 W077 15.0000"),
    ("200,000 track points with CR line ends", ["-f", "0", "-i", "-", "-a"], lambda: cr_track(200000), 0, None,
     ("T  ", 200000)),
    ("a 32 MB GPX attribute", ["-i", "-.gpx", "-a"],
     lambda: itertools.chain([GPX_HEAD, b'<wpt lat="1" lon="2" x="'], repeat(b"a" * MB, 32), [b'"/></gpx>\n']),
     0, TOKEN_REFUSED, ("W  ", 1)),
    ("a 100 MB GPX element name", ["-i", "-.gpx", "-a"],
     lambda: itertools.chain([GPX_HEAD, b"<"], repeat(b"n" * MB, 100), [b"/></gpx>\n"]), 0, TOKEN_REFUSED, ("W  ", 1)),
    ("a 100 MB GPX comment", ["-i", "-.gpx", "-a"],
     lambda: itertools.chain([GPX_HEAD, b"<!--"], repeat(b"c" * MB, 100), [b"--></gpx>\n"]), 0, TOKEN_REFUSED,
     ("W  ", 1)),
    ("a 100 MB GPX name text", ["-i", "-.gpx", "-a"],
     lambda: itertools.chain([GPX_HEAD, b'<wpt lat="1" lon="3"><name>'], repeat(b"n" * MB, 100),
                             [b"</name></wpt></gpx>\n"]), 0, b"", ("W  ", 2)),
    ("2,000,000 unclosed GPX elements", ["-i", "-.gpx", "-a"], lambda: [GPX_HEAD + b"<a>" * 2000000], 0,
     b"File -.gpx, line 4: elements nested deeper than 256\n", ("W  ", 1)),
    # Just under the bound, one after the other: each is read, and held once.
    ("16 GPX attributes of 4 MiB less 100 bytes", ["-s", "-i", "-.gpx", "-a"], lambda: big_tokens(16, 4 * MB - 100), 0,
     b"", ("W  ", 17)),
]


def feed(pipe, parts):
    try:
        for part in parts:
            pipe.write(part)
    except BrokenPipeError:
        pass   # the reader stopped early, as it may
    finally:
        try:
            pipe.close()
        except BrokenPipeError:
            pass


def test_hostile_inputs():
    """Each input of the table, mostly through a pipe (no disk), under /usr/bin/time: the
    exit code, the messages, what was read, and a peak resident size under 64 MB."""
    if not os.path.exists("/usr/bin/time"):
        check(False, "hostile inputs: /usr/bin/time is missing (Debian package 'time')")
        return
    for what, args, parts, want_code, want_err, want_out in HOSTILE_CASES:
        with tempfile.TemporaryDirectory(prefix="qarn-endings-") as d:
            for a in args:
                if a.startswith("@"):
                    os.symlink("/dev/zero", os.path.join(d, a[1:]))
            argv = ["/usr/bin/time", "-f", "%M", "-o", os.path.join(d, "rss"), QARN] + [a.lstrip("@") for a in args]
            p = subprocess.Popen(argv, cwd=d, stdin=subprocess.PIPE if parts else subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=dict(os.environ, TZ="UTC"))
            feeder = threading.Thread(target=feed, args=(p.stdin, parts())) if parts else None
            if feeder:
                feeder.start()
            chunks = []
            reader = threading.Thread(target=lambda: chunks.append(p.stdout.read()))
            reader.start()
            err = p.stderr.read()
            code = p.wait(timeout=120)
            reader.join()
            if feeder:
                feeder.join()
            out = chunks[0]
            with open(os.path.join(d, "rss")) as f:
                rss_mb = int(f.read().split()[-1]) / 1024
            print("hostile input: %-45s exit %d, peak RSS %5.1f MB" % (what, code, rss_mb))
            check(code == want_code, "%s: exit code %s, %r" % (what, code, err[-300:]))
            check(rss_mb < HOSTILE_RSS_MB, "%s: peak RSS %.1f MB" % (what, rss_mb))
            if want_err is not None:
                check(err == want_err, "%s: standard error %r" % (what, err[-300:]))
            if isinstance(want_out, bytes):
                check(want_out in out, "%s: standard output %r" % (what, out[-300:]))
            elif want_out is not None:
                start, count = want_out
                got = sum(1 for line in out.split(b"\n") if line.startswith(start.encode()))
                check(got == count, "%s: %d lines %r, %d expected" % (what, got, start, count))
            only_expected_files(d, [a.lstrip("@") for a in args if a.startswith("@")] + ["rss"], what)


GROUPS = {
    "writes": [test_write_errors, test_standard_output, test_nothing_to_write],
    "identities": [test_identities, test_same_file_as_input, test_in_place_failure],
    "temp": [test_temp_file_limit, test_temp_file_taken, test_two_runs_at_once],
    "signals": [lambda: test_interrupted_runs(OPTS.interrupts), test_final_pause_and_abort,
                test_thread_cannot_start],
    "memory": [test_memory_limit, test_long_lines, test_hostile_inputs],
}


def main():
    global QARN, OPTS
    ap = argparse.ArgumentParser()
    ap.add_argument("--qarn", required=True)
    ap.add_argument("--memory-limits", action="store_true",
                    help="also the address-space limit cases (a build without sanitizers)")
    ap.add_argument("--only", default="", help="groups to run: writes,identities,temp,signals,memory")
    ap.add_argument("--interrupts", type=int, default=50, help="interrupted runs (50)")
    opts = OPTS = ap.parse_args()
    QARN = os.path.abspath(opts.qarn)
    groups = opts.only.split(",") if opts.only else list(GROUPS)
    if not opts.memory_limits and "memory" in groups:
        groups.remove("memory")
        print("memory: skipped (a sanitizer build reserves too much address space)")
    for g in groups:
        before = RESULTS["failed"]
        for t in GROUPS[g]:
            t()
        print("%s: %s" % (g, "ok" if RESULTS["failed"] == before else "FAILED"), flush=True)
    print("%d passed, %d failed" % (RESULTS["passed"], RESULTS["failed"]))
    return 1 if RESULTS["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
