// SPDX-License-Identifier: MIT
#include "tools/dbbuild/text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace dbbuild {

std::string_view trimmed(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\r' || text[b] == '\n'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r' ||
                     text[e - 1] == '\n'))
        --e;
    return text.substr(b, e - b);
}

std::string upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        size_t p = text.find(separator, start);
        if (p == std::string_view::npos) {
            fields.emplace_back(text.substr(start));
            return fields;
        }
        fields.emplace_back(text.substr(start, p - start));
        start = p + 1;
    }
}

bool isAbsent(std::string_view field)
{
    std::string_view t = trimmed(field);
    return t.empty() || t == "-";
}

bool parseDecimal(std::string_view text, double& value)
{
    std::string_view t = trimmed(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
        negative = t[i] == '-';
        ++i;
    }
    double whole = 0, fraction = 0, scale = 1;
    int digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        whole = whole * 10 + (t[i] - '0');
        ++i;
        ++digits;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            fraction = fraction * 10 + (t[i] - '0');
            scale *= 10;
            ++i;
            ++digits;
        }
    }
    if (digits == 0 || digits > 15 || i != t.size())
        return false;
    value = whole + fraction / scale;
    if (negative)
        value = -value;
    return true;
}

bool parseUnsigned(std::string_view text, uint64_t& value)
{
    std::string_view t = trimmed(text);
    if (t.empty() || t.size() > 10)
        return false;
    uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    value = v;
    return true;
}

std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, again);
        out.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return out;
}

// Base letters of U+00C0 .. U+00FF; '?' where there is none.
static const char kLatin1Base[65] =
    "AAAAAAACEEEEIIII"   // C0-CF
    "DNOOOOO?OUUUUYTS"   // D0-DF
    "aaaaaaaceeeeiiii"   // E0-EF
    "dnooooo?ouuuuyty";  // F0-FF

std::string foldToAscii(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            out += ' ';
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c == 0xc3) && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xc0) == 0x80) {
            unsigned cp = 0xc0 + (static_cast<unsigned char>(text[i + 1]) & 0x3f);
            out += kLatin1Base[cp - 0xc0];
            ++i;
        } else {
            // Any other character: one '?' for the whole UTF-8 sequence.
            out += '?';
            while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xc0) == 0x80)
                ++i;
        }
    }
    return out;
}

bool roundToInt16(double value, int16_t& out)
{
    if (!std::isfinite(value))
        return false;
    double r = std::round(value);
    if (r < -32768.0 || r > 32767.0)
        return false;
    out = static_cast<int16_t>(r);
    return true;
}

}  // namespace dbbuild
