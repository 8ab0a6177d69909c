// SPDX-License-Identifier: MIT
// Receivers that announce their record layouts: the capability record and
// the variable-length layouts.
#include "converter/gps/announced.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/le_bytes.h"
#include "converter/core/messages.h"
#include "converter/core/store.h"
#include "converter/core/symbols.h"
#include "converter/gps/records.h"
#include "converter/text/helpers.h"

using namespace le_bytes;

namespace {

// Fixed parts of the waypoint layouts; the texts follow them.
size_t fixed_part(int layout) { return layout == 108 ? 48 : layout == 109 ? 52 : layout == 110 ? 62 : 0; }

constexpr size_t kIdentMax = 50;      // characters of an identifier or comment (51 with the zero)

// Data bytes of the track point layouts.
size_t track_point_size(int layout) {
    switch (layout) {
    case 301: return 21;
    case 302: return 25;
    case 303: return 17;
    case 304: return 23;
    default: return 13;
    }
}
// Where the new-track flag stands; D303 and D304 have none.
int new_track_at(int layout) { return layout == 300 ? 12 : layout == 301 ? 20 : layout == 302 ? 24 : -1; }

bool present(float v) { return std::isfinite(v) && v != kNoValue; }

bool is_one_of(int v, std::initializer_list<int> set) {
    for (int x : set)
        if (v == x) return true;
    return false;
}

// A zero-ended text at `at`; `at` moves past its zero (or to the end).
std::string take_text(Bytes d, size_t& at, size_t max) {
    std::string s;
    while (at < d.size() && d[at] != 0) {
        if (s.size() < max) s += static_cast<char>(d[at]);
        ++at;
    }
    if (at < d.size()) ++at;
    return s;
}

void put_text(std::vector<uint8_t>& b, const std::string& s, size_t max) {
    for (size_t i = 0; i < s.size() && i < max; ++i) b.push_back(static_cast<uint8_t>(s[i]));
    b.push_back(0);
}

void put_f32_at(std::vector<uint8_t>& b, size_t at, float f) { put_u32(b, at, std::bit_cast<uint32_t>(f)); }

// Subclass of a user waypoint or a direct route link.
void put_subclass(std::vector<uint8_t>& b, size_t at) {
    for (size_t i = 0; i < 18; ++i) b[at + i] = i < 6 ? 0x00 : 0xFF;
}

std::vector<uint8_t> finish_record(uint8_t id, std::vector<uint8_t> data) {
    if (data.size() > 255) data.resize(255);
    std::vector<uint8_t> r(data.size() + 2);
    r[0] = id;
    r[1] = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), r.begin() + 2);
    return r;
}

// A received text as the store can hold it: no field separator, no control
// character, no line end.
std::string store_text(const std::string& s) {
    std::string out;
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        out += (u < 0x20 || c == ';' || u == 0x7F) ? ' ' : c;
    }
    trim(out);
    return out;
}

// A time the layout marks as absent stands for the present moment, as 0 does.
void set_date(uint32_t t) { set_receiver_date(t == kNoTime ? 0 : t); }

