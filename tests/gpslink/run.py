#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""qarn's GPS link end to end, against the receiver simulator.

    run.py --qarn build/qarn --gpssim build/tools/gpssim/gpssim [--only NAME] [--shard K/N]

Each case starts gpssim (holding receiver.txt unless told otherwise), runs qarn
with QARN_COM1 pointing at it, and compares qarn's exit code, standard output
and standard error, and where given the trace log (-z), the simulator's packet
log and what the simulator saved of an upload. The expected texts are written
out here by hand from the link's rules: record layouts per model class, progress
lines, messages. Every run has a time-out; nothing here measures time.
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True    # keep the source folder clean
sys.path.insert(0, HERE)
from gpssim_host import Simulator  # noqa: E402
import shards                       # noqa: E402

RECEIVER = os.path.join(HERE, "receiver.txt")
UPLOAD = os.path.join(HERE, "upload.txt")

# ID texts of the simulator's model presets (gpssim --class K).
ID_TEXT = {
    0: "eTrex Software Version 2.10", 1: "GPS 45 Software Version 2.30", 2: "GPS 12XL Software Version 2.50",
    3: "GPS 12XL Software Version 3.02", 4: "GPS II+ Software Version 2.06", 5: "GPS 90 Software Version 2.05",
    6: "GPS 90 Software Version 2.06", 7: "GPSMAP 195 Software Version 2.00",
    8: "GPSMAP 135 Sounder Software Version 2.00", 9: "GPSMAP 175 Software Version 2.00",
    10: "GPSMAP 130 Software Version 2.00", 11: "GPS III Software Version 2.05", 12: "GPS 12XL Software Version 3.51",
}
NO_SYMBOLS = {0, 1, 2, 5}
GPS3 = {11}
D = "Wed May 28 19:44:04 1997"

# ---- downloads: what qarn lists of receiver.txt
# name, position, date, comment, symbol after the GPS 45 table, after the GPS III table, display
WAYPOINTS = [
    ("HOME", "N40 30.0000 W075 15.0000", D, "MY HOUSE", 25, 25, 5),
    ("FUEL", "S33 52.1000 E151 12.3000", "Thu May 29 07:00:00 1997", "GAS STATION", 21, 21, 1),
    # Star (47) has no GPS 45 number: it comes back as the default symbol 12.
    ("STAR", "N00 00.6000 W000 00.6000", "Fri May 30 12:30:15 1997", "LOOK UP", 12, 47, 3),
    # GPS 45 symbol g (6) is Triangle Up (51); GPS III number 0 is Triangle Up too.
    ("ANCHOR", "N46 30.0000 E006 37.5000", "Sat May 31 23:59:59 1997", "HARBOUR", 51, 51, 5),
]
START = ("START", "N40 01.0000 W105 16.0000", D, "TRAILHEAD", 12, 37, 3)
MIDWAY = ("MIDWAY", "N40 02.0000 W105 17.0000", D, "HALF WAY", 12, 16, 1)
TOP = ("TOP", "N40 03.0000 W105 18.0000", D, "SUMMIT", 12, 30, 5)
ROUTES = [(1, "UP THE HILL", [START, MIDWAY, TOP]), (7, "BACK", [TOP, START])]
# name, position, date, comment, map symbol, display, distance as listed.
# A received proximity waypoint's symbol is translated to its map symbol code like a
# waypoint's (Stop Sign 49 is GPS 45 number 8, Emergency 19 is 14), so that it means the
# same symbol in every output and comes back unchanged on upload; its display is not
# settled: 0, or the record's display code.
PROXIMITY = [
    ("CLIFF", "N40 31.0000 W075 16.0000", D, "EDGE", 49, 3, "0.5"),
    ("DROP", "N40 32.0000 W075 17.0000", D, "STEEP", 19, 5, "250.0"),
]
TRACK_LINES = [
    "N  New Track Start",
    "T  N40 01.0000 W105 16.0000 Wed May 28 19:44:04 1997",
    "T  N40 01.5000 W105 16.5000 Wed May 28 19:45:04 1997",
    "T  N40 02.0000 W105 17.0000 Wed May 28 19:46:04 1997",
    "N  New Track Start",
    "T  N40 03.0000 W105 18.0000 Wed May 28 20:00:00 1997",
    "T  N40 02.5000 W105 17.5000 Wed May 28 20:05:00 1997",
]


