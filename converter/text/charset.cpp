// SPDX-License-Identifier: MIT
#include "converter/text/charset.h"

#include <cstdint>
#include <cstring>

namespace {

// The characters of windows-1252 80h-9Fh; 0 where the code page has none.
constexpr char32_t kHigh1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Code page 437 80h-FFh in windows-1252; '?' where windows-1252 has not the
// character (the box drawing and most Greek and mathematical signs). B0h is
// the exception: see cp437_to_cp1252.
constexpr unsigned char kCp437To1252[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, '?',  0x83,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, '?',  0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0xB0, '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',
    '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',
    '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',
    '?',  0xDF, '?',  '?',  '?',  '?',  0xB5, '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',
    '?',  0xB1, '?',  '?',  '?',  '?',  0xF7, '?',  0xB0, '?',  0xB7, '?',  '?',  0xB2, '?',  0xA0};

// The windows-1252 byte of a character; '?' when there is none.
char cp1252_byte(char32_t c) {
    // ASCII and U+00A0-U+00FF have the same number in windows-1252. U+0080-U+009F must not pass
    // here, because those bytes stand for other characters; the table holds none of them, so they
    // end as '?'.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    // The index is the byte less 80h: U+2122 sits at index 25 and gives 99h.
    for (unsigned i = 0; i < 32; ++i)
        if (kHigh1252[i] == c && c != 0) return static_cast<char>(0x80 + i);
    return '?';
}

// The character of the UTF-8 sequence at text[i] and its length; length 0
// when the sequence is broken (cut short, overlong, a surrogate, past
// U+10FFFF, or a byte that starts none).
struct Decoded {
    // Test length, not c, for failure: a NUL in the text decodes to c 0 with length 1.
    char32_t c;
    size_t length;
};

// Needs i < text.size(), since the first byte is read before any length check; the callers' loops
// see to that.
Decoded decode(std::string_view text, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char b = at(0);
    if (b < 0x80) return {b, 1};
    size_t n;
    char32_t c;
    unsigned char low = 0x80, high = 0xBF;   // the range of the second byte
    // C0h and C1h could only start overlong forms of ASCII, so they fall through to the failure
    // branch with the stray continuation bytes.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, c = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, c = b & 0x0Fu;
        // E0h 80h-9Fh would be an overlong form of a character below U+0800.
        if (b == 0xE0) low = 0xA0;
        // EDh A0h would already be U+D800, the first surrogate.
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, c = b & 0x07u;
        if (b == 0xF0) low = 0x90;
        // F4h 90h would be U+110000, one past the last character.
        if (b == 0xF4) high = 0x8F;
    } else {
        return {0, 0};
    }
    if (i + n > text.size()) return {0, 0};
    for (size_t k = 1; k < n; ++k) {
        const unsigned char t = at(k);
        if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF)) return {0, 0};
        // Each continuation byte adds six bits: E2h 82h ACh goes 2h, 82h, 20ACh.
        c = (c << 6) | (t & 0x3Fu);
    }
    return {c, n};
}

}  // namespace

// ORs the bytes together eight at a time and tests the top bits once at the end; empty text gives
// true.
bool ascii_only(std::string_view text) {
    const char* p = text.data();
    size_t n = text.size();
    uint64_t any = 0;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        // memcpy because p need not be aligned for a 64-bit read.
        std::memcpy(&w, p, 8);
        any |= w;
    }
    for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
    return (any & 0x8080808080808080ULL) == 0;
}

bool valid_utf8_prefix(std::string_view text, size_t max_chars, size_t* bytes) {
    size_t i = 0;
    for (size_t count = 0; i < text.size() && count < max_chars; ++count) {
        const Decoded d = decode(text, i);
        // A sequence cut off by the end of the text fails too if max_chars reaches it, and *bytes
        // then stays unset.
        if (d.length == 0) return false;
        i += d.length;
    }
    if (bytes) *bytes = i;
    return true;
}

std::string utf8_to_cp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const Decoded d = decode(utf8, i);
        if (d.length == 0) {
            out += '?';
            ++i;
        } else {
            out += cp1252_byte(d.c);
            i += d.length;
        }
    }
    return out;
}

std::string cp437_to_cp1252(std::string_view cp437) {
    std::string out(cp437);
    for (char& ch : out) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) ch = static_cast<char>(kCp437To1252[c - 0x80]);
    }
    return out;
}

char32_t cp1252_char(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? kHigh1252[byte - 0x80] : byte;
}

void append_cp1252_as_utf8(std::string& out, std::string_view cp1252) {
    for (char ch : cp1252) {
        const char32_t c = cp1252_char(static_cast<unsigned char>(ch));
        if (c < 0x80) {
            // cp1252_char returns 0 both for a real NUL and for a byte without a character; ch
            // tells them apart.
            out += c == 0 && ch != '\0' ? '?' : ch;
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes are enough, as the table goes no higher than U+2122: 80h becomes E2h 82h
            // ACh.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

std::string cp1252_to_utf8(std::string_view cp1252) {
    if (ascii_only(cp1252)) return std::string(cp1252);
    std::string out;
    // Only an estimate: a byte can grow to three, and the string then reallocates.
    out.reserve(cp1252.size() + cp1252.size() / 2);
    append_cp1252_as_utf8(out, cp1252);
    return out;
}

bool cp1252_letter(unsigned char b) {
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) return true;
    switch (b) {
    // fold_to_ascii has a replacement for each of these bytes; keep the two lists in step.
    case 0x83: case 0x8A: case 0x8C: case 0x8E: case 0x9A: case 0x9C: case 0x9E: case 0x9F:
    case 0xAA: case 0xB5: case 0xBA:
        return true;
    default:
        // D7h and F7h are the multiplication and division signs among the letters.
        return b >= 0xC0 && b != 0xD7 && b != 0xF7;
    }
}
