// SPDX-License-Identifier: MIT
#include "converter/text/helpers.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/text/charset.h"

const char* const weekday_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

namespace {

const char* const kMonthNames[13] = {"Bad", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A double converted to a 64-bit integer, truncating toward zero; values out
// of range (and NaN) are clamped instead of being undefined.
int64_t trunc64(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9.2e18) return INT64_MAX;
    if (x <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(x);
}

int clamp_int(int64_t x) {
    return static_cast<int>(std::clamp<int64_t>(x, INT_MIN, INT_MAX));
}

int32_t clamp_i32(int64_t x) {
    return static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
}

// trunc(zone x 3600) of a time-zone offset, kept within a 32-bit range of seconds.
int64_t zone_seconds(double zone_hours) {
    return std::clamp<int64_t>(trunc64(zone_hours * 3600.0), INT32_MIN, INT32_MAX);
}

// White space as the C locale's isspace sees it.
bool is_blank_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The printed form's fields of a coordinate whose whole degrees fill their
// field exactly (below 100 or 1000) and whose minutes are not within 1e-4 of
// a rounding tie of their fourth decimal: the numbers "%c%02.0f %07.4f"
// prints, taken without printing. False (nothing set) for any other value,
// NaN too.
struct CoordinateFields {
    char hemi;
    int deg, min, frac;
    double minutes, seconds;
};

bool usual_coordinate(bool latitude, double x, char hemi_positive, char hemi_negative, CoordinateFields& f) {
    char hemi = hemi_positive;
    if (x < 0) {
        hemi = hemi_negative;
        x = -x;
    }
    if (!(x < (latitude ? 100.0 : 1000.0))) return false;
    int deg = static_cast<int>(x);   // trunc, as modf splits it
    // Adding 0.0 makes a negative zero (from -0.0) a plain zero and leaves
    // every other value as it is.
    double minutes = (x - deg) * 60.0 + 0.0;
    // "%07.4f" of minutes in [0, 60): as fixed_units rounds them.
    double scaled = minutes * 1e4;
    auto whole = static_cast<int>(scaled);
    double frac = scaled - whole;
    if (!(frac - 0.5 > 1e-4 || 0.5 - frac > 1e-4)) return false;   // near a tie: the general path decides
    auto units = static_cast<unsigned>(whole + (frac > 0.5 ? 1 : 0));
    f.hemi = hemi;
    f.deg = deg;
    f.min = static_cast<int>(units / 10000);
    f.frac = static_cast<int>(units % 10000);
    f.minutes = minutes;
    f.seconds = (minutes - static_cast<int>(minutes)) * 60.0;
    return true;
}

// Shared by format_lat and format_lon: print, then read the fields back from
// the printed text: degrees up to the blank, whole minutes up to the ".",
// the fraction from the four digits after it (so 60.0000 reads back as 60).
std::string format_coordinate(bool latitude, double x, char hemi_positive, char hemi_negative,
                              char& out_hemi, int& out_deg, int& out_min, int& out_frac,
                              double& out_minutes, double& out_seconds) {
    char hemi = hemi_positive;
    if (x < 0) {
        hemi = hemi_negative;
        x = -x;
    }
    if (x == 0) x = 0.0;   // a negative zero would print as "-0"
    double whole = 0.0;
    double fraction = std::modf(x, &whole);
    double minutes = fraction * 60.0;
    double whole_minutes = 0.0;
    double seconds = std::modf(minutes, &whole_minutes) * 60.0;
    // "%c%02.0f %07.4f" (latitude) or "%c%03.0f %07.4f" (longitude)
    std::string text(1, hemi);
    append_fixed(text, whole, 0, latitude ? 2 : 3, true);
    text += ' ';
    append_fixed(text, minutes, 4, 7, true);
    out_hemi = hemi;
    out_minutes = minutes;
    out_seconds = seconds;

    // The fields are read back from the printed text, so 59.99995 minutes
    // that print as 60.0000 give 60 whole minutes. Only the values that
    // usual_coordinate leaves come here (near a tie, wide degrees, NaN).
    std::string_view rest = std::string_view(text).substr(1);
    size_t blank = rest.find(' ');
    std::string_view deg = rest.substr(0, blank);
    std::string_view min = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    size_t dot = min.find('.');
    std::string_view frac = dot == std::string_view::npos ? std::string_view() : min.substr(dot + 1, 4);
    out_deg = clamp_int(parse_int(deg));
    out_min = clamp_int(parse_int(min.substr(0, dot)));
    out_frac = clamp_int(parse_int(frac));
    return text;
}

}  // namespace

const char* month_name(int month) {
    if (month < 1 || month > 12) return kMonthNames[0];
    return kMonthNames[month];
}

const char* weekday_name(int weekday) { return weekday_names[(weekday % 7 + 7) % 7]; }

std::optional<std::string> next_field(FieldCursor& cursor, std::string_view separators) {
    const std::string& text = cursor.text;
    size_t start = std::min(cursor.pos, text.size());
    size_t i = std::string::npos;
    if (separators.size() == 1) {
        i = text.find(separators[0], start);
    } else if (!separators.empty()) {
        bool is_sep[256] = {};
        for (char c : separators) is_sep[static_cast<unsigned char>(c)] = true;
        for (size_t j = start; j < text.size(); ++j)
            if (is_sep[static_cast<unsigned char>(text[j])]) {
                i = j;
                break;
            }
    }
    if (i != std::string::npos) {
        cursor.pos = i + 1;
        return text.substr(start, i - start);
    }
    cursor.pos = text.size();
    if (start == text.size()) return std::nullopt;
    return text.substr(start);
}

void trim(std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    size_t last = text.find_last_not_of(' ');
    text = text.substr(first, last - first + 1);
}

void cut_newline(std::string& text) {
    size_t lf = text.find('\n');
    if (lf != std::string::npos) text.resize(lf);
}

int find_substring(std::string_view text, std::string_view pattern) {
    size_t at = text.find(pattern);
    if (at == std::string_view::npos || at >= static_cast<size_t>(INT_MAX)) return 0;
    return static_cast<int>(at) + 1;
}

int month_number(std::string_view name) {
    if (name.size() != 3) return 0;
    for (int m = 1; m <= 12; ++m) {
        const char* n = kMonthNames[m];
        if (name[0] == n[0] && name[1] == n[1] && name[2] == n[2]) return m;
    }
    return 0;
}

namespace {

// The date fields by the field splitter: month, day, hour, minute, second and
// year, each up to its separator (d has the weekday taken off).
[[gnu::noinline]] void split_date_text(std::string_view d) {
    size_t pos = 0;
    auto field = [&](char separator) -> std::optional<std::string_view> {
        if (pos >= d.size()) return std::nullopt;
        size_t at = d.find(separator, pos);
        std::string_view f = d.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos);
        pos = at == std::string_view::npos ? d.size() : at + 1;
        return f;
    };
    auto number = [&](char separator) {
        auto f = field(separator);
        return f ? clamp_int(parse_int(*f)) : 0;
    };
    auto month = field(' ');
    cur_item.month = month ? month_number(*month) : 0;
    cur_item.day = number(' ');
    cur_item.hour = number(':');
    cur_item.minute = number(':');
    cur_item.second = number(' ');
    cur_item.year = number(';');
}

}  // namespace

