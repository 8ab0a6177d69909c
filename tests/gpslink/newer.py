#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""qarn end to end against the simulator's newer receivers, which announce their
record layouts in a capability record after the ID record.

    newer.py --qarn build/qarn --gpssim build/tools/gpssim/gpssim [--only NAME]

- Uploads round-trip: upload_newer.txt sent to an empty eTrex Legend (D108), GPSMAP 76
  (D109, proximity A400) and a receiver announcing D110, then downloaded again, gives
  back the listing of upload_newer.txt, with what the layouts cannot carry written out
  below (no waypoint time in D108 and D109; route numbers, which D202 headers lack).
- G45D adds the "Protocols:" line for these receivers only; the trace log shows the ID
  phase (the ID record and the capability record acknowledged, an extended product
  record passed over).
- A receiver of the twelve classes keeps its class whatever protocols it would announce.
- Proximity waypoints on a receiver that announces none: the old classes' messages, and no
  proximity transfer opened on upload.
- The layouts of the eTrex H series and the GPSMAP 60CSx (D110, D312 headers, D302 track
  points) both ways; what the records carry beyond the text lines (full names and comments,
  altitude, depth, temperature, 16-bit symbols, times after 2058) comes back unchanged when
  the items downloaded are uploaded again in the same run, names cut to the model's length.
- The capability record late (after its wait): passed over, the layouts from the product-ID
  table, the command sent once; no record at all: the product-ID table; a layout not read
  here: that transfer refused with a message, no command sent.
