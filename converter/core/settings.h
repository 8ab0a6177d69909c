// SPDX-License-Identifier: MIT
// Run settings of the converter: process-wide values set by the command line
// and by "!" option lines, read by the readers and writers. The symbol, line
// and circle attributes live in cur_item (see item.h).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int kMaxListNames = 19;   // names in the input list and in the output list
constexpr size_t kNameBuffer = 255; // the current input / output name buffers

struct FormatRow;

struct RunSettings {
    int com_port = -1;
    unsigned port_io_address = 0x3f8;
    int port_irq = 4;
    int custom_port = 0;

    int text_output = 0;
    int outputs_given = 0;

    int sa_waypoints = 1, sa_tracks = 1, sa_routes = 1, sa_circles = 1, sa_route_wpts = 1,
        sa_route0_lines = 1, sa_route0_wpts = 1, sa_route0_l = 1;
    double map_center_lat = 1000.0, map_center_lon = 1000.0;
    int track_distances = 0;
    int no_attribute_lines = 0;
    long track_capacity = 4096;      // 0: track temp file
    int sa_grid = 1;
    int map_magnitude = 0;
    int no_name_desc = 0;
    int no_sort = 0;
    int use_names = 1;
    int port_stats = 0;
    std::string trace_log_name;      // -z
    bool trace_log_requested = false;
    std::FILE* trace_log = nullptr;
    int default_icon = 12;
    int windows_nt = 0;

    std::vector<std::string> inputs, outputs;
    std::string cur_input_name, cur_output_name;
    int cur_input_index = 0;
    std::FILE* input_file = nullptr;   // the file input type detection opened, until the dispatcher takes it

    int gps_request = 0;
    int32_t gps_interval = 0;          // seconds, request 6
    int inputs_recognised = 0;
    int inputs_unopened = 0;     // inputs that could not be opened: the run ends with code 8
    int outputs_too_small = 0;   // outputs skipped for holding less than the store: code 3
    int receiver_identified = 0;
    int port_open = 0;
    int data_read_printed = 0;

    // the table row of the current output, cleared before each output
    struct {
        const FormatRow* format;
    } out{};
    int power_off_count = 0;
    int light_level = -1, contrast = -1;
};

extern RunSettings run;

// Attribute code names, as printed in "!" lines. Codes outside a table give "?".
const char* colour_name(int code);     // black red blue green yellow
const char* size_name(int code);       // vs s m l vl
const char* thickness_name(int code);  // vt t m k vk
const char* style_name(int code);      // n ha *h
const char* align_name(int code);      // nw n ne w e sw s se
const char* yes_no_name(int value);    // n y
