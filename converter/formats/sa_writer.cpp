// SPDX-License-Identifier: MIT
// Street Atlas file writers: .sa3 (version 3) and .sa4/.sa5 (versions 4 and
// 5, one writer with the SA5 additions). Called by the output dispatcher
// after the store's track segments and route points have been counted.
// Items are loaded from the store one at a time and written as they come.
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/le_bytes.h"
#include "converter/core/outfile.h"
#include "converter/core/run.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/formats/sa_layout.h"
#include "converter/formats/streetatlas.h"
#include "converter/text/helpers.h"
#include "converter/text/writer.h"

using namespace le_bytes;

namespace {

using namespace std::literals;

constexpr std::string_view kTitle = "Doduvedi+"sv;
constexpr std::string_view kUnsetCentreLat = "\xb1\x87\xe1\x6a"sv;
constexpr std::string_view kUnsetCentreLon = "\x9b\xe3\x4a\x49"sv;
constexpr std::string_view kSa3Trailer =
    "\x03\x00\x00\x00\x01\x00\x01\x00\xff\x3f\x00\x00\x00\x01\x00\x00"sv;
constexpr std::string_view kSa5Dialog =
    "\xb1\x7f\x39\x05\x0b" "Type dialog" "\x04\x00\x00\x00\xff\xff\x02\x00\x0f\x00"sv;
constexpr std::string_view kSa5Setting = "CDMLTypeSetting"sv;
constexpr std::string_view kSa5Tail =
    "\x00\x3c\x00\x00\x01\x80\x00\x44\x00\x00\x01\x80\x00\x48\x00\x00\x01\x80\x00\x4c\x00\x00"sv;
constexpr uint16_t kItemFlags = 0x8000;

// The file being written and the state of the item being built.
struct SaWriter {
    OutFile file;
    bool sa5 = false;
    bool route_mode = false;   // symbol labels carry "(rr:pp)"
    int point = 0;             // point number of the route point being written
    std::string out;           // bytes not yet written

