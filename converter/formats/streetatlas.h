// SPDX-License-Identifier: MIT
// Street Atlas map files (.sa3, .sa4, .sa5): the reader, the writers and the
// map extent they need. Called by the run sequence and its dispatchers.
#pragma once
#include <cstdio>
#include <string>

// Item count of an opened SA file, or -1 when it is not one (the file is then closed).
int check_sa_header(std::FILE* file, const std::string& name);
// Reads the counted items, and the route section that follows them in SA4 and
// SA5 files; closes the file. name is the one messages give.
void read_sa_items(std::FILE* file, const std::string& name, bool route_section);
// Fills name, comment (and optionally symbol, display and route name) of cur_item from a label.
void parse_sa_label(const std::string& text, bool want_route_name, bool want_symbol);
// Map centre and magnitude for SA output, when not given on the command line.
void compute_map_extent();
void write_sa3(const std::string& name);
void write_sa4(const std::string& name, bool sa5);   // .sa4, or .sa5
