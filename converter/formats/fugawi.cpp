// SPDX-License-Identifier: MIT
// Fugawi waypoint (.fwp) and track (.ftr) files: comma-separated text lines,
// decimal degrees with longitude positive EAST.
//   waypoint: name,comment;symbol;display,latitude,longitude,date
//   track:    latitude,longitude,date
// Each line read becomes an item line for the store, dated with the file's
// modification time (the input dispatcher put it in cur_item); the dates in
// the file are written, never read.
#include "converter/formats/fugawi.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/types.h>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/outfile.h"
#include "converter/core/run.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/text/helpers.h"

namespace {

constexpr size_t kLineMax = 254;     // characters of a line that are looked at
constexpr size_t kNameMax = 6;
constexpr size_t kCommentMax = 40;

// Whole lines of any length; only the first kLineMax characters are kept,
// and only they are held in memory, however long the line. A carriage
// return before the line feed is dropped, and so is a UTF-8 byte-order mark
// at the start of the file.
struct LineReader {
    // Held of a line: the kept characters, a byte-order mark before them and
    // a carriage return after them.
    static constexpr size_t kHeld = kLineMax + 4;

    std::FILE* file;
    const std::string& name;   // the file's name, for messages
    long number = 0;

    LineReader(std::FILE* f, const std::string& n) : file(f), name(n) {}

    bool next(std::string& line) {
        line.clear();
        bool any = false, whole = true;
        for (int c; (c = getc_unlocked(file)) != EOF;) {
            any = true;
            if (c == '\n') break;
            if (line.size() < kHeld) line.push_back(static_cast<char>(c));
            else whole = false;
        }
        if (!any) return false;
        ++number;
        if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        if (whole && !line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kLineMax) line.resize(kLineMax);
        trim(line);
        return true;
    }
};

// A coordinate field: a missing or empty field reads as 0; anything else must
// be a number within the limit. False (reported) for a bad field.
bool read_coordinate(const std::optional<std::string>& field, double limit, const char* what,
                     const LineReader& lines, double& value) {
    value = 0.0;
    if (!field) return true;
    std::string text = *field;
    trim(text);
    if (text.empty()) return true;
    size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    bool number = i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.');
    if (number) value = parse_double(text);
    if (!number || !std::isfinite(value) || std::fabs(value) > limit) {
        err_printf("Fugawi file '%s', line %ld: bad %s '%s'; line skipped\n",
                   lines.name.c_str(), lines.number, what, text.c_str());
        value = 0.0;
        return false;
    }
    return true;
}

// The latitude and longitude fields next in `c`, longitude turned west
// positive as the store counts it. False (reported) when either is bad.
bool read_position(FieldCursor& c, const LineReader& lines, double& lat, double& lon) {
    if (!read_coordinate(next_field(c, ","), 90.0, "latitude", lines, lat)) return false;
    if (!read_coordinate(next_field(c, ","), 180.0, "longitude", lines, lon)) return false;
    lon = -lon;
    return true;
}

// Hands each non-empty line of the file to `store_line`, then closes the file.
template <typename StoreLine>
void read_lines(std::FILE* file, const std::string& name, StoreLine store_line) {
    if (!file) return;
    LineReader lines(file, name);
    std::string line;
    while (lines.next(line))
        if (!line.empty()) store_line(line, lines);
    std::fclose(file);
}

// "%lf" text of a coordinate, zeros stripped; never "-0".
std::string number_text(double value) {
    if (value == 0.0) value = 0.0;
    std::string text = fmt("%lf", value);
    strip_zeros(text);
    return text;
}

// The 12-hour clock of the files: hours up to 12 are written as they are
// with AM, later ones less 12 with PM.
struct Clock12 {
    int hour;
    const char* half;
};
Clock12 clock12(int hour) {
    if (hour > 12) return {hour - 12, "PM"};
    return {hour, "AM"};
}

// A name or comment must not carry the field separator into the line.
std::string without_commas(std::string text) {
    for (char& c : text)
        if (c == ',') c = ' ';
    return text;
}


}  // namespace

size_t strip_zeros(std::string& text) {
    for (char& c : text)
        if (c == '0') c = ' ';
    trim(text);
    for (char& c : text)
        if (c == ' ') c = '0';
    return text.size();
}

