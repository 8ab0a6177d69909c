// SPDX-License-Identifier: MIT
// The current item: the one record that every reader fills and every writer
// reads back (through the item store). Its attribute fields double as the
// run's symbol, line and circle settings: options and "!" lines set them,
// every store operation copies them into the record, and loading a record
// overwrites them with the record's values.
#pragma once
#include <cmath>
#include <string>

// What today's sources carry beyond the fields below: full texts in UTF-8 of
// any length (each bounded by the reader), measurements, the receiver's and
// GPX's own symbol, the time's milliseconds. Readers fill what they have and
// writers use it where their format has room; an empty detail is an item as
// the short fields alone describe it.
struct ItemDetail {
    std::string name, comment, description;   // empty: not given
    std::string symbol_name;                   // a GPX <sym> as read
    std::string type, link, link_text;         // GPX <type>, <link href> and its <text>
    double altitude = NAN, depth = NAN, temperature = NAN;   // metres, metres, degrees C
    int symbol16 = -1;                         // a receiver's 16-bit symbol number
    int milliseconds = -1;                     // of the item's time, 0-999
    double lat = NAN, lon = NAN;               // the position as read, when finer than the record's
    // Whether the texts above are all the item's texts as its source gave
    // them (an empty one: none), rather than additions to the short fields.
    bool texts_complete = false;
    // Whether the item has no name of its own (never the duplicate of another).
    bool unnamed = false;

    bool empty() const {
        return name.empty() && comment.empty() && description.empty() && symbol_name.empty() && type.empty() &&
               link.empty() && link_text.empty() && std::isnan(altitude) && std::isnan(depth) &&
               std::isnan(temperature) && symbol16 < 0 && milliseconds < 0 && std::isnan(lat) && std::isnan(lon) &&
               !texts_complete && !unnamed;
    }
    // Back to empty, the strings keeping their room (this runs per point).
    void clear() {
        for (std::string* t : {&name, &comment, &description, &symbol_name, &type, &link, &link_text}) t->clear();
        altitude = depth = temperature = lat = lon = NAN;
        symbol16 = milliseconds = -1;
        texts_complete = unnamed = false;
    }
};

struct Item {
    char kind = 'W';           // W T N P L I R E
    std::string name;          // up to 6 characters (10 for L and I items)
    std::string comment;       // up to 40 characters
    std::string date_text;     // "Wed May 28 19:44:04 1997"
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    // A date that is a local clock time (a file's modification time), and how
    // many seconds that clock was ahead of universal time; other dates are
    // universal time or carry no zone.
    bool local_date = false;
    int local_offset = 0;

    double lat = 0.0, lon = 0.0;   // see the sign rules of the store
    char lat_hemi = 'N', lon_hemi = 'W';
    int lat_deg = 0, lat_min = 0, lat_frac = 0;
    int lon_deg = 0, lon_min = 0, lon_frac = 0;
    double lat_minutes = 0.0, lon_minutes = 0.0;
    double lat_seconds = 0.0, lon_seconds = 0.0;

    int symbol = 0;            // map symbol code
    int display = 3;           // 1 symbol, 3 with name, 5 with comment
    int sa_symbol = 0;         // symbol as read from an SA file
    float prox_distance = 0.0f;

    // symbol attributes (defaults of option -w)
    int obj_size = 0, obj_colour = 0, text_size = 0, text_colour = 2, text_align = 2;
    // track line (option -t) and route line (option -r)
    int track_colour = 0, track_thickness = 1, track_style = 0;
    int route_colour = 0, route_thickness = 1, route_style = 0;
    // proximity circle (option -p)
    int circle_label = 1, circle_fill = 0, circle_colour = 0, circle_thickness = 0,
        circle_area_colour = 0, circle_style = 0;
    int lowrance_icon = -1;    // -1 none
    int text_removal = 0;      // option -q

    std::string header;        // "%c;%s;%s" of kind, name and comment
    int route_number = 0;      // 0-40
    int route_point_count = 0;
    bool route_mode = false;
    std::string route_name;

    ItemDetail detail;         // cleared by every reader before it fills an item
};

extern Item cur_item;
