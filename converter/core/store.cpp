// SPDX-License-Identifier: MIT
#include "converter/core/store.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <unordered_set>

#include "converter/core/detail.h"
#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/messages.h"
#include "converter/core/settings.h"
#include "converter/core/symbols.h"
#include "converter/core/text_lines.h"
#include "converter/text/helpers.h"
#include "platform/converter/clock.h"
#include "platform/converter/signals.h"

ItemStore store;

namespace {

constexpr size_t kRecordMax = 255;
std::string temp_name;   // the track temp file's name while it exists

[[noreturn]] void track_temp_failed(const char* doing, const char* reason) {
    err_printf("Error %s track temp file '%s': %s\n", doing, temp_name.c_str(), reason);
    finish(4);
}

// A capacity error always ends the run, whatever the caller's error state.
[[noreturn]] void capacity_error(int number) {
    ErrorsFatalScope fatal(1);
    report_error(number);
    finish(3);   // not reached: report_error ends a fatal run
}

void cap_record(std::string& record) {
    if (record.size() > kRecordMax) record.resize(kRecordMax);
}

std::string rebuilt_date() {
    return fmt("%3s %3s %02d %02d:%02d:%02d %4d",
               weekday_name(day_of_week(cur_item.day, cur_item.month, cur_item.year)),
               month_name(cur_item.month), cur_item.day, cur_item.hour, cur_item.minute,
               cur_item.second, cur_item.year);
}

// The record of an item whose date is a local clock time ends with one more
// field, "z" and the clock's offset from universal time in seconds. Every
// reading of a record stops before it (a number field that meets it reads 0,
// as a missing one), and it comes after the record's length limit.
void append_date_mark(std::string& record) {
    if (!cur_item.local_date) return;
    record += 'z';
    append_int(record, cur_item.local_offset);
    record += ';';
}

// The mark at the end of a record ("z<offset>;"), empty when it has none.
std::string_view date_mark(std::string_view full) {
    std::string_view record = record_text(full);
    if (record.size() < 3 || record.back() != ';') return {};
    size_t at = record.rfind(';', record.size() - 2);
    at = at == std::string_view::npos ? 0 : at + 1;
    std::string_view f = record.substr(at, record.size() - 1 - at);
    if (f.size() < 2 || f[0] != 'z') return {};
    for (size_t i = 1; i < f.size(); ++i)
        if (!((f[i] >= '0' && f[i] <= '9') || (i == 1 && f[i] == '-'))) return {};
    return record.substr(at);
}

void load_date_mark(std::string_view record) {
    std::string_view mark = date_mark(record);
    cur_item.local_date = !mark.empty();
    cur_item.local_offset = mark.empty() ? 0 : static_cast<int>(std::clamp(parse_int(mark.substr(1)), -86400L, 86400L));
}

// Appends a record to a table, checking its capacity first.
void push_to(std::vector<std::string>& table, size_t capacity, int error, std::string record, bool dated) {
    if (store.table_limits && table.size() >= capacity) capacity_error(error);
    cap_record(record);
    if (dated) append_date_mark(record);
    append_detail(record, cur_item.detail);
    table.push_back(std::move(record));
}

// The text between the first and the second ';' of a record.
std::string_view name_field(std::string_view record) {
    size_t a = record.find(';');
    if (a == std::string_view::npos) return {};
    size_t b = record.find(';', a + 1);
    return record.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1);
}

long field_int(FieldCursor& c) {
    auto f = next_field(c, ";");
    return f ? parse_int(*f) : 0;
}

double field_double(FieldCursor& c) {
    auto f = next_field(c, ";");
    return f ? parse_double(*f) : 0.0;
}

int field_i(FieldCursor& c) {
    long v = field_int(c);
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    return static_cast<int>(v);
}

// Sets the printed-form fields of cur_item and keeps the magnitudes.
void format_position() {
    set_lat_fields(cur_item.lat);
    set_lon_fields(cur_item.lon);
    cur_item.lat = std::fabs(cur_item.lat);
    cur_item.lon = std::fabs(cur_item.lon);
}

// Symbol and display from the ';' fields after the first ';' of an item line.
void parse_symbol_fields(const std::string& line, FieldCursor& c) {
    cur_item.symbol = 0;
    cur_item.display = 0;
    size_t semi = line.find(';');
    if (semi == std::string::npos) {
        cur_item.display = 3;
        return;
    }
    c = FieldCursor(std::string_view(line).substr(semi + 1));
    auto first = next_field(c, ";");
    auto second = next_field(c, ";");
    if (first && !first->empty() && (*first)[0] >= 'a' && (*first)[0] <= 'p') {
        cur_item.symbol = gps45_symbol((*first)[0] - 'a');
        char d = second && !second->empty() ? (*second)[0] : ' ';
        if (d == 'S' || d == 's') cur_item.display = 1;
        else if (d == 'N' || d == 'n' || d == ' ') cur_item.display = 3;
        else if (d == 'C' || d == 'c') cur_item.display = 5;
    } else {
        cur_item.symbol = first ? static_cast<int>(parse_int(*first)) : 0;
        cur_item.display = second ? static_cast<int>(parse_int(*second)) : 0;
    }
    if (cur_item.display == 0) cur_item.display = 3;
}

