// SPDX-License-Identifier: MIT
// Receiver contents: calendar helpers, the text file reader and writer, the built-in set.
#include "data.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <numbers>
#include <sstream>

#include "bytes.h"
#include "announced.h"
#include "models.h"

namespace gpssim {

namespace {

const char* const weekday_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Days from 1 January 1970 to 31 December 1989.
constexpr long epoch_days = 7304;

// Days since 1 January 1970 of a proleptic Gregorian date.
long days_from_civil(long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

void civil_from_days(long z, int& y, int& m, int& d) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<long>(yoe) + era * 400 + (m <= 2));
}

std::string trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

std::string cut(const std::string& s, std::size_t n) { return s.size() > n ? s.substr(0, n) : s; }

std::string field(const std::string& s, std::size_t from, std::size_t n) {
    return from < s.size() ? s.substr(from, n) : std::string();
}

bool parse_int(const std::string& s, long& v) {
    std::string t = trim(s);
    if (t.empty()) return false;
    char* end = nullptr;
    v = std::strtol(t.c_str(), &end, 10);
    return end && *end == '\0';
}

bool parse_double(const std::string& s, double& v) {
    std::string t = trim(s);
    if (t.empty()) return false;
    char* end = nullptr;
    v = std::strtod(t.c_str(), &end);
    return end && *end == '\0' && std::isfinite(v);
}

// "N40" and "01.2345" (or the text from `at` in fixed columns): hemisphere, degrees, minutes.
bool parse_coordinate(const std::string& hemi_deg, const std::string& minutes, char positive,
                      char negative, double& out) {
    if (hemi_deg.size() < 2) return false;
    const char h = hemi_deg[0];
    if (h != positive && h != negative) return false;
    long deg;
    double min;
    if (!parse_int(hemi_deg.substr(1), deg) || !parse_double(minutes, min)) return false;
    if (deg < 0 || min < 0 || min >= 60.0) return false;
    out = static_cast<double>(deg) + min / 60.0;
    if (h == negative) out = -out;
    return true;
}

// Latitude and longitude in the fixed columns of an item line: latitude hemisphere at
// `at`, longitude hemisphere at `at` + 12.
bool parse_position_columns(const std::string& line, std::size_t at, double& lat, double& lon) {
    auto token = [&line](std::size_t from, std::size_t& next) {
        std::size_t e = line.find(' ', from);
        if (e == std::string::npos) e = line.size();
        next = e;
        return from < line.size() ? line.substr(from, e - from) : std::string();
    };
    std::size_t next;
    std::string lat_deg = token(at, next);
    while (next < line.size() && line[next] == ' ') ++next;
    std::string lat_min = token(next, next);
    std::string lon_deg = token(at + 12, next);
    while (next < line.size() && line[next] == ' ') ++next;
    std::string lon_min = token(next, next);
    return parse_coordinate(lat_deg, lat_min, 'N', 'S', lat) &&
           parse_coordinate(lon_deg, lon_min, 'E', 'W', lon);
}

bool parse_position_words(const std::string& text, double& lat, double& lon) {
    std::istringstream in(text);
    std::string a, b, c, d;
    if (!(in >> a >> b >> c >> d)) return false;
    return parse_coordinate(a, b, 'N', 'S', lat) && parse_coordinate(c, d, 'E', 'W', lon);
}

std::string coordinate_text(double v, char positive, char negative, int width) {
    const char h = v < 0 ? negative : positive;
    const long long q = std::llround(std::fabs(v) * 600000.0);   // 1/10000 minute
    const long long deg = q / 600000;
    const long long rest = q % 600000;
    return strprintf("%c%0*lld %02lld.%04lld", h, width, deg, rest / 10000, rest % 10000);
}

std::string lat_text(double lat) { return coordinate_text(lat, 'N', 'S', 2); }
std::string lon_text(double lon) { return coordinate_text(lon, 'E', 'W', 3); }

// ";symbol;display" as the text format writes it.
std::string symbol_fields(const Waypoint& w) {
    const Symbol& s = w.symbol;
    auto display_letter = [](int d) { return d == 1 ? 'S' : d == 5 ? 'C' : 'N'; };
    switch (s.kind) {
    case Symbol::Kind::map:
        return strprintf(";%d;%d", s.value, w.display);
    case Symbol::Kind::gps45:
        if (s.value >= 0 && s.value <= 15)
            return strprintf(";%c;%c", static_cast<char>('a' + s.value), display_letter(w.display));
        return strprintf(";;%d", w.display);
    case Symbol::Kind::gps3:
    case Symbol::Kind::garmin: {
        int code = s.kind == Symbol::Kind::gps3 ? symbol_code(s.value, SymbolSet::gps3) : code_of_garmin(s.value);
        if (code >= 0) return strprintf(";%d;%d", code, w.display);
        return strprintf(";;%d", w.display);
    }
    case Symbol::Kind::none:
        break;
    }
    return {};
}

// Received texts may hold anything; a line keeps only what the format can carry.
std::string printable(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == ';') c = '?';
    }
    return out;
}

