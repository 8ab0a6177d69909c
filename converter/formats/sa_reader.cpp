// SPDX-License-Identifier: MIT
// Street Atlas file reader: checks the header, turns the drawing items into
// store items (symbols and texts into waypoints or route points, lines into
// tracks, circles into proximity waypoints) and, for .sa4 and .sa5 inputs,
// the route section into route 0. Called by the input dispatcher, which has
// opened the file and put the file's date into cur_item.
//
// Every read is checked against the end of the file: a file that ends early
// keeps the items read before and says where it ended.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/le_bytes.h"
#include "converter/core/messages.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/formats/sa_layout.h"
#include "converter/formats/streetatlas.h"
#include "converter/text/helpers.h"

using namespace le_bytes;

namespace {

constexpr double kMetresPerNm = 1855.322236;
constexpr int kDumpBytes = 300;
constexpr size_t kChunk = 4096;

// The open file, read with bounds: each read reports whether the file held
// all the bytes asked for. After the first short read every read fails.
struct SaSource {
    std::FILE* file;
    bool ended = false;

    bool read(std::span<uint8_t> out) {
        if (ended) return false;
        if (std::fread(out.data(), 1, out.size(), file) != out.size()) ended = true;
        return !ended;
    }
    bool u8(unsigned& v) {
        std::array<uint8_t, 1> b{};
        if (!read(b)) return false;
        v = b[0];
        return true;
    }
    bool u16(uint16_t& v) {
        std::array<uint8_t, 2> b{};
        if (!read(b)) return false;
        v = get_u16(b, 0);
        return true;
    }
    bool u32(uint32_t& v) {
        std::array<uint8_t, 4> b{};
        if (!read(b)) return false;
        v = get_u32(b, 0);
        return true;
    }
    // Skips n bytes by reading them, so a length pointing past the end of
    // the file is noticed rather than sought over.
    bool skip(uint64_t n) {
        std::array<uint8_t, kChunk> scratch{};
        while (n > 0) {
            size_t step = n < kChunk ? static_cast<size_t>(n) : kChunk;
            if (!read(std::span<uint8_t>(scratch.data(), step))) return false;
            n -= step;
        }
        return true;
    }
    // A text of n bytes, grown as the bytes arrive (a huge length in a short
    // file costs no more than the file). Ends at a zero byte, as a C string.
    bool text(uint64_t n, std::string& out) {
        out.clear();
        std::array<uint8_t, kChunk> chunk{};
        while (n > 0) {
            size_t step = n < kChunk ? static_cast<size_t>(n) : kChunk;
            if (!read(std::span<uint8_t>(chunk.data(), step))) return false;
            out.append(reinterpret_cast<const char*>(chunk.data()), step);
            n -= step;
        }
        if (size_t nul = out.find('\0'); nul != std::string::npos) out.resize(nul);
        return true;
    }
    bool label(std::string& out) {
        MemoryPlace place("readMapText");
        unsigned n = 0;
        return u8(n) && text(n, out);
    }
};

// The fields of a label between ';' separators; an empty field between two
// separators is kept as an empty field.
std::vector<std::string> label_fields(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t semi = text.find(';', start);
        fields.push_back(text.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return fields;
}

int to_int(long v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int>(v);
}

void set_header(char kind) {
    cur_item.kind = kind;
    cur_item.header = fmt("%c;%s;%s", kind, cur_item.name.c_str(), cur_item.comment.c_str());
    trim(cur_item.header);
    cur_item.header = upper(cur_item.header);
}

void set_position(std::span<const uint8_t> block, size_t lat_at, size_t lon_at) {
    cur_item.lat = sa_degrees(get_u32(block, lat_at));
    cur_item.lon = sa_degrees(get_u32(block, lon_at));
}

// A label "(rr:pp)..." names a route point: route rr, point pp. The closing
// bracket is the seventh character, or the eighth for points 100-200.
bool route_label(const std::string& label, int& route, int& point, size_t& rest) {
    if (label.size() < 7 || label[0] != '(') return false;
    size_t close = label[6] == ')' ? 6 : (label.size() > 7 && label[7] == ')') ? 7 : std::string::npos;
    if (close == std::string::npos) return false;
    size_t colon = label.find(':', 1);
    if (colon == std::string::npos || colon > close) return false;
    route = to_int(parse_int(std::string_view(label).substr(1, colon - 1)));
    point = to_int(parse_int(std::string_view(label).substr(colon + 1, close - colon - 1)));
    if (point < 1) return false;   // no slot to put it in: an ordinary label
    rest = close + 1;
    return true;
}

// Item head: position into cur_item, then the extra bytes skipped.
bool read_head(SaSource& in) {
    std::array<uint8_t, kSaItemHead> head{};
    if (!in.read(head)) return false;
    set_position(head, 0, 4);
    return in.skip(head[12]);
}

// Items with a label that only names: texts (types 1 and 3).
bool read_text_item(SaSource& in, size_t skipped, bool dash_controls) {
    std::string label;
    if (!read_head(in) || !in.skip(skipped) || !in.label(label)) return false;
    cur_item.symbol = 0;
    cur_item.sa_symbol = 0;
    cur_item.display = 3;
    parse_sa_label(label, false, true);
    set_header('W');
    if (dash_controls)
        for (char& c : cur_item.header)
            if (static_cast<unsigned char>(c) < 0x20) c = '-';
    push_waypoint();
    return true;
}

bool read_symbol_item(SaSource& in) {
    std::array<uint8_t, 12> body{};
    std::string label;
    if (!read_head(in) || !in.read(body) || !in.label(label)) return false;
    cur_item.sa_symbol = cur_item.symbol = get_i16(body, 0);
    cur_item.obj_size = get_i16(body, 2);
    cur_item.obj_colour = get_i16(body, 4);
    cur_item.text_size = get_i16(body, 6);
    cur_item.text_colour = get_i16(body, 8);
    cur_item.text_align = get_i16(body, 10);
    cur_item.display = 3;
    int route = 0, point = 0;
    size_t rest = 0;
    if (route_label(label, route, point, rest)) {
        cur_item.route_number = route;
        // The point goes to the slot its label names: the store must not
        // restart the count as it does for a new route of a text file.
        cur_item.route_point_count = point - 1;
        store.last_push_route = route;
        parse_sa_label(label.substr(rest), point == 1, false);
        set_header('W');
        push_route();
    } else {
        parse_sa_label(label, false, false);
        set_header('W');
        push_waypoint();
    }
    return true;
}

bool read_line_points(SaSource& in, uint16_t count) {
    for (unsigned k = 0; k < count; ++k) {
        std::array<uint8_t, 8> point{};
        if (!in.read(point)) return false;
        cur_item.name.clear();
        cur_item.comment.clear();
        cur_item.kind = k == 0 ? 'N' : 'T';
        cur_item.header = fmt("%c;;", cur_item.kind);
        set_position(point, 0, 4);
        push_track();
    }
    store.new_track_pending = true;   // a later input's track starts its own segment
    return true;
}

bool read_line_item(SaSource& in) {
    std::array<uint8_t, 8> body{};
    if (!read_head(in) || !in.read(body)) return false;
    cur_item.track_colour = get_i16(body, 0);
    cur_item.track_thickness = get_i16(body, 2);
    cur_item.track_style = get_i16(body, 4);
    return read_line_points(in, get_u16(body, 6));
}

bool read_line8_item(SaSource& in) {
    std::array<uint8_t, 16> body{};
    if (!read_head(in) || !in.read(body)) return false;
    cur_item.track_colour = get_i16(body, 4);
    cur_item.track_thickness = get_i16(body, 6);
    return read_line_points(in, get_u16(body, 14));
}

bool read_circle_item(SaSource& in) {
    std::array<uint8_t, 32> body{};
    if (!read_head(in) || !in.read(body)) return false;
    sa_state.prox_counter += 1;
    cur_item.name = fmt("PROX%02d", sa_state.prox_counter);
    cur_item.comment.clear();
    set_position(body, 16, 20);
    double rim_lat = sa_degrees(get_u32(body, 24));
    double rim_lon = sa_degrees(get_u32(body, 28));
    cur_item.prox_distance = static_cast<float>(
        great_circle_nm(rim_lat, rim_lon, cur_item.lat, cur_item.lon) * kMetresPerNm);
    cur_item.circle_label = get_i16(body, 0);
    cur_item.circle_fill = get_i16(body, 2);
    cur_item.circle_colour = get_i16(body, 4);
    cur_item.circle_thickness = get_i16(body, 6);
    cur_item.circle_area_colour = get_i16(body, 10);
    cur_item.circle_style = get_i16(body, 12);
    cur_item.symbol = 0;
    cur_item.display = 3;
    set_header('P');
    push_proximity();
    return true;
}

void dump_unknown_item(SaSource& in, uint16_t type) {
    err_printf("Found a new SA Item: 0x%04x\n", type);
    std::string dump;
    for (int i = 0; i < kDumpBytes; ++i) {
        unsigned byte = 0;
        if (!in.u8(byte)) break;
        dump += fmt("%02x  ", byte);
    }
    dump += '\n';
    err_printf("%s", dump.c_str());
}

enum class ItemRead { ok, ended, unknown };

ItemRead read_item(SaSource& in, uint16_t type) {
    bool ok = false;
    switch (type) {
    case 1: ok = read_text_item(in, 4, false); break;
    case 2: ok = read_symbol_item(in); break;
    case 3: ok = read_text_item(in, 10, true); break;
    case 7: ok = read_line_item(in); break;
    case 8: ok = read_line8_item(in); break;
    case 9: ok = read_circle_item(in); break;
    default: dump_unknown_item(in, type); return ItemRead::unknown;
    }
    return ok ? ItemRead::ok : ItemRead::ended;
}

// One point of the route section: the 32-byte record, its text, 4 bytes.
bool read_trip_point(SaSource& in, int stop) {
    std::array<uint8_t, kSaTripRecord> rec{};
    std::string text;
    if (!in.read(rec) || !in.text(get_u32(rec, 28), text) || !in.skip(4)) return false;
    cur_item.lon = sa_degrees(get_u32(rec, 0));
    cur_item.lat = sa_degrees(get_u32(rec, 4));
    cur_item.symbol = 0;
    cur_item.sa_symbol = 0;
    if (text.empty() || upper(text) == "STOP") {
        cur_item.name = fmt("S%05d", stop);
        cur_item.comment.assign(1, ' ');
    } else {
        parse_sa_label(text, false, false);
        const std::string& n = cur_item.name;
        if (!n.empty() && n[0] == 'S') {
            long number = parse_int(std::string_view(n).substr(1));
            if (number != 0 && number < stop) cur_item.name = fmt("S%05d", stop);
        }
    }
    // The route section carries no display; the first point's text carries
    // the route's name after its name and comment.
    cur_item.display = 3;
    if (stop == 1) {
        std::vector<std::string> fields = label_fields(text);
        cur_item.route_name = fields.size() > 2 ? fields[2] : std::string();
        trim(cur_item.route_name);
    }
    set_header('W');
    push_route();
    return true;
}

bool read_route_section(SaSource& in) {
    std::array<uint8_t, kSaTripHeader> header{};
    std::array<uint8_t, kSaTripRecord> start{}, end{};
    if (!in.read(header) || !in.read(start)) return false;
    if (get_u32(start, 0) == 0) return true;   // no route
    uint32_t length = 0, count = 0;
    if (!in.skip(get_u32(start, 28)) || !in.u32(length) || !in.skip(length) || !in.read(end) ||
        !in.skip(get_u32(end, 28)) || !in.u32(length) || !in.skip(length) || !in.u32(count))
        return false;
    cur_item.route_number = 0;
    cur_item.route_point_count = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (!read_trip_point(in, static_cast<int>(i + 1))) return false;
    return true;
}

}  // namespace

void parse_sa_label(const std::string& text, bool want_route_name, bool want_symbol) {
    std::string name, comment;
    if (want_route_name) cur_item.route_name.clear();
    if (text.empty()) {
        name.assign(1, ' ');
        comment.assign(1, ' ');
    } else if (text.find(';') == std::string::npos) {
        name = text;
        comment.assign(1, ' ');
    } else {
        std::vector<std::string> f = label_fields(text);
        name = f[0];
        if (f.size() > 1) comment = f[1];
        else comment.assign(1, ' ');
        int display = 0;
        if (f.size() > 2) {
            size_t next = 2;
            if (want_symbol) cur_item.symbol = to_int(parse_int(f[next++]));
            display = next < f.size() ? to_int(parse_int(f[next])) : 0;
            if (want_route_name) {
                cur_item.route_name = next + 1 < f.size() ? f[next + 1] : std::string();
                trim(cur_item.route_name);
            }
        } else if (want_symbol) {
            cur_item.symbol = 0;
        }
        // A display that is missing or 0 means "not given": symbol with name.
        cur_item.display = display == 0 ? 3 : display;
    }
    if (name.size() > 6) {
        std::string moved = name.substr(6);
        moved += ' ';
        moved += comment;
        comment = std::move(moved);
        name.resize(6);
    }
    clean_name(true, name);   // also upper-cases
    name.resize(6, ' ');
    comment = upper(comment);
    if (comment.size() > 39) comment.resize(39);
    if (comment.empty()) comment.assign(1, ' ');
    trim(name);
    trim(comment);
    cur_item.name = name;
    cur_item.comment = comment;
}

int check_sa_header(std::FILE* file, const std::string& name) {
    if (!file) return -1;
    SaSource in{file};
    SaHeaderRecord h = sa_state.header;
    unsigned title_length = 0;
    uint16_t grid = 0, count = 0;
    bool valid = in.u16(h.version) && (h.version == kSaVersion3 || h.version == kSaVersion4) &&
                 in.read(h.signature) &&
                 in.u8(title_length) && in.text(title_length, h.title) && in.u32(h.centre_lat) &&
                 in.u32(h.centre_lon) && in.u16(h.magnitude) && in.read(h.display) &&
                 in.u16(h.word_a) && in.read(h.block_b) && in.u16(grid) && in.read(h.block_c) &&
                 in.u16(count);
    if (!valid) {
        err_printf("File %s is not a valid DeLorme .SA file\n", name.c_str());
        std::fclose(file);
        return -1;
    }
    h.centre_lat_deg = sa_degrees(h.centre_lat);
    h.centre_lon_deg = sa_degrees(h.centre_lon);
    sa_state.header = h;
    sa_state.items_expected = count;
    return count;
}

void read_sa_items(std::FILE* file, const std::string& name, bool route_section) {
    if (!file) return;
    SaSource in{file};
    const long expected = sa_state.items_expected;
    for (long i = 0; i < expected; ++i) {
        uint16_t type = 0;
        ItemRead r = in.u16(type) ? read_item(in, type) : ItemRead::ended;
        if (r == ItemRead::unknown) {
            std::fclose(file);
            return;
        }
        if (r == ItemRead::ended) {
            err_printf("File %s ends early: %ld of %ld items read\n", name.c_str(), i,
                       expected);
            std::fclose(file);
            return;
        }
    }
    if (route_section && !read_route_section(in))
        err_printf("File %s ends inside its route section\n", name.c_str());
    std::fclose(file);
}