    void flush() {
        outfile_write(file, out);
        out.clear();
    }
};

SaWriter w;

bool bit(int q, int n) { return ((q >> n) & 1) != 0; }

double signed_lat() { return cur_item.lat_hemi == 'S' ? -cur_item.lat : cur_item.lat; }
double signed_lon() { return cur_item.lon_hemi == 'E' ? -cur_item.lon : cur_item.lon; }

// Points of route r (non-empty slots), and whether it has a point 1.
int route_points(size_t r) {
    int n = 0;
    for (size_t p = 1; p <= kMaxRoutePoints; ++p)
        if (!store.routes[r][p].empty()) ++n;
    return n;
}
bool has_first_point(size_t r) { return !store.routes[r][1].empty(); }

uint32_t next_serial() { return sa_state.serial++; }

void put_head(uint32_t serial, double lat, double lon) {
    put_u32(w.out, sa_coord(lat));
    put_u32(w.out, sa_coord(lon));
    put_u16(w.out, serial);
    put_u16(w.out, kItemFlags);
    put_u8(w.out, 0);   // no extra bytes
}

void put_point(double lat, double lon) {
    put_u32(w.out, sa_coord(lat));
    put_u32(w.out, sa_coord(lon));
}

void write_sa_header(uint16_t version, uint32_t count) {
    const SaHeaderRecord& h = sa_state.header;
    const bool sa3 = version == kSaVersion3;
    put_u16(w.out, version);
    put_bytes(w.out, h.signature);
    put_u8(w.out, kTitle.size());
    w.out += kTitle;
    if (run.map_center_lat == kCentreUnset) w.out += kUnsetCentreLat;
    else put_u32(w.out, sa_coord(run.map_center_lat));
    if (run.map_center_lon == kCentreUnset) w.out += kUnsetCentreLon;
    else put_u32(w.out, sa_coord(run.map_center_lon));
    put_u16(w.out, static_cast<unsigned>(run.map_magnitude != 0 ? run.map_magnitude : 4));
    std::array<uint8_t, kSaDisplayBlock> display = h.display;
    display[kSaFormWord] = sa3 ? 0x04 : 0x06;
    display[kSaFormWord + 1] = 0x00;
    display[kSaChainName1] = display[kSaChainName2] = sa3 ? 'c' : 'C';
    put_bytes(w.out, display);
    put_u16(w.out, h.word_a);
    put_bytes(w.out, h.block_b);
    put_u16(w.out, run.sa_grid ? 1 : 0);
    put_bytes(w.out, h.block_c);
    put_u16(w.out, count);
    w.flush();
}

std::string symbol_label(uint32_t counter) {
    std::string name = cur_item.name;
    trim(name);
    if (name.size() > 6) name.resize(6);
    std::string comment = cur_item.comment;
    trim(comment);
    const int q = cur_item.text_removal;
    std::string label;
    if (w.route_mode) {
        const bool first = w.point == 1;
        label = fmt("(%02d:%02d)%s", cur_item.route_number, w.point, name.c_str());
        if (!(first ? bit(q, 1) && bit(q, 2) && bit(q, 3) : bit(q, 1) && bit(q, 2))) label += ';';
        if (!bit(q, 1)) label += comment;
        if (!(first ? bit(q, 2) && bit(q, 3) : bit(q, 2))) label += ';';
        if (!bit(q, 2)) label += fmt("%d", cur_item.display);
        if (first && !bit(q, 3)) {
            label += ';';
            label += cur_item.route_name.empty() ? " " : cur_item.route_name;
        }
    } else if (run.no_name_desc) {
        // no label
    } else if (cur_item.kind == 'T') {
        label = fmt("%-6d", static_cast<int>(counter));
    } else {
        label = name;
        if (!(bit(q, 0) && bit(q, 2))) label += ';';
        if (!bit(q, 0)) label += comment;
        if (!bit(q, 2)) label += ';';
        if (!bit(q, 2)) label += fmt("%d", cur_item.display);
    }
    if (label.size() > kSaMaxLabel) label.resize(kSaMaxLabel);   // the length is one byte
    return label;
}

// The item in cur_item as a symbol with its attributes; an SA3 track point
// is drawn in its track's colour, which loading it put into the attribute
// state's object colour.
void write_symbol_item() {
    uint32_t serial = next_serial();
    std::string label = symbol_label(sa_state.serial);
    const int obj_colour = cur_item.kind == 'T' ? attr_current.obj_colour : cur_item.obj_colour;
    put_u16(w.out, 2);
    put_head(serial, signed_lat(), signed_lon());
    put_u16(w.out, static_cast<unsigned>(cur_item.symbol));
    put_u16(w.out, static_cast<unsigned>(cur_item.obj_size));
    put_u16(w.out, static_cast<unsigned>(obj_colour));
    put_u16(w.out, static_cast<unsigned>(cur_item.text_size));
    put_u16(w.out, static_cast<unsigned>(cur_item.text_colour));
    put_u16(w.out, static_cast<unsigned>(cur_item.text_align));
    put_u8(w.out, label.size());
    w.out += label;
    w.flush();
}

void write_circle_item() {
    uint32_t serial = next_serial();
    double lat = signed_lat(), lon = signed_lon();
    put_u16(w.out, 9);
    put_head(serial, lat, lon);
    for (int v : {cur_item.circle_label, cur_item.circle_fill, cur_item.circle_colour,
                  cur_item.circle_thickness, 0, cur_item.circle_area_colour, cur_item.circle_style, 2})
        put_u16(w.out, static_cast<unsigned>(v));
    put_point(lat, lon);
    put_point(lat + static_cast<double>(cur_item.prox_distance) / 111325.3342, lon);
    w.flush();
}

// A line item of n points starting at the current point: a route line
// (route line attributes) or a track line (track line attributes).
void start_line_item(uint32_t n, bool route_line) {
    uint32_t serial = next_serial();
    double lat = signed_lat(), lon = signed_lon();
    put_u16(w.out, 7);
    put_head(serial, lat, lon);
    put_u16(w.out, static_cast<unsigned>(route_line ? cur_item.route_colour : cur_item.track_colour));
    put_u16(w.out, static_cast<unsigned>(route_line ? cur_item.route_thickness : cur_item.track_thickness));
    put_u16(w.out, static_cast<unsigned>(route_line ? cur_item.route_style : cur_item.track_style));
    put_u16(w.out, n);
    put_point(lat, lon);
    w.flush();
}

void add_line_point() {
    put_point(signed_lat(), signed_lon());
    w.flush();
}

void load_route_point(size_t r, size_t p) {
    store.record_buffer = store.routes[r][p];
    load_item(0, p == 1 ? kLoadFirstRoutePoint : kLoadRoutePoint);
    cur_item.route_number = static_cast<int>(r);
    w.point = static_cast<int>(p);
}

// One route as one line item through its points.
void write_route_line(size_t r) {
    const int n = route_points(r);
    bool first = true;
    for (size_t p = 1; p <= kMaxRoutePoints; ++p) {
        if (store.routes[r][p].empty()) continue;
        load_route_point(r, p);
        if (first) start_line_item(static_cast<uint32_t>(n), true);
        else add_line_point();
        first = false;
    }
}

enum RouteForm { kRoute0 = 0, kRoutes = 1, kSa3Routes = 2 };

void write_route_items(size_t r, RouteForm form) {
    const bool symbols = form == kRoute0    ? run.sa_route0_wpts != 0
                         : form == kRoutes  ? run.sa_route_wpts != 0
                                            : (run.sa_route_wpts || run.sa_route0_wpts);
    w.route_mode = true;
    if (symbols) {
        for (size_t p = 1; p <= kMaxRoutePoints; ++p) {
            if (store.routes[r][p].empty()) continue;
            load_route_point(r, p);
            write_symbol_item();
        }
    }
    if (form == kRoutes && run.sa_routes && route_points(r) > 1) write_route_line(r);
    w.route_mode = false;
}

// Latitude and longitude (north and west positive) of a stored record: the
// two fields after its last '!'.
void record_position(std::string_view record, double& lat, double& lon) {
    size_t bang = record.rfind('!');
    std::string_view rest = bang == std::string_view::npos ? std::string_view() : record.substr(bang + 1);
    lat = parse_double(rest);
    size_t semi = rest.find(';');
    lon = semi == std::string_view::npos ? 0.0 : parse_double(rest.substr(semi + 1));
}

void put_trip_end_record(std::string_view record) {
    double lat = 0.0, lon = 0.0;
    record_position(record, lat, lon);
    for (int k = 0; k < 2; ++k) {
        put_u32(w.out, sa_coord(lon));
        put_u32(w.out, sa_coord(lat));
    }
    put_zeros(w.out, 12);
    put_u32(w.out, 0);   // no text
    put_u32(w.out, 0);
}

// The text of a route section point: name;comment, and on point 1 also the
// route's name.
std::string trip_text(const std::string& record, bool first) {
    size_t bang = record.rfind('!');
    FieldCursor c(std::string_view(record).substr(0, bang == std::string::npos ? record.size() : bang));
    next_field(c, ";");   // kind
    auto name = next_field(c, ";");
    auto comment = next_field(c, ";");
    std::string text = name ? *name : std::string();
    text += ';';
    if (comment) text += *comment;
    if (first) {
        auto route_name = next_field(c, ";");
        text += ';';
        if (route_name) text += *route_name;
    }
    trim(text);
    return text;
}

void write_trip_section() {
    const auto& route = store.routes[0];
    const int n = route_points(0);
    if (w.sa5 && run.sa_route0_l && n > 1) write_route_line(0);
    put_bytes(w.out, sa_trip_header);
    size_t first = 0, last = 0;
    for (size_t p = 1; p <= kMaxRoutePoints; ++p) {
        if (route[p].empty()) continue;
        if (first == 0) first = p;
        last = p;
    }
    put_trip_end_record(route[first]);
    put_trip_end_record(route[last]);
    put_u32(w.out, static_cast<uint32_t>(n));
    for (size_t p = 1; p <= kMaxRoutePoints; ++p) {
        if (route[p].empty()) continue;
        double lat = 0.0, lon = 0.0;
        record_position(route[p], lat, lon);
        uint32_t la = sa_coord(lat), lo = sa_coord(lon);
        std::string text = trip_text(route[p], p == 1);
        put_u32(w.out, lo);
        put_u32(w.out, la);
        put_u32(w.out, lo);
        put_u32(w.out, la);
        put_u32(w.out, la + lo);
        put_zeros(w.out, 8);
        put_u32(w.out, static_cast<uint32_t>(text.size()));
        w.out += text;
        put_u32(w.out, 0);
        w.flush();
    }
    put_zeros(w.out, 12);
    w.flush();
}

// Line items of the tracks, in order: a new one at every point that starts
// a segment, and a new one whenever a line holds as many points as its
// count word can say.
std::vector<uint32_t> plan_track_lines() {
    std::vector<uint32_t> pieces;
    auto add = [&pieces](bool starts) {
        if (starts || pieces.empty() || pieces.back() == kSaMaxLinePoints) pieces.push_back(1);
        else pieces.back() += 1;
    };
    if (store.track_temp_mode) {
        rewind_track_temp();
        for (long i = 0; i < store.track_count; ++i) {
            std::string_view record = next_track_temp_record();
            add(!record.empty() && record[0] == 'N');
        }
        rewind_track_temp();
    } else {
        for (const auto& t : store.tracks) add(!t.empty() && t[0] == 'N');
    }
    return pieces;
}

long track_point_total() {
    if (store.track_temp_mode && !store.track_temp) return 0;
    return store.track_temp_mode ? store.track_count : static_cast<long>(store.tracks.size());
}

// An SA file holds at most 65535 items: what the other items leave is the
// room for track items (the only unbounded kind); the rest is left out.
long track_room(const std::string& name, long fixed, long wanted) {
    long room = static_cast<long>(kSaMaxItems) - fixed;
    if (wanted <= room) return wanted;
    err_printf("%s holds at most %u items: the last %ld track items are left out\n",
               name.c_str(), kSaMaxItems, wanted - room);
    return room;
}

bool nothing_to_write(long count) {
    if (count > 0) return false;
    // The old file of that name is kept.
    outfile_skip(w.file);
    return true;
}

void close_output() {
    w.flush();
    outfile_close(w.file);
}

bool open_writer(const std::string& name, bool sa5) {
    w = SaWriter{};
    w.sa5 = sa5;
    return outfile_open(w.file, name);
}

}  // namespace

