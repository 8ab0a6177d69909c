// SPDX-License-Identifier: MIT
// Upload to the receiver and device commands.
#include "converter/gps/upload.h"

#include <array>
#include <cstdio>
#include <string>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/le_bytes.h"
#include "converter/core/messages.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/gps/download.h"
#include "converter/gps/gps.h"
#include "converter/gps/packet.h"
#include "converter/gps/records.h"
#include "converter/text/helpers.h"
#include "platform/converter/serial.h"

using namespace le_bytes;

namespace {

constexpr int kSendAttempts = 8;
constexpr int kDeviceDrainMs = 5000;   // a device command waits this long for its bytes to go
constexpr int kSatellites = 32;
constexpr size_t kAlmanacValueColumn = 25;
constexpr size_t kAlmanacRecord = 44;

// Once per run and kind, the number of records goes out first.
bool first_waypoint_pending = true;
bool first_proximity_pending = true;
bool first_track_pending = true;
uint8_t new_track_flag = 0xFF;
bool route_mode = false;
int track_parts_sent = 0;   // track headers sent

int route_slot_points(size_t slot) {
    int n = 0;
    for (size_t p = 1; p <= kMaxRoutePoints; ++p)
        if (!store.routes[slot][p].empty()) ++n;
    return n;
}

bool route_slots_used() {
    for (size_t slot = 0; slot <= kMaxRoutes; ++slot)
        if (route_slot_points(slot) > 0) return true;
    return false;
}

void device_command(const std::vector<uint8_t>& record, const char* description) {
    send_packet(record, description);
    packet_drain(kDeviceDrainMs);
}

// One whole line without its line end; false at the end of the file.
bool read_line(std::FILE* f, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

std::string_view value_of(const std::string& line) {
    return line.size() > kAlmanacValueColumn ? std::string_view(line).substr(kAlmanacValueColumn)
                                             : std::string_view();
}

}  // namespace

void reset_upload_state() {
    first_waypoint_pending = first_proximity_pending = first_track_pending = true;
    new_track_flag = 0xFF;
    route_mode = false;
    track_parts_sent = 0;
}

void acknowledged_send(const std::vector<uint8_t>& record, const char* description,
                       const char* message) {
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        send_packet(record, description);
        receive_answer();
        dispatch_record();
        if (packet.ack_state == 1) return;
    }
    link_failed(6, message, true);
}

void send_num_points(int count) {
    acknowledged_send(count_record(static_cast<uint16_t>(count)), "bgnxfr",
                      "Too many NAKS in send_num_points -- aborting\n");
}

void doSWaypoint(int kind) {
    if (kind == 0) {
        if (first_waypoint_pending && !route_mode) {
            send_num_points(static_cast<int>(store.waypoints.size()));
            first_waypoint_pending = false;
        }
    } else if (first_proximity_pending && !route_mode) {
        send_num_points(static_cast<int>(store.proximity.size()));
        first_proximity_pending = false;
    }
    std::vector<uint8_t> record;
    if (!build_waypoint_record(kind, route_mode, record)) {
        if (receiver.model_class == 12)
            err_printf("I don't know how to U/D Proximity on this unit:\n  (%s).\n",
                       receiver.description.c_str());
        else
            err_printf("Proximity not supported on %s.\n", receiver.description.c_str());
        return;
    }
    acknowledged_send(record, kind == 0 ? "Waypoint Data" : "Proximity Waypoint Data",
                      "Too many NAKS in doSWaypoint\n");
}

namespace {

bool announced() { return receiver.model_class == kAnnouncedClass; }
// Track parts of an announced receiver with track headers.
bool track_headers() { return announced() && receiver.layouts.track_protocol == 301; }
bool route_links() { return announced() && receiver.layouts.route_link == 210; }
std::vector<uint8_t> announced_track_record(uint8_t new_track) {
    TrackPointFields p;
    p.lat = cur_item.lat_hemi == 'N' ? cur_item.lat : -cur_item.lat;
    p.lon = cur_item.lon_hemi == 'E' ? cur_item.lon : -cur_item.lon;
    p.time = static_cast<uint32_t>(receiver_seconds(0));
    p.altitude = announced_value(cur_item.detail.altitude);
    p.depth = announced_value(cur_item.detail.depth);
    p.temperature = announced_value(cur_item.detail.temperature);
    p.new_track = new_track != 0;
    return encode_track_point(receiver.layouts.track_point, p);
}

// Whether a transfer goes to the receiver: an announced receiver takes none
// whose protocol it does not list, nor one whose layout is not read here
// (each said once).
bool transfer_possible(Transfer transfer) {
    if (!receiver.layouts.announced && receiver.layouts.product == 0) return true;
    const std::string unknown = unknown_layout_message(receiver.layouts, transfer);
    if (!unknown.empty()) {
        err_printf("%s", unknown.c_str());
        return false;
    }
    if (!announced() || protocol_listed(receiver.layouts, transfer)) return true;
    static const char* const names[] = {"Waypoints", "Routes", "Tracks", "Proximity"};
    err_printf("%s not supported on %s.\n", names[static_cast<int>(transfer)], receiver.description.c_str());
    return false;
}

}  // namespace

