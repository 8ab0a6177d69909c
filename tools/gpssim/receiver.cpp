// SPDX-License-Identifier: MIT
// The receiver's protocol state machine, uploads and fault injection.
#include "receiver.h"

#include <algorithm>
#include <cstdarg>

namespace gpssim {

namespace {

// Lists never grow without bound, whatever the host sends.
constexpr std::size_t max_items = 100000;

bool matches(const PacketSelector& s, unsigned packet_no, unsigned id_no, std::uint8_t id) {
    if (s.id < 0) return packet_no == s.n;
    return s.id == id && id_no == s.n;
}

void queue(Receiver& r, const Bytes& b) {
    r.out.insert(r.out.end(), b.begin(), b.end());
    r.queued_total += b.size();
}

void send_record(Receiver& r, const Record& rec) {
    ++r.packets_sent;
    ++r.sent_by_id[rec.id];
    const unsigned no = r.packets_sent;
    const unsigned id_no = r.sent_by_id[rec.id];
    r.last_sent = rec;
    r.have_last = true;

    Record wire = rec;
    std::string notes;
    const Fault* corrupt = nullptr;
    const Fault* drop = nullptr;
    const Fault* garbage = nullptr;
    const Fault* stall = nullptr;
    bool duplicate = false, disappear = false, short_packet = false, oversize = false;
    if (r.silent_after > 0 && r.records_sent >= r.silent_after && !r.silent) {
        r.silent = true;
        receiver_log(r, "  silent after %u records", r.records_sent);
    }
    for (Fault& f : r.faults) {
        if (f.fired || !matches(f.at, no, id_no, rec.id)) continue;
        f.fired = true;
        switch (f.kind) {
        case Fault::Kind::silent:
            r.silent = true;
            break;
        case Fault::Kind::unknown_id:
            wire.id = f.unknown_id;
            notes += strprintf(" [sent with record id %02x]", f.unknown_id);
            break;
        case Fault::Kind::corrupt: corrupt = &f; break;
        case Fault::Kind::drop: drop = &f; break;
        case Fault::Kind::garbage: garbage = &f; break;
        case Fault::Kind::duplicate: duplicate = true; break;
        case Fault::Kind::disappear: disappear = true; break;
        case Fault::Kind::stall: stall = &f; break;
        case Fault::Kind::short_packet: short_packet = true; break;
        case Fault::Kind::oversize: oversize = true; break;
        }
    }
    const Bytes clean = record_bytes(rec);
    if (r.silent) {
        receiver_log(r, "send %u: %s  (%s) [silent: not sent]", no, hex_bytes(clean).c_str(), record_name(rec.id));
        return;
    }
    if (r.usb) {
        // A USB packet: type 20, the id in 16 bits, the data size in 32.
        Bytes data = wire.data;
        if (oversize) {
            data.resize(300, 0);
            notes += " [oversize: 300 data bytes]";
        }
        UsbOut u;
        u.bytes = Bytes(12 + data.size(), 0);
        u.bytes[0] = 20;
        put_u16(u.bytes, 4, wire.id);
        put_u16(u.bytes, 8, static_cast<std::uint16_t>(data.size()));
        std::copy(data.begin(), data.end(), u.bytes.begin() + 12);
        if (short_packet) {
            u.bytes.resize(12 + data.size() / 2);
            notes += strprintf(" [short: %zu of %zu bytes]", u.bytes.size(), 12 + data.size());
        }
        if (stall) {
            u.stalls = stall->times;
            notes += strprintf(" [bulk-in stalls %u times first]", stall->times);
        }
        if (corrupt || drop || garbage) notes += " [a fault of the serial line: none on USB]";
        receiver_log(r, "send %u: %s  (%s)%s", no, hex_bytes(clean).c_str(), record_name(rec.id), notes.c_str());
        r.usb_out.push_back(u);
        if (duplicate) r.usb_out.push_back(u);
        if (disappear) {
            r.usb_out.back().unplug_after = true;
            receiver_log(r, "  the receiver leaves the bus after this packet");
        }
        return;
    }
    Bytes rb = record_bytes(wire);
    std::uint8_t cs = record_checksum(rb);
    if (corrupt) {
        const std::string& part = corrupt->part;
        if (part == "id") rb[0] ^= 0x01;
        else if (part == "size" || part == "header") rb[1] ^= 0x01;
        else if (part == "checksum" || rb.size() <= 2) cs ^= 0x01;
        else rb[2 + (rb.size() - 2) / 2] ^= 0x01;
        notes += " [corrupted " + part + "]";
    }
    Bytes frame = frame_bytes(rb, cs);
    if (drop) {
        std::size_t at = drop->index >= 0 ? static_cast<std::size_t>(drop->index) : frame.size() / 2;
        if (at < frame.size()) {
            notes += strprintf(" [dropped frame byte %zu (%02x)]", at, frame[at]);
            frame.erase(frame.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    if (garbage) {
        frame.insert(frame.begin(), garbage->garbage.begin(), garbage->garbage.end());
        notes += " [garbage before the frame]";
    }
    if (duplicate) {
        Bytes twice = frame;
        twice.insert(twice.end(), frame.begin(), frame.end());
        frame = twice;
        notes += " [sent twice]";
    }
    if (rec.id == ID_PROTOCOLS && r.capabilities_delay_ms > 0) {
        r.hold_ms = r.capabilities_delay_ms;
        notes += strprintf(" [%u ms late]", r.capabilities_delay_ms);
    }
    receiver_log(r, "send %u: %s  (%s)%s", no, hex_bytes(clean).c_str(), record_name(rec.id), notes.c_str());
    if (!notes.empty()) receiver_log(r, "  wire: %s", hex_bytes(frame).c_str());
    queue(r, frame);
    if (disappear) {
        r.close_at = r.queued_total;
        receiver_log(r, "  the receiver disappears after this packet");
    }
}

// USB has no acknowledgements.
void send_ack(Receiver& r, std::uint8_t id) {
    if (!r.usb) send_record(r, Record{ID_ACK, {id, 0}});
}
void send_nak(Receiver& r, std::uint8_t id) {
    if (!r.usb) send_record(r, Record{ID_NAK, {id, 0}});
}

Record count_record(std::size_t n) {
    Record rec{ID_RECORDS, Bytes(2, 0)};
    put_u16(rec.data, 0, static_cast<std::uint16_t>(n > 0xFFFF ? 0xFFFF : n));
    return rec;
}
Record eof_record(std::uint8_t command) { return Record{ID_EOF, {command, 0}}; }

// The next record of the transfer, once the host acknowledged the one before.
void send_next(Receiver& r) {
    if (r.transfer_next >= r.transfer.size()) return;
    // The records a number of records counts: all but the first and the end.
    const bool counted = r.transfer.front().id == ID_RECORDS && r.transfer_next + 1 < r.transfer.size();
    send_record(r, r.transfer[r.transfer_next++]);
    if (counted) ++r.records_sent;
}

void start_transfer(Receiver& r, std::vector<Record> records) {
    r.transfer = std::move(records);
    r.transfer_next = 0;
    if (!r.transfer.empty()) send_record(r, r.transfer[r.transfer_next++]);
    // Over USB nothing is acknowledged: the whole transfer goes at once.
    while (r.usb && r.transfer_next < r.transfer.size()) send_next(r);
}

bool announces(const Receiver& r) { return r.model.announces(); }

// The announced layout of a waypoint record of this id.
int waypoint_layout(const Receiver& r, std::uint8_t id) {
    const Layouts& l = r.model.layouts;
    return id == ID_PROXIMITY ? l.proximity : id == ID_ROUTE_WAYPOINT ? l.route_waypoint : l.waypoint;
}

// The fixed layout of a waypoint record of this id.
const WaypointLayout& fixed_layout(const Receiver& r, std::uint8_t id) {
    return id == ID_PROXIMITY ? r.model.fixed->proximity : r.model.fixed->waypoint;
}

// Its data size; 0 for a receiver that announces its layouts.
std::size_t fixed_size(const Receiver& r, std::uint8_t id) { return announces(r) ? 0 : fixed_layout(r, id).size; }

// A waypoint record of the receiver's layout.
Bytes waypoint_data(const Receiver& r, const Waypoint& w, std::uint8_t id) {
    if (announces(r)) return encode_new_waypoint(w, waypoint_layout(r, id));
    return encode_waypoint(w, *r.model.fixed, fixed_layout(r, id));
}

Waypoint waypoint_of(const Receiver& r, const Record& rec) {
    if (announces(r)) return decode_new_waypoint(rec.data, waypoint_layout(r, rec.id));
    return decode_waypoint(rec.data, *r.model.fixed, fixed_layout(r, rec.id));
}

std::vector<Record> list_transfer(const Receiver& r, const std::vector<Waypoint>& list, std::uint8_t id,
                                  std::uint8_t command) {
    std::vector<Record> v;
    // A newer receiver without proximity waypoints has none to send.
    const bool none = announces(r) && id == ID_PROXIMITY && r.model.layouts.proximity == 0;
    v.push_back(count_record(none ? 0 : list.size()));
    if (!none)
        for (const Waypoint& w : list) v.push_back(Record{id, waypoint_data(r, w, id)});
    v.push_back(eof_record(command));
    return v;
}

std::vector<Record> route_transfer(const Receiver& r) {
    std::vector<Record> v;
    const bool links = announces(r) && r.model.layouts.route_links;
    std::size_t n = 0;
    for (const Route& rt : r.data.routes)
        n += 1 + rt.points.size() + (links && !rt.points.empty() ? rt.points.size() - 1 : 0);
    v.push_back(count_record(n));
    for (const Route& rt : r.data.routes) {
        v.push_back(Record{ID_ROUTE_HEADER, announces(r) ? encode_new_route_header(rt, r.model.layouts.route_header)
                                                         : encode_route_header(rt)});
        for (std::size_t k = 0; k < rt.points.size(); ++k) {
            if (links && k > 0) v.push_back(Record{ID_ROUTE_LINK, encode_route_link()});
            v.push_back(Record{ID_ROUTE_WAYPOINT, waypoint_data(r, rt.points[k], ID_ROUTE_WAYPOINT)});
        }
    }
    v.push_back(eof_record(CMD_ROUTES));
    return v;
}

std::vector<Record> track_transfer(const Receiver& r) {
    std::vector<Record> v;
    const bool headers = announces(r) && r.model.layouts.track_headers;
    const int layout = announces(r) ? r.model.layouts.track_point : 300;
    std::size_t parts = 0;
    for (std::size_t k = 0; k < r.data.track.size(); ++k)
        if (k == 0 || r.data.track[k].new_track) ++parts;
    v.push_back(count_record(r.data.track.size() + (headers ? parts : 0)));
    int part = 0;
    for (std::size_t k = 0; k < r.data.track.size(); ++k) {
        TrackPoint p = r.data.track[k];
        if (headers && (k == 0 || p.new_track)) {
            ++part;
            v.push_back(Record{ID_TRACK_HEADER,
                               encode_track_header(strprintf("TRACK %02d", part), r.model.layouts.track_header, part)});
            p.new_track = true;
        }
        v.push_back(Record{ID_TRACK, encode_new_track_point(p, layout)});
    }
    v.push_back(eof_record(CMD_TRACKS));
    return v;
}

std::vector<Record> almanac_transfer(const Receiver& r) {
    std::vector<Record> v;
    v.push_back(count_record(r.data.almanac.size()));
    for (const Almanac& a : r.data.almanac) v.push_back(Record{ID_ALMANAC, encode_almanac(a)});
    v.push_back(eof_record(CMD_ALMANAC));
    return v;
}

void device_command_done(Receiver& r) {
    r.received.any_device_command = true;
    receiver_save(r);
}

void handle_command(Receiver& r, const Record& rec) {
    if (r.nak_commands > 0) {
        --r.nak_commands;
        receiver_log(r, "  NAK for this command (%u more to NAK)", r.nak_commands);
        send_nak(r, rec.id);
        return;
    }
    const std::uint8_t cmd = get_u8(rec.data, 0);
    send_ack(r, rec.id);
    switch (cmd) {
    case CMD_ABORT:
        r.transfer.clear();
        break;
    case CMD_WAYPOINTS:
        start_transfer(r, list_transfer(r, r.data.waypoints, ID_WAYPOINT, CMD_WAYPOINTS));
        break;
    case CMD_PROXIMITY:
        start_transfer(r, list_transfer(r, r.data.proximity, ID_PROXIMITY, CMD_PROXIMITY));
        break;
    case CMD_ROUTES:
        start_transfer(r, route_transfer(r));
        break;
    case CMD_TRACKS:
        start_transfer(r, track_transfer(r));
        break;
    case CMD_ALMANAC:
        start_transfer(r, almanac_transfer(r));
        break;
    case CMD_TIME:
        start_transfer(r, {Record{ID_TIME, encode_time(r.data.time_fixed ? r.data.time : receiver_time_now())}});
        break;
    case CMD_POSITION:
        start_transfer(r, {Record{ID_POSITION, encode_position(r.data.pos_lat, r.data.pos_lon)}});
        break;
    case CMD_VOLTAGES:
        start_transfer(r, {Record{ID_VOLTAGES, encode_voltages(r.data.volts_int, r.data.volts_ext)}});
        break;
    case CMD_POWER_OFF:
        r.transfer.clear();
        r.switched_off = true;
        r.data.powered_off = r.received.powered_off = true;
        receiver_log(r, "  power off: the receiver answers nothing more until the port is closed");
        device_command_done(r);
        break;
    default:
        receiver_log(r, "  command %u is not one this receiver knows; acknowledged and ignored", cmd);
        break;
    }
}

template <class T>
void push_capped(std::vector<T>& v, const T& x) {
    if (v.size() < max_items) v.push_back(x);
}

void replace_by_name(std::vector<Waypoint>& list, const Waypoint& w) {
    for (Waypoint& x : list)
        if (x.name == w.name) {
            x = w;
            return;
        }
    push_capped(list, w);
}

void check_size(Receiver& r, const Record& rec, std::size_t expected) {
    if (announces(r)) {
        // The newer layouts end in texts: only their fixed parts are known.
        std::size_t fixed = rec.id == ID_TRACK ? track_point_size(r.model.layouts.track_point)
                          : rec.id == ID_ROUTE_HEADER ? 1
                          : new_waypoint_fixed(waypoint_layout(r, rec.id));
        if (rec.data.size() < fixed)
            receiver_log(r, "  warning: %s record of %zu data bytes, shorter than its layout's %zu",
                         record_name(rec.id), rec.data.size(), fixed);
        return;
    }
    if (expected && rec.data.size() != expected)
        receiver_log(r, "  warning: %s record of %zu data bytes, this model's layout has %zu", record_name(rec.id),
                     rec.data.size(), expected);
}

void open_route(Receiver& r, const Route& header) {
    Route hdr = header;
    if (hdr.number < 0) {
        // A route known by its name only: the number of the held route of that name, or
        // the next free one.
        int top = 0;
        for (const Route& held : r.data.routes) {
            if (held.name == hdr.name && hdr.number < 0) hdr.number = held.number;
            top = std::max(top, held.number);
        }
        if (hdr.number < 0) hdr.number = top + 1;
    }
    push_capped(r.received.routes, hdr);
    r.route_open = static_cast<int>(r.received.routes.size()) - 1;
    r.route_open_held = -1;
    for (std::size_t k = 0; k < r.data.routes.size(); ++k)
        if (r.data.routes[k].number == hdr.number) {
            r.data.routes[k] = hdr;
            r.route_open_held = static_cast<int>(k);
        }
    if (r.route_open_held < 0 && r.data.routes.size() < max_items) {
        r.data.routes.push_back(hdr);
        r.route_open_held = static_cast<int>(r.data.routes.size()) - 1;
    }
}

// The NAKs of --nak-uploads start with the selected upload record (an end of
// transfer is never NAKed) and then go to every record until they are used up.
bool nak_this_upload(Receiver& r, const Record& rec) {
    if (rec.id == ID_EOF) return false;
    const unsigned no = ++r.uploads_received;
    const unsigned id_no = ++r.uploads_by_id[rec.id];
    if (r.nak_uploads == 0) return false;
    if (!r.nak_uploads_started) r.nak_uploads_started = matches(r.nak_uploads_from, no, id_no, rec.id);
    return r.nak_uploads_started;
}

void handle_upload(Receiver& r, const Record& rec) {
    const bool nak = nak_this_upload(r, rec);
    if (r.usb && r.unplug_upload.n && rec.id != ID_EOF &&
        matches(r.unplug_upload, r.uploads_received, r.uploads_by_id[rec.id], rec.id)) {
        receiver_log(r, "  the receiver leaves the bus before it takes this record");
        r.usb_unplugged = true;
        return;
    }
    if (nak) {
        --r.nak_uploads;
        receiver_log(r, "  NAK for this record (%u more to NAK)", r.nak_uploads);
        send_nak(r, rec.id);
        return;
    }
    send_ack(r, rec.id);
    r.transfer.clear();
    switch (rec.id) {
    case ID_RECORDS:
        receiver_log(r, "  the host announces %u records", get_u16(rec.data, 0));
        r.almanac_count = 0;
        r.track_replacing = true;
        break;
    case ID_WAYPOINT:
    case ID_PROXIMITY: {
        check_size(r, rec, fixed_size(r, rec.id));
        const Waypoint w = waypoint_of(r, rec);
        const bool proximity = rec.id == ID_PROXIMITY;
        push_capped(proximity ? r.received.proximity : r.received.waypoints, w);
        replace_by_name(proximity ? r.data.proximity : r.data.waypoints, w);
        break;
    }
    case ID_ROUTE_HEADER:
        check_size(r, rec, 21);
        open_route(r, announces(r) ? decode_new_route_header(rec.data, r.model.layouts.route_header)
                                   : decode_route_header(rec.data));
        break;
    case ID_ROUTE_LINK:
        break;   // the link between two route points: nothing to keep
    case ID_TRACK_HEADER:
        r.track_part_pending = true;
        break;
    case ID_ROUTE_WAYPOINT: {
        check_size(r, rec, fixed_size(r, rec.id));
        if (r.route_open < 0) {
            receiver_log(r, "  warning: route waypoint without a route header; kept in route 0");
            open_route(r, Route{});
        }
        Waypoint w = waypoint_of(r, rec);
        push_capped(r.received.routes[static_cast<std::size_t>(r.route_open)].points, w);
        if (r.route_open_held >= 0)
            push_capped(r.data.routes[static_cast<std::size_t>(r.route_open_held)].points, w);
        break;
    }
    case ID_TRACK: {
        check_size(r, rec, 13);
        TrackPoint p = announces(r) ? decode_new_track_point(rec.data, r.model.layouts.track_point)
                                    : decode_track_point(rec.data);
        if (r.track_part_pending) p.new_track = true;
        r.track_part_pending = false;
        if (r.track_replacing) {
            r.data.track.clear();
            r.track_replacing = false;
        }
        push_capped(r.received.track, p);
        push_capped(r.data.track, p);
        break;
    }
    case ID_ALMANAC: {
        check_size(r, rec, 42);
        ++r.almanac_count;
        if (r.almanac_count > 64) break;
        const std::size_t k = r.almanac_count - 1;
        const Almanac a = decode_almanac(rec.data);
        for (std::vector<Almanac>* v : {&r.received.almanac, &r.data.almanac}) {
            if (v->size() < 32) v->resize(32);
            if (v->size() <= k) v->resize(k + 1);
            (*v)[k] = a;
        }
        break;
    }
    case ID_EOF: {
        const std::uint8_t cmd = get_u8(rec.data, 0);
        receiver_log(r, "  end of the upload of command %u", cmd);
        if (cmd == CMD_ROUTES) r.route_open = r.route_open_held = -1;
        receiver_save(r);
        break;
    }
    default:
        break;
    }
}

void handle_frame(Receiver& r, const Frame& f) {
    if (!f.ok) {
        if (f.raw.size() < 3) {
            receiver_log(r, "recv junk: %s (%s)", hex_bytes(f.raw).c_str(), f.problem.c_str());
            return;
        }
        receiver_log(r, "recv bad: %s (%s)", hex_bytes(f.raw).c_str(), f.problem.c_str());
        if (!r.switched_off) send_nak(r, f.record.id);
        return;
    }
    const Record& rec = f.record;
    receiver_log(r, "recv: %s  (%s)", hex_bytes(record_bytes(rec)).c_str(), record_name(rec.id));
    if (r.switched_off) {
        receiver_log(r, "  switched off: no answer");
        return;
    }
    if (r.usb && (rec.id == ID_ACK || rec.id == ID_NAK)) {
        receiver_log(r, "  warning: %s over USB, which has no acknowledgements; ignored", record_name(rec.id));
        return;
    }
    switch (rec.id) {
    case ID_ACK:
        if ((get_u8(rec.data, 0) == ID_PROTOCOLS || get_u8(rec.data, 0) == ID_EXT_PRODUCT) &&
            !(r.transfer.size() > 0 && r.transfer.front().id == ID_PRODUCT_DATA)) {
            receiver_log(r, "  the acknowledgement of an ID record after its transfer: nothing to send");
            break;
        }
        send_next(r);
        break;
    case ID_NAK:
        if (r.have_last) {
            receiver_log(r, "  the host rejected the last packet: sending it again");
            send_record(r, r.last_sent);
        }
        break;
    case ID_PRODUCT_REQUEST: {
        send_ack(r, rec.id);
        // A newer receiver follows its ID record with an extended product record and its
        // capability record, each once the one before is acknowledged.
        std::vector<Record> id = {Record{ID_PRODUCT_DATA, encode_product_data(r.model)}};
        if (!r.model.protocols.empty() && !r.model.hide_capabilities) {
            if (r.model.ext_product) {
                Bytes ext;
                for (const char* t : {"SIMULATED RECEIVER", "NO MAPS LOADED"}) {
                    for (const char* c = t; *c; ++c) ext.push_back(static_cast<std::uint8_t>(*c));
                    ext.push_back(0);
                }
                id.push_back(Record{ID_EXT_PRODUCT, ext});
            }
            id.push_back(Record{ID_PROTOCOLS, encode_protocol_array(r.model.protocols)});
        }
        start_transfer(r, id);
        break;
    }
    case ID_COMMAND:
        handle_command(r, rec);
        break;
    case ID_LIGHT:
    case ID_CONTRAST: {
        send_ack(r, rec.id);
        int ReceiverData::*setting = rec.id == ID_LIGHT ? &ReceiverData::light : &ReceiverData::contrast;
        r.data.*setting = r.received.*setting = get_u8(rec.data, 0);
        receiver_log(r, "  %s %d", record_name(rec.id), r.received.*setting);
        device_command_done(r);
        break;
    }
    case ID_RECORDS:
    case ID_WAYPOINT:
    case ID_PROXIMITY:
    case ID_ROUTE_HEADER:
    case ID_ROUTE_WAYPOINT:
    case ID_TRACK:
    case ID_ALMANAC:
    case ID_EOF:
    case ID_ROUTE_LINK:
    case ID_TRACK_HEADER:
        handle_upload(r, rec);
        break;
    default:
        receiver_log(r, "  record id %02x is not one this receiver knows; acknowledged and ignored", rec.id);
        send_ack(r, rec.id);
        break;
    }
}

}  // namespace

void receiver_log(Receiver& r, const char* fmt, ...) {
    if (!r.log) return;
    std::va_list ap;
    va_start(ap, fmt);
    std::string s = vstrprintf(fmt, ap);
    va_end(ap);
    std::fprintf(r.log, "%s\n", s.c_str());
    std::fflush(r.log);
}

void receiver_input(Receiver& r, const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint8_t b = bytes[k];
        if (r.unframer.state == Unframer::State::idle && b == DLE && r.unframer.junk > 0) {
            receiver_log(r, "recv junk: %zu bytes outside a frame", r.unframer.junk);
            r.unframer.junk = 0;
        }
        Frame f;
        if (unframer_feed(r.unframer, b, f)) handle_frame(r, f);
    }
}

void receiver_usb_record(Receiver& r, const Record& rec) {
    Frame f;
    f.ok = true;
    f.record = rec;
    handle_frame(r, f);
}

void receiver_hangup(Receiver& r) {
    receiver_log(r, "the host closed the port");
    r.transfer.clear();
    r.transfer_next = 0;
    r.have_last = false;
    r.switched_off = false;
    r.route_open = r.route_open_held = -1;
    r.out.clear();
    r.usb_out.clear();
    unframer_reset(r.unframer);
}

void receiver_save(Receiver& r) {
    if (r.save_path.empty()) return;
    std::string text = "# uploaded to the receiver simulator\n" + data_text(r.received, false);
    if (!write_file_atomic(r.save_path, text))
        receiver_log(r, "cannot write %s", r.save_path.c_str());
}

}  // namespace gpssim
