// SPDX-License-Identifier: MIT
#include "converter/core/format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/converter/console.h"

// Builds text from printf formats and from numbers, with quick routes for the fixed-decimal and
// integer cases. vfmt does the formatting for fmt, out_printf and err_printf, measuring first and
// formatting again only when the text outgrows a small stack buffer. fixed_chars and append_fixed
// get a whole count of decimal units from fixed_units, which turns to fixed_units_exact near
// rounding ties, then split it into whole part and fraction. Values outside that range go through
// std::to_chars or, failing that, printf. upper and extension_of work on bytes through a constant
// table.
std::string vfmt(const char* format, va_list args) {
    char small[512];
    va_list copy;
    // vsnprintf uses up the list it is given, so the first pass takes a copy and args stays fresh
    // for the second.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    // n does not count the terminating NUL: 511 characters still fit, 512 need the second pass.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    // One byte extra for the NUL that vsnprintf writes; the resize below drops it again.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.resize(static_cast<size_t>(n));
    return big;
}

std::string fmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = vfmt(format, args);
    va_end(args);
    return s;
}

void out_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    console_out(vfmt(format, args));
    va_end(args);
}

void err_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    console_err(vfmt(format, args));
    va_end(args);
}

void file_write(std::FILE* file, std::string_view text) {
    // A null file is accepted and nothing is written.
    if (file && !text.empty()) std::fwrite(text.data(), 1, text.size(), file);
}

namespace {

// The upper case of each windows-1252 byte: a-z, the accented small letters
// E0h-FEh (but the division sign F7h), s, oe and z with caron (9Ah, 9Ch,
// 9Eh) and y with diaeresis (FFh). The small letters without a capital in
// the code page (sharp s, micro sign, f with hook) stay as they are.
struct UpperTable {
    unsigned char map[256];
    constexpr UpperTable() : map() {
        // Every byte maps to itself first, so whatever the later lines do not change passes
        // through upper unaltered.
        for (int c = 0; c < 256; ++c) map[c] = static_cast<unsigned char>(c);
        for (int c = 'a'; c <= 'z'; ++c) map[c] = static_cast<unsigned char>(c - 32);
        for (int c = 0xE0; c <= 0xFE; ++c)
            if (c != 0xF7) map[c] = static_cast<unsigned char>(c - 32);
        // These four do not lie 32 above their capitals. FFh less 32 would give DFh, the sharp s.
        map[0x9A] = 0x8A;
        map[0x9C] = 0x8C;
        map[0x9E] = 0x8E;
        map[0xFF] = 0x9F;
    }
};
constexpr UpperTable kUpper;

}  // namespace

std::string upper(std::string_view text) {
    std::string s(text);
    // The cast to unsigned char matters where char is signed: an accented letter would otherwise
    // be a negative index.
    for (char& c : s) c = static_cast<char>(kUpper.map[static_cast<unsigned char>(c)]);
    return s;
}

std::string extension_of(std::string_view name) {
    size_t slash = name.find_last_of('/');
    size_t base = slash == std::string_view::npos ? 0 : slash + 1;
    size_t dot = name.find_last_of('.');
    // A dot before the file name belongs to a directory: "a.b/c" has its dot at 1 and its name at
    // 4, so there is no extension. "x.tar.gz" gives ".GZ".
    if (dot == std::string_view::npos || dot < base) return std::string();
    return upper(name.substr(dot));
}

// 200 digits and the literal's NUL; the pair for v starts at 2 * v.
const char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Lets to_chars round the exact binary value, then reads its digits back as one integer, skipping
// the point. 0.125 at precision 2 is a tie, prints as "0.12" and gives 12 units.
bool fixed_units_exact(double magnitude, int precision, unsigned long long& units) {
    // Outside this range the digits would not fit the count (or be digits).
    double scaled = 0.0;
    if (!fixed_units_scaled(magnitude, precision, scaled)) return false;
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, precision);
    if (res.ec != std::errc()) return false;
    unsigned long long n = 0;
    for (const char* p = buf; p < res.ptr; ++p)
        if (*p != '.') n = n * 10 + static_cast<unsigned long long>(*p - '0');
    units = n;
    return true;
}

