// SPDX-License-Identifier: MIT
// Framing and unframing of Garmin link records.
#include "link.h"

#include <cstdio>

namespace gpssim {

namespace {
// A frame never holds more than 255 data bytes; anything longer is noise.
constexpr std::size_t max_frame = 2 + 255 + 1;

bool finish_frame(Unframer& u, Frame& out) {
    out = Frame{};
    out.raw = u.buf;
    const Bytes& b = u.buf;
    if (b.size() < 3) {
        out.problem = "frame too short";
        if (!b.empty()) out.record.id = b[0];
        return true;
    }
    out.record.id = b[0];
    unsigned sum = 0;
    for (std::uint8_t x : b) sum += x;
    if ((sum & 0xFF) != 0) {
        out.problem = "bad checksum";
        return true;
    }
    if (b[1] != b.size() - 3) {
        out.problem = strprintf("size byte %u but %zu data bytes", b[1], b.size() - 3);
        return true;
    }
    out.record.data.assign(b.begin() + 2, b.end() - 1);
    out.ok = true;
    return true;
}
}  // namespace

std::string get_text(const Bytes& b, std::size_t at, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t c = at + i < b.size() ? b[at + i] : ' ';
        if (c == 0) break;
        s.push_back(static_cast<char>(c));
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

void put_text(Bytes& b, std::size_t at, std::size_t n, const std::string& text) {
    for (std::size_t i = 0; i < n; ++i)
        put_u8(b, at + i, i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ');
}

std::string vstrprintf(const char* fmt, std::va_list ap) {
    std::va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(s.data(), s.size(), fmt, ap);
    s.resize(static_cast<std::size_t>(n));
    return s;
}

std::string strprintf(const char* fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    std::string s = vstrprintf(fmt, ap);
    va_end(ap);
    return s;
}

std::string hex_bytes(const Bytes& b) {
    std::string s;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i) s.push_back(' ');
        s += strprintf("%02x", b[i]);
    }
    return s;
}

Bytes record_bytes(const Record& r) {
    Bytes b;
    b.reserve(r.data.size() + 2);
    b.push_back(r.id);
    b.push_back(static_cast<std::uint8_t>(r.data.size() & 0xFF));
    b.insert(b.end(), r.data.begin(), r.data.end());
    return b;
}

std::uint8_t record_checksum(const Bytes& rb) {
    unsigned sum = 0;
    for (std::uint8_t x : rb) sum += x;
    return static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
}

Bytes frame_bytes(const Bytes& rb, std::uint8_t checksum) {
    Bytes f;
    f.reserve(rb.size() * 2 + 6);
    f.push_back(DLE);
    auto put = [&f](std::uint8_t x) {
        f.push_back(x);
        if (x == DLE) f.push_back(DLE);
    };
    for (std::uint8_t x : rb) put(x);
    put(checksum);
    f.push_back(DLE);
    f.push_back(ETX);
    return f;
}

void unframer_reset(Unframer& u) {
    u.state = Unframer::State::idle;
    u.buf.clear();
    u.junk = 0;
}

bool unframer_feed(Unframer& u, std::uint8_t b, Frame& out) {
    switch (u.state) {
    case Unframer::State::idle:
        if (b == DLE) {
            u.state = Unframer::State::in_frame;
            u.buf.clear();
        } else {
            ++u.junk;
        }
        return false;
    case Unframer::State::in_frame:
        if (b == DLE) {
            u.state = Unframer::State::after_dle;
            return false;
        }
        u.buf.push_back(b);
        if (u.buf.size() > max_frame) {
            finish_frame(u, out);
            out.ok = false;
            out.problem = "frame too long";
            u.state = Unframer::State::idle;
            u.buf.clear();
            return true;
        }
        return false;
    case Unframer::State::after_dle:
        if (b == DLE) {
            u.buf.push_back(DLE);
            u.state = Unframer::State::in_frame;
            return false;
        }
        if (b == ETX) {
            if (u.buf.empty()) {
                // The tail of a frame whose start was lost: wait for the next DLE.
                u.state = Unframer::State::idle;
                return false;
            }
            finish_frame(u, out);
            u.state = Unframer::State::idle;
            u.buf.clear();
            u.junk = 0;
            return true;
        }
        // A lone DLE inside a frame: the previous frame was cut off and this DLE
        // started the next one.
        if (u.buf.empty()) {
            u.buf.push_back(b);
            u.state = Unframer::State::in_frame;
            return false;
        }
        finish_frame(u, out);
        out.ok = false;
        out.problem = "frame cut off by a new DLE";
        u.buf.clear();
        u.buf.push_back(b);
        u.state = Unframer::State::in_frame;
        return true;
    }
    return false;
}

}  // namespace gpssim
