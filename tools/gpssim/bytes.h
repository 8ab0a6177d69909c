// SPDX-License-Identifier: MIT
// Little-endian field helpers and a checked printf into std::string, used by every part
// of the receiver simulator. Reads outside a buffer give 0; writes grow the buffer.
#pragma once
#include <bit>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gpssim {

using Bytes = std::vector<std::uint8_t>;

inline std::uint8_t get_u8(const Bytes& b, std::size_t at) { return at < b.size() ? b[at] : 0; }
inline std::uint16_t get_u16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(get_u8(b, at) | (get_u8(b, at + 1) << 8));
}
inline std::uint32_t get_u32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(get_u16(b, at)) |
           (static_cast<std::uint32_t>(get_u16(b, at + 2)) << 16);
}
inline std::uint64_t get_u64(const Bytes& b, std::size_t at) {
    return static_cast<std::uint64_t>(get_u32(b, at)) |
           (static_cast<std::uint64_t>(get_u32(b, at + 4)) << 32);
}
inline std::int32_t get_i32(const Bytes& b, std::size_t at) {
    return static_cast<std::int32_t>(get_u32(b, at));
}
inline std::int16_t get_i16(const Bytes& b, std::size_t at) {
    return static_cast<std::int16_t>(get_u16(b, at));
}
inline float get_f32(const Bytes& b, std::size_t at) { return std::bit_cast<float>(get_u32(b, at)); }
inline double get_f64(const Bytes& b, std::size_t at) { return std::bit_cast<double>(get_u64(b, at)); }

inline void put_u8(Bytes& b, std::size_t at, std::uint8_t v) {
    if (b.size() < at + 1) b.resize(at + 1, 0);
    b[at] = v;
}
inline void put_u16(Bytes& b, std::size_t at, std::uint16_t v) {
    put_u8(b, at, static_cast<std::uint8_t>(v & 0xFF));
    put_u8(b, at + 1, static_cast<std::uint8_t>(v >> 8));
}
inline void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
    put_u16(b, at, static_cast<std::uint16_t>(v & 0xFFFF));
    put_u16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
inline void put_u64(Bytes& b, std::size_t at, std::uint64_t v) {
    put_u32(b, at, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
    put_u32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}
inline void put_i32(Bytes& b, std::size_t at, std::int32_t v) { put_u32(b, at, static_cast<std::uint32_t>(v)); }
inline void put_f32(Bytes& b, std::size_t at, float v) { put_u32(b, at, std::bit_cast<std::uint32_t>(v)); }
inline void put_f64(Bytes& b, std::size_t at, double v) { put_u64(b, at, std::bit_cast<std::uint64_t>(v)); }

// Text of `n` bytes at `at` (bytes outside the buffer count as blanks), cut at the first
// zero byte, trailing blanks removed.
std::string get_text(const Bytes& b, std::size_t at, std::size_t n);
// Writes `text` blank-padded (or cut) to `n` bytes at `at`.
void put_text(Bytes& b, std::size_t at, std::size_t n, const std::string& text);

std::string strprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vstrprintf(const char* fmt, std::va_list ap) __attribute__((format(printf, 1, 0)));
// "0a 02 07 00": the bytes as hex pairs separated by one blank.
std::string hex_bytes(const Bytes& b);

}  // namespace gpssim