void write_sa3(const std::string& name) {
    if (!open_writer(name, false)) return;
    const bool route_symbols = run.sa_route_wpts || run.sa_route0_wpts;
    long fixed = run.sa_waypoints ? static_cast<long>(store.waypoints.size()) : 0;
    if (route_symbols)
        for (size_t r = 0; r <= kMaxRoutes; ++r)
            if (has_first_point(r)) fixed += route_points(r);
    long tracks = track_room(name, fixed, run.sa_tracks ? track_point_total() : 0);
    if (nothing_to_write(fixed + tracks)) return;

    write_sa_header(kSaVersion3, static_cast<uint32_t>(fixed + tracks));
    if (run.sa_waypoints)
        for (size_t i = 1; i <= store.waypoints.size(); ++i) {
            load_item(static_cast<int>(i), kLoadWaypoint);
            write_symbol_item();
        }
    if (tracks > 0) {
        rewind_track_temp();
        for (long i = 1; i <= tracks; ++i) {
            load_track_point(i);
            // An SA3 track point is a symbol in the track's colour.
            attr_current.obj_colour = cur_item.track_colour;
            write_symbol_item();
        }
        rewind_track_temp();
    }
    if (route_symbols)
        for (size_t r = 0; r <= kMaxRoutes; ++r)
            if (has_first_point(r)) write_route_items(r, kSa3Routes);
    w.out += kSa3Trailer;
    close_output();
}

