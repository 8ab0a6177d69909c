// SPDX-License-Identifier: MIT
// The one checked printf-style formatter of the converter. Every file and
// message is built from its printf format through these helpers.
#pragma once
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

std::string vfmt(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// fmt, written to standard output / standard error.
void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void err_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes text to an open file.
void file_write(std::FILE* file, std::string_view text);
// The room fixed_chars needs: "%.60f" of the largest double and its sign.
constexpr size_t kFixedCharsMax = 384;
// Writes a finite number exactly as printf's "%.<precision>f" would print it
// (precision 0-60) into out, which has kFixedCharsMax characters of room;
// returns the count written.
size_t fixed_chars(char* out, double value, int precision);
// Appends a number exactly as printf's "%<width>.<precision>f" would print it
// ("%0<width>.<precision>f" with zero_pad), without going through printf.
void append_fixed(std::string& out, double value, int precision, int width = 0, bool zero_pad = false);
// The value fixed_units takes, scaled to its units: a non-negative magnitude
// below 1e9 and below 1e11 units, precision 0-6; false for any other (NaN too).
inline bool fixed_units_scaled(double magnitude, int precision, double& scaled) {
    static constexpr double kScale[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
    if (!(magnitude >= 0.0 && magnitude < 1e9) || precision < 0 || precision > 6) return false;   // also NaN
    scaled = magnitude * kScale[precision];
    return !(scaled >= 1e11);
}
// A non-negative value rounded to `precision` (0-6) decimals exactly as
// printf rounds it, as a count of 10^-precision units; false (units
// untouched) when it is not below 1e9 and 1e11 units, or not a number.
bool fixed_units_exact(double magnitude, int precision, unsigned long long& units);
inline bool fixed_units(double magnitude, int precision, unsigned long long& units) {
    double scaled = 0.0;
    if (!fixed_units_scaled(magnitude, precision, scaled)) return false;
    // Rounding to the nearest double keeps the scaled value on the same side
    // of every tie k + 0.5 (each one a double here) or puts it on the tie, so
    // away from a tie it is rounded by hand (truncation is the floor of a
    // non-negative value, the fraction exact); near one the exact decimal
    // conversion decides.
    auto whole = static_cast<long long>(scaled);
    double frac = scaled - static_cast<double>(whole);
    if (frac - 0.5 > 1e-4 || 0.5 - frac > 1e-4) {
        units = static_cast<unsigned long long>(whole) + (frac > 0.5 ? 1 : 0);
        return true;
    }
    return fixed_units_exact(magnitude, precision, units);
}
// "00".."99": the two digits of each number below 100.
extern const char kDigitPairs[201];
// The two digits of v (0-99) at p.
inline void put_two_digits(char* p, unsigned v) { std::memcpy(p, kDigitPairs + 2 * v, 2); }
// fixed_chars(out, value, 6): magnitudes below 1000 written here, the rest
// by fixed_chars.
inline size_t fixed6_chars(char* out, double value) {
    unsigned long long units = 0;
    if (!fixed_units(std::fabs(value), 6, units) || units >= 1000000000ULL) return fixed_chars(out, value, 6);
    char* p = out;
    if (std::signbit(value)) *p++ = '-';
    auto whole = static_cast<unsigned>(units / 1000000);
    auto frac = static_cast<unsigned>(units % 1000000);
    if (whole >= 100) {
        *p++ = static_cast<char>('0' + whole / 100);
        put_two_digits(p, whole % 100);
        p += 2;
    } else if (whole >= 10) {
        put_two_digits(p, whole);
        p += 2;
    } else {
        *p++ = static_cast<char>('0' + whole);
    }
    *p = '.';
    put_two_digits(p + 1, frac / 10000);
    put_two_digits(p + 3, frac / 100 % 100);
    put_two_digits(p + 5, frac % 100);
    return static_cast<size_t>(p + 7 - out);
}
// Appends a decimal integer as "%d" would, or as "%0<width>d" with a width.
void append_int(std::string& out, long value, int width = 0);
// Upper-cased copy: the letters of windows-1252, the store's character set.
std::string upper(std::string_view text);
// Upper-cased extension, with its dot, of the file-name part of a path; empty
// when that part has no dot.
std::string extension_of(std::string_view name);