// The first point of a route replaces whatever that route held. When it came
// from another input, a line says so: the earlier input's points are gone.
void note_route_source(size_t route_number) {
    if (store.route_input.size() <= route_number) store.route_input.resize(route_number + 1, -1);
    int& source = store.route_input[route_number];
    const int input = run.cur_input_index;
    auto name = [](int i) {
        return i >= 0 && static_cast<size_t>(i) < run.inputs.size() ? run.inputs[static_cast<size_t>(i)]
                                                                    : std::string();
    };
    if (source >= 0 && source != input && !store.routes[route_number][1].empty())
        err_printf("Route %02d from '%s' replaces the one from '%s'\n", static_cast<int>(route_number),
                   name(input).c_str(), name(source).c_str());
    source = input;
}

// A ';' in the name columns of a W, P or L line would end the name field of
// the record and start the symbol fields early: it reads as '-'.
const std::string& without_name_separators(const std::string& line) {
    char kind = line.empty() ? '\0' : line[0];
    size_t name_end = kind == 'L' ? 13 : kind == 'W' || kind == 'P' ? 9 : 0;
    if (line.find(';') >= name_end) return line;
    static std::string fixed;
    fixed = line;
    for (size_t i = 3; i < name_end && i < fixed.size(); ++i)
        if (fixed[i] == ';') fixed[i] = '-';
    return fixed;
}

}  // namespace

void push_waypoint() {
    MemoryPlace place("push_waypoint");
    std::string record = fmt("%s;%s!%lf;%lf;%d;%d;%d;%d;%d;%d;%d;%d;%d;%d;", cur_item.header.c_str(),
                             rebuilt_date().c_str(), cur_item.lat, cur_item.lon, cur_item.sa_symbol,
                             cur_item.obj_size, cur_item.obj_colour, cur_item.text_size,
                             cur_item.text_colour, cur_item.text_align, cur_item.lowrance_icon,
                             cur_item.symbol, cur_item.display, cur_item.text_removal);
    push_to(store.waypoints, kMaxWaypoints, 41, std::move(record), true);
    store.last_kind_class = 1;
}

void push_route() {
    MemoryPlace place("push_route");
    if (cur_item.route_number != store.last_push_route) cur_item.route_point_count = 0;
    store.last_push_route = cur_item.route_number;
    cur_item.route_point_count += 1;
    if (cur_item.route_number < 0 || (store.table_limits && cur_item.route_number > kMaxRoutes)) capacity_error(43);
    if (store.table_limits && cur_item.route_point_count > kMaxRoutePoints) capacity_error(44);
    auto& route = route_slot(static_cast<size_t>(cur_item.route_number), static_cast<size_t>(cur_item.route_point_count));
    std::string tail = fmt("%s!%lf;%lf;%d;%d;%d;%d;%d;%d;%d;%d;%d;%d;%d;%d;", cur_item.date_text.c_str(),
                           cur_item.lat, cur_item.lon, cur_item.sa_symbol, cur_item.obj_size,
                           cur_item.obj_colour, cur_item.text_size, cur_item.text_colour,
                           cur_item.text_align, cur_item.symbol, cur_item.display,
                           cur_item.route_colour, cur_item.route_thickness, cur_item.route_style,
                           cur_item.text_removal);
    std::string head = cur_item.header;
    if (cur_item.route_point_count == 1) {
        note_route_source(static_cast<size_t>(cur_item.route_number));
        route.resize(kMaxRoutePoints + 1);
        for (size_t p = 2; p < route.size(); ++p) route[p].clear();
        // The route name rides on the first point; it is cut so the record fits.
        std::string name = cur_item.route_name;
        size_t used = head.size() + 2 + tail.size();
        size_t room = used < kRecordMax ? kRecordMax - used : 0;
        if (name.size() > room) name.resize(room);
        head += ";" + name;
    }
    std::string record = head + ";" + tail;
    cap_record(record);
    append_date_mark(record);
    append_detail(record, cur_item.detail);
    route[static_cast<size_t>(cur_item.route_point_count)] = std::move(record);
    store.last_kind_class = 1;
}

long stored_route_points() {
    long n = 0;
    for (const auto& route : store.routes)
        for (size_t p = 1; p < route.size(); ++p) n += !route[p].empty();
    return n;
}

void clear_routes() {
    store.routes.assign(kMaxRoutes + 1, std::vector<std::string>(kMaxRoutePoints + 1));
}

std::vector<std::string>& route_slot(size_t r, size_t p) {
    if (store.routes.size() <= r) store.routes.resize(r + 1, std::vector<std::string>(kMaxRoutePoints + 1));
    auto& route = store.routes[r];
    if (route.size() <= p) route.resize(std::max(p + 1, route.size() * 2));
    return route;
}

namespace {

// Segment statistics: per segment (a track part begun by an N record) its
// number of points.
void clear_segments(std::array<int16_t, kSegmentTable>& counts, size_t& seg, int& total) {
    counts = cleared_segment_counts();
    seg = 0;
    total = 0;
}

void tally_segment(std::array<int16_t, kSegmentTable>& counts, size_t& seg, int& total, char kind) {
    if (kind == 'N') {
        if (seg + 1 < counts.size()) ++seg;   // later segments share the last entry
        counts[seg] = 1;
        total += 1;
    } else if (counts[seg] < 32767) {
        counts[seg] = static_cast<int16_t>(counts[seg] + 1);
    }
}

}  // namespace

