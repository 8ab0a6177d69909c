// SPDX-License-Identifier: MIT
// Garmin records and receiver models: the record ids and layouts, the model
// class taken from the receiver's ID record, the actions of received records
// (items into the store, time, position, voltages, the almanac print) and the
// builders of the records the upload sends. Used by download and upload.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "converter/gps/announced.h"

// Record ids.
enum : uint8_t {
    kRecAck = 0x06, kRecCommand = 0x0A, kRecContrast = 0x0B, kRecEof = 0x0C, kRecTime = 0x0E,
    kRecLight = 0x0F, kRecPosition = 0x11, kRecProximity = 0x13, kRecNak = 0x15,
    kRecCount = 0x1B, kRecRouteHeader = 0x1D, kRecRouteWaypoint = 0x1E, kRecAlmanac = 0x1F,
    kRecTrack = 0x22, kRecWaypoint = 0x23, kRecVoltages = 0x28, kRecIdRequest = 0xFE, kRecId = 0xFF
};
// Command numbers (record 0Ah and the data of the end-of-transfer record).
enum : uint8_t {
    kCmdAlmanac = 1, kCmdPosition = 2, kCmdProximity = 3, kCmdRoutes = 4, kCmdTime = 5,
    kCmdTracks = 6, kCmdWaypoints = 7, kCmdPowerOff = 8, kCmdVoltages = 0x11
};

constexpr double kSemicirclesPerDegree = 11930464.711111112;
constexpr size_t kWaypointCommon = 58;   // name, position, time, comment
constexpr size_t kUploadBuffer = 255;

struct ReceiverState {
    int product_id = 0;              // of the ID record
    int software_version = 0;        // version x 100
    std::string description;         // first text of the ID record
    std::string extra;               // second text, may be empty
    int model_class = 0;             // 0 unrecognised, 1-12
    int record_count = 0;
    bool eof_waypoints = false, eof_proximity = false, eof_tracks = false, eof_routes = false,
         eof_almanac = false;
    int time_valid = 0, position_valid = 0, voltages_valid = 0;
    double internal_volts = 0.0, external_volts = 0.0;
    int almanac_index = 0;           // satellite number of the almanac print
    bool route_open = false;         // a route header came in this download
    int open_route = 0;              // its route number
    double previous_latitude = 0.0, previous_longitude = 0.0;
    AnnouncedLayouts layouts;        // from the capability record, when one came
    // While the ID request waits for a capability record, an unknown model
    // is reported only once that wait is over.
    bool defer_model_report = false;
    bool model_report_pending = false;
    int items_received = 0;          // records of transfers taken in this run
    // The capability record's wait is over: one that comes later is passed over.
    bool capabilities_closed = false;
};
extern ReceiverState receiver;

// Acts on the packet in packet_buffer by its id.
void dispatch_record();
// The ID record: version, description, extra text and model class, once.
void identify_receiver();
// Model class of a description ("GPS 12XL Software Version 3.51") and version.
int select_model_class(const std::string& description, int version);

// A text field of a record: up to `width` bytes, ending at a zero byte.
std::string text_field(Bytes d, size_t at, size_t width);
// The date text of cur_item from a receiver time; 0 (not set) stands for the
// present moment.
void set_receiver_date(uint32_t t);

// Semicircles and degrees.
double semicircles_to_degrees(int32_t semicircles);
// trunc(magnitude x semicircles per degree), negated when `negative`; a
// magnitude of 180 degrees wraps to -2^31 as the receiver's counter does.
int32_t degrees_to_semicircles(double magnitude, bool negative);

// Records of the upload, built from cur_item for the receiver's model class.
// kind 0: waypoint (route waypoint in route mode), 1: proximity waypoint.
// False when the model class exchanges no proximity waypoints.
// Forgets the idents sent so far: each upload makes its names unique anew.
void reset_upload_idents();
bool build_waypoint_record(int kind, bool route_mode, std::vector<uint8_t>& record);
// Track point; `new_track` is the new-track byte (FFh is sent as 1).
std::vector<uint8_t> build_track_record(uint8_t new_track);
// Route header: route number and name (upper-cased, 16 characters kept).
std::vector<uint8_t> build_route_header(int number, const std::string& name);
// Number of records.
std::vector<uint8_t> count_record(uint16_t count);
// Two-byte records: ACK x, command n, end of transfer n.
std::vector<uint8_t> ack_record(uint8_t id);
std::vector<uint8_t> command_record(uint8_t command);
std::vector<uint8_t> eof_record(uint8_t command);
