// SPDX-License-Identifier: MIT
// What the simulated receiver holds (waypoints, proximity waypoints, routes, the track
// log, the almanac, time, position, voltages) and its text file: the converter's own
// item lines (W, P, R, E, T, N) plus "@" lines for the receiver's state. Used by the
// record encoder (models.cpp), the receiver (receiver.cpp) and the command line (main.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace gpssim {

// A symbol as it came: a map symbol code (0-99) of the text format, or a receiver
// number of one of the symbol families (the 16-bit numbers of the newer layouts
// among them), kept exactly as received.
struct Symbol {
    enum class Kind { none, map, gps45, gps3, garmin } kind = Kind::none;
    int value = 0;
};

struct Waypoint {
    std::string name;       // up to 6 characters (50 in the newer layouts: "@ident" lines)
    std::string comment;    // up to 40 characters (50: "@comment" lines)
    double lat = 0;         // degrees, north positive
    double lon = 0;         // degrees, east positive
    std::uint32_t time = 0; // receiver time; 0 not set
    Symbol symbol;
    int display = 3;        // 1 symbol only, 3 with name, 5 with comment
    float distance = 0;     // proximity radius (proximity waypoints)
    float altitude = 1.0e25f;   // metres; 1.0e25 not known ("@alt" lines)
    float depth = 1.0e25f;      // metres ("@depth" lines)
    float temperature = 1.0e25f;   // degrees C ("@temp" lines)
};

struct TrackPoint {
    double lat = 0, lon = 0;
    std::uint32_t time = 0;
    bool new_track = false;
    float altitude = 1.0e25f, depth = 1.0e25f, temperature = 1.0e25f;   // "@alt", "@depth", "@temp" lines
};

struct Route {
    int number = 0;
    std::string name;       // up to 20 characters
    std::vector<Waypoint> points;
};

// One satellite's almanac; week 0xFFFF means no data.
struct Almanac {
    std::uint16_t week = 0xFFFF;
    float toa = 0, af0 = 0, af1 = 0, e = 0, sqrta = 0, m0 = 0, w = 0, omg0 = 0, odot = 0, i = 0;
};

struct ReceiverData {
    std::vector<Waypoint> waypoints;
    std::vector<Waypoint> proximity;
    std::vector<Route> routes;
    std::vector<TrackPoint> track;
    std::vector<Almanac> almanac;    // entry k is satellite k+1; empty: no almanac
    bool time_fixed = false;         // false: the receiver's clock is the system clock
    std::uint32_t time = 0;
    double pos_lat = 0, pos_lon = 0; // degrees, north and east positive
    double volts_int = 0, volts_ext = 0;
    // Device commands received (saved with the uploads).
    int light = -1, contrast = -1;
    bool powered_off = false;
    bool any_device_command = false;
};

// Seconds since 00:00 on 31 December 1989, now.
std::uint32_t receiver_time_now();
// "Wed May 28 19:44:04 1997" for a receiver time.
std::string date_text(std::uint32_t t);
// Parses a date text; false when it is not one.
bool parse_date_text(const std::string& text, std::uint32_t& t);
// Calendar fields of a receiver time.
void civil_time(std::uint32_t t, int& year, int& month, int& day, int& hour, int& minute, int& second);

// Loads a text file; problems are appended to `errors` as "FILE:LINE: ..." lines.
bool load_text_file(const std::string& path, ReceiverData& d, std::vector<std::string>& errors);
// The held lists, state lines included, as a text file.
std::string data_text(const ReceiverData& d, bool with_state);
// The built-in receiver contents.
ReceiverData builtin_data();
// What a newer receiver holds beyond the built-in set's text lines: long names and
// comments, altitudes, symbols beyond the old range.
void add_newer_details(ReceiverData& d);
// Writes `text` to `path` through a temporary file; false on failure.
bool write_file_atomic(const std::string& path, const std::string& text);

}  // namespace gpssim
