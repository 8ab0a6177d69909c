// SPDX-License-Identifier: MIT
#include "converter/formats/table.h"

#include <cctype>
#include <cstring>

#include "converter/core/format.h"
#include "converter/core/messages.h"
#include "converter/core/run.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/formats/columns.h"
#include "converter/formats/fugawi.h"
#include "converter/formats/geojson.h"
#include "converter/formats/gpl.h"
#include "converter/formats/gpx.h"
#include "converter/formats/kml.h"
#include "converter/formats/lowrance.h"
#include "converter/formats/navigate.h"
#include "converter/formats/streetatlas.h"
#include "converter/gps/gps.h"
#include "converter/text/helpers.h"
#include "converter/text/reader.h"
#include "converter/text/writer.h"
#include "platform/converter/console.h"

namespace {

// ---- the receiver: "G45" names

InputKind detect_receiver_input(const std::string& up);

void detect_receiver_output(const std::string& name, const std::string& up) {
    if (!run.receiver_identified) {
        if (!run.port_open) open_gps_port();
        request_receiver_id();
    }
    char c = up.size() > 3 ? up[3] : '\0';
    if (c == '\0') {
        // plain upload
    } else if (c == 'O') {
        run.power_off_count += 1;
    } else if (c == 'L') {
        run.light_level = static_cast<int>(parse_int(std::string_view(up).substr(4)));
    } else if (c == 'C') {
        run.contrast = static_cast<int>(parse_int(std::string_view(up).substr(4)));
    } else {
        err_printf("'-o %s' is not a valid g45 output command.\n", name.c_str());
    }
}

void read_receiver(std::FILE*, const std::string&) {
    open_gps_port();
    gps_download();
    if (!run.data_read_printed && run.receiver_identified && run.text_output &&
        (!store.waypoints.empty() || !store.proximity.empty() || store.track_count > 0)) {
        // The listing's first line: it goes where the listing goes.
        console_listing(true);
        out_printf("# Data read from : %s\n", receiver_description().c_str());
        console_listing(false);
        run.data_read_printed = 1;
    }
    if (run.port_stats) print_port_stats();
}

void write_receiver(const std::string&) { gps_upload(); }

// ---- files found by content: the almanac and the text file

void read_almanac(std::FILE* file, const std::string&) {
    if (!run.port_open) open_gps_port();
    doSAlmanac(file);
}

void read_text(std::FILE* file, const std::string& name) { read_text_file(file, name); }

// ---- files found by extension

// The reader (or the failed header check) closes the file.
void read_sa3(std::FILE* file, const std::string& name) {
    if (check_sa_header(file, name) != -1) read_sa_items(file, name, false);
}
void read_sa45(std::FILE* file, const std::string& name) {
    if (check_sa_header(file, name) != -1) read_sa_items(file, name, true);
}

void read_low(std::FILE*, const std::string& name) {
    std::FILE* f = open_input(name);
    read_lowrance(f, name);
    std::fclose(f);   // the Lowrance reader leaves its file open
}

void read_clg(std::FILE*, const std::string& name) { read_routes_clg(name); }
void read_gpx_file(std::FILE*, const std::string& name) { read_gpx(name); }

void write_sa4_file(const std::string& name) { write_sa4(name, false); }
void write_sa5_file(const std::string& name) { write_sa4(name, true); }

using K = InputKind;
constexpr unsigned kSa = kDatedInput | kNeedsMapExtent;

constexpr FormatRow kRows[] = {
    // name, description,
    //   prefix  ext     magic   kind  flags  reader  writer  receiver: requests, hooks  needs inputs
    {"GPS", "a Garmin receiver on the serial port",
     "G45", nullptr, nullptr, K::receiver, kWritesDetails, read_receiver, write_receiver,
     "TWRDIPAXV", detect_receiver_input, detect_receiver_output, false},
    {"SA3", "Street Atlas map file, version 3",
     nullptr, ".SA3", nullptr, K::sa3, kSa | kDropsRouteWaypoints, read_sa3, write_sa3,
     nullptr, nullptr, nullptr, true},
    {"SA4", "Street Atlas map file, version 4",
     nullptr, ".SA4", nullptr, K::sa4, kSa | kDropsRouteWaypoints, read_sa45, write_sa4_file,
     nullptr, nullptr, nullptr, true},
    {"SA5", "Street Atlas map file, version 5",
     nullptr, ".SA5", nullptr, K::sa5, kSa, read_sa45, write_sa5_file,
     nullptr, nullptr, nullptr, true},
    {"Lowrance", "Lowrance waypoint, route and icon file",
     nullptr, ".LOW", nullptr, K::low, kWrittenFirst, read_low, write_lowrance,
     nullptr, nullptr, nullptr, true},
    {"Navigate", "Navigate route catalogue (routes.clg)",
     nullptr, ".CLG", nullptr, K::clg, kSeeksInput, read_clg, write_routes_clg,
     nullptr, nullptr, nullptr, true},
    {"Fugawi track", "Fugawi track file",
     nullptr, ".FTR", nullptr, K::ftr, kDatedInput, read_fugawi_track, write_fugawi_track,
     nullptr, nullptr, nullptr, true},
    {"Fugawi waypoints", "Fugawi waypoint file",
     nullptr, ".FWP", nullptr, K::fwp, kDatedInput, read_fugawi_waypoints, write_fugawi_waypoints,
     nullptr, nullptr, nullptr, true},
    {"GPL", "GPL track file",
     nullptr, ".GPL", nullptr, K::gpl, kDatedInput, read_gpl, write_gpl,
     nullptr, nullptr, nullptr, true},
    {"GPX", "GPS exchange format, XML",
     nullptr, ".GPX", nullptr, K::gpx, kGeneratedHelp | kHoldsAnyStore | kWritesDetails, read_gpx_file, write_gpx,
     nullptr, nullptr, nullptr, true},
    {"KML", "Keyhole Markup Language 2.2, for Google Earth and other map programs",
     nullptr, ".KML", nullptr, K::none, kGeneratedHelp | kHoldsAnyStore | kWritesDetails, nullptr, write_kml,
     nullptr, nullptr, nullptr, true},
    {"GeoJSON", "GeoJSON (RFC 7946), for web maps and GIS programs",
     nullptr, ".GEOJSON", nullptr, K::none, kGeneratedHelp | kHoldsAnyStore | kWritesDetails, nullptr, write_geojson,
     nullptr, nullptr, nullptr, true},
    {"Proj", "Proj column export",
     nullptr, ".PRJ", nullptr, K::none, 0, nullptr, write_prj,
     nullptr, nullptr, nullptr, true},
    {"X80", "column export",
     nullptr, ".X80", nullptr, K::none, 0, nullptr, write_x80,
     nullptr, nullptr, nullptr, true},
    {"Garmin64", "Garmin64 column export",
     nullptr, ".G64", nullptr, K::none, 0, nullptr, write_g64,
     nullptr, nullptr, nullptr, true},
    {"WTT", "text waypoint file",
     nullptr, ".WTT", nullptr, K::none, 0, nullptr, write_wtt,
     nullptr, nullptr, nullptr, true},
    {"almanac", "almanac text file, uploaded to the receiver",
     nullptr, nullptr, "****", K::almanac, 0, read_almanac, nullptr,
     nullptr, nullptr, nullptr, true},
    {"text", "text waypoint file",
     nullptr, nullptr, nullptr, K::text, 0, read_text, nullptr,
     nullptr, nullptr, nullptr, true},
};

InputKind detect_receiver_input(const std::string& up) {
    run.inputs_recognised += 1;
    if (!run.receiver_identified) {
        if (!run.port_open) open_gps_port();
        download_receiver_id();
    }
    char c = up.size() > 3 ? up[3] : '\0';
    const char* letters = kRows[0].requests;
    const char* hit = c ? std::strchr(letters, c) : nullptr;
    if (!hit) {
        run.inputs_recognised -= 1;
        return InputKind::bad_receiver_request;
    }
    run.gps_request = static_cast<int>(hit - letters) + 1;
    if (c == 'P') {
        long n = parse_int(std::string_view(up).substr(4));
        run.gps_interval = static_cast<int32_t>(n < 0 ? 0 : n > 0x7fffffffL ? 0x7fffffffL : n);
    }
    return InputKind::receiver;
}

}  // namespace