void parse_date_text(std::string_view date_text) {
    // The fields as the field splitter gives them, without copying; the
    // weekday is skipped.
    std::string_view d = date_text.substr(std::min<size_t>(4, date_text.size()));
    // The last text of the common shape below and its fields: the dates of a
    // track mostly differ from the one before in their seconds only.
    thread_local char last[20] = {};
    thread_local int last_month = 0, last_day = 0, last_hour = 0, last_minute = 0, last_year = 0;
    if (d.size() == 20 && std::memcmp(d.data(), last, 13) == 0 && std::memcmp(d.data() + 15, last + 15, 5) == 0 &&
        last[0] != '\0' && d[13] >= '0' && d[13] <= '9' && d[14] >= '0' && d[14] <= '9') {
        cur_item.month = last_month;
        cur_item.day = last_day;
        cur_item.hour = last_hour;
        cur_item.minute = last_minute;
        cur_item.second = (d[13] - '0') * 10 + (d[14] - '0');
        cur_item.year = last_year;
        return;
    }
    // The common shape "Mmm dd hh:mm:ss yyyy", every number all digits, gives
    // the same fields as the splitter: read them at their columns.
    if (d.size() == 20 && d[0] != ' ' && d[1] != ' ' && d[2] != ' ' && d[3] == ' ') {
        // "dd hh:mm" and ":ss yyyy" as two words: their separators compared
        // at once, the separators' bytes then set to '0' and every byte tested
        // for a digit (high half 3, and still 3 after adding 6).
        uint64_t a = 0, b = 0;   // the first character in the low byte
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&a, d.data() + 4, 8);
            std::memcpy(&b, d.data() + 12, 8);
        } else {
            for (int k = 0; k < 8; ++k) {
                a |= static_cast<uint64_t>(static_cast<unsigned char>(d[4 + k])) << (8 * k);
                b |= static_cast<uint64_t>(static_cast<unsigned char>(d[12 + k])) << (8 * k);
            }
        }
        constexpr uint64_t kSepA = 0x0000FF0000FF0000ULL, kWantA = 0x00003A0000200000ULL;   // ' ' at 2, ':' at 5
        constexpr uint64_t kSepB = 0x00000000FF0000FFULL, kWantB = 0x000000002000003AULL;   // ':' at 0, ' ' at 3
        constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL, kThrees = 0x3030303030303030ULL, kSix = 0x0606060606060606ULL;
        uint64_t da = (a & ~kSepA) | (kThrees & kSepA), db = (b & ~kSepB) | (kThrees & kSepB);
        if ((a & kSepA) == kWantA && (b & kSepB) == kWantB && (da & kHigh) == kThrees && (db & kHigh) == kThrees &&
            ((da + kSix) & kHigh) == kThrees && ((db + kSix) & kHigh) == kThrees) {
            auto two = [&](size_t i) { return (d[i] - '0') * 10 + (d[i + 1] - '0'); };
            cur_item.month = last_month = month_number(d.substr(0, 3));
            cur_item.day = last_day = two(4);
            cur_item.hour = last_hour = two(7);
            cur_item.minute = last_minute = two(10);
            cur_item.second = two(13);
            cur_item.year = last_year = two(16) * 100 + two(18);
            std::memcpy(last, d.data(), sizeof last);
            return;
        }
    }
    split_date_text(d);
}

