// SPDX-License-Identifier: MIT
// Item lines parsed into cur_item, the Lowrance icon names they carry, and
// the attribute lines written when items are loaded back.
#include "converter/core/text_lines.h"

#include <cstdint>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/text/helpers.h"
#include "platform/converter/clock.h"

using namespace text_columns;

namespace {

constexpr size_t kCommentMax = 40;
constexpr size_t kProximityTail = 49; // characters of a P line looked at after the first ';'

// The present local date text; formatted once per second at most, since
// every dateless line of a long file asks for it.
const std::string& present_date_text() {
    static int64_t cached_at = INT64_MIN;
    static std::string text;
    int64_t now = clock_seconds();
    if (now != cached_at || text.empty()) {
        text = clock_date_text(now);
        cached_at = now;
    }
    return text;
}

// The date text of cur_item read into its fields; an impossible one
// replaced by the present date.
void read_line_date() {
    parse_date_text(cur_item.date_text);
    if (!impossible_item_date()) return;
    impossible_line_dates += 1;
    cur_item.date_text = present_date_text();
    parse_date_text(cur_item.date_text);
}

struct Coordinate {
    int deg = 0, whole = 0, frac = 0;
    double minutes = 0.0, seconds = 0.0, value = 0.0;

    // The minutes, seconds and degrees of the read degrees, whole minutes and
    // ten-thousandths.
    void derive() {
        minutes = whole + frac / 10000.0;
        seconds = frac * 60.0 / 10000.0;
        value = deg + minutes / 60.0;
    }
};

// The position fields of cur_item from its two read coordinates and their
// hemisphere letters ('S' and 'E' negative, anything else N and W).
void set_position(const Coordinate& lat, char lat_hemi, const Coordinate& lon, char lon_hemi) {
    cur_item.lat_deg = lat.deg;
    cur_item.lat_min = lat.whole;
    cur_item.lat_frac = lat.frac;
    cur_item.lat_minutes = lat.minutes;
    cur_item.lat_seconds = lat.seconds;
    cur_item.lon_deg = lon.deg;
    cur_item.lon_min = lon.whole;
    cur_item.lon_frac = lon.frac;
    cur_item.lon_minutes = lon.minutes;
    cur_item.lon_seconds = lon.seconds;
    cur_item.lat_hemi = lat_hemi == 'S' ? 'S' : 'N';
    cur_item.lon_hemi = lon_hemi == 'E' ? 'E' : 'W';
    cur_item.lat = lat_hemi == 'S' ? -lat.value : lat.value;
    cur_item.lon = lon_hemi == 'E' ? -lon.value : lon.value;
}

// The two numbers of a coordinate as they are read: the degrees up to the
// next blank, then the minutes up to the blank after them (blanks before
// each skipped). `minutes_at` is where the minutes start in the text.
struct CoordinateText {
    std::string_view degrees, minutes;
    size_t minutes_at = 0;
};

CoordinateText split_coordinate(std::string_view text) {
    CoordinateText t;
    size_t p = 0;
    while (p < text.size() && text[p] == ' ') ++p;
    size_t end = std::min(text.find(' ', p), text.size());
    t.degrees = text.substr(p, end - p);
    p = end;
    while (p < text.size() && text[p] == ' ') ++p;
    end = std::min(text.find(' ', p), text.size());
    t.minutes = text.substr(p, end - p);
    t.minutes_at = p;
    return t;
}

// The degrees, then the minutes as whole minutes and the digits after the
// '.' read as one integer of ten-thousandths.
Coordinate read_coordinate(std::string_view text) {
    CoordinateText t = split_coordinate(text);
    Coordinate c;
    c.deg = to_int(parse_int(t.degrees));
    size_t dot = t.minutes.find('.');
    c.whole = to_int(parse_int(t.minutes.substr(0, dot)));
    if (dot != std::string_view::npos) c.frac = to_int(parse_int(t.minutes.substr(dot + 1)));
    c.derive();
    return c;
}

bool all_digits(std::string_view s) {
    for (char ch : s)
        if (ch < '0' || ch > '9') return false;
    return true;
}

// Degrees, whole minutes and ten-thousandths within `limit` degrees and 60
// minutes (60.0000 included: the listing prints a minute fraction that rounds
// up so).
bool within(const Coordinate& c, int64_t limit) {
    const int64_t minutes = int64_t{c.whole} * 10000 + c.frac;
    return c.deg <= limit && minutes <= 600000 && int64_t{c.deg} * 600000 + minutes <= limit * 600000;
}

// Whether the text from a coordinate's first degree column holds one:
// degrees of digits, then minutes of digits with at most one '.', the
// minutes starting before `minutes_before`, the value within `limit`.
bool holds_coordinate(std::string_view text, size_t minutes_before, int64_t limit) {
    CoordinateText t = split_coordinate(text);
    if (t.degrees.empty() || !all_digits(t.degrees) || t.minutes_at >= minutes_before) return false;
    size_t dot = t.minutes.find('.');
    std::string_view whole = t.minutes.substr(0, dot);
    std::string_view frac = dot == std::string_view::npos ? std::string_view() : t.minutes.substr(dot + 1);
    if (whole.size() + frac.size() == 0 || !all_digits(whole) || !all_digits(frac)) return false;
    return within(read_coordinate(text), limit);
}

}  // namespace