namespace {

constexpr size_t kTempBlock = 1 << 16;   // bytes of the temp file written or read at once

// Room a record takes while it is built: its texts of up to 512 characters,
// two numbers and three small ones with their separators.
constexpr size_t kRecordBuild = 512 + 2 * kFixedCharsMax + 64;

void flush_track_temp() {
    size_t& held = store.temp_pending_size;
    if (held == 0) return;
    if (std::fwrite(store.temp_pending.data(), 1, held, store.track_temp) != held)
        track_temp_failed("writing", std::strerror(errno));
    held = 0;
}

// Appends the decimal digits of a small attribute value (as "%d").
char* put_int(char* p, int value) {
    if (value >= 0 && value < 10) {
        *p++ = static_cast<char>('0' + value);
        return p;
    }
    return std::to_chars(p, p + 12, value).ptr;
}

// The track record with cur_item's detail added: in place after it (base,
// which has room for kNumberDetailMax more) when the detail is numbers
// alone, else in a buffer of its own (moved into the temp file's block);
// valid until the next call.
[[gnu::noinline]] std::string_view with_track_detail(std::string_view record, char*& base) {
    static std::string with_detail;   // keeps its room from point to point
    const ItemDetail& detail = cur_item.detail;
    if (numbers_only(detail) && !record.empty() && record.back() != '\0') {
        // Elevation, time fraction, fine position: written in place.
        const size_t n = put_number_detail(base + record.size(), detail);
        return std::string_view(base, record.size() + n);
    }
    with_detail.assign(record);
    append_detail(with_detail, detail);
    if (!store.track_temp_mode) return with_detail;
    size_t need = store.temp_pending_size + 4 + with_detail.size();
    if (store.temp_pending.size() < need) store.temp_pending.resize(need);
    base = store.temp_pending.data() + store.temp_pending_size + 4;   // after the record's length
    std::memcpy(base, with_detail.data(), with_detail.size());
    return std::string_view(base, with_detail.size());
}

}  // namespace

namespace {

// The text record of cur_item's track point at base (room for kRecordBuild
// bytes): "%s!%lf;%lf;%d;%d;%d;%s;" cut to kRecordMax, and the date mark.
[[gnu::noinline]] std::string_view text_track_record(char* base) {
    const std::string& header = cur_item.header;
    const std::string& date = cur_item.date_text;
    std::string_view record;
    if (header.size() + date.size() <= 512) {
        char* p = base;
        std::memcpy(p, header.data(), header.size());
        p += header.size();
        *p++ = '!';
        p += fixed6_chars(p, cur_item.lat);
        *p++ = ';';
        p += fixed6_chars(p, cur_item.lon);
        *p++ = ';';
        p = put_int(p, cur_item.track_colour);
        *p++ = ';';
        p = put_int(p, cur_item.track_thickness);
        *p++ = ';';
        p = put_int(p, cur_item.track_style);
        *p++ = ';';
        std::memcpy(p, date.data(), date.size());
        p += date.size();
        *p++ = ';';
        record = std::string_view(base, std::min(static_cast<size_t>(p - base), kRecordMax));
    } else {
        std::string long_record = header;
        long_record += '!';
        append_fixed(long_record, cur_item.lat, 6);
        long_record += ';';
        append_fixed(long_record, cur_item.lon, 6);
        long_record += ';';
        append_int(long_record, cur_item.track_colour);
        long_record += ';';
        append_int(long_record, cur_item.track_thickness);
        long_record += ';';
        append_int(long_record, cur_item.track_style);
        long_record += ';';
        long_record += date;
        long_record += ';';
        cap_record(long_record);
        std::memcpy(base, long_record.data(), long_record.size());
        record = std::string_view(base, long_record.size());
    }
    if (cur_item.local_date) {
        char* p = base + record.size();
        *p++ = 'z';
        p = std::to_chars(p, p + 12, cur_item.local_offset).ptr;
        *p++ = ';';
        record = std::string_view(base, static_cast<size_t>(p - base));
    }
    return record;
}

constexpr size_t kLengthBytes = 4;   // before each record of the temp file

}  // namespace

void push_track() {
    MemoryPlace place("push_track");
    // Built in place, once per track point: into the temp file's block (after the record's length) when there is
    // one, else straight into the track table.
    char* base;
    if (store.track_temp_mode) {
        if (store.temp_pending.size() < kTempBlock + kRecordBuild + kLengthBytes)
            store.temp_pending.resize(kTempBlock + kRecordBuild + kLengthBytes);
        base = store.temp_pending.data() + store.temp_pending_size + kLengthBytes;
    } else {
        if (store.track_count >= run.track_capacity) capacity_error(42);
        base = store.tracks.reserve_record(kRecordBuild + kNumberDetailMax);
    }
    // An unnamed point whose fields fit takes a binary record.
    const std::string& header = cur_item.header;
    const size_t binary = header.size() == 3 && header[1] == ';' && header[2] == ';'
                              ? encode_track_point(header[0], base)
                              : 0;
    std::string_view record = binary > 0 ? std::string_view(base, binary) : text_track_record(base);
    // A point with a detail (GPX points with an elevation or a time to the
    // millisecond) has it added, out of the way of the usual point.
    if (!cur_item.detail.empty()) record = with_track_detail(record, base);
    if (store.track_temp_mode) {
        tally_segment(store.temp_segment_counts, store.temp_segment, store.temp_segment_total, record[0]);
        const auto n = static_cast<uint32_t>(record.size());
        char* length_at = base - kLengthBytes;
        for (size_t i = 0; i < kLengthBytes; ++i) length_at[i] = static_cast<char>(n >> (8 * i));
        store.temp_pending_size += kLengthBytes + record.size();
        if (store.temp_pending_size >= kTempBlock) flush_track_temp();
        store.track_count += 1;
    } else {
        if (record.data() == base) store.tracks.commit_record(record.size());
        else store.tracks.push_back(record);   // built elsewhere with a long detail
        store.track_count = static_cast<long>(store.tracks.size());
    }
    store.last_kind_class = 2;
}

