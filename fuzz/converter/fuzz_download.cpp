// The download sequences: byte 0 picks the receiver's model class (bit 7:
// not identified yet, for the software ID request), byte 1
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
    const int model_class = (data[0] & 0x7F) % 13;
    const int request = 1 + data[1] % 9;
    std::vector<uint8_t> script(data + 2, data + size);
    fuzzport::begin(script, false);
    fuzzh::guarded([&] {
        open_gps_port();
        receiver.model_class = model_class;
        run.receiver_identified = (data[0] & 0x80) ? 0 : 1;
        run.gps_request = request;
        run.gps_interval = 0;   // a repeating position report waits for a key
        gps_download();
    });
    fuzzport::end();
    fuzzh::reset_state();
    return 0;
}
