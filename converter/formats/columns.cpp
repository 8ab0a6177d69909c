// SPDX-License-Identifier: MIT
// Column text exports (.g64, .prj, .x80): one fixed-column line per stored
// waypoint and per track point; the .g64 export also lists the points of
// routes 0-39. Positions come from the printed degree-and-minute form that
// loading a record leaves in cur_item; 0xB0 is the ISO 8859-1 degree sign.
#include "converter/formats/columns.h"

#include <cstdio>
#include <string>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/outfile.h"
#include "converter/core/run.h"
#include "converter/core/store.h"
#include "converter/text/helpers.h"

namespace {

constexpr char kDegreeSign = static_cast<char>(0xB0);
constexpr int kRoutesWritten = 40;   // routes 0-39

enum class Export { g64, prj, x80 };

// The name and comment of a waypoint line: the name cleaned, the comment cut.
void prepare_texts(size_t comment_width) {
    clean_name(false, cur_item.name);
    if (cur_item.comment.size() > comment_width) cur_item.comment.resize(comment_width);
}

// "%03d%c%06.3lf%c%c %03d%c%06.3lf%c%c %02d-%02d-%02d %02d:%02d": position, date and time.
std::string g64_position_and_date() {
    return fmt("%03d%c%06.3f%c%c %03d%c%06.3f%c%c %02d-%02d-%02d %02d:%02d", cur_item.lat_deg,
               kDegreeSign, cur_item.lat_minutes, '\'', cur_item.lat_hemi, cur_item.lon_deg,
               kDegreeSign, cur_item.lon_minutes, '\'', cur_item.lon_hemi, cur_item.year - 1900,
               cur_item.month, cur_item.day, cur_item.hour, cur_item.minute);
}

// Longitude, latitude, date and time of the PRJ lines (columns 0-50).
std::string prj_position_and_date() {
    return fmt("%03dd%02d'%08.5f\"%c %02dd%02d'%08.5f\"%c %04d-%02d-%02d %02d:%02d", cur_item.lon_deg,
               cur_item.lon_min, cur_item.lon_seconds, cur_item.lon_hemi, cur_item.lat_deg,
               cur_item.lat_min, cur_item.lat_seconds, cur_item.lat_hemi, cur_item.year,
               cur_item.month, cur_item.day, cur_item.hour, cur_item.minute);
}

// Whole seconds and five decimals, as read back from the seconds printed
// with "%#8.5lf" (so 59.999996 seconds give 60 and 0).
void split_seconds(double seconds, int& whole, long& decimals) {
    std::string text = fmt("%#8.5f", seconds);
    size_t dot = text.find('.');
    whole = static_cast<int>(parse_int(std::string_view(text).substr(0, dot)));
    decimals = dot == std::string::npos ? 0 : parse_int(std::string_view(text).substr(dot + 1, 5));
}

// The coordinate columns 44-68 of the X80 lines, line feed included.
std::string x80_position() {
    int lat_s = 0, lon_s = 0;
    long lat_d = 0, lon_d = 0;
    split_seconds(cur_item.lat_seconds, lat_s, lat_d);
    split_seconds(cur_item.lon_seconds, lon_s, lon_d);
    return fmt("%02d%02d%02d%05ld%c%03d%02d%02d%05ld%c\n", cur_item.lat_deg, cur_item.lat_min, lat_s,
               lat_d, cur_item.lat_hemi, cur_item.lon_deg, cur_item.lon_min, lon_s, lon_d,
               cur_item.lon_hemi);
}

std::string waypoint_line(Export kind) {
    switch (kind) {
    case Export::g64:
        prepare_texts(20);
        parse_date_text(cur_item.date_text);
        return fmt("%-6s ", cur_item.name.c_str()) + g64_position_and_date() +
               fmt(" %-16s\n", cur_item.comment.c_str());
    case Export::prj:
        prepare_texts(19);
        parse_date_text(cur_item.date_text);
        return prj_position_and_date() +
               fmt(" %-6s %-19s\n", cur_item.name.c_str(), cur_item.comment.c_str());
    case Export::x80:
        prepare_texts(23);
        return fmt("%-6s*80*%3s %-6s %-23s", "", "", cur_item.name.c_str(), cur_item.comment.c_str()) +
               x80_position();
    }
    return std::string();
}

std::string track_line(Export kind) {
    switch (kind) {
    case Export::g64:
        parse_date_text(cur_item.date_text);
        return g64_position_and_date() + "\n";
    case Export::prj:
        parse_date_text(cur_item.date_text);
        return prj_position_and_date() + "\n";
    case Export::x80:
        return fmt("%-6s*80*%-3s %-30s", "", "", cur_item.date_text.c_str()) + x80_position();
    }
    return std::string();
}

// The G64 waypoint line in its route form: the route number in front, the
// route name at the end.
std::string g64_route_line() {
    prepare_texts(20);
    parse_date_text(cur_item.date_text);
    return fmt("%02d %-6s ", cur_item.route_number, cur_item.name.c_str()) + g64_position_and_date() +
           fmt(" %-16s %-20s\n", cur_item.comment.c_str(), cur_item.route_name.c_str());
}

void write_columns(Export kind, const std::string& name) {
    OutFile file;
    if (!outfile_open(file, name)) return;
    bool routes = false;
    if (kind == Export::g64)
        for (int r = 0; r < kRoutesWritten && !routes; ++r)
            for (int p = 1; p <= kMaxRoutePoints && !routes; ++p)
                routes = !store.routes[static_cast<size_t>(r)][static_cast<size_t>(p)].empty();
    if (store.waypoints.empty() && store.track_count == 0 && !routes) return outfile_skip(file);
    cur_item.route_mode = false;
    for (size_t i = 1; i <= store.waypoints.size(); ++i) {
        load_item(static_cast<int>(i), kLoadWaypoint);
        outfile_write(file, waypoint_line(kind));
    }
    for (long i = 1; i <= store.track_count; ++i) {
        load_track_point(i);
        outfile_write(file, track_line(kind));
    }
    rewind_track_temp();
    if (kind == Export::g64) {
        cur_item.route_mode = true;
        for (int r = 0; r < kRoutesWritten; ++r) {
            for (int p = 1; p <= kMaxRoutePoints; ++p) {
                const std::string& record = store.routes[static_cast<size_t>(r)][static_cast<size_t>(p)];
                if (record.empty()) continue;
                cur_item.route_number = r;
                store.record_buffer = record;
                load_item(p, p == 1 ? kLoadFirstRoutePoint : kLoadRoutePoint);
                outfile_write(file, g64_route_line());
            }
        }
        cur_item.route_mode = false;
    }
    outfile_close(file);
}

}  // namespace

void write_g64(const std::string& name) { write_columns(Export::g64, name); }
void write_prj(const std::string& name) { write_columns(Export::prj, name); }
void write_x80(const std::string& name) { write_columns(Export::x80, name); }