def w_line(item, cls):
    name, pos, date, comment, s45, s3, disp = item
    if cls in NO_SYMBOLS:
        s, d = 0, 0
    else:
        s, d = (s3 if cls in GPS3 else s45), disp
    return "W  %-6s %s %s %s;%d;%d" % (name, pos, date, comment, s, d)


def waypoint_listing(cls):
    return [w_line(w, cls) for w in WAYPOINTS]


def route_listing(cls):
    out = []
    for number, name, points in ROUTES:
        out.append("R  %02d %-20s" % (number, name))      # the 20 bytes of the route header
        out += [w_line(p, cls) for p in points]
        out.append("E  %02d" % number)
    return out


def proximity_listing(cls):
    """Exact lines, or regular expressions where the layout leaves a field open."""
    out = []
    for name, pos, date, comment, sym, disp, dist in PROXIMITY:
        head = re.escape("P  %-6s %s %s %s;" % (name, pos, date, comment))
        display = "(0|%d)" % disp
        if cls in (3, 8, 9, 10):
            out.append(re.compile(head + "%d;%s;%s$" % (sym, display, re.escape(dist))))
        elif cls == 2:      # the symbol is read from byte 62, past the 62 data bytes
            out.append(re.compile(head + r"-?\d+;\d+;" + re.escape(dist) + "$"))
        elif cls == 7:      # the waypoint layout: no distance field
            out.append(re.compile(head + "%d;%s;" % (sym, display) + r"[-0-9.]+$"))
    return out


def progress(kind, n):
    return "%c000 of %d\r" % (kind, n) + "".join("%c%03d\r" % (kind, i) for i in range(1, n + 1)) + "\n"


def route_progress():
    # Records: header 1, three points, header 7, two points; the route number shown is the
    # one open before each record arrives.
    open_before = [0, 1, 1, 1, 1, 7, 7]
    s = "Route# xx RR000 of %3d total records\r" % len(open_before)
    s += "".join("Route# %02d RR%03d\r" % (r, i + 1) for i, r in enumerate(open_before))
    return s + "\n"


def proximity_stderr(cls):
    if cls in (2, 3, 7, 8, 9, 10):
        return progress("P", len(PROXIMITY))
    if cls in (1, 4, 5, 6, 11):
        return "Proximity not supported by this GPS (%s).\n" % ID_TEXT[cls]
    if cls == 12:
        return "I don't know how to U/D Proximity on this unit:\n  (%s).\n" % ID_TEXT[cls]
    return ""


def new_model(cls):
    return "New GPS receiver type found:\n" if cls == 0 else ""


# ---- uploads: what the simulator saves of upload.txt
# name as sent, position, date, comment, map symbol, display
UP_WAYPOINTS = [      # sorted by their records: CLIFF (from the P line), FUEL, HOME B, STAR
    ("CLIFF", "N40 31.0000 W075 16.0000", D, "EDGE", 49, 3),
    ("FUEL", "S33 52.1000 E151 12.3000", "Thu May 29 07:00:00 1997", "GAS", 21, 1),
    ("HOME-B", "N40 30.0000 W075 15.0000", D, "A COMMENT OF TWENTY FIVE", 25, 5),
    ("STAR", "N00 00.6000 W000 00.6000", "Fri May 30 12:30:15 1997", "LOOK UP", 47, 3),
]
UP_ROUTES = [
    (5, "HIKING", [("START", "N40 01.0000 W105 16.0000", D, "TRAILHEAD", 37, 3),
                   ("TOP", "N40 03.0000 W105 18.0000", D, "SUMMIT", 30, 5)]),
    # Route 20 goes out as route number 0.
    (0, "TWENTY", [("A", "N41 00.0000 W100 00.0000", D, "", 0, 3),
                   ("B", "N41 30.0000 W100 30.0000", D, "", 0, 3)]),
]
UP_TRACK = [
    "N  New Track Start",
    "T  N40 01.0000 W105 16.0000 Wed May 28 19:44:04 1997",
    "T  N40 01.5000 W105 16.5000 Wed May 28 19:45:04 1997",
    "T  N40 02.0000 W105 17.0000 Wed May 28 19:46:04 1997",
    "N  New Track Start",
    "T  N40 03.0000 W105 18.0000 Wed May 28 20:00:00 1997",
    "T  N40 02.5000 W105 17.5000 Wed May 28 20:05:00 1997",
    "T  N40 02.0000 W105 17.0000 Wed May 28 20:10:00 1997",
]
GPS45_NUMBER = {49: 8, 21: 2, 25: 1, 47: 0, 37: 0, 30: 0, 0: 13}


