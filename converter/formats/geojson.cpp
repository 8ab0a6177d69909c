// SPDX-License-Identifier: MIT
// GeoJSON (RFC 7946): positions are [longitude, latitude] or [longitude,
// latitude, altitude] in WGS 84 degrees (altitude in metres), one Feature a
// line:
// - a waypoint: a Point with properties kind "waypoint", name, comment,
//   description, symbol, time, and radius (metres) for a proximity waypoint;
// - a route: a LineString (a Point for one point) with kind "route", name
//   (its own, else "Route N"),
//   number and, when its points have times, "times" (one time or null per
//   position), followed by its points as Points of kind "route point" with
//   their route's number;
// - a track part: a LineString (a Point with "time" for one point) with kind
//   "track", name "Track N" and "times" as for a route.
// Properties without a value are left out. A track part's positions and
// times wait in spools until the part ends.
#include "converter/formats/geojson.h"

#include <array>
#include <cmath>
#include <vector>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/outfile.h"
#include "converter/core/store.h"
#include "converter/formats/kml.h"
#include "converter/text/helpers.h"

namespace {

using namespace map_out;

struct JsonWriter {
    OutFile* file = nullptr;
    std::string out;
    bool first_feature = true;

    void maybe_flush() {
        if (out.size() >= (1u << 20)) {
            outfile_write(*file, out);
            out.clear();
        }
    }
    void begin_feature() {
        out += first_feature ? "{\"type\":\"Feature\",\"geometry\":" : ",\n{\"type\":\"Feature\",\"geometry\":";
        first_feature = false;
    }
    // ,"key":"text" (nothing for an empty text).
    void property(const char* key, std::string_view utf8) {
        if (utf8.empty()) return;
        out += ",\"";
        out += key;
        out += "\":\"";
        append_text(out, utf8, false);
        out += '"';
    }
    // "[lon,lat]" or "[lon,lat,alt]" of cur_item.
    static void position_of(std::string& s) {
        double lat, lon;
        position(lat, lon);
        s += '[';
        append_degrees(s, lon);
        s += ',';
        append_degrees(s, lat);
        if (std::isfinite(cur_item.detail.altitude)) {
            s += ',';
            append_measure(s, cur_item.detail.altitude);
        }
        s += ']';
    }
    // "\"time\"" of cur_item, or null.
    static bool time_of(std::string& s) {
        s += '"';
        if (append_time(s)) {
            s += '"';
            return true;
        }
        s.pop_back();
        s += "null";
        return false;
    }

    // A waypoint or route point of cur_item.
    void point_feature(const char* kind, int route, double radius) {
        begin_feature();
        out += "{\"type\":\"Point\",\"coordinates\":";
        position_of(out);
        out += "},\"properties\":{\"kind\":\"";
        out += kind;
        out += '"';
        if (route >= 0) {
            out += ",\"route\":";
            append_int(out, route);
        }
        property("name", name());
        property("comment", comment());
        property("description", description());
        property("symbol", symbol());
        std::string when;
        if (append_time(when)) property("time", when);
        if (radius > 0.0) {
            out += ",\"radius\":";
            append_measure(out, radius);
        }
        out += "}}";
        maybe_flush();
    }

    // A line of `count` positions (spooled), with their times when any has one.
    void line_feature(const char* kind, const std::string& line_name, int number, long count, bool any_time,
                      Spool& positions, Spool& times, const std::string& single_time) {
        begin_feature();
        out += count == 1 ? "{\"type\":\"Point\",\"coordinates\":" : "{\"type\":\"LineString\",\"coordinates\":[\n";
        positions.drain(out, *file);
        out += count == 1 ? "},\"properties\":{\"kind\":\"" : "\n]},\"properties\":{\"kind\":\"";
        out += kind;
        out += '"';
        property("name", line_name);
        if (number >= 0) {
            out += ",\"number\":";
            append_int(out, number);
        }
        if (count == 1) {
            property("time", single_time);
            times.discard();
        } else if (any_time) {
            out += ",\"times\":[\n";
            times.drain(out, *file);
            out += "\n]";
        } else {
            times.discard();
        }
        out += "}}";
        maybe_flush();
    }
};

struct ProximityPoint {
    std::string name;
    double lat, lon;
    char lat_hemi, lon_hemi;
    double distance;
    bool used = false;
};


// The positions and times of a line, one a line, separated by commas.
struct LineSpools {
    Spool positions, times;
    long count = 0;
    bool any_time = false;
    std::string single_time;   // the first point's, for a line of one point

