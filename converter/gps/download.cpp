// SPDX-License-Identifier: MIT
// Download from the receiver.
#include "converter/gps/download.h"

#include <algorithm>
#include <cstdio>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/messages.h"
#include "converter/core/settings.h"
#include "converter/gps/gps.h"
#include "converter/gps/packet.h"
#include "converter/gps/records.h"
#include "converter/text/helpers.h"
#include "platform/converter/clock.h"
#include "platform/converter/console.h"
#include "platform/converter/serial.h"

namespace {

constexpr int kStartAttempts = 8;     // command records before "Too many NAKS"
constexpr int kMaxBadRecords = 7;     // more bad records than this end the run
constexpr int kRequestAttempts = 26;  // time, position and voltage requests
constexpr int kCapabilityWaitMs = 200; // for the capability record after the ID
constexpr int kMaxExtProduct = 8;      // extended product records passed over before it

void receive_and_dispatch() {
    receive_packet(1);
    dispatch_record();
}

char kind_letter(uint8_t id) { return id == kRecTrack ? 'T' : id == kRecWaypoint ? 'W' : 'P'; }
const char* kind_name(uint8_t id) {
    return id == kRecTrack ? "Track" : id == kRecWaypoint ? "Waypoint" : "Proximity Waypoint";
}

bool transfer_allowed(Transfer transfer);

// The number of records arrived in place of the command's acknowledgement
// (the receiver took the command, its ACK was lost); getGPSstart kept it.
bool count_already_received = false;

// The id of the packet just received when it is a good one, else -1.
int good_packet_id() {
    return packet.last_packet_ok && packet.packet_valid ? received_id() : -1;
}

// A capability or extended product record after its wait is over: it is
// acknowledged and passed over, so that the request it came before is not
// sent again. Only a receiver outside the twelve classes sends one.
bool pass_over_late_record() {
    const int id = good_packet_id();
    if ((id != kRecProtocols && id != kRecExtProduct) || !receiver.capabilities_closed) return false;
    if (receiver.model_class >= 1 && receiver.model_class <= 12) return false;
    trace_text(id == kRecProtocols ? "Protocol Array record after its wait: passed over\n"
                                   : "Extended Product record after its wait: passed over\n");
    send_packet(ack_record(static_cast<uint8_t>(id)), "ACK");
    return true;
}

// An ACK or a number of records inside a record loop is a packet the receiver
// repeated (a lost acknowledgement answered with a NAK, a doubled packet),
// not one of the records: it is passed over so that no record is lost.
bool repeated_packet() {
    const int id = good_packet_id();
    return id == kRecAck || id == kRecCount;
}

// Receives one record of a record loop; a bad one is NAKed and received
// again, a repeated packet is passed over. More than kMaxBadRecords bad or
// repeated packets end the run with `message`.
void receive_good_record(int& bad, const char* message) {
    receive_packet(1);
    bad += packet.bad_packets;
    for (;;) {
        const bool repeated = repeated_packet();
        if (repeated) ++bad;
        if (bad > kMaxBadRecords) link_failed(6, message);
        if (packet.last_packet_ok && !repeated) return;
        if (!repeated) send_packet(nak_record(), "NAK");
        receive_packet(1);
        bad += packet.bad_packets;
    }
}

// The id and data of the record just received, to tell a record the
// receiver sends again from the next one.
std::vector<uint8_t> record_bytes() {
    Bytes data = received_data();
    std::vector<uint8_t> bytes(data.size() + 1);
    bytes[0] = received_id();
    std::copy(data.begin(), data.end(), bytes.begin() + 1);
    return bytes;
}

// One transfer's record loop: which record ids belong to it, and the record
// taken last.
struct RecordLoop {
    std::vector<uint8_t> ids;
    const char* name = "";             // "Waypoint", "Route", ...
    std::vector<uint8_t> previous;
    bool ended = false;                // the end of transfer came before the last record
};

RecordLoop record_loop;   // of the transfer running or ended last

// The record ids of a transfer of waypoints, proximity waypoints or tracks.
std::vector<uint8_t> transfer_ids(uint8_t id) {
    if (id == kRecTrack && receiver.model_class == kAnnouncedClass) return {kRecTrack, kRecTrackHeader};
    return {id};
}

// Whether dispatch_record acts on a record of this id (else it reports it
// as unknown) for the receiver's model class.
bool is_known_record(uint8_t id) {
    switch (id) {
    case kRecAck: case kRecNak: case kRecEof: case kRecTime: case kRecPosition: case kRecCount:
    case kRecRouteHeader: case kRecRouteWaypoint: case kRecWaypoint: case kRecProximity: case kRecAlmanac:
    case kRecTrack: case kRecVoltages: case kRecId:
        return true;
    case kRecProtocols: case kRecExtProduct: case kRecRouteLink:
        return !(receiver.model_class >= 1 && receiver.model_class <= 12);
    case kRecTrackHeader: return receiver.model_class == kAnnouncedClass;
    default: return false;
    }
}

bool belongs(const RecordLoop& loop, uint8_t id) {
    for (uint8_t x : loop.ids)
        if (x == id) return true;
    return false;
}

// Receives the next record of a loop (see receive_good_record). A record
// that is the last one again (the receiver sent it twice) or one the transfer
// does not hold is reported, acknowledged so that the receiver goes on, and
// not counted; the known ones of other transfers are not stored, an unknown
// one is reported as every unknown record is. An end of transfer in place of
// a record ends the loop (false). They count as bad records.
bool receive_loop_record(RecordLoop& loop, int& bad, const char* message, const std::vector<uint8_t>& ack) {
    for (;;) {
        receive_good_record(bad, message);
        const uint8_t id = received_id();
        std::vector<uint8_t> bytes = record_bytes();
        if (id == kRecEof) {
            dispatch_record();
            loop.ended = true;
            return false;
        }
        const bool repeat = !loop.previous.empty() && bytes == loop.previous;
        if (!repeat && belongs(loop, id)) {
            loop.previous = std::move(bytes);
            return true;
        }
        if (repeat) {
            err_printf("Record %02Xh of the %s transfer sent again by the receiver: kept once\n", id, loop.name);
        } else {
            if (!is_known_record(id)) dispatch_record();   // the unknown record's own report
            err_printf("Record %02Xh is not one of the %s transfer: passed over, not counted\n", id, loop.name);
        }
        if (++bad > kMaxBadRecords) link_failed(6, message);
        send_packet(ack, "ACK");
    }
}

// Acknowledges the record just received, unless it is the last one (`more`
// false), and then stores it (`store`): the receiver sends the next record
// while this one is stored. When the acknowledgement cannot be sent, the
// record is stored all the same before the link's failure goes on.
template <class Store>
void acknowledge_then_store(bool more, const std::vector<uint8_t>& ack, const char* description, Store store) {
    if (more) {
        try {
            send_packet(ack, description);
        } catch (const LinkFailed&) {
            store();
            throw;
        }
    }
    store();
}

// Receives and dispatches the number of records that opens a transfer,
// unless getGPSstart already did. A doubled acknowledgement of the command
// before it is passed over; any other record there is dispatched (an unknown
// one is reported) and the count awaited again: after a silence the command
// goes out again and the receiver starts over. At most kMaxBadRecords such
// packets; then the last one stands for the count.
void receive_count() {
    if (count_already_received) {
        count_already_received = false;
        return;
    }
    receiver.record_count = 0;
    receive_answer();
    for (int k = 0; k < kMaxBadRecords && good_packet_id() >= 0 && good_packet_id() != kRecCount; ++k) {
        if (good_packet_id() != kRecAck) dispatch_record();
        receive_packet(1);
    }
    dispatch_record();
}

// The generic ACK closes a transfer: the receiver answers with its end. The
// last record sent again before it is reported and passed over.
void close_transfer() {
    send_packet(ack_record(0xFF), "ACK");
    receive_packet(1);
    if (packet.last_packet_ok && !record_loop.previous.empty() && record_bytes() == record_loop.previous) {
        err_printf("Record %02Xh of the %s transfer sent again by the receiver: kept once\n", received_id(),
                   record_loop.name);
        receive_packet(1);
    }
    record_loop.previous.clear();
    dispatch_record();
}

// Tracks, waypoints and proximity waypoints.
void record_download(uint8_t id, uint8_t command, uint8_t ack_id, bool& eof_seen,
                     const char* missing_eof) {
    packet.expected_record_id = id;
    eof_seen = false;
    getGPSstart(command_record(command));
    record_loop = RecordLoop{};
    receive_records(ack_record(ack_id));
    if (receiver.record_count != 0 && !record_loop.ended) close_transfer();
    if (!eof_seen) console_err(missing_eof);
}

void route_download() {
    receiver.eof_routes = false;
    receiver.open_route = 0;
    getGPSstart(command_record(kCmdRoutes));
    receive_count();
    if (receiver.record_count == 0) {
        err_printf("GPS: No Route records to send\n");
        send_packet(ack_record(0xFF), "ACK");
        receive_and_dispatch();
        return;
    }
    packet.expected_record_id = kRecRouteWaypoint;
    err_printf("Route# xx RR000 of %3d total records\r", receiver.record_count);
    int bad = 0;   // not reset during the route download
    // Each record acknowledged before it is stored, as in receive_records; the
    // progress line names the route open once the record before is stored.
    send_packet(ack_record(kRecRouteHeader), "Send next route point");
    err_printf("Route# %02d RR%03d\r", receiver.open_route, 1);
    RecordLoop& loop = record_loop;
    loop = receiver.model_class == kAnnouncedClass
               ? RecordLoop{{kRecRouteHeader, kRecRouteWaypoint, kRecRouteLink}, "Route", {}, false}
               : RecordLoop{{kRecRouteHeader, kRecRouteWaypoint}, "Route", {}, false};
    for (int i = 1; i <= receiver.record_count; ++i) {
        if (!receive_loop_record(loop, bad, "Rcvd too many bad records\n", ack_record(kRecRouteHeader))) {
            err_printf("\nThe %s transfer ended after %d of %d records\n", loop.name, i - 1, receiver.record_count);
            break;
        }
        const bool more = i < receiver.record_count;
        acknowledge_then_store(more, ack_record(kRecRouteHeader), "Send next route point", [] {
            dispatch_record();
            receiver.items_received += 1;
        });
        if (more) err_printf("Route# %02d RR%03d\r", receiver.open_route, i + 1);
    }
    if (!loop.ended) {
        err_printf("\n");
        close_transfer();
    }
    if (!receiver.eof_routes) {
        err_printf("No Route EOF received\n");
    } else {
        receiver.route_open = false;
        cur_item.route_mode = false;
    }
}

void almanac_download() {
    receiver.eof_almanac = false;
    getGPSstart(command_record(kCmdAlmanac));
    receive_count();
    if (receiver.record_count == 0) err_printf("GPS: No almanac records to send\n");
    for (receiver.almanac_index = 1; receiver.almanac_index <= receiver.record_count;
         ++receiver.almanac_index) {
        send_packet(ack_record(kRecAlmanac), "Send Next ALM record");
        receive_and_dispatch();
        receiver.items_received += 1;
    }
    close_transfer();
    if (!receiver.eof_almanac) out_printf("No Almanac EOF received\n");
    else out_printf("\n");
}

void proximity_download() {
    switch (receiver.model_class) {
    case 2: case 3: case 7: case 8: case 9: case 10:
        // The waypoint acknowledgement asks for proximity records as well.
        record_download(kRecProximity, kCmdProximity, kRecWaypoint, receiver.eof_proximity,
                        "No Proximity Waypoint EOF received\n");
        break;
    case kAnnouncedClass:
        if (!unknown_layout_message(receiver.layouts, Transfer::proximity).empty()) {
            transfer_allowed(Transfer::proximity);
            break;
        }
        if (receiver.layouts.proximity != 0) {
            record_download(kRecProximity, kCmdProximity, kRecWaypoint, receiver.eof_proximity,
                            "No Proximity Waypoint EOF received\n");
            break;
        }
        [[fallthrough]];
    case 1: case 4: case 5: case 6: case 11:
        err_printf("Proximity not supported by this GPS (%s).\n", receiver.description.c_str());
        break;
    case 12:
        err_printf("I don't know how to U/D Proximity on this unit:\n  (%s).\n",
                   receiver.description.c_str());
        break;
    default: break;
    }
}

void print_position_line() {
    position_request();
    time_request();
    std::string lat = format_lat(cur_item.lat);
    std::string lon = format_lon(cur_item.lon);
    out_printf("T  %s %s %s\n", lat.c_str(), lon.c_str(), cur_item.date_text.c_str());
}

// Position once, or every position_interval seconds until "x" is typed, the
// input ends (a pipe or file on standard input) or a signal ends the run.
void position_report() {
    print_position_line();
    if (run.gps_interval <= 0) return;
    for (;;) {
        console_flush();
        int64_t t0 = clock_seconds();
        int64_t elapsed = 0;
        while ((elapsed = clock_seconds() - t0) < run.gps_interval) {
            int key = console_key();
            if (key == 'x' || key == 'X' || key == -2) return;
            if (key == -1) {
                int64_t left_ms = (run.gps_interval - elapsed) * 1000;
                wait_console_input(static_cast<int>(left_ms < 1000 ? left_ms : 1000));
            }
        }
        print_position_line();
    }
}

// A receiver outside the twelve classes may announce its record layouts: its
// ID record is acknowledged and the capability record awaited for a moment
// (an old model sends none, and the ID request is not sent again); extended
// product records before it are acknowledged and passed over. Without the
// record in time the layouts come from the table of product IDs, else the
// receiver is an unknown model of the twelve classes' rule; a record that
// comes later is passed over (receive_answer).
void await_capabilities() {
    send_packet(ack_record(kRecId), "ACK");
    for (int k = 0; k < kMaxExtProduct; ++k) {
        if (!packet_wait(kCapabilityWaitMs)) break;
        receive_packet(1);
        const int id = good_packet_id();
        dispatch_record();
        if (id == kRecExtProduct) {
            send_packet(ack_record(kRecExtProduct), "ACK");
            continue;
        }
        if (id == kRecId || id == kRecAck) continue;   // a repeat of the ID exchange
        if (id == kRecProtocols) {
            send_packet(ack_record(kRecProtocols), "ACK");
            receiver.capabilities_closed = true;
            if (receiver.model_class == 0 && receiver.layouts.waypoint != 0)
                receiver.model_class = kAnnouncedClass;
            return;
        }
        break;
    }
    receiver.capabilities_closed = true;
    if (receiver.model_class == 0 && product_layouts(receiver.product_id, receiver.layouts)) {
        trace_text(fmt("No Protocol Array record: the layouts of product %d\n", receiver.product_id));
        if (receiver.layouts.waypoint != 0) receiver.model_class = kAnnouncedClass;
    }
}

// A transfer the receiver's announced layouts allow: not one whose protocol
// it does not list, nor one whose layout is not read here (each said here).
bool transfer_allowed(Transfer transfer) {
    if (!receiver.layouts.announced && receiver.layouts.product == 0) return true;
    const std::string unknown = unknown_layout_message(receiver.layouts, transfer);
    if (!unknown.empty()) {
        err_printf("%s", unknown.c_str());
        return false;
    }
    if (receiver.model_class != kAnnouncedClass || protocol_listed(receiver.layouts, transfer)) return true;
    static const char* const names[] = {"Waypoints", "Routes", "Tracks", "Proximity"};
    err_printf("%s not supported by this GPS (%s).\n", names[static_cast<int>(transfer)], receiver.description.c_str());
    return false;
}

// Runs one step of a download. When the link fails in it, the download ends
// there and keeps what it received; the failure is reported at the end of the
// run (report_kept_link_failure) and no further request goes to the receiver.
template <class Step>
void keeping_received(Step step) {
    if (packet.failure_code) return;
    struct Keeping {
        Keeping() { packet.keep_received = true; }
        ~Keeping() { packet.keep_received = false; }
    } keeping;
    try {
        step();
    } catch (const LinkFailed&) {
        cur_item.route_mode = false;   // a route cut short takes no later points
    }
}

void download_request();

}  // namespace