std::string item_line(char kind, const Waypoint& w) {
    std::string line = strprintf("%c  %-6s %s %s %s %s", kind, printable(cut(w.name, 6)).c_str(),
                                 lat_text(w.lat).c_str(), lon_text(w.lon).c_str(),
                                 date_text(w.time).c_str(), printable(w.comment).c_str());
    std::string sym = symbol_fields(w);
    if (kind == 'P') {
        if (sym.empty()) sym = ";;";
        sym += strprintf(";%g", static_cast<double>(w.distance));
    }
    line = trim(line + sym);
    // What the text line cannot carry of a newer receiver's waypoint.
    if (w.name.size() > 6) line += "\n@ident " + printable(w.name);
    if (w.comment.size() > 40) line += "\n@comment " + printable(w.comment);
    if (w.altitude < 1.0e24f) line += strprintf("\n@alt %.1f", static_cast<double>(w.altitude));
    if (w.depth < 1.0e24f) line += strprintf("\n@depth %.1f", static_cast<double>(w.depth));
    if (w.temperature < 1.0e24f) line += strprintf("\n@temp %.1f", static_cast<double>(w.temperature));
    if (w.symbol.kind == Symbol::Kind::garmin && code_of_garmin(w.symbol.value) < 0)
        line += strprintf("\n@symbol %d", w.symbol.value);
    return line;
}

void parse_symbol_fields(const std::string& rest, Waypoint& w, bool proximity) {
    std::vector<std::string> f;
    std::size_t start = 0;
    while (true) {
        std::size_t e = rest.find(';', start);
        f.push_back(trim(rest.substr(start, e == std::string::npos ? std::string::npos : e - start)));
        if (e == std::string::npos) break;
        start = e + 1;
    }
    const std::string sym = f.size() > 0 ? f[0] : std::string();
    const std::string dsp = f.size() > 1 ? f[1] : std::string();
    long v;
    if (sym.size() == 1 && sym[0] >= 'a' && sym[0] <= 'p') {
        w.symbol = {Symbol::Kind::gps45, sym[0] - 'a'};
        w.display = 3;
        if (!dsp.empty()) {
            char c = dsp[0];
            if (c == 'S' || c == 's') w.display = 1;
            else if (c == 'C' || c == 'c') w.display = 5;
        }
    } else if (parse_int(sym, v)) {
        w.symbol = {Symbol::Kind::map, static_cast<int>(v)};
        w.display = parse_int(dsp, v) && v != 0 ? static_cast<int>(v) : 3;
    } else {
        w.display = parse_int(dsp, v) && v != 0 ? static_cast<int>(v) : 3;
    }
    double dist;
    if (proximity && f.size() > 2 && parse_double(f[2], dist)) w.distance = static_cast<float>(dist);
}

// An item line with the W layout shifted so that the latitude hemisphere is at `at`.
bool parse_waypoint_line(const std::string& line, std::size_t at, Waypoint& w, bool proximity) {
    if (!parse_position_columns(line, at, w.lat, w.lon)) return false;
    if (at >= 10) w.name = trim(field(line, 3, 6));
    const std::size_t date_at = at + 25;
    w.time = 0;
    if (line.size() >= date_at + 24) {
        std::uint32_t t;
        if (parse_date_text(line.substr(date_at, 24), t)) w.time = t;
    }
    const std::size_t comment_at = at + 50;
    std::string rest = field(line, comment_at, std::string::npos);
    std::size_t semi = rest.find(';');
    w.comment = trim(cut(rest.substr(0, semi), 40));
    if (semi != std::string::npos) parse_symbol_fields(rest.substr(semi + 1), w, proximity);
    return true;
}

