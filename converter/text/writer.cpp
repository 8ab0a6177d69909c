// SPDX-License-Identifier: MIT
// The text listing, the attribute ("!") lines, track and route distances and
// the .WTT output. Items are read back from the store into cur_item one by
// one; each line is built with the listing formats and then printed or handed
// over in the shared record buffer. The store's windows-1252 text is printed
// as UTF-8; the record buffer keeps the store's bytes.
#include "converter/text/writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/outfile.h"
#include "converter/core/run.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/text/charset.h"
#include "converter/text/helpers.h"
#include "platform/converter/console.h"

namespace {
constexpr double kStatutePerNautical = 1.15078;
constexpr double kKmPerNautical = 1.852;

// Position with the hemisphere letters applied (north and west positive, as
// in the store). Only consistency matters to the great circle, but points on
// both sides of the equator or of the prime meridian need their true signs.
double signed_lat() {
    double v = std::fabs(cur_item.lat);
    return cur_item.lat_hemi == 'S' ? -v : v;
}
double signed_lon() {
    double v = std::fabs(cur_item.lon);
    return cur_item.lon_hemi == 'E' ? -v : v;
}

void print_distance(const char* label, double nm) {
    out_printf(" %s: %8.4lf nm, %8.4lf sm, %8.4lf km\n", label, nm, nm * kStatutePerNautical,
               nm * kKmPerNautical);
}

// Running distance of one track segment or one route.
struct Leg {
    double distance = 0.0;
    double total = 0.0;        // all segments (or all routes) of this listing part
    double prev_lat = 0.0, prev_lon = 0.0;
    long points = 0;           // points of the current segment or route
};

void add_point(Leg& leg) {
    double lat = signed_lat(), lon = signed_lon();
    if (leg.points > 0) leg.distance += great_circle_nm(leg.prev_lat, leg.prev_lon, lat, lon);
    leg.prev_lat = lat;
    leg.prev_lon = lon;
    ++leg.points;
}

// Ends a segment or route: Dist when it has more than one point, then DSum.
void close_leg(Leg& leg) {
    leg.total += leg.distance;
    if (leg.points > 1) print_distance("Dist", leg.distance);
    print_distance("DSum", leg.total);
    leg.distance = 0.0;
    leg.points = 0;
}

// The latitude and longitude fields of the listing lines. The '#' flag of
// the listing formats has no effect on decimal conversions, so it is left
// out; the bytes are the same.
// "%c%02d %02d.%04d %c%03d %02d.%04d" (24 characters) at p when every field
// is in the range a position prints with, its usual columns; else nullptr.
char* put_coordinate_fields(char* p) {
    // The fields are taken first: the stores into p could alias cur_item.
    const Item& c = cur_item;
    const char lat_hemi = c.lat_hemi, lon_hemi = c.lon_hemi;
    const auto lat_deg = static_cast<unsigned>(c.lat_deg), lat_min = static_cast<unsigned>(c.lat_min),
               lat_frac = static_cast<unsigned>(c.lat_frac), lon_deg = static_cast<unsigned>(c.lon_deg),
               lon_min = static_cast<unsigned>(c.lon_min), lon_frac = static_cast<unsigned>(c.lon_frac);
    if (lat_deg >= 100 || lat_min >= 100 || lat_frac >= 10000 || lon_deg >= 1000 || lon_min >= 100 ||
        lon_frac >= 10000)
        return nullptr;   // also any negative field
    p[0] = lat_hemi;
    put_two_digits(p + 1, lat_deg);
    p[3] = ' ';
    put_two_digits(p + 4, lat_min);
    p[6] = '.';
    put_two_digits(p + 7, lat_frac / 100);
    put_two_digits(p + 9, lat_frac % 100);
    p[11] = ' ';
    p[12] = lon_hemi;
    p[13] = static_cast<char>('0' + lon_deg / 100);
    put_two_digits(p + 14, lon_deg % 100);
    p[16] = ' ';
    put_two_digits(p + 17, lon_min);
    p[19] = '.';
    put_two_digits(p + 20, lon_frac / 100);
    put_two_digits(p + 22, lon_frac % 100);
    return p + 24;
}

void append_coordinate_fields(std::string& s) {
    char buf[24];
    if (put_coordinate_fields(buf)) {
        s.append(buf, sizeof buf);
        return;
    }
    const Item& c = cur_item;
    s += c.lat_hemi;
    append_int(s, c.lat_deg, 2);
    s += ' ';
    append_int(s, c.lat_min, 2);
    s += '.';
    append_int(s, c.lat_frac, 4);
    s += ' ';
    s += c.lon_hemi;
    append_int(s, c.lon_deg, 3);
    s += ' ';
    append_int(s, c.lon_min, 2);
    s += '.';
    append_int(s, c.lon_frac, 4);
}

std::string coordinate_fields() {
    std::string s;
    s.reserve(24);
    append_coordinate_fields(s);
    return s;
}

// The usual "T" line of the current point in one piece ("T  ", the fields, a
// blank, the date text, a line feed) at buf; its length, or 0 when the
// fields are not in their usual ranges or the date text is too long.
constexpr size_t kTrackLineRoom = 96;
size_t put_track_point_line(char* buf) {
    const std::string& date = cur_item.date_text;
    if (date.size() > kTrackLineRoom - 29 || !ascii_only(date) || !put_coordinate_fields(buf + 3)) return 0;
    buf[0] = 'T';
    buf[1] = buf[2] = ' ';
    buf[27] = ' ';
    std::memcpy(buf + 28, date.data(), date.size());
    buf[28 + date.size()] = '\n';
    return 29 + date.size();
}

// "T" line of the current point, line feed included, appended to line; with
// utf8 the date text in UTF-8 (a text file's date columns may hold any
// character), else as the store has it.
void append_track_point_line(std::string& line, bool utf8) {
    char buf[kTrackLineRoom];
    if (size_t n = put_track_point_line(buf)) {
        line.append(buf, n);
        return;
    }
    line += "T  ";
    append_coordinate_fields(line);
    line += ' ';
    if (utf8) append_cp1252_as_utf8(line, cur_item.date_text);
    else line += cur_item.date_text;
    line += '\n';
}

std::string track_point_line(bool utf8) {
    std::string line;
    line.reserve(64);
    append_track_point_line(line, utf8);
    return line;
}

void deliver_or_print(std::string line, bool deliver) {
    if (deliver) {
        store.record_buffer = std::move(line);
    } else {
        line = cp1252_to_utf8(line);
        line += '\n';
        console_out(line);
    }
}

// The item line of the record just loaded into cur_item.
std::string item_line(int type) {
    std::string line;
    if (run.use_names) {
        const size_t width = (type == kLoadLowrance || type == kLoadBuffer10) ? 10 : 6;
        std::string name = cur_item.name;
        clean_name(false, name, true);
        if (name.size() > width) name.resize(width);
        line = fmt(width == 10 ? "%c  %-10s " : "%c  %-6s ", cur_item.kind, name.c_str());
    } else {
        std::string name = cur_item.comment.substr(0, 10);
        clean_name(false, name, true);
        if (name.size() > 10) name.resize(10);
        line = fmt("%c  %-10s ", 'L', name.c_str());
    }
    line += coordinate_fields();
    line += fmt(" %s %s", cur_item.date_text.c_str(), cur_item.comment.c_str());
    if (!run.use_names || (cur_item.kind == 'L' && cur_item.lowrance_icon != -1))
        line += fmt(" %s", lowrance_icon_name(cur_item.lowrance_icon));
    else
        line += fmt(";%d;%d", cur_item.symbol, cur_item.display);
    if (type == kLoadProximity) line += fmt(";%-7.1f", static_cast<double>(cur_item.prox_distance));
    trim(line);
    return line;
}

size_t table_size(int type) {
    switch (type) {
    case kLoadWaypoint: return store.waypoints.size();
    case kLoadLowrance: return store.lowrance.size();
    case kLoadProximity: return store.proximity.size();
    default: return 1;   // the one record in the shared record buffer
    }
}
}  // namespace

