// SPDX-License-Identifier: MIT
#include "converter/core/track_records.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/text/helpers.h"

namespace {

// Layout: kind, flags (their high bit set: a text record has its ';'
// there), latitude and longitude as counts of 10^-6 degrees (5 bytes each,
// little-endian: the counts stay below 10^11), the track line's colour,
// thickness and style (a byte each), then the date: month, day, hour,
// minute, second, year (2 bytes, high byte last) when it is a date text of
// the usual shape that those give back exactly, else its length (a byte) and
// its text; then the date mark's offset (4 bytes) when there is one; and a
// byte 02h when the record would otherwise end in a NUL (which announces a
// detail).
enum : uint8_t { kBinary = 0x80, kLatNegative = 1, kLonNegative = 2, kDateFields = 4, kDateMark = 8 };
constexpr size_t kUnitBytes = 5;
constexpr size_t kFixedPart = 2 + 2 * kUnitBytes + 3;
constexpr size_t kDateTextMax = 200;   // a longer date text keeps the text record

// Writes 8 bytes at p, of which the record keeps kUnitBytes (the rest is
// written over or past its end, within the caller's room).
void put_units(char* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 8);
    } else {
        for (size_t i = 0; i < kUnitBytes; ++i) p[i] = static_cast<char>(v >> (8 * i));
    }
}
uint64_t get_units(const char* p) {
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, kUnitBytes);
    } else {
        for (size_t i = 0; i < kUnitBytes; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    }
    return v;
}
unsigned byte_at(std::string_view r, size_t i) { return static_cast<unsigned char>(r[i]); }

// The date text of these fields, as the store rebuilds one.
void date_text_of(char* out, int year, int month, int day, int hour, int minute, int second) {
    std::memcpy(out, weekday_name(day_of_week(day, month, year)), 3);
    out[3] = ' ';
    std::memcpy(out + 4, month_name(month), 3);
    out[7] = ' ';
    put_two_digits(out + 8, static_cast<unsigned>(day));
    out[10] = ' ';
    put_two_digits(out + 11, static_cast<unsigned>(hour));
    out[13] = ':';
    put_two_digits(out + 14, static_cast<unsigned>(minute));
    out[16] = ':';
    put_two_digits(out + 17, static_cast<unsigned>(second));
    out[19] = ' ';
    put_two_digits(out + 20, static_cast<unsigned>(year / 100));
    put_two_digits(out + 22, static_cast<unsigned>(year % 100));
}

// The fields of a date text of the usual shape that they give back exactly.
bool date_fields(const std::string& t, int f[6]) {
    if (t.size() != 24) return false;
    // The last text found so: a track's dates mostly share their day with
    // the one before, and a clock of digits gives back its own digits.
    thread_local char last[24] = {};
    thread_local int last_fields[6] = {};
    if (std::memcmp(t.data(), last, 11) == 0 && std::memcmp(t.data() + 19, last + 19, 5) == 0 && last[0] != '\0' &&
        t[13] == ':' && t[16] == ':') {
        auto d = [&](size_t i) { return static_cast<unsigned>(t[i] - '0'); };
        if (d(11) < 10 && d(12) < 10 && d(14) < 10 && d(15) < 10 && d(17) < 10 && d(18) < 10) {
            std::memcpy(f, last_fields, 3 * sizeof(int));
            f[3] = static_cast<int>(d(11) * 10 + d(12));
            f[4] = static_cast<int>(d(14) * 10 + d(15));
            f[5] = static_cast<int>(d(17) * 10 + d(18));
            return true;
        }
    }
    auto digit = [&](size_t i) { return t[i] >= '0' && t[i] <= '9'; };
    for (size_t i : {8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22, 23})
        if (!digit(i)) return false;
    auto two = [&](size_t i) { return (t[i] - '0') * 10 + (t[i + 1] - '0'); };
    const int month = month_number(std::string_view(t).substr(4, 3));
    f[0] = two(20) * 100 + two(22);
    f[1] = month;
    f[2] = two(8);
    f[3] = two(11);
    f[4] = two(14);
    f[5] = two(17);
    if (month == 0 || f[0] < 1000) return false;
    char back[24];
    date_text_of(back, f[0], f[1], f[2], f[3], f[4], f[5]);
    if (std::memcmp(back, t.data(), 24) != 0) return false;
    std::memcpy(last, back, 24);
    std::memcpy(last_fields, f, sizeof last_fields);
    return true;
}

}  // namespace

size_t encode_track_point(char kind, char* out) {
    const Item& c = cur_item;
    unsigned long long lat = 0, lon = 0;
    const int line[3] = {c.track_colour, c.track_thickness, c.track_style};
    for (int v : line)
        if (v < 0 || v > 255) return 0;
    if (!fixed_units(std::fabs(c.lat), 6, lat) || !fixed_units(std::fabs(c.lon), 6, lon)) return 0;
    const std::string& date = c.date_text;
    int f[6];
    const bool fields = date_fields(date, f);
    if (!fields && (date.size() > kDateTextMax || date.find(';') != std::string::npos)) return 0;
    uint8_t flags = kBinary;
    if (std::signbit(c.lat)) flags |= kLatNegative;
    if (std::signbit(c.lon)) flags |= kLonNegative;
    if (fields) flags |= kDateFields;
    if (c.local_date) flags |= kDateMark;
    char* p = out;
    *p++ = kind;
    *p++ = static_cast<char>(flags);
    put_units(p, lat);
    put_units(p + kUnitBytes, lon);
    p += 2 * kUnitBytes;
    p[0] = static_cast<char>(line[0]);
    p[1] = static_cast<char>(line[1]);
    p[2] = static_cast<char>(line[2]);
    p += 3;
    if (fields) {
        for (int i = 1; i < 6; ++i) *p++ = static_cast<char>(f[i]);
        *p++ = static_cast<char>(f[0] & 0xff);
        *p++ = static_cast<char>(f[0] >> 8);   // a year of four digits: never 0
    } else {
        *p++ = static_cast<char>(date.size());
        std::memcpy(p, date.data(), date.size());
        p += date.size();
    }
    if (flags & kDateMark) {
        const auto o = static_cast<uint32_t>(c.local_offset);
        for (int i = 0; i < 4; ++i) *p++ = static_cast<char>(o >> (8 * i));
    }
    if (p[-1] == '\0') *p++ = '\x02';
    return static_cast<size_t>(p - out);
}