void doSTrack() {
    if (first_track_pending) {
        long records = store.track_count;
        // With track headers, each part's header is a record of the transfer.
        if (track_headers()) records += store.segment_total > 0 ? store.segment_total : 1;
        send_num_points(static_cast<int>(records));
        first_track_pending = false;
    }
    if (track_headers() && (new_track_flag != 0 || track_parts_sent == 0)) {
        ++track_parts_sent;
        acknowledged_send(encode_track_header(receiver.layouts.track_header, track_parts_sent,
                                              fmt("TRACK %02d", track_parts_sent)),
                          "Track header",
                          "Too many NAKS in doSTrack\n");
    }
    std::vector<uint8_t> record = announced() ? announced_track_record(new_track_flag)
                                              : build_track_record(new_track_flag);
    new_track_flag = 0;
    acknowledged_send(record, "Track data", "Too many NAKS in doSTrack\n");
}

void doSRoute(int number, int points) {
    // With route links, one link goes between each two points.
    int records = route_links() ? 2 * points : points + 1;
    acknowledged_send(count_record(static_cast<uint16_t>(records)), "bgnxfr, Route",
                      "Too many NAKS in doSRoute\n");
    acknowledged_send(announced() ? encode_route_header(receiver.layouts.route_header, number, cur_item.route_name)
                                  : build_route_header(number, cur_item.route_name),
                      "Route ID record", "Too many NAKS in doSRoute sending route number/name\n");
}

void upload_routes() {
    route_mode = true;
    for (size_t slot = 0; slot <= kMaxRoutes; ++slot) {
        int number = slot == 20 ? 0 : static_cast<int>(slot);
        int count = route_slot_points(slot);
        int sent = 0;
        bool started = false;
        for (size_t p = 1; p <= kMaxRoutePoints; ++p) {
            if (store.routes[slot][p].empty()) continue;
            store.record_buffer = store.routes[slot][p];
            load_item(static_cast<int>(p), p == 1 ? kLoadFirstRoutePoint : kLoadRoutePoint);
            if (!started) {
                err_printf("R%03d\n", static_cast<int>(slot));
                cur_item.route_number = number;
                doSRoute(number, count);
                err_printf("RW%02d of %02d\r", static_cast<int>(p), count);
                started = true;
            } else {
                err_printf("RW%02d\r", static_cast<int>(p));
            }
            doSWaypoint(0);
            if (route_links() && ++sent < count)
                acknowledged_send(encode_route_link(), "Route link", "Too many NAKS in doSRoute\n");
        }
        if (started) {
            err_printf("\n");
            send_packet(eof_record(kCmdRoutes), "Route DB terminator");
            receive_packet(1);
        }
    }
    route_mode = false;
}

