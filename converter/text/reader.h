// The text waypoint file reader: item lines, "!" option lines and the two
// foreign listing layouts it converts into item lines.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

// Reads the open text file to its end and closes it.
void read_text_file(std::FILE* file);
// Fills cur_item from one item line (W P T L I R E N).
void parse_item_line(const std::string& line);
// parse_item_line of a track point line of the usual shape, every field in
// its columns ("T  N40 00.0000 W074 00.0000 Wed May 28 00:00:00 1997"): the
// same fields, read at their columns. False (nothing set) for any other line.
// Without blank_texts the name and comment are left empty (as trimmed). The
// line holds no line feed (the general reading would end it there).
bool parse_plain_track_line(std::string_view line, bool blank_texts = true);
void parse_route_header(const std::string& line);
void parse_option_line(const std::string& line);
// Line conversions of the two foreign listings (exposed for tests).
std::string convert_dms_listing(const std::string& line);
std::string convert_degree_listing(const std::string& line);
// True when an item line's second and third characters are acceptable.
bool item_line_accepted(const std::string& line);