int report_kept_link_failure() {
    if (!packet.failure_code) return 0;
    err_printf("Items received before the link failed: %d\n", receiver.items_received);
    if (packet.failure_hint) print_interface_hint();
    if (packet.failure_message) {
        console_err(packet.failure_message);
        print_port_line();
    }
    return packet.failure_code;
}

void download_receiver_id() { keeping_received(request_receiver_id); }

void receive_answer() {
    receive_packet(1);
    for (int k = 0; k < kMaxExtProduct && pass_over_late_record(); ++k) receive_packet(1);
}

void gps_download() { keeping_received(download_request); }

void request_receiver_id() {
    if (run.receiver_identified || packet.failure_code) return;
    static const std::vector<uint8_t> id_request = {kRecIdRequest, 0x01, 0x20};
    send_packet(id_request, "Send ID");
    receiver.defer_model_report = true;
    receive_and_dispatch();
    receive_and_dispatch();
    receiver.defer_model_report = false;
    if (run.receiver_identified && receiver.model_class == 0) await_capabilities();
    if (receiver.model_report_pending) {
        receiver.model_report_pending = false;
        if (receiver.model_class == 0) err_printf("New GPS receiver type found:\n");
    }
}

void getGPSstart(const std::vector<uint8_t>& command) {
    count_already_received = false;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        packet.ack_state = 0xFF;
        send_packet(command, "GetGPSstart");
        receive_answer();
        // The transfer has begun although its ACK was lost: sending the
        // command again would start it a second time over the first.
        const bool count = good_packet_id() == kRecCount;
        if (count) receiver.record_count = 0;
        dispatch_record();
        if (count) {
            count_already_received = true;
            return;
        }
        if (packet.ack_state == 1) return;
    }
    link_failed(6, "Too many NAKS in getGPSstart\n", true);
}

