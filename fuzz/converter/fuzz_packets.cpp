// SPDX-License-Identifier: MIT
// The receiver's packet stream: the input (after its first byte, which picks
// the receiver's model class, 13 one that announces its layouts in a
// capability record of the stream) is what the receiver sends; every packet goes
// through the packet layer (unframing, checksums, NAKs, re-sends) and every
// good one through dispatch_record, until the receiver falls silent.
#include <vector>

#include "converter/gps/packet.h"
#include "converter/gps/records.h"
#include "converter/gps/gps.h"
#include "fake_port.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    fuzzh::enter_scratch_dir();
    fuzzh::reset_state();
    int model_class = (data[0] & 0x7F) % 14;
    bool identified = data[0] & 0x80;
    std::vector<uint8_t> script(data + 1, data + size);
    fuzzport::begin(script, false);
    fuzzh::guarded([&] {
        open_gps_port();
        receiver.model_class = model_class;
        run.receiver_identified = identified ? 1 : 0;
        // Each packet the receiver sends; a silence ends the exchange.
        for (int i = 0; i < 1000; ++i) {
            receive_packet(0);
            if (packet.gps_no_response) break;
            dispatch_record();
            if (!run.receiver_identified && received_id() == kRecId) identify_receiver();
        }
    });
    fuzzport::end();
    fuzzh::reset_state();
    return 0;
}
