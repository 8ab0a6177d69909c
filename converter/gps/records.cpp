// SPDX-License-Identifier: MIT
// Garmin records and receiver models.
#include "converter/gps/records.h"

#include <algorithm>
#include <map>
#include <cmath>
#include <numbers>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/le_bytes.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/core/symbols.h"
#include "converter/gps/packet.h"
#include "converter/text/helpers.h"
#include "platform/converter/clock.h"
#include "platform/converter/console.h"

using namespace le_bytes;

ReceiverState receiver;

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// The 66 bytes that classes 6 and 7 carry between the comment and the symbol.
// Four zero bytes, 56 spaces, FF 7F, three spaces, 04.
std::vector<uint8_t> class67_constant() {
    std::vector<uint8_t> c(66, 0x20);
    std::fill_n(c.begin(), 4, uint8_t{0x00});
    c[60] = 0xFF;
    c[61] = 0x7F;
    c[65] = 0x04;
    return c;
}

// The four constant bytes of classes 8, 9, 10.
const uint8_t* gpsmap_constant(int model_class) {
    static const uint8_t c8[4] = {0x23, 0x3F, 0x01, 0x00};
    static const uint8_t c9[4] = {0x81, 0x3E, 0x01, 0x00};
    static const uint8_t c10[4] = {0x12, 0x3D, 0x01, 0x00};
    return model_class == 8 ? c8 : model_class == 9 ? c9 : c10;
}

}  // namespace

std::string text_field(Bytes d, size_t at, size_t width) {
    std::string s;
    for (size_t i = 0; i < width && at + i < d.size(); ++i) {
        char c = static_cast<char>(d[at + i]);
        if (c == '\0') break;
        s += c;
    }
    return s;
}

void set_receiver_date(uint32_t t) {
    // The receiver's seconds are unsigned: they run to 2126.
    int64_t when = t != 0 ? static_cast<int64_t>(t) : clock_seconds() - kReceiverEpoch;
    cur_item.date_text = receiver_time_text(when, 0.0);
}

