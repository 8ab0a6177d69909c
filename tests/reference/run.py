#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Golden-file runner for qarn.

Every folder under the cases folder is one run of the program (the layout is
in FORMAT.md beside this script).  Each case runs in a fresh temporary working
folder; standard output, standard error, the exit code and the expected files
are compared byte for byte.  One line is printed per case and the run ends with
the line "N passed, N failed"; the exit status is 1 when any case failed.

    run.py --qarn build/qarn --cases tests/reference/cases [NAME ...]

NAME filters select cases whose folder name contains NAME or matches it as a
shell pattern.
"""

import argparse
import difflib
import fnmatch
import os
import shutil
import signal
import subprocess
import sys
import tempfile

PROGRAM_NAME = "qarn"  # argv[0]; the program prints it in its messages
TIME_LIMIT = 60        # seconds per case
DIFF_LINES = 40        # lines of a unified diff shown per mismatch


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def read_lines(path):
    """Lines of a small control file, one line feed each; a final line feed
    ends the last line rather than starting an empty one."""
    data = read_bytes(path)
    if not data:
        return []
    if data.endswith(b"\n"):
        data = data[:-1]
    return [line[:-1] if line.endswith(b"\r") else line for line in data.split(b"\n")]


def is_text(data):
    return b"\0" not in data


def split_lines(data):
    """Lines ended by line feeds, each shown as text; a last line without one
    is marked the way diff marks it."""
    lines = []
    for line in data.split(b"\n"):
        lines.append(line.decode("utf-8", errors="backslashreplace") + "\n")
    last = lines.pop()
    if last != "\n":
        lines.append(last + "\\ No newline at end of file\n")
    return lines


def describe_difference(what, expected, actual):
    """A short report of how actual differs from expected."""
    if is_text(expected) and is_text(actual):
        diff = list(difflib.unified_diff(split_lines(expected), split_lines(actual),
                                         fromfile="expected " + what,
                                         tofile="actual " + what, n=2))
        if len(diff) > DIFF_LINES:
            diff = diff[:DIFF_LINES] + ["... (%d more diff lines)\n" % (len(diff) - DIFF_LINES)]
        return "".join(diff)
    offset = next((i for i, (a, b) in enumerate(zip(expected, actual)) if a != b),
                  min(len(expected), len(actual)))
    exp = expected[offset:offset + 16].hex(" ")
    act = actual[offset:offset + 16].hex(" ")
    return ("%s: binary contents differ at offset %d (0x%x); expected %d bytes, got %d\n"
            "  expected: %s\n  actual:   %s\n"
            % (what, offset, offset, len(expected), len(actual), exp or "(end)", act or "(end)"))


def indent(text):
    return "".join("    " + line + "\n" for line in text.rstrip("\n").split("\n"))


def case_environment(case_dir):
    env = dict(os.environ)
    extra = {}
    env_file = os.path.join(case_dir, "env")
    if os.path.isfile(env_file):
        for line in read_lines(env_file):
            text = line.decode("utf-8", errors="surrogateescape")
            if not text.strip():
                continue
            name, sep, value = text.partition("=")
            if not sep:
                raise ValueError("env line without '=': %r" % text)
            extra[name] = value
    if "TZ" not in extra:
        env["TZ"] = "UTC"
    env.update(extra)
    return env


def faketime_epoch(moment, env):
    """Seconds since 1970 of a faketime moment, read the way faketime reads it."""
    try:
        out = subprocess.run(["faketime", "-f", "@" + moment, "date", "+%s"],
                             env=env, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=TIME_LIMIT, check=True)
        return int(out.stdout.strip())
    except (OSError, subprocess.SubprocessError, ValueError):
        return None


def set_times(folder, epoch):
    for root, dirs, files in os.walk(folder):
        for name in files + dirs:
            os.utime(os.path.join(root, name), (epoch, epoch), follow_symlinks=False)


def run_program(argv, executable, cwd, env, stdin_data):
    """Runs one program in its own process group; returns (code, stdout, stderr, timed_out)."""
    proc = subprocess.Popen(argv, executable=executable, cwd=cwd, env=env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = proc.communicate(stdin_data, timeout=TIME_LIMIT)
        return proc.returncode, out, err, False
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        out, err = proc.communicate()
        return proc.returncode, out, err, True


def describe_code(code):
    if code is not None and code < 0:
        return "signal %d" % -code
    return str(code)


def run_case(qarn, case_dir):
    """Runs one case; returns a list of problem reports (empty: passed)."""
    problems = []
    args_file = os.path.join(case_dir, "args")
    args = read_lines(args_file) if os.path.isfile(args_file) else []
    env = case_environment(case_dir)
    stdin_file = os.path.join(case_dir, "stdin")
    stdin_data = read_bytes(stdin_file) if os.path.isfile(stdin_file) else b""
    expect = os.path.join(case_dir, "expect")

    with tempfile.TemporaryDirectory(prefix="qarn-case-") as scratch:
        work = os.path.join(scratch, "work")
        in_dir = os.path.join(case_dir, "in")
        if os.path.isdir(in_dir):
            shutil.copytree(in_dir, work, symlinks=True)
        else:
            os.mkdir(work)

        faketime_file = os.path.join(case_dir, "faketime")
        if os.path.isfile(faketime_file):
            lines = read_lines(faketime_file)
            moment = lines[0].decode("utf-8", errors="surrogateescape").strip() if lines else ""
            if not shutil.which("faketime", path=env.get("PATH")):
                return ["faketime is not installed"]
            # The input files carry the frozen moment as their date too, so that
            # readers that date items by the file's time stay reproducible.
            epoch = faketime_epoch(moment, env)
            if epoch is None:
                return ["faketime cannot read the time %r" % moment]
            set_times(work, epoch)
            # faketime starts the program through PATH, so that its argv[0] is
            # exactly the program name.
            bindir = os.path.join(scratch, "bin")
            os.mkdir(bindir)
            os.symlink(os.path.abspath(qarn), os.path.join(bindir, PROGRAM_NAME))
            env["PATH"] = bindir + os.pathsep + env.get("PATH", "")
            # A sanitizer build would refuse the preloaded library.
            asan = env.get("ASAN_OPTIONS", "")
            env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
            # The files already carry the moment; faketime must not shift them again.
            env.setdefault("NO_FAKE_STAT", "1")
            argv = [b"faketime", b"-f", ("@" + moment).encode()] + [PROGRAM_NAME.encode()] + args
            executable = shutil.which("faketime", path=env["PATH"])
        else:
            argv = [PROGRAM_NAME.encode()] + args
            executable = os.path.abspath(qarn)

        try:
            code, out, err, timed_out = run_program(argv, executable, work, env, stdin_data)
        except OSError as e:
            return ["cannot start the program: %s" % e]
        if timed_out:
            problems.append("no end within %d s; killed" % TIME_LIMIT)

        def expected_file(name):
            path = os.path.join(expect, name)
            return read_bytes(path) if os.path.isfile(path) else b""

        for what, actual in (("stdout", out), ("stderr", err)):
            wanted = expected_file(what)
            if actual != wanted:
                problems.append(describe_difference(what, wanted, actual))

        code_file = os.path.join(expect, "code")
        wanted_code = int(read_bytes(code_file).strip() or b"0") if os.path.isfile(code_file) else 0
        if not timed_out and code != wanted_code:
            problems.append("exit code %s, expected %d" % (describe_code(code), wanted_code))

        files_dir = os.path.join(expect, "files")
        if os.path.isdir(files_dir):
            for root, _dirs, files in os.walk(files_dir):
                for name in sorted(files):
                    rel = os.path.relpath(os.path.join(root, name), files_dir)
                    got_path = os.path.join(work, rel)
                    wanted = read_bytes(os.path.join(root, name))
                    if not os.path.isfile(got_path):
                        problems.append("file %s: missing" % rel)
                        continue
                    got = read_bytes(got_path)
                    if got != wanted:
                        problems.append(describe_difference("file " + rel, wanted, got))

        absent_file = os.path.join(expect, "absent")
        if os.path.isfile(absent_file):
            for line in read_lines(absent_file):
                name = line.decode("utf-8", errors="surrogateescape").strip()
                if name and os.path.lexists(os.path.join(work, name)):
                    problems.append("file %s: present, expected absent" % name)
    return problems


def selected(name, filters):
    if not filters:
        return True
    return any(f in name or fnmatch.fnmatchcase(name, f) for f in filters)


def main():
    parser = argparse.ArgumentParser(description="Runs the golden-file cases of qarn.")
    parser.add_argument("--qarn", required=True, help="the program to test")
    parser.add_argument("--cases", required=True, help="folder of case folders")
    parser.add_argument("filters", nargs="*", help="case names (substring or pattern)")
    opts = parser.parse_args()

    if not os.path.isfile(opts.qarn) or not os.access(opts.qarn, os.X_OK):
        print("run.py: %s is not an executable file" % opts.qarn)
        return 2
    if not os.path.isdir(opts.cases):
        print("run.py: %s is not a folder" % opts.cases)
        return 2

    names = sorted(n for n in os.listdir(opts.cases)
                   if os.path.isdir(os.path.join(opts.cases, n)) and selected(n, opts.filters))
    passed = failed = 0
    for name in names:
        try:
            problems = run_case(opts.qarn, os.path.join(opts.cases, name))
        except (OSError, ValueError) as e:
            problems = ["broken case: %s" % e]
        if problems:
            failed += 1
            print("FAIL  %s" % name)
            for p in problems:
                sys.stdout.write(indent(p))
        else:
            passed += 1
            print("ok    %s" % name)
        sys.stdout.flush()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