bool parse_almanac_line(const std::string& text, ReceiverData& d) {
    std::istringstream in(text);
    long prn, week;
    double v[10];
    if (!(in >> prn >> week)) return false;
    for (double& x : v)
        if (!(in >> x)) return false;
    if (prn < 1 || prn > 64 || week < 0 || week > 0xFFFF) return false;
    if (d.almanac.size() < 32) d.almanac.resize(32);
    if (d.almanac.size() < static_cast<std::size_t>(prn)) d.almanac.resize(static_cast<std::size_t>(prn));
    Almanac& a = d.almanac[static_cast<std::size_t>(prn - 1)];
    a.week = static_cast<std::uint16_t>(week);
    float* f[10] = {&a.toa, &a.af0, &a.af1, &a.e, &a.sqrta, &a.m0, &a.w, &a.omg0, &a.odot, &a.i};
    for (int k = 0; k < 10; ++k) *f[k] = static_cast<float>(v[k]);
    return true;
}

// "@ident NAME", "@comment TEXT", "@alt METRES", "@depth METRES", "@temp DEGREES",
// "@symbol NUMBER": what a newer receiver holds of the waypoint (or, for the three
// measurements, of the track point) just read beyond its text line. 1 taken, 0 another
// kind of line, -1 bad.
int parse_item_detail(const std::string& line, Waypoint* w, TrackPoint* p) {
    std::size_t sp = line.find(' ');
    const std::string key = line.substr(0, sp);
    const std::string value = sp == std::string::npos ? std::string() : trim(line.substr(sp));
    if (key != "@ident" && key != "@comment" && key != "@alt" && key != "@symbol" && key != "@depth" &&
        key != "@temp")
        return 0;
    double v;
    long n;
    if (p) {
        if (!parse_double(value, v)) return -1;
        if (key == "@alt") p->altitude = static_cast<float>(v);
        else if (key == "@depth") p->depth = static_cast<float>(v);
        else if (key == "@temp") p->temperature = static_cast<float>(v);
        else return -1;
        return 1;
    }
    if (!w) return -1;
    if (key == "@ident") w->name = cut(value, 50);
    else if (key == "@comment") w->comment = cut(value, 50);
    else if (key == "@alt" && parse_double(value, v)) w->altitude = static_cast<float>(v);
    else if (key == "@depth" && parse_double(value, v)) w->depth = static_cast<float>(v);
    else if (key == "@temp" && parse_double(value, v)) w->temperature = static_cast<float>(v);
    else if (key == "@symbol" && parse_int(value, n) && n >= 0 && n <= 0xFFFF) w->symbol = {Symbol::Kind::garmin, static_cast<int>(n)};
    else return -1;
    return 1;
}

bool parse_state_line(const std::string& line, ReceiverData& d) {
    std::size_t sp = line.find(' ');
    const std::string key = line.substr(0, sp);
    const std::string value = sp == std::string::npos ? std::string() : trim(line.substr(sp));
    if (key == "@time") {
        std::uint32_t t;
        if (!parse_date_text(value, t)) return false;
        d.time_fixed = true;
        d.time = t;
        return true;
    }
    if (key == "@position") return parse_position_words(value, d.pos_lat, d.pos_lon);
    if (key == "@voltages") {
        std::istringstream in(value);
        return static_cast<bool>(in >> d.volts_int >> d.volts_ext);
    }
    if (key == "@almanac") return parse_almanac_line(value, d);
    if (key == "@light" || key == "@contrast") {
        long v;
        if (!parse_int(value, v)) return false;
        (key == "@light" ? d.light : d.contrast) = static_cast<int>(v);
        d.any_device_command = true;
        return true;
    }
    if (key == "@power-off") {
        d.powered_off = true;
        d.any_device_command = true;
        return true;
    }
    return false;
}

}  // namespace

