// SPDX-License-Identifier: MIT
// Text helpers of the database builder: trimming, field splitting, strict
// number parsing, a checked printf into std::string, and the folding of text
// into the characters the database fields can hold.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dbbuild/lines.h"

namespace dbbuild {

std::string_view trimmed(std::string_view text);
std::string upper(std::string_view text);

// Splits at every separator; an empty field between two separators counts.
// The fields point into text.
std::vector<std::string_view> split(std::string_view text, char separator);

// No line of the FCC's files comes near this; a longer line is skipped unread.
constexpr size_t kMaxLineBytes = 65536;

// A field that the FCC leaves empty: blank, or a lone "-".
bool isAbsent(std::string_view field);

// A decimal number: optional sign, digits with an optional decimal point
// ("74." and ".5" are numbers), nothing else. False for anything else.
bool parseDecimal(std::string_view text, double& value);
// Unsigned decimal digits only, at most 10 of them.
bool parseUnsigned(std::string_view text, uint64_t& value);

// printf into a std::string through vsnprintf; the one formatting helper.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Printable ASCII of a field: UTF-8 letters of the Latin-1 range lose their
// accent (É -> E), control characters become spaces, any other byte outside
// ASCII becomes '?'. Runs of spaces are kept.
std::string foldToAscii(std::string_view text);

// Calls fn(line, where) for every line of a hand-written list file that is
// neither empty nor a "#" comment, trimmed; `where` is "path:line number".
// A line longer than kMaxLineBytes goes to tooLong(where, length) instead.
// False when the input could not be read to its end (reader.error() says why).
template <typename Fn, typename TooLong>
bool forEachListLine(LineReader& reader, const std::string& path, Fn fn, TooLong tooLong)
{
    for (;;) {
        std::string_view line;
        size_t length = 0;
        LineReader::Read got = reader.next(line, length);
        if (got == LineReader::Read::end)
            return true;
        if (got == LineReader::Read::failed)
            return false;
        if (got == LineReader::Read::tooLong) {
            tooLong(format("%s:%zu", path.c_str(), reader.number()), length);
            continue;
        }
        std::string_view t = trimmed(line);
        if (t.empty() || t[0] == '#')
            continue;
        fn(t, format("%s:%zu", path.c_str(), reader.number()));
    }
}

// Rounds half away from zero; false when the value does not fit 16 bits.
bool roundToInt16(double value, int16_t& out);

}  // namespace dbbuild
