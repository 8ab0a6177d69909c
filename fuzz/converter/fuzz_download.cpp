// SPDX-License-Identifier: MIT
// The download sequences: byte 0 picks the receiver's model class (bit 7:
// not identified yet, for the software ID request; 13 a receiver that
// announced D108, D109 or D110 layouts by bits 4-5 of byte 1, track headers
// D310-D312 by bits 6-7 of byte 1, track points D300-D304 by bits 4-6 of
// byte 0), byte 1
// the request (tracks, waypoints, routes, software ID, time, position once,
// almanac, proximity waypoints, voltages); the rest is what the receiver
// sends, whatever the converter asks. Covers getGPSstart, the record loops
// with their NAKs, repeated packets and bad-record limits, and the ends of
// transfer, until the script runs out and the receiver falls silent.
#include <vector>

#include "converter/core/settings.h"
#include "converter/gps/gps.h"
#include "converter/gps/records.h"
#include "fake_port.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    fuzzh::enter_scratch_dir();
    fuzzh::reset_state();
    const int model_class = (data[0] & 0x7F) % 14;
    const int request = 1 + data[1] % 9;
    std::vector<uint8_t> script(data + 2, data + size);
    fuzzport::begin(script, false);
    fuzzh::guarded([&] {
        open_gps_port();
        receiver.model_class = model_class;
        if (model_class == kAnnouncedClass) {
            // A201 routes with links, A301 tracks with headers, A400 proximity waypoints.
            const uint16_t d = static_cast<uint16_t>(108 + (data[1] >> 4) % 3);
            const uint16_t header = static_cast<uint16_t>(310 + (data[1] >> 6) % 3);
            const uint16_t point = static_cast<uint16_t>(300 + ((data[0] >> 4) & 7) % 5);
            const uint16_t entries[][2] = {{'A', 100}, {'D', d},      {'A', 201}, {'D', 202},   {'D', d},
                                           {'D', 210}, {'A', 301},    {'D', header}, {'D', point}, {'A', 400},
                                           {'D', d}};
            std::vector<uint8_t> array;
            for (const auto& e : entries) {
                array.push_back(static_cast<uint8_t>(e[0]));
                array.push_back(static_cast<uint8_t>(e[1] & 0xff));
                array.push_back(static_cast<uint8_t>(e[1] >> 8));
            }
            receiver.layouts = read_protocol_array(array);
        }
        run.receiver_identified = (data[0] & 0x80) ? 0 : 1;
        run.gps_request = request;
        run.gps_interval = 0;   // a repeating position report waits for a key
        gps_download();
    });
    fuzzport::end();
    fuzzh::reset_state();
    return 0;
}