void push_proximity() {
    MemoryPlace place("push_proximity");
    std::string record = fmt("%s;%s!%lf;%lf;%lf;%d;%d;%d;%d;%d;%d;%d;%d;%d;", cur_item.header.c_str(),
                             cur_item.date_text.c_str(), cur_item.lat, cur_item.lon,
                             static_cast<double>(cur_item.prox_distance), cur_item.circle_label,
                             cur_item.circle_fill, cur_item.circle_colour, cur_item.circle_thickness,
                             cur_item.circle_area_colour, cur_item.circle_style,
                             cur_item.lowrance_icon, cur_item.symbol, cur_item.display);
    push_to(store.proximity, kMaxProximity, 40, std::move(record), true);
    store.last_kind_class = 1;
}

void push_lowr() {
    MemoryPlace place("push_lowr");
    std::string record = fmt("%s;%s!%lf;%lf;%d;%d;%d;%d;%d;%d;%d;", cur_item.header.c_str(),
                             cur_item.date_text.c_str(), cur_item.lat, cur_item.lon,
                             cur_item.sa_symbol, cur_item.obj_size, cur_item.obj_colour,
                             cur_item.text_size, cur_item.text_colour, cur_item.text_align,
                             cur_item.lowrance_icon);
    push_to(store.lowrance, kMaxLowrance, 46, std::move(record), true);
    store.last_kind_class = 1;
}

void push_L_icon() {
    MemoryPlace place("push_L_icon");
    std::string record = fmt("%s!%lf;%lf;%d;%d;%d;%d;%d;%d;", cur_item.header.c_str(), cur_item.lat,
                             cur_item.lon, cur_item.sa_symbol, cur_item.obj_size,
                             cur_item.obj_colour, cur_item.text_size, cur_item.text_colour,
                             cur_item.text_align);
    push_to(store.l_icons, kMaxLIcons, 45, std::move(record), false);
    store.last_kind_class = 1;
}

bool store_plain_track_line(std::string_view line) {
    // The name and comment of such a line are blank: trimmed, nothing.
    if (!parse_plain_track_line(line, false)) return false;
    push_unnamed_track_point();
    return true;
}

void store_item_line(const std::string& given) {
    // Lines of other readers may still carry a line feed, where the general
    // reading ends them: such a line is left to it.
    if (given.find('\n') == std::string::npos && store_plain_track_line(given)) return;
    const std::string& line = without_name_separators(given);
    parse_item_line(line);
    trim(cur_item.comment);
    trim(cur_item.name);
    char kind = line.empty() ? '\0' : line[0];
    // "%c;%s;%s" of kind, name and comment (each text up to a NUL, as %s takes it), built directly.
    cur_item.header.assign(1, cur_item.kind);
    cur_item.header += ';';
    cur_item.header += std::string_view(cur_item.name.c_str());
    cur_item.header += ';';
    cur_item.header += std::string_view(cur_item.comment.c_str());
    if (cur_item.kind != 'I') cur_item.header = upper(cur_item.header);
    trim(cur_item.header);
    FieldCursor c;
    switch (kind) {
    case 'E':
        cur_item.route_mode = false;
        cur_item.route_point_count = 0;
        cur_item.route_number = 0;
        break;
    case 'I': push_L_icon(); break;
    case 'L': push_lowr(); break;
    case 'N': store.new_track_pending = true; break;
    case 'R': parse_route_header(line); break;
    case 'T':
        if (store.new_track_pending) {
            if (!cur_item.header.empty()) cur_item.header[0] = 'N';
            store.new_track_pending = false;
        }
        push_track();
        break;
    case 'W':
        parse_symbol_fields(line, c);
        if (cur_item.route_mode) push_route();
        else push_waypoint();
        break;
    case 'P': {
        parse_symbol_fields(line, c);
        auto distance = next_field(c, ";");
        cur_item.prox_distance = static_cast<float>(distance ? parse_double(*distance) : 0.0);
        push_proximity();
        if (!cur_item.header.empty()) cur_item.header[0] = 'W';
        push_waypoint();
        break;
    }
    default: break;
    }
}

