// SPDX-License-Identifier: MIT
// Map outputs for today's map programs: KML 2.2 (.kml, Google Earth and most
// map programs) here, GeoJSON (.geojson) in geojson.h. Both stream the store
// as the GPX writer does: waypoints (with the proximity radius of the
// proximity waypoint of the same name and place), routes, then each track
// part; a track of any length with -f 0 keeps memory flat (a part's own
// per-point texts wait in a spool that spills to an unnamed temporary file).
// The helpers below are the two writers' shared reading of cur_item.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "converter/core/outfile.h"

// Writes the named output.
void write_kml(const std::string& name);

namespace map_out {

// cur_item's position as signed degrees (north and east positive, longitude
// in -180..180, a value that is not finite as 0).
void position(double& lat, double& lon);
// Appends a coordinate with six decimals (no negative zero).
void append_degrees(std::string& out, double value);
// Appends a measurement in its shortest exact form.
void append_measure(std::string& out, double value);
// Appends cur_item's time as "YYYY-MM-DDThh:mm:ss[.mmm]Z" (universal time;
// a local clock date is taken back by its offset); false, nothing
// appended, when the item has no usable time.
bool append_time(std::string& out);
// The same instant as a count of milliseconds, for ordering; false without one.
bool time_key(int64_t& key);
// The item's full name, comment and description as UTF-8: the detail's
// when it has them, else the short fields (ISO 8859-1) converted; trimmed.
std::string name();
std::string comment();
std::string route_name();
std::string description();
// The item's symbol as a name: the detail's GPX symbol, else the name of
// its map symbol code.
std::string symbol();
// Appends UTF-8 text with JSON's escapes (xml false) or XML's five escapes
// (xml true); a byte that is not part of a valid UTF-8 character, and a
// character the format cannot carry, becomes '?'.
void append_text(std::string& out, std::string_view utf8, bool xml);

// Text that waits until it can be written: up to 1 MB in memory, the rest in
// an unnamed temporary file. A temporary file that fails ends the run as a
// failed output does (code 4).
class Spool {
public:
    Spool() = default;
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    ~Spool();
    std::string text;   // append here, then call maybe_spill()
    void maybe_spill() {
        if (text.size() >= (1u << 20)) spill();
    }
    // Writes out (the writer's own pending bytes) and then everything the
    // spool holds to file, in order, and empties both.
    void drain(std::string& out, OutFile& file);
    // Empties the spool without writing it.
    void discard();

private:
    void spill();
    std::FILE* file_ = nullptr;
    uint64_t spilled_ = 0;
};

}  // namespace map_out