long impossible_line_dates = 0;

const std::array<const char*, 16> lowrance_icons{
    "Symbol A", "Symbol B", "Symbol C", "Symbol D", "Danger", "Fish",  "Many Fish",     "Wreck",
    "Anchor",   "Boat",     "House",    "Gas",      "Trees",  "Rail Road", "Animal Tracks", "None"};

const char* lowrance_icon_name(int icon) {
    if (icon < 0 || static_cast<size_t>(icon) >= lowrance_icons.size()) icon = 3;
    return lowrance_icons[static_cast<size_t>(icon)];
}

int lowrance_icon_lookup(const char* name) {
    if (!name) return -1;
    std::string text(name);
    trim(text);
    for (size_t i = 0; i < lowrance_icons.size(); ++i)
        if (text == lowrance_icons[i]) return static_cast<int>(i);
    return -1;
}

bool parse_plain_track_line(std::string_view in, bool blank_texts) {
    // "T  N40 00.0000 W074 00.0000 Wed May 28 00:00:00 1997": every field in
    // its columns, nothing after the date.
    static constexpr TextShape kPosition("T  ?99 99.9999 ?999 99.9999 ");
    if (in.size() != 52 || !kPosition.matches(in.data())) return false;
    Coordinate lat, lon;
    lat.deg = digits_value<2>(in.data() + 4);
    lat.whole = digits_value<2>(in.data() + 7);
    lat.frac = digits_value<4>(in.data() + 10);
    lon.deg = digits_value<3>(in.data() + 16);
    lon.whole = digits_value<2>(in.data() + 20);
    lon.frac = digits_value<4>(in.data() + 23);
    // A line whose columns hold no position is left to the general reading.
    if ((in[3] != 'N' && in[3] != 'S') || (in[15] != 'E' && in[15] != 'W') || !within(lat, 90) ||
        !within(lon, 180))
        return false;
    lat.derive();
    lon.derive();
    cur_item.kind = 'T';
    if (blank_texts) {
        cur_item.name.assign(6, ' ');
        cur_item.comment.assign(1, ' ');
    } else {
        cur_item.name.clear();
        cur_item.comment.clear();
    }
    cur_item.date_text.assign(in.substr(28, 24));
    read_line_date();
    set_position(lat, in[3], lon, in[15]);
    cur_item.lowrance_icon = -1;
    return true;
}