def saved_symbol(code, disp, cls):
    """The symbol fields as the simulator saves them: the GPS 45 number as a letter with the
    display letter, the map code found again from the GPS III number, or nothing."""
    if cls in NO_SYMBOLS:
        return ""
    if cls in GPS3:
        return ";%d;%d" % (code, disp)
    return ";%s;%s" % (chr(ord("a") + GPS45_NUMBER[code]), {1: "S", 3: "N", 5: "C"}[disp])


def saved_w(item, cls):
    name, pos, date, comment, code, disp = item
    comment = comment[:20 if cls == 11 else 16].rstrip()
    return ("W  %-6s %s %s %s" % (name, pos, date, comment) + saved_symbol(code, disp, cls)).rstrip()


def saved_upload(cls):
    lines = ["# uploaded to the receiver simulator"]
    lines += [saved_w(w, cls) for w in UP_WAYPOINTS]
    if cls in (2, 3, 8, 9, 10):
        name, pos, date, comment, code, disp = UP_WAYPOINTS[0]
        sym = ";;" if cls == 2 else saved_symbol(code, disp, cls)
        lines.append("P  %-6s %s %s %s%s;0.5" % (name, pos, date, comment, sym))
    for number, name, points in UP_ROUTES:
        lines.append("R  %02d %s" % (number, name))
        lines += [saved_w(p, cls) for p in points]
        lines.append("E  %02d" % number)
    return lines + UP_TRACK


def saved_twice(lines):
    """What the simulator saves of the same upload made twice: its lists in arrival order."""
    head, body = lines[:1], lines[1:]
    first_r = next(i for i, l in enumerate(body) if l.startswith("R  "))
    first_t = next(i for i, l in enumerate(body) if l.startswith("N  "))
    w = [l for l in body[:first_r] if l.startswith("W  ")]
    p = [l for l in body[:first_r] if l.startswith("P  ")]
    r, t = body[first_r:first_t], body[first_t:]
    return head + w * 2 + p * 2 + r * 2 + t * 2


def upload_stderr(cls):
    s = new_model(cls) + "P000 of 001\rP001\r"
    if cls == 12:
        s += "I don't know how to U/D Proximity on this unit:\n  (%s).\n" % ID_TEXT[cls]
    elif cls not in (2, 3, 8, 9, 10):
        s += "Proximity not supported on %s.\n" % ID_TEXT[cls]
    s += "P001\n"
    s += "W000 of 004\rW001\rW002\rW003\rW004\rW004\n"
    s += "R005\nRW01 of 02\rRW02\r\nR020\nRW01 of 02\rRW02\r\n"
    s += "T000 of 000006\r" + "".join("T%03d\r" % i for i in range(1, 7)) + "T000006\n"
    return s


# The upload's progress with the packet log's failure where its 4096-byte buffer first
# fills: in the second route, before its last point.
TRACE_FULL_UPLOAD = upload_stderr(3).replace("R020\nRW01 of 02\r", "R020\nRW01 of 02\rError writing packet log "
                                             "'/dev/full': No space left on device\n", 1)


# ---- frames as the trace log shows them
def stored_frame(record):
    """The bytes a host stores of a frame: DLE, record, checksum, DLE, ETX (pairs once)."""
    return [0x10] + record + [(-sum(record)) & 0xFF, 0x10, 0x03]


def hex_pairs(b):
    return "".join("%02x  " % x for x in b)


def semi(deg):
    return int(deg * (2147483648.0 / 180.0))


def fuel_record_class3(rid):
    lat, lon = -(33 + 52.1 / 60), 151 + 12.3 / 60
    t = 2706 * 86400 + 7 * 3600      # Thu May 29 07:00:00 1997
    data = list(b"FUEL  ") + list(struct.pack("<iiI", semi(lat), semi(lon), t)) + list(b"GAS STATION".ljust(40))
    data += [2, 1]                   # Fuel is GPS 45 number 2; display 1 is receiver code 1
    return [rid, len(data)] + data


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


# receiver.txt's almanac: satellite -> week, toa, af0, af1, e, sqrta, m0, w, omg0, odot, i
ALMANAC = {
    1: (907, 405504, 1.5e-05, 3.5e-12, 0.005, 5153.6, 0.5, 1.5, -2.5, -8e-09, 0.95),
    2: (907, 405504, -2.25e-05, -1e-12, 0.0125, 5153.5, -1.25, 2.75, 0.125, -7.5e-09, 0.97),
    4: (908, 319488, 0, 0, 0.001, 5153.75, 3, -3, 1, -8.25e-09, 0.9375),
}


