// SPDX-License-Identifier: MIT
// Navigate route catalogue files (routes.clg): reader and writer.
#pragma once
#include <string>

// Opens and reads the named file and stores its routes; writes the named output.
void read_routes_clg(const std::string& file_name);
void write_routes_clg(const std::string& name);
void compact_clg_name(std::string& name);
