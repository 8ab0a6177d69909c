// SPDX-License-Identifier: MIT
// The model table of the simulated receiver, its symbol table and its record layouts.
#include "models.h"

#include <cmath>
#include <iterator>
#include <numbers>

namespace gpssim {

namespace {

// Map symbol code -> the number of the same symbol in each family: {GPS 45, GPS III,
// newer receivers}. Codes 57-99 have none: GPS 45 receivers show 0 as their default
// symbol, GPS III receivers and the newer ones 18 (the waypoint dot).
struct SymbolRow {
    int gps45, gps3, garmin;
};
constexpr SymbolRow symbol_rows[] = {
    {13, 171, 18}, {0, 0x400A, 16384}, {0, 13, 8204}, // 0 Agricultural; 1 Airport; 2 Amusement
    {0, 154, 18}, {15, 0x2004, 18}, {0, 0x4009, 18}, // 3 Arrow, Down; 4 Arrow, Left; 5 Arrow, Right
    {0, 0x4007, 18}, {0, 6, 6}, {0, 163, 8244},      // 6 Arrow, Up; 7 Bank; 8 Beach
    {5, 150, 150}, {11, 151, 151}, {9, 14, 8235},    // 9 Boat Ramp; 10 Campground; 11 Cemetary
    {0, 0x2006, 18}, {12, 0x4005, 18}, {0, 0x2007, 18}, // 12 Circle; 13 Construction; 14 Cross
    {3, 170, 18}, {0, 0x4006, 2}, {0, 162, 156},     // 15 Delivery Stop; 16 Diamond; 17 Doctor/Dentist
    {0, 1, 8216}, {14, 156, 166}, {4, 7, 7},         // 18 Education; 19 Emergency; 20 Fishing
    {2, 8, 8}, {10, 0x2005, 8197}, {0, 152, 8237},   // 21 Fuel; 22 Golf Course; 23 Government Building
    {0, 18, 8239}, {1, 10, 10}, {0, 0x4004, 18},     // 24 Historic Site; 25 Home; 26 Industrial
    {0, 18, 157}, {0, 18, 18}, {0, 153, 173},        // 27 Information; 28 Library; 29 Lodging
    {0, 161, 8246}, {0, 0x4008, 8203}, {0, 18, 18},  // 30 Mountain; 31 National capitol; 32 One Way Down
    {0, 0x4012, 18}, {7, 19, 18}, {0, 18, 18},       // 33 One Way Left; 34 One Way Right; 35 One Way Up
    {0, 159, 159}, {0, 158, 158}, {0, 155, 155},     // 36 Park; 37 Parking; 38 Phone
    {0, 160, 160}, {0, 18, 8214}, {0, 18, 18},       // 39 Picnic; 40 Post Office; 41 Power
    {0, 0x2008, 18}, {0, 18, 18}, {0, 11, 11},       // 42 Religious Star; 43 Religious Cross; 44 Restaurant
    {0, 169, 169}, {0, 18, 15}, {0, 21, 18},         // 45 Sports; 46 Square; 47 Star
    {0, 18, 18}, {8, 157, 18}, {0, 0x400B, 18},      // 48 State Capitol; 49 Stop Sign; 50 Triangle Down
    {6, 0, 18}, {0, 172, 8219}, {0, 18, 18},         // 51 Triangle Up; 52 Zoo; 53 Bike
    {0, 164, 8233}, {0, 18, 8236}, {0, 18, 8249},    // 54 Bridge; 55 Church; 56 Police
};
constexpr int symbol_codes = static_cast<int>(std::size(symbol_rows));

int no_symbol(SymbolSet set) { return set == SymbolSet::gps3 || set == SymbolSet::garmin ? 18 : 0; }

int column(const SymbolRow& row, SymbolSet set) {
    switch (set) {
    case SymbolSet::gps45: return row.gps45;
    case SymbolSet::gps3: return row.gps3;
    case SymbolSet::garmin: return row.garmin;
    case SymbolSet::none: break;
    }
    return 0;
}

// What the older receivers carry after the 58 common bytes.
//
// Nothing: the 58-byte waypoint; a proximity waypoint adds its radius.
constexpr FixedLayouts bare{};
// The GPS 12 and 12XL from version 3.01 and the GPS II+: a symbol byte and a display
// byte in the receiver's own codes.
constexpr FixedLayouts symbol_byte{SymbolSet::gps45, DisplayCodes::receiver, {60, 58, 59}, {64, 58, 59, 60}};
// The GPS 90 from 2.06 and the GPSMAP 195: 66 constant bytes, then symbol and display.
constexpr char long_filler[] = "\0\0\0\0"
                               "                                                        "
                               "\xFF\x7F   \x04";
static_assert(sizeof long_filler - 1 == 66);
constexpr WaypointLayout long_record{126, 124, 125, -1, {long_filler, 66}};
constexpr FixedLayouts long_tail{SymbolSet::gps45, DisplayCodes::store, long_record, long_record};
// The GPSMAP 135, 175 and 130: four constant bytes of the model, then symbol and display;
// a proximity waypoint has its radius in place of the constant bytes.
constexpr WaypointLayout gpsmap_proximity{64, 62, 63, 58};
constexpr FixedLayouts gpsmap135{SymbolSet::gps45, DisplayCodes::store, {64, 62, 63, -1, {"\x23\x3F\x01\x00", 4}},
                                 gpsmap_proximity};
constexpr FixedLayouts gpsmap175{SymbolSet::gps45, DisplayCodes::store, {64, 62, 63, -1, {"\x81\x3E\x01\x00", 4}},
                                 gpsmap_proximity};
constexpr FixedLayouts gpsmap130{SymbolSet::gps45, DisplayCodes::store, {64, 62, 63, -1, {"\x12\x3D\x01\x00", 4}},
                                 gpsmap_proximity};
// The GPS III: a 4-byte float (left zero in a waypoint, the radius of a proximity
// waypoint), a 16-bit symbol of the GPS III family, a display byte.
constexpr FixedLayouts gps3_tail{SymbolSet::gps3, DisplayCodes::store, {65, 62, 64}, {65, 62, 64, 58}};

constexpr int any_version = 65535;

constexpr const char* legend_protocols =
    "P000 L001 A010 A100 D108 A201 D202 D108 D210 A301 D310 D301 A500 D500 A600 D600 A700 D700";
constexpr const char* hcx_protocols =
    "P000 L001 A010 A100 D110 A201 D202 D110 D210 A301 D312 D302 A500 D500 A600 D600 A700 D700";
constexpr const char* gpsmap60csx_protocols =
    "P000 L001 A010 A100 D110 A201 D202 D110 D210 A301 D312 D302 A400 D110 A500 D500 A600 D600 A700 D700";
constexpr const char* gpsmap76_protocols =
    "P000 L001 A010 A100 D109 A201 D202 D109 D210 A301 D310 D301 A400 D109 A500 D500 A600 D600 A700 D700";

// The receivers, by model name and software version. The product numbers are those the
// simulator sends; nothing on the host side reads them.
constexpr ModelRow model_rows[] = {
    {"GPS 38", 41, 0, any_version, &bare, nullptr},
    {"GPS 40", 41, 0, any_version, &bare, nullptr},
    {"GPS 45", 41, 0, any_version, &bare, nullptr},
    {"GPS II", 59, 0, any_version, &bare, nullptr},
    {"GPS 12", 77, 0, 300, &bare, nullptr},
    {"GPS 12", 77, 301, any_version, &symbol_byte, nullptr},
    {"GPS 12XL", 77, 0, 300, &bare, nullptr},
    {"GPS 12XL", 77, 301, any_version, &symbol_byte, nullptr},
    {"GPS II+", 97, 0, any_version, &symbol_byte, nullptr},
    {"GPS 90", 45, 0, 205, &bare, nullptr},
    {"GPS 90", 45, 206, any_version, &long_tail, nullptr},
    {"GPS III", 72, 0, any_version, &gps3_tail, nullptr},
    {"GPSMAP 195", 116, 0, any_version, &long_tail, nullptr},
    {"GPSMAP 135 Sounder", 96, 0, any_version, &gpsmap135, nullptr},
    {"GPSMAP 175", 88, 0, any_version, &gpsmap175, nullptr},
    {"GPSMAP 130", 89, 0, any_version, &gpsmap130, nullptr},
    // Newer receivers: they announce their layouts.
    {"eTrex", 130, 0, any_version, nullptr, nullptr},
    {"eTrex Legend", 179, 0, any_version, nullptr, legend_protocols},
    {"GPSMAP 76", 194, 0, any_version, nullptr, gpsmap76_protocols},
    {"eTrex Vista HCx", 694, 0, any_version, nullptr, hcx_protocols},
    {"GPSMAP 60CSx", 292, 0, any_version, nullptr, gpsmap60csx_protocols},
};

// The typical receiver of each model class the host tells apart (0: one it does not
// know), then the two newer ones.
struct PresetRow {
    const char* label;
    const char* other_label;
    Preset preset;
};
constexpr PresetRow preset_rows[] = {
    {"0", nullptr, {"eTrex", 210}},         {"1", nullptr, {"GPS 45", 230}},
    {"2", nullptr, {"GPS 12XL", 250}},      {"3", nullptr, {"GPS 12XL", 302}},
    {"4", nullptr, {"GPS II+", 206}},       {"5", nullptr, {"GPS 90", 205}},
    {"6", nullptr, {"GPS 90", 206}},        {"7", nullptr, {"GPSMAP 195", 200}},
    {"8", nullptr, {"GPSMAP 135 Sounder", 200}},
    {"9", nullptr, {"GPSMAP 175", 200}},    {"10", nullptr, {"GPSMAP 130", 200}},
    {"11", nullptr, {"GPS III", 205}},      {"12", nullptr, {"GPS 12XL", 351}},
    {"13", "legend", {"eTrex Legend", 370}}, {"14", "gpsmap76", {"GPSMAP 76", 410}},
    {"15", "vistahcx", {"eTrex Vista HCx", 330}}, {"16", "gpsmap60csx", {"GPSMAP 60CSx", 480}},
};

void put_symbol(Bytes& b, std::size_t at, SymbolSet set, int number) {
    if (set == SymbolSet::gps3) put_u16(b, at, static_cast<std::uint16_t>(number & 0xFFFF));
    else put_u8(b, at, static_cast<std::uint8_t>(number & 0xFF));
}

int get_symbol(const Bytes& b, std::size_t at, SymbolSet set) {
    return set == SymbolSet::gps3 ? get_u16(b, at) : get_u8(b, at);
}

Symbol::Kind kind_of(SymbolSet set) {
    switch (set) {
    case SymbolSet::gps45: return Symbol::Kind::gps45;
    case SymbolSet::gps3: return Symbol::Kind::gps3;
    case SymbolSet::garmin: return Symbol::Kind::garmin;
    case SymbolSet::none: break;
    }
    return Symbol::Kind::none;
}

// The almanac record: the week, then ten floats at these offsets.
struct AlmanacFloat {
    std::size_t at;
    float Almanac::*value;
};
constexpr AlmanacFloat almanac_floats[] = {
    {2, &Almanac::toa},  {6, &Almanac::af0},  {10, &Almanac::af1},  {14, &Almanac::e},
    {18, &Almanac::sqrta}, {22, &Almanac::m0}, {26, &Almanac::w},    {30, &Almanac::omg0},
    {34, &Almanac::odot}, {38, &Almanac::i},
};

}  // namespace

const char* record_name(std::uint8_t id) {
    switch (id) {
    case ID_ACK: return "ACK";
    case ID_COMMAND: return "command";
    case ID_CONTRAST: return "contrast";
    case ID_EOF: return "end of transfer";
    case ID_TIME: return "time";
    case ID_LIGHT: return "light";
    case ID_POSITION: return "position";
    case ID_PROXIMITY: return "proximity waypoint";
    case ID_NAK: return "NAK";
    case ID_RECORDS: return "number of records";
    case ID_ROUTE_HEADER: return "route header";
    case ID_ROUTE_WAYPOINT: return "route waypoint";
    case ID_ALMANAC: return "almanac";
    case ID_TRACK: return "track point";
    case ID_WAYPOINT: return "waypoint";
    case ID_VOLTAGES: return "voltages";
    case ID_PRODUCT_REQUEST: return "ID request";
    case ID_PRODUCT_DATA: return "ID";
    case ID_ROUTE_LINK: return "route link";
    case ID_TRACK_HEADER: return "track header";
    case ID_EXT_PRODUCT: return "extended product";
    case ID_PROTOCOLS: return "protocol capability";
    default: return "unknown";
    }
}

int symbol_number(int code, SymbolSet set) {
    if (code < 0 || code >= symbol_codes) return no_symbol(set);
    return column(symbol_rows[code], set);
}

int symbol_code(int number, SymbolSet set) {
    for (int code = 0; code < symbol_codes; ++code)
        if (column(symbol_rows[code], set) == number) return code;
    return -1;
}

int symbol_in(const Symbol& s, SymbolSet set) {
    if (s.kind == Symbol::Kind::none) return no_symbol(set);
    if (s.kind == Symbol::Kind::map) return symbol_number(s.value, set);
    if (s.kind == kind_of(set)) return s.value & (set == SymbolSet::gps45 ? 0xFF : 0xFFFF);
    const SymbolSet from = s.kind == Symbol::Kind::gps45 ? SymbolSet::gps45
                         : s.kind == Symbol::Kind::gps3 ? SymbolSet::gps3 : SymbolSet::garmin;
    if (s.value == no_symbol(from)) return no_symbol(set);
    return symbol_number(symbol_code(s.value, from), set);
}

std::uint8_t display_byte(int display, DisplayCodes codes) {
    if (codes == DisplayCodes::receiver) return display == 1 ? 1 : display == 5 ? 2 : 0;
    return display == 1 || display == 5 ? static_cast<std::uint8_t>(display) : 3;
}

int display_of_byte(std::uint8_t b, DisplayCodes codes) {
    if (codes == DisplayCodes::receiver) return b == 1 ? 1 : b == 2 ? 5 : 3;
    return b == 0 ? 3 : b == 2 ? 5 : b;
}

const ModelRow* find_model(const std::string& name, int version) {
    for (const ModelRow& row : model_rows)
        if (name == row.name && version >= row.first_version && version <= row.last_version) return &row;
    return nullptr;
}

bool find_preset(const std::string& label, Preset& p) {
    for (const PresetRow& row : preset_rows)
        if (label == row.label || (row.other_label && label == row.other_label)) {
            p = row.preset;
            return true;
        }
    return false;
}

void choose_layouts(Model& m, const ModelRow* row) {
    m.layouts = layouts_of(m.protocols);
    if (row && row->layouts) {
        m.fixed = row->layouts;
        m.description = std::string("the layouts of the ") + row->name;
    } else if (m.layouts.waypoint != 0) {
        m.fixed = nullptr;
        m.description = "the layouts it announces";
    } else {
        m.fixed = &bare;
        m.description = row ? "58-byte waypoints (it announces no layout it has)"
                            : "58-byte waypoints (a model the table does not know)";
    }
}

std::int32_t to_semicircles(double degrees) {
    double s = std::trunc(degrees * (2147483648.0 / 180.0));
    if (s > 2147483647.0) s = 2147483647.0;
    if (s < -2147483648.0) s = -2147483648.0;
    return static_cast<std::int32_t>(s);
}

double from_semicircles(std::int32_t s) { return static_cast<double>(s) * (180.0 / 2147483648.0); }

Bytes encode_waypoint(const Waypoint& w, const FixedLayouts& l, const WaypointLayout& at) {
    Bytes b(at.size, 0);
    put_text(b, 0, 6, w.name);
    put_i32(b, 6, to_semicircles(w.lat));
    put_i32(b, 10, to_semicircles(w.lon));
    put_u32(b, 14, w.time);
    put_text(b, 18, 40, w.comment);
    for (std::size_t k = 0; k < at.filler.size(); ++k) b[58 + k] = static_cast<std::uint8_t>(at.filler[k]);
    if (at.symbol_at >= 0)
        put_symbol(b, static_cast<std::size_t>(at.symbol_at), l.symbols, symbol_in(w.symbol, l.symbols));
    if (at.display_at >= 0) put_u8(b, static_cast<std::size_t>(at.display_at), display_byte(w.display, l.display));
    if (at.distance_at >= 0) put_f32(b, static_cast<std::size_t>(at.distance_at), w.distance);
    return b;
}

Waypoint decode_waypoint(const Bytes& d, const FixedLayouts& l, const WaypointLayout& at) {
    Waypoint w;
    w.name = get_text(d, 0, 6);
    w.lat = from_semicircles(get_i32(d, 6));
    w.lon = from_semicircles(get_i32(d, 10));
    w.time = get_u32(d, 14);
    w.comment = get_text(d, 18, 40);
    if (at.symbol_at >= 0)
        w.symbol = {kind_of(l.symbols), get_symbol(d, static_cast<std::size_t>(at.symbol_at), l.symbols)};
    if (at.display_at >= 0)
        w.display = display_of_byte(get_u8(d, static_cast<std::size_t>(at.display_at)), l.display);
    if (at.distance_at >= 0) w.distance = get_f32(d, static_cast<std::size_t>(at.distance_at));
    return w;
}

Bytes encode_track_point(const TrackPoint& p) {
    Bytes b(13, 0);
    put_i32(b, 0, to_semicircles(p.lat));
    put_i32(b, 4, to_semicircles(p.lon));
    put_u32(b, 8, p.time);
    put_u8(b, 12, p.new_track ? 1 : 0);
    return b;
}

TrackPoint decode_track_point(const Bytes& d) {
    TrackPoint p;
    p.lat = from_semicircles(get_i32(d, 0));
    p.lon = from_semicircles(get_i32(d, 4));
    p.time = get_u32(d, 8);
    p.new_track = get_u8(d, 12) != 0;
    return p;
}

Bytes encode_route_header(const Route& r) {
    Bytes b(21, 0);
    put_u8(b, 0, static_cast<std::uint8_t>(r.number & 0xFF));
    put_text(b, 1, 20, r.name);
    return b;
}

Route decode_route_header(const Bytes& d) {
    Route r;
    r.number = get_u8(d, 0);
    r.name = get_text(d, 1, 20);
    return r;
}

Bytes encode_almanac(const Almanac& a) {
    Bytes b(42, 0);
    put_u16(b, 0, a.week);
    for (const AlmanacFloat& f : almanac_floats) put_f32(b, f.at, a.*f.value);
    return b;
}

Almanac decode_almanac(const Bytes& d) {
    Almanac a;
    a.week = get_u16(d, 0);
    for (const AlmanacFloat& f : almanac_floats) a.*f.value = get_f32(d, f.at);
    return a;
}

Bytes encode_time(std::uint32_t t) {
    int year, month, day, hour, minute, second;
    civil_time(t, year, month, day, hour, minute, second);
    auto byte = [](int v) { return static_cast<std::uint8_t>(v); };
    // Month, day, year (16 bits), hour (16 bits), minute, second.
    Bytes b = {byte(month), byte(day), 0, 0, 0, 0, byte(minute), byte(second)};
    put_u16(b, 2, static_cast<std::uint16_t>(year));
    put_u16(b, 4, static_cast<std::uint16_t>(hour));
    return b;
}

Bytes encode_position(double lat, double lon) {
    Bytes b(16, 0);
    put_f64(b, 0, lat * std::numbers::pi / 180.0);
    put_f64(b, 8, lon * std::numbers::pi / 180.0);
    return b;
}

Bytes encode_voltages(double internal, double external) {
    Bytes b(4, 0);
    put_u16(b, 0, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(internal * 100.0))));
    put_u16(b, 2, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(external * 100.0))));
    return b;
}

Bytes encode_product_data(const Model& m) {
    Bytes b(4, 0);
    put_u16(b, 0, static_cast<std::uint16_t>(m.product));
    put_u16(b, 2, static_cast<std::uint16_t>(m.version));
    for (char ch : m.text) b.push_back(static_cast<std::uint8_t>(ch));
    b.push_back(0);
    if (!m.extra.empty()) {
        for (char ch : m.extra) b.push_back(static_cast<std::uint8_t>(ch));
        b.push_back(0);
    }
    if (b.size() > 255) b.resize(255);
    return b;
}

}  // namespace gpssim
