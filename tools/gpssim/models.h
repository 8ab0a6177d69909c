// SPDX-License-Identifier: MIT
// The receivers the simulator can play, one row a model: the product number and
// software versions of its ID record and the layouts of its waypoint records. A model
// is chosen by its name and version (or by a preset), never by reading its ID text, so
// the host's reading of that text is checked against a table written on its own.
// Also: the map symbol table, and the encoders and decoders of every record the
// receiver sends or accepts. Used by the receiver (receiver.cpp), data.cpp, main.cpp.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "announced.h"
#include "bytes.h"
#include "data.h"

namespace gpssim {

// Record ids.
enum : std::uint8_t {
    ID_ACK = 0x06, ID_COMMAND = 0x0A, ID_CONTRAST = 0x0B, ID_EOF = 0x0C, ID_TIME = 0x0E,
    ID_LIGHT = 0x0F, ID_POSITION = 0x11, ID_PROXIMITY = 0x13, ID_NAK = 0x15, ID_RECORDS = 0x1B,
    ID_ROUTE_HEADER = 0x1D, ID_ROUTE_WAYPOINT = 0x1E, ID_ALMANAC = 0x1F, ID_TRACK = 0x22,
    ID_WAYPOINT = 0x23, ID_VOLTAGES = 0x28, ID_PRODUCT_REQUEST = 0xFE, ID_PRODUCT_DATA = 0xFF,
};
// Command numbers (record 0Ah, and the data of the end-of-transfer record).
enum : std::uint8_t {
    CMD_ABORT = 0, CMD_ALMANAC = 1, CMD_POSITION = 2, CMD_PROXIMITY = 3, CMD_ROUTES = 4,
    CMD_TIME = 5, CMD_TRACKS = 6, CMD_WAYPOINTS = 7, CMD_POWER_OFF = 8, CMD_VOLTAGES = 0x11,
};

const char* record_name(std::uint8_t id);

// The symbol numbers a receiver uses: none, one byte of the GPS 45 family, two bytes of
// the GPS III family, or the 16-bit numbers of the newer receivers.
enum class SymbolSet : std::uint8_t { none, gps45, gps3, garmin };

// The number of map symbol code 0-99 in a family (the family's "no symbol" number for a
// code it lacks), and the smallest code with that number (-1 when none).
int symbol_number(int code, SymbolSet set);
int symbol_code(int number, SymbolSet set);
// The number to send for a symbol as it came, in another family or the same one.
int symbol_in(const Symbol& s, SymbolSet set);

// How a display byte is coded: the receiver's own codes (0 name, 1 symbol only,
// 2 comment) or those of the item store (1, 3, 5).
enum class DisplayCodes : std::uint8_t { none, receiver, store };
std::uint8_t display_byte(int display, DisplayCodes codes);
int display_of_byte(std::uint8_t b, DisplayCodes codes);

// One waypoint record of a fixed layout: its data size and where the fields after the
// common 58 bytes (name, position, time, comment) stand; -1 where a field is missing.
struct WaypointLayout {
    std::uint8_t size = 58;
    std::int16_t symbol_at = -1;
    std::int16_t display_at = -1;
    std::int16_t distance_at = -1;      // proximity radius, 4-byte float
    std::string_view filler = {};       // constant bytes from byte 58 on
};

// The fixed layouts of an older receiver.
struct FixedLayouts {
    SymbolSet symbols = SymbolSet::none;
    DisplayCodes display = DisplayCodes::none;
    WaypointLayout waypoint;            // records 23h and 1Eh
    WaypointLayout proximity{62, -1, -1, 58};
};

struct ModelRow {
    const char* name;                   // the start of the ID text
    int product;
    int first_version, last_version;    // software versions x 100 of this row
    // The layouts; nullptr for a newer receiver, which speaks the layouts it announces
    // (and the 58-byte one when it announces none it has).
    const FixedLayouts* layouts;
    const char* protocols;              // newer receivers: the capability record they send
};

// The row of a model and software version; nullptr when the table does not know it.
const ModelRow* find_model(const std::string& name, int version);

// A typical receiver for `--class`: "0" to "12", "13" or "legend", "14" or "gpsmap76".
struct Preset {
    const char* name;
    int version;
};
bool find_preset(const std::string& label, Preset& p);

// The receiver being played.
struct Model {
    int product = 0;
    int version = 0;                    // version x 100
    std::string text;                   // first ID text
    std::string extra;                  // second ID text, may be empty
    const FixedLayouts* fixed = nullptr;   // the fixed layouts it speaks; nullptr: it announces
    std::string description;            // what the log says of the layouts
    // A newer receiver: the capability record it sends after the ID record (none when
    // empty), the layouts it names, and whether an extended product record comes first.
    std::vector<ProtocolEntry> protocols;
    Layouts layouts;
    bool ext_product = false;
    bool hide_capabilities = false;     // speaks those layouts but sends no capability record
    bool announces() const { return fixed == nullptr; }
};

// Sets the layouts of `m` from its row (nullptr: a model the table does not know) and
// from its capability record.
void choose_layouts(Model& m, const ModelRow* row);

// Record data in a fixed layout.
Bytes encode_waypoint(const Waypoint& w, const FixedLayouts& l, const WaypointLayout& at);
Waypoint decode_waypoint(const Bytes& data, const FixedLayouts& l, const WaypointLayout& at);
Bytes encode_track_point(const TrackPoint& p);
Bytes encode_route_header(const Route& r);
Bytes encode_almanac(const Almanac& a);
Bytes encode_time(std::uint32_t t);
Bytes encode_position(double lat, double lon);
Bytes encode_voltages(double internal, double external);
Bytes encode_product_data(const Model& m);

TrackPoint decode_track_point(const Bytes& data);
Route decode_route_header(const Bytes& data);
Almanac decode_almanac(const Bytes& data);

std::int32_t to_semicircles(double degrees);
double from_semicircles(std::int32_t s);

}  // namespace gpssim