PositionFault position_fault(std::string_view in) {
    // The text from the latitude hemisphere on: column 10 of a W or P line,
    // column 3 of a T line (which is read shifted right by 7). A line that
    // ends within the longitude is read cut after column 33, where the
    // present date follows.
    std::string_view p = cols(in, col(in, 0) == 'T' ? 3 : 10);
    if (p.size() <= 25) p = p.substr(0, 24);
    const char lat_hemi = col(p, 0), lon_hemi = col(p, 12);
    // Each coordinate's minutes start within its columns: the latitude's
    // before the longitude hemisphere, the longitude's before the date.
    if ((lat_hemi != 'N' && lat_hemi != 'S') || !holds_coordinate(cols(p, 1), 11, 90))
        return {"latitude", p.substr(0, 11)};
    if ((lon_hemi != 'E' && lon_hemi != 'W') || !holds_coordinate(cols(p, 13), 11, 180))
        return {"longitude", cols(p, 12, 12)};
    return {};
}

void parse_item_line(const std::string& line) {
    // Lines handed in by other readers may still carry their line feed.
    std::string_view in(line);
    if (size_t lf = in.find('\n'); lf != std::string_view::npos) in = in.substr(0, lf);

    char kind = in.empty() ? ' ' : in[0];
    cur_item.kind = kind;
    if (kind == 'N' || kind == 'R' || kind == 'E') {
        cur_item.name.clear();
        cur_item.comment.clear();
        return;
    }
    const size_t s = kind == 'L' ? 4 : 0;
    const bool icon_line = kind == 'I';
    cur_item.date_text.assign(cols(in, 35 + s, 24));

    // Working copy, reused from line to line.
    static std::string work;
    if (kind == 'T') {
        // "T  " + the W layout from column 10 on: shift right by 7 columns.
        work.assign("T         ");
        work.append(cols(in, 3));
    } else {
        work.assign(in);
    }
    if (!icon_line && work.size() <= 35 + s) {
        work.resize(34 + s, ' ');
        work += ' ';
        work += present_date_text();
    }
    std::string_view w(work);

    if (icon_line) {
        cur_item.name.assign(1, ' ');
        cur_item.comment.assign(1, ' ');
        cur_item.comment.append(cols(w, 28, kCommentMax));
    } else {
        cur_item.name.assign(cols(w, 3, 6 + s));
        cur_item.comment.assign(1, ' ');
        if (w.size() > 60) {
            std::string_view text = cols(w, 60 + s);
            text = text.substr(0, std::min(text.find(';'), kCommentMax));
            cur_item.comment.append(text);
        }
    }

    if (kind == 'P') {
        cur_item.prox_distance = 0.0f;
        if (size_t semi = w.find(';'); semi != std::string_view::npos) {
            std::string_view tail = w.substr(semi + 1, kProximityTail);
            std::string_view fields[3];
            for (auto& f : fields) {
                if (tail.empty()) break;
                size_t next = tail.find(';');
                f = tail.substr(0, next);
                tail = next == std::string_view::npos ? std::string_view() : tail.substr(next + 1);
            }
            cur_item.symbol = to_int(parse_int(fields[0]));
            cur_item.display = to_int(parse_int(fields[1]));
            cur_item.prox_distance = static_cast<float>(parse_double(fields[2]));
        }
    }

    if (!icon_line) {
        cur_item.date_text.assign(cols(w, 35 + s, 24));
        read_line_date();
    }

    const size_t lat_at = icon_line ? 4 : 11 + s;
    const size_t lon_at = icon_line ? 16 : 23 + s;
    char lat_hemi = col(w, lat_at - 1);
    char lon_hemi = col(w, lon_at - 1);
    Coordinate lat = read_coordinate(cols(w, lat_at));
    Coordinate lon = read_coordinate(cols(w, lon_at));
    set_position(lat, lat_hemi, lon, lon_hemi);

    cur_item.lowrance_icon = -1;
    if (w.size() > 77 + s) cur_item.lowrance_icon = lowrance_icon_lookup(work.c_str() + 77 + s);
}