"""

import argparse
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
from gpssim_host import Simulator  # noqa: E402
import run as link                  # noqa: E402  (receiver.txt's listings, frames of the trace)

UPLOAD = os.path.join(HERE, "upload_newer.txt")
DETAIL = os.path.join(HERE, "detail_newer.txt")
VISTA_HCX = "eTrex Vista HCx Software Version 3.30"
HCX_TABLE = "Protocols of product 694 (no capability record): A100 D110 A201 D202 D110 D210 A301 D312 D302"
# detail_newer.txt as qarn lists it: the short fields, upper case.
DETAIL_LISTING = [
    "W  SUMMIT N39 08.0400 W120 05.5260 Sat Jun 14 08:30:00 1997 ABOVE THE LAKE, BY THE TRAIL FROM THE NO;30;1",
    "W  FERRY  S33 52.1000 E151 12.3000 Thu May 29 07:00:00 1997 HARBOUR FERRY;12;3",
    "W  FUTURE N39 09.0000 W120 06.0000 Wed Jun 16 08:30:00 2066 DATED 2066;21;5",
    "N  New Track Start",
    "T  N39 05.1960 W120 02.4000 Sat Jun 14 08:30:00 1997",
    "T  N39 05.4360 W120 02.7600 Sat Jun 14 08:35:00 1997",
    "N  New Track Start",
    "T  N39 05.6760 W120 03.1200 Wed Jun 16 09:10:00 2066"]
LEGEND = "eTrex Legend Software Version 3.70"
GPSMAP76 = "GPSMAP 76 Software Version 4.10"
LEGEND_PROTOCOLS = ("P000 L001 A010 A100 D108 A201 D202 D108 D210 A301 D310 D301 A500 D500 A600 D600 "
                    "A700 D700")
GPSMAP76_PROTOCOLS = ("P000 L001 A010 A100 D109 A201 D202 D109 D210 A301 D310 D301 A400 D109 A500 D500 "
                      "A600 D600 A700 D700")
D110_PROTOCOLS = "P000 L001 A010 A100 D110 A201 D202 D110 D210 A301 D310 D301 A400 D110"
D110 = ["--class", "0", "--model", "GPS 72", "--version", "2.30", "--protocols", D110_PROTOCOLS]

failures = []


def fail(name, what):
    failures.append(name)
    print("FAIL %s: %s" % (name, what))


def qarn(binary, device, args, cwd):
    r = link.run_qarn(args, binary, device, cwd, 120)
    if r is None:
        return -1, "", "qarn did not end within 120 s"
    return r.returncode, r.stdout.decode("latin-1"), r.stderr.decode("latin-1")


def lines(text):
    return text.split("\n")[:-1] if text.endswith("\n") else text.split("\n")


def round_trip_expected(listing, keeps_time, proximity):
    """The listing of the upload file as the receiver gives it back."""
    out, number = [], 0
    for line in listing:
        if line.startswith("P  ") and not proximity:
            continue
        if line.startswith("R  "):
            number += 1      # D202 headers carry a name only: routes come back numbered in order
            line = "R  %02d %s" % (number, line[6:].upper())
        elif line.startswith("E  "):
            line = "E  %02d" % number
        if (line.startswith("W  ") or line.startswith("P  ")) and not keeps_time:
            line = line[:35] + "DATE" + line[59:]
        out.append(line)
    return out


def without_dates(listing):
    return [l[:35] + "DATE" + l[59:] if l.startswith("W  ") or l.startswith("P  ") else l for l in listing]


def round_trip(args, name, sim_args, keeps_time, proximity):
    with tempfile.TemporaryDirectory() as work:
        rc, text_listing, err = qarn(args.qarn, "/dev/null", ["-e", "-i", UPLOAD], work)
        sim = Simulator(args.gpssim, sim_args + ["--empty", "--stay", "--log", os.path.join(work, "sim.log")])
        try:
            rc, out, err = qarn(args.qarn, sim.device, ["-i", UPLOAD, "-o", "G45"], work)
            if rc != 0:
                fail(name, "upload: exit code %d, %r" % (rc, err[-300:]))
            if not proximity and "Proximity not supported on " not in err:
                fail(name, "upload: no proximity message: %r" % err[-300:])
            rc, out, err = qarn(args.qarn, sim.device, ["-e", "-i", "G45WRTX"], work)
        finally:
            if sim.stop() != 0:
                fail(name, "gpssim did not end cleanly")
        log = open(os.path.join(work, "sim.log"), encoding="latin-1").read()
        if "warning" in log:
            fail(name, "the simulator warned: %r" % [l for l in log.split("\n") if "warning" in l])
        if not proximity and ("recv: 13 " in log or "recv: 0c 02 03 00" in log):
            fail(name, "upload: a proximity transfer went to a receiver that lists no A400")
        if rc != 0:
            fail(name, "download: exit code %d, %r" % (rc, err[-300:]))
        got = lines(out) if keeps_time else without_dates(lines(out))
        expected = round_trip_expected(lines(text_listing), keeps_time, proximity)
        if got != expected:
            fail(name, "round trip:\n  got      %r\n  expected %r" % (got, expected))
        if not proximity and "Proximity not supported by this GPS (" not in err:
            fail(name, "download: no proximity message: %r" % err[-300:])


def exact(args, name, sim_args, qarn_args, stdout, stderr, trace_has=(), data=link.RECEIVER):
    with tempfile.TemporaryDirectory() as work:
        sim = Simulator(args.gpssim, (["--data", data] if data else []) + sim_args + ["--stay"])
        try:
            rc, out, err = qarn(args.qarn, sim.device, qarn_args, work)
        finally:
            sim.stop()
        if rc != 0:
            fail(name, "exit code %d, %r" % (rc, err[-300:]))
        if lines(out) != stdout:
            fail(name, "standard output:\n  got      %r\n  expected %r" % (lines(out), stdout))
        if err != stderr:
            fail(name, "standard error:\n  got      %r\n  expected %r" % (err, stderr))
        trace_path = os.path.join(work, "trace.txt")
        trace = open(trace_path, encoding="latin-1").read() if os.path.exists(trace_path) else ""
        for s in trace_has:
            if s not in trace:
                fail(name, "trace log lacks %r:\n%s" % (s, trace[:1500]))


def detail_round_trip(args, name):
    """detail_newer.txt downloaded from an eTrex Vista HCx and uploaded back in the same run:
    the receiver saves the records it sent, but for names longer than the model's 14."""
    with tempfile.TemporaryDirectory() as work:
        data = os.path.join(work, "data.txt")
        with open(DETAIL, encoding="latin-1") as f:
            text = f.read()
        # One name longer than the model takes.
        text = text.replace("@ident Ferry landing", "@ident Ferry landing north")
        with open(data, "w", encoding="latin-1") as f:
            f.write(text)
        saved = os.path.join(work, "saved.txt")
        sim = Simulator(args.gpssim, ["--class", "vistahcx", "--data", data, "--stay", "--save", saved,
                                      "--log", os.path.join(work, "sim.log")])
        try:
            rc, out, err = qarn(args.qarn, sim.device, ["-s", "-i", "G45W", "-i", "G45T", "-o", "G45"], work)
        finally:
            sim.stop()
        if rc != 0:
            fail(name, "exit code %d, %r" % (rc, err[-300:]))
        got = lines(open(saved, encoding="latin-1").read())[1:] if os.path.exists(saved) else []
        expected = [l for l in lines(open(DETAIL, encoding="latin-1").read()) if not l.startswith("#")]
        if got != expected:
            fail(name, "saved uploads:\n  got      %r\n  expected %r" % (got, expected))