void load_item(int index, int type) {
    const std::string* source = &store.record_buffer;
    auto pick = [&](const std::vector<std::string>& table) {
        static const std::string empty;
        source = index >= 1 && static_cast<size_t>(index) <= table.size()
                     ? &table[static_cast<size_t>(index) - 1]
                     : &empty;
    };
    if (type == kLoadWaypoint) pick(store.waypoints);
    else if (type == kLoadLowrance) pick(store.lowrance);
    else if (type == kLoadProximity) pick(store.proximity);
    store.last_kind_class = type == kLoadProximity ? 3 : 1;
    size_t width = (type == kLoadLowrance || type == kLoadBuffer10) ? 10 : 6;

    FieldCursor c(record_text(*source));
    auto f = next_field(c, ";");
    cur_item.kind = f && !f->empty() ? (*f)[0] : 'W';
    f = next_field(c, ";");
    cur_item.name = f ? *f : " ";
    if (cur_item.name.size() > width) cur_item.name.resize(width);
    f = next_field(c, ";");
    cur_item.comment = f ? *f : " ";
    if (type == kLoadFirstRoutePoint) {
        f = next_field(c, ";");
        cur_item.route_name = f ? *f : "";
    }
    f = next_field(c, "!");
    cur_item.date_text = f ? *f : kDefaultDate;
    parse_date_text(cur_item.date_text);
    cur_item.lat = field_double(c);
    cur_item.lon = field_double(c);
    if (type == kLoadProximity) {
        cur_item.prox_distance = static_cast<float>(field_double(c));
        cur_item.circle_label = field_i(c);
        cur_item.circle_fill = field_i(c);
        cur_item.circle_colour = field_i(c);
        cur_item.circle_thickness = field_i(c);
        cur_item.circle_area_colour = field_i(c);
        cur_item.circle_style = field_i(c);
    } else {
        cur_item.sa_symbol = field_i(c);
        cur_item.obj_size = field_i(c);
        cur_item.obj_colour = field_i(c);
        cur_item.text_size = field_i(c);
        cur_item.text_colour = field_i(c);
        cur_item.text_align = field_i(c);
    }
    bool route_point = type == kLoadFirstRoutePoint || type == kLoadRoutePoint;
    if (!route_point) cur_item.lowrance_icon = field_i(c);
    cur_item.symbol = field_i(c);
    cur_item.display = field_i(c);
    if (route_point) {
        cur_item.route_colour = field_i(c);
        cur_item.route_thickness = field_i(c);
        cur_item.route_style = field_i(c);
    }
    cur_item.text_removal = field_i(c);
    load_date_mark(*source);
    load_detail(*source, cur_item.detail);
    format_position();
    refresh_attribute_state();
    write_attribute_line();
}

namespace {

// The fields of a track record after its '!', read in place as next_field
// gives them (up to the next ';', an empty field counts, none at the end).
struct RecordFields {
    std::string_view text;
    size_t pos = 0;

    std::optional<std::string_view> next() {
        size_t start = std::min(pos, text.size());
        size_t i = text.find(';', start);
        if (i != std::string_view::npos) {
            pos = i + 1;
            return text.substr(start, i - start);
        }
        pos = text.size();
        if (start == text.size()) return std::nullopt;
        return text.substr(start);
    }

    // The next field as parse_double reads it. The shape the records are
    // written in, "[-]ddd.dddddd;" with one to three whole digits, is read
    // here: the digits as an integer over a power of ten, as parse_double
    // reads them.
    double number() {
        static constexpr TextShape kSixDecimals(".999999;");
        const char* p = text.data() + std::min(pos, text.size());
        const char* end = text.data() + text.size();
        bool negative = p < end && *p == '-';
        if (negative) ++p;
        if (end - p >= 11) {
            auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
            int whole = p[1] == '.' ? 1 : p[2] == '.' ? 2 : p[3] == '.' ? 3 : 0;
            if (whole > 0 && digit(p[0]) && (whole < 2 || digit(p[1])) && (whole < 3 || digit(p[2])) &&
                kSixDecimals.matches(p + whole)) {
                int units = whole == 1 ? digits_value<1>(p) : whole == 2 ? digits_value<2>(p) : digits_value<3>(p);
                long long n = units * 1000000LL + digits_value<6>(p + whole + 1);
                pos = static_cast<size_t>(p + whole + 8 - text.data());
                double v = static_cast<double>(n) / 1e6;
                return negative ? -v : v;
            }
        }
        return other_number(p, negative);
    }

    // Any other number field; p is past its sign when negative.
    [[gnu::noinline]] double other_number(const char* p, bool negative) {
        // "digits.digits;" of at most 15 digits, read as above.
        static const double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const char* end = text.data() + text.size();
        const char* digits = p;
        long long n = 0;
        while (p < end && *p >= '0' && *p <= '9' && p - digits < 16) n = n * 10 + (*p++ - '0');
        const char* point = p;
        if (point > digits && p < end && *p == '.') {
            ++p;
            while (p < end && *p >= '0' && *p <= '9' && p - digits < 17) n = n * 10 + (*p++ - '0');
            int decimals = static_cast<int>(p - point - 1);
            if (decimals > 0 && p - digits <= 16 && p < end && *p == ';') {
                pos = static_cast<size_t>(p + 1 - text.data());
                double v = static_cast<double>(n) / kPow10[decimals];
                return negative ? -v : v;
            }
        }
        auto f = next();
        return f ? parse_double(*f) : 0.0;
    }

