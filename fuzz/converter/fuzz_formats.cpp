// SPDX-License-Identifier: MIT
// Every reader of the table of formats. Byte 0 picks the row by its input
// kind number (3 SA3, 6 SA4, 12 SA5, 7 Lowrance, 5 routes.clg, 11 Fugawi
// track, 10 Fugawi waypoints, 8 GPL, 13 GPX, 4 almanac, 1 text); byte 1:
// bit 0 the track temp file (-f 0), bit 1 -s, bit 2 the store written out
// again by the same row's writer, bit 3 the store written as KML and GeoJSON
// and read back (maps_check.h): both parse, with as many Placemarks as
// features and every track point in each. The rest is the file. As in a run, the
// dated rows and the rows found by content get the file opened (here in
// memory); the others open their name themselves (here a file in the
// scratch directory).
#include <cstdint>
#include <cstdio>
#include <string>

#include <fstream>
#include <sstream>

#include "converter/core/run.h"
#include "converter/formats/geojson.h"
#include "converter/formats/kml.h"
#include "converter/formats/table.h"
#include "fake_port.h"
#include "harness.h"
#include "maps_check.h"

namespace {

const FormatRow* row_of(uint8_t kind) {
    for (const FormatRow& row : format_table())
        if (row.read && !row.prefix && static_cast<int>(row.kind) == kind) return &row;
    return nullptr;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string file_text(const char* name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The store as KML and GeoJSON, read back with the same counts.
void write_maps() {
    std::remove("out.kml");
    std::remove("out.geojson");
    run.outputs = {"out.kml", "out.geojson"};
    run.cur_output_name = "out.kml";
    write_kml("out.kml");
    run.cur_output_name = "out.geojson";
    write_geojson("out.geojson");
    std::FILE* probe = std::fopen("out.kml", "rb");
    if (!probe) return;   // an empty store: no output
    __real_fclose(probe);
    mapcheck::KmlCounts kml = mapcheck::read_kml(file_text("out.kml"));
    const std::string geojson = file_text("out.geojson");
    mapcheck::Json json(geojson);
    json.parse();
    if (kml.placemarks != json.features) mapcheck::fail("KML Placemarks and GeoJSON features differ");
    if (kml.track_positions != store.track_count) mapcheck::fail("KML track positions");
    if (json.track_positions != store.track_count) mapcheck::fail("GeoJSON track positions");
}

void write_back(const FormatRow& row, bool same_row, bool maps) {
    if (store.track_temp_mode) reopen_track_temp_for_reading();
    if (!run.no_sort && store.waypoints.size() >= 2) sort_and_dedupe(store.waypoints);
    if (store.proximity.size() >= 2) sort_and_dedupe(store.proximity);
    cur_item.route_mode = false;
    clean_proximity();
    const std::string name = "out" + (row.extension ? lower(row.extension) : std::string(".txt"));
    run.outputs = {name};
    run.cur_output_name = name;
    prepare_outputs();
    if (store.track_count > 0) count_track_segments();
    count_route_points();
    if (same_row && row.write) row.write(name);
    if (maps) write_maps();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    const FormatRow* row = row_of(data[0]);
    if (!row) return 0;
    const uint8_t flags = data[1];
    data += 2;
    size -= 2;
    fuzzh::enter_scratch_dir();
    fuzzh::reset_state();
    const bool almanac = row->kind == InputKind::almanac;
    if (almanac) fuzzport::begin({}, true);
    const std::string name = "in" + (row->extension ? lower(row->extension) : std::string(".txt"));
    run.inputs = {name};
    run.cur_input_name = name;
    if (flags & 2) run.no_sort = 1;
    const bool opened_for_reader = (row->flags & kDatedInput) || !row->extension;
    if (!opened_for_reader) {
        std::FILE* out = std::fopen(name.c_str(), "wb");
        if (!out) return 0;
        if (size) std::fwrite(data, 1, size, out);
        __real_fclose(out);
    }
    {
        fuzzh::InputFile in(data, size);
        fuzzh::guarded([&] {
            if (flags & 1) {
                run.track_capacity = 0;
                if (!open_track_temp_for_writing()) return;
            }
            // a dated input's items without a date take the file's: a fixed one here
            if (row->flags & kDatedInput) set_item_date(0x22bc, 0x9e82, -28800);
            row->read(opened_for_reader ? in.file : nullptr, name);
            if (((flags & 4) && row->write) || (flags & 8)) write_back(*row, (flags & 4) != 0, (flags & 8) != 0);
        });
    }
    if (almanac) fuzzport::end();
    fuzzh::reset_state();
    return 0;
}
