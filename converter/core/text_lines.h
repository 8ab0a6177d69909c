// SPDX-License-Identifier: MIT
// The lines of the text format that the store reads and writes itself: an
// item line (or a route header) parsed into cur_item by store_item_line, and
// the attribute ("!") lines load_item writes before an item whose attributes
// differ from the last ones printed. The text reader and the text listing use
// them too.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// Column access of a text line: columns past its end read as missing.
namespace text_columns {
// Column i, or `missing` past the end.
inline char col(std::string_view s, size_t i, char missing = ' ') { return i < s.size() ? s[i] : missing; }
// Columns [from, from + count) as far as they exist.
inline std::string_view cols(std::string_view s, size_t from, size_t count = std::string_view::npos) {
    if (from >= s.size()) return {};
    return s.substr(from, count);
}
// A number read from columns, kept within int.
inline int to_int(long v) {
    if (v > 2147483647L) return 2147483647;
    if (v < -2147483647L - 1) return -2147483647 - 1;
    return static_cast<int>(v);
}
}  // namespace text_columns

// Fills cur_item from one item line (W P T L I R E N). An impossible date
// (30 February, 24:00:00) is no date: the line gets the present local date,
// as a line without a date does, and is counted here.
void parse_item_line(const std::string& line);
extern long impossible_line_dates;
// parse_item_line of a track point line of the usual shape, every field in
// its columns ("T  N40 00.0000 W074 00.0000 Wed May 28 00:00:00 1997"): the
// same fields, read at their columns. False (nothing set) for any other line,
// and for one whose columns hold no position (see position_fault).
// Without blank_texts the name and comment are left empty (as trimmed). The
// line holds no line feed (the general reading would end it there).
bool parse_plain_track_line(std::string_view line, bool blank_texts = true);
// The first coordinate of a W, P or T line whose columns hold no position:
// its hemisphere letter (N or S, E or W) is missing from its column, or its
// degrees and minutes, as parse_item_line reads them, are not digits (the
// minutes with at most one '.') within 90 or 180 degrees and 60 minutes.
// `field` ("latitude" or "longitude") is null when both hold one; `text` is
// the coordinate's columns in the line.
struct PositionFault {
    const char* field = nullptr;
    std::string_view text;
};
PositionFault position_fault(std::string_view line);
// Route number and name of an R line into cur_item; route mode on.
void parse_route_header(const std::string& line);

extern const std::array<const char*, 16> lowrance_icons;   // "Symbol A" .. "None"
// Icon name for an icon number; -1 and out-of-range numbers give icon 3.
const char* lowrance_icon_name(int icon);
// Index of a Lowrance icon name (exact, after trimming), -1 when none matches.
int lowrance_icon_lookup(const char* name);

struct AttributeState {
    int obj_size, obj_colour, text_size, text_colour, text_align;
    int track_colour, track_thickness, track_style;
    int circle_label, circle_fill, circle_colour, circle_thickness, circle_area_colour, circle_style;
};
// The values of the item being listed, and the last printed per class.
extern AttributeState attr_current;
extern AttributeState attr_printed;
// Copies the attribute fields of cur_item into attr_current.
void refresh_attribute_state();
// The attribute line of the last stored kind class when its values differ
// from the last printed ones (printed only with the text listing on).
void write_attribute_line();
// Sets all last-printed values back to -1 (start of a listing run).
void reset_attribute_lines();