    int small_int() {   // as field_i: clamped to 16 bits
        if (pos + 1 < text.size() && text[pos] >= '0' && text[pos] <= '9' && text[pos + 1] == ';') {
            int v = text[pos] - '0';
            pos += 2;
            return v;
        }
        auto f = next();
        long v = f ? parse_int(*f) : 0;
        return static_cast<int>(std::clamp(v, -32768L, 32767L));
    }

    // The date field: the usual date text and its ';' taken at once (no
    // other ';' can be in that shape but where a letter is).
    std::optional<std::string_view> date() {
        static constexpr TextShape kDate("??? ??? 99 99:99:99 9999;");
        if (pos <= text.size() && text.size() - pos >= kDate.kLength) {
            const char* p = text.data() + pos;
            if (kDate.matches(p) && p[0] != ';' && p[1] != ';' && p[2] != ';' && p[4] != ';' && p[5] != ';' &&
                p[6] != ';') {
                pos += kDate.kLength;
                return std::string_view(p, kDate.kLength - 1);
            }
        }
        return next();
    }
};

}  // namespace

namespace {
// The position's texts of a loaded track point, or (with_texts false) only
// the hemispheres and magnitudes format_position leaves.
void finish_track_position(bool with_texts) {
    if (with_texts) {
        format_position();
    } else {
        cur_item.lat_hemi = cur_item.lat < 0 ? 'S' : 'N';
        cur_item.lon_hemi = cur_item.lon < 0 ? 'E' : 'W';
        cur_item.lat = std::fabs(cur_item.lat);
        cur_item.lon = std::fabs(cur_item.lon);
    }
}

// The text of a track record with a detail, the detail loaded into cur_item
// when the output writes it.
[[gnu::noinline]] std::string_view split_track_detail(std::string_view record) {
    if (store.details_wanted) load_detail(record, cur_item.detail);
    else if (!cur_item.detail.empty()) cur_item.detail.clear();
    return record_text(record);
}
}  // namespace

void load_track_point(long index, bool with_texts) {
    if (cur_item.date_text.empty())
        cur_item.date_text =
            receiver_time_text(static_cast<int32_t>(clock_seconds() - kReceiverEpoch), 0.0);
    // The record is read in place, without copies.
    std::string_view record;
    if (store.track_temp_mode) {
        record = next_track_temp_record();   // valid until the next record is read
    } else if (index >= 1 && static_cast<size_t>(index) <= store.tracks.size()) {
        record = store.tracks[static_cast<size_t>(index) - 1];
    }
    if (!record.empty() && record.back() == '\0') record = split_track_detail(record);
    else if (!cur_item.detail.empty()) cur_item.detail.clear();
    char kind = !record.empty() && record[0] != ';' ? record[0] : 'T';
    store.new_segment = kind == 'N';
    cur_item.kind = 'T';
    if (is_binary_track(record)) {
        decode_track_point(record);
        finish_track_position(with_texts);
        return;
    }
    // The header of a point read from a text line is "T;;" or "N;;".
    size_t bang = record.size() > 3 && record[1] == ';' && record[2] == ';' && record[3] == '!' && record[0] != '!'
                      ? 3
                      : record.find('!');
    RecordFields c{bang == std::string_view::npos ? std::string_view() : record.substr(bang + 1)};
    cur_item.lat = c.number();
    cur_item.lon = c.number();
    cur_item.track_colour = c.small_int();
    cur_item.track_thickness = c.small_int();
    cur_item.track_style = c.small_int();
    auto f = c.date();
    if (f && !f->empty()) {
        cur_item.date_text.assign(*f);
        parse_date_text(cur_item.date_text);
    }
    // The date mark follows the date.
    cur_item.local_date = false;
    cur_item.local_offset = 0;
    if (c.pos < c.text.size() && c.text[c.pos] == 'z') load_date_mark(c.text);
    finish_track_position(with_texts);
}

void sort_and_dedupe(std::vector<std::string>& table) {
    size_t count = table.size();
    for (size_t gap = count / 2; gap > 0; gap /= 2) {
        bool swapped;
        do {
            swapped = false;
            for (size_t i = 0; i + gap < count; ++i) {
                if (table[i].compare(table[i + gap]) > 0) {
                    std::swap(table[i], table[i + gap]);
                    swapped = true;
                }
            }
        } while (swapped);
    }
    // Records with the same name field are neighbours; of each run of them
    // the first of every full name stays. A record without a full name
    // (a text file's) is known by its name field, and an unnamed one is
    // nobody's duplicate.
    std::vector<std::string> kept;
    kept.reserve(table.size());
    std::vector<std::string_view> seen;   // the full names of the run so far
    std::string_view run_name;
    for (size_t i = 0; i < table.size(); ++i) {
        std::string_view name = name_field(table[i]);
        if (i == 0 || name != run_name) {
            // The run's names point into the table, which `kept` does not move.
            seen.clear();
            run_name = name;
        }
        const std::string& record = table[i];
        bool duplicate = false;
        if (!detail_unnamed(record)) {
            std::string_view key = detail_complete(record) ? detail_name(record) : name;
            duplicate = std::find(seen.begin(), seen.end(), key) != seen.end();
            if (!duplicate) seen.push_back(key);
        }
        if (!duplicate) kept.push_back(record);
    }
    table = std::move(kept);
}

