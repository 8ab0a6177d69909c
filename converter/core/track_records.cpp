#include "converter/core/track_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/text/helpers.h"

namespace {

// Layout: kind, 0x01, flags, latitude and longitude as counts of 10^-6
// degrees (8 bytes each, little-endian), the track line's colour, thickness
// and style (a byte each), then the date: year (2 bytes), month, day, hour,
// minute, second when it is a date text of the usual shape that those give
// back exactly, else its length (a byte) and its text; then the date mark's
// offset (4 bytes) when there is one.
enum : uint8_t { kLatNegative = 1, kLonNegative = 2, kDateFields = 4, kDateMark = 8 };
constexpr size_t kFixedPart = 22;
constexpr size_t kDateTextMax = 200;   // a longer date text keeps the text record

void put_u64(char* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(v >> (8 * i));
}
uint64_t get_u64(const char* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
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
    return std::memcmp(back, t.data(), 24) == 0;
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
    if (date.size() > kDateTextMax || date.find(';') != std::string::npos) return 0;
    uint8_t flags = 0;
    if (std::signbit(c.lat)) flags |= kLatNegative;
    if (std::signbit(c.lon)) flags |= kLonNegative;
    int f[6];
    const bool fields = date_fields(date, f);
    if (fields) flags |= kDateFields;
    if (c.local_date) flags |= kDateMark;
    char* p = out;
    *p++ = kind;
    *p++ = '\x01';
    *p++ = static_cast<char>(flags);
    put_u64(p, lat);
    put_u64(p + 8, lon);
    p += 16;
    for (int v : line) *p++ = static_cast<char>(v);
    if (fields) {
        *p++ = static_cast<char>(f[0] & 0xff);
        *p++ = static_cast<char>(f[0] >> 8);
        for (int i = 1; i < 6; ++i) *p++ = static_cast<char>(f[i]);
    } else {
        *p++ = static_cast<char>(date.size());
        std::memcpy(p, date.data(), date.size());
        p += date.size();
    }
    if (flags & kDateMark) {
        const auto o = static_cast<uint32_t>(c.local_offset);
        for (int i = 0; i < 4; ++i) *p++ = static_cast<char>(o >> (8 * i));
    }
    // The record never ends in a NUL, which would announce a detail.
    *p++ = '\x02';
    return static_cast<size_t>(p - out);
}

void binary_track_position(std::string_view r, double& lat, double& lon) {
    if (r.size() < kFixedPart) {
        lat = lon = 0.0;
        return;
    }
    const unsigned flags = byte_at(r, 2);
    lat = static_cast<double>(get_u64(r.data() + 3)) / 1e6;
    lon = static_cast<double>(get_u64(r.data() + 11)) / 1e6;
    if (flags & kLatNegative) lat = -lat;
    if (flags & kLonNegative) lon = -lon;
}

void decode_track_point(std::string_view r) {
    Item& c = cur_item;
    binary_track_position(r, c.lat, c.lon);
    if (r.size() < kFixedPart) return;
    const unsigned flags = byte_at(r, 2);
    c.track_colour = static_cast<int>(byte_at(r, 19));
    c.track_thickness = static_cast<int>(byte_at(r, 20));
    c.track_style = static_cast<int>(byte_at(r, 21));
    size_t at = kFixedPart;
    if (flags & kDateFields) {
        if (r.size() < at + 7) return;
        const int year = static_cast<int>(byte_at(r, at) | byte_at(r, at + 1) << 8);
        const int f[5] = {static_cast<int>(byte_at(r, at + 2)), static_cast<int>(byte_at(r, at + 3)),
                          static_cast<int>(byte_at(r, at + 4)), static_cast<int>(byte_at(r, at + 5)),
                          static_cast<int>(byte_at(r, at + 6))};
        at += 7;
        // The text of the last date loaded, its seconds aside: a track's
        // points mostly differ in them alone.
        thread_local int last[5] = {-1, -1, -1, -1, -1};
        thread_local char text[24];
        if (!(last[0] == year && last[1] == f[0] && last[2] == f[1] && last[3] == f[2] && last[4] == f[3])) {
            date_text_of(text, year, f[0], f[1], f[2], f[3], f[4]);
            last[0] = year, last[1] = f[0], last[2] = f[1], last[3] = f[2], last[4] = f[3];
        } else {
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