NAMES_GPX = """<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
<wpt lat="47.1" lon="-122.1"><time>2014-02-03T04:05:06Z</time><name>Summit Lake trailhead</name></wpt>
<wpt lat="47.2" lon="-122.2"><time>2014-02-03T04:05:06Z</time><name>Summit Lake trailhead north</name></wpt>
<wpt lat="47.3" lon="-122.3"><time>2014-02-03T04:05:06Z</time></wpt>
<wpt lat="47.4" lon="-122.4"><time>2014-02-03T04:05:06Z</time></wpt>
</gpx>
"""


def names_upload(args, name, sim_class, expected):
    """GPX waypoints whose full names share the model's length, and unnamed ones, uploaded:
    each gets a name of its own (the unnamed WPT001 ...), none is lost."""
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "names.gpx"), "w", encoding="utf-8") as f:
            f.write(NAMES_GPX)
        saved = os.path.join(work, "saved.txt")
        sim = Simulator(args.gpssim, ["--class", sim_class, "--empty", "--stay", "--save", saved])
        try:
            rc, out, err = qarn(args.qarn, sim.device, ["-i", "names.gpx", "-o", "G45"], work)
        finally:
            sim.stop()
        if rc != 0:
            fail(name, "exit code %d, %r" % (rc, err[-300:]))
        got = lines(open(saved, encoding="latin-1").read())[1:] if os.path.exists(saved) else []
        if got != expected:
            fail(name, "saved uploads:\n  got      %r\n  expected %r" % (got, expected))


def sim_log_case(args, name, sim_args, qarn_args, stdout, stderr, log_count=(), trace_has=()):
    """stdout and stderr exactly; how often the simulator's log has each text."""
    with tempfile.TemporaryDirectory() as work:
        log_path = os.path.join(work, "sim.log")
        sim = Simulator(args.gpssim, sim_args + ["--stay", "--log", log_path])
        try:
            rc, out, err = qarn(args.qarn, sim.device, ["-z", "trace.txt"] + qarn_args, work)
        finally:
            sim.stop()
        if rc != 0:
            fail(name, "exit code %d, %r" % (rc, err[-300:]))
        got = lines(out) if out else []
        if got != stdout:
            fail(name, "standard output:\n  got      %r\n  expected %r" % (got, stdout))
        if err != stderr:
            fail(name, "standard error:\n  got      %r\n  expected %r" % (err, stderr))
        log = open(log_path, encoding="latin-1").read()
        for text, n in log_count:
            if log.count(text) != n:
                fail(name, "the simulator's log has %r %d times, expected %d" % (text, log.count(text), n))
        trace = open(os.path.join(work, "trace.txt"), encoding="latin-1").read()
        for t in trace_has:
            if t not in trace:
                fail(name, "trace log lacks %r" % t)


def ack(x):
    return "\nSending: ACK\n" + link.hex_pairs(link.stored_frame([0x06, 0x02, x, 0x00])) + "\n"


