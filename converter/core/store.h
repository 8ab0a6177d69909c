// SPDX-License-Identifier: MIT
// The item store: every item the readers deliver, kept as one record text
// with ';'-separated fields, and read back into cur_item by the writers.
// Capacities are checked explicitly; exceeding one is always fatal (code 3).
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "converter/core/item.h"
#include "converter/core/track_records.h"

constexpr int kMaxWaypoints = 1501;
constexpr int kMaxRoutes = 40;          // routes 0-40
constexpr int kMaxRoutePoints = 200;    // points 1-200
constexpr int kMaxProximity = 20;
constexpr int kMaxLIcons = 1501;
constexpr int kMaxLowrance = 251;
constexpr int kSegmentTable = 2000;
constexpr const char* kTrackTempFile = "1225422";
constexpr const char* kDefaultDate = "Wed May 28 19:44:04 1997";

// load_item record types
enum RecordType {
    kLoadWaypoint = 0, kLoadBuffer = 1, kLoadLowrance = 4, kLoadBuffer10 = 5,
    kLoadProximity = 6, kLoadFirstRoutePoint = 8, kLoadRoutePoint = 9
};


// Segment statistics before any record: the first 500 entries -1, the rest 0.
constexpr std::array<int16_t, kSegmentTable> cleared_segment_counts() {
    std::array<int16_t, kSegmentTable> a{};
    for (size_t i = 0; i < 500 && i < a.size(); ++i) a[i] = -1;
    return a;
}

struct ItemStore {
    // Tables hold record 1 at index 0.
    std::vector<std::string> waypoints, proximity, l_icons, lowrance;
    TrackTable tracks;   // the in-memory track points (-f N)
    // routes[r][p], p from 1; an empty string is an empty slot. Routes 0-40
    // of points 1-200 always exist; inputs other than text files may add
    // more of both (the outputs check what they can hold).
    std::vector<std::vector<std::string>> routes =
        std::vector<std::vector<std::string>>(kMaxRoutes + 1, std::vector<std::string>(kMaxRoutePoints + 1));
    // Whether the input being read keeps the tables' capacities (text files).
    bool table_limits = true;
    // Whether track points load with their details (the outputs that write them).
    bool details_wanted = true;
    // Whether track points are stored with their details: some output of the
    // run writes them.
    bool track_details_kept = true;
    long track_count = 0;           // also counts the temp file's lines
    bool track_temp_mode = false;   // -f 0
    std::FILE* track_temp = nullptr;
    // The temp file is written and read in blocks: records not yet written,
    // and the block being read with the place of its next record.
    std::vector<char> temp_pending;   // temp_pending_size bytes held
    size_t temp_pending_size = 0;
    std::vector<char> temp_block;
    size_t temp_block_pos = 0, temp_block_end = 0;
    bool temp_block_eof = false;
    int last_kind_class = 0;        // 1 symbol items, 2 tracks, 3 proximity loaded
    int last_push_route = -1;       // route number of the previous push_route
    // The input (index into run.inputs) each route was read from; -1 none yet.
    std::vector<int> route_input = std::vector<int>(kMaxRoutes + 1, -1);
    bool new_track_pending = true;
    bool new_segment = false;       // the last loaded track record started a segment (N)

    std::string record_buffer;      // the shared record buffer

    // statistics computed before each output
    std::array<int16_t, kSegmentTable> segment_counts{};
    int segment_total = 0;
    // The same segment statistics of the temp file's records, kept as they are
    // written, so that no output needs a pass over the file for them.
    std::array<int16_t, kSegmentTable> temp_segment_counts = cleared_segment_counts();
    size_t temp_segment = 0;
    int temp_segment_total = 0;
    std::vector<int> route_point_counts = std::vector<int>(kMaxRoutes + 1);
    int routes_with_points = 0;     // routes 1-40 with more than one point
    int route_points_total = 0;
    int route0_points = 0;
};

extern ItemStore store;

void push_waypoint();
void push_route();
void push_track();
void push_proximity();
void push_lowr();
void push_L_icon();

void store_item_line(const std::string& line);
// Pushes cur_item as a track point without name or comment: header "T;;", or
// "N;;" for the first point after an N line.
inline void push_unnamed_track_point() {
    std::string& h = cur_item.header;
    if (h.size() == 3 && h[1] == ';' && h[2] == ';') h[0] = 'T';   // mostly the last point's header
    else h.assign("T;;");
    if (store.new_track_pending) {
        cur_item.header[0] = 'N';
        store.new_track_pending = false;
    }
    push_track();
}
// store_item_line of a track point line of the usual shape without a line
// feed (see parse_plain_track_line); false, nothing done, for any other line.
bool store_plain_track_line(std::string_view line);
void load_item(int index, int type);
// Loads track point index into cur_item; without position texts (with_texts
// false) only the magnitudes and hemispheres of the position are set, for
// outputs that write the numbers.
void load_track_point(long index, bool with_texts = true);
// Clears every route, back to routes 0-40 of points 1-200.
void clear_routes();
// The route table's slot r, grown to hold point p.
std::vector<std::string>& route_slot(size_t r, size_t p);

// Calls f(route, first) for every stored route point in order, loaded into
// cur_item through the record buffer (first: the first point of its route,
// which carries the route name).
template <typename F>
void for_each_route_point(F f) {
    for (size_t r = 0; r < store.routes.size(); ++r) {
        bool first = true;
        for (size_t p = 1; p < store.routes[r].size(); ++p) {
            if (store.routes[r][p].empty()) continue;
            store.record_buffer = store.routes[r][p];
            load_item(0, first ? kLoadFirstRoutePoint : kLoadRoutePoint);
            f(static_cast<int>(r), first);
            first = false;
        }
    }
}
// The number of stored route points.
long stored_route_points();

// Sorts a table by record text and removes duplicates: of records with the
// same name the first survives. Records whose detail holds their full name
// are told apart by it, and an unnamed one is nobody's duplicate.
void sort_and_dedupe(std::vector<std::string>& table);
// Gives waypoints that share a short name unique ones (SUMMIT, SUMMI1, ...);
// the count of names changed.
long make_short_names_unique(std::vector<std::string>& table);

// What an output can hold; -1: any number.
struct StoreLimits {
    long waypoints = kMaxWaypoints, highest_route = kMaxRoutes, route_points = kMaxRoutePoints,
         proximity = kMaxProximity;
};
// Whether the store fits the limits; when not, the message of the table that
// does not fit and a line naming the output and its limit are written.
bool store_fits(const StoreLimits& limits, const std::string& output);
void clean_proximity();
void drop_route_waypoints();
void count_track_segments();
void count_route_points();

// Track temp file (-f 0): created at option time (exclusive create, never
// through a link; kTrackTempFile, or another name of that form beside it when
// that one is taken), switched to reading after the inputs, rewound between
// passes, removed at the end and by the signal ending. A record that cannot
// be written or read back whole ends the run with code 4.
bool open_track_temp_for_writing();
void reopen_track_temp_for_reading();
void rewind_track_temp();
void close_and_remove_track_temp();
// The next record of the temp file; valid until the next call. Callers
// read at most track_count records per pass.
std::string_view next_track_temp_record();
// Writes one record as the temp file frames it: its length in four bytes
// (little-endian), then its bytes. False when the write fails.
bool write_track_temp_record(std::FILE* file, std::string_view record);
