// GPX 1.1 files (.gpx): waypoints, routes and tracks in XML. The reader
// streams the file through expat into the store (or the track temp file);
// the writer streams the store out. Called through the table of formats.
#pragma once

// Reads the current input (run.cur_input_name).
void read_gpx(int input_type);
// Writes the current output (run.cur_output_name).
void write_gpx();