int day_of_week(int day, int month, int year) {
    // 64-bit throughout: no int input can overflow.
    int64_t m = month, y = year;
    if (month >= 3 && month <= 12) {
        m -= 2;
    } else {
        m += 10;
        y -= 1;
    }
    int64_t c = y / 100, r = y % 100;
    int64_t w = ((13 * m - 1) / 5 + day + r + r / 4 + c / 4 - 2 * c + 77) % 7;
    return static_cast<int>(w < 0 ? w + 7 : w);
}

int days_in_month(int month, int year) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : kDays[month - 1];
}

bool impossible_item_date() {
    const Item& c = cur_item;
    if (c.month < 1 || c.month > 12) return false;   // no month: no date at all
    return c.day < 1 || (c.day > 28 && c.day > days_in_month(c.month, c.year)) || c.hour < 0 || c.hour > 23 ||
           c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59;
}

namespace {
int32_t days_from_calendar(int month, int day, int year) {
    int64_t y = year, m = month;
    if (y < 0) y += 1;
    if (month >= 3 && month <= 12) {
        m += 1;
    } else {
        y -= 1;
        m += 13;
    }
    int64_t a = trunc64(static_cast<double>(y) * 0.01);
    double jd = std::floor(365.25 * static_cast<double>(y)) +
                std::floor(30.6001 * static_cast<double>(m)) + static_cast<double>(day) +
                1720997.0 - static_cast<double>(a) +
                static_cast<double>(trunc64(static_cast<double>(a) * 0.25));
    return clamp_i32(static_cast<int64_t>(clamp_i32(trunc64(jd))) - 2447892);
}
}  // namespace