void list_items(int type, bool deliver) {
    const size_t count = table_size(type);
    for (size_t i = 1; i <= count; ++i) {
        load_item(static_cast<int>(i), type);   // also writes the attribute line
        if (type == kLoadFirstRoutePoint && run.text_output)
            out_printf("R  %02d %s\n", cur_item.route_number, cp1252_to_utf8(cur_item.route_name).c_str());
        deliver_or_print(item_line(type), deliver);
        if (deliver) return;
    }
}

void list_l_icons(bool deliver, int count, bool shared_buffer) {
    long n = shared_buffer ? 1 : count;
    if (!shared_buffer && n > static_cast<long>(store.l_icons.size()))
        n = static_cast<long>(store.l_icons.size());
    for (long i = 1; i <= n; ++i) {
        FieldCursor cursor(shared_buffer ? store.record_buffer
                                         : store.l_icons[static_cast<size_t>(i - 1)]);
        auto kind = next_field(cursor, ";");
        cur_item.kind = kind && !kind->empty() ? (*kind)[0] : 'I';
        next_field(cursor, ";");   // the name is not listed
        auto comment = next_field(cursor, "!");
        cur_item.comment = comment ? *comment : "ERROR";
        auto number = [&cursor]() {
            auto f = next_field(cursor, ";");
            return f ? *f : std::string();
        };
        double lat = parse_double(number());
        double lon = parse_double(number());
        cur_item.sa_symbol = static_cast<int>(parse_int(number()));
        cur_item.obj_size = static_cast<int>(parse_int(number()));
        cur_item.obj_colour = static_cast<int>(parse_int(number()));
        cur_item.text_size = static_cast<int>(parse_int(number()));
        cur_item.text_colour = static_cast<int>(parse_int(number()));
        cur_item.text_align = static_cast<int>(parse_int(number()));
        refresh_attribute_state();
        format_lat(lat);
        format_lon(lon);
        cur_item.lat = std::fabs(lat);
        cur_item.lon = std::fabs(lon);

        store.last_kind_class = 1;
        write_attribute_line();
        std::string line = fmt("%c  ", cur_item.kind);
        line += coordinate_fields();
        line += ' ';
        line += cur_item.comment;
        deliver_or_print(std::move(line), deliver);
        if (deliver) return;
    }
}