void read_fugawi_waypoints(std::FILE* file, const std::string& file_name) {
    const std::string date = cur_item.date_text;
    read_lines(file, file_name, [&](const std::string& line, const LineReader& lines) {
        FieldCursor c(line);
        auto name_field = next_field(c, ",");
        auto text_field = next_field(c, ",");
        auto position = next_field(c, "!");

        std::string name = name_field ? *name_field : std::string();
        trim(name);
        if (name.size() > kNameMax) name.resize(kNameMax);
        // A ';' in the name would split the stored record's fields.
        for (char& ch : name)
            if (ch == ';') ch = '-';

        cur_item.symbol = 0;
        cur_item.display = 0;
        std::string comment = " ";
        if (text_field && !text_field->empty()) {
            FieldCursor pieces(*text_field);
            auto piece = next_field(pieces, ";");
            comment = piece ? *piece : std::string();
            if (comment.size() > kCommentMax) comment.resize(kCommentMax);
            if ((piece = next_field(pieces, ";"))) cur_item.symbol = static_cast<int>(parse_int(*piece));
            if ((piece = next_field(pieces, ";"))) cur_item.display = static_cast<int>(parse_int(*piece));
        }
        const int symbol = cur_item.symbol, display = cur_item.display;

        FieldCursor numbers(position ? *position : std::string());
        double lat = 0.0, lon = 0.0;
        if (!read_position(numbers, lines, lat, lon)) return;

        std::string lat_text = format_lat(lat);
        std::string lon_text = format_lon(lon);
        store_item_line(fmt("%c  %-6s %s %s %s %s;%d;%d", 'W', name.c_str(), lat_text.c_str(),
                            lon_text.c_str(), date.c_str(), comment.c_str(), symbol, display));
    });
}

void read_fugawi_track(std::FILE* file, const std::string& name) {
    const std::string date = cur_item.date_text;
    read_lines(file, name, [&](const std::string& line, const LineReader& lines) {
        FieldCursor c(line);
        double lat = 0.0, lon = 0.0;
        if (!read_position(c, lines, lat, lon)) return;
        std::string lat_text = format_lat(lat);
        std::string lon_text = format_lon(lon);
        store_item_line(fmt("%c  %s %s %s %-20s", 'T', lat_text.c_str(), lon_text.c_str(),
                            date.c_str(), " "));
    });
}

void write_fugawi_waypoints(const std::string& name) {
    OutFile file;
    if (!outfile_open(file, name)) return;
    if (store.waypoints.empty()) return outfile_skip(file);
    for (size_t i = 1; i <= store.waypoints.size(); ++i) {
        load_item(static_cast<int>(i), kLoadWaypoint);
        parse_date_text(cur_item.date_text);
        const double lat = cur_item.lat_hemi == 'S' ? -cur_item.lat : cur_item.lat;
        const double lon = cur_item.lon_hemi == 'W' ? -cur_item.lon : cur_item.lon;
        const Clock12 t = clock12(cur_item.hour);
        outfile_write(file, fmt("%s,%s;%d;%d,%s,%s,%d/%02d/%02d %d:%02d:%02d %s\n",
                             without_commas(cur_item.name).c_str(),
                             without_commas(cur_item.comment).c_str(), cur_item.symbol,
                             cur_item.display, number_text(lat).c_str(), number_text(lon).c_str(),
                             cur_item.month, cur_item.day, cur_item.year - 1900, t.hour,
                             cur_item.minute, cur_item.second, t.half));
    }
    outfile_close(file);
}

void write_fugawi_track(const std::string& name) {
    OutFile file;
    if (!outfile_open(file, name)) return;
    const long count =
        store.track_temp_mode ? store.track_count : static_cast<long>(store.tracks.size());
    if (count == 0) return outfile_skip(file);
    for (long i = 1; i <= count; ++i) {
        load_track_point(i);
        parse_date_text(cur_item.date_text);
        const double lat = cur_item.lat_hemi == 'S' ? -cur_item.lat : cur_item.lat;
        const double lon = cur_item.lon_hemi == 'W' ? -cur_item.lon : cur_item.lon;
        const Clock12 t = clock12(cur_item.hour);
        outfile_write(file, fmt("%s,%s,%d/%02d/%02d %d:%02d:%02d %s\n", number_text(lat).c_str(),
                             number_text(lon).c_str(), cur_item.month, cur_item.day,
                             cur_item.year - 1900, t.hour, cur_item.minute, cur_item.second,
                             t.half));
    }
    if (store.track_temp_mode) rewind_track_temp();
    outfile_close(file);
}