def almanac_printout():
    out = ""
    for k in range(1, 33):
        week, toa, af0, af1, e, sqrta, m0, w, omg0, odot, i = ALMANAC.get(k, (0xFFFF,) + (0,) * 10)
        signed_week = week - 0x10000 if week >= 0x8000 else week
        if k > 1:
            out += "\n"
        out += "**** Week %3d almanac for PRN-%02d ***********\n" % (signed_week, k)
        out += "%-29s%03d\n" % ("ID:", k)
        out += "%-29s%3s\n" % ("Health:", "111" if week == 0xFFFF else "000")
        for label, v in [("Eccentricity:", e), ("Time of Applicability(s):", toa),
                         ("Orbital Inclination(rad):", i), ("Rate of Right Ascen(r/s):", odot),
                         ("SQRT(A) (m^1/2):", sqrta), ("Right Ascen at TOA(rad):", omg0),
                         ("Argument of Perigee(rad):", w), ("Mean Anom(rad):", m0),
                         ("Af0(s):", af0), ("Af1(s/s):", af1)]:
            out += "%-25s%19.9e\n" % (label, f32(v))
        out += "%-29s%d\n" % ("week:", signed_week)
    return out + "\n"


def saved_almanac():
    lines = []
    for k in range(1, 33):
        week, *vals = ALMANAC.get(k, (0xFFFF,) + (0,) * 10)
        lines.append("@almanac %d %d " % (k, week) + " ".join("%.9e" % f32(v) for v in vals))
    return lines


# ---- cases
# The line after every message of a failed link; {device} stands for the simulator's device.
PORT_LINE = "Serial port: {device} (QARN_COM1)\n"
# After the port line of a link whose device went away (its other end closed).
GONE_LINE = "The device went away (hang-up): the receiver or its cable was unplugged or switched off\n"


class Case:
    def __init__(self, name, args, sim=(), rc=0, stdout=None, stderr=None, stderr_start=None, stderr_end=None,
                 saved=None,
                 saved_has=(), trace_has=(), trace_count=(), trace=None, simlog_has=(), simlog_lacks=(),
                 data=RECEIVER, timeout=60, then=None):
        self.__dict__.update(locals())
        del self.__dict__["self"]


CASES = []

# Downloads of waypoints, proximity waypoints and routes in every model class.
for cls in range(13):
    CASES.append(Case(
        "download-class-%d" % cls, ["-e", "-s", "-i", "G45WXR"], sim=["--class", str(cls)],
        stdout=waypoint_listing(cls) + proximity_listing(cls) + route_listing(cls),
        stderr=new_model(cls) + progress("W", 4) + proximity_stderr(cls) + route_progress()))

# Uploads of proximity waypoints, waypoints, routes and tracks in every model class.
for cls in range(13):
    CASES.append(Case(
        "upload-class-%d" % cls, ["-i", UPLOAD, "-o", "G45"], sim=["--class", str(cls)],
        stdout=[], stderr=upload_stderr(cls), saved=saved_upload(cls), simlog_lacks=["warning"]))