namespace {

// The kind letter of a record and the fields after its name, which a renamed
// record keeps.
void rename_record(std::string& record, std::string_view name) {
    size_t a = record.find(';');
    if (a == std::string::npos) return;
    size_t b = record.find(';', a + 1);
    if (b == std::string::npos) return;
    record.replace(a + 1, b - a - 1, name);
}

}  // namespace

long make_short_names_unique(std::vector<std::string>& table) {
    std::unordered_set<std::string> taken;
    for (const auto& r : table) taken.emplace(name_field(r));
    long changed = 0;
    std::string run_name;   // the name of the run of equal names (sorted: neighbours)
    bool in_run = false;
    for (auto& record : table) {
        std::string name(name_field(record));
        if (!(in_run && name == run_name && !name.empty())) {
            run_name = name;
            in_run = true;
            continue;
        }
        // The name cut to leave room for the smallest number that makes it
        // unused: SUMMI1 ... SUMMI9, SUMM10 ...
        for (long n = 1; n < 1000000; ++n) {
            std::string digits = std::to_string(n);
            std::string candidate = name.substr(0, std::min(name.size(), 6 - digits.size())) + digits;
            if (taken.insert(candidate).second) {
                rename_record(record, candidate);
                ++changed;
                break;
            }
        }
    }
    return changed;
}

bool store_fits(const StoreLimits& limits, const std::string& output) {
    ErrorsFatalScope warnings(0);   // the message, then the other outputs
    auto over = [](long have, long limit) { return limit >= 0 && have > limit; };
    long highest = -1, most_points = 0;
    for (size_t r = 0; r < store.routes.size(); ++r) {
        long n = 0;
        for (size_t p = 1; p < store.routes[r].size(); ++p)
            if (!store.routes[r][p].empty()) n = static_cast<long>(p);
        if (n > 0) highest = static_cast<long>(r);
        most_points = std::max(most_points, n);
    }
    int error = 0;
    std::string why;
    if (over(static_cast<long>(store.waypoints.size()), limits.waypoints)) {
        error = 41;
        why = fmt("at most %ld waypoints", limits.waypoints);
    } else if (over(highest, limits.highest_route)) {
        error = 43;
        why = fmt("routes 0-%ld", limits.highest_route);
    } else if (over(most_points, limits.route_points)) {
        error = 44;
        why = fmt("at most %ld points in a route", limits.route_points);
    } else if (over(static_cast<long>(store.proximity.size()), limits.proximity)) {
        error = 40;
        why = fmt("at most %ld proximity waypoints", limits.proximity);
    }
    if (error == 0) return true;
    report_error(error);
    err_printf("%s not written: it holds %s\n", output.c_str(), why.c_str());
    run.outputs_too_small += 1;
    return false;
}

namespace {
struct SplitRecord {
    std::string kind, name, comment, date, lat, lon, distance, rest;
};

SplitRecord split_record(std::string_view record, bool proximity) {
    SplitRecord s;
    FieldCursor c(record_text(record));
    auto take = [&](const char* seps) { auto f = next_field(c, seps); return f ? *f : std::string(); };
    s.kind = take(";");
    s.name = take(";");
    s.comment = take(";");
    s.date = take("!");
    s.lat = take(";");
    s.lon = take(";");
    if (proximity) {
        s.distance = take(";");
        s.rest = take("");
    }
    return s;
}
}  // namespace

void clean_proximity() {
    MemoryPlace place("clean_proximity");
    for (auto& p : store.proximity) {
        for (const auto& w : store.waypoints) {
            SplitRecord ps = split_record(p, true);
            SplitRecord ws = split_record(w, false);
            if (ps.lat == ws.lat && ps.lon == ws.lon) {
                // The date comes with its mark.
                const size_t mark = date_mark(p).size();
                ps.rest.resize(ps.rest.size() >= mark ? ps.rest.size() - mark : ps.rest.size());
                p = fmt("%s;%s;%s;%s!%s;%s;%s;%s", ps.kind.c_str(), ws.name.c_str(), ws.comment.c_str(),
                        ws.date.c_str(), ws.lat.c_str(), ws.lon.c_str(), ps.distance.c_str(),
                        ps.rest.c_str());
                cap_record(p);
                p += date_mark(w);
                ItemDetail detail;
                load_detail(w, detail);
                append_detail(p, detail);
            }
        }
    }
}

void drop_route_waypoints() {
    // The names of all stored route points, gathered once.
    std::unordered_set<std::string_view> route_names;
    for (const auto& route : store.routes)
        for (size_t p = 1; p < route.size(); ++p)
            if (!route[p].empty()) route_names.insert(name_field(route[p]));
    if (route_names.empty()) return;
    std::vector<std::string> kept;
    kept.reserve(store.waypoints.size());
    for (auto& w : store.waypoints)
        if (!route_names.count(name_field(w))) kept.push_back(std::move(w));
    store.waypoints = std::move(kept);
}

void count_track_segments() {
    if (store.track_temp_mode) {
        // Kept while the records were written.
        store.segment_counts = store.temp_segment_counts;
        store.segment_total = store.temp_segment_total;
        return;
    }
    size_t seg = 0;
    clear_segments(store.segment_counts, seg, store.segment_total);
    for (const auto& r : store.tracks)
        tally_segment(store.segment_counts, seg, store.segment_total, r.empty() ? 'T' : r[0]);
}

