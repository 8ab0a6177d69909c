// SPDX-License-Identifier: MIT
// Upload to the receiver and device commands: proximity waypoints,
// waypoints, routes and tracks from the item store, the almanac from its
// text file, light, contrast and power off. Called through gps_upload and
// doSAlmanac (gps.h).
#pragma once
#include <cstdint>
#include <vector>

// Sends a record until it is acknowledged (8 attempts); then `message` and
// the end of the run with code 6.
void acknowledged_send(const std::vector<uint8_t>& record, const char* description,
                       const char* message);
void send_num_points(int count);
// kind 0: waypoint (a route waypoint in route mode), 1: proximity waypoint;
// the item is in cur_item.
void doSWaypoint(int kind);
void doSTrack();
// The route's number of records and header; `points` points follow.
void doSRoute(int number, int points);
void upload_routes();

void power_off();
void set_contrast();
void light_on();
void light_off();

// Back to the state of a new run (the once-per-run flags).
void reset_upload_state();