// A receiver's text (its letters Latin-1) as UTF-8, control characters as blanks.
std::string utf8_of(const std::string& s) {
    std::string out;
    for (char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) {
            out += ' ';
        } else if (u < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// A UTF-8 text in the receiver's alphabet: printable ASCII, Latin-1 letters
// folded to their ASCII letters, anything else '?'; at most `max` characters.
std::string receiver_text(const std::string& s, size_t max) {
    std::string latin1;
    for (size_t i = 0; i < s.size();) {
        const unsigned char u = static_cast<unsigned char>(s[i]);
        uint32_t cp = u;   // a byte that starts no sequence stands for itself
        size_t n = 1;
        if (u >= 0xC0 && u < 0xE0 && i + 1 < s.size()) {
            cp = ((u & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            n = 2;
        } else if (u >= 0xE0) {
            cp = 0xFFFF;   // beyond Latin-1
            n = u < 0xF0 ? 3 : 4;
        }
        i += n;
        const bool letter = cp >= 0xC0 && cp <= 0xFF && cp != 0xD7 && cp != 0xF7;
        latin1 += (cp >= 0x20 && cp < 0x7F) || letter ? static_cast<char>(cp) : '?';
    }
    std::string out = fold_to_ascii(latin1);
    if (out.size() > max) out.resize(max);
    return out;
}

int display_from_code(int code) { return code == 1 ? 1 : code == 2 ? 5 : 3; }

// Names of the waypoints of this download by the name the store keeps.
std::map<std::string, std::string> names_seen;
int routes_numbered = 0;
bool track_part_pending = false;

}  // namespace

namespace {

// The layouts of the entries in a.protocols.
void choose_layouts(AnnouncedLayouts& a) {
    const auto& p = a.protocols;
    auto note_unknown = [&a](Transfer t, int protocol, int data) {
        Protocol* u = a.unknown[static_cast<int>(t)];
        if (u[1].number != 0) return;   // the first one is named
        u[0] = {'A', protocol};
        u[1] = {'D', data};
    };
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i].tag != 'A') continue;
        std::vector<int> d;   // the data layouts of this protocol
        for (size_t k = i + 1; k < p.size() && p[k].tag == 'D'; ++k) d.push_back(p[k].number);
        auto layout = [&d](size_t k) { return k < d.size() ? d[k] : 0; };
        const int number = p[i].number;
        // A layout this host reads, or 0; one it does not read is noted for the transfer.
        auto pick = [&](Transfer t, size_t k, std::initializer_list<int> known) {
            const int l = layout(k);
            if (l == 0 || is_one_of(l, known)) return l;
            note_unknown(t, number, l);
            return 0;
        };
        switch (number) {
        case 100: a.waypoint = pick(Transfer::waypoints, 0, {108, 109, 110}); break;
        case 200: case 201:
            a.route_protocol = number;
            a.route_header = pick(Transfer::routes, 0, {200, 201, 202});
            a.route_waypoint = pick(Transfer::routes, 1, {108, 109, 110});
            if (number == 201) a.route_link = pick(Transfer::routes, 2, {210});
            break;
        case 300:
            a.track_protocol = 300;
            a.track_point = pick(Transfer::tracks, 0, {300, 301, 302, 303, 304});
            break;
        case 301:
            a.track_protocol = 301;
            a.track_header = pick(Transfer::tracks, 0, {310, 311, 312});
            a.track_point = pick(Transfer::tracks, 1, {300, 301, 302, 303, 304});
            break;
        case 400:
            a.proximity_protocol = 400;
            a.proximity = pick(Transfer::proximity, 0, {108, 109, 110});
            break;
        default: break;
        }
    }
    // What is not announced is read as the twelve classes send it.
    if (a.route_header == 0) a.route_header = 201;
    if (a.route_waypoint == 0) a.route_waypoint = a.waypoint;
    if (a.track_point == 0) a.track_point = 300;
}

void parse_protocols(const char* text, std::vector<Protocol>& out) {
    const char* c = text;
    while (*c) {
        while (*c == ' ') ++c;
        if (!*c) break;
        Protocol e;
        e.tag = *c++;
        while (*c >= '0' && *c <= '9') e.number = e.number * 10 + (*c++ - '0');
        out.push_back(e);
    }
}

// Receivers by product ID, with the layouts their capability records announce,
// for a receiver whose record does not come in time; and the longest waypoint
// name each takes.
struct ProductRow {
    int product;
    const char* models;
    const char* protocols;
    int name_length;
};
constexpr const char* kEtrex = "A100 D108 A201 D202 D108 D210 A301 D310 D301";
constexpr const char* kEtrexH = "A100 D110 A201 D202 D110 D210 A301 D312 D302";
constexpr const char* kGpsmap = "A100 D109 A201 D202 D109 D210 A301 D310 D301 A400 D109";
constexpr const char* kGpsmapX = "A100 D110 A201 D202 D110 D210 A301 D312 D302 A400 D110";
constexpr ProductRow kProducts[] = {
    {169, "eTrex Vista", kEtrex, 10},
    {179, "eTrex Legend", kEtrex, 10},
    {411, "eTrex Legend", kEtrex, 10},
    {420, "eTrex Vista", kEtrex, 10},
    {694, "eTrex Legend HCx, eTrex Vista HCx", kEtrexH, 14},
    {695, "eTrex Summit HC, eTrex Venture HC", kEtrexH, 14},
    {696, "eTrex H", kEtrexH, 14},
    {786, "eTrex Summit HC, eTrex Venture HC", kEtrexH, 14},
    {957, "eTrex Legend H", kEtrexH, 14},
    {173, "GPS 76", kGpsmap, 10},
    {177, "GPSMAP 76", kGpsmap, 10},
    {194, "GPSMAP 76S", kGpsmap, 10},
    {439, "GPSMAP 76", kGpsmap, 10},
    {289, "GPS 60", kGpsmap, 14},
    {291, "GPSMAP 60CS", kGpsmap, 14},
    {308, "GPSMAP 60", kGpsmap, 14},
    {292, "GPSMAP 60CSx, GPSMAP 76CSx", kGpsmapX, 14},
    {247, "GPS 72", kGpsmap, 10},
    {430, "GPS 72", kGpsmap, 10},
    {1095, "GPS 72H", kGpsmapX, 14},
};

const ProductRow* product_row(int product) {
    for (const ProductRow& r : kProducts)
        if (r.product == product) return &r;
    return nullptr;
}

}  // namespace