void gps_upload() {
    if (packet.failure_code) return;   // a download failed: no further request
    reset_upload_idents();
    open_gps_port();
    if (!run.inputs.empty()) {
        int np = static_cast<int>(store.proximity.size());
        if (np > 0 && transfer_possible(Transfer::proximity)) {
            err_printf("P000 of %03d\r", np);
            for (int i = 1; i <= np; ++i) {
                err_printf("P%03d\r", i);
                load_item(i, kLoadProximity);
                doSWaypoint(1);
            }
            err_printf("P%03d\n", np);
            send_packet(eof_record(kCmdProximity), "Prox Waypoint Terminator");
            receive_packet(1);
        }
        int nw = static_cast<int>(store.waypoints.size());
        if (nw > 0 && transfer_possible(Transfer::waypoints)) {
            err_printf("W000 of %03d\r", nw);
            for (int i = 1; i <= nw; ++i) {
                err_printf("W%03d\r", i);
                load_item(i, kLoadWaypoint);
                doSWaypoint(0);
            }
            err_printf("W%03d\n", nw);
            send_packet(eof_record(kCmdWaypoints), "Waypoint Terminator");
            receive_packet(1);
        }
        if (route_slots_used() && transfer_possible(Transfer::routes)) upload_routes();
        long nt = store.track_count;
        if (nt > 0 && transfer_possible(Transfer::tracks)) {
            rewind_track_temp();
            err_printf("T000 of %06u\r", static_cast<unsigned>(nt));
            for (long i = 1; i <= nt; ++i) {
                err_printf("T%03d\r", static_cast<int>(i));
                load_track_point(i);
                if (store.new_segment) new_track_flag = 1;
                doSTrack();
            }
            err_printf("T%06u\n", static_cast<unsigned>(nt));
            send_packet(eof_record(kCmdTracks), "Track Terminator");
            receive_packet(1);
        }
    }
    if (run.light_level != -1) {
        if (run.light_level == 0) light_off();
        else light_on();
    }
    if (run.contrast >= 0) set_contrast();
    if (run.power_off_count == 1) power_off();
}

void power_off() { device_command(command_record(kCmdPowerOff), "Power off"); }

void set_contrast() {
    device_command({kRecContrast, 0x01, static_cast<uint8_t>(run.contrast & 0xff)}, "Set contrast");
}

void light_on() {
    int mc = receiver.model_class;
    if (mc == 3 || mc == 4 || mc == 11 || mc == 12)
        device_command({kRecLight, 0x01, static_cast<uint8_t>(run.light_level & 0xff)}, "Light on, II+");
    else
        device_command({kRecLight, 0x01, 0x00}, "Light on");
}

void light_off() {
    if (receiver.model_class == 4) device_command({kRecLight, 0x01, 0x00}, "Light off II+");
    else device_command({kRecLight, 0x01, 0x01}, "Light off");
}

void doSAlmanac(std::FILE* file) {
    if (packet.failure_code) {   // a download failed: no further request
        if (file) std::fclose(file);
        return;
    }
    if (!run.port_open) open_gps_port();
    const char* nak_message = "Too many NAKS in doSAlmanac\n";
    std::vector<uint8_t> record(256, 0x20);
    record[0] = kRecAlmanac;
    record[1] = 0x2A;
    acknowledged_send(count_record(kSatellites), "Send number of sats", nak_message);
    auto send = [&](const char* description) {
        acknowledged_send(std::vector<uint8_t>(record.begin(), record.begin() + kAlmanacRecord),
                          description, nak_message);
    };
    int k = 0;        // satellites sent so far
    std::string line;
    std::array<std::string, 13> values;
    while (file && read_line(file, line)) {   // the block's header line
        k += 1;
        for (auto& v : values)
            if (!read_line(file, v)) v.clear();
        read_line(file, line);                 // the blank separator
        int satellite = static_cast<int>(parse_int(value_of(values[0])));
        int health = static_cast<int>(parse_int(value_of(values[1])));
        // Eccentricity .. Af1 in file order, and where each goes.
        static const size_t at[10] = {14, 2, 38, 34, 18, 30, 26, 22, 6, 10};
        for (size_t i = 0; i < 10; ++i)
            put_f32(record, 2 + at[i], static_cast<float>(parse_double(value_of(values[2 + i]))));
        int week = static_cast<int>(parse_int(value_of(values[12])));
        uint16_t send_week = health != 0 ? 0xFFFF : static_cast<uint16_t>(week);
        put_u16(record, 2, 0xFFFF);
        record[0] = kRecAlmanac;
        record[1] = 0x2A;
        // Satellites must ascend within 1-32; another would make the fillers
        // run on without end.
        if (satellite < k || satellite > kSatellites) {
            err_printf("Almanac for PRN-%02d out of order, skipped\n", satellite);
            k -= 1;
            continue;
        }
        while (k != satellite) {   // fillers for the satellites the file lacks
            send("Almanac Record");
            k += 1;
        }
        put_u16(record, 2, send_week);
        send("Almanac Record");
    }
    while (k < kSatellites) {
        put_u16(record, 2, 0xFFFF);
        send("Almanac record");
        k += 1;
    }
    send_packet(eof_record(kCmdAlmanac), "Almanac terminator");
    receive_packet(1);
    dispatch_record();
    if (file) std::fclose(file);
}
