// SPDX-License-Identifier: MIT
// Download from the receiver: the request and acknowledgement sequences of
// every GPS input (tracks, waypoints, routes, proximity waypoints, almanac,
// software ID, time, position, voltages). Called through gps_download.
#pragma once
#include <cstdint>
#include <vector>

// Sends a command record until the receiver acknowledges it (8 attempts).
void getGPSstart(const std::vector<uint8_t>& command);
// The record loop of tracks, waypoints and proximity waypoints; `ack` asks
// for each next record. packet.expected_record_id names the record kind.
void receive_records(const std::vector<uint8_t>& ack);

// Receives the answer to a request: a capability or extended product record
// that comes after its wait is acknowledged and passed over first.
void receive_answer();

// The three short requests; each sets its valid flag when it succeeds.
void time_request();
void position_request();
void voltages_request();