CASES += [
    Case("tracks", ["-e", "-i", "G45T"], stdout=TRACK_LINES, stderr=progress("T", 5)),
    Case("tracks-class-11", ["-e", "-i", "G45T"], sim=["--class", "11"], stdout=TRACK_LINES,
         stderr=progress("T", 5)),
    Case("listing-with-source", ["-a", "-e", "-i", "G45T"],
         stdout=["# Data read from : GPS 12XL Software Version 3.02"] + TRACK_LINES, stderr=progress("T", 5)),
    Case("no-tracks", ["-i", "G45T"], data=None, sim=["--empty"], stdout=[],
         stderr="GPS: No Track records to send\n"),
    Case("no-waypoints", ["-i", "G45W"], sim=["--empty"], data=None, stdout=[],
         stderr="GPS: No Waypoint records to send\n"),
    Case("no-routes", ["-i", "G45R"], sim=["--empty"], data=None, stdout=[],
         stderr="GPS: No Route records to send\n"),
    Case("time", ["-i", "G45I"], stdout=["Wed May 28 19:44:04 1997"], stderr=""),
    Case("position", ["-i", "G45P"], stdout=["T  N40 30.0000 W075 15.0000 Wed May 28 19:44:04 1997"], stderr=""),
    # 41.12 and 7.84 volts are 1010h and 0310h: DLE pairs and a DLE 03 inside the data.
    Case("voltages", ["-i", "G45V"], stdout=["Int: 41.12,  Ext:  7.84"], stderr=""),
    Case("voltages-class-11", ["-i", "G45V"], sim=["--class", "11"], stdout=[],
         stderr="The GPS III apparently doesn't implement the voltage request.\n"),
    Case("software-id", ["-i", "G45D"], stdout=["GPS 12XL Software Version 3.02"], stderr=""),
    Case("software-id-extra", ["-i", "G45D"], sim=["--extra", "VERSION 2"],
         stdout=["GPS 12XL Software Version 3.02", "VERSION 2"], stderr=""),
    Case("software-id-unknown", ["-i", "G45D"], sim=["--class", "0"], stdout=["eTrex Software Version 2.10"],
         stderr="New GPS receiver type found:\n"),
    Case("trace-id", ["-z", "trace.txt", "-i", "G45D"], stdout=["GPS 12XL Software Version 3.02"], stderr="",
         trace="\nSending: Send ID\n" + hex_pairs(stored_frame([0xFE, 0x01, 0x20])) + "\n"
               "\nReceived:\n" + hex_pairs(stored_frame([0x06, 0x02, 0xFE, 0x00])) + "\nACK record\n"
               "\nReceived:\n" + hex_pairs(stored_frame([0xFF, 35, 77, 0, 0x2E, 0x01]
                                                       + list(b"GPS 12XL Software Version 3.02\0")))
               + "\nID record\n"),
    Case("trace-waypoints", ["-e", "-s", "-z", "trace.txt", "-i", "G45W"], stdout=waypoint_listing(3),
         stderr=progress("W", 4),
         trace_has=["\nSending: GetGPSstart\n10  0a  02  07  00  ed  10  03  \n",
                    "\nSending: Send next record\n" + hex_pairs(stored_frame([0x06, 0x02, 0x23, 0x00])) + "\n",
                    # A record is acknowledged before it is stored.
                    "\nSending: Send next record\n" + hex_pairs(stored_frame([0x06, 0x02, 0x23, 0x00]))
                    + "\nWaypoint record\n",
                    "\nSending: ACK\n" + hex_pairs(stored_frame([0x06, 0x02, 0xFF, 0x00])) + "\n",
                    "Number of Records record\n", "Waypoint record\n", "EOF record\n"],
         trace_count=[("\nSending: Send next record\n", 4)]),
    # Device commands: light, contrast, power off.
    Case("light-on-12xl", ["-z", "trace.txt", "-o", "G45L1"], stdout=[], stderr="", saved_has=["@light 1"],
         trace_has=["\nSending: Light on, II+\n" + hex_pairs(stored_frame([0x0F, 0x01, 0x01])) + "\n"]),
    Case("light-on-gps45", ["-z", "trace.txt", "-o", "G45L1"], sim=["--class", "1"], stdout=[], stderr="",
         saved_has=["@light 0"], trace_has=["\nSending: Light on\n"]),
    Case("light-off-ii-plus", ["-z", "trace.txt", "-o", "G45L0"], sim=["--class", "4"], stdout=[], stderr="",
         saved_has=["@light 0"], trace_has=["\nSending: Light off II+\n" + hex_pairs(stored_frame([0x0F, 1, 0])) + "\n"]),
    Case("light-off-12xl", ["-z", "trace.txt", "-o", "G45L0"], stdout=[], stderr="", saved_has=["@light 1"],
         trace_has=["\nSending: Light off\n"]),
    Case("contrast", ["-z", "trace.txt", "-o", "G45C7"], stdout=[], stderr="", saved_has=["@contrast 7"],
         trace_has=["\nSending: Set contrast\n" + hex_pairs(stored_frame([0x0B, 0x01, 0x07])) + "\n"]),
    Case("power-off", ["-z", "trace.txt", "-o", "G45O"], stdout=[], stderr="", saved_has=["@power-off"],
         trace_has=["\nSending: Power off\n" + hex_pairs(stored_frame([0x0A, 0x02, 0x08, 0x00])) + "\n"]),
    # Every G45 output runs the upload: the items go out twice, the numbers of waypoints,
    # proximity waypoints and track points only the first time.
    Case("upload-then-power-off", ["-i", UPLOAD, "-o", "G45", "-o", "G45O"], stdout=[],
         stderr=upload_stderr(3) * 2, saved=saved_twice(saved_upload(3)) + ["@power-off"],
         simlog_has=["the host announces 3 records"], simlog_lacks=["warning"]),
    Case("upload-trace", ["-z", "trace.txt", "-i", UPLOAD, "-o", "G45"], stdout=[], stderr=upload_stderr(3),
         trace_has=["\nSending: bgnxfr\n" + hex_pairs(stored_frame([0x1B, 0x02, 0x01, 0x00])) + "\n",
                    "\nSending: Proximity Waypoint Data\n", "\nSending: Prox Waypoint Terminator\n",
                    "\nSending: Waypoint Data\n", "\nSending: Waypoint Terminator\n",
                    "\nSending: bgnxfr, Route\n" + hex_pairs(stored_frame([0x1B, 0x02, 0x03, 0x00])) + "\n",
                    "\nSending: Route ID record\n", "\nSending: Route DB terminator\n",
                    "\nSending: Track data\n", "\nSending: Track Terminator\n"]),
    # A packet log that cannot be written: reported once (at the close for a short log, at
    # the write that fails for a long one), the transfer goes on whole, exit code 4.
    Case("trace-log-full-download", ["-e", "-s", "-z", "/dev/full", "-i", "G45W"], rc=4, stdout=waypoint_listing(3),
         stderr=progress("W", 4) + "Error writing packet log '/dev/full': No space left on device\n"),
    Case("trace-log-full-upload", ["-z", "/dev/full", "-i", UPLOAD, "-o", "G45"], rc=4, stdout=[],
         stderr=TRACE_FULL_UPLOAD, saved=saved_upload(3), simlog_lacks=["warning"]),

    # Faults.
    Case("corrupt-waypoint", ["-e", "-s", "-z", "trace.txt", "-i", "G45W"], sim=["--corrupt", "23/2"],
         stdout=waypoint_listing(3), stderr=progress("W", 4),
         trace_has=["\nSending: NAK\n" + hex_pairs(stored_frame([0x15, 0x02, 0x23, 0x00])) + "\n"],
         simlog_has=["recv: 15 02 23 00"]),
    Case("corrupt-checksum", ["-e", "-s", "-i", "G45W"], sim=["--corrupt", "23/1,checksum"],
         stdout=waypoint_listing(3), stderr=progress("W", 4), simlog_has=["recv: 15 02 23 00"]),
    Case("dropped-byte", ["-e", "-s", "-i", "G45W"], sim=["--drop", "23/3"], stdout=waypoint_listing(3),
         stderr=progress("W", 4), simlog_has=["recv: 15 02 23 00"]),
    Case("garbage", ["-e", "-s", "-z", "trace.txt", "-i", "G45W"], sim=["--garbage", "23/1"],
         stdout=waypoint_listing(3), stderr=progress("W", 4),
         trace_has=["\nReceived:\n47  41  52  10  23  3c  "], simlog_has=["recv: 15 02 23 00"]),
    Case("unknown-record", ["-e", "-s", "-z", "trace.txt", "-i", "G45W"], sim=["--unknown", "23/2"],
         stdout=[waypoint_listing(3)[i] for i in (0, 2, 3)],
         stderr="W000 of 4\rW001\rW002\rNew Garmin Record ID found: 99.  Entire message is:\n"
                + hex_pairs(stored_frame(fuel_record_class3(0x99)))
                + "\nRecord 99h is not one of the Waypoint transfer: passed over, not counted\n"
                + "W003\rW004\r\nThe Waypoint transfer ended after 3 of 4 records\n",
         trace_has=["New Garmin Record ID found: 99.  Entire message is:\n"]),
    # A record the transfer does not hold (a track point among the waypoints): not stored,
    # not counted.
    Case("unexpected-record", ["-e", "-s", "-i", "G45W"], sim=["--unknown", "23/2,22"],
         stdout=[waypoint_listing(3)[i] for i in (0, 2, 3)],
         stderr="W000 of 4\rW001\rW002\rRecord 22h is not one of the Waypoint transfer: passed over, not counted\n"
                "W003\rW004\r\nThe Waypoint transfer ended after 3 of 4 records\n"),
    # A packet sent twice: the second one is reported and passed over.
    Case("double-packet", ["-e", "-s", "-i", "G45W"], sim=["--double", "23/1"],
         stdout=waypoint_listing(3),
         stderr="W000 of 4\rW001\rW002\rRecord 23h of the Waypoint transfer sent again by the receiver: kept once\n"
                "W003\rW004\r\n"),
    Case("nak-7-commands", ["-e", "-s", "-i", "G45W"], sim=["--nak", "7"], stdout=waypoint_listing(3),
         stderr=progress("W", 4)),
    Case("nak-8-commands", ["-i", "G45W"], sim=["--nak", "8"], rc=6, stdout=[],
         stderr="Items received before the link failed: 0\nToo many NAKS in getGPSstart\n" + PORT_LINE),
    Case("nak-8-uploads", ["-i", UPLOAD, "-o", "G45"], sim=["--nak-uploads", "8"], rc=6, stdout=[],
         stderr="P000 of 001\rP001\rToo many NAKS in send_num_points -- aborting\n" + PORT_LINE),
    Case("bad-records-7", ["-e", "-s", "-i", "G45W"], sim=sum((["--corrupt", "23/%d" % k] for k in range(1, 8)), []),
         stdout=waypoint_listing(3), stderr=progress("W", 4)),
    Case("bad-records-8", ["-e", "-s", "-i", "G45W"], sim=sum((["--corrupt", "23/%d" % k] for k in range(1, 9)), []),
         rc=6, stdout=[],
         stderr="W000 of 4\rW001\rItems received before the link failed: 0\nqarn: Rcvd too many bad records, aborting\n"
                + PORT_LINE),
    Case("bad-route-records-8", ["-e", "-s", "-i", "G45R"],
         sim=sum((["--corrupt", "1d/%d" % k] for k in range(1, 9)), []), rc=6, stdout=[],
         stderr="Route# xx RR000 of   7 total records\rRoute# 00 RR001\r"
                "Items received before the link failed: 0\nRcvd too many bad records\n" + PORT_LINE),
    Case("silent-receiver", ["-e", "-s", "-z", "trace.txt", "-i", "G45W"], sim=["--silent-from", "23/2"],
         rc=5, stdout=waypoint_listing(3)[:1],
         stderr="W000 of 4\rW001\rW002\rItems received before the link failed: 1\nGPS Receiver not responding.\n"
                + PORT_LINE,
         trace_count=[("\nSending: Re-send\n", 5)], timeout=90),
    # 300 bytes of noise before a frame: reported with what was stored, and the run goes on.
    Case("long-garbage", ["-e", "-s", "-i", "G45W"], sim=["--garbage", "23/1," + "41" * 300], stdout=None,
         stderr_start="W000 of 4\rW001\rGPS communication protocol error length:254\n" + "41  " * 254 + "\n"
                      + PORT_LINE),
    Case("receiver-disappears", ["-e", "-s", "-i", "G45W"], sim=["--disappear", "23/2"], rc=5, stdout=None,
         stderr_end="GPS Receiver not responding.\n" + PORT_LINE + GONE_LINE, timeout=90),
]