void receive_records(const std::vector<uint8_t>& ack) {
    uint8_t id = packet.expected_record_id;
    receive_count();
    if (receiver.record_count == 0) {
        err_printf("GPS: No %s records to send\n", kind_name(id));
        send_packet(ack_record(0xFF), "Ack");
        receive_and_dispatch();
        return;
    }
    char letter = kind_letter(id);
    err_printf("%c%03d of %d\r", letter, 0, receiver.record_count);
    int bad = 0;
    RecordLoop& loop = record_loop;
    loop = RecordLoop{transfer_ids(id), kind_name(id), {}, false};
    // A record is acknowledged as soon as it is in, before it is stored and
    // its progress line written: the receiver sends the next one meanwhile.
    send_packet(ack, "Send next record");
    err_printf("%c%03d\r", letter, 1);
    for (int i = 1; i <= receiver.record_count; ++i) {
        if (!receive_loop_record(loop, bad, "qarn: Rcvd too many bad records, aborting\n", ack)) {
            err_printf("\nThe %s transfer ended after %d of %d records\n", loop.name, i - 1, receiver.record_count);
            return;
        }
        bad = 0;
        const bool more = i < receiver.record_count;
        acknowledge_then_store(more, ack, "Send next record", [] {
            receiver.previous_latitude = cur_item.lat;
            receiver.previous_longitude = -cur_item.lon;
            dispatch_record();
            receiver.items_received += 1;
        });
        if (more) err_printf("%c%03d\r", letter, i + 1);
    }
    err_printf("\n");
}