void write_sa4(const std::string& name, bool sa5) {
    if (!open_writer(name, sa5)) return;
    const int route0 = route_points(0);
    long fixed = 0;
    if (run.sa_waypoints) fixed += static_cast<long>(store.waypoints.size());
    if (run.sa_circles) fixed += static_cast<long>(store.proximity.size());
    if (run.sa_route0_wpts) fixed += route0;
    for (size_t r = 1; r <= kMaxRoutes; ++r) {
        if (!has_first_point(r)) continue;
        if (run.sa_route_wpts) fixed += route_points(r);
        if (run.sa_routes && route_points(r) > 1) fixed += 1;
    }
    if (sa5 && run.sa_route0_lines && run.sa_route0_l && route0 > 1) fixed += 1;
    std::vector<uint32_t> pieces;
    if (run.sa_tracks) pieces = plan_track_lines();
    long lines = track_room(name, fixed, static_cast<long>(pieces.size()));
    if (nothing_to_write(fixed + lines)) return;

    write_sa_header(kSaVersion4, static_cast<uint32_t>(fixed + lines));
    if (run.sa_waypoints)
        for (size_t i = 1; i <= store.waypoints.size(); ++i) {
            load_item(static_cast<int>(i), kLoadWaypoint);
            write_symbol_item();
        }
    if (run.sa_circles)
        for (size_t i = 1; i <= store.proximity.size(); ++i) {
            load_item(static_cast<int>(i), kLoadProximity);
            write_circle_item();
        }
    if (lines > 0) {
        rewind_track_temp();
        const long points = track_point_total();
        long piece = 0;
        uint32_t left = 0;   // points still to add to the open line
        for (long i = 1; i <= points; ++i) {
            load_track_point(i);
            if (left > 0) {
                add_line_point();
                --left;
                continue;
            }
            if (piece == lines) break;
            const uint32_t n = pieces[static_cast<size_t>(piece++)];
            start_line_item(n, false);
            left = n - 1;
        }
        rewind_track_temp();
    }
    if (run.sa_route0_wpts && route0 > 0) write_route_items(0, kRoute0);
    if (run.sa_route_wpts || run.sa_routes)
        for (size_t r = 1; r <= kMaxRoutes; ++r)
            if (has_first_point(r)) write_route_items(r, kRoutes);
    if (route0 > 0 && run.sa_route0_lines) {
        write_trip_section();
    } else {
        put_bytes(w.out, sa_trip_header);
        put_zeros(w.out, 88);
    }
    if (sa5) {
        w.out += kSa5Dialog;
        w.out += kSa5Setting;
        w.out += kSa5Tail;
    }
    close_output();
}
