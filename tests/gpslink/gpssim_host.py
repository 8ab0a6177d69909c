# SPDX-License-Identifier: MIT
"""A minimal Garmin host for tests: opens the simulator's device, frames and
unframes records. Used by the simulator's own tests; qarn is the host of the
end-to-end tests."""

import os
import select
import signal
import subprocess
import time
import tty

DLE, ETX = 0x10, 0x03


def checksum(record):
    return (-sum(record)) & 0xFF


def frame(record):
    """record: id, size, data (list of ints) -> wire bytes."""
    out = [DLE]
    for b in list(record) + [checksum(record)]:
        out.append(b)
        if b == DLE:
            out.append(DLE)
    return bytes(out + [DLE, ETX])


def rec(rid, data=()):
    data = list(data)
    return [rid, len(data)] + data


class Simulator:
    """Starts gpssim with the given options; .device is its pseudo-terminal."""

    def __init__(self, gpssim, args, timeout=10):
        self.proc = subprocess.Popen([gpssim] + list(args), stdout=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL)
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        line = self.proc.stdout.readline().decode().strip() if ready else ""
        if not line.startswith("/dev/"):
            self.stop()
            raise RuntimeError("gpssim did not print its device (got %r)" % line)
        self.device = line

    def stop(self, sig=signal.SIGTERM, timeout=10):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None
        return self.proc.returncode


class Host:
    def __init__(self, device):
        self.fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.pending = b""

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def send(self, record):
        os.write(self.fd, frame(record))

    def send_raw(self, data):
        os.write(self.fd, bytes(data))

    def read_bytes(self, timeout=2.0):
        """Everything that arrives until `timeout` seconds of silence."""
        out = b""
        while True:
            ready, _, _ = select.select([self.fd], [], [], timeout)
            if not ready:
                return out
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                return out
            if not chunk:
                return out
            out += chunk
            timeout = min(timeout, 0.3)

    def read_frame(self, timeout=3.0):
        """The next complete frame as (raw wire bytes, unstuffed id..checksum), or None."""
        deadline = time.monotonic() + timeout
        while True:
            f = self._take_frame()
            if f:
                return f
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.fd], [], [], left)
            if not ready:
                return None
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                return None
            if not chunk:
                return None
            self.pending += chunk

    def _take_frame(self):
        b = self.pending
        start = b.find(bytes([DLE]))
        if start < 0:
            return None
        body, i = [], start + 1
        while i < len(b):
            if b[i] == DLE:
                if i + 1 >= len(b):
                    return None
                if b[i + 1] == DLE:
                    body.append(DLE)
                    i += 2
                    continue
                if b[i + 1] == ETX:
                    raw = b[:i + 2]
                    self.pending = b[i + 2:]
                    return raw, body
                body.append(b[i])     # a lone DLE: keep it, the checksum will tell
                i += 1
                continue
            body.append(b[i])
            i += 1
        return None

    def read_record(self, timeout=3.0):
        """The next good record as [id, size, data...] (checksum checked), or None."""
        f = self.read_frame(timeout)
        if f is None:
            return None
        raw, body = f
        if len(body) < 3 or sum(body) & 0xFF or body[1] != len(body) - 3:
            return ("bad", raw)
        return body[:-1]
