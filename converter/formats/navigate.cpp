// SPDX-License-Identifier: MIT
// Navigate route catalogue files (routes.clg). The file is a route count
// followed by the routes; a route is a class mark, its name and its points;
// a point is a class mark, name, comment, latitude and longitude. The first
// route and the first point of a file carry a 10-byte class mark (0xFFFF, 0,
// 4 and "CRte" / "CWpt"), every later one a 2-byte mark (0x8001 / 0x8003).
// Texts are a length byte and that many characters; numbers are little-endian;
// positions are in thousandths of a minute, north and west positive.
#include "converter/formats/navigate.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <string>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/le_bytes.h"
#include "converter/core/outfile.h"
#include "converter/core/run.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/core/streams.h"
#include "converter/text/helpers.h"
#include "platform/converter/clock.h"

using namespace le_bytes;

namespace {

constexpr size_t kTextUsed = 40;          // route names and comments keep 40 characters
constexpr int kRoutesWritten = 40;        // routes 0-39
constexpr double kUnitsPerDegree = 60000.0;

// Length byte and characters; a text longer than a length byte can say is cut.
void put_text(std::string& out, const std::string& text) {
    size_t n = text.size() < 255 ? text.size() : 255;
    out += static_cast<char>(n);
    out.append(text, 0, n);
}

// The file read piece by piece; each read says whether the whole piece was there,
// so nothing is ever taken from beyond the end.
struct ClgInput {
    std::FILE* file;
    bool bytes(uint8_t* to, size_t n) { return std::fread(to, 1, n, file) == n; }
    bool skip(size_t n) {
        std::array<uint8_t, 10> scratch{};
        return n <= scratch.size() && bytes(scratch.data(), n);
    }
    bool u16(uint16_t& v) {
        std::array<uint8_t, 2> b{};
        if (!bytes(b.data(), b.size())) return false;
        v = get_u16(b, 0);
        return true;
    }
    bool i32(int32_t& v) {
        std::array<uint8_t, 4> b{};
        if (!bytes(b.data(), b.size())) return false;
        v = get_i32(b, 0);
        return true;
    }
    bool text(std::string& s) {
        uint8_t n = 0;
        if (!bytes(&n, 1)) return false;
        s.assign(n, '\0');
        return n == 0 || bytes(reinterpret_cast<uint8_t*>(s.data()), n);
    }
};

// A ';' would split the item record's fields and a control character would
// break the text listing's lines; both become blanks.
void keep_fields_apart(std::string& text) {
    for (char& c : text)
        if (c == ';' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
}

// Reads the routes after the route count; false when the file ends early.
// Points whose position lies off the globe are counted in `skipped`, not stored.
bool read_routes(ClgInput& in, uint16_t route_count, long& skipped) {
    bool first_point = true;
    std::string name, comment;
    for (int r = 1; r <= route_count; ++r) {
        cur_item.route_mode = true;
        cur_item.route_number = r;
        cur_item.route_point_count = 0;
        if (!in.skip(r == 1 ? 10 : 2)) return false;
        std::string route_name;
        if (!in.text(route_name)) return false;
        if (route_name.size() > kTextUsed) route_name.resize(kTextUsed);
        keep_fields_apart(route_name);
        cur_item.route_name = route_name;
        uint16_t points = 0;
        if (!in.u16(points)) return false;
        for (int p = 1; p <= points; ++p) {
            int32_t lat = 0, lon = 0;
            if (!in.skip(first_point ? 10 : 2) || !in.text(name) || !in.text(comment) ||
                !in.i32(lat) || !in.i32(lon))
                return false;
            first_point = false;
            if (std::abs(static_cast<int64_t>(lat)) > 90 * 60000 ||
                std::abs(static_cast<int64_t>(lon)) > 180 * 60000) {
                ++skipped;
                continue;
            }
            cur_item.lat = lat / kUnitsPerDegree;
            cur_item.lon = lon / kUnitsPerDegree;   // west positive, as in the store
            format_lat(cur_item.lat);
            format_lon(cur_item.lon);
            keep_fields_apart(name);
            compact_clg_name(name);
            if (comment.size() > kTextUsed) comment.resize(kTextUsed);
            keep_fields_apart(comment);
            trim(name);
            trim(comment);
            cur_item.kind = 'W';
            cur_item.name = name;
            cur_item.comment = upper(comment);
            cur_item.symbol = 0;
            cur_item.display = 3;
            cur_item.header = fmt("%c;%s;%s", 'W', cur_item.name.c_str(), cur_item.comment.c_str());
            push_route();
        }
    }
    return true;
}

}  // namespace

void compact_clg_name(std::string& name) {
    std::string kept;
    kept.reserve(name.size());
    for (char c : name)
        if (c != ' ' && c != '#') kept += c;
    if (kept.size() >= 7) kept = kept.substr(0, 3) + kept.substr(kept.size() - 3);
    name = kept;
}

void read_routes_clg(const std::string& file_name) {
    std::FILE* file = take_stream_input(file_name);
    if (!file) file = std::fopen(file_name.c_str(), "rb");
    if (!file) {
        err_printf("Error opening input file:'%s' file skipped\n", file_name.c_str());
        return;
    }
    uint16_t date = 0, time = 0;
    int utc_offset = 0;
    if (!input_packed_datetime(file_name, date, time, utc_offset)) {
        err_printf("File time err, File:%s skipping file.\n", file_name.c_str());
        std::fclose(file);
        return;
    }
    ClgInput in{file};
    uint16_t route_count = 0, mark = 0;
    if (!in.u16(route_count) || !in.u16(mark) || mark != 0xFFFF) {
        std::fclose(file);
        err_printf("File %s is not a valid routes.clg file\n", file_name.c_str());
        return;
    }
    set_item_date(date, time, utc_offset);
    std::rewind(file);
    long skipped = 0;
    bool whole = in.u16(route_count) && read_routes(in, route_count, skipped);
    std::fclose(file);
    cur_item.route_mode = false;
    if (skipped > 0)
        err_printf("File %s: %ld points without a valid position skipped\n", file_name.c_str(),
                   skipped);
    if (!whole)
        err_printf("File %s ends before its last route; the points before the end are kept\n",
                   file_name.c_str());
}

namespace {

// A position in file units: rounded to the nearest unit, so that a value read
// from a file and kept with six decimals writes back as the same number.
int32_t file_units(double magnitude, bool negative) {
    double units = std::round(magnitude * kUnitsPerDegree);
    if (!(units < 2147483647.0)) units = 2147483647.0;   // also NaN
    if (units < 0.0) units = 0.0;
    int32_t v = static_cast<int32_t>(units);
    return negative ? -v : v;
}

}  // namespace

void write_routes_clg(const std::string& target) {
    OutFile file;
    if (!outfile_open(file, target)) return;
    count_route_points();   // the counts must describe exactly the points written
    int routes = 0;
    for (int r = 0; r < kRoutesWritten; ++r)
        if (store.route_point_counts[static_cast<size_t>(r)] > 0) ++routes;
    if (routes == 0) return outfile_skip(file);

    std::string out;
    bool route_written = false, point_written = false;
    cur_item.route_mode = true;
    for (int r = 0; r < kRoutesWritten; ++r) {
        cur_item.route_number = r;
        bool header_written = false;
        for (int p = 1; p <= kMaxRoutePoints; ++p) {
            const std::string& record = store.routes[static_cast<size_t>(r)][static_cast<size_t>(p)];
            if (record.empty()) continue;
            store.record_buffer = record;
            if (header_written) {
                load_item(p, kLoadRoutePoint);
            } else {
                // Point 1 carries the route name; a route without it gets none.
                load_item(p, p == 1 ? kLoadFirstRoutePoint : kLoadRoutePoint);
                if (p != 1) cur_item.route_name.clear();
                if (route_written) {
                    put_u16(out, 0x8001);
                } else {
                    put_u16(out, static_cast<uint16_t>(routes));
                    put_u16(out, 0xFFFF);
                    put_u16(out, 0);
                    put_u16(out, 4);
                    out += "CRte";
                    route_written = true;
                }
                put_text(out, cur_item.route_name);
                put_u16(out, static_cast<uint16_t>(store.route_point_counts[static_cast<size_t>(r)]));
                header_written = true;
            }
            if (point_written) {
                put_u16(out, 0x8003);
            } else {
                put_u16(out, 0xFFFF);
                put_u16(out, 0);
                put_u16(out, 4);
                out += "CWpt";
                point_written = true;
            }
            std::string name = cur_item.name, comment = cur_item.comment;
            trim(name);
            trim(comment);
            put_text(out, name);
            put_text(out, comment);
            put_i32(out, file_units(cur_item.lat, cur_item.lat_hemi == 'S'));
            put_i32(out, file_units(cur_item.lon, cur_item.lon_hemi == 'E'));
        }
    }
    cur_item.route_mode = false;
    outfile_write(file, out);
    outfile_close(file);
}