int32_t days_since_epoch(int month, int day, int year) {
    // Consecutive dates of a track are mostly the same day: the last one is kept.
    thread_local int last_month = 0, last_day = 0, last_year = 0;
    thread_local int32_t last_days = 0;
    thread_local bool known = false;
    if (known && month == last_month && day == last_day && year == last_year) return last_days;
    last_days = days_from_calendar(month, day, year);
    last_month = month;
    last_day = day;
    last_year = year;
    known = true;
    return last_days;
}

void date_from_days(int32_t days, int& month, int& day, int& year) {
    int64_t j = static_cast<int64_t>(days) + 2447892;
    int64_t alpha = trunc64((static_cast<double>(j) - 1867216.25) / 36524.25);
    int64_t b = j + 1 + alpha - alpha / 4 + 1524;
    int64_t c = trunc64((static_cast<double>(b) - 122.1) / 365.25);
    int64_t d = trunc64(365.25 * static_cast<double>(c));
    int64_t e = trunc64(static_cast<double>(b - d) / 30.6001);
    int64_t dd = b - d - trunc64(30.6001 * static_cast<double>(e));
    int64_t mm = e - 1;
    if (mm > 12) mm -= 12;
    int64_t yy = mm > 2 ? c - 4716 : c - 4715;
    if (yy < 1) yy -= 1;
    month = clamp_int(mm);
    day = clamp_int(dd);
    year = clamp_int(yy);
}

std::string receiver_time_text(int64_t t, double zone_hours) {
    int64_t local = static_cast<int64_t>(t) + zone_seconds(zone_hours);
    int64_t days = local / 86400;
    int64_t rest = local - 86400 * days;
    // Only the time of day is made positive; the day count keeps its
    // truncated value, as the receiver calendar of the original does.
    if (rest < 0) rest += 86400;
    int month = 0, day = 0, year = 0;
    date_from_days(clamp_i32(days), month, day, year);
    cur_item.day = day;
    cur_item.month = month;
    cur_item.year = year;
    cur_item.hour = static_cast<int>(rest / 3600);
    cur_item.minute = static_cast<int>((rest % 3600) / 60);
    cur_item.second = static_cast<int>(rest % 60);
    return fmt("%s %s %02d %02d:%02d:%02d %04d", weekday_name(day_of_week(day, month, year)),
               month_name(month), day, cur_item.hour, cur_item.minute, cur_item.second, year);
}

int32_t receiver_seconds(double zone_hours) {
    int64_t total = 86400 * static_cast<int64_t>(days_since_epoch(cur_item.month, cur_item.day,
                                                                  cur_item.year)) +
                    3600 * static_cast<int64_t>(cur_item.hour) +
                    60 * static_cast<int64_t>(cur_item.minute) + cur_item.second -
                    zone_seconds(zone_hours);
    // 32-bit arithmetic: the sum wraps around as the receiver's counter does.
    return static_cast<int32_t>(static_cast<uint32_t>(total));
}

