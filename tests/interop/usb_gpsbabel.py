#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""gpsbabel and qarn against the simulator's newer receivers on an emulated USB bus.

    usb_gpsbabel.py --gpssim build/tools/gpssim/gpssim --qarn build/qarn

The checks of gpssim_newer_gpsbabel.py, with the receivers (eTrex Legend, GPSMAP 76,
holding gpssim_newer.txt) served by gpssim --usb as Garmin USB devices under
umockdev, gpsbabel reading and writing them with -f usb: / -F usb:, and qarn with
QARN_COM1=usb:, both through the real libusb: gpsbabel downloads the items with
the values written there, qarn downloads the same items from the same device, and
gpsbabel's upload reaches the receiver whole.

libusb polls the emulated device busily: ctest runs this alone (RUN_SERIAL).
Exits 77 (skipped) when gpsbabel is not installed.
"""

import os
import select
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
import gpssim_gpsbabel as base     # noqa: E402
import gpssim_newer_gpsbabel as newer  # noqa: E402

PRELOAD = "libumockdev-preload.so.0"
# Names the environment of the hosts (qarn, gpsbabel) carries while a simulator runs.
EMULATION = ("UMOCKDEV_DIR", "LD_PRELOAD", "ASAN_OPTIONS")


class UsbSimulator:
    """gpssim --usb in the place of the serial simulator: .device is "usb:", and while it
    runs the hosts this process starts find the emulated bus through their environment."""

    def __init__(self, gpssim, args, workdir):
        self.log = os.path.join(workdir, "gpssim.log")
        args = [a for a in args if a != "--stay"]      # the USB mode serves until a signal
        self.proc = subprocess.Popen([gpssim, "--usb", "--log", self.log] + args,
                                     stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        ready, _, _ = select.select([self.proc.stdout], [], [], 10)
        folder = self.proc.stdout.readline().decode().strip() if ready else ""
        if not os.path.isdir(folder):
            self.stop()
            sys.exit("gpssim --usb did not print its folder (got %r)" % folder)
        self.device = "usb:"
        self.saved_env = {k: os.environ.get(k) for k in EMULATION}
        os.environ["UMOCKDEV_DIR"] = folder
        os.environ["LD_PRELOAD"] = PRELOAD + (" " + self.saved_env["LD_PRELOAD"]
                                              if self.saved_env["LD_PRELOAD"] else "")
        asan = self.saved_env["ASAN_OPTIONS"]
        os.environ["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"

    def stop(self):
        for k, v in getattr(self, "saved_env", {}).items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode


if __name__ == "__main__":
    base.Simulator = UsbSimulator
    sys.exit(newer.main())
