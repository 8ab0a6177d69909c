// The GPX reader, which opens its input by name; byte 0 picks the track store
// (bit 0: the temp file of -f 0), -s (bit 1) and whether the store is then
// written out as GPX again (bit 2).
#include <cstdint>
#include <cstdio>

#include "converter/formats/gpx.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    fuzzh::enter_scratch_dir();
    fuzzh::reset_state();
    std::FILE* out = std::fopen("in.gpx", "wb");
    if (!out) return 0;
    if (size > 1) std::fwrite(data + 1, 1, size - 1, out);
    __real_fclose(out);
    run.cur_input_name = "in.gpx";
    if (flags & 2) run.no_sort = 1;
    fuzzh::guarded([&] {
        if (flags & 1) {
            run.track_capacity = 0;
            if (!open_track_temp_for_writing()) return;
        }
        read_gpx(13);
        if (flags & 4) {
            if (store.track_temp_mode) reopen_track_temp_for_reading();
            if (!run.no_sort && store.waypoints.size() >= 2) sort_and_dedupe(store.waypoints);
            if (store.proximity.size() >= 2) sort_and_dedupe(store.proximity);
            if (store.track_count > 0) count_track_segments();
            count_route_points();
            run.cur_output_name = "out.gpx";
            write_gpx();
        }
    });
    fuzzh::reset_state();
    return 0;
}