std::uint32_t receiver_time_now() {
    const long long t = static_cast<long long>(std::time(nullptr)) - epoch_days * 86400LL;
    return t > 0 ? static_cast<std::uint32_t>(t) : 0;
}

void civil_time(std::uint32_t t, int& year, int& month, int& day, int& hour, int& minute, int& second) {
    const long days = static_cast<long>(t / 86400);
    const long rest = static_cast<long>(t % 86400);
    civil_from_days(days + epoch_days, year, month, day);
    hour = static_cast<int>(rest / 3600);
    minute = static_cast<int>(rest % 3600 / 60);
    second = static_cast<int>(rest % 60);
}

std::string date_text(std::uint32_t t) {
    int year, month, day, hour, minute, second;
    civil_time(t, year, month, day, hour, minute, second);
    const long days = static_cast<long>(t / 86400) + epoch_days;
    const int wd = static_cast<int>(((days % 7) + 7 + 4) % 7);    // 1 Jan 1970 was a Thursday
    return strprintf("%s %s %02d %02d:%02d:%02d %04d", weekday_names[wd],
                     month_names[month - 1], day, hour, minute, second, year);
}

bool parse_date_text(const std::string& text, std::uint32_t& t) {
    std::istringstream in(text);
    std::string wd, mon, hms;
    long day, year;
    if (!(in >> wd >> mon >> day >> hms >> year)) return false;
    int m = 0;
    for (int k = 0; k < 12; ++k)
        if (mon == month_names[k]) m = k + 1;
    int hh, mm, ss;
    char c1, c2;
    std::istringstream tin(hms);
    if (!(tin >> hh >> c1 >> mm >> c2 >> ss) || c1 != ':' || c2 != ':') return false;
    if (m == 0 || day < 1 || day > 31 || hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 60)
        return false;
    const long long days = days_from_civil(year, static_cast<unsigned>(m), static_cast<unsigned>(day)) - epoch_days;
    const long long secs = days * 86400LL + hh * 3600LL + mm * 60LL + ss;
    if (secs < 0 || secs > 0xFFFFFFFFLL) return false;
    t = static_cast<std::uint32_t>(secs);
    return true;
}

bool load_text_file(const std::string& path, ReceiverData& d, std::vector<std::string>& errors) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errors.push_back(path + ": cannot be opened");
        return false;
    }
    std::string raw;
    int number = 0;
    Route* route = nullptr;
    Waypoint* last = nullptr;   // the item that "@ident", "@comment", "@alt", "@symbol" lines add to
    TrackPoint* last_point = nullptr;   // the track point that "@alt", "@depth", "@temp" lines add to
    bool new_track = true;
    auto bad = [&](const char* what) { errors.push_back(strprintf("%s:%d: %s", path.c_str(), number, what)); };
    while (std::getline(in, raw)) {
        ++number;
        std::string line = raw;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        std::size_t lead = 0;
        while (lead < line.size() && line[lead] == ' ') ++lead;
        line.erase(0, lead);
        if (line.empty()) continue;
        const char kind = line[0];
        if (kind == '@') {
            int r = parse_item_detail(line, last, last_point);
            if (r < 0) bad("bad waypoint detail line");
            else if (r == 0 && !parse_state_line(line, d)) bad("bad receiver state line");
            continue;
        }
        last = nullptr;
        last_point = nullptr;
        switch (kind) {
        case 'W':
        case 'P': {
            Waypoint w;
            if (!parse_waypoint_line(line, 10, w, kind == 'P')) {
                bad("bad coordinates");
                break;
            }
            std::vector<Waypoint>& list = kind == 'P' ? d.proximity : route ? route->points : d.waypoints;
            list.push_back(w);
            last = &list.back();
            break;
        }
        case 'T': {
            Waypoint w;
            if (!parse_waypoint_line(line, 3, w, false)) {
                bad("bad coordinates");
                break;
            }
            TrackPoint p;
            p.lat = w.lat;
            p.lon = w.lon;
            p.time = w.time;
            p.new_track = new_track;
            new_track = false;
            d.track.push_back(p);
            last_point = &d.track.back();
            break;
        }
        case 'N':
            new_track = true;
            break;
        case 'R': {
            std::string rest = field(line, 3, std::string::npos);
            std::size_t sp = rest.find(' ');
            long n;
            if (!parse_int(rest.substr(0, sp), n) || n < 0 || n > 255) {
                bad("bad route number");
                route = nullptr;
                break;
            }
            Route r;
            r.number = static_cast<int>(n);
            r.name = cut(trim(field(line, 6, std::string::npos)), 20);
            d.routes.push_back(r);
            route = &d.routes.back();
            break;
        }
        case 'E':
            route = nullptr;
            break;
        default:
            break;   // comments, option lines and other lines hold nothing for a receiver
        }
    }
    return true;
}