ALMANAC_CASE = "almanac-download-upload"

failures = []


def fail(case, what):
    failures.append((case.name, what))
    print("FAIL %s: %s" % (case.name, what))


def compare_lines(case, what, got_text, expected):
    got = got_text.split("\n")
    if got and got[-1] == "":
        got.pop()
    else:
        fail(case, "%s does not end with a line feed: %r" % (what, got_text[-80:]))
    ok = len(got) == len(expected)
    for g, e in zip(got, expected):
        if isinstance(e, str):
            ok = ok and g == e
        else:
            ok = ok and bool(e.match(g))
    if not ok:
        fail(case, "%s:\n  got      %r\n  expected %r" % (what, got, [e if isinstance(e, str) else e.pattern
                                                                   for e in expected]))


def run_qarn(args, qarn, device, cwd, timeout):
    env = dict(os.environ, QARN_COM1=device)
    env.pop("OS", None)
    try:
        r = subprocess.run([qarn] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    return r


def run_case(case, qarn, gpssim):
    with tempfile.TemporaryDirectory() as work:
        simlog = os.path.join(work, "gpssim.log")
        saved = os.path.join(work, "saved.txt")
        sim_args = ["--log", simlog, "--save", saved, "--stay"] + list(case.sim)
        if case.data:
            sim_args = ["--data", case.data] + sim_args
        sim = Simulator(gpssim, sim_args)
        try:
            r = run_qarn(case.args, qarn, sim.device, work, case.timeout)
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
        stderr, stderr_start, stderr_end = (None if e is None else e.replace("{device}", sim.device)
                                            for e in (case.stderr, case.stderr_start, case.stderr_end))
        if case.stdout is not None:
            compare_lines(case, "standard output", out, case.stdout) if case.stdout else (
                out == "" or fail(case, "standard output %r, expected nothing" % out[:300]))
        if stderr is not None and err != stderr:
            fail(case, "standard error:\n  got      %r\n  expected %r" % (err, stderr))
        if stderr_start is not None and not err.startswith(stderr_start):
            fail(case, "standard error %r does not start with %r" % (err[:400], stderr_start))
        if stderr_end is not None and not err.endswith(stderr_end):
            fail(case, "standard error %r does not end with %r" % (err[-200:], stderr_end))
        saved_text = open(saved, encoding="latin-1").read() if os.path.exists(saved) else ""
        if case.saved is not None:
            compare_lines(case, "saved uploads", saved_text, case.saved)
        for s in case.saved_has:
            if s not in saved_text.split("\n"):
                fail(case, "saved file lacks %r: %r" % (s, saved_text))
        trace_path = os.path.join(work, "trace.txt")
        trace = open(trace_path, encoding="latin-1").read() if os.path.exists(trace_path) else None
        if (case.trace is not None or case.trace_has or case.trace_count) and trace is None:
            fail(case, "no trace log")
            trace = ""
        if case.trace is not None and trace != case.trace:
            fail(case, "trace log:\n  got      %r\n  expected %r" % (trace, case.trace))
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


def run_almanac(qarn, gpssim):
    """The almanac downloaded, printed, and the printout uploaded again to the same receiver."""
    case = Case(ALMANAC_CASE, [])
    with tempfile.TemporaryDirectory() as work:
        saved = os.path.join(work, "saved.txt")
        sim = Simulator(gpssim, ["--data", RECEIVER, "--save", saved, "--stay",
                                 "--log", os.path.join(work, "gpssim.log")])
        try:
            r = run_qarn(["-i", "G45A"], qarn, sim.device, work, 60)
            if r is None:
                fail(case, "download did not end")
                return
            out = r.stdout.decode("latin-1")
            if r.returncode != 0 or r.stderr:
                fail(case, "download: exit code %d, stderr %r" % (r.returncode, r.stderr[-300:]))
            expected = almanac_printout()
            if out != expected:
                got, exp = out.split("\n"), expected.split("\n")
                first = next((i for i, (g, e) in enumerate(zip(got, exp)) if g != e), min(len(got), len(exp)))
                fail(case, "almanac printout differs at line %d:\n  got      %r\n  expected %r"
                     % (first + 1, got[first:first + 3], exp[first:first + 3]))
            path = os.path.join(work, "almanac.txt")
            with open(path, "w", encoding="latin-1") as f:
                f.write(out)
            r = run_qarn(["-z", "trace.txt", "-i", "almanac.txt"], qarn, sim.device, work, 60)
            if r is None:
                fail(case, "upload did not end")
                return
            if r.returncode != 0 or r.stderr or r.stdout:
                fail(case, "upload: exit code %d, stdout %r, stderr %r" % (r.returncode, r.stdout[-300:],
                                                                         r.stderr[-300:]))
        finally:
            if sim.stop() != 0:
                fail(case, "gpssim did not end cleanly")
        got = [l for l in open(saved).read().split("\n") if l.startswith("@almanac")] if os.path.exists(saved) else []
        if got != saved_almanac():
            fail(case, "uploaded almanac:\n  got      %r\n  expected %r" % (got[:4], saved_almanac()[:4]))
        trace = open(os.path.join(work, "trace.txt"), encoding="latin-1").read()
        for s, n in [("\nSending: Send number of sats\n" + hex_pairs(stored_frame([0x1B, 2, 0x20, 0])) + "\n", 1),
                     ("\nSending: Almanac Record\n", 32), ("\nSending: Almanac terminator\n", 1)]:
            if trace.count(s) != n:
                fail(case, "trace log has %r %d times, expected %d" % (s, trace.count(s), n))


def waits(case):
    """A case that ends with the receiver silent sits out the link's time-outs."""
    return case.rc == 5


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qarn", required=True)
    ap.add_argument("--gpssim", required=True)
    ap.add_argument("--only", help="run the cases whose name contains this text")
    ap.add_argument("--shard", type=shards.parse, help="K/N: run the K-th of N equal shares of the cases")
    args = ap.parse_args()
    almanac = Case(ALMANAC_CASE, [])
    cases = [c for c in CASES + [almanac] if not args.only or args.only in c.name]
    cases = shards.pick(cases, args.shard, waits)

    def run_one(case):
        if case is almanac:
            run_almanac(args.qarn, args.gpssim)
        else:
            run_case(case, args.qarn, args.gpssim)

    shards.run_all(cases, run_one, waits)
    if failures:
        print("%d of %d cases failed" % (len({n for n, _ in failures}), len(cases)))
        return 1
    print("%d GPS link cases passed" % len(cases))
    return 0


if __name__ == "__main__":
    sys.exit(main())