namespace {

void set_position(Bytes d, size_t lat_at, size_t lon_at) {
    cur_item.lat = semicircles_to_degrees(get_i32(d, lat_at));
    cur_item.lon = -semicircles_to_degrees(get_i32(d, lon_at));
}

// Receiver display codes of classes 3, 4, 12 (0 name, 1 symbol, 2 comment).
int display_from_receiver(int code) { return code == 0 ? 3 : code == 2 ? 5 : code; }
int display_to_receiver(int display) { return display == 3 ? 0 : display == 5 ? 2 : display; }
// Classes 6-11 keep the store's values; raw receiver codes are mended on sending.
int display_to_gpsmap(int display) { return display == 0 ? 3 : display == 2 ? 5 : display; }

uint8_t low_byte(int v) { return static_cast<uint8_t>(v & 0xff); }

void receive_waypoint() {
    if (receiver.model_class == kAnnouncedClass) {
        receive_announced_waypoint(false);
        return;
    }
    Bytes d = received_data();
    set_position(d, 6, 10);
    int mc = receiver.model_class;
    switch (mc) {
    case 3: case 4: case 12:
        cur_item.symbol = gps45_symbol(get_u8(d, 58));
        cur_item.display = display_from_receiver(get_u8(d, 59));
        break;
    case 6: case 7:
        cur_item.symbol = gps45_symbol(get_u8(d, 124));
        cur_item.display = get_u8(d, 125);
        break;
    case 8: case 9: case 10:
        cur_item.symbol = gps45_symbol(get_u8(d, 62));
        cur_item.display = get_u8(d, 63);
        break;
    case 11:
        cur_item.symbol = gps3_symbol(get_u16(d, 62));
        cur_item.display = get_u8(d, 64);
        break;
    default:
        cur_item.symbol = 0;
        cur_item.display = 0;
        break;
    }
    std::string name = text_field(d, 0, 6);
    trim(name);
    set_receiver_date(get_u32(d, 14));
    std::string comment = text_field(d, 18, 40);
    trim(comment);
    cur_item.kind = 'W';
    cur_item.name = name;
    cur_item.comment = comment;
    cur_item.header = fmt("%c;%s;%s", 'W', name.c_str(), comment.c_str());
    trim(cur_item.header);
    if (receiver.route_open) push_route();
    else push_waypoint();
}

void receive_proximity() {
    if (receiver.model_class == kAnnouncedClass) {
        receive_announced_waypoint(true);
        return;
    }
    Bytes d = received_data();
    set_receiver_date(get_u32(d, 14));
    set_position(d, 6, 10);
    int mc = receiver.model_class;
    int symbol_byte = -1, display_byte = -1;
    float distance = 0.0f;
    switch (mc) {
    case 2:
        distance = get_f32(d, 58);
        symbol_byte = get_u8(d, 62);
        break;
    case 3:
        symbol_byte = get_u8(d, 58);
        display_byte = display_from_receiver(get_u8(d, 59));
        distance = get_f32(d, 60);
        break;
    case 8: case 9: case 10:
        distance = get_f32(d, 58);
        symbol_byte = get_u8(d, 62);
        display_byte = get_u8(d, 63);
        break;
    case 6: case 7:
        symbol_byte = get_u8(d, 124);
        display_byte = get_u8(d, 125);
        break;
    default: break;
    }
    // The symbol byte is a GPS 45 number: it is translated like a waypoint's,
    // so that it comes back unchanged when the proximity list is sent.
    cur_item.symbol = symbol_byte < 0 ? 0 : gps45_symbol(symbol_byte);
    cur_item.display = display_byte < 0 ? 3 : display_byte;
    cur_item.prox_distance = std::isfinite(distance) ? distance : 0.0f;
    std::string name = text_field(d, 0, 6);
    trim(name);
    std::string comment = text_field(d, 18, 40);
    trim(comment);
    cur_item.kind = 'P';
    cur_item.name = name;
    cur_item.comment = comment;
    cur_item.header = upper(fmt("%c;%s;%s", 'P', name.c_str(), comment.c_str()));
    push_proximity();
}

void receive_track_point() {
    if (receiver.model_class == kAnnouncedClass) {
        receive_announced_track_point();
        return;
    }
    Bytes d = received_data();
    set_receiver_date(get_u32(d, 8));
    char kind = get_u8(d, 12) == 1 ? 'N' : 'T';
    set_position(d, 0, 4);
    cur_item.kind = kind;
    cur_item.header = fmt("%c;;", kind);
    push_track();
}

void receive_route_header() {
    if (receiver.model_class == kAnnouncedClass) {
        receive_announced_route_header();
        return;
    }
    Bytes d = received_data();
    if (receiver.route_open) store_item_line(fmt("E  %02d\n", receiver.open_route));
    receiver.route_open = true;
    receiver.open_route = get_u8(d, 0);
    std::string name = text_field(d, 1, 20);
    // A line end inside the name would end the item line early.
    for (char& c : name)
        if (c == '\n' || c == '\r') c = ' ';
    store_item_line(fmt("R  %02d %s\n", receiver.open_route, name.c_str()));
}

void receive_time() {
    Bytes d = received_data();
    cur_item.month = get_u8(d, 0);
    cur_item.day = get_u8(d, 1);
    cur_item.year = get_u16(d, 2);
    cur_item.hour = get_u8(d, 4);
    cur_item.minute = get_u8(d, 6);
    cur_item.second = get_u8(d, 7);
    cur_item.date_text =
        fmt("%s %s %02d %02d:%02d:%02d %04d",
            weekday_name(day_of_week(cur_item.day, cur_item.month, cur_item.year)),
            month_name(cur_item.month), cur_item.day, cur_item.hour, cur_item.minute,
            cur_item.second, cur_item.year);
    receiver.time_valid = 1;
}

void receive_position() {
    Bytes d = received_data();
    cur_item.lat = get_f64(d, 0) / kRadiansPerDegree;
    cur_item.lon = -(get_f64(d, 8) / kRadiansPerDegree);
    receiver.position_valid = 1;
}

void receive_eof() {
    Bytes d = received_data();
    receiver.eof_waypoints = receiver.eof_proximity = receiver.eof_tracks = false;
    receiver.eof_routes = receiver.eof_almanac = false;
    switch (get_u8(d, 0)) {
    case kCmdAlmanac: receiver.eof_almanac = true; break;
    case kCmdProximity: receiver.eof_proximity = true; break;
    case kCmdRoutes: receiver.eof_routes = true; break;
    case kCmdTracks: receiver.eof_tracks = true; break;
    case kCmdWaypoints: receiver.eof_waypoints = true; break;
    default: break;
    }
}

void print_almanac() {
    Bytes d = received_data();
    uint16_t raw_week = get_u16(d, 0);
    int week = static_cast<int16_t>(raw_week);
    if (receiver.almanac_index > 1) out_printf("\n");
    out_printf("**** Week %3d almanac for PRN-%02d ***********\n", week, receiver.almanac_index);
    out_printf("%-29s%03d\n", "ID:", receiver.almanac_index);
    out_printf("%-29s%3s\n", "Health:", raw_week == 0xFFFF ? "111" : "000");
    static const struct { const char* label; size_t at; } values[] = {
        {"Eccentricity:", 14},          {"Time of Applicability(s):", 2},
        {"Orbital Inclination(rad):", 38}, {"Rate of Right Ascen(r/s):", 34},
        {"SQRT(A) (m^1/2):", 18},       {"Right Ascen at TOA(rad):", 30},
        {"Argument of Perigee(rad):", 26}, {"Mean Anom(rad):", 22},
        {"Af0(s):", 6},                 {"Af1(s/s):", 10},
    };
    for (const auto& v : values)
        out_printf("%-25s%19.9e\n", v.label, static_cast<double>(get_f32(d, v.at)));
    out_printf("%-29s%d\n", "week:", week);
}

void report_unknown_record() {
    uint8_t id = packet.packet_buffer[1];
    size_t n = static_cast<size_t>(packet.last_packet_length);
    std::string head = fmt("New Garmin Record ID found: %02x.  Entire message is:\n", id);
    std::string dump = hex_pairs(packet.packet_buffer.data(), n);
    console_err(head);
    console_err(dump);
    console_err("\n");
    trace_text(head);
    trace_text(dump);
    trace_text("\n");
}

void trace_name(const char* name) { trace_text(name); }

bool twelve_classes() { return receiver.model_class >= 1 && receiver.model_class <= 12; }

}  // namespace