std::string data_text(const ReceiverData& d, bool with_state) {
    std::string out;
    for (const Waypoint& w : d.waypoints) out += item_line('W', w) + "\n";
    for (const Waypoint& w : d.proximity) out += item_line('P', w) + "\n";
    for (const Route& r : d.routes) {
        out += trim(strprintf("R  %02d %s", r.number, printable(r.name).c_str())) + "\n";
        for (const Waypoint& w : r.points) out += item_line('W', w) + "\n";
        out += strprintf("E  %02d\n", r.number);
    }
    for (std::size_t k = 0; k < d.track.size(); ++k) {
        const TrackPoint& p = d.track[k];
        if (p.new_track) out += "N  New Track Start\n";
        out += strprintf("T  %s %s %s\n", lat_text(p.lat).c_str(), lon_text(p.lon).c_str(),
                         date_text(p.time).c_str());
        if (p.altitude < 1.0e24f) out += strprintf("@alt %.1f\n", static_cast<double>(p.altitude));
        if (p.depth < 1.0e24f) out += strprintf("@depth %.1f\n", static_cast<double>(p.depth));
        if (p.temperature < 1.0e24f) out += strprintf("@temp %.1f\n", static_cast<double>(p.temperature));
    }
    if (with_state) {
        if (d.time_fixed) out += "@time " + date_text(d.time) + "\n";
        out += "@position " + lat_text(d.pos_lat) + " " + lon_text(d.pos_lon) + "\n";
        out += strprintf("@voltages %.2f %.2f\n", d.volts_int, d.volts_ext);
    }
    for (std::size_t k = 0; k < d.almanac.size(); ++k) {
        const Almanac& a = d.almanac[k];
        out += strprintf("@almanac %zu %u %.9e %.9e %.9e %.9e %.9e %.9e %.9e %.9e %.9e %.9e\n", k + 1,
                         static_cast<unsigned>(a.week), static_cast<double>(a.toa),
                         static_cast<double>(a.af0), static_cast<double>(a.af1),
                         static_cast<double>(a.e), static_cast<double>(a.sqrta),
                         static_cast<double>(a.m0), static_cast<double>(a.w),
                         static_cast<double>(a.omg0), static_cast<double>(a.odot),
                         static_cast<double>(a.i));
    }
    if (d.light >= 0) out += strprintf("@light %d\n", d.light);
    if (d.contrast >= 0) out += strprintf("@contrast %d\n", d.contrast);
    if (d.powered_off) out += "@power-off\n";
    return out;
}

