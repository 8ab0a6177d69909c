// SPDX-License-Identifier: MIT
// GPX 1.1 files (.gpx): waypoints, routes and tracks in XML. The reader
// streams the file through expat into the store (or the track temp file);
// the writer streams the store out. Called through the table of formats.
#pragma once
#include <string>

// Opens and reads the named file.
void read_gpx(const std::string& name);
// Writes the named output.
void write_gpx(const std::string& name);