double semicircles_to_degrees(int32_t semicircles) {
    return static_cast<double>(semicircles) / kSemicirclesPerDegree;
}

int32_t degrees_to_semicircles(double magnitude, bool negative) {
    double v = std::trunc(std::fabs(magnitude) * kSemicirclesPerDegree);
    if (!std::isfinite(v)) v = 0.0;
    if (v > 4294967295.0) v = 4294967295.0;
    // Through 64 bits and back to 32: 2^31 (180 degrees) wraps to -2^31.
    uint32_t bits = static_cast<uint32_t>(static_cast<int64_t>(v));
    if (negative) bits = 0u - bits;
    return static_cast<int32_t>(bits);
}

int select_model_class(const std::string& description, int version) {
    std::vector<std::string> words;
    size_t i = 0;
    while (words.size() < 2 && i < description.size()) {
        while (i < description.size() && description[i] == ' ') ++i;
        size_t start = i;
        while (i < description.size() && description[i] != ' ') ++i;
        if (i > start) words.emplace_back(description.substr(start, i - start));
    }
    if (words.size() < 2) return 0;
    const std::string& a = words[0];
    const std::string& b = words[1];
    if (a == "GPS") {
        if (b == "38" || b == "40" || b == "45" || b == "II") return 1;
        if (b == "12" || b == "12XL") return version < 301 ? 2 : version < 350 ? 3 : 12;
        if (b == "II+") return 4;
        if (b == "90") return version <= 205 ? 5 : 6;
        if (b == "III") return 11;
    } else if (a == "GPSMAP") {
        if (b == "195") return 7;
        if (b == "135") return 8;
        if (b == "175") return 9;
        if (b == "130") return 10;
    }
    return 0;
}

void identify_receiver() {
    if (run.receiver_identified) return;
    Bytes d = received_data();
    receiver.product_id = get_u16(d, 0);
    receiver.software_version = get_u16(d, 2);
    std::string text;
    size_t size = packet.packet_buffer[2];
    for (size_t i = 4; i < size && i < d.size(); ++i) {
        char c = static_cast<char>(d[i]);
        text += c == '\0' ? '|' : c;
    }
    size_t bar = text.find('|');
    receiver.description = text.substr(0, bar);
    trim(receiver.description);
    if (bar != std::string::npos) {
        size_t next = text.find('|', bar + 1);
        receiver.extra = text.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
        trim(receiver.extra);
    } else {
        receiver.extra.clear();
    }
    run.receiver_identified = 1;
    receiver.model_class = select_model_class(receiver.description, receiver.software_version);
    if (receiver.model_class != 0) return;
    if (receiver.defer_model_report) receiver.model_report_pending = true;
    else err_printf("New GPS receiver type found:\n");
}

