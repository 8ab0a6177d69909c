#include "converter/core/format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/converter/console.h"

std::string vfmt(const char* format, va_list args) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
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
    if (file && !text.empty()) std::fwrite(text.data(), 1, text.size(), file);
}

std::string upper(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool fixed_units(double magnitude, int precision, unsigned long long& units) {
    static const double kScale[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
    if (!(magnitude >= 0.0 && magnitude < 1e9) || precision < 0 || precision > 6) return false;   // also NaN
    double scaled = magnitude * kScale[precision];
    if (scaled >= 1e11) return false;
    // The scaling error is below 1e-5 of a unit here, so unless the scaled
    // value is within 1e-4 of a tie it is rounded by hand; truncation is the
    // floor of a non-negative value and the fraction is exact.
    auto whole = static_cast<unsigned long long>(scaled);
    double frac = scaled - static_cast<double>(whole);
    if (std::fabs(frac - 0.5) > 1e-4) {
        units = whole + (frac > 0.5 ? 1 : 0);
        return true;
    }
    // Near a tie: the exact decimal conversion, its digits read back.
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
        const unsigned unit = kUnit[precision];
        char* p = out;
        if (std::signbit(value)) *p++ = '-';
        unsigned long long whole = units / unit;
        if (whole < 1000) {   // the usual degrees and minutes: up to three digits
            if (whole >= 100) *p++ = static_cast<char>('0' + whole / 100);
            if (whole >= 10) *p++ = static_cast<char>('0' + whole / 10 % 10);
            *p++ = static_cast<char>('0' + whole % 10);
        } else {
            p = std::to_chars(p, out + kFixedCharsMax, whole).ptr;
        }
        if (precision > 0) {
            *p++ = '.';
            auto frac = static_cast<unsigned>(units % unit);
            for (int d = precision - 1; d >= 0; --d) {
                p[d] = static_cast<char>('0' + frac % 10);
                frac /= 10;
            }
            p += precision;
        }
        return static_cast<size_t>(p - out);
    }
    if (std::isfinite(value) && precision >= 0 && precision <= 60) {
        auto res = std::to_chars(out, out + kFixedCharsMax, value, std::chars_format::fixed, precision);
        if (res.ec == std::errc()) return static_cast<size_t>(res.ptr - out);
    }
    std::string text = fmt("%.*f", precision, value);
    size_t n = std::min(text.size(), kFixedCharsMax);
    std::memcpy(out, text.data(), n);
    return n;
}

void append_fixed(std::string& out, double value, int precision, int width, bool zero_pad) {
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
        unsigned long long whole = units / kUnit[precision], frac = units % kUnit[precision];
        char digits[40];
        char* end = digits + sizeof digits;
        char* p = end;
        for (int d = 0; d < precision; ++d) {
            *--p = static_cast<char>('0' + frac % 10);
            frac /= 10;
        }
        if (precision > 0) *--p = '.';
        do {
            *--p = static_cast<char>('0' + whole % 10);
            whole /= 10;
        } while (whole != 0);
        if (std::signbit(value)) *--p = '-';
        n = static_cast<size_t>(end - p);
        std::copy(p, end, buf);
    } else {
        auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
        if (res.ec != std::errc()) {
            out += fmt(zero_pad ? "%0*.*f" : "%*.*f", width, precision, value);
            return;
        }
        n = static_cast<size_t>(res.ptr - buf);
    }
    size_t pad = static_cast<size_t>(width) > n ? static_cast<size_t>(width) - n : 0;
    if (pad == 0) {
        out.append(buf, n);
    } else if (zero_pad) {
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
    // Small non-negative values in narrow fields, as in every position text:
    // the digits right-aligned in a zero-filled field, appended at once.
    if (value >= 0 && value < 10000 && width <= 4) {
        int digits = value < 10 ? 1 : value < 100 ? 2 : value < 1000 ? 3 : 4;
        int n = width > digits ? width : digits;
        auto v = static_cast<int>(value);
        for (int k = n - 1; k >= 0; --k) {
            buf[k] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        out.append(buf, static_cast<size_t>(n));
        return;
    }
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    size_t n = static_cast<size_t>(res.ptr - buf);
    size_t pad = width > 0 && static_cast<size_t>(width) > n ? static_cast<size_t>(width) - n : 0;
    size_t sign = buf[0] == '-' ? 1 : 0;
    out.append(buf, sign);
    out.append(pad, '0');
    out.append(buf + sign, n - sign);
}
