// SPDX-License-Identifier: MIT
// Lowrance .LOW files. Layout (all numbers little-endian, doubles IEEE):
//   header    four length-prefixed texts, dword 1000, words 250 20 99 2, dword 0
//   250 waypoint slots: name length, name, 34-byte record
//             0 time (seconds since 1970)  4 icon  6 used flag
//             8 latitude degrees (i32)  12 minutes (double)
//            20 longitude degrees (i32) 24 minutes (double)  32 'N'/'S'  33 'W'/'E'
//   20 route slots (slot 20 is route 0): name length, name, 99 x (dword 0, word
//             waypoint slot index, -1 for none)
//   icons     dword count, 28-byte records: word icon, i32 + double latitude,
//             i32 + double longitude, two hemisphere bytes
//   trailer   twelve constant dwords (written, never read)
// Reading turns the slots into item lines for the store; writing builds the
// file from the store's Lowrance waypoints, waypoints, routes and L_icons.
#include "converter/formats/lowrance.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/le_bytes.h"
#include "converter/core/messages.h"
#include "converter/core/outfile.h"
#include "converter/core/run.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/text/helpers.h"
#include "converter/text/writer.h"
#include "platform/converter/clock.h"

using namespace le_bytes;

namespace {

constexpr int kWaypointSlots = 250;
constexpr int kRouteSlots = 20;
constexpr int kRouteEntries = 99;
constexpr size_t kSlotRecord = 34;
constexpr size_t kIconRecord = 28;
constexpr size_t kEntryBytes = 6;
constexpr uint16_t kNoPoint = 0xFFFF;
constexpr uint32_t kEmptySlotTime = 0x296258E0;
constexpr size_t kWaypointNameMax = 49;
constexpr size_t kRouteNameMax = 255;
constexpr std::array<uint32_t, 12> kTrailer{0x00000000, 0x00A2002C, 0x00A20000, 0x00000000,
                                            0xA000031D, 0x00A20878, 0x00000000, 0x00A2003C,
                                            0x00000011, 0x00000000, 0x442E5357, 0x6D75636F};

// ---- reading

// Reads exactly n bytes, or reports false at the end of the file.
bool read_bytes(std::FILE* file, uint8_t* out, size_t n) {
    return n == 0 || std::fread(out, 1, n, file) == n;
}

// A length byte and that many characters.
bool read_text(std::FILE* file, std::string& text) {
    uint8_t length = 0;
    if (!read_bytes(file, &length, 1)) return false;
    text.assign(length, '\0');
    return read_bytes(file, reinterpret_cast<uint8_t*>(text.data()), length);
}

// Control characters (a line feed would end the item line) become blanks.
std::string printable(const std::string& text) {
    std::string s = text;
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return s;
}

void report_truncated(const std::string& name, const std::string& where) {
    err_printf("Lowrance file '%s' ends inside %s; the items before it are kept\n",
               name.c_str(), where.c_str());
}

// The item line of one used slot, with a name of `width` characters. The
// Lowrance name is the comment; a ';' ends it, so that the icon name that
// follows (read from column 77, or 81 for L lines) stays out of the comment.
std::string slot_line(char kind, size_t width, const std::string& name,
                      std::span<const uint8_t> rec, const std::string& date) {
    std::string short_name = name.substr(0, width);
    clean_name(false, short_name);
    const char lat_hemi = rec[32] == 'S' ? 'S' : 'N';
    const char lon_hemi = rec[33] == 'E' ? 'E' : 'W';
    const char* icon = lowrance_icon_name(get_u16(rec, 4));
    const std::string full = printable(name);
    const long lat_deg = get_i32(rec, 8), lon_deg = get_i32(rec, 20);
    const double lat_min = get_f64(rec, 12), lon_min = get_f64(rec, 24);
    if (width == 10)
        return fmt("%c  %-10s %c%02ld %07.4lf %c%03ld %07.4lf %s %-16s;%s", kind, short_name.c_str(),
                   lat_hemi, lat_deg, lat_min, lon_hemi, lon_deg, lon_min, date.c_str(),
                   full.c_str(), icon);
    return fmt("%c  %-6s %c%02ld %07.4lf %c%03ld %07.4lf %s %-16s;%s", kind, short_name.c_str(),
               lat_hemi, lat_deg, lat_min, lon_hemi, lon_deg, lon_min, date.c_str(), full.c_str(),
               icon);
}

// One waypoint slot. A used slot is stored, and its W line is kept in
// `route_lines[slot]` for the routes that refer to it.
bool readLWRwaypoint(std::FILE* file, int slot, std::vector<std::string>& route_lines) {
    MemoryPlace place("readLWRwaypoint", 2);
    std::string name;
    std::array<uint8_t, kSlotRecord> rec{};
    if (!read_text(file, name) || !read_bytes(file, rec.data(), rec.size())) return false;
    if (get_u16(rec, 6) == 0) return true;
    const std::string date = clock_date_text(get_u32(rec, 0));
    std::string w_line = slot_line('W', 6, name, rec, date);
    if (run.use_names) {
        store_item_line(w_line);
    } else {
        store_item_line(slot_line('L', 10, name, rec, date));
    }
    route_lines[static_cast<size_t>(slot)] = std::move(w_line);
    return true;
}

// One route slot; slot 20 holds route 0.
bool read_lowrance_route(std::FILE* file, const std::string& file_name, int slot,
                         const std::vector<std::string>& route_lines) {
    std::string name;
    std::array<uint8_t, kRouteEntries * kEntryBytes> entries{};
    if (!read_text(file, name) || !read_bytes(file, entries.data(), entries.size())) return false;
    const int route = slot == kRouteSlots ? 0 : slot;
    bool used = !name.empty();
    for (int i = 0; i < kRouteEntries && !used; ++i)
        used = get_u16(entries, i * kEntryBytes + 4) != kNoPoint;
    if (!used) return true;
    store_item_line(fmt("R  %02d %s", route, printable(name).c_str()));
    for (int i = 0; i < kRouteEntries; ++i) {
        const uint16_t index = get_u16(entries, i * kEntryBytes + 4);
        if (index == kNoPoint) continue;
        if (index >= route_lines.size() || route_lines[index].empty()) {
            err_printf("Lowrance file '%s': route %d, point %d refers to waypoint slot %u, which "
                       "is not in use; point skipped\n",
                       file_name.c_str(), route, i + 1, static_cast<unsigned>(index) + 1);
            continue;
        }
        store_item_line(route_lines[index]);
    }
    store_item_line(fmt("E  %02d", route));
    return true;
}

bool read_lowrance_icon(std::FILE* file) {
    std::array<uint8_t, kIconRecord> rec{};
    if (!read_bytes(file, rec.data(), rec.size())) return false;
    double lat = get_i32(rec, 2) + get_f64(rec, 6) / 60.0;
    double lon = get_i32(rec, 14) + get_f64(rec, 18) / 60.0;
    if (rec[26] == 'S') lat = -lat;
    if (rec[27] == 'E') lon = -lon;
    cur_item.header = fmt("I;;%s", lowrance_icon_name(get_u16(rec, 0)));
    cur_item.lat = lat;
    cur_item.lon = lon;
    push_L_icon();
    return true;
}

// ---- writing

// A waypoint written to the file: its slot index and what a route point must
// share with it to refer to it.
struct WrittenWaypoint {
    int slot = -1;   // -1: it did not fit the 250 slots
    std::string name, comment;
    char lat_hemi = 'N', lon_hemi = 'W';
    double lat = 0.0, lon = 0.0;
};

struct LowranceWriter {
    OutFile file;
    std::string name;             // the output's name
    bool open = false;            // file is being written
    bool header_written = false;
    bool failed = false;          // the output could not be created
    int slots_owed = kWaypointSlots;
    int route_slots_written = 0;
    bool icons_pending = true;
    int slots_used = 0;
    long waypoints_dropped = 0;
    std::vector<WrittenWaypoint> written;
    std::vector<uint16_t> route_points;   // slot indexes of the current route
    long points_over_limit = 0;           // beyond the 99 entries of a route slot
    long points_unslotted = 0;            // their waypoint did not fit the 250 slots
};

LowranceWriter writer;

void write_out(const std::string& bytes) {
    if (writer.open) outfile_write(writer.file, bytes);
}

// The position of cur_item as waypoint slots and icons keep it: whole degrees
// and minutes of latitude, then of longitude, then the two hemisphere letters.
void put_position(std::string& s) {
    put_u32(s, static_cast<uint32_t>(cur_item.lat_deg));
    put_f64(s, cur_item.lat_min + cur_item.lat_frac / 10000.0);
    put_u32(s, static_cast<uint32_t>(cur_item.lon_deg));
    put_f64(s, cur_item.lon_min + cur_item.lon_frac / 10000.0);
    s += cur_item.lat_hemi;
    s += cur_item.lon_hemi;
}

// Opens the output and writes the header on first use; false when the
// output cannot be created.
bool ensure_header() {
    if (writer.header_written) return writer.open;
    if (writer.failed) return false;
    writer.open = outfile_open(writer.file, writer.name);
    if (!writer.open) {
        writer.failed = true;
        return false;
    }
    std::string h;
    put_u32(h, 0);   // four empty texts
    put_u32(h, 1000);
    put_u16(h, kWaypointSlots);
    put_u16(h, kRouteSlots);
    put_u16(h, kRouteEntries);
    put_u16(h, 2);
    put_u32(h, 0);
    write_out(h);
    writer.header_written = true;
    return true;
}

void write_owed_slots() {
    if (!ensure_header()) return;
    std::string empty;
    put_u8(empty, 0);
    put_u32(empty, kEmptySlotTime);
    put_u16(empty, 0);
    put_u16(empty, 0);
    empty.append(24, '\0');
    empty += 'N';
    empty += 'E';
    std::string all;
    for (; writer.slots_owed > 0; --writer.slots_owed) all += empty;
    write_out(all);
}

void write_route_slot(const std::string& name, const std::vector<uint16_t>& points) {
    std::string s;
    put_u8(s, static_cast<unsigned>(name.size()));
    s += name;
    for (size_t i = 0; i < kRouteEntries; ++i) {
        put_u32(s, 0);
        put_u16(s, i < points.size() ? points[i] : kNoPoint);
    }
    write_out(s);
}

void fill_route_slots(int up_to) {
    static const std::vector<uint16_t> none;
    for (; writer.route_slots_written < up_to; ++writer.route_slots_written)
        write_route_slot(std::string(), none);
}

// Seconds since 1970 of the cur_item date, read as local time (the zone
// the reader's conversion uses), so that a date comes back unchanged.
uint32_t local_date_seconds() {
    const int64_t as_utc = static_cast<int64_t>(receiver_seconds(0)) + kReceiverEpoch;
    auto zone_offset = [](int64_t t) -> int64_t {
        CalendarTime c = clock_local(t);
        if (c.month == 0) return 0;   // no local time for this value
        int64_t local = static_cast<int64_t>(days_since_epoch(c.month, c.day, c.year)) * 86400 +
                        c.hour * 3600 + c.minute * 60 + c.second + kReceiverEpoch;
        return local - t;
    };
    const int64_t first = zone_offset(as_utc);
    int64_t t = as_utc - first;
    const int64_t second = zone_offset(t);
    if (second != first) t = as_utc - second;
    return static_cast<uint32_t>(t);
}

// One waypoint (cur_item, just loaded) into the next slot.
void writelwr() {
    MemoryPlace place("writelwr", 2);
    if (!ensure_header()) return;
    WrittenWaypoint w;
    w.name = cur_item.name;
    w.comment = cur_item.comment;
    w.lat_hemi = cur_item.lat_hemi;
    w.lon_hemi = cur_item.lon_hemi;
    w.lat = cur_item.lat;
    w.lon = cur_item.lon;
    if (writer.slots_used >= kWaypointSlots) {
        writer.waypoints_dropped += 1;
        writer.written.push_back(std::move(w));
        return;
    }
    std::string name = cur_item.comment.substr(0, kWaypointNameMax);
    trim(name);
    if (name.empty()) {   // no comment: the waypoint's own name keeps it apart
        name = cur_item.name;
        trim(name);
    }
    const int icon = cur_item.lowrance_icon >= 0 && cur_item.lowrance_icon < 16 ? cur_item.lowrance_icon : 3;
    std::string s;
    put_u8(s, static_cast<unsigned>(name.size()));
    s += name;
    put_u32(s, local_date_seconds());
    put_u16(s, static_cast<unsigned>(icon));
    put_u16(s, 1);
    put_position(s);
    write_out(s);
    writer.slots_owed -= 1;
    w.slot = writer.slots_used++;
    writer.written.push_back(std::move(w));
}

// The route point in cur_item (loaded from `record`): the slot of the written
// waypoint at the same position with the same comment, preferring one of the
// same name too. A point without such a waypoint ends the run (code 2).
void writelwr_route_point(const std::string& record) {
    const WrittenWaypoint* found = nullptr;
    for (int pass = 0; pass < 2 && !found; ++pass) {
        for (const auto& w : writer.written) {
            if (w.comment == cur_item.comment && w.lat_hemi == cur_item.lat_hemi &&
                w.lon_hemi == cur_item.lon_hemi && w.lat == cur_item.lat && w.lon == cur_item.lon &&
                (pass == 1 || w.name == cur_item.name)) {
                found = &w;
                break;
            }
        }
    }
    if (!found) {
        err_printf("Waypoint:\n'%s'\nNot defined before route defined.\n", record.c_str());
        finish(2);   // the unfinished output is removed there
    }
    if (found->slot < 0) {
        writer.points_unslotted += 1;
        return;
    }
    if (writer.route_points.size() >= kRouteEntries) {
        writer.points_over_limit += 1;
        return;
    }
    writer.route_points.push_back(static_cast<uint16_t>(found->slot));
}

void write_lowrance_route(int slot, const std::string& route_name) {
    write_owed_slots();
    if (!writer.open) return;
    fill_route_slots(slot - 1);
    std::string name = route_name;
    trim(name);
    if (name.size() > kRouteNameMax) name.resize(kRouteNameMax);
    write_route_slot(name, writer.route_points);
    writer.route_slots_written = slot;
}

// The L_icon in cur_item (comment and printed-form position).
void write_lowrance_icon() {
    write_owed_slots();
    if (!writer.open) return;
    if (writer.icons_pending) {
        fill_route_slots(kRouteSlots);
        std::string count;
        put_u32(count, static_cast<uint32_t>(store.l_icons.size()));
        write_out(count);
        writer.icons_pending = false;
    }
    std::string s;
    put_u16(s, static_cast<unsigned>(lowrance_icon_number(cur_item.comment)));
    put_position(s);
    write_out(s);
}

void finish_lowrance_file() {
    write_owed_slots();
    if (writer.open) {
        fill_route_slots(kRouteSlots);
        std::string tail;
        if (writer.icons_pending) put_u32(tail, 0);
        for (uint32_t d : kTrailer) put_u32(tail, d);
        write_out(tail);
        outfile_close(writer.file);
    }
    writer = LowranceWriter{};
}

// Slot of each route in the file: routes 1-20 keep their number, route 0
// takes slot 20 when route 20 does not; routes without a slot of their own
// move to the free slots 1-19, reported, or are left out when none is free.
std::array<int, kRouteSlots + 1> plan_route_slots() {
    std::array<int, kRouteSlots + 1> route_of{};
    route_of.fill(-1);
    auto has_points = [](int r) {
        for (size_t p = 1; p <= kMaxRoutePoints; ++p)
            if (!store.routes[static_cast<size_t>(r)][p].empty()) return true;
        return false;
    };
    std::vector<int> homeless;
    for (int r = 1; r <= kMaxRoutes; ++r) {
        if (!has_points(r)) continue;
        if (r <= kRouteSlots) route_of[static_cast<size_t>(r)] = r;
        else homeless.push_back(r);
    }
    if (has_points(0)) {
        if (route_of[kRouteSlots] < 0) route_of[kRouteSlots] = 0;
        else homeless.push_back(0);
    }
    for (int r : homeless) {
        int slot = 1;
        while (slot < kRouteSlots && route_of[static_cast<size_t>(slot)] >= 0) ++slot;
        if (slot < kRouteSlots) {
            route_of[static_cast<size_t>(slot)] = r;
            err_printf("Route %d does not fit a .LOW file; written as route %d\n", r, slot);
        } else {
            err_printf("Route %d does not fit a .LOW file; no free route slot, route skipped\n", r);
        }
    }
    return route_of;
}

}  // namespace