void time_request() {
    receiver.time_valid = 0;
    for (int i = 0; i < kRequestAttempts && !receiver.time_valid; ++i) {
        send_packet(command_record(kCmdTime), "Send GPS Time");
        receive_answer();
        receive_packet(1);
        dispatch_record();
    }
    if (!receiver.time_valid) err_printf(" Unable to read time\n");
}

void position_request() {
    receiver.position_valid = 0;
    for (int i = 0; i < kRequestAttempts && !receiver.position_valid; ++i) {
        send_packet(command_record(kCmdPosition), "Send GPS Position");
        receive_answer();
        dispatch_record();
        receive_and_dispatch();
    }
    if (!receiver.position_valid) err_printf(" Unable to read position\n");
}

void voltages_request() {
    receiver.voltages_valid = 0;
    for (int i = 0; i < kRequestAttempts && !receiver.voltages_valid; ++i) {
        send_packet(command_record(kCmdVoltages), "Send Voltages");
        receive_answer();
        dispatch_record();
        receive_and_dispatch();
    }
    if (!receiver.voltages_valid) err_printf(" Unable to read voltages\n");
}

namespace {

void download_request() {
    receiver.route_open = false;   // route mode belongs to one download
    reset_announced_download();
    record_loop = RecordLoop{};
    switch (run.gps_request) {
    case 1:
        if (transfer_allowed(Transfer::tracks))
            record_download(kRecTrack, kCmdTracks, kRecTrack, receiver.eof_tracks, "No Track EOF received\n");
        break;
    case 2:
        if (transfer_allowed(Transfer::waypoints))
            record_download(kRecWaypoint, kCmdWaypoints, kRecWaypoint, receiver.eof_waypoints,
                            "No Waypoint EOF received\n");
        break;
    case 3:
        if (transfer_allowed(Transfer::routes)) route_download();
        break;
    case 4:
        request_receiver_id();
        out_printf("%s\n", receiver.description.c_str());
        if (!receiver.extra.empty()) out_printf("%s\n", receiver.extra.c_str());
        if (receiver.layouts.announced && (receiver.model_class == 0 || receiver.model_class == kAnnouncedClass))
            out_printf("Protocols: %s\n", protocols_text(receiver.layouts).c_str());
        else if (receiver.layouts.product != 0)
            out_printf("Protocols of product %d (no capability record): %s\n", receiver.layouts.product,
                       protocols_text(receiver.layouts).c_str());
        break;
    case 5:
        time_request();
        out_printf("%s\n", cur_item.date_text.c_str());
        break;
    case 6: position_report(); break;
    case 7: almanac_download(); break;
    case 8: proximity_download(); break;
    case 9:
        if (receiver.model_class == 11) {
            err_printf("The GPS III apparently doesn't implement the voltage request.\n");
            break;
        }
        voltages_request();
        out_printf("Int: %5.2lf,  Ext: %5.2lf\n", receiver.internal_volts, receiver.external_volts);
        break;
    default: {
        size_t i = static_cast<size_t>(run.cur_input_index);
        const std::string name = i < run.inputs.size() ? run.inputs[i] : std::string();
        err_printf("Unknown GPS-45 read function: %s\n", name.c_str());
        break;
    }
    }
}

}  // namespace
