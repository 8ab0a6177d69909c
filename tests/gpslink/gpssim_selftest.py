#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The receiver simulator on its own, against the small host of gpssim_host.py.

    gpssim_selftest.py --gpssim build/tools/gpssim/gpssim

Checks the frames on the wire (checksum, DLE stuffing both ways), the answers to
every request in the record layouts of each model class, the uploads and what
the simulator saves of them, the device commands, and every fault option. The
expected bytes are written out here from the protocol's record layouts.
"""

import argparse
import math
import os
import struct
import sys
import tempfile

sys.dont_write_bytecode = True    # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gpssim_host import Host, Simulator, frame, rec  # noqa: E402

GPSSIM = None
WORK = None
failures = []

DATA = """\
W  HOME   N40 30.0000 W075 15.0000 Wed May 28 19:44:04 1997 MY HOUSE;25;5
W  FUEL   S33 52.1000 E151 12.3000 Sun Dec 31 00:00:00 1989 GAS;21;1
P  CLIFF  N40 31.0000 W075 16.0000 Wed May 28 19:44:04 1997 EDGE;49;3;0.5
R  01 UP THE HILL
W  START  N40 01.0000 W105 16.0000 Wed May 28 19:44:04 1997 TRAILHEAD;37;3
W  TOP    N40 03.0000 W105 18.0000 Wed May 28 19:44:04 1997 SUMMIT;30;3
E  01
R  07 BACK
W  TOP    N40 03.0000 W105 18.0000 Wed May 28 19:44:04 1997 SUMMIT;30;3
E  07
N  New Track Start
T  N40 01.0000 W105 16.0000 Wed May 28 19:44:04 1997
T  N40 01.5000 W105 16.5000 Wed May 28 19:45:04 1997
T  N40 02.0000 W105 17.0000 Wed May 28 19:46:04 1997
N  New Track Start
T  N40 03.0000 W105 18.0000 Wed May 28 20:00:00 1997
T  N40 02.5000 W105 17.5000 Wed May 28 20:05:00 1997
@time Wed May 28 19:44:04 1997
@position N40 30.0000 W075 15.0000
@voltages 41.12 7.84
@almanac 1 907 405504 1e-05 2e-12 0.005 5153.6 0.5 1.5 -2.5 -8e-09 0.95
@almanac 3 907 405504 -1e-05 -2e-12 0.006 5153.7 -0.5 -1.5 2.5 -8.1e-09 0.96
"""

# 28 May 1997 is receiver day 2705.
T0 = 2705 * 86400 + 19 * 3600 + 44 * 60 + 4


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)
    return cond


def semi(deg):
    return int(deg * (2147483648.0 / 180.0))


def text(s, n):
    return list(s.ljust(n)[:n].encode())


def common(name, lat, lon, t, comment):
    return (text(name, 6) + list(struct.pack("<iiI", semi(lat), semi(lon), t)) + text(comment, 40))


HOME = common("HOME", 40.5, -75.25, T0, "MY HOUSE")
CLASS6_FILLER = [0] * 4 + [0x20] * 56 + [0xFF, 0x7F, 0x20, 0x20, 0x20, 0x04]
# Home (code 25) is GPS 45 number 1 and GPS III number 10; display 5 (comment).
HOME_TAIL = {
    0: [], 1: [], 2: [], 5: [],
    3: [1, 2], 4: [1, 2], 12: [1, 2],
    6: CLASS6_FILLER + [1, 5], 7: CLASS6_FILLER + [1, 5],
    8: [0x23, 0x3F, 0x01, 0x00, 1, 5], 9: [0x81, 0x3E, 0x01, 0x00, 1, 5], 10: [0x12, 0x3D, 0x01, 0x00, 1, 5],
    11: [0, 0, 0, 0, 10, 0, 5],
}
ID_TEXT = {
    0: "eTrex Software Version 2.10", 1: "GPS 45 Software Version 2.30", 2: "GPS 12XL Software Version 2.50",
    3: "GPS 12XL Software Version 3.02", 4: "GPS II+ Software Version 2.06", 5: "GPS 90 Software Version 2.05",
    6: "GPS 90 Software Version 2.06", 7: "GPSMAP 195 Software Version 2.00",
    8: "GPSMAP 135 Sounder Software Version 2.00", 9: "GPSMAP 175 Software Version 2.00",
    10: "GPSMAP 130 Software Version 2.00", 11: "GPS III Software Version 2.05", 12: "GPS 12XL Software Version 3.51",
}

ACK = lambda rid: rec(0x06, [rid, 0])        # noqa: E731
NAK = lambda rid: rec(0x15, [rid, 0])        # noqa: E731
CMD = lambda n: rec(0x0A, [n, 0])            # noqa: E731
EOF = lambda n: rec(0x0C, [n, 0])            # noqa: E731
COUNT = lambda n: rec(0x1B, [n & 0xFF, n >> 8])  # noqa: E731
GENERIC_ACK = rec(0x06, [0xFF, 0])


def data_file():
    path = os.path.join(WORK, "data.txt")
    with open(path, "w") as f:
        f.write(DATA)
    return path


def start(*args):
    return Simulator(GPSSIM, ["--data", data_file(), "--log", os.path.join(WORK, "gpssim.log")] + list(args))


def expect(host, record, what):
    got = host.read_record()
    return check(got == record, "%s: got %s, expected %s" % (what, got, record))


def identify(host, what):
    host.send(rec(0xFE, [0x20]))
    expect(host, ACK(0xFE), what + ": ACK of the ID request")
    return host.read_record()


def download(host, command, ack_id, what):
    """Command, then ACKs until the end of transfer; returns the records between."""
    host.send(CMD(command))
    expect(host, ACK(0x0A), what + ": ACK of the command")
    count = host.read_record()
    if not check(count and count[0] == 0x1B, what + ": number of records, got %s" % (count,)):
        return []
    n = count[2] | count[3] << 8
    out = []
    for _ in range(n):
        host.send(ACK(ack_id))
        out.append(host.read_record())
    host.send(GENERIC_ACK)
    expect(host, EOF(command), what + ": end of transfer")
    return out


def test_classes():
    """Every class: the ID record and the waypoint layout."""
    for cls in range(13):
        sim = start("--class", str(cls))
        host = Host(sim.device)
        idrec = identify(host, "class %d" % cls)
        version = int(ID_TEXT[cls].split()[-1].replace(".", ""))
        check(idrec is not None and idrec[0] == 0xFF and idrec[4] | idrec[5] << 8 == version
              and bytes(idrec[6:]) == ID_TEXT[cls].encode() + b"\0",
              "class %d: ID record %s" % (cls, idrec))
        wpts = download(host, 7, 0x23, "class %d waypoints" % cls)
        body = HOME + HOME_TAIL[cls]
        check(len(wpts) == 2 and wpts[0] == [0x23, len(body)] + body,
              "class %d: first waypoint %s, expected %s" % (cls, wpts[:1], [0x23, len(body)] + body))
        host.close()
        check(sim.stop() == 0, "class %d: exit code" % cls)


def test_id_options():
    sim = start("--product", "77", "--version", "3.50", "--model", "GPS 12", "--extra", "VERSION 2")
    host = Host(sim.device)
    idrec = identify(host, "id options")
    check(idrec == [0xFF, 43, 77, 0, 350 & 0xFF, 350 >> 8] + list(b"GPS 12 Software Version 3.50\0VERSION 2\0"),
          "--product/--version/--model/--extra: %s" % (idrec,))
    host.close()
    sim.stop()


# A model named on the command line: the product number it sends and the data size of its
# waypoint records, by its name and version alone (the version boundaries of the GPS 12 and
# the GPS 90 included); the ID text given with --id does not change the layouts.
MODELS = [
    (["--model", "GPS 12", "--version", "3.00"], 77, 58),
    (["--model", "GPS 12", "--version", "3.01"], 77, 60),
    (["--model", "GPS 90", "--version", "2.05"], 45, 58),
    (["--model", "GPS 90", "--version", "2.06"], 45, 126),
    (["--model", "GPS 38"], 41, 58),
    (["--model", "GPS II"], 59, 58),
    (["--model", "GPSMAP 175"], 88, 64),
    (["--model", "GPS 72"], 77, 58),            # not in the table: the preset's product number
    (["--class", "11", "--id", "GPS 45 Software Version 2.30"], 72, 65),
]


def test_models():
    for opts, product, size in MODELS:
        sim = start(*opts)
        host = Host(sim.device)
        idrec = identify(host, " ".join(opts))
        wpts = download(host, 7, 0x23, " ".join(opts))
        check(idrec is not None and idrec[2] | idrec[3] << 8 == product and wpts and wpts[0][1] == size,
              "%s: product %s, waypoint size %s; expected %d, %d"
              % (opts, idrec and idrec[2] | idrec[3] << 8, wpts and wpts[0][1], product, size))
        host.close()
        sim.stop()

def test_wire_and_requests():
    sim = start("--class", "3", "--stay")
    host = Host(sim.device)
    host.send(rec(0xFE, [0x20]))
    raw, _ = host.read_frame()
    check(raw == bytes([0x10, 0x06, 0x02, 0xFE, 0x00, 0xFA, 0x10, 0x03]), "ACK frame on the wire: %s" % raw.hex(" "))
    host.read_record()
    # Voltages 41.12 and 7.84 are 1010h and 0310h: DLEs doubled, DLE 03 inside the data.
    host.send(CMD(0x11))
    expect(host, ACK(0x0A), "voltages: ACK")
    raw, _ = host.read_frame()
    check(raw == bytes([0x10, 0x28, 0x04, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x03, 0xA1, 0x10, 0x03]),
          "voltages frame on the wire: %s" % raw.hex(" "))
    host.send(CMD(5))
    expect(host, ACK(0x0A), "time: ACK")
    expect(host, rec(0x0E, [5, 28, 1997 & 0xFF, 1997 >> 8, 19, 0, 44, 4]), "time record")
    host.send(CMD(2))
    expect(host, ACK(0x0A), "position: ACK")
    pos = host.read_record()
    if check(pos and pos[:2] == [0x11, 16], "position record %s" % (pos,)):
        lat, lon = struct.unpack("<dd", bytes(pos[2:]))
        check(abs(lat - 40.5 * math.pi / 180) < 1e-12 and abs(lon + 75.25 * math.pi / 180) < 1e-12,
              "position %r %r" % (lat, lon))
    # A NAK repeats the last packet.
    host.send(NAK(0x11))
    check(host.read_record() == pos, "NAK: the position record again")
    # A bad frame from the host is NAKed with its id.
    host.send_raw([0x10, 0x0A, 0x02, 0x07, 0x00, 0x00, 0x10, 0x03])
    expect(host, NAK(0x0A), "bad checksum from the host")
    # Routes: two headers, three points.
    recs = download(host, 4, 0x1D, "routes")
    ids = [r[0] if r else None for r in recs]
    check(ids == [0x1D, 0x1E, 0x1E, 0x1D, 0x1E], "route records %s" % ids)
    check(recs[0] == rec(0x1D, [1] + text("UP THE HILL", 20)), "route header %s" % (recs[:1],))
    check(recs[3] == rec(0x1D, [7] + text("BACK", 20)), "second route header %s" % (recs[3:4],))
    check(recs[1][2:2 + 58] == common("START", deg(40, 1), -deg(105, 16), T0, "TRAILHEAD") and recs[1][1] == 60,
          "route waypoint %s" % (recs[1:2],))
    # Tracks: two segments.
    recs = download(host, 6, 0x22, "tracks")
    check(len(recs) == 5 and [r[-1] for r in recs] == [1, 0, 0, 1, 0], "new-track flags %s" % [r[-1] for r in recs])
    check(recs[1] == [0x22, 13] + list(struct.pack("<iiIB", semi(deg(40, 1.5)), semi(-deg(105, 16.5)), T0 + 60, 0)),
          "track point %s" % (recs[1:2],))
    # Proximity, class 3: symbol 58, display 59, distance 60-63.
    recs = download(host, 3, 0x23, "proximity")
    check(len(recs) == 1 and recs[0] == [0x13, 64] + common("CLIFF", deg(40, 31), -deg(75, 16), T0, "EDGE")
          + [8, 0] + list(struct.pack("<f", 0.5)), "proximity record %s" % (recs,))
    # Almanac: 32 records, missing satellites with week FFFFh.
    recs = download(host, 1, 0x1F, "almanac")
    check(len(recs) == 32 and all(r[:2] == [0x1F, 42] for r in recs), "32 almanac records of 42 bytes")
    if len(recs) == 32:
        check(recs[0][2:] == list(struct.pack("<H10f", 907, 405504, 1e-05, 2e-12, 0.005, 5153.6, 0.5, 1.5, -2.5,
                                              -8e-09, 0.95)), "almanac of satellite 1")
        check(recs[1][2:4] == [0xFF, 0xFF] and recs[2][2:4] == [907 & 0xFF, 907 >> 8], "almanac weeks")
    host.close()
    # --stay: a second host is served too.
    host = Host(sim.device)
    check(identify(host, "second session") is not None, "second session: ID record")
    host.close()
    check(sim.stop() == 0, "exit code after SIGTERM")


def deg(d, m):
    return d + m / 60.0


def test_uploads():
    saved = os.path.join(WORK, "saved.txt")
    sim = Simulator(GPSSIM, ["--class", "3", "--empty", "--save", saved, "--log", os.path.join(WORK, "up.log")])
    host = Host(sim.device)

    def send(record, what):
        host.send(record)
        expect(host, ACK(record[0]), what)

    def wpt(rid, name, lat, lon, comment, sym, dsp):
        body = common(name, lat, lon, 0, "")[:18] + list(comment.encode()) + [0] * (20 - len(comment)) + [0x20] * 20
        body[18 + 16] = 0
        return [rid, 60] + body + [sym, dsp]

    send(COUNT(2), "upload: number of waypoints")
    send(wpt(0x23, "HOME-B", 40.5, -75.25, "A LONG COMMENT CUT", 1, 0), "upload: waypoint 1")
    send(wpt(0x23, "TOWER", -33.5, 151.25, "RADIO", 14, 2), "upload: waypoint 2")
    send(EOF(7), "upload: waypoint terminator")
    send(COUNT(3), "upload: number of route records")
    send(rec(0x1D, [5] + text("HIKING", 20)), "upload: route header")
    send(wpt(0x1E, "START", 40.0, -105.0, "", 0, 1), "upload: route point 1")
    send(wpt(0x1E, "TOP", 40.25, -105.5, "", 7, 1), "upload: route point 2")
    send(EOF(4), "upload: route terminator")
    send(COUNT(3), "upload: number of track points")
    for lat, flag in [(40.0, 1), (40.1, 0), (40.2, 1)]:
        send([0x22, 13] + list(struct.pack("<iiIB", semi(lat), semi(-105.0), T0, flag)), "upload: track point")
    send(EOF(6), "upload: track terminator")
    # A data 10h 03h inside a frame does not end it.
    send(COUNT(0x0310), "upload: count 0310h")
    send([0x1F, 42] + list(struct.pack("<H10f", 900, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)), "upload: almanac")
    send(EOF(1), "upload: almanac terminator")
    # Light E0h makes the checksum 10h, sent doubled.
    host.send(rec(0x0F, [0xE0]))
    check(frame(rec(0x0F, [0xE0])) == bytes([0x10, 0x0F, 0x01, 0xE0, 0x10, 0x10, 0x10, 0x03]), "stuffed checksum")
    expect(host, ACK(0x0F), "light")
    send(rec(0x0B, [9]), "contrast")
    send(CMD(8), "power off")
    host.send(rec(0xFE, [0x20]))
    check(host.read_record(timeout=1.0) is None, "switched off: no answer")
    host.close()
    check(sim.stop() == 0, "upload: exit code")
    lines = open(saved).read().splitlines() if os.path.exists(saved) else []
    zero = "Sun Dec 31 00:00:00 1989"
    day = "Wed May 28 19:44:04 1997"
    expected = [
        "# uploaded to the receiver simulator",
        "W  HOME-B N40 30.0000 W075 15.0000 %s A LONG COMMENT C;b;N" % zero,
        "W  TOWER  S33 30.0000 E151 15.0000 %s RADIO;o;C" % zero,
        "R  05 HIKING",
        "W  START  N40 00.0000 W105 00.0000 %s ;a;S" % zero,
        "W  TOP    N40 15.0000 W105 30.0000 %s ;h;S" % zero,
        "E  05",
        "N  New Track Start",
        "T  N40 00.0000 W105 00.0000 %s" % day,
        "T  N40 06.0000 W105 00.0000 %s" % day,
        "N  New Track Start",
        "T  N40 12.0000 W105 00.0000 %s" % day,
    ]
    check(lines[:len(expected)] == expected, "saved uploads:\n%s" % "\n".join(lines[:len(expected)]))
    alm = [l for l in lines if l.startswith("@almanac ")]
    check(len(alm) == 32 and alm[0] == "@almanac 1 900 " + " ".join("%.9e" % v for v in range(1, 11)),
          "saved almanac %s" % alm[:1])
    check(alm[1:2] == ["@almanac 2 65535 " + " ".join(["0.000000000e+00"] * 10)], "almanac without data %s" % alm[1:2])
    check(lines[-3:] == ["@light 224", "@contrast 9", "@power-off"], "saved device commands %s" % lines[-3:])


def test_faults():
    # Packets: 1 ACK, 2 ID (identify); 3 ACK, 4 number of records, 5 and 6 the waypoints, 7 EOF.
    clean = HOME + HOME_TAIL[3]
    wire = frame([0x23, 60] + clean)
    for opts, what in [(["--corrupt", "23/1"], "data"), (["--corrupt", "5,id"], "id"),
                       (["--corrupt", "23/1,size"], "size"), (["--corrupt", "23/1,checksum"], "checksum"),
                       (["--drop", "5"], "drop")]:
        sim = start("--class", "3", *opts)
        host = Host(sim.device)
        identify(host, what)
        host.send(CMD(7))
        host.read_record()
        host.read_record()
        host.send(ACK(0x23))
        got = host.read_record()
        check(got and got[0] == "bad", "%s: the first waypoint fails its checksum (%s)" % (what, got))
        if what == "drop":
            check(got and len(got[1]) == len(wire) - 1, "drop: one byte fewer on the wire")
        host.send(NAK(0x23))
        expect(host, [0x23, 60] + clean, what + ": the repeat after the NAK")
        host.close()
        sim.stop()

    sim = start("--class", "3", "--garbage", "23/1", "--double", "23/2")
    host = Host(sim.device)
    identify(host, "garbage")
    host.send(CMD(7))
    host.read_record()
    host.read_record()
    host.send(ACK(0x23))
    check(host.read_bytes() == b"GAR" + wire, "garbage before the first waypoint")
    host.send(ACK(0x23))
    second = host.read_bytes()
    check(len(second) % 2 == 0 and second[:len(second) // 2] == second[len(second) // 2:] and second.startswith(b"\x10\x23"),
          "the second waypoint twice")
    host.close()
    sim.stop()

    sim = start("--class", "3", "--unknown", "23/1,99")
    host = Host(sim.device)
    identify(host, "unknown id")
    host.send(CMD(7))
    host.read_record()
    host.read_record()
    host.send(ACK(0x23))
    expect(host, [0x99, 60] + clean, "record id 99h in place of the waypoint")
    host.close()
    sim.stop()

    sim = start("--class", "3", "--silent-from", "4")
    host = Host(sim.device)
    identify(host, "silent")
    host.send(CMD(7))
    expect(host, ACK(0x0A), "silent: the ACK before the silence")
    check(host.read_bytes(timeout=1.0) == b"", "silent: nothing from packet 4 on")
    host.send(rec(0xFE, [0x20]))
    check(host.read_bytes(timeout=1.0) == b"", "silent: still nothing")
    host.close()
    sim.stop()

    sim = start("--class", "3", "--nak", "2", "--nak-uploads", "1")
    host = Host(sim.device)
    identify(host, "nak")
    for k in range(2):
        host.send(CMD(7))
        expect(host, NAK(0x0A), "NAK of command %d" % (k + 1))
    host.send(CMD(7))
    expect(host, ACK(0x0A), "the third command is acknowledged")
    expect(host, COUNT(2), "then the number of waypoints")
    host.send(COUNT(1))
    expect(host, NAK(0x1B), "NAK of the first upload record")
    host.send(COUNT(1))
    expect(host, ACK(0x1B), "the upload record again")
    host.close()
    sim.stop()

    sim = start("--class", "3", "--disappear", "2")
    host = Host(sim.device)
    identify(host, "disappear")
    check(host.read_bytes(timeout=1.0) == b"", "disappear: nothing after the ID record")
    try:
        sim.proc.wait(timeout=5)
    except Exception:
        pass
    check(sim.proc.poll() == 0, "disappear: the simulator has ended with code 0")
    host.close()
    sim.stop()

    # Without --stay the simulator ends when the host closes the port.
    sim = start("--class", "3")
    host = Host(sim.device)
    identify(host, "close")
    host.close()
    try:
        sim.proc.wait(timeout=5)
    except Exception:
        pass
    check(sim.proc.poll() == 0, "the simulator ends with code 0 when the host closes the port")
    sim.stop()


def test_newer():
    """An eTrex Legend: extended product and capability records after the ID record, one
    per ACK of the host; waypoints in D108, tracks with D310 headers and D301 points; an
    upload in those layouts saved with what the text line cannot hold."""
    sim = start("--class", "legend", "--ext-product", "--save", os.path.join(WORK, "newer.txt"))
    host = Host(sim.device)
    idrec = identify(host, "legend")
    check(idrec == rec(0xFF, [179, 0, 370 & 0xFF, 370 >> 8] + list(b"eTrex Legend Software Version 3.70\0")),
          "legend: ID record %s" % (idrec,))
    host.send(GENERIC_ACK)
    expect(host, rec(0xF8, list(b"SIMULATED RECEIVER\0NO MAPS LOADED\0")), "legend: extended product record")
    host.send(GENERIC_ACK)
    words = "P000 L001 A010 A100 D108 A201 D202 D108 D210 A301 D310 D301 A500 D500 A600 D600 A700 D700"
    expect(host, rec(0xFD, sum(([ord(w[0]), int(w[1:]) & 0xFF, int(w[1:]) >> 8] for w in words.split()), [])),
           "legend: capability record")
    host.send(GENERIC_ACK)
    check(host.read_record(timeout=0.5) is None, "legend: nothing after the capability record")
    wpts = download(host, 7, 0x23, "legend waypoints")
    no = list(struct.pack("<f", 1.0e25))
    # Home (25) is symbol 10, display 5 the code 2; default colour, attributes 60h.
    home = ([0x00, 0xFF, 2, 0x60, 10, 0] + [0] * 6 + [0xFF] * 12 + list(struct.pack("<ii", semi(40.5), semi(-75.25)))
            + no * 3 + list(b"    ") + list(b"HOME\0MY HOUSE\0") + [0] * 4)
    check(wpts[:1] == [rec(0x23, home)], "legend: first waypoint %s, expected %s" % (wpts[:1], [rec(0x23, home)]))
    recs = download(host, 6, 0x22, "legend track")
    check([r[0] for r in recs] == [0x63, 0x22, 0x22, 0x22, 0x63, 0x22, 0x22], "legend track records %s" % recs)
    check(recs[0] == rec(0x63, [1, 0xFF] + list(b"TRACK 01\0")), "legend track header %s" % recs[:1])
    check(recs[1] == rec(0x22, list(struct.pack("<iiI", semi(40 + 1 / 60), semi(-(105 + 16 / 60)), T0)) + no * 2 + [1]),
          "legend first track point %s" % recs[1:2])
    # Upload: a D108 waypoint with a long name, an altitude and a symbol no map code has.
    up = ([0x00, 0xFF, 1, 0x60] + list(struct.pack("<H", 8255)) + [0] * 6 + [0xFF] * 12
          + list(struct.pack("<iifff", semi(45.0), semi(-45.0), 1650.5, 1.0e25, 1.0e25)) + list(b"    ")
          + list(b"Trailhead North\0Parking by the gate\0") + [0] * 4)
    host.send(rec(0x1B, [1, 0]))
    expect(host, ACK(0x1B), "legend upload: ACK of the count")
    host.send(rec(0x23, up))
    expect(host, ACK(0x23), "legend upload: ACK of the waypoint")
    host.send(EOF(7))
    expect(host, ACK(0x0C), "legend upload: ACK of the end")
    host.close()
    check(sim.stop() == 0, "legend: exit code")
    lines = open(os.path.join(WORK, "newer.txt")).read().split("\n")
    check(lines[1:6] == ["W  Trailh N45 00.0000 W045 00.0000 Sun Dec 31 00:00:00 1989 Parking by the gate;;1",
                         "@ident Trailhead North", "@alt 1650.5", "@symbol 8255", ""],
          "legend upload saved as %r" % lines[1:6])


def main():
    global GPSSIM, WORK
    ap = argparse.ArgumentParser()
    ap.add_argument("--gpssim", required=True)
    GPSSIM = ap.parse_args().gpssim
    with tempfile.TemporaryDirectory() as WORK:
        for t in [test_classes, test_id_options, test_models, test_wire_and_requests, test_uploads, test_faults,
                  test_newer]:
            t()
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("gpssim self-test: all good")
    return 0


if __name__ == "__main__":
    sys.exit(main())