int lowrance_icon_number(const std::string& name) {
    int icon = lowrance_icon_lookup(name.c_str());
    if (icon >= 0) return icon;
    std::string text = name;
    trim(text);
    err_printf("Unknown L_icon type: '%s'\n", text.c_str());
    err_printf("  defaulting to 'Symbol A'\n");
    return 0;
}

void read_lowrance(std::FILE* file, const std::string& name) {
    if (!file) return;
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (!read_text(file, text)) return report_truncated(name, "the header");
    }
    std::array<uint8_t, 16> header{};
    if (!read_bytes(file, header.data(), header.size())) return report_truncated(name, "the header");

    std::vector<std::string> route_lines(kWaypointSlots);
    for (int slot = 0; slot < kWaypointSlots; ++slot)
        if (!readLWRwaypoint(file, slot, route_lines))
            return report_truncated(name, fmt("waypoint slot %d", slot + 1));
    for (int slot = 1; slot <= kRouteSlots; ++slot)
        if (!read_lowrance_route(file, name, slot, route_lines))
            return report_truncated(name, fmt("route slot %d", slot));

    std::array<uint8_t, 4> count_bytes{};
    if (!read_bytes(file, count_bytes.data(), count_bytes.size()))
        return report_truncated(name, "the icon count");
    const uint32_t count = get_u32(count_bytes, 0);
    for (uint32_t i = 0; i < count; ++i)
        if (!read_lowrance_icon(file))
            return report_truncated(name, fmt("icon %lu of %lu", static_cast<unsigned long>(i) + 1,
                                        static_cast<unsigned long>(count)));
}

