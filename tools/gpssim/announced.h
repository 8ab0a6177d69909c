// SPDX-License-Identifier: MIT
// Receivers that announce their record layouts after the ID record (an eTrex Legend, a
// GPSMAP 76): the capability record, the layouts it names, and the variable-length
// records of those layouts. Used by the receiver (receiver.cpp), data.cpp and main.cpp.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "data.h"

namespace gpssim {

enum : std::uint8_t { ID_ROUTE_LINK = 0x62, ID_TRACK_HEADER = 0x63, ID_EXT_PRODUCT = 0xF8, ID_PROTOCOLS = 0xFD };

struct ProtocolEntry {
    char tag = 'A';
    int number = 0;
};

struct Layouts {
    int waypoint = 0;          // D108, D109, D110
    int route_header = 201;    // D200, D201, D202
    int route_waypoint = 0;
    bool route_links = false;  // A201 with D210
    bool track_headers = false;  // A301 with a header layout
    int track_header = 310;    // D310, D311, D312
    int track_point = 300;     // D300-D304
    int proximity = 0;         // A400 layout; 0 none
};

// "A100 D108 ..." -> entries; false on a bad word.
bool parse_protocols(const std::string& text, std::vector<ProtocolEntry>& out);
Layouts layouts_of(const std::vector<ProtocolEntry>& p);

Bytes encode_protocol_array(const std::vector<ProtocolEntry>& p);

// The map symbol code of a 16-bit symbol number; -1 for none and for the waypoint dot.
int code_of_garmin(int number);

Bytes encode_new_waypoint(const Waypoint& w, int layout);
Waypoint decode_new_waypoint(const Bytes& data, int layout);
std::size_t new_waypoint_fixed(int layout);
Bytes encode_new_route_header(const Route& r, int layout);
Route decode_new_route_header(const Bytes& data, int layout);
Bytes encode_route_link();
Bytes encode_track_header(const std::string& name, int layout = 310, int part = 0);
std::size_t track_point_size(int layout);
Bytes encode_new_track_point(const TrackPoint& p, int layout);
TrackPoint decode_new_track_point(const Bytes& data, int layout);

}  // namespace gpssim
