// GPX 1.1 files (.gpx): waypoints, routes and tracks in XML. The reader
// streams the file through expat into the store (or the track temp file);
// the writer streams the store out. Called through the table of formats.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Reads the current input (run.cur_input_name).
void read_gpx(int input_type);
// Writes the current output (run.cur_output_name).
void write_gpx();

// Garmin's symbol name of a map symbol code (the default symbol's name for a
// code without one), and the code of a symbol name: Garmin's names and the
// converter's own, in any case; -1 when the name is unknown.
const char* gpx_symbol_name(int code);
int gpx_symbol_code(std::string_view name);

// UTF-8 text as single ISO 8859-1 bytes ('?' for a character that has none).
std::string utf8_to_latin1(std::string_view text);

// Seconds since 1970 (universal time) of an XML Schema dateTime such as
// "2001-02-03T04:05:06Z" or "...06.5+02:00" (no zone: universal time);
// false when the text is not one.
bool parse_gpx_time(std::string_view text, int64_t& seconds);
