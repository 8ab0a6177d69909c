#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""qarn's USB link end to end, against the receiver simulator on an emulated USB bus.

    usb.py --qarn build/qarn --gpssim build/tools/gpssim/gpssim [--only NAME]

gpssim --usb serves the same receiver models as on the serial link, as a Garmin
USB device (091e:0003) on a bus that umockdev emulates; qarn runs with umockdev's
preload library, QARN_COM1=usb: and the real libusb. One table of cases:

- downloads and uploads give what the serial link gives (the expected texts of
  run.py, written by hand from the link's rules), and the simulator never sees an
  ACK or NAK (it logs a warning for one);
- the trace log shows the session and the acknowledgements that are not sent;
- a missing receiver, one held by the kernel's garmin_gps module, a permission
  error, a receiver that does not start the session: the message after "UART not
  found", exit code 9;
- faults: the receiver leaving the bus part-way (a download, an upload), a stalled endpoint (once: cleared
  and read again; twice: the link fails), short and oversize packets, silence;
  what was received before is kept and listed, and the count of it printed.

libusb polls the emulated device busily: ctest runs this alone (RUN_SERIAL), and
nothing here measures time. Under AddressSanitizer the preload library comes
before the sanitizer's runtime: ASAN_OPTIONS gets verify_asan_link_order=0.
"""

import argparse
import os
import select
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True    # keep the source folder clean
sys.path.insert(0, HERE)
import run as link                  # noqa: E402  (expected listings of the same receiver and upload)



class Case(link.Case):
    """A case of run.py, with the device QARN_COM1 names and whether qarn runs as another user."""

    def __init__(self, name, args, device="usb:", other_user=False, **rest):
        super().__init__(name, args, **rest)
        self.device, self.other_user = device, other_user


PRELOAD = "libumockdev-preload.so.0"
UNIT_ID = 3456789012
USB_LINE = "USB receiver: usb: (QARN_COM1), bus 001 device 002, unit ID %d\n"
UART = "Error opening COM1 port: UART not found\n"
NOT_RESPONDING = "GPS Receiver not responding.\n"
WAYPOINTS = link.waypoint_listing(3)          # HOME, FUEL, STAR, ANCHOR, in the receiver's order (-s)
RULE = ('The udev rule installed with qarn (60-qarn.rules: SUBSYSTEM=="usb", ATTR{idVendor}=="091e", '
        'ATTR{idProduct}=="0003", TAG+="uaccess") gives the logged-in user the receiver: install it (to '
        '/etc/udev/rules.d when qarn was built by hand), then unplug the receiver and plug it in again\n')
MODULE = ("The module shows the receiver as a serial port (QARN_COM1=/dev/ttyUSB0 reads it that way); to reach "
          "it over USB, unload the module (sudo modprobe -r garmin_gps) or blacklist it (echo blacklist "
          "garmin_gps | sudo tee /etc/modprobe.d/garmin_gps.conf)\n")


def kept(n, message, unit=UNIT_ID):
    """The end of standard error after a download the link ended part-way."""
    return "Items received before the link failed: %d\n" % n + message + USB_LINE % unit


def listing(names):
    return [l for l in WAYPOINTS if l[3:9].strip() in names]


CASES = []
# The shared path above the packet layer: downloads, uploads, requests, as on serial.
for cls in (0, 3, 7, 11):
    CASES.append(Case(
        "download-class-%d" % cls, ["-e", "-s", "-i", "G45WXR"], sim=["--class", str(cls)],
        stdout=link.waypoint_listing(cls) + link.proximity_listing(cls) + link.route_listing(cls),
        stderr=link.new_model(cls) + link.progress("W", 4) + link.proximity_stderr(cls) + link.route_progress(),
        simlog_lacks=["warning"]))
for cls in (0, 3):
    CASES.append(Case(
        "upload-class-%d" % cls, ["-i", link.UPLOAD, "-o", "G45"], sim=["--class", str(cls)],
        stdout=[], stderr=link.upload_stderr(cls), saved=link.saved_upload(cls), simlog_lacks=["warning"]))
CASES += [
    Case("tracks", ["-e", "-i", "G45T"], stdout=link.TRACK_LINES, stderr=link.progress("T", 5),
         simlog_lacks=["warning"]),
    Case("time", ["-i", "G45I"], stdout=["Wed May 28 19:44:04 1997"], stderr=""),
    Case("position", ["-i", "G45P"], stdout=["T  N40 30.0000 W075 15.0000 Wed May 28 19:44:04 1997"], stderr=""),
    Case("voltages", ["-i", "G45V"], stdout=["Int: 41.12,  Ext:  7.84"], stderr=""),
    Case("trace", ["-z", "trace.txt", "-e", "-s", "-i", "G45W"], stdout=WAYPOINTS, stderr=link.progress("W", 4),
         trace_has=["USB session started: bus 001 device 002, unit ID %d\n" % UNIT_ID,
                    # The ID request as a USB packet: type 20, id fe, one data byte.
                    "Sending: Send ID\n14  00  00  00  fe  00  00  00  01  00  00  00  20  \n",
                    "Received: (the acknowledgement USB stands for)\n"],
         trace_count=[("(not sent: USB has no acknowledgements)\n", 5)]),
]
# Opening the receiver.
CASES += [
    Case("second-receiver", ["-i", "G45W"], device="usb:1", rc=9, stdout=[],
         stderr=UART + "usb:1 (QARN_COM1): 1 Garmin USB receiver is connected, usb:0 to usb:0\n"),
    Case("no-receiver", ["-i", "G45W"], sim=["--usb-empty-bus"], rc=9, stdout=[],
         stderr=UART + "usb: (QARN_COM1): no Garmin USB receiver (091e:0003) is connected\n"),
    Case("kernel-module", ["-i", "G45W"], sim=["--usb-driver", "garmin_gps"], rc=9, stdout=[],
         stderr=UART + "usb: (QARN_COM1, bus 001 device 002): held by the kernel's garmin_gps module\n" + MODULE),
    Case("permission", ["-i", "G45W"], sim=["--usb-denied"], rc=9, stdout=[], other_user=True,
         stderr=UART + "usb: (QARN_COM1, bus 001 device 002): Permission denied\n" + RULE),
    Case("no-session", ["-i", "G45W"], sim=["--no-session"], rc=9, stdout=[],
         stderr=UART + "usb: (QARN_COM1, bus 001 device 002): the receiver did not answer Start Session "
                       "(LIBUSB_ERROR_TIMEOUT)\n"),
]
# Faults of the USB link during a waypoint download (HOME, FUEL, STAR, ANCHOR in that order).
CASES += [
    Case("unplugged", ["-e", "-s", "-i", "G45W"], sim=["--disappear", "23/2", "--unit-id", "42"], rc=5,
         stdout=listing(["HOME", "FUEL"]), stderr_end=kept(2, NOT_RESPONDING, 42)),
    Case("unplugged-at-the-end", ["-e", "-s", "-i", "G45W"], sim=["--disappear", "0c/1"], stdout=WAYPOINTS),
    Case("stall-cleared", ["-e", "-s", "-i", "G45W"], sim=["--stall", "23/2"], stdout=WAYPOINTS,
         stderr=link.progress("W", 4), simlog_has=["usb: bulk-in stalls", "usb: the host clears the halt"]),
    Case("stall-twice", ["-e", "-s", "-i", "G45W"], sim=["--stall", "23/2,2"], rc=6, stdout=listing(["HOME"]),
         stderr_end=kept(1, "USB endpoint 82h stalled again after its halt was cleared\n")),
    Case("short-packet", ["-e", "-s", "-i", "G45W"], sim=["--short", "23/3"], rc=6, stdout=listing(["HOME", "FUEL"]),
         stderr_end=kept(2, "Short USB packet: 42 bytes where its header asks for 72\n")),
    Case("oversize-packet", ["-e", "-s", "-i", "G45W"], sim=["--oversize", "23/3"], rc=6,
         stdout=listing(["HOME", "FUEL"]),
         stderr_end=kept(2, "Oversize USB packet: 300 data bytes, more than the 249 of a record\n")),
    # The receiver leaves the bus as the second waypoint of an upload comes: it kept the
    # proximity waypoint and the first waypoint.
    Case("upload-unplugged", ["-i", link.UPLOAD, "-o", "G45"], sim=["--unplug-upload", "23/2"], rc=5,
         stdout=[], stderr_end=NOT_RESPONDING + USB_LINE % UNIT_ID,
         saved_has=[l for l in link.saved_upload(3) if l.startswith("P  ")]
         + [next(l for l in link.saved_upload(3) if l.startswith("W  "))]),
    Case("silent", ["-e", "-s", "-i", "G45W"], sim=["--silent-from", "23/2"], rc=5, stdout=listing(["HOME"]),
         stderr_end=kept(1, NOT_RESPONDING)),
]

failures = link.failures
fail = link.fail


def usb_env(folder):
    env = dict(os.environ, UMOCKDEV_DIR=folder, QARN_COM1="usb:")
    env["LD_PRELOAD"] = (PRELOAD + " " + env["LD_PRELOAD"]) if env.get("LD_PRELOAD") else PRELOAD
    asan = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
    env.pop("OS", None)
    return env


class UsbSimulator:
    """gpssim --usb; .folder is the emulated system's folder (for UMOCKDEV_DIR)."""

    def __init__(self, gpssim, args):
        self.proc = subprocess.Popen([gpssim, "--usb"] + list(args), stdout=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL)
        ready, _, _ = select.select([self.proc.stdout], [], [], 10)
        self.folder = self.proc.stdout.readline().decode().strip() if ready else ""
        if not os.path.isdir(self.folder):
            self.stop()
            raise RuntimeError("gpssim --usb did not print its folder (got %r)" % self.folder)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None
        return self.proc.returncode


def reachable_by_others(path):
    """Whether a user of no group of the file's may run it: every folder on its way open (x) to others."""
    path = os.path.realpath(path)
    if not os.stat(path).st_mode & 0o001:
        return False
    folder = os.path.dirname(path)
    while True:
        if not os.stat(folder).st_mode & 0o001:
            return False
        if folder == "/":
            return True
        folder = os.path.dirname(folder)


def run_case(case, qarn, gpssim):
    if case.other_user and os.geteuid() == 0 and not reachable_by_others(qarn):
        print("SKIP %s: %s cannot be run by another user (a folder on its way is closed)" % (case.name, qarn))
        return
    with tempfile.TemporaryDirectory() as work:
        simlog = os.path.join(work, "gpssim.log")
        saved = os.path.join(work, "saved.txt")
        sim = UsbSimulator(gpssim, ["--data", link.RECEIVER, "--log", simlog, "--save", saved] + list(case.sim))
        env = usb_env(sim.folder)
        env["QARN_COM1"] = case.device
        run_as = {}
        if case.other_user and os.geteuid() == 0:
            # root opens any device node: the permission error needs another user.
            run_as = dict(user=65534, group=65534, extra_groups=[])
        try:
            r = subprocess.run([qarn] + case.args, cwd="/" if run_as else work, env=env,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=case.timeout, **run_as)
        except subprocess.TimeoutExpired:
            r = None
        finally:
            sim_rc = sim.stop()
        if sim_rc != 0:
            fail(case, "gpssim ended with %s" % sim_rc)
        if r is None:
            fail(case, "qarn did not end within %d s" % case.timeout)
            return
        out, err = r.stdout.decode("latin-1"), r.stderr.decode("latin-1")
        if r.returncode != case.rc:
            fail(case, "exit code %d, expected %d (stderr %r)" % (r.returncode, case.rc, err[-300:]))
        if case.stdout is not None:
            link.compare_lines(case, "standard output", out, case.stdout) if case.stdout else (
                out == "" or fail(case, "standard output %r, expected nothing" % out[:300]))
        if case.stderr is not None and err != case.stderr:
            fail(case, "standard error:\n  got      %r\n  expected %r" % (err, case.stderr))
        if case.stderr_end is not None and not err.endswith(case.stderr_end):
            fail(case, "standard error %r does not end with %r" % (err[-300:], case.stderr_end))
        text = open(saved, encoding="latin-1").read() if os.path.exists(saved) else ""
        if case.saved is not None:
            link.compare_lines(case, "saved uploads", text, case.saved)
        for s in case.saved_has:
            if s not in text.split("\n"):
                fail(case, "saved file lacks %r: %r" % (s, text))
        if case.trace_has or case.trace_count:
            path = os.path.join(work, "trace.txt")
            trace = open(path, encoding="latin-1").read() if os.path.exists(path) else ""
            for s in case.trace_has:
                if s not in trace:
                    fail(case, "trace log lacks %r" % s)
            for s, n in case.trace_count:
                if trace.count(s) != n:
                    fail(case, "trace log has %r %d times, expected %d" % (s, trace.count(s), n))
        log = open(simlog, encoding="latin-1").read() if os.path.exists(simlog) else ""
        for s in case.simlog_has:
            if s not in log:
                fail(case, "simulator log lacks %r" % s)
        for s in case.simlog_lacks:
            if s in log:
                fail(case, "simulator log has %r:\n%s" % (s, "\n".join(l for l in log.split("\n") if s in l)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qarn", required=True)
    ap.add_argument("--gpssim", required=True)
    ap.add_argument("--only", help="run the cases whose name contains this text")
    args = ap.parse_args()
    cases = [c for c in CASES if not args.only or args.only in c.name]
    for case in cases:     # one at a time: each keeps a processor busy while it runs
        run_case(case, os.path.abspath(args.qarn), os.path.abspath(args.gpssim))
    if failures:
        print("%d of %d cases failed" % (len({n for n, _ in failures}), len(cases)))
        return 1
    print("%d USB link cases passed" % len(cases))
    return 0


if __name__ == "__main__":
    sys.exit(main())
