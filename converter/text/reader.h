// SPDX-License-Identifier: MIT
// The text waypoint file reader: item lines, "!" option lines and the two
// foreign listing layouts it converts into item lines.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

// Reads the open text file to its end and closes it. A W, P or T line whose
// columns hold no position is skipped and reported on standard error with
// the file's name and the line's number.
void read_text_file(std::FILE* file, const std::string& name);
void parse_option_line(const std::string& line);
// Line conversions of the two foreign listings (exposed for tests).
std::string convert_dms_listing(const std::string& line);
std::string convert_degree_listing(const std::string& line);
// True when an item line's second and third characters are acceptable.
bool item_line_accepted(const std::string& line);
