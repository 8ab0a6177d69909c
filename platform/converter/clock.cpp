// SPDX-License-Identifier: MIT
#include "platform/converter/clock.h"

#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <thread>

int64_t clock_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

void clock_delay_ms(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

CalendarTime clock_local(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    CalendarTime c;
    if (!localtime_r(&t, &tm)) return c;
    c.year = tm.tm_year + 1900;
    c.month = tm.tm_mon + 1;
    c.day = tm.tm_mday;
    c.hour = tm.tm_hour;
    c.minute = tm.tm_min;
    c.second = tm.tm_sec;
    c.weekday = tm.tm_wday;
    c.utc_offset = static_cast<int>(tm.tm_gmtoff);
    return c;
}

std::string clock_date_text(int64_t seconds) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    CalendarTime c = clock_local(seconds);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3s %.3s %02d %02d:%02d:%02d %04d",
                  days[(c.weekday % 7 + 7) % 7], months[((c.month - 1) % 12 + 12) % 12], c.day,
                  c.hour, c.minute, c.second, c.year);
    return buf;
}

bool file_packed_datetime(const std::string& path, uint16_t& date, uint16_t& time, int& utc_offset) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return false;
    packed_datetime(static_cast<int64_t>(st.st_mtime), date, time, utc_offset);
    return true;
}

void packed_datetime(int64_t seconds, uint16_t& date, uint16_t& time, int& utc_offset) {
    CalendarTime c = clock_local(seconds);
    int year = c.year - 1980;
    if (year < 0) year = 0;
    if (year > 127) year = 127;
    date = static_cast<uint16_t>((year << 9) | (c.month << 5) | c.day);
    time = static_cast<uint16_t>((c.hour << 11) | (c.minute << 5) | (c.second / 2));
    utc_offset = c.utc_offset;
}
