// SPDX-License-Identifier: MIT
// Coordinate, date and name helpers shared by every reader and writer of the
// converter: the field splitter, trimming, degrees and minutes, the date text
// and the receiver calendar (days since 31 December 1989), great circles.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

constexpr int32_t kReceiverEpoch = 631065600;   // 1989-12-31 00:00 in Unix seconds
constexpr double kEarthRadiusNm = 3438.1749460043193;

extern const char* const weekday_names[7];      // "Sun".."Sat"
// "Jan".."Dec" for 1-12, "Bad" for 0 and anything out of range.
const char* month_name(int month);
// "Sun".."Sat" for 0-6 (taken modulo 7).
const char* weekday_name(int weekday);

// A text shape of fixed length: '9' in the shape stands for any digit, '?'
// for any character, every other character for itself. matches() checks a
// text of the shape's length eight characters at a time.
template <size_t N>
class TextShape {
public:
    static constexpr size_t kLength = N - 1;

    consteval TextShape(const char (&shape)[N]) {
        for (size_t i = 0; i < kLength; ++i) {
            const uint64_t bit = uint64_t{1} << (8 * (i % 8));
            Word& w = words_[i / 8];
            if (shape[i] == '9') {
                w.digit_high |= 0xF0 * bit;
                w.digit_six |= 0x06 * bit;
                w.digit_zero |= 0x30 * bit;
            } else if (shape[i] != '?') {
                w.fixed_mask |= 0xFF * bit;
                w.fixed_value |= static_cast<uint64_t>(static_cast<unsigned char>(shape[i])) * bit;
            }
        }
    }

    // p holds kLength characters.
    bool matches(const char* p) const {
        uint64_t differ = 0;
        for (size_t k = 0; k < kWords; ++k) {
            const Word& w = words_[k];
            uint64_t x = load(p + 8 * k, k + 1 < kWords ? 8 : kLength - 8 * k);
            // A digit has the high half 3, and adding 6 leaves it 3; adding 6
            // carries out of no byte whose high half is 3.
            differ |= ((x & w.fixed_mask) ^ w.fixed_value) | ((x & w.digit_high) ^ w.digit_zero) |
                      (((x + w.digit_six) & w.digit_high) ^ w.digit_zero);
        }
        return differ == 0;
    }

private:
    static constexpr size_t kWords = (kLength + 7) / 8;
    struct Word {
        uint64_t fixed_mask = 0, fixed_value = 0, digit_high = 0, digit_six = 0, digit_zero = 0;
    };
    Word words_[kWords] = {};

    // Up to eight characters, the first in the lowest byte.
    static uint64_t load(const char* p, size_t count) {
        uint64_t x = 0;
        if (count == 8 && std::endian::native == std::endian::little) {
            std::memcpy(&x, p, 8);
        } else if (count == 8) {
            for (size_t i = 0; i < 8; ++i) x |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
        } else {
            for (size_t i = 0; i < count; ++i) x |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
        }
        return x;
    }
};

// The value of the Count decimal digits at p (all digits).
template <int Count>
inline int digits_value(const char* p) {
    int v = 0;
    for (int k = 0; k < Count; ++k) v = v * 10 + (p[k] - '0');
    return v;
}

// The field splitter: the cursor keeps the saved position between calls.
struct FieldCursor {
    std::string text;
    size_t pos = 0;
    FieldCursor() = default;
    explicit FieldCursor(std::string_view t) : text(t) {}
};
// Next field up to one of the separators (an empty field between two
// separators counts), or none at the end of the text.
std::optional<std::string> next_field(FieldCursor& cursor, std::string_view separators);

void trim(std::string& text);
void cut_newline(std::string& text);
int find_substring(std::string_view text, std::string_view pattern);   // 1-based, 0 none
int month_number(std::string_view name);                               // 1-12, 0 none
// Day, month, year, hour, minute and second of cur_item from a date text.
void parse_date_text(std::string_view date_text);
int day_of_week(int day, int month, int year);                         // 0 Sunday
// Days of a month of the Gregorian calendar (month 1-12).
int days_in_month(int month, int year);
// Whether the cur_item date fields name a month (1-12) and then a day that
// month has not, an hour past 23 or a minute or second past 59.
bool impossible_item_date();
int32_t days_since_epoch(int month, int day, int year);
// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, any
// year; and back.
int64_t days_from_civil(int64_t y, int m, int d);
void civil_from_days(int64_t days, int& y, int& m, int& d);
void date_from_days(int32_t days, int& month, int& day, int& year);
// Date text of a receiver time; also sets the date fields of cur_item.
std::string receiver_time_text(int64_t t, double zone_hours);
// The date text ("Wed May 28 19:44:04 1997") of seconds since 1970 taken as
// universal time; false (text untouched) when the year has not four digits.
// Sets no field of cur_item.
bool utc_date_text(int64_t seconds, std::string& text);
// The same text into cur_item.date_text and its date fields set as
// parse_date_text sets them from it; out of range, the text is kept and read.
// The date is universal time (not a local clock).
void utc_date_item(int64_t seconds);
// Receiver time of the cur_item date fields.
int32_t receiver_seconds(double zone_hours);
// Printed forms "%c%02.0f %07.4f" / "%c%03.0f %07.4f"; set the hemisphere,
// degree, minute, fraction and second fields of cur_item.
std::string format_lat(double degrees);
std::string format_lon(double degrees);
// The same fields without the text.
void set_lat_fields(double degrees);
void set_lon_fields(double degrees);
double parse_deg_min(std::string_view text);
// Upper case, then every character but A-Z, 0-9 and the blank (with
// keep_blanks) becomes '-'; with keep_letters the other letters of
// windows-1252 are kept too.
void clean_name(bool keep_blanks, std::string& text, bool keep_letters = false);
// Windows-1252 text with its letters folded to ASCII: a letter with a
// diacritic becomes its base letter in its case (\xE9 e, \xDC U, \x8A S),
// ligatures and the letters without one their usual spelling (\xDF ss,
// \xC6 AE, \x9C oe, \xDE TH, \xF0 d, \xB5 u); every other byte is kept.
std::string fold_to_ascii(std::string_view text);
double great_circle_nm(double lat1, double lon1, double lat2, double lon2);
// Decimal integer as the C library's atoi reads it (blanks, sign, digits); 0 without digits.
long parse_int(std::string_view text);
// Decimal number as atof reads it; 0 without a number.
double parse_double(std::string_view text);