namespace {

// The hemisphere letters of an axis.
constexpr char positive_hemi(bool latitude) { return latitude ? 'N' : 'W'; }
constexpr char negative_hemi(bool latitude) { return latitude ? 'S' : 'E'; }

template <bool Latitude>
void set_fields(const CoordinateFields& f) {
    Item& c = cur_item;
    (Latitude ? c.lat_hemi : c.lon_hemi) = f.hemi;
    (Latitude ? c.lat_deg : c.lon_deg) = f.deg;
    (Latitude ? c.lat_min : c.lon_min) = f.min;
    (Latitude ? c.lat_frac : c.lon_frac) = f.frac;
    (Latitude ? c.lat_minutes : c.lon_minutes) = f.minutes;
    (Latitude ? c.lat_seconds : c.lon_seconds) = f.seconds;
}

// The usual text of usual_coordinate's fields: hemisphere, 2 or 3 degree
// digits, a blank, "mm.ffff".
std::string usual_text(bool latitude, const CoordinateFields& f) {
    char buf[12];
    size_t n = 0;
    buf[n++] = f.hemi;
    if (!latitude) buf[n++] = static_cast<char>('0' + f.deg / 100);
    put_two_digits(buf + n, static_cast<unsigned>(f.deg % 100));
    buf[n + 2] = ' ';
    put_two_digits(buf + n + 3, static_cast<unsigned>(f.min));
    buf[n + 5] = '.';
    put_two_digits(buf + n + 6, static_cast<unsigned>(f.frac / 100));
    put_two_digits(buf + n + 8, static_cast<unsigned>(f.frac % 100));
    return std::string(buf, n + 10);
}

template <bool Latitude>
std::string format_printed(double degrees) {
    Item& c = cur_item;
    return format_coordinate(Latitude, degrees, positive_hemi(Latitude), negative_hemi(Latitude),
                             Latitude ? c.lat_hemi : c.lon_hemi, Latitude ? c.lat_deg : c.lon_deg,
                             Latitude ? c.lat_min : c.lon_min, Latitude ? c.lat_frac : c.lon_frac,
                             Latitude ? c.lat_minutes : c.lon_minutes, Latitude ? c.lat_seconds : c.lon_seconds);
}

// The printed form of degrees on the axis, its fields set.
template <bool Latitude>
std::string format_axis(double degrees) {
    CoordinateFields f;
    if (usual_coordinate(Latitude, degrees, positive_hemi(Latitude), negative_hemi(Latitude), f)) {
        set_fields<Latitude>(f);
        return usual_text(Latitude, f);
    }
    return format_printed<Latitude>(degrees);
}

// The fields of any other value: from the printed text.
template <bool Latitude>
[[gnu::noinline]] void set_fields_printed(double degrees) {
    (void)format_printed<Latitude>(degrees);
}

// The fields format_axis sets, without the text.
template <bool Latitude>
void set_axis_fields(double degrees) {
    CoordinateFields f;
    if (usual_coordinate(Latitude, degrees, positive_hemi(Latitude), negative_hemi(Latitude), f))
        set_fields<Latitude>(f);
    else
        set_fields_printed<Latitude>(degrees);
}

}  // namespace

std::string format_lat(double degrees) { return format_axis<true>(degrees); }
std::string format_lon(double degrees) { return format_axis<false>(degrees); }
void set_lat_fields(double degrees) { set_axis_fields<true>(degrees); }
void set_lon_fields(double degrees) { set_axis_fields<false>(degrees); }

double parse_deg_min(std::string_view text) {
    std::string s = upper(text);
    double deg = parse_double(s);
    double sign = 1.0;
    if (deg < 0) {
        deg = -deg;
        sign = -1.0;
    }
    size_t d = s.find('D');
    double minutes = d == std::string::npos ? 0.0 : parse_double(std::string_view(s).substr(d + 1));
    return (deg + minutes / 60.0) * sign;
}

