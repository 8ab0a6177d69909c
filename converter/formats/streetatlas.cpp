// SPDX-License-Identifier: MIT
// Street Atlas files: the run-wide header record and counters, the
// coordinate conversion, and the map centre and magnitude that the run
// sequence computes once after the inputs. The reader is sa_reader.cpp, the
// writers sa_writer.cpp.
#include "converter/formats/streetatlas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string_view>
#include <sys/types.h>

#include "converter/core/detail.h"
#include "converter/core/format.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/formats/sa_layout.h"
#include "converter/text/helpers.h"

SaState sa_state;

const std::array<uint8_t, kSaTripHeader> sa_trip_header{
    0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xff, 0x3f, 0x00, 0x00, 0x02, 0x01, 0x00,
    0x00, 0x0a, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xff, 0x7f, 0x00, 0x00, 0x0a, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xff, 0x7f, 0x00, 0x00, 0x7e, 0x8e, 0x9f, 0x00};

SaHeaderRecord::SaHeaderRecord() {
    // The display block written when no SA file has been read: pieces at
    // their offsets, zeros between them.
    using namespace std::literals;
    struct Piece {
        size_t at;
        std::string_view bytes;
    };
    static constexpr Piece pieces[] = {
        {6, "\xf0\x3f"sv},
        {30, "\xf0\x3f\xff\x7f\x01\x00\x01\x00"sv},
        {42, "\x10\x27\x10\x27\x01\x00\x01\x00\x64\x19\x64\x19\xe4\x25\xe4\x25\x01\x00\x01\x00"
             "\xc8\x00\xc8\x00\xe4\x25\x20\x03\x01\x00\x01\x00"sv},
        {78, "\x4c\x1d\x10\x27\x01\x00\x01\x00\x4c\x1d"sv},
        {90, "\x10\x27\x10\x27\x01\x00\x01\x00\xc8\x00\xc8\x00\x20\x1c\x20\x03\x06\x00\x01\x00"
             "\x09" "Chain.chn" "\x09" "Chain.chn" "\x01\x00\x01\x00"sv},
    };
    for (const auto& p : pieces)
        for (size_t i = 0; i < p.bytes.size(); ++i)
            display[p.at + i] = static_cast<uint8_t>(p.bytes[i]);
}

void reset_sa_state() { sa_state = SaState{}; }

uint32_t sa_coord(double degrees) {
    // Truncated toward zero; values far outside the globe are clamped so the
    // conversion to an integer stays defined.
    double units = std::trunc(degrees * kSaUnitsPerDegree);
    if (!std::isfinite(units)) units = 0.0;
    units = std::clamp(units, -4.0e15, 4.0e15);
    return static_cast<uint32_t>(INT64_C(0x80000000) - static_cast<int64_t>(units));
}

double sa_degrees(uint32_t value) {
    return static_cast<double>(INT64_C(0x80000000) - static_cast<int64_t>(value)) / kSaUnitsPerDegree;
}

namespace {

struct Extent {
    double max_lat = -90.0, min_lat = 90.0, max_lon = -180.0, min_lon = 180.0;

    // The two fields after the '!' of a stored record. The last '!' is taken:
    // a comment may hold one, the number fields never do.
    void widen(std::string_view full) {
        std::string_view record = record_text(full);
        double lat = 0.0, lon = 0.0;
        if (is_binary_track(record)) {
            binary_track_position(record, lat, lon);
        } else {
            size_t bang = record.rfind('!');
            if (bang == std::string_view::npos) return;
            std::string_view rest = record.substr(bang + 1);
            lat = parse_double(rest);
            size_t semi = rest.find(';');
            lon = semi == std::string_view::npos ? 0.0 : parse_double(rest.substr(semi + 1));
        }
        max_lat = std::max(max_lat, lat);
        min_lat = std::min(min_lat, lat);
        max_lon = std::max(max_lon, lon);
        min_lon = std::min(min_lon, lon);
    }
};

// The most detailed level n of 16 down to 4 whose half span (in minutes)
// still exceeds the wanted one. When even level 4 is too narrow, level 4:
// the widest view is the closest fit.
int fitting_magnitude(double half_span_units, double wanted) {
    for (int n = 16; n >= 4; --n)
        if (half_span_units / std::ldexp(1.0, n) > wanted) return n;
    return 4;
}

bool sa5_output_requested() {
    for (const auto& name : run.outputs)
        if (extension_of(name) == ".SA5") return true;
    return false;
}

}  // namespace

void compute_map_extent() {
    Extent e;
    if (run.sa_waypoints)
        for (const auto& w : store.waypoints) e.widen(w);
    if (run.sa_tracks) {
        if (store.track_temp_mode) {
            rewind_track_temp();
            for (long i = 0; i < store.track_count; ++i) e.widen(next_track_temp_record());
            rewind_track_temp();
        } else {
            for (const auto& t : store.tracks) e.widen(t);
        }
    }
    if (run.sa_circles)
        for (const auto& p : store.proximity) e.widen(p);
    for (size_t r = 0; r <= kMaxRoutes; ++r) {
        bool wanted = r == 0 ? run.sa_route0_lines != 0 : (run.sa_route_wpts || run.sa_routes);
        if (!wanted) continue;
        for (size_t p = 1; p <= kMaxRoutePoints; ++p)
            if (!store.routes[r][p].empty()) e.widen(store.routes[r][p]);
    }

    double h = (e.max_lat - e.min_lat) / 2.0 * 60.0;
    int lat_magnitude = fitting_magnitude(26500.0, h);
    double c = std::cos((e.max_lat + e.min_lat) / 2.0 * std::numbers::pi / 180.0);
    double w = (e.max_lon - e.min_lon) / 2.0 * 70.0;
    int lon_magnitude = fitting_magnitude(29800.0 / c, w);

    if (run.map_center_lat == kCentreUnset) run.map_center_lat = (e.max_lat + e.min_lat) / 2.0;
    if (run.map_center_lon == kCentreUnset) run.map_center_lon = (e.max_lon + e.min_lon) / 2.0;
    if (run.map_center_lon == 0.0) {
        run.map_center_lon = 100.0;
        run.map_magnitude = 4;
    }
    if (run.map_center_lat == 0.0) {
        run.map_center_lat = 40.0;
        run.map_magnitude = 4;
    }
    if (run.map_magnitude == 0) run.map_magnitude = std::min(lat_magnitude, lon_magnitude);
    if (sa5_output_requested()) {
        if (run.map_magnitude > 18) run.map_magnitude = 18;
        else if (run.map_magnitude > 16) run.map_magnitude = 16;
    }
    if (run.map_magnitude < 4) run.map_magnitude = 4;
}