void list_tracks(bool deliver) {
    const long count =
        store.track_temp_mode ? store.track_count : static_cast<long>(store.tracks.size());
    const bool distances = run.track_distances != 0;
    Leg leg;
    for (long i = 1; i <= count; ++i) {
        store.new_segment = false;
        load_track_point(i);
        const bool starts = store.new_segment || cur_item.kind == 'N';
        store.new_segment = false;
        cur_item.kind = 'T';
        if (deliver) {
            std::string text = track_point_line(false);
            text.pop_back();
            store.record_buffer = std::move(text);
            break;
        }
        if (distances) {
            // A new segment begins with its N point; a segment that has more
            // than that one point gets its distance lines first.
            if (starts && leg.points > 1) close_leg(leg);
            if (starts) leg.points = 0;
            add_point(leg);
        }
        if (starts) console_out("N  New Track Start\n");

        attr_current.track_colour = cur_item.track_colour;
        attr_current.track_thickness = cur_item.track_thickness;
        attr_current.track_style = cur_item.track_style;
        store.last_kind_class = 2;
        write_attribute_line();
        char text[kTrackLineRoom];
        if (size_t n = put_track_point_line(text)) console_out(std::string_view(text, n));
        else console_out(track_point_line(true));
    }
    if (!deliver && distances && count > 0) close_leg(leg);
    if (store.track_temp_mode) rewind_track_temp();
}

void list_routes() {
    const bool distances = run.track_distances != 0;
    Leg leg;
    for (int r = 0; r < static_cast<int>(store.routes.size()); ++r) {
        for (int p = 1; p < static_cast<int>(store.routes[static_cast<size_t>(r)].size()); ++p) {
            const std::string& record = store.routes[static_cast<size_t>(r)][static_cast<size_t>(p)];
            if (record.empty()) continue;
            store.record_buffer = record;
            cur_item.route_number = r;
            list_items(p == 1 ? kLoadFirstRoutePoint : kLoadRoutePoint, false);
            add_point(leg);
        }
        if (leg.points == 0) continue;
        out_printf("E  %02d\n", r);
        if (distances) {
            close_leg(leg);
        } else {
            leg.distance = 0.0;
            leg.points = 0;
        }
    }
}

void write_text_listing() {
    reset_attribute_lines();
    if (!store.waypoints.empty()) list_items(kLoadWaypoint, false);
    list_items(kLoadProximity, false);
    list_items(kLoadLowrance, false);
    list_l_icons(false, static_cast<int>(store.l_icons.size()), false);
    list_tracks(false);
    list_routes();
}

void write_wtt(const std::string& name) {
    OutFile file;
    if (!outfile_open(file, name)) return;
    if (store.waypoints.empty()) return outfile_skip(file);
    outfile_write(file, "N  New Track Start\n");
    for (size_t i = 1; i <= store.waypoints.size(); ++i) {
        load_item(static_cast<int>(i), kLoadWaypoint);
        if (cur_item.comment == "NEW") outfile_write(file, "N  New Track Start\n");
        outfile_write(file, track_point_line(true));
    }
    outfile_close(file);
}
