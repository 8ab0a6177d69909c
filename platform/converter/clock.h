// SPDX-License-Identifier: MIT
// Clock and calendar services of the converter: the present time, delays,
// local-time conversion and file date stamps. Used by the run sequence, the
// text reader and writer, and the GPS link.
#pragma once
#include <cstdint>
#include <string>

struct CalendarTime {
    int year = 0, month = 0, day = 0;     // month 1-12
    int hour = 0, minute = 0, second = 0;
    int weekday = 0;                      // 0 Sunday .. 6 Saturday
    int utc_offset = 0;                   // seconds the local clock is ahead of universal time
};

// Seconds since 1 January 1970 (the C library's calendar clock).
int64_t clock_seconds();
// Sleeps for the given number of milliseconds.
void clock_delay_ms(int ms);
// Local time of a calendar clock value.
CalendarTime clock_local(int64_t seconds);
// The 24-character local date text of a calendar clock value, in the form
// of item dates (two-digit day): "Wed May 28 19:44:04 1997".
std::string clock_date_text(int64_t seconds);
// The modification stamp of a file in the packed form of the FAT file system
// (date: day bits 0-4, month 5-8, year-1980 9-15; time: seconds/2 bits 0-4,
// minutes 5-10, hours 11-15), in local time, and the local clock's offset
// from universal time at that moment. False when it cannot be read.
bool file_packed_datetime(const std::string& path, uint16_t& date, uint16_t& time, int& utc_offset);
// The same packed form, and the offset, of a calendar clock value.
void packed_datetime(int64_t seconds, uint16_t& date, uint16_t& time, int& utc_offset);