# What an upload of upload_newer.txt to a receiver without A400 writes on standard error.
UPLOAD_PROGRESS = ("Proximity not supported on eTrex Vista HCx Software Version 3.30.\n"
                   "W000 of 007\rW001\rW002\rW003\rW004\rW005\rW006\rW007\rW007\n"
                   "R005\nRW01 of 03\rRW02\rRW03\r\nR020\nRW01 of 02\rRW02\r\n"
                   "T000 of 000006\rT001\rT002\rT003\rT004\rT005\rT006\rT000006\n")
D305_PROTOCOLS = "P000 L001 A010 A100 D110 A201 D202 D110 D210 A301 D312 D305"
WAYPOINT_COMMAND, TRACK_COMMAND = "recv: 0a 02 07 00", "recv: 0a 02 06 00"

CASES = {
    "round-trip-vistahcx": lambda a: round_trip(a, "round-trip-vistahcx", ["--class", "vistahcx"], True, False),
    "round-trip-gpsmap60csx": lambda a: round_trip(a, "round-trip-gpsmap60csx", ["--class", "gpsmap60csx"], True,
                                                   True),
    "detail-round-trip-vistahcx": lambda a: detail_round_trip(a, "detail-round-trip-vistahcx"),
    # 14-character names: the two that agree in them are made apart; D110 keeps the case.
    "names-upload-vistahcx": lambda a: names_upload(a, "names-upload-vistahcx", "vistahcx", [
        "W  WPT001 N47 18.0000 W122 18.0000 Mon Feb 03 04:05:06 2014 ;;3", "@symbol 18",
        "W  WPT002 N47 24.0000 W122 24.0000 Mon Feb 03 04:05:06 2014 ;;3", "@symbol 18",
        "W  Summit N47 06.0000 W122 06.0000 Mon Feb 03 04:05:06 2014 ;;3", "@ident Summit Lake tr", "@symbol 18",
        "W  Summit N47 12.0000 W122 12.0000 Mon Feb 03 04:05:06 2014 ;;3", "@ident Summit Lake t1", "@symbol 18"]),
    # Six characters: the store's unique short names.
    "names-upload-class7": lambda a: names_upload(a, "names-upload-class7", "7", [
        "W  WPT001 N47 18.0000 W122 18.0000 Mon Feb 03 04:05:06 2014 ;a;N",
        "W  WPT002 N47 24.0000 W122 24.0000 Mon Feb 03 04:05:06 2014 ;a;N",
        "W  SUMMIT N47 06.0000 W122 06.0000 Mon Feb 03 04:05:06 2014 ;a;N",
        "W  SUMMI1 N47 12.0000 W122 12.0000 Mon Feb 03 04:05:06 2014 ;a;N"]),
    # The record 400 ms late: passed over, the command sent once, the layouts from the table.
    "late-capabilities": lambda a: sim_log_case(
        a, "late-capabilities", ["--class", "vistahcx", "--data", DETAIL, "--capabilities-after", "400"],
        ["-e", "-s", "-i", "G45W"], DETAIL_LISTING[:3], link.progress("W", 3), [(WAYPOINT_COMMAND, 1)],
        ["Protocol Array record after its wait: passed over\n"]),
    # The same on upload: the first number of records goes out once.
    "late-capabilities-upload": lambda a: sim_log_case(
        a, "late-capabilities-upload", ["--class", "vistahcx", "--empty", "--capabilities-after", "400"],
        ["-i", UPLOAD, "-o", "G45"], [], UPLOAD_PROGRESS, [("recv: 1b ", 4), ("recv: 1b 02 07 00", 1)],
        ["Protocol Array record after its wait: passed over\n"]),
    "no-capabilities": lambda a: sim_log_case(
        a, "no-capabilities", ["--class", "vistahcx", "--data", DETAIL, "--no-capabilities"],
        ["-e", "-s", "-i", "G45DWT"], [VISTA_HCX, HCX_TABLE] + DETAIL_LISTING,
        link.progress("W", 3) + link.progress("T", 5), [(WAYPOINT_COMMAND, 1), (TRACK_COMMAND, 1)]),
    # A track layout not read here: no track command, a message; the waypoints as ever.
    "unknown-track-layout": lambda a: sim_log_case(
        a, "unknown-track-layout", ["--class", "vistahcx", "--data", DETAIL, "--protocols", D305_PROTOCOLS],
        ["-e", "-s", "-i", "G45TW"], DETAIL_LISTING[:3],
        "The receiver sends tracks with protocol A301 and data type D305, which qarn does not read: "
        "no tracks transferred\n" + link.progress("W", 3), [(TRACK_COMMAND, 0), (WAYPOINT_COMMAND, 1)]),
    # On upload the track transfer is not opened: no number of records for it, no point.
    "unknown-track-layout-upload": lambda a: sim_log_case(
        a, "unknown-track-layout-upload", ["--class", "vistahcx", "--empty", "--protocols", D305_PROTOCOLS],
        ["-i", UPLOAD, "-o", "G45"], [],
        UPLOAD_PROGRESS.split("T000")[0] + "The receiver sends tracks with protocol A301 and data type D305, "
        "which qarn does not read: no tracks transferred\n",
        [("recv: 1b 02 08 00", 0), ("recv: 22 ", 0), ("recv: 0c 02 06 00", 0), ("recv: 1b 02 07 00", 1)]),
    "round-trip-legend": lambda a: round_trip(a, "round-trip-legend", ["--class", "legend"], False, False),
    "round-trip-gpsmap76": lambda a: round_trip(a, "round-trip-gpsmap76", ["--class", "gpsmap76"], False, True),
    "round-trip-d110": lambda a: round_trip(a, "round-trip-d110", D110, True, True),
    "software-id-legend": lambda a: exact(a, "software-id-legend", ["--class", "legend"], ["-i", "G45D"],
                                          [LEGEND, "Protocols: " + LEGEND_PROTOCOLS], ""),
    "software-id-gpsmap76": lambda a: exact(a, "software-id-gpsmap76", ["--class", "gpsmap76", "--extra", "MAPS"],
                                            ["-i", "G45D"], [GPSMAP76, "MAPS", "Protocols: " + GPSMAP76_PROTOCOLS], ""),
    # Announced, but no waypoint layout known here: the unknown model of before, its protocols listed.
    "software-id-unknown-layouts": lambda a: exact(
        a, "software-id-unknown-layouts", ["--class", "0", "--protocols", "P000 L001 A010 A100 D150"], ["-i", "G45D"],
        ["eTrex Software Version 2.10", "Protocols: P000 L001 A010 A100 D150"], "New GPS receiver type found:\n"),
    # One of the twelve classes keeps its class and its behaviour: no Protocols line, the
    # class-3 listing.
    "twelve-classes-keep-theirs": lambda a: exact(
        a, "twelve-classes-keep-theirs", ["--protocols", LEGEND_PROTOCOLS], ["-e", "-s", "-i", "G45DW"],
        ["GPS 12XL Software Version 3.02"] + link.waypoint_listing(3), link.progress("W", 4)),
    "trace-id-phase": lambda a: exact(
        a, "trace-id-phase", ["--class", "legend", "--ext-product"], ["-z", "trace.txt", "-i", "G45D"],
        [LEGEND, "Protocols: " + LEGEND_PROTOCOLS], "",
        trace_has=["\nID record\n" + ack(0xFF), "\nExtended Product record\n" + ack(0xF8),
                   "\nProtocol Array record\n" + ack(0xFD)]),
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qarn", required=True)
    ap.add_argument("--gpssim", required=True)
    ap.add_argument("--only", help="run the cases whose name contains this text")
    args = ap.parse_args()
    names = [n for n in CASES if not args.only or args.only in n]
    for n in names:
        CASES[n](args)
    if failures:
        print("%d of %d cases failed" % (len(set(failures)), len(names)))
        return 1
    print("%d newer-receiver cases passed" % len(names))
    return 0


if __name__ == "__main__":
    sys.exit(main())
