// SPDX-License-Identifier: MIT
// The capability record and the variable-length layouts of the newer receivers.
#include "announced.h"

#include <cstdlib>
#include <sstream>

#include "models.h"

namespace gpssim {

namespace {

constexpr float no_value = 1.0e25f;

std::string take_text(const Bytes& d, std::size_t& at) {
    std::string s;
    while (at < d.size() && d[at] != 0) s += static_cast<char>(d[at++]);
    if (at < d.size()) ++at;
    return s;
}

void append_text(Bytes& b, const std::string& s) {
    for (std::size_t k = 0; k < s.size() && k < 50; ++k) b.push_back(static_cast<std::uint8_t>(s[k]));
    b.push_back(0);
}

}  // namespace

int code_of_garmin(int number) {
    // The waypoint dot stands for "no symbol", not for the first code that sends it.
    return number == symbol_number(-1, SymbolSet::garmin) ? -1 : symbol_code(number, SymbolSet::garmin);
}

bool parse_protocols(const std::string& text, std::vector<ProtocolEntry>& out) {
    out.clear();
    std::istringstream in(text);
    std::string w;
    while (in >> w) {
        if (w.size() < 2 || std::string("PLADT").find(w[0]) == std::string::npos) return false;
        char* end = nullptr;
        long n = std::strtol(w.c_str() + 1, &end, 10);
        if (!end || *end != '\0' || n < 0 || n > 65535) return false;
        out.push_back({w[0], static_cast<int>(n)});
    }
    return true;
}

Layouts layouts_of(const std::vector<ProtocolEntry>& p) {
    Layouts l;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i].tag != 'A') continue;
        std::vector<int> d;
        for (std::size_t k = i + 1; k < p.size() && p[k].tag == 'D'; ++k) d.push_back(p[k].number);
        auto at = [&d](std::size_t k) { return k < d.size() ? d[k] : 0; };
        auto wpt = [](int x) { return x == 108 || x == 109 || x == 110 ? x : 0; };
        switch (p[i].number) {
        case 100: l.waypoint = wpt(at(0)); break;
        case 200:
        case 201:
            if (at(0) >= 200 && at(0) <= 202) l.route_header = at(0);
            l.route_waypoint = wpt(at(1));
            l.route_links = p[i].number == 201 && at(2) == 210;
            break;
        case 300:
            if (at(0) >= 301 && at(0) <= 304) l.track_point = at(0);
            break;
        case 301:
        case 302:
            l.track_headers = at(0) >= 310 && at(0) <= 312;
            if (l.track_headers) l.track_header = at(0);
            if (at(1) >= 301 && at(1) <= 304) l.track_point = at(1);
            break;
        case 400: l.proximity = wpt(at(0)); break;
        default: break;
        }
    }
    if (l.route_waypoint == 0) l.route_waypoint = l.waypoint;
    return l;
}

Bytes encode_protocol_array(const std::vector<ProtocolEntry>& p) {
    Bytes b;
    for (const ProtocolEntry& e : p) {
        if (b.size() + 3 > 255) break;
        b.push_back(static_cast<std::uint8_t>(e.tag));
        b.push_back(static_cast<std::uint8_t>(e.number & 0xFF));
        b.push_back(static_cast<std::uint8_t>(e.number >> 8));
    }
    return b;
}

std::size_t new_waypoint_fixed(int layout) { return layout == 108 ? 48 : layout == 109 ? 52 : 62; }

Bytes encode_new_waypoint(const Waypoint& w, int layout) {
    Bytes b(new_waypoint_fixed(layout), 0);
    if (layout == 108) {
        b[1] = 0xFF;
        b[2] = display_byte(w.display, DisplayCodes::receiver);
        b[3] = 0x60;
    } else {
        b[0] = 0x01;
        b[2] = static_cast<std::uint8_t>(display_byte(w.display, DisplayCodes::receiver) << 5 | 0x1F);
        b[3] = layout == 109 ? 0x70 : 0x80;
    }
    put_u16(b, 4, static_cast<std::uint16_t>(symbol_in(w.symbol, SymbolSet::garmin)));
    for (std::size_t k = 12; k < 24; ++k) b[k] = 0xFF;
    put_i32(b, 24, to_semicircles(w.lat));
    put_i32(b, 28, to_semicircles(w.lon));
    put_f32(b, 32, w.altitude);
    put_f32(b, 36, w.depth);
    put_f32(b, 40, w.distance != 0 ? w.distance : no_value);
    b[44] = b[45] = b[46] = b[47] = ' ';
    if (layout != 108) put_u32(b, 48, 0xFFFFFFFF);
    if (layout == 110) {
        put_f32(b, 52, w.temperature);
        put_u32(b, 56, w.time != 0 ? w.time : 0xFFFFFFFF);
    }
    append_text(b, w.name);
    append_text(b, w.comment);
    for (int k = 0; k < 4; ++k) b.push_back(0);
    if (b.size() > 255) b.resize(255);
    return b;
}