void parse_route_header(const std::string& line) {
    std::string_view in(line);
    if (size_t lf = in.find('\n'); lf != std::string_view::npos) in = in.substr(0, lf);
    if (col(in, 1, '\0') != ' ' || col(in, 2, '\0') != ' ') return;
    std::string_view number = cols(in, 3, 3);
    number = number.substr(0, number.find(' '));
    cur_item.route_number = to_int(parse_int(number));
    cur_item.route_name.assign(in.size() <= 6 ? std::string_view(" ") : in.substr(6));
    cur_item.route_mode = true;
    cur_item.route_point_count = 0;
    cur_item.name.assign(number);
    cur_item.comment = cur_item.route_name;
}

namespace {
constexpr AttributeState kNothingPrinted{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
}  // namespace

AttributeState attr_current{};
AttributeState attr_printed = kNothingPrinted;

void refresh_attribute_state() {
    attr_current.obj_size = cur_item.obj_size;
    attr_current.obj_colour = cur_item.obj_colour;
    attr_current.text_size = cur_item.text_size;
    attr_current.text_colour = cur_item.text_colour;
    attr_current.text_align = cur_item.text_align;
    attr_current.track_colour = cur_item.track_colour;
    attr_current.track_thickness = cur_item.track_thickness;
    attr_current.track_style = cur_item.track_style;
    attr_current.circle_label = cur_item.circle_label;
    attr_current.circle_fill = cur_item.circle_fill;
    attr_current.circle_colour = cur_item.circle_colour;
    attr_current.circle_thickness = cur_item.circle_thickness;
    attr_current.circle_area_colour = cur_item.circle_area_colour;
    attr_current.circle_style = cur_item.circle_style;
}

void reset_attribute_lines() { attr_printed = kNothingPrinted; }

namespace {
using AttributeField = int AttributeState::*;
constexpr AttributeField kSymbolFields[] = {&AttributeState::obj_size, &AttributeState::obj_colour,
                                            &AttributeState::text_size, &AttributeState::text_colour,
                                            &AttributeState::text_align};
constexpr AttributeField kTrackFields[] = {&AttributeState::track_colour, &AttributeState::track_thickness,
                                           &AttributeState::track_style};
constexpr AttributeField kCircleFields[] = {&AttributeState::circle_label,     &AttributeState::circle_fill,
                                            &AttributeState::circle_colour,    &AttributeState::circle_thickness,
                                            &AttributeState::circle_area_colour, &AttributeState::circle_style};

// True when one of the fields differs from its last printed value; the
// present values then become the printed ones.
template <size_t N>
bool take_changed(const AttributeField (&fields)[N]) {
    bool changed = false;
    for (AttributeField f : fields) changed = changed || attr_current.*f != attr_printed.*f;
    if (changed)
        for (AttributeField f : fields) attr_printed.*f = attr_current.*f;
    return changed;
}
}  // namespace

void write_attribute_line() {
    if (run.no_attribute_lines) return;
    const AttributeState& c = attr_current;
    switch (store.last_kind_class) {
    case 1:
        if (take_changed(kSymbolFields) && run.text_output)
            out_printf("! -w co%s -w ct%s -w so%s -w st%s -w a%s\n", colour_name(c.obj_colour),
                       colour_name(c.text_colour), size_name(c.obj_size), size_name(c.text_size),
                       align_name(c.text_align));
        break;
    case 2:
        if (take_changed(kTrackFields) && run.text_output)
            out_printf("! -t c%s -t w%s -t s%s\n", colour_name(c.track_colour),
                       thickness_name(c.track_thickness), style_name(c.track_style));
        break;
    case 3:
        if (take_changed(kCircleFields) && run.text_output)
            out_printf("! -p l%s -p f%s -p c%s -p w%s -p a%s -p s%s\n",
                       yes_no_name(c.circle_label), yes_no_name(c.circle_fill),
                       colour_name(c.circle_colour), thickness_name(c.circle_thickness),
                       colour_name(c.circle_area_colour), style_name(c.circle_style));
        break;
    default:
        break;
    }
}
