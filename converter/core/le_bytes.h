// SPDX-License-Identifier: MIT
// Little-endian numbers in byte blocks, shared by the binary file formats and
// the receiver records.
//   get_*(bytes, at)      reads at an offset. Reads are bounded: the bytes of
//                         a field that lie past the end of the block read as 0.
//   put_*(vector, at, x)  writes at an offset, growing the block when the
//                         field reaches past its end.
//   put_*(text, x)        appends to a byte string being built for output.
//   store_*(p, x)         writes at p, which has the field's room.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace le_bytes {

// ---- reading

inline uint8_t get_u8(std::span<const uint8_t> b, size_t at) { return at < b.size() ? b[at] : 0; }
inline uint16_t get_u16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(get_u8(b, at) | (get_u8(b, at + 1) << 8));
}
inline int16_t get_i16(std::span<const uint8_t> b, size_t at) {
    return static_cast<int16_t>(get_u16(b, at));
}
inline uint32_t get_u32(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(get_u16(b, at)) | (static_cast<uint32_t>(get_u16(b, at + 2)) << 16);
}
inline int32_t get_i32(std::span<const uint8_t> b, size_t at) {
    return static_cast<int32_t>(get_u32(b, at));
}
inline uint64_t get_u64(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint64_t>(get_u32(b, at)) | (static_cast<uint64_t>(get_u32(b, at + 4)) << 32);
}
inline float get_f32(std::span<const uint8_t> b, size_t at) {
    return std::bit_cast<float>(get_u32(b, at));
}
inline double get_f64(std::span<const uint8_t> b, size_t at) {
    return std::bit_cast<double>(get_u64(b, at));
}

// ---- writing at an offset

inline void put_u8(std::vector<uint8_t>& v, size_t at, uint8_t x) {
    if (at >= v.size()) v.resize(at + 1, 0);
    v[at] = x;
}
inline void put_u16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    put_u8(v, at, static_cast<uint8_t>(x & 0xff));
    put_u8(v, at + 1, static_cast<uint8_t>(x >> 8));
}
inline void put_u32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    put_u16(v, at, static_cast<uint16_t>(x & 0xffff));
    put_u16(v, at + 2, static_cast<uint16_t>(x >> 16));
}
inline void put_i32(std::vector<uint8_t>& v, size_t at, int32_t x) {
    put_u32(v, at, static_cast<uint32_t>(x));
}
inline void put_u64(std::vector<uint8_t>& v, size_t at, uint64_t x) {
    put_u32(v, at, static_cast<uint32_t>(x & 0xffffffff));
    put_u32(v, at + 4, static_cast<uint32_t>(x >> 32));
}
inline void put_f32(std::vector<uint8_t>& v, size_t at, float x) {
    put_u32(v, at, std::bit_cast<uint32_t>(x));
}
inline void put_f64(std::vector<uint8_t>& v, size_t at, double x) {
    put_u64(v, at, std::bit_cast<uint64_t>(x));
}

// ---- writing at a place with room

// The low Bytes bytes of x at p, least significant first.
template <int Bytes>
inline void store_le(uint8_t* p, uint64_t x) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &x, Bytes);
    } else {
        for (int k = 0; k < Bytes; ++k) p[k] = static_cast<uint8_t>(x >> (8 * k));
    }
}
inline void store_u32(uint8_t* p, uint32_t x) { store_le<4>(p, x); }
inline void store_f64(uint8_t* p, double x) { store_le<8>(p, std::bit_cast<uint64_t>(x)); }

// ---- appending

inline void put_u8(std::string& out, unsigned x) { out += static_cast<char>(x & 0xff); }
inline void put_u16(std::string& out, unsigned x) {
    put_u8(out, x);
    put_u8(out, x >> 8);
}
inline void put_u32(std::string& out, uint32_t x) {
    for (int shift = 0; shift < 32; shift += 8) put_u8(out, x >> shift);
}
inline void put_i32(std::string& out, int32_t x) { put_u32(out, static_cast<uint32_t>(x)); }
inline void put_u64(std::string& out, uint64_t x) {
    put_u32(out, static_cast<uint32_t>(x & 0xffffffff));
    put_u32(out, static_cast<uint32_t>(x >> 32));
}
inline void put_f64(std::string& out, double x) { put_u64(out, std::bit_cast<uint64_t>(x)); }
inline void put_bytes(std::string& out, std::span<const uint8_t> bytes) {
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
inline void put_zeros(std::string& out, size_t n) { out.append(n, '\0'); }

}  // namespace le_bytes