void clean_name(bool keep_blanks, std::string& text, bool keep_letters) {
    trim(text);
    text = upper(text);
    for (char& ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\r' || c == 0x10) c = ' ';
        if (c == '\'') c = 'M';
        if (c == 0xB0) c = 'D';
        if (!keep_blanks && c == ' ') c = '-';
        bool kept = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                    (keep_letters && c >= 0x80 && cp1252_letter(c));
        ch = kept ? static_cast<char>(c) : '-';
    }
}

std::string fold_to_ascii(std::string_view text) {
    // The letters C0h-FFh; multiplication and division signs (D7h, F7h) kept.
    static constexpr const char* kFolded[64] = {
        "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
        "D", "N", "O", "O", "O", "O", "O", nullptr, "O", "U", "U", "U", "U", "Y", "TH", "ss",
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "n", "o", "o", "o", "o", "o", nullptr, "o", "u", "u", "u", "u", "y", "th", "y"};
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        const char* folded = nullptr;
        if (c >= 0xC0) {
            folded = kFolded[c - 0xC0];
        } else {
            switch (c) {   // the letters below C0h
            case 0x83: folded = "f"; break;
            case 0x8A: folded = "S"; break;
            case 0x8C: folded = "OE"; break;
            case 0x8E: folded = "Z"; break;
            case 0x9A: folded = "s"; break;
            case 0x9C: folded = "oe"; break;
            case 0x9E: folded = "z"; break;
            case 0x9F: folded = "Y"; break;
            case 0xAA: folded = "a"; break;
            case 0xB5: folded = "u"; break;
            case 0xBA: folded = "o"; break;
            default: break;
            }
        }
        if (folded) out += folded;
        else out += ch;
    }
    return out;
}

double great_circle_nm(double lat1, double lon1, double lat2, double lon2) {
    const double k = 0.017453292519943295;
    double s = std::cos(lat1 * k) * std::cos(lat2 * k) * std::pow(std::sin((lon2 - lon1) / 2 * k), 2.0) +
               std::pow(std::sin((lat2 - lat1) / 2 * k), 2.0);
    // Rounding can lift s a hair above 1 for antipodal points; asin needs <= 1.
    if (s > 1.0) s = 1.0;
    return kEarthRadiusNm * 2 * std::asin(std::sqrt(s));
}

long parse_int(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_blank_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate the magnitude as a negative number (its range is the larger one)
    // and saturate instead of overflowing.
    // value * 10 - digit falls below LONG_MIN exactly when value < (LONG_MIN + digit) / 10,
    // which is LONG_MIN / 10 for digits 0-8 and one more for 9: compared without a division.
    constexpr long kTenth = LONG_MIN / 10;
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        if (value < kTenth || (value == kTenth && digit == 9)) {
            value = LONG_MIN;
        } else {
            value = value * 10 - digit;
        }
    }
    if (negative) return value;
    return value == LONG_MIN ? LONG_MAX : -value;
}