void dispatch_record() {
    if (!packet.packet_valid) return;   // nothing good was received
    switch (received_id()) {
    case kRecAck:
        trace_name("ACK record\n");
        packet.ack_state = 1;
        break;
    case kRecNak:
        trace_name("NAK record\n");
        packet.ack_state = 0;
        break;
    case kRecEof:
        trace_name("EOF record\n");
        receive_eof();
        break;
    case kRecTime:
        trace_name("Time record\n");
        receive_time();
        break;
    case kRecPosition:
        trace_name("GPS Position record\n");
        receive_position();
        break;
    case kRecCount:
        trace_name("Number of Records record\n");
        receiver.record_count = get_u16(received_data(), 0);
        break;
    case kRecRouteHeader:
        trace_name("Route Name record\n");
        receive_route_header();
        break;
    case kRecRouteWaypoint:
        trace_name("Route Waypoint record\n");
        receive_waypoint();
        break;
    case kRecWaypoint:
        trace_name("Waypoint record\n");
        receive_waypoint();
        break;
    case kRecProximity:
        trace_name("Proximity Waypoint record\n");
        receive_proximity();
        break;
    case kRecAlmanac:
        trace_name("Almanac record\n");
        print_almanac();
        break;
    case kRecTrack:
        trace_name("Track record\n");
        receive_track_point();
        break;
    case kRecVoltages: {
        trace_name("Voltages record\n");
        Bytes d = received_data();
        receiver.internal_volts = get_i16(d, 0) / 100.0;
        receiver.external_volts = get_i16(d, 2) / 100.0;
        receiver.voltages_valid = 1;
        break;
    }
    case kRecId:
        trace_name("ID record\n");
        identify_receiver();
        break;
    // The records of the newer receivers; to one of the twelve classes they are
    // unknown records as before.
    case kRecProtocols:
        if (twelve_classes()) return report_unknown_record();
        trace_name("Protocol Array record\n");
        if (!receiver.layouts.announced && !receiver.capabilities_closed) {
            receiver.layouts = read_protocol_array(received_data());
            receiver.layouts.name_length = product_name_length(receiver.product_id);
        }
        break;
    case kRecExtProduct:
        if (twelve_classes()) return report_unknown_record();
        trace_name("Extended Product record\n");
        break;
    case kRecRouteLink:
        if (twelve_classes()) return report_unknown_record();
        trace_name("Route Link record\n");
        break;
    case kRecTrackHeader:
        if (receiver.model_class != kAnnouncedClass) return report_unknown_record();
        trace_name("Track Header record\n");
        receive_announced_track_header();
        break;
    default: report_unknown_record(); break;
    }
}

// ---- records of the upload

