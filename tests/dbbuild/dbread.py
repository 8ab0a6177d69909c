# SPDX-License-Identifier: MIT
"""A reader of the station database files, written from their documented
layouts, for the builder's script tests (independent of the builder's code)."""

import struct

A1 = " ,.-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
A2 = " ,-'0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"


def unpack(data, alphabet):
    out = ""
    for (w,) in struct.iter_unpack("<H", data):
        for c in (w // 1600, (w % 1600) // 40, w % 40):
            out += alphabet[c] if c < 40 else chr(c + 51)
    return out


def record(data):
    r = {}
    r["stationId"] = data[0:7].decode("ascii")
    r["coordQuality"] = chr(data[7])
    r["channelCode"] = data[8]
    r["classOffset"] = data[9:11].decode("ascii")
    r["community"] = data[11:30].decode("ascii")
    r["state"] = data[30:32].decode("ascii")
    r["call"] = unpack(data[32:36], A1)[:6]
    r["lat"], r["lon"], r["erp"] = struct.unpack("<fff", data[36:48])
    (r["haat"],) = struct.unpack("<h", data[48:50])
    r["status"] = unpack(data[50:52], A1)[:3]
    r["fileNumber"] = unpack(data[52:62], A1)[:14]
    r["kind"] = unpack(data[64:66], A1)[:3]
    r["longName"] = unpack(data[66:86], A2)[:29]
    (r["date"],) = struct.unpack("<H", data[86:88])
    (r["amsl"],) = struct.unpack("<h", data[90:92])
    r["make"] = unpack(data[92:94], A1)[:3]
    r["model"] = unpack(data[94:104], A1)[:14]
    (r["rotation"],) = struct.unpack("<h", data[104:106])
    return r


def records(folder):
    with open(folder + "/TVFMDATA.DTA", "rb") as f:
        data = f.read()
    assert len(data) % 106 == 0, "TVFMDATA.DTA is not a whole number of records"
    return [record(data[i:i + 106]) for i in range(0, len(data), 106)]


def number_at(line, offset):
    i = offset
    while i < len(line) and line[i:i + 1] == b" ":
        i += 1
    j = i
    while j < len(line) and line[j:j + 1].isdigit():
        j += 1
    return int(line[i:j]) if j > i else None


def index(folder, name):
    """{key: [record numbers]} of an index file, read as the viewer reads it."""
    layout = {"STATE.IDX": (2, 9, 2, 18), "CALL.IDX": (2, 9, 2, 18),
              "FREQ.IDX": (3, 10, None, 50), "GEO.IDX": (6, 12, 5, 50)}
    start_at, count_at, key_len, buffer = layout[name]
    with open(folder + "/" + name, "rb") as f:
        data = f.read()
    pos = data.index(b"\n") + 1
    first = data[:pos]
    n = number_at(first, 0)
    out = {}
    for _ in range(n):
        end = data.index(b"\n", pos) + 1
        line = data[pos:end]
        assert len(line) <= buffer - 1, "%s line too long: %r" % (name, line)
        pos = end
        key = str(number_at(line, 0)) if key_len is None else line[:key_len].decode("ascii")
        start, count = number_at(line, start_at), number_at(line, count_at)
        out[key] = list(struct.unpack("<%dH" % count, data[start:start + 2 * count]))
    return out


def last_record(folder):
    with open(folder + "/CALL.IDX", "rb") as f:
        return number_at(f.readline(), 4)