double parse_double(std::string_view text) {
    // atof: leading white space, an optional sign, then the longest number.
    size_t i = 0;
    while (i < text.size() && is_blank_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) return 0.0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    if (last - first > 1 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        std::string s(text);   // hexadecimal forms: the C library reads them
        return std::strtod(s.c_str(), nullptr);
    }
    // Plain "digits.digits" of up to 15 digits: the digits as an integer and a
    // power of ten are both exact doubles, so one division gives the correctly
    // rounded value, as the general conversion does.
    {
        static const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const char* p = first;
        long long n = 0;
        int count = 0, decimals = 0;
        while (p < last && *p >= '0' && *p <= '9' && count <= 15) n = n * 10 + (*p++ - '0'), ++count;
        bool whole = count > 0;
        if (whole && p < last && *p == '.') {
            ++p;
            while (p < last && *p >= '0' && *p <= '9' && count <= 15) n = n * 10 + (*p++ - '0'), ++count, ++decimals;
        }
        bool ends = p == last || !((*p >= '0' && *p <= '9') || *p == 'e' || *p == 'E' || *p == '.');
        if (whole && count <= 15 && ends && (p[-1] != '.')) {
            double v = static_cast<double>(n) / kPow10[decimals];
            return negative ? -v : v;
        }
    }
    double value = 0.0;
    auto res = std::from_chars(first, last, value, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        std::string s(first, last);
        value = std::strtod(s.c_str(), nullptr);
    } else if (res.ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

namespace {

// One day of the calendar taken as universal time: its first second, its
// date fields and its date text with the time of day still to be written.
struct UtcDay {
    int64_t start;
    int month, day, year;
    char text[24];
};

// The day of a count of seconds, for years 1000-9999 (nullptr outside them).
// Points come in time order, mostly many to a day: the last day is kept, and
// a time in it needs no calendar arithmetic.
const UtcDay* utc_day(int64_t seconds) {
    if (seconds < -30610224000LL || seconds > 253402300799LL) return nullptr;   // years 1000-9999
    thread_local bool kept = false;
    thread_local UtcDay day{};
    if (kept && seconds >= day.start && seconds - day.start < 86400) return &day;
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    // Days since 1970 into the civil calendar (proleptic Gregorian).
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    day.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    day.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    day.year = static_cast<int>(yoe + era * 400 + (day.month <= 2));
    int weekday = static_cast<int>((days % 7 + 11) % 7);   // 1970-01-01 was a Thursday
    // "Www Mmm dd hh:mm:ss yyyy": every field has its fixed width here.
    const char* wd = weekday_name(weekday);
    const char* mn = month_name(day.month);
    for (int k = 0; k < 3; ++k) {
        day.text[k] = wd[k];
        day.text[4 + k] = mn[k];
    }
    day.text[3] = day.text[7] = day.text[10] = day.text[19] = ' ';
    day.text[13] = day.text[16] = ':';
    put_two_digits(day.text + 8, static_cast<unsigned>(day.day));
    put_two_digits(day.text + 11, 0);
    put_two_digits(day.text + 14, 0);
    put_two_digits(day.text + 17, 0);
    put_two_digits(day.text + 20, static_cast<unsigned>(day.year / 100));
    put_two_digits(day.text + 22, static_cast<unsigned>(day.year % 100));
    day.start = days * 86400;
    kept = true;
    return &day;
}

// The day's text at text (24 characters) with the time of day of seconds.
void put_utc_text(const UtcDay& day, int64_t seconds, char* text, unsigned& hour, unsigned& minute,
                  unsigned& second) {
    auto rest = static_cast<unsigned>(seconds - day.start);
    hour = rest / 3600;
    minute = rest / 60 % 60;
    second = rest % 60;
    std::memcpy(text, day.text, sizeof day.text);
    put_two_digits(text + 11, hour);
    put_two_digits(text + 14, minute);
    put_two_digits(text + 17, second);
}

}  // namespace

bool utc_date_text(int64_t seconds, std::string& text) {
    const UtcDay* day = utc_day(seconds);
    if (!day) return false;
    char buf[24];
    unsigned hour = 0, minute = 0, second = 0;
    put_utc_text(*day, seconds, buf, hour, minute, second);
    text.assign(buf, sizeof buf);
    return true;
}

void utc_date_item(int64_t seconds) {
    cur_item.local_date = false;
    const UtcDay* day = utc_day(seconds);
    if (!day) {
        parse_date_text(cur_item.date_text);
        return;
    }
    char text[24];
    unsigned hour = 0, minute = 0, second = 0;
    put_utc_text(*day, seconds, text, hour, minute, second);
    cur_item.date_text.assign(text, sizeof text);
    // The fields parse_date_text reads from that text.
    cur_item.month = day->month;
    cur_item.day = day->day;
    cur_item.hour = static_cast<int>(hour);
    cur_item.minute = static_cast<int>(minute);
    cur_item.second = static_cast<int>(second);
    cur_item.year = day->year;
}

int64_t days_from_civil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t days, int& y, int& m, int& d) {
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