void count_route_points() {
    store.routes_with_points = 0;
    store.route_points_total = 0;
    store.route_point_counts.assign(store.routes.size(), 0);
    for (size_t r = 0; r < store.routes.size(); ++r) {
        int n = 0;
        for (size_t p = 1; p < store.routes[r].size(); ++p)
            if (!store.routes[r][p].empty()) ++n;
        store.route_point_counts[r] = n;
        if (r >= 1 && n > 1) store.routes_with_points += 1;
        store.route_points_total += n;
    }
    store.route0_points = store.route_point_counts[0];
}

bool open_track_temp_for_writing() {
    close_and_remove_track_temp();
    // kTrackTempFile first; when that name is taken (a file or link that this
    // run did not create), another seven-digit name beside it. A folder of
    // that name means no temp file at all, as a name that cannot be created.
    unsigned long seed = static_cast<unsigned long>(getpid()) * 7919UL + static_cast<unsigned long>(clock_seconds());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = kTrackTempFile;
        if (attempt > 0) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            name = fmt("%07lu", (seed >> 33) % 10000000UL);
        }
        int fd = signals_create_file(kSignalTrackTemp, name.c_str(), O_RDWR, 0600);
        int open_error = errno;
        if (fd >= 0) {
            store.track_temp = fdopen(fd, "w+b");
            if (!store.track_temp) {
                close(fd);
                temp_name = name;
                close_and_remove_track_temp();
                return false;
            }
            temp_name = name;
            store.track_temp_mode = true;
            clear_segments(store.temp_segment_counts, store.temp_segment, store.temp_segment_total);
            return true;
        }
        if (open_error != EEXIST) return false;
        struct stat st{};
        if (attempt == 0 && lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
    }
    return false;
}

namespace {
void forget_temp_block() {
    store.temp_block_pos = store.temp_block_end = 0;
    store.temp_block_eof = false;
}
}  // namespace

void reopen_track_temp_for_reading() {
    if (!store.track_temp_mode) return;
    // The same open file, read from the start: never reopened by name.
    if (store.track_temp) flush_track_temp();
    if (std::fflush(store.track_temp) != 0 || std::ferror(store.track_temp))
        track_temp_failed("writing", std::strerror(errno != 0 ? errno : EIO));
    std::rewind(store.track_temp);
    forget_temp_block();
}

void rewind_track_temp() {
    if (store.track_temp_mode && store.track_temp) {
        flush_track_temp();
        std::rewind(store.track_temp);
    }
    forget_temp_block();
}

std::string_view next_track_temp_record() {
    if (!store.track_temp) track_temp_failed("reading", "not open");
    if (store.temp_pending_size > 0) {
        flush_track_temp();
        if (std::fflush(store.track_temp) != 0) track_temp_failed("writing", std::strerror(errno));
    }
    std::vector<char>& block = store.temp_block;
    constexpr size_t kRecordLimit = size_t{1} << 24;   // far beyond any record the store writes
    for (;;) {
        const char* start = block.data() + store.temp_block_pos;
        size_t avail = store.temp_block_end - store.temp_block_pos;
        size_t len = 0;
        if (avail >= kLengthBytes) {
            for (size_t i = 0; i < kLengthBytes; ++i)
                len |= static_cast<size_t>(static_cast<unsigned char>(start[i])) << (8 * i);
            if (len > kRecordLimit) track_temp_failed("reading", "a damaged record");
            if (avail >= kLengthBytes + len) {
                store.temp_block_pos += kLengthBytes + len;
                return std::string_view(start + kLengthBytes, len);
            }
        }
        if (store.temp_block_eof) {
            if (avail > 0) track_temp_failed("reading", "a record cut short");
            track_temp_failed("reading", "fewer records than were written");
        }
        // The piece of a record at the end of the block moves to its front;
        // a record longer than the block makes it larger.
        if (store.temp_block_pos > 0 && avail > 0) std::memmove(block.data(), start, avail);
        store.temp_block_pos = 0;
        store.temp_block_end = avail;
        if (block.size() < kTempBlock) block.resize(kTempBlock);
        while (block.size() < kLengthBytes + len || avail == block.size()) block.resize(block.size() * 2);
        errno = 0;
        size_t n = std::fread(block.data() + avail, 1, block.size() - avail, store.track_temp);
        if (n == 0) {
            if (std::ferror(store.track_temp))
                track_temp_failed("reading", std::strerror(errno != 0 ? errno : EIO));
            store.temp_block_eof = true;
        }
        store.temp_block_end += n;
    }
}

bool write_track_temp_record(std::FILE* file, std::string_view record) {
    char length[kLengthBytes];
    for (size_t i = 0; i < kLengthBytes; ++i) length[i] = static_cast<char>(record.size() >> (8 * i));
    return std::fwrite(length, 1, kLengthBytes, file) == kLengthBytes &&
           std::fwrite(record.data(), 1, record.size(), file) == record.size();
}

void close_and_remove_track_temp() {
    if (store.track_temp) std::fclose(store.track_temp);
    store.track_temp = nullptr;
    store.temp_pending_size = 0;
    forget_temp_block();
    if (!temp_name.empty()) {
        signals_remove_file(kSignalTrackTemp, temp_name.c_str());
        temp_name.clear();
    }
    store.track_temp_mode = false;
}