std::span<const FormatRow> format_table() { return kRows; }

const FormatRow* format_for_kind(InputKind kind) {
    for (const FormatRow& row : kRows)
        if (row.read && row.kind == kind) return &row;
    return nullptr;
}

const FormatRow* format_for_prefix(std::string_view upper_name) {
    for (const FormatRow& row : kRows)
        if (row.prefix && upper_name.substr(0, std::strlen(row.prefix)) == row.prefix) return &row;
    return nullptr;
}

const FormatRow* format_for_extension(std::string_view extension, bool want_reader) {
    for (const FormatRow& row : kRows)
        if (row.extension && (want_reader ? row.read != nullptr : row.write != nullptr) &&
            extension == row.extension)
            return &row;
    return nullptr;
}

void print_generated_help(bool inputs) {
    for (const FormatRow& row : kRows) {
        if (!(row.flags & kGeneratedHelp) || !row.extension) continue;
        if (!(inputs ? row.read != nullptr : row.write != nullptr)) continue;
        std::string ext = row.extension;
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out_printf(" %s <fname> - %s: %s (?%s)\n", inputs ? "-i" : "-o", row.name, row.description,
                   ext.c_str());
    }
}

void prepare_outputs() {
    // The map extent costs a pass over the track temp file: only for the rows that use it.
    for (const std::string& name : run.outputs) {
        const FormatRow* row = format_for_extension(extension_of(name), false);
        if (row && (row->flags & kNeedsMapExtent)) {
            compute_map_extent();
            return;
        }
    }
}

void write_listing() {
    reset_attribute_lines();
    write_text_listing();
}