namespace {

// The name of cur_item in the receivers' alphabet: its letters folded to
// ASCII, then upper case, digits and '-' for everything else.
std::string receiver_name() {
    std::string name = fold_to_ascii(cur_item.name);
    clean_name(false, name);
    return name;
}

// The comment of cur_item with its letters folded to ASCII. The store
// upper-cases only ASCII letters: the folded ones are upper-cased too when
// the comment holds no lower-case letter.
std::string receiver_comment() {
    const std::string& stored = cur_item.comment;
    std::string comment = fold_to_ascii(stored);
    if (std::none_of(stored.begin(), stored.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        comment = upper(comment);
    return comment;
}

// The idents of this upload's items that came with a detail (GPX, another
// receiver), with the position each was sent at: such items are told apart
// by their full names, so two may share a name cut to the model's length.
std::map<std::string, std::pair<double, double>> sent_idents;

// The ident an item is sent under: its own, or for an item with a detail
// one made unique among this upload's (SUMMIT, SUMMI1 ...), the same one
// again for the same name at the same place (a route's point and its
// waypoint); an unnamed item gets WPT001, WPT002 ...
std::string upload_ident(std::string ident, size_t width) {
    const ItemDetail& d = cur_item.detail;
    if (d.empty() || width == 0) return ident;
    const std::pair<double, double> place(cur_item.lat_hemi == 'N' ? cur_item.lat : -cur_item.lat,
                                          cur_item.lon_hemi == 'E' ? cur_item.lon : -cur_item.lon);
    if (!ident.empty()) {
        auto it = sent_idents.find(ident);
        if (it == sent_idents.end() || it->second == place) {
            sent_idents.emplace(ident, place);
            return ident;
        }
    }
    for (long n = 1; n < 1000000; ++n) {
        std::string digits = std::to_string(n);
        if (ident.empty() && digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
        const std::string base = ident.empty() ? std::string("WPT") : ident;
        if (digits.size() >= width) break;
        std::string candidate = base.substr(0, std::min(base.size(), width - digits.size())) + digits;
        auto [it, fresh] = sent_idents.emplace(candidate, place);
        if (fresh || it->second == place) return candidate;
    }
    return ident;
}

// Name, position, time and comment of cur_item into a blank-filled buffer.
void put_common(std::vector<uint8_t>& b) {
    const std::string name = upload_ident(receiver_name(), 6);
    for (size_t i = 0; i < 6; ++i) b[2 + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : 0x20;
    put_i32(b, 2 + 6, degrees_to_semicircles(cur_item.lat, cur_item.lat_hemi != 'N'));
    put_i32(b, 2 + 10, degrees_to_semicircles(cur_item.lon, cur_item.lon_hemi != 'E'));
    put_u32(b, 2 + 14, static_cast<uint32_t>(receiver_seconds(0)));
    const std::string comment = receiver_comment();
    for (size_t i = 0; i < 20; ++i)
        b[2 + 18 + i] = i < comment.size() ? static_cast<uint8_t>(comment[i]) : 0x00;
    b[2 + 18 + (receiver.model_class == 11 ? 20 : 16)] = 0x00;
}

// A waypoint of the announced layouts: the whole name and comment the store
// holds, the 16-bit symbol; what the item's detail holds beyond that (the
// full name, cut to what the model takes and upper-cased but for D110, and
// comment, the receiver's own symbol, altitude, depth, temperature) in its
// place.
bool build_announced_waypoint(int kind, bool route_mode, std::vector<uint8_t>& record) {
    const AnnouncedLayouts& l = receiver.layouts;
    const int layout = kind == 1 ? l.proximity : route_mode ? l.route_waypoint : l.waypoint;
    if (layout == 0) return false;
    const ItemDetail& detail = cur_item.detail;
    WaypointFields w;
    w.ident = receiver_name();
    w.comment = receiver_comment();
    trim(w.comment);
    if (!detail.name.empty()) {
        w.ident = announced_text(detail.name, static_cast<size_t>(l.name_length));
        // The models of D108 and D109 take names in upper case only.
        if (layout != 110) w.ident = upper(w.ident);
        trim(w.ident);
    }
    w.ident = upload_ident(w.ident, static_cast<size_t>(l.name_length));
    if (!detail.comment.empty()) w.comment = announced_text(detail.comment, 50);
    w.lat = cur_item.lat_hemi == 'N' ? cur_item.lat : -cur_item.lat;
    w.lon = cur_item.lon_hemi == 'E' ? cur_item.lon : -cur_item.lon;
    w.symbol = detail.symbol16 >= 0 ? detail.symbol16 : garmin_number(cur_item.symbol);
    w.display = cur_item.display == 1 ? 1 : cur_item.display == 5 ? 2 : 0;
    if (kind == 1) w.distance = cur_item.prox_distance;
    w.altitude = announced_value(detail.altitude);
    w.depth = announced_value(detail.depth);
    if (layout == 110) w.temperature = announced_value(detail.temperature);
    w.time = static_cast<uint32_t>(receiver_seconds(0));
    const uint8_t id = route_mode ? kRecRouteWaypoint : kind == 1 ? kRecProximity : kRecWaypoint;
    record = encode_waypoint(layout, id, w);
    return true;
}

}  // namespace

void reset_upload_idents() { sent_idents.clear(); }

bool build_waypoint_record(int kind, bool route_mode, std::vector<uint8_t>& record) {
    if (receiver.model_class == kAnnouncedClass) return build_announced_waypoint(kind, route_mode, record);
    std::vector<uint8_t> b(kUploadBuffer, 0x20);
    b[0] = route_mode ? kRecRouteWaypoint : kind == 1 ? kRecProximity : kRecWaypoint;
    put_common(b);
    const size_t d = 2;   // data offset in the record
    int mc = receiver.model_class;
    uint8_t sym45 = low_byte(gps45_number(cur_item.symbol));
    size_t size = kWaypointCommon;
    if (kind == 0) {
        switch (mc) {
        case 3: case 4: case 12:
            size = 60;
            b[d + 58] = sym45;
            b[d + 59] = low_byte(display_to_receiver(cur_item.display));
            break;
        case 6: case 7: {
            size = 126;
            std::vector<uint8_t> c = class67_constant();
            std::copy(c.begin(), c.end(), b.begin() + static_cast<long>(d + 58));
            b[d + 124] = sym45;
            b[d + 125] = low_byte(display_to_gpsmap(cur_item.display));
            break;
        }
        case 8: case 9: case 10: {
            size = 64;
            const uint8_t* c = gpsmap_constant(mc);
            for (size_t i = 0; i < 4; ++i) b[d + 58 + i] = c[i];
            b[d + 62] = sym45;
            b[d + 63] = low_byte(display_to_gpsmap(cur_item.display));
            break;
        }
        case 11: {
            size = 65;
            uint16_t sym3 = static_cast<uint16_t>(gps3_number(cur_item.symbol));
            b[d + 62] = static_cast<uint8_t>(sym3 & 0xff);
            b[d + 63] = static_cast<uint8_t>(sym3 >> 8);
            b[d + 64] = low_byte(display_to_gpsmap(cur_item.display));
            break;
        }
        default: size = kWaypointCommon; break;
        }
    } else {
        switch (mc) {
        case 2:
            size = 62;
            put_f32(b, d + 58, cur_item.prox_distance);
            break;
        case 3:
            size = 64;
            b[d + 58] = sym45;
            b[d + 59] = low_byte(display_to_receiver(cur_item.display));
            put_f32(b, d + 60, cur_item.prox_distance);
            break;
        case 8: case 9: case 10:
            size = 64;
            put_f32(b, d + 58, cur_item.prox_distance);
            b[d + 62] = sym45;
            b[d + 63] = low_byte(cur_item.display);
            break;
        default: return false;
        }
    }
    b[1] = static_cast<uint8_t>(size);
    b.resize(size + 2);
    record = std::move(b);
    return true;
}

std::vector<uint8_t> build_track_record(uint8_t new_track) {
    std::vector<uint8_t> b(60, 0x20);
    b[0] = kRecTrack;
    b[1] = 0x0D;
    put_i32(b, 2 + 0, degrees_to_semicircles(cur_item.lat, cur_item.lat_hemi != 'N'));
    put_i32(b, 2 + 4, degrees_to_semicircles(cur_item.lon, cur_item.lon_hemi != 'E'));
    put_u32(b, 2 + 8, static_cast<uint32_t>(receiver_seconds(0)));
    b[2 + 12] = new_track == 0xFF ? 1 : new_track;
    b.resize(15);
    return b;
}

std::vector<uint8_t> build_route_header(int number, const std::string& name) {
    std::vector<uint8_t> b(23, 0x20);
    b[0] = kRecRouteHeader;
    b[1] = 0x15;
    b[2] = low_byte(number);
    std::string up = upper(fold_to_ascii(name));
    for (size_t i = 0; i < 20 && i < up.size(); ++i) b[3 + i] = up[i] == '\0' ? 0x20 : static_cast<uint8_t>(up[i]);
    b[19] = 0x00;
    return b;
}

std::vector<uint8_t> count_record(uint16_t count) {
    return {kRecCount, 0x02, static_cast<uint8_t>(count & 0xff), static_cast<uint8_t>(count >> 8)};
}
std::vector<uint8_t> ack_record(uint8_t id) { return {kRecAck, 0x02, id, 0x00}; }
std::vector<uint8_t> command_record(uint8_t command) { return {kRecCommand, 0x02, command, 0x00}; }
std::vector<uint8_t> eof_record(uint8_t command) { return {kRecEof, 0x02, command, 0x00}; }