void write_lowrance(const std::string& name) {
    writer = LowranceWriter{};
    writer.name = name;
    bool routes = false;
    for (const auto& route : store.routes)
        for (size_t p = 1; p <= kMaxRoutePoints && !routes; ++p) routes = !route[p].empty();
    if (store.lowrance.empty() && store.waypoints.empty() && store.l_icons.empty() && !routes) {
        // Nothing of what a .LOW file holds: no file, the old one kept.
        OutFile probe;
        if (outfile_open(probe, name)) outfile_skip(probe);
        return;
    }
    for (size_t i = 0; i < store.lowrance.size() && !writer.failed; ++i) {
        store.record_buffer = store.lowrance[i];
        load_item(0, kLoadBuffer10);
        writelwr();
    }
    for (size_t i = 0; i < store.waypoints.size() && !writer.failed; ++i) {
        store.record_buffer = store.waypoints[i];
        load_item(0, kLoadBuffer);
        writelwr();
    }
    if (writer.waypoints_dropped > 0)
        err_printf("A .LOW file holds %d waypoints; %ld more left out of '%s'\n", kWaypointSlots,
                   writer.waypoints_dropped, name.c_str());

    const auto route_of = plan_route_slots();
    cur_item.route_mode = true;
    for (int slot = 1; slot <= kRouteSlots && !writer.failed; ++slot) {
        const int r = route_of[static_cast<size_t>(slot)];
        if (r < 0) continue;
        writer.route_points.clear();
        writer.points_over_limit = 0;
        writer.points_unslotted = 0;
        std::string route_name;
        for (size_t p = 1; p <= kMaxRoutePoints; ++p) {
            const std::string& record = store.routes[static_cast<size_t>(r)][p];
            if (record.empty()) continue;
            store.record_buffer = record;
            load_item(0, p == 1 ? kLoadFirstRoutePoint : kLoadRoutePoint);
            if (p == 1) route_name = cur_item.route_name;
            writelwr_route_point(record);
        }
        if (writer.points_over_limit > 0)
            err_printf("Route %d: a .LOW route holds %d points; %ld more left out\n", r,
                       kRouteEntries, writer.points_over_limit);
        if (writer.points_unslotted > 0)
            err_printf("Route %d: %ld points left out; their waypoints did not fit the file\n", r,
                       writer.points_unslotted);
        write_lowrance_route(slot, route_name);
    }
    cur_item.route_mode = false;

    for (size_t i = 0; i < store.l_icons.size() && !writer.failed; ++i) {
        store.record_buffer = store.l_icons[i];
        list_l_icons(true, 1, true);
        write_lowrance_icon();
    }
    finish_lowrance_file();
}