    void add() {
        if (count > 0) {
            positions.text += ",\n";
            times.text += ",\n";
        }
        JsonWriter::position_of(positions.text);
        const bool timed = JsonWriter::time_of(times.text);
        any_time = any_time || timed;
        if (count == 0) {
            single_time.clear();
            if (timed) append_time(single_time);
        }
        count += 1;
        positions.maybe_spill();
        times.maybe_spill();
    }
    void reset() {
        count = 0;
        any_time = false;
        single_time.clear();
    }
};

}  // namespace

void write_geojson(const std::string& target) {
    OutFile file;
    if (!outfile_open(file, target)) return;
    const long route_points = stored_route_points();
    if (store.waypoints.empty() && store.proximity.empty() && route_points == 0 && store.track_count == 0)
        return outfile_skip(file);
    JsonWriter w;
    w.file = &file;
    w.out += "{\"type\":\"FeatureCollection\",\"features\":[\n";

    std::vector<ProximityPoint> prox;
    for (size_t i = 1; i <= store.proximity.size(); ++i) {
        load_item(static_cast<int>(i), kLoadProximity);
        std::string n = cur_item.name;
        trim(n);
        prox.push_back({n, cur_item.lat, cur_item.lon, cur_item.lat_hemi, cur_item.lon_hemi,
                        static_cast<double>(cur_item.prox_distance)});
    }
    for (size_t i = 1; i <= store.waypoints.size(); ++i) {
        load_item(static_cast<int>(i), kLoadWaypoint);
        std::string n = cur_item.name;
        trim(n);
        double radius = 0.0;
        for (ProximityPoint& p : prox)
            if (!p.used && p.name == n && p.lat == cur_item.lat && p.lon == cur_item.lon &&
                p.lat_hemi == cur_item.lat_hemi && p.lon_hemi == cur_item.lon_hemi) {
                p.used = true;
                radius = p.distance;
                break;
            }
        w.point_feature("waypoint", -1, std::isfinite(radius) ? radius : 0.0);
    }
    for (size_t i = 1; i <= store.proximity.size(); ++i) {
        if (prox[i - 1].used) continue;
        load_item(static_cast<int>(i), kLoadProximity);
        const double radius = prox[i - 1].distance;
        w.point_feature("waypoint", -1, std::isfinite(radius) ? radius : 0.0);
    }

    if (route_points > 0) {
        // Each route twice: its line, then its points.
        std::vector<std::string> names(store.routes.size());
        for_each_route_point([&](int r, bool first) {
            if (first) names[static_cast<size_t>(r)] = route_name();
        });
        LineSpools line;
        int open_route = -1;
        auto end_route = [&] {
            const std::string& given = names[static_cast<size_t>(open_route)];
            w.line_feature("route", given.empty() ? fmt("Route %d", open_route) : given, open_route, line.count,
                           line.any_time, line.positions, line.times, line.single_time);
            line.reset();
            bool first = true;
            const auto& route = store.routes[static_cast<size_t>(open_route)];
            for (size_t p = 1; p < route.size(); ++p) {
                const std::string& record = route[p];
                if (record.empty()) continue;
                store.record_buffer = record;
                load_item(0, first ? kLoadFirstRoutePoint : kLoadRoutePoint);
                first = false;
                w.point_feature("route point", open_route, 0.0);
            }
        };
        for_each_route_point([&](int r, bool first) {
            if (first && open_route >= 0) end_route();
            open_route = r;
            line.add();
        });
        if (open_route >= 0) end_route();
    }

    const long tracks = store.track_count;
    if (tracks > 0) {
        LineSpools line;
        long part = 0;
        for (long i = 1; i <= tracks; ++i) {
            load_track_point(i, false);
            if (i > 1 && store.new_segment) {
                w.line_feature("track", fmt("Track %ld", part), -1, line.count, line.any_time, line.positions,
                               line.times, line.single_time);
                line.reset();
            }
            if (i == 1 || store.new_segment) part += 1;
            line.add();
        }
        w.line_feature("track", fmt("Track %ld", part), -1, line.count, line.any_time, line.positions, line.times,
                       line.single_time);
        rewind_track_temp();
    }
    w.out += "\n]}\n";
    outfile_write(file, w.out);
    outfile_close(file);
}
