#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""qarn against the receiver simulator over every fault the simulator injects.

    faults.py --qarn build/qarn --gpssim build/tools/gpssim/gpssim [--only TEXT] [--shard K/N] [--jobs N]

One table: each fault (a byte flipped in the record id, the size or the data, or
in the checksum; a dropped byte; a doubled packet; noise before a frame; an
unknown record id; silence from that packet on; a receiver that closes its
device; at the record steps of a download also a record of another transfer) at
each step of a waypoint download and of an upload of every kind of item, the same at each step of a waypoint download from a newer receiver (its
capability record one of them), and NAK storms aimed at each sender of the upload. Every case checks:

- the exit code and the last message, which a failed link follows with the line
  that names the device;
- that nothing received before the fault is lost: after a download, also one
  that the link ends part-way (code 5 or 6), the listing has every waypoint the
  receiver sent whole, and a download cut short says how many items came in
  before the link failed; after an upload, what the receiver saved has every
  item it took before the fault;
- that a bad packet was answered with a NAK, a silence with five re-sends;
- that the port's settings after the run are those from before it;
- that the run ended within the link's time-outs (six silences of at most
  three seconds).
"""

import argparse
import collections
import os
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True    # keep the source folder clean
sys.path.insert(0, HERE)
from gpssim_host import Simulator  # noqa: E402
import run as link                  # noqa: E402  (expected listings of the same receiver and upload)
import shards                       # noqa: E402

LINK_LIMIT = 25      # seconds: six silences of up to 3 s, with room for a loaded machine
# Every message of a failed link is followed by the line that names the device.
PORT_LINE = link.PORT_LINE
NOT_RESPONDING = "GPS Receiver not responding.\n" + PORT_LINE
# A device that went away (the receiver closed its end): the failure at once, no re-send.
GONE = NOT_RESPONDING + link.GONE_LINE
REPEATED = "Record 23h of the Waypoint transfer sent again by the receiver: kept once\n"

# ---- the download: qarn -e -s -i G45W from the receiver of receiver.txt
# What the receiver sends: ACK and ID of the ID request, ACK of the command, the number
# of records, the four waypoints, the end of transfer.
DOWNLOAD_STEPS = [("id", "ff/1"), ("command-ack", "06/2"), ("count", "1b/1"), ("first-record", "23/1"),
                  ("middle-record", "23/3"), ("last-record", "23/4"), ("end", "0c/1")]
LISTING = link.waypoint_listing(3)
RECORD_STEP = {"first-record": 0, "middle-record": 2, "last-record": 3}
# Waypoints received whole before the packet of each step.
RECEIVED_BEFORE = {"id": 0, "command-ack": 0, "count": 0, "first-record": 0, "middle-record": 2,
                   "last-record": 3, "end": 4}


def cut_short(case, items, message=NOT_RESPONDING):
    """A download the link ends part-way: what came before is listed, then the count and the message."""
    case.err_end = "Items received before the link failed: %d\n" % items + message
    return case

# ---- the upload: qarn -i upload.txt -o G45 to a GPS 12XL
# The records qarn sends, in order, each with the lines the simulator saves of it.
# The receiver's k-th ACK (k >= 2; the first answers the ID request) answers record k-1.
_saved = link.saved_upload(3)
_w = {l[3:9].strip(): l for l in _saved if l.startswith("W  ")}      # the saved line of each name
_p = [l for l in _saved if l.startswith("P  ")]
_r = _saved.index("R  05 HIKING"), _saved.index("R  00 TWENTY")
_t = _saved.index("N  New Track Start")
UPLOAD_RECORDS = (
    [("proximity count", []), ("proximity CLIFF", _p), ("proximity end", []), ("waypoint count", [])]
    + [("waypoint " + n, [_w[n]]) for n in ("CLIFF", "FUEL", "HOME-B", "STAR")]
    + [("waypoint end", []), ("route count", []), ("route 5", [_saved[_r[0]], "E  05"]),
       ("route point START", [_saved[_r[0] + 1]]), ("route point TOP", [_saved[_r[0] + 2]]), ("route end", []),
       ("route count", []), ("route 20", [_saved[_r[1]], "E  00"]),
       ("route point A", [_saved[_r[1] + 1]]), ("route point B", [_saved[_r[1] + 2]]), ("route end", []),
       ("track count", [])]
    + [("track point %d" % (i + 1), [l for l in _saved[_t:] if l.startswith("T  ")][i:i + 1]
        + (["N  New Track Start"] if i in (0, 3) else [])) for i in range(6)]
    + [("track end", [])])
assert len(UPLOAD_RECORDS) == 27
TERMINATORS = {k + 1 for k, (what, _) in enumerate(UPLOAD_RECORDS) if what.endswith(" end")}
UPLOAD_STEPS = [("id", "ff/1"), ("proximity-count-ack", "06/2"), ("proximity-ack", "06/3"),
                ("waypoint-ack", "06/7"), ("waypoints-end-ack", "06/10"), ("route-header-ack", "06/12"),
                ("route-point-ack", "06/13"), ("track-point-ack", "06/24"), ("last-ack", "06/28")]


def taken_before(records):
    """The saved lines of the first `records` upload records."""
    lines = ["# uploaded to the receiver simulator"]
    for _, saved in UPLOAD_RECORDS[:records]:
        lines += saved
    return lines


def ack_number(sel):
    return int(sel.split("/")[1]) if sel.startswith("06/") else None


# ---- faults
# name, simulator option, what is added to the selector
FAULTS = [("corrupt-id", "--corrupt", ",id"), ("corrupt-size", "--corrupt", ",size"),
          ("corrupt-data", "--corrupt", ",data"), ("corrupt-checksum", "--corrupt", ",checksum"),
          ("dropped-byte", "--drop", ",3"), ("garbage", "--garbage", ""), ("doubled", "--double", ""),
          ("unknown-record", "--unknown", ""), ("silent", "--silent-from", ""), ("disappears", "--disappear", "")]
RECOVERED = {"corrupt-id", "corrupt-size", "corrupt-data", "corrupt-checksum", "dropped-byte", "garbage"}


class Case:
    def __init__(self, name, args, sim, rc=0, listing=None, listing_has=(), listing_lacks=(), saved=None,
                 saved_has=None, err_has=(), err_end=None, nak=False, resends=None, port=True, almanac=False,
                 files=None, trace_lacks=()):
        self.__dict__.update(locals())
        del self.__dict__["self"]


def download_case(step, sel, fault, option, extra):
    name = "download %s %s" % (step, fault)
    c = Case(name, ["-e", "-s", "-i", "G45W"], [option, sel + extra])
    if fault in RECOVERED:
        c.listing, c.nak = LISTING, True
    elif fault == "doubled":
        c.listing = LISTING
        if step in RECORD_STEP:
            # The second copy is reported and passed over.
            c.err_has = [REPEATED]
    elif fault == "unexpected-record":
        # A track point among the waypoints: reported, neither stored nor counted; the end of
        # transfer comes in place of the last record.
        k = RECORD_STEP[step]
        c.listing = [l for i, l in enumerate(LISTING) if i != k]
        c.err_has = ["Record 22h is not one of the Waypoint transfer: passed over, not counted\n"]
        c.err_end = "The Waypoint transfer ended after 3 of 4 records\n"
    elif fault == "unknown-record":
        k = RECORD_STEP.get(step)
        if step == "id":
            # An unidentified receiver: its waypoints are read in the plain layout.
            c.listing_has = [l[:34] for l in LISTING]
        elif step == "count":
            # Reported; after a silence the command goes out again and the receiver starts over.
            c.listing, c.err_has = LISTING, ["New Garmin Record ID found: 99."]
        elif k is None:
            c.listing, c.err_has = LISTING, ["New Garmin Record ID found: 99."]
        else:
            c.listing = [l for i, l in enumerate(LISTING) if i != k]
            c.err_has = ["New Garmin Record ID found: 99.",
                         "Record 99h is not one of the Waypoint transfer: passed over, not counted\n"]
            c.err_end = "The Waypoint transfer ended after 3 of 4 records\n"
    elif fault == "silent":
        n = RECEIVED_BEFORE[step]
        c.rc, c.listing, c.resends = 5, LISTING[:n], 5
        cut_short(c, n)
    elif fault == "disappears":
        if step == "end":
            c.listing = LISTING
        else:
            # The packet of the step still arrives.
            n = RECEIVED_BEFORE[step] + (step in RECORD_STEP)
            c.rc, c.listing, c.resends = 5, LISTING[:n], 0
            cut_short(c, n, GONE)
        c.port = False
    return c


def upload_case(step, sel, fault, option, extra):
    name = "upload %s %s" % (step, fault)
    c = Case(name, ["-i", link.UPLOAD, "-o", "G45"], [option, sel + extra])
    ack = ack_number(sel)
    if fault in RECOVERED:
        c.saved, c.nak = _saved, True
    elif fault == "doubled":
        c.saved = _saved
    elif fault == "unknown-record":
        if step == "id":
            c.err_has = ["New Garmin Record ID found: 99."]
        elif ack - 1 in TERMINATORS:
            # After an end of transfer one packet is taken, whatever it is.
            c.saved = _saved
        else:
            # The record goes out again: the receiver may hold it twice.
            c.saved_has, c.err_has = _saved, ["New Garmin Record ID found: 99."]
    elif fault == "silent":
        c.rc, c.err_end, c.resends = 5, NOT_RESPONDING, 5
        c.saved_has = taken_before(ack - 1) if ack else None
    elif fault == "disappears":
        c.port = False
        if step == "last-ack":
            c.saved = _saved
        else:
            c.rc, c.err_end, c.resends = 5, GONE, 0
            c.saved_has = taken_before(ack - 1) if ack else None
    return c


CASES = [download_case(s, sel, f, o, x) for s, sel in DOWNLOAD_STEPS for f, o, x in FAULTS]
# A record of another transfer in place of each waypoint record.
UNEXPECTED = ("unexpected-record", "--unknown", ",22")
CASES += [download_case(s, sel, *UNEXPECTED) for s, sel in DOWNLOAD_STEPS if s in RECORD_STEP]
CASES += [upload_case(s, sel, f, o, x) for s, sel in UPLOAD_STEPS for f, o, x in FAULTS]

# ---- one newer receiver: it announces D110 waypoints (which keep their time) in a
# capability record that follows its ID record once qarn has acknowledged that.
NEWER = ["--class", "0", "--model", "D110 receiver", "--protocols",
         "P000 L001 A010 A100 D110 A201 D202 D110 D210 A301 D310 D301"]
# Star and Triangle Up have no symbol of the 16-bit table: the default symbol 12.
NEWER_SYMBOL = {"HOME": 25, "FUEL": 21, "STAR": 12, "ANCHOR": 12}
NEWER_LISTING = ["W  %-6s %s %s %s;%d;%d" % (n, pos, date, comment, NEWER_SYMBOL[n], disp)
                 for n, pos, date, comment, _, _, disp in link.WAYPOINTS]
NEWER_STEPS = [("id", "ff/1"), ("capabilities", "fd/1"), ("command-ack", "06/2"), ("count", "1b/1"),
               ("first-record", "23/1"), ("last-record", "23/4"), ("end", "0c/1")]


def newer_case(step, sel, fault, option, extra):
    c = download_case(step if step != "capabilities" else "id", sel, fault, option, extra)
    c.name = "newer receiver download %s %s" % (step, fault)
    c.sim = NEWER + c.sim
    # Lines of the listing as this receiver gives them.
    if c.listing is not None:
        c.listing = [NEWER_LISTING[LISTING.index(l)] for l in c.listing]
    if fault == "unknown-record" and step in ("id", "capabilities"):
        # The ID or the capability record lost: an unknown model, its waypoints read in
        # the plain layout; what that makes of them is not checked.
        c.listing, c.listing_has = None, []
        c.err_has = ["New Garmin Record ID found: 99."] + (
            ["New GPS receiver type found:\n"] if step == "capabilities" else [])
    return c


CASES += [newer_case(s, sel, f, o, x) for s, sel in NEWER_STEPS for f, o, x in FAULTS]
CASES += [newer_case(s, sel, *UNEXPECTED) for s, sel in NEWER_STEPS if s in RECORD_STEP]

# Downloads the link ends part-way, of every kind: the receiver falls silent once it has sent
# K records, or NAKs the command or sends bad copies of a record too often. What came in
# goes to the listing and the output files; no later receiver request is made (here the
# power-off of -o G45O).
_r, _t = link.route_listing(3), link.TRACK_LINES
_wtt = ["N  New Track Start"] + ["T  " + l[10:59] for l in LISTING[:2]]
_source = "# Data read from : " + link.ID_TEXT[3]
CASES += [
    cut_short(Case("download waypoints silent after 2 records", ["-e", "-s", "-i", "G45W", "-a", "-o", "out.wtt",
                                                                  "-o", "G45O"],
                   ["--silent-after", "2"], rc=5, listing=[_source] + LISTING[:2], files={"out.wtt": _wtt},
                   trace_lacks=["Power off"]), 2),
    cut_short(Case("download routes silent after 2 records", ["-e", "-s", "-i", "G45R"], ["--silent-after", "2"],
                   rc=5, listing=_r[:2] + ["E  01"]), 2),
    cut_short(Case("download routes silent after 5 records", ["-e", "-s", "-i", "G45R"], ["--silent-after", "5"],
                   rc=5, listing=_r[:5]), 5),
    cut_short(Case("download tracks silent after 4 records", ["-e", "-s", "-i", "G45T"], ["--silent-after", "4"],
                   rc=5, listing=_t[:6]), 4),
    cut_short(Case("download proximity silent after 1 record", ["-e", "-s", "-i", "G45X"],
                   ["--silent-after", "1"], rc=5, listing_has=["P  CLIFF "], listing_lacks=["P  DROP "]), 1),
    # Waypoints in full, then the tracks cut short: the waypoints count too.
    cut_short(Case("download waypoints then tracks silent after 6 records", ["-e", "-s", "-i", "G45W", "-i", "G45T"],
                   ["--silent-after", "6"], rc=5, listing=LISTING + _t[:3]), 6),
    cut_short(Case("download 8 NAKs of the command", ["-e", "-s", "-i", "G45W", "-o", "G45O", "-a"], ["--nak", "8"],
                   rc=6, listing=[], trace_lacks=["Power off"]), 0, "Too many NAKS in getGPSstart\n" + PORT_LINE),
    cut_short(Case("download 8 bad copies of the third waypoint", ["-e", "-s", "-i", "G45W"],
                   sum((["--corrupt", "23/%d" % k] for k in range(3, 11)), []), rc=6, listing=LISTING[:2],
                   nak=True), 2, "qarn: Rcvd too many bad records, aborting\n" + PORT_LINE),
]

# NAK storms aimed at each sender of the upload: seven NAKs of a record are survived,
# the eighth ends the run with that sender's message; what went before stays taken.
UP = ["-i", link.UPLOAD, "-o", "G45"]
for storm, sel, records, message in [
        ("number of proximity waypoints", "1", 0, "Too many NAKS in send_num_points -- aborting\n"),
        ("second waypoint", "23/2", 5, "Too many NAKS in doSWaypoint\n"),
        ("route count", "1b/3", 9, "Too many NAKS in doSRoute\n"),
        ("route header", "1d/1", 10, "Too many NAKS in doSRoute sending route number/name\n"),
        ("fourth track point", "22/4", 23, "Too many NAKS in doSTrack\n")]:
    CASES.append(Case("upload 7 NAKs of the %s" % storm, UP, ["--nak-uploads", "7," + sel], saved=_saved))
    CASES.append(Case("upload 8 NAKs of the %s" % storm, UP, ["--nak-uploads", "8," + sel], rc=6,
                      err_end=message + PORT_LINE,
                      saved_has=taken_before(records)))
ALMANAC = "almanac.txt"     # written into the case's folder from the almanac printout
CASES.append(Case("almanac upload 7 NAKs of the third satellite", ["-i", ALMANAC],
                  ["--nak-uploads", "7,1f/3"], almanac=True))
CASES.append(Case("almanac upload 8 NAKs of the third satellite", ["-i", ALMANAC],
                  ["--nak-uploads", "8,1f/3"], rc=6, err_end="Too many NAKS in doSAlmanac\n" + PORT_LINE))


# ---- running
def port_settings(device):
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return termios.tcgetattr(fd)
    finally:
        os.close(fd)


def set_port_apart(device):
    """Gives the port settings that qarn's own (9600 bit/s) cannot be mistaken for."""
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        t = termios.tcgetattr(fd)
        t[4] = t[5] = termios.B19200
        t[6][termios.VMIN], t[6][termios.VTIME] = 3, 7
        termios.tcsetattr(fd, termios.TCSANOW, t)
        return termios.tcgetattr(fd)
    finally:
        os.close(fd)