void binary_track_position(std::string_view r, double& lat, double& lon) {
    if (r.size() < kFixedPart) {
        lat = lon = 0.0;
        return;
    }
    const unsigned flags = byte_at(r, 1);
    lat = static_cast<double>(get_units(r.data() + 2)) / 1e6;
    lon = static_cast<double>(get_units(r.data() + 2 + kUnitBytes)) / 1e6;
    if (flags & kLatNegative) lat = -lat;
    if (flags & kLonNegative) lon = -lon;
}

void decode_track_point(std::string_view r) {
    Item& c = cur_item;
    binary_track_position(r, c.lat, c.lon);
    if (r.size() < kFixedPart) return;
    const unsigned flags = byte_at(r, 1);
    c.track_colour = static_cast<int>(byte_at(r, kFixedPart - 3));
    c.track_thickness = static_cast<int>(byte_at(r, kFixedPart - 2));
    c.track_style = static_cast<int>(byte_at(r, kFixedPart - 1));
    size_t at = kFixedPart;
    if (flags & kDateFields) {
        if (r.size() < at + 7) return;
        const int f[5] = {static_cast<int>(byte_at(r, at)), static_cast<int>(byte_at(r, at + 1)),
                          static_cast<int>(byte_at(r, at + 2)), static_cast<int>(byte_at(r, at + 3)),
                          static_cast<int>(byte_at(r, at + 4))};
        const int year = static_cast<int>(byte_at(r, at + 5) | byte_at(r, at + 6) << 8);
        at += 7;
        // The text of the last day loaded, with this clock: a track's points
        // mostly share their day.
        thread_local int last[3] = {-1, -1, -1};
        thread_local char text[24];
        if (!(last[0] == year && last[1] == f[0] && last[2] == f[1])) {
            date_text_of(text, year, f[0], f[1], f[2], f[3], f[4]);
            last[0] = year, last[1] = f[0], last[2] = f[1];
        } else {
            put_two_digits(text + 11, static_cast<unsigned>(f[2]));
            put_two_digits(text + 14, static_cast<unsigned>(f[3]));
            put_two_digits(text + 17, static_cast<unsigned>(f[4]));
        }
        if (c.date_text.size() == 24) std::memcpy(c.date_text.data(), text, 24);
        else c.date_text.assign(text, 24);
        c.year = year;
        c.month = f[0];
        c.day = f[1];
        c.hour = f[2];
        c.minute = f[3];
        c.second = f[4];
    } else {
        if (r.size() < at + 1) return;
        const size_t n = byte_at(r, at);
        const std::string_view date = r.substr(at + 1, n);
        at += 1 + date.size();
        if (!date.empty()) {
            c.date_text.assign(date);
            parse_date_text(c.date_text);
        }
    }
    c.local_date = false;
    c.local_offset = 0;
    if ((flags & kDateMark) && r.size() >= at + 4) {
        uint32_t o = 0;
        for (size_t i = 0; i < 4; ++i) o |= static_cast<uint32_t>(byte_at(r, at + i)) << (8 * i);
        c.local_date = true;
        c.local_offset = std::clamp(static_cast<int>(static_cast<int32_t>(o)), -86400, 86400);
    }
}

std::string track_record_text(std::string_view record) {
    if (!is_binary_track(record)) return std::string(record);
    const Item saved = cur_item;
    decode_track_point(record);
    std::string t(1, record[0]);
    t += ";;!";
    append_fixed(t, cur_item.lat, 6);
    t += ';';
    append_fixed(t, cur_item.lon, 6);
    t += ';';
    for (int v : {cur_item.track_colour, cur_item.track_thickness, cur_item.track_style}) {
        append_int(t, v);
        t += ';';
    }
    t += cur_item.date_text;
    t += ';';
    if (cur_item.local_date) {
        t += 'z';
        append_int(t, cur_item.local_offset);
        t += ';';
    }
    cur_item = saved;
    return t;
}

std::string_view TrackTable::throw_range() { throw std::out_of_range("track record"); }

char* TrackTable::reserve_record(size_t n) {
    if (n > kLengthMask) throw std::length_error("track record");
    if (blocks_.empty() || used_ + n > last_size_) {
        // A new block; a record larger than a block gets one of its own size
        // (its offset is then 0, the block still one place).
        last_size_ = std::max(kBlock, n);
        blocks_.emplace_back(new char[last_size_]);
        used_ = 0;
    }
    return blocks_.back().get() + used_;
}

void TrackTable::commit_record(size_t used) {
    const uint64_t at = (static_cast<uint64_t>(blocks_.size() - 1) << kOffsetBits) | used_;
    places_.push_back(at << kLengthBits | used);
    used_ += used;
}
