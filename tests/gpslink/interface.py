#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A receiver whose interface is not set to Garmin, end to end: bytes arrive but
never a Garmin packet, and the run ends with the line that says how to set the
receiver just before its last message. A receiver that sends nothing, and one
that sent good packets before it fell silent, get no such line.

    interface.py --qarn build/qarn --gpssim build/tools/gpssim/gpssim

The cases run at once, each with its own simulator; they wait for the link's
time-outs, not for the clock.
"""

import argparse
import os
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
import run  # noqa: E402

HINT = ("No Garmin packet in the bytes received: the receiver's interface must be set to Garmin "
        "(GRMN/GRMN) at 9600 bit/s\n")
# A download the link ends says first how many items came in before it failed.
NONE_RECEIVED = "Items received before the link failed: 0\n"

CASES = [
    # NMEA sentences at 4800 bit/s read at 9600: protocol errors, then no ACK to the command.
    run.Case("nmea-4800", ["-i", "G45W"], sim=["--interface", "nmea4800"], rc=6, stdout=[],
             stderr_start="GPS communication protocol error length:254\n",
             stderr_end=HINT + "Too many NAKS in getGPSstart\n" + run.PORT_LINE, timeout=120),
    # The same at the right rate, to an upload: the text itself, then no ACK to the count.
    run.Case("nmea-upload", ["-i", run.UPLOAD, "-o", "G45"], sim=["--interface", "nmea,0.5"], rc=6,
             stdout=None, stderr_start="GPS communication protocol error length:254\n24  47  50  ",
             stderr_end=HINT + "Too many NAKS in send_num_points -- aborting\n" + run.PORT_LINE, timeout=120),
    # One burst of sentences, then nothing for a minute: the receiver does not respond.
    run.Case("nmea-then-silence", ["-i", "G45W"], sim=["--interface", "nmea,60"], rc=5, stdout=[],
             stderr=NONE_RECEIVED + HINT + "GPS Receiver not responding.\n" + run.PORT_LINE, timeout=120),
    # No byte at all: the message alone.
    run.Case("silent-from-start", ["-i", "G45W"], sim=["--silent-from", "1"], rc=5, stdout=[],
             stderr=NONE_RECEIVED + "GPS Receiver not responding.\n" + run.PORT_LINE, timeout=120),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qarn", required=True)
    ap.add_argument("--gpssim", required=True)
    args = ap.parse_args()
    qarn, gpssim = os.path.abspath(args.qarn), os.path.abspath(args.gpssim)

    def one(case):
        try:
            run.run_case(case, qarn, gpssim)
        except Exception as e:  # a case that cannot run fails, it does not vanish
            run.fail(case, "%s: %s" % (type(e).__name__, e))

    threads = [threading.Thread(target=one, args=(c,)) for c in CASES]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if run.failures:
        print("%d passed, %d failed" % (len(CASES) - len({n for n, _ in run.failures}),
                                        len({n for n, _ in run.failures})))
        return 1
    print("%d passed, 0 failed" % len(CASES))
    return 0


if __name__ == "__main__":
    sys.exit(main())
