// SPDX-License-Identifier: MIT
// Receivers outside the twelve model classes that announce their record
// layouts: the protocol capability record that follows their ID record, the
// layouts chosen from it (or, when it never comes in time, from the table of
// product IDs), and the variable-length records of those layouts (waypoints
// D108, D109, D110; route headers D200, D201, D202 and route links D210;
// track headers D310, D311, D312 and track points D300-D304). Used by the
// record, download and upload modules.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "converter/gps/packet.h"

// The model class of a receiver that announced usable layouts.
constexpr int kAnnouncedClass = 13;

// Record ids beyond those of the twelve classes.
enum : uint8_t {
    kRecRouteLink = 0x62, kRecTrackHeader = 0x63, kRecExtProduct = 0xF8, kRecProtocols = 0xFD
};

struct Protocol {
    char tag = 0;       // P physical, L link, A application, D data, T transmission
    int number = 0;
};

// The transfers whose layouts a receiver announces.
enum class Transfer { waypoints, routes, tracks, proximity };

struct AnnouncedLayouts {
    std::vector<Protocol> protocols;   // as announced (or as the product table gives them), in order
    bool announced = false;            // a capability record came in time
    int product = 0;                   // the product ID whose table row gave the layouts; 0 none
    int name_length = 50;              // the longest waypoint name the model takes
    int waypoint = 0;                  // 108, 109, 110; 0 none usable
    int route_protocol = 0;            // 200, 201; 0 not listed
    int route_header = 0;              // 200, 201, 202
    int route_waypoint = 0;            // layout of route points
    int route_link = 0;                // 210
    int track_protocol = 0;            // 300, 301; 0 not listed
    int track_header = 0;              // 310, 311, 312
    int track_point = 0;               // 300-304
    int proximity_protocol = 0;        // 400; 0 not listed
    int proximity = 0;                 // layout of proximity waypoints
    // Per transfer, an announced data layout not read here: its protocol and
    // data type numbers (0 when every layout of the transfer is known).
    Protocol unknown[4][2]{};
};

// The entries of a capability record and the layouts they select.
AnnouncedLayouts read_protocol_array(Bytes data);
// "A100 D108 A201 ..." of the announced entries.
std::string protocols_text(const AnnouncedLayouts& layouts);
// The layouts of a receiver that sent no capability record in time, from the
// table of product IDs; false when the product is not in the table.
bool product_layouts(int product, AnnouncedLayouts& layouts);
// The longest waypoint name of a product in the table; 50 for another.
int product_name_length(int product);
// When the receiver announced a layout of the transfer that is not read here,
// the line that says so ("... protocol A301 with data type D305 ..."); else
// empty.
std::string unknown_layout_message(const AnnouncedLayouts& layouts, Transfer transfer);
// Whether the receiver lists the transfer's protocol (the waypoint transfer
// always counts as listed).
bool protocol_listed(const AnnouncedLayouts& layouts, Transfer transfer);

// A waypoint of the variable-length layouts. Positions in degrees, east and
// north positive; absent values as the layouts mark them.
constexpr float kNoValue = 1.0e25f;
constexpr uint32_t kNoTime = 0xFFFFFFFF;
struct WaypointFields {
    std::string ident, comment;
    double lat = 0.0, lon = 0.0;
    int symbol = 18;          // 16-bit symbol number (18: the waypoint dot)
    int display = 0;          // 0 symbol and name, 1 symbol only, 2 symbol and comment
    float altitude = kNoValue, depth = kNoValue, distance = kNoValue;
    float temperature = kNoValue;   // D110 only
    uint32_t time = kNoTime;  // D110 only
};
// False when the data are shorter than the layout's fixed part.
bool decode_waypoint(int layout, Bytes data, WaypointFields& w);
// Record id, size and data.
std::vector<uint8_t> encode_waypoint(int layout, uint8_t id, const WaypointFields& w);

struct RouteHeaderFields {
    int number = -1;          // D200, D201; -1 for D202, which has none
    std::string name;
};
RouteHeaderFields decode_route_header(int layout, Bytes data);
std::vector<uint8_t> encode_route_header(int layout, int number, const std::string& name);
// A route link between two route points (direct line).
std::vector<uint8_t> encode_route_link();

struct TrackPointFields {
    double lat = 0.0, lon = 0.0;
    uint32_t time = kNoTime;
    float altitude = kNoValue, depth = kNoValue, temperature = kNoValue;   // D301-D304 as they have them
    bool new_track = false;   // D303 and D304 have none: their parts begin at a header
};
TrackPointFields decode_track_point(int layout, Bytes data);
std::vector<uint8_t> encode_track_point(int layout, const TrackPointFields& p);
// A track header of layout D310, D312 (name) or D311 (number of the part).
std::vector<uint8_t> encode_track_header(int layout, int part, const std::string& name);

// A full text of an item's detail (UTF-8) in the receiver's alphabet, at
// most `max` characters.
std::string announced_text(const std::string& utf8, size_t max);
// A measurement of an item's detail as a layout carries it (not known: 1e25).
float announced_value(double v);

// Received records of an announced receiver into the store: a waypoint (23h,
// 1Eh in route mode) or proximity waypoint (13h), a route header, a track
// header, a track point.
void receive_announced_waypoint(bool proximity);
void receive_announced_route_header();
void receive_announced_track_header();
void receive_announced_track_point();
// A new download: route numbering and the names seen start afresh.
void reset_announced_download();