AnnouncedLayouts read_protocol_array(Bytes data) {
    AnnouncedLayouts a;
    a.announced = true;
    for (size_t at = 0; at + 3 <= data.size(); at += 3)
        a.protocols.push_back({static_cast<char>(data[at]), get_u16(data, at + 1)});
    choose_layouts(a);
    return a;
}

bool product_layouts(int product, AnnouncedLayouts& layouts) {
    const ProductRow* row = product_row(product);
    if (!row) return false;
    layouts = AnnouncedLayouts{};
    layouts.product = product;
    layouts.name_length = row->name_length;
    parse_protocols(row->protocols, layouts.protocols);
    choose_layouts(layouts);
    return true;
}

int product_name_length(int product) {
    const ProductRow* row = product_row(product);
    return row ? row->name_length : static_cast<int>(kIdentMax);
}

std::string unknown_layout_message(const AnnouncedLayouts& layouts, Transfer transfer) {
    const Protocol* u = layouts.unknown[static_cast<int>(transfer)];
    if (u[1].number == 0) return {};
    static const char* const names[] = {"waypoints", "routes", "tracks", "proximity waypoints"};
    return fmt("The receiver sends %s with protocol A%03d and data type D%03d, which qarn does not read: "
               "no %s transferred\n",
               names[static_cast<int>(transfer)], u[0].number, u[1].number, names[static_cast<int>(transfer)]);
}

bool protocol_listed(const AnnouncedLayouts& layouts, Transfer transfer) {
    switch (transfer) {
    case Transfer::waypoints: return true;
    case Transfer::routes: return layouts.route_protocol != 0;
    case Transfer::tracks: return layouts.track_protocol != 0;
    case Transfer::proximity: return layouts.proximity_protocol != 0;
    }
    return false;
}

std::string protocols_text(const AnnouncedLayouts& layouts) {
    std::string s;
    for (const Protocol& p : layouts.protocols) {
        if (!s.empty()) s += ' ';
        const unsigned char tag = static_cast<unsigned char>(p.tag);
        s += fmt("%c%03d", tag >= 0x21 && tag < 0x7F ? p.tag : '?', p.number);   // a tag is a letter
    }
    return s;
}

std::string announced_text(const std::string& utf8, size_t max) { return receiver_text(utf8, max); }

float announced_value(double v) { return std::isnan(v) ? kNoValue : static_cast<float>(v); }

bool decode_waypoint(int layout, Bytes d, WaypointFields& w) {
    const size_t fixed = fixed_part(layout);
    if (fixed == 0 || d.size() < fixed) return false;
    w = WaypointFields{};
    w.display = layout == 108 ? get_u8(d, 2) : (get_u8(d, 2) >> 5) & 3;
    w.symbol = get_u16(d, 4);
    w.lat = semicircles_to_degrees(get_i32(d, 24));
    w.lon = semicircles_to_degrees(get_i32(d, 28));
    w.altitude = get_f32(d, 32);
    w.depth = get_f32(d, 36);
    w.distance = get_f32(d, 40);
    if (layout == 110) {
        w.temperature = get_f32(d, 52);
        w.time = get_u32(d, 56);
    }
    size_t at = fixed;
    w.ident = take_text(d, at, kIdentMax);
    w.comment = take_text(d, at, kIdentMax);
    return true;
}