ReceiverData builtin_data() {
    ReceiverData d;
    std::uint32_t t0 = 0;
    parse_date_text("Sat Jun 14 08:30:00 1997", t0);
    auto wpt = [](const char* name, double lat, double lon, std::uint32_t time, const char* comment,
                  int code, int display) {
        Waypoint w;
        w.name = name;
        w.lat = lat;
        w.lon = lon;
        w.time = time;
        w.comment = comment;
        w.symbol = {Symbol::Kind::map, code};
        w.display = display;
        return w;
    };
    const Waypoint home = wpt("HOME", 39.0866, -120.0400, t0, "CABIN BY THE LAKE", 25, 3);
    const Waypoint trail = wpt("TRHEAD", 39.1012, -120.0655, t0 + 3600, "TRAILHEAD PARKING", 37, 5);
    const Waypoint summit = wpt("SUMMIT", 39.1340, -120.0921, 0, "NORTH PEAK", 30, 1);
    const Waypoint lake = wpt("LAKEVW", 39.1105, -120.0288, t0 + 7200, "VIEW POINT", 47, 3);
    const Waypoint fuel = wpt("FUEL", 39.0702, -120.0151, 0, "GAS STATION", 21, 3);
    const Waypoint camp = wpt("CAMP1", 39.1207, -120.0802, t0 + 86400, "CAMPGROUND", 10, 5);
    d.waypoints = {home, trail, summit, lake, fuel, camp};

    Waypoint drop = wpt("DROPOF", 39.1288, -120.0870, 0, "STEEP DROP", 19, 3);
    drop.distance = 250.0f;
    Waypoint cliff = wpt("CLIFF", 39.1315, -120.0899, t0, "CLIFF EDGE", 49, 5);
    cliff.distance = 100.0f;
    d.proximity = {drop, cliff};

    Route up;
    up.number = 1;
    up.name = "TO THE SUMMIT";
    up.points = {home, trail, summit};
    Route back;
    back.number = 2;
    back.name = "BACK VIA THE LAKE";
    back.points = {summit, lake, fuel, home};
    d.routes = {up, back};

    for (int k = 0; k < 8; ++k) {
        TrackPoint p;
        p.lat = 39.0866 + 0.004 * k;
        p.lon = -120.0400 - 0.006 * k;
        p.time = t0 + static_cast<std::uint32_t>(300 * k + (k >= 4 ? 1800 : 0));
        p.new_track = k == 0 || k == 4;
        d.track.push_back(p);
    }

    d.almanac.resize(32);
    for (int prn = 1; prn <= 32; ++prn) {
        if (prn == 12 || prn == 32) continue;    // no satellite in these slots
        Almanac& a = d.almanac[static_cast<std::size_t>(prn - 1)];
        const double k = prn;
        a.week = 907;
        a.toa = 405504.0f;
        a.af0 = static_cast<float>(1.0e-5 * std::sin(k));
        a.af1 = static_cast<float>(3.6e-12 * std::cos(k));
        a.e = static_cast<float>(0.002 + 0.0005 * prn);
        a.sqrta = static_cast<float>(5153.5 + 0.1 * prn);
        a.m0 = static_cast<float>(std::remainder(0.7 * k, 2 * std::numbers::pi));
        a.w = static_cast<float>(std::remainder(1.3 * k, 2 * std::numbers::pi));
        a.omg0 = static_cast<float>(std::remainder(2.1 * k, 2 * std::numbers::pi));
        a.odot = static_cast<float>(-8.0e-9 - 1.0e-11 * prn);
        a.i = static_cast<float>(0.95 + 0.001 * prn);
    }

    d.time_fixed = false;
    d.pos_lat = 39.0867;
    d.pos_lon = -120.0398;
    d.volts_int = 2.95;
    d.volts_ext = 12.10;
    return d;
}

void add_newer_details(ReceiverData& d) {
    struct Detail { const char* ident; const char* comment; float altitude; int symbol; };
    // Long names and comments, altitudes, and a symbol no map symbol code stands for.
    static const Detail details[] = {
        {"Cabin by the lake", "Our cabin by the lake, the one with the green roof", 1897.0f, -1},
        {"Trailhead parking", "", 1950.5f, -1},
        {"North Peak", "", 2987.0f, 8246},
        {"Lake view", "", 2100.0f, -1},
        {"Gas station", "", 1890.0f, -1},
        {"Campground 1", "Sites 1 to 40, water at the entrance", 2010.0f, 8255},
    };
    for (std::size_t k = 0; k < d.waypoints.size() && k < std::size(details); ++k) {
        Waypoint& w = d.waypoints[k];
        w.name = details[k].ident;
        if (*details[k].comment) w.comment = details[k].comment;
        w.altitude = details[k].altitude;
        if (details[k].symbol >= 0) w.symbol = {Symbol::Kind::garmin, details[k].symbol};
    }
}

bool write_file_atomic(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !ok) {
        std::remove(tmp.c_str());
        return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace gpssim
