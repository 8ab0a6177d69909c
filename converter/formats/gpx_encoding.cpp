// SPDX-License-Identifier: MIT
// Single-byte encodings through glibc's iconv: each byte converted on its own
// to UTF-32, with the conversion's state flushed and reset after each one.
#include "converter/formats/gpx_encoding.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iconv.h>

namespace {

// The character of one byte: >= 0, -1 for none, -2 when the byte is not a
// character on its own.
long one_byte(iconv_t cd, unsigned char byte) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);   // the initial state
    char in = static_cast<char>(byte);
    char* in_at = &in;
    size_t in_left = 1;
    unsigned char out[16];
    char* out_at = reinterpret_cast<char*>(out);
    size_t out_left = sizeof out;
    if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1))
        return errno == EILSEQ ? -1 : -2;
    // Some converters hold a letter back until they see whether a combining
    // mark follows: the flush gives it.
    if (iconv(cd, nullptr, nullptr, &out_at, &out_left) == static_cast<size_t>(-1)) return -2;
    if (in_left != 0 || sizeof out - out_left != 4) return -2;
    const uint32_t c = out[0] | (uint32_t{out[1]} << 8) | (uint32_t{out[2]} << 16) | (uint32_t{out[3]} << 24);
    // The parser takes characters of the basic plane from a byte map only.
    return c <= 0xffff ? static_cast<long>(c) : -1;
}

}  // namespace

bool single_byte_map(const char* name, int (&map)[256]) {
    // The XML parser passes names of the XML grammar only (letters, digits,
    // '.', '_', '-'), so none carries iconv's "//" suffixes.
    iconv_t cd = iconv_open("UTF-32LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    bool single = true;
    for (int b = 0; b < 256 && single; ++b) {
        const long c = one_byte(cd, static_cast<unsigned char>(b));
        if (c == -2) single = false;
        else map[b] = static_cast<int>(c);
    }
    iconv_close(cd);
    return single;
}