std::vector<uint8_t> encode_waypoint(int layout, uint8_t id, const WaypointFields& w) {
    std::vector<uint8_t> b(fixed_part(layout), 0);
    const uint8_t display = static_cast<uint8_t>(w.display & 3);
    if (layout == 108) {
        b[0] = 0x00;               // user waypoint
        b[1] = 0xFF;               // default colour
        b[2] = display;
        b[3] = 0x60;
    } else {
        b[0] = 0x01;               // packet type
        b[1] = 0x00;               // user waypoint
        b[2] = static_cast<uint8_t>((display << 5) | 0x1F);   // default colour
        b[3] = layout == 109 ? 0x70 : 0x80;
    }
    put_u16(b, 4, static_cast<uint16_t>(w.symbol));
    put_subclass(b, 6);
    put_i32(b, 24, degrees_to_semicircles(std::fabs(w.lat), w.lat < 0));
    put_i32(b, 28, degrees_to_semicircles(std::fabs(w.lon), w.lon < 0));
    put_f32_at(b, 32, w.altitude);
    put_f32_at(b, 36, w.depth);
    put_f32_at(b, 40, w.distance);
    b[44] = b[45] = b[46] = b[47] = ' ';   // state and country unknown
    if (layout != 108) put_u32(b, 48, 0xFFFFFFFF);   // time to the next waypoint unknown
    if (layout == 110) {
        put_f32_at(b, 52, w.temperature);
        put_u32(b, 56, w.time);
        put_u16(b, 60, 0);             // no category
    }
    put_text(b, w.ident, kIdentMax);
    put_text(b, w.comment, kIdentMax);
    for (int k = 0; k < 4; ++k) b.push_back(0);   // facility, city, address, cross road
    return finish_record(id, std::move(b));
}

RouteHeaderFields decode_route_header(int layout, Bytes d) {
    RouteHeaderFields h;
    size_t at = 0;
    switch (layout) {
    case 200: h.number = get_u8(d, 0); break;
    case 202: h.name = take_text(d, at, kIdentMax); break;
    default:
        h.number = get_u8(d, 0);
        h.name = text_field(d, 1, 20);
        break;
    }
    return h;
}

std::vector<uint8_t> encode_route_header(int layout, int number, const std::string& name) {
    std::vector<uint8_t> b;
    const std::string up = upper(name);
    switch (layout) {
    case 200: b.push_back(static_cast<uint8_t>(number & 0xff)); break;
    case 202: put_text(b, up, kIdentMax); break;
    default:
        b.push_back(static_cast<uint8_t>(number & 0xff));
        for (size_t i = 0; i < 20; ++i) b.push_back(i < up.size() && up[i] ? static_cast<uint8_t>(up[i]) : ' ');
        break;
    }
    return finish_record(kRecRouteHeader, std::move(b));
}

std::vector<uint8_t> encode_route_link() {
    std::vector<uint8_t> b(20, 0);
    put_u16(b, 0, 3);   // direct line
    put_subclass(b, 2);
    b.push_back(0);     // no identifier
    return finish_record(kRecRouteLink, std::move(b));
}

TrackPointFields decode_track_point(int layout, Bytes d) {
    TrackPointFields p;
    p.lat = semicircles_to_degrees(get_i32(d, 0));
    p.lon = semicircles_to_degrees(get_i32(d, 4));
    p.time = get_u32(d, 8);
    if (layout != 300) p.altitude = get_f32(d, 12);
    if (layout == 301 || layout == 302) p.depth = get_f32(d, 16);
    if (layout == 302) p.temperature = get_f32(d, 20);
    const int flag = new_track_at(layout);
    p.new_track = flag >= 0 && get_u8(d, static_cast<size_t>(flag)) != 0;
    return p;
}

std::vector<uint8_t> encode_track_point(int layout, const TrackPointFields& p) {
    std::vector<uint8_t> b(track_point_size(layout), 0);
    put_i32(b, 0, degrees_to_semicircles(std::fabs(p.lat), p.lat < 0));
    put_i32(b, 4, degrees_to_semicircles(std::fabs(p.lon), p.lon < 0));
    put_u32(b, 8, p.time);
    if (layout != 300) put_f32_at(b, 12, p.altitude);
    switch (layout) {
    case 301: case 302:
        put_f32_at(b, 16, p.depth);
        if (layout == 302) put_f32_at(b, 20, p.temperature);
        break;
    case 303: b[16] = 0; break;   // no heart rate
    case 304:
        put_f32_at(b, 16, kNoValue);   // distance
        b[20] = 0;                     // no heart rate
        b[21] = 0xFF;                  // no cadence
        b[22] = 0;                     // no sensor
        break;
    default: break;
    }
    const int flag = new_track_at(layout);
    if (flag >= 0) b[static_cast<size_t>(flag)] = p.new_track ? 1 : 0;
    return finish_record(kRecTrack, std::move(b));
}