Waypoint decode_new_waypoint(const Bytes& d, int layout) {
    Waypoint w;
    w.display = display_of_byte(static_cast<std::uint8_t>(layout == 108 ? get_u8(d, 2) : (get_u8(d, 2) >> 5) & 3),
                                DisplayCodes::receiver);
    w.symbol = {Symbol::Kind::garmin, get_u16(d, 4)};
    w.lat = from_semicircles(get_i32(d, 24));
    w.lon = from_semicircles(get_i32(d, 28));
    w.altitude = get_f32(d, 32);
    w.depth = get_f32(d, 36);
    const float dist = get_f32(d, 40);
    w.distance = dist == no_value ? 0.0f : dist;
    if (layout == 110) {
        w.temperature = get_f32(d, 52);
        const std::uint32_t t = get_u32(d, 56);
        w.time = t == 0xFFFFFFFF ? 0 : t;
    }
    std::size_t at = new_waypoint_fixed(layout);
    w.name = take_text(d, at);
    w.comment = take_text(d, at);
    return w;
}

Bytes encode_new_route_header(const Route& r, int layout) {
    Bytes b;
    if (layout == 202) {
        append_text(b, r.name);
    } else {
        b.assign(layout == 201 ? 21 : 1, ' ');
        b[0] = static_cast<std::uint8_t>(r.number & 0xFF);
        for (std::size_t k = 0; layout == 201 && k < r.name.size() && k < 20; ++k)
            b[1 + k] = static_cast<std::uint8_t>(r.name[k]);
    }
    return b;
}

Route decode_new_route_header(const Bytes& d, int layout) {
    Route r;
    if (layout == 202) {
        std::size_t at = 0;
        r.name = take_text(d, at);
        r.number = -1;
    } else {
        r.number = get_u8(d, 0);
        if (layout == 201) r.name = get_text(d, 1, 20);
    }
    return r;
}

Bytes encode_route_link() {
    Bytes b(20, 0);
    put_u16(b, 0, 3);
    for (std::size_t k = 8; k < 20; ++k) b[k] = 0xFF;
    b.push_back(0);
    return b;
}

Bytes encode_track_header(const std::string& name, int layout, int part) {
    if (layout == 311) {
        Bytes b(2, 0);
        put_u16(b, 0, static_cast<std::uint16_t>(part));
        return b;
    }
    Bytes b = {0x01, 0xFF};
    append_text(b, name);
    return b;
}

// D300: position, time, new track. D301: altitude and depth before the flag; D302 also
// the temperature. D303 (altitude, heart rate) and D304 (altitude, distance, heart rate,
// cadence, sensor) have no flag: their parts begin at a track header.
std::size_t track_point_size(int layout) {
    switch (layout) {
    case 301: return 21;
    case 302: return 25;
    case 303: return 17;
    case 304: return 23;
    default: return 13;
    }
}

namespace {

int flag_at(int layout) { return layout == 301 ? 20 : layout == 302 ? 24 : layout == 300 ? 12 : -1; }

}  // namespace

Bytes encode_new_track_point(const TrackPoint& p, int layout) {
    if (layout == 300) return encode_track_point(p);
    Bytes b(track_point_size(layout), 0);
    put_i32(b, 0, to_semicircles(p.lat));
    put_i32(b, 4, to_semicircles(p.lon));
    put_u32(b, 8, p.time);
    put_f32(b, 12, p.altitude);
    if (layout == 301 || layout == 302) put_f32(b, 16, p.depth);
    if (layout == 302) put_f32(b, 20, p.temperature);
    if (layout == 304) {
        put_f32(b, 16, no_value);
        put_u8(b, 21, 0xFF);
    }
    if (flag_at(layout) >= 0) put_u8(b, static_cast<std::size_t>(flag_at(layout)), p.new_track ? 1 : 0);
    return b;
}

TrackPoint decode_new_track_point(const Bytes& d, int layout) {
    if (layout == 300) return decode_track_point(d);
    TrackPoint p;
    p.lat = from_semicircles(get_i32(d, 0));
    p.lon = from_semicircles(get_i32(d, 4));
    p.time = get_u32(d, 8);
    p.altitude = get_f32(d, 12);
    if (layout == 301 || layout == 302) p.depth = get_f32(d, 16);
    if (layout == 302) p.temperature = get_f32(d, 20);
    if (flag_at(layout) >= 0) p.new_track = get_u8(d, static_cast<std::size_t>(flag_at(layout))) != 0;
    return p;
}

}  // namespace gpssim
