// SPDX-License-Identifier: MIT
// The GPX module's inner steps for its unit tests; of the program only
// gpx.cpp, which implements them, includes this header.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Garmin's symbol name of a map symbol code (the default symbol's name for a
// code without one), and the code of a symbol name: Garmin's names and the
// converter's own, in any case; -1 when the name is unknown.
const char* gpx_symbol_name(int code);
int gpx_symbol_code(std::string_view name);

// Seconds since 1970 (universal time) of an XML Schema dateTime such as
// "2001-02-03T04:05:06Z" or "...06.5+02:00" (no zone: universal time).
// A text of that shape naming a day its month has not, an hour past 23 (but
// 24:00:00, the end of the day), a minute past 59, a second past 59 (but a
// leap second, 60, at the end of a universal day) or a zone beyond 14:59 is
// impossible; any other text that is not a dateTime is unreadable.
enum class GpxTime : uint8_t { valid, impossible, unreadable };
GpxTime parse_gpx_time(std::string_view text, int64_t& seconds);