size_t fixed_chars(char* out, double value, int precision) {
    unsigned long long units = 0;
    if (std::isfinite(value) && fixed_units(std::fabs(value), precision, units)) {
        static const unsigned kUnit[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
        // The index is in range because fixed_units succeeds only for precisions 0 to 6.
        const unsigned unit = kUnit[precision];
        char* p = out;
        // The sign comes from the value, not from the rounded units, so -0.001 at precision 2
        // gives "-0.00" as printf does.
        if (std::signbit(value)) *p++ = '-';
        // Six decimals (the track records' numbers) divide by a constant.
        unsigned long long whole = precision == 6 ? units / 1000000 : units / unit;
        auto frac = static_cast<unsigned>(precision == 6 ? units % 1000000 : units % unit);
        if (whole < 10) {   // the usual degrees and minutes: up to three digits
            *p++ = static_cast<char>('0' + whole);
        } else if (whole < 100) {
            put_two_digits(p, static_cast<unsigned>(whole));
            p += 2;
        } else if (whole < 1000) {
            *p++ = static_cast<char>('0' + whole / 100);
            put_two_digits(p, static_cast<unsigned>(whole % 100));
            p += 2;
        } else {
            p = std::to_chars(p, out + kFixedCharsMax, whole).ptr;
        }
        if (precision > 0) {
            *p++ = '.';
            if (precision == 6) {
                // Fixed pairs keep the leading zeros: 12.045678 has frac 45678, split into 4, 56
                // and 78 and written "045678".
                put_two_digits(p, static_cast<unsigned>(frac / 10000));
                put_two_digits(p + 2, static_cast<unsigned>(frac / 100 % 100));
                put_two_digits(p + 4, static_cast<unsigned>(frac % 100));
            } else {
                // The fraction's digits from the right, two at a time.
                char* q = p + precision;
                int left = precision;
                for (; left >= 2; left -= 2) {
                    q -= 2;
                    put_two_digits(q, static_cast<unsigned>(frac % 100));
                    frac /= 100;
                }
                // An odd precision leaves one leading digit. At precision 3, frac 45 writes "45"
                // and then '0' before it.
                if (left > 0) *--q = static_cast<char>('0' + frac);
            }
            p += precision;
        }
        return static_cast<size_t>(p - out);
    }
    // The longest result here is a sign, 309 whole digits, the point and 60 decimals: 371
    // characters, within kFixedCharsMax.
    if (std::isfinite(value) && precision >= 0 && precision <= 60) {
        auto res = std::to_chars(out, out + kFixedCharsMax, value, std::chars_format::fixed, precision);
        if (res.ec == std::errc()) return static_cast<size_t>(res.ptr - out);
    }
    // Infinities, NaN and other precisions are left to printf; the copy is cut to the room that
    // out has.
    std::string text = fmt("%.*f", precision, value);
    size_t n = std::min(text.size(), kFixedCharsMax);
    std::memcpy(out, text.data(), n);
    return n;
}

namespace {

// Writes the digits of v ending at end, at least `width` of them (zero-filled);
// returns where they begin.
char* put_digits(char* end, unsigned long long v, int width) {
    char* p = end;
    // Takes pairs from the right while more than two digits or places remain. For 7 in width 4 it
    // writes "07" once, leaving 0 and width 2, and the next branch adds "00".
    while (v >= 100 || width > 2) {
        const char* pair = kDigitPairs + 2 * (v % 100);
        *--p = pair[1];
        *--p = pair[0];
        v /= 100;
        width -= 2;
    }
    // Zero with width 0 would write nothing, so callers that need a digit pass at least 1.
    if (v >= 10 || width == 2) {
        *--p = kDigitPairs[2 * v + 1];
        *--p = kDigitPairs[2 * v];
    } else if (v > 0 || width == 1) {
        *--p = static_cast<char>('0' + v);
    }
    return p;
}

}  // namespace

void append_fixed(std::string& out, double value, int precision, int width, bool zero_pad) {
    // printf also gives a negative width its meaning of left alignment, which the code below does
    // not handle.
    if (!std::isfinite(value) || precision < 0 || precision > 60 || width < 0 || width > 400) {
        out += fmt(zero_pad ? "%0*.*f" : "%*.*f", width, precision, value);
        return;
    }
    char buf[512];
    size_t n = 0;
    unsigned long long units = 0;
    if (fixed_units(std::fabs(value), precision, units)) {
        // Built from the right: the fraction's digits, the point, the whole part.
        static const unsigned long long kUnit[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
        unsigned long long whole = 0, frac = 0;
        switch (precision) {   // constant divisors for the usual precisions
        case 4: whole = units / 10000, frac = units % 10000; break;
        case 6: whole = units / 1000000, frac = units % 1000000; break;
        default: whole = units / kUnit[precision], frac = units % kUnit[precision]; break;
        }
        // 40 bytes are ample: at most ten whole digits, a point, six decimals and a sign.
        char* end = buf + 40;
        char* p = end;
        if (precision > 0) {
            p = put_digits(p, frac, precision);
            *--p = '.';
        }
        p = put_digits(p, whole, 1);
        if (std::signbit(value)) *--p = '-';
        n = static_cast<size_t>(end - p);
        if (width == 0) {
            out.append(p, n);
            return;
        }
        // The padding below expects the text at the start of buf. The two ranges can overlap,
        // hence memmove.
        std::memmove(buf, p, n);
    } else {
        auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
        if (res.ec != std::errc()) {
            out += fmt(zero_pad ? "%0*.*f" : "%*.*f", width, precision, value);
            return;
        }
        n = static_cast<size_t>(res.ptr - buf);
    }
    // Compared before subtracting, as the unsigned difference would wrap for a number wider than
    // its field. Such a number is appended whole.
    size_t pad = static_cast<size_t>(width) > n ? static_cast<size_t>(width) - n : 0;
    if (pad == 0) {
        out.append(buf, n);
    } else if (zero_pad) {
        // The zeros go between sign and digits: -3.5 at precision 2 and width 7 is "-3.50" with a
        // pad of 2, giving "-003.50".
        size_t sign = buf[0] == '-' ? 1 : 0;
        out.append(buf, sign);
        out.append(pad, '0');
        out.append(buf + sign, n - sign);
    } else {
        out.append(pad, ' ');
        out.append(buf, n);
    }
}

void append_int(std::string& out, long value, int width) {
    char buf[24];
    // Non-negative values in fields of up to 20: the digits right-aligned in
    // a zero-filled field, appended at once.
    if (value >= 0 && width <= 20) {
        char* end = buf + sizeof buf;
        // A width of 0 or less counts as 1, so the value 0 still prints "0".
        char* p = put_digits(end, static_cast<unsigned long long>(value), width > 1 ? width : 1);
        out.append(p, static_cast<size_t>(end - p));
        return;
    }
    // Negative values and wider fields. The width counts the sign: -5 in width 3 has n = 2 and one
    // zero of padding, giving "-05".
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    size_t n = static_cast<size_t>(res.ptr - buf);
    size_t pad = width > 0 && static_cast<size_t>(width) > n ? static_cast<size_t>(width) - n : 0;
    size_t sign = buf[0] == '-' ? 1 : 0;
    out.append(buf, sign);
    out.append(pad, '0');
    out.append(buf + sign, n - sign);
}