def lines_of(text):
    if not text:
        return []
    return text.split("\n")[:-1] if text.endswith("\n") else text.split("\n")


def run_case(case, qarn, gpssim):
    problems = []
    with tempfile.TemporaryDirectory() as work:
        simlog, saved = os.path.join(work, "gpssim.log"), os.path.join(work, "saved.txt")
        with open(os.path.join(work, ALMANAC), "w", encoding="latin-1") as f:
            f.write(link.almanac_printout())
        sim = Simulator(gpssim, ["--data", link.RECEIVER, "--log", simlog, "--save", saved, "--stay"]
                        + list(case.sim))
        try:
            before = set_port_apart(sim.device)
            env = dict(os.environ, QARN_COM1=sim.device)
            env.pop("OS", None)
            start = time.monotonic()
            try:
                r = subprocess.run([qarn, "-z", "trace.txt"] + case.args, cwd=work, env=env,
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=LINK_LIMIT * 3)
            except subprocess.TimeoutExpired:
                return ["qarn did not end within %d s" % (LINK_LIMIT * 3)]
            took = time.monotonic() - start
            after = port_settings(sim.device) if case.port else None
        finally:
            sim_rc = sim.stop()
        if sim_rc != 0:
            problems.append("gpssim ended with %s" % sim_rc)
        out, err = r.stdout.decode("latin-1"), r.stderr.decode("latin-1")
        if took > LINK_LIMIT:
            problems.append("the run took %.1f s, more than the link's time-outs allow" % took)
        if r.returncode != case.rc:
            problems.append("exit code %d, expected %d (stderr %r)" % (r.returncode, case.rc, err[-300:]))
        if case.port and after != before:
            problems.append("port settings not restored:\n  before %r\n  after  %r" % (before[:6], after[:6]))
        got = lines_of(out)
        if case.listing is not None and sorted(got) != sorted(case.listing):
            problems.append("listing:\n  got      %r\n  expected %r" % (got, case.listing))
        for want in case.listing_has:
            if not any(l.startswith(want) for l in got):
                problems.append("listing lacks %r: %r" % (want, got))
        for unwanted in case.listing_lacks:
            if any(l.startswith(unwanted) for l in got):
                problems.append("listing has %r: %r" % (unwanted, got))
        for name, lines in (case.files or {}).items():
            path = os.path.join(work, name)
            have = lines_of(open(path, encoding="latin-1").read()) if os.path.exists(path) else None
            if have != lines:
                problems.append("%s:\n  got      %r\n  expected %r" % (name, have, lines))
        for want in case.err_has:
            if want not in err:
                problems.append("standard error lacks %r: %r" % (want, err[-300:]))
        err_end = case.err_end.replace("{device}", sim.device) if case.err_end is not None else None
        if err_end is not None and not err.endswith(err_end):
            problems.append("standard error %r does not end with %r" % (err[-200:], err_end))
        saved_lines = lines_of(open(saved, encoding="latin-1").read()) if os.path.exists(saved) else []
        if case.almanac and [l for l in saved_lines if l.startswith("@almanac")] != link.saved_almanac():
            problems.append("the receiver's almanac is not the one uploaded")
        saved_lines = [l for l in saved_lines if not l.startswith("@")]
        if case.saved is not None and saved_lines != case.saved:
            problems.append("saved uploads:\n  got      %r\n  expected %r" % (saved_lines, case.saved))
        if case.saved_has is not None:
            missing = collections.Counter(case.saved_has) - collections.Counter(saved_lines)
            if missing:
                problems.append("the receiver lacks what it took before the fault: %r" % sorted(missing))
        log = open(simlog, encoding="latin-1").read() if os.path.exists(simlog) else ""
        if case.nak and "recv: 15 02 " not in log:
            problems.append("no NAK reached the receiver")
        trace_path = os.path.join(work, "trace.txt")
        trace = open(trace_path, encoding="latin-1").read() if os.path.exists(trace_path) else ""
        for unwanted in case.trace_lacks:
            if unwanted in trace:
                problems.append("the trace log has %r" % unwanted)
        if case.resends is not None and trace.count("\nSending: Re-send\n") != case.resends:
            problems.append("%d re-sends, expected %d" % (trace.count("\nSending: Re-send\n"), case.resends))
    return problems


waits = link.waits   # the cases that end with the receiver silent


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qarn", required=True)
    ap.add_argument("--gpssim", required=True)
    ap.add_argument("--only", help="run the cases whose name contains this text")
    ap.add_argument("--shard", type=shards.parse, help="K/N: run the K-th of N equal shares of the table")
    ap.add_argument("--jobs", type=int, help="cases run at the same time (default: one for each case that "
                                             "waits out the time-outs, and two more)")
    args = ap.parse_args()
    cases = shards.pick([c for c in CASES if not args.only or args.only in c.name], args.shard, waits)
    failed = 0
    for case, problems in shards.run_all(cases, lambda c: run_case(c, args.qarn, args.gpssim), waits, args.jobs):
        for p in problems:
            print("FAIL %s: %s" % (case.name, p))
        failed += bool(problems)
    if failed:
        print("%d of %d fault cases failed" % (failed, len(cases)))
        return 1
    print("%d fault cases passed" % len(cases))
    return 0


if __name__ == "__main__":
    sys.exit(main())
