// SPDX-License-Identifier: MIT
// Garmin frames as they go on the wire, for the test side only: the scripted receiver
// of the link tests (tests/converter/test_gps_peer.h) and the fake port of the fuzz
// targets (fuzz/converter/fake_port.h) both frame their records here, written from the
// framing rules and apart from the converter's own packet layer.
#pragma once
#include <cstdint>
#include <vector>

namespace garmin_frame {

constexpr std::uint8_t dle = 0x10;
constexpr std::uint8_t etx = 0x03;

// `record` is id, size, data. On the wire: DLE, the record and a checksum byte that
// brings the sum of both to 0 modulo 256, each 10h byte among them sent twice, DLE ETX.
inline std::vector<std::uint8_t> frame(const std::vector<std::uint8_t>& record) {
    unsigned sum = 0;
    for (std::uint8_t b : record) sum += b;
    std::vector<std::uint8_t> body = record;
    body.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    std::vector<std::uint8_t> wire{dle};
    for (std::uint8_t b : body) {
        wire.push_back(b);
        if (b == dle) wire.push_back(dle);
    }
    wire.push_back(dle);
    wire.push_back(etx);
    return wire;
}

}  // namespace garmin_frame