std::vector<uint8_t> encode_track_header(int layout, int part, const std::string& name) {
    std::vector<uint8_t> b;
    if (layout == 311) {
        b.resize(2);
        put_u16(b, 0, static_cast<uint16_t>(part));
    } else {
        b = {0x01, 0xFF};   // shown, default colour
        put_text(b, name, kIdentMax);
    }
    return finish_record(kRecTrackHeader, std::move(b));
}

void reset_announced_download() {
    names_seen.clear();
    routes_numbered = 0;
    track_part_pending = false;
}

void receive_announced_waypoint(bool proximity) {
    const AnnouncedLayouts& l = receiver.layouts;
    const int layout = proximity ? l.proximity : receiver.route_open ? l.route_waypoint : l.waypoint;
    WaypointFields w;
    if (!decode_waypoint(layout, received_data(), w)) return;   // too short to be one
    // What the record holds beyond the store's fields.
    ItemDetail& detail = cur_item.detail;
    detail.clear();
    if (present(w.altitude)) detail.altitude = w.altitude;
    if (present(w.depth)) detail.depth = w.depth;
    if (present(w.temperature)) detail.temperature = w.temperature;
    detail.symbol16 = w.symbol;
    cur_item.lat = w.lat;
    cur_item.lon = -w.lon;
    set_date(w.time);
    cur_item.symbol = garmin_symbol(w.symbol);
    cur_item.display = display_from_code(w.display);
    // The store's rules: six upper-case characters of name, forty of comment.
    const std::string ident = store_text(w.ident);
    std::string name = upper(ident.substr(0, 6));
    trim(name);
    std::string comment = store_text(w.comment);
    if (comment.size() > 40) comment.resize(40);
    trim(comment);
    const char kind = proximity ? 'P' : 'W';
    cur_item.kind = kind;
    cur_item.name = name;
    cur_item.comment = comment;
    cur_item.header = upper(fmt("%c;%s;%s", kind, name.c_str(), comment.c_str()));
    trim(cur_item.header);
    // The full texts, when the short fields do not hold them as received.
    std::string full = utf8_of(w.ident);
    trim(full);
    if (full != name) detail.name = full;
    full = utf8_of(w.comment);
    trim(full);
    if (full != upper(comment)) detail.comment = full;   // the store keeps it upper-cased
    if (proximity) {
        const float d = w.distance;
        cur_item.prox_distance = std::isfinite(d) && d != kNoValue ? d : 0.0f;
        push_proximity();
        return;
    }
    if (receiver.route_open) {
        push_route();
        return;
    }
    auto seen = names_seen.find(name);
    if (seen == names_seen.end()) {
        names_seen.emplace(name, ident);
    } else if (seen->second != ident) {
        err_printf("Waypoints %s and %s both become %s\n", seen->second.c_str(), ident.c_str(), name.c_str());
    }
    push_waypoint();
}

void receive_announced_route_header() {
    RouteHeaderFields h = decode_route_header(receiver.layouts.route_header, received_data());
    const int number = h.number >= 0 ? h.number : ++routes_numbered;
    if (receiver.route_open) store_item_line(fmt("E  %02d\n", receiver.open_route));
    receiver.route_open = true;
    receiver.open_route = number;
    std::string name = store_text(h.name);
    store_item_line(fmt("R  %02d %s\n", number, name.c_str()));
}

void receive_announced_track_header() { track_part_pending = true; }

void receive_announced_track_point() {
    TrackPointFields p = decode_track_point(receiver.layouts.track_point, received_data());
    ItemDetail& detail = cur_item.detail;
    detail.clear();
    if (present(p.altitude)) detail.altitude = p.altitude;
    if (present(p.depth)) detail.depth = p.depth;
    if (present(p.temperature)) detail.temperature = p.temperature;
    set_date(p.time);
    const char kind = p.new_track || track_part_pending ? 'N' : 'T';
    track_part_pending = false;
    cur_item.lat = p.lat;
    cur_item.lon = -p.lon;
    cur_item.kind = kind;
    cur_item.header = fmt("%c;;", kind);
    push_track();
}
