// SPDX-License-Identifier: MIT
// GPX 1.1 files. Reading: expat's streaming parser; wpt -> waypoint, rte/rtept
// -> route, trk/trkseg/trkpt -> track points (a new track part at each
// trkseg); everything else is passed over. expat's handlers give each item to
// the store as its element ends. Writing: metadata (earliest time, bounds),
// then wpt, rte, trk. Times are universal time both ways: a date text
// of the store is the GPX time with offset 0, but for a local clock date (a
// file's modification time), written at its universal instant. A time that
// is impossible or unreadable is counted, and the point takes the file's
// time. Text reaches the reader as UTF-8 (expat turns UTF-16 and any
// single-byte encoding iconv knows into UTF-8; any other encoding ends the
// run) and is windows-1252 in the store. Proximity radii go into Garmin's GPX
// extension (gpxx:WaypointExtension/gpxx:Proximity, metres), as does a display
// mode other than symbol with name.
#include "converter/formats/gpx.h"
#include "converter/formats/gpx_encoding.h"
#include "converter/formats/kml.h"
#include "converter/formats/gpx_testing.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expat.h>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/messages.h"
#include "converter/core/outfile.h"
#include "converter/core/run.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/core/streams.h"
#include "converter/core/symbols.h"
#include "converter/text/charset.h"
#include "converter/text/helpers.h"

namespace {

// ---- symbol names

// Map symbol codes and Garmin's symbol names, as Garmin's receivers and
// programs spell them in GPX files (the symbol list of Garmin's device
// interface document). The first row of a code gives the name written;
// the other rows are read only. A code with no Garmin symbol of its meaning
// is written under the converter's own name.
struct SymbolRow {
    const char* name;
    int code;
};
constexpr SymbolRow kSymbolRows[] = {
    {"Agricultural", 0},   {"Airport", 1},          {"Amusement Park", 2},
    {"Arrow, Down", 3},    {"Arrow, Left", 4},      {"Arrow, Right", 5},
    {"Arrow, Up", 6},      {"Bank", 7},             {"Beach", 8},
    {"Boat Ramp", 9},      {"Campground", 10},      {"Cemetery", 11},
    {"City (Small)", 12},  {"Construction", 13},    {"Cross", 14},
    {"Truck Stop", 15},    {"Diamond, Green", 16},  {"Medical Facility", 17},
    {"School", 18},        {"Danger Area", 19},     {"Fishing Area", 20},
    {"Gas Station", 21},   {"Golf Course", 22},     {"Civil", 23},
    {"Museum", 24},        {"Residence", 25},       {"Building", 26},
    {"Information", 27},   {"Library", 28},         {"Lodging", 29},
    {"Summit", 30},        {"City (Capitol)", 31},  {"One Way Down", 32},
    {"One Way Left", 33},  {"One Way Right", 34},   {"One Way Up", 35},
    {"Park", 36},          {"Parking Area", 37},    {"Telephone", 38},
    {"Picnic Area", 39},   {"Post Office", 40},     {"Power", 41},
    {"Religious Star", 42}, {"Religious Cross", 43}, {"Restaurant", 44},
    {"Ball Park", 45},     {"Square, Green", 46},   {"Star", 47},
    {"State Capitol", 48}, {"Stop Sign", 49},       {"Triangle Down", 50},
    {"Triangle Up", 51},   {"Zoo", 52},             {"Bike", 53},
    {"Bridge", 54},        {"Church", 55},          {"Police Station", 56},
    // read only: other Garmin names of the same meaning
    {"Hunting Area", 0},   {"Forest", 0},           {"Heliport", 1},
    {"Seaplane Base", 1},  {"Dollar", 7},           {"Swimming Area", 8},
    {"Skull and Crossbones", 11}, {"City (Medium)", 14}, {"Car", 15},
    {"Diamond, Red", 16},  {"Pharmacy", 17},        {"Ghost Town", 24},
    {"Scenic Area", 24},   {"House", 25},           {"Oil Field", 26},
    {"Mine", 26},          {"Hotel", 29},           {"Tall Tower", 41},
    {"Short Tower", 41},   {"Fast Food", 44},       {"Pizza", 44},
    {"Bar", 44},           {"Stadium", 45},         {"Square, Red", 46},
    {"Restricted Area", 49}, {"Bike Trail", 53},    {"Crossing", 14},
};

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// ---- calendar (universal time)

// The seconds of a dateTime's fields and zone offset, when they name a moment.
GpxTime gpx_moment(int y, int mo, int d, int h, int mi, int s, int64_t offset, int64_t& seconds) {
    // 24:00:00 is the end of the day, as XML Schema has it.
    if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(mo, y) || (h > 23 && !(h == 24 && mi == 0 && s == 0)) ||
        mi > 59 || s > 60)
        return GpxTime::impossible;
    seconds = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s - offset;
    // Leap seconds are inserted at the end of a universal day: 23:59:60Z
    // reads as the first second of the next day.
    if (s == 60 && (seconds % 86400 + 86400) % 86400 != 0) return GpxTime::impossible;
    return GpxTime::valid;
}

// Digits of text at pos, exactly n of them.
bool digits(std::string_view text, size_t pos, size_t n, int& value) {
    if (pos + n > text.size()) return false;
    value = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// ---- characters

// Store text from GPX text: windows-1252 ('?' for the characters it has
// not), control characters as blanks, the store's field separator replaced,
// blanks trimmed, at most `width` characters.
std::string store_text(std::string_view utf8, size_t width) {
    std::string s = utf8_to_cp1252(utf8);
    for (char& ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) ch = ' ';
        else if (c == ';') ch = '-';
    }
    trim(s);
    if (s.size() > width) s.resize(width);
    trim(s);
    return s;
}

// ---- the reader

constexpr std::string_view kGpxNamespaces[] = {"http://www.topografix.com/GPX/1/1",
                                               "http://www.topografix.com/GPX/1/0", ""};
constexpr std::string_view kGarminNamespaces[] = {"http://www.garmin.com/xmlschemas/GpxExtensions/v3",
                                                  "http://www.garmin.com/xmlschemas/WaypointExtension/v1",
                                                  "http://www.garmin.com/xmlschemas/TrackPointExtension/v1",
                                                  "http://www.garmin.com/xmlschemas/TrackPointExtension/v2"};

// The namespaces the reader knows. Names are matched by prefix and the
// namespace declarations in scope (expat's plain mode: its namespace mode
// costs a third of the parsing time).
enum class Ns : uint8_t { gpx, garmin, other };

Ns namespace_kind(std::string_view uri) {
    for (std::string_view n : kGpxNamespaces)
        if (uri == n) return Ns::gpx;
    for (std::string_view n : kGarminNamespaces)
        if (uri == n) return Ns::garmin;
    return Ns::other;
}

struct Binding {
    std::string prefix;   // empty: the default namespace
    Ns ns;
    size_t depth;         // of the element that declared it
};

enum class Elem : uint8_t {
    other, gpx, wpt, rte, rtept, trk, trkseg, trkpt, extensions, garmin_wpt, link,
    name, cmt, desc, sym, time, number, proximity, display_mode, field
};

struct Point {
    double lat = 0.0, lon = 0.0;
    bool position_ok = false;
    bool time_given = false;   // the point has a time element
    std::string name, cmt, desc, sym, time, proximity, display_mode;
    // What the item's detail keeps: elevation, type, link, depth, temperature.
    std::string ele, type, link, link_text, depth, temperature;
    bool sym_given = false;
    unsigned long line = 0;

    // Cleared in place: the strings keep their room from point to point.
    void clear() {
        for (std::string* f : {&name, &cmt, &desc, &sym, &time, &proximity, &display_mode, &ele, &type, &link,
                               &link_text, &depth, &temperature})
            f->clear();
        time_given = false;
        sym_given = false;
    }
};

// Powers of ten that a double holds exactly, for decimals of up to 15 digits.
constexpr double kTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

constexpr size_t kTextMax = 65536;   // bytes of one element's text that are kept
// Elements nested deeper than this end the reading of the file (what was read
// is kept): expat holds every open element, so the nesting bounds memory.
constexpr size_t kDepthMax = 256;
// A tag (with its attributes), comment or declaration longer than this ends
// the reading of the file in the same way: expat holds each one whole.
constexpr uint64_t kTokenMax = uint64_t{4} << 20;

// Whether `name` is `literal` (a comparison of known length).
template <size_t N>
bool is(std::string_view name, const char (&literal)[N]) {
    return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

// "-ddd.dddddd" with at most 15 digits: the digits as an integer divided
// by a power of ten, both exact, so the one rounding of the division gives
// what strtod gives. Null for anything else (strtod reads that).
const char* fast_decimal(const char* p, double& value) {
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    uint64_t digits = 0;
    int count = 0, decimals = 0;
    bool point = false, any = false;
    for (;; ++p) {
        if (*p >= '0' && *p <= '9') {
            if (++count > 15) return nullptr;
            digits = digits * 10 + static_cast<uint64_t>(*p - '0');
            if (point) ++decimals;
            any = true;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any || *p == 'e' || *p == 'E') return nullptr;
    value = static_cast<double>(digits) / kTen[decimals];
    if (negative) value = -value;
    return p;
}

// ---- the store side: what the parser finds, into the store

// A proximity waypoint is stored twice, as the text format's P lines are.
void push_proximity_waypoint() {
    std::string header = cur_item.header;
    cur_item.header[0] = 'P';
    push_proximity();
    cur_item.header = header;
    push_waypoint();
}

struct GpxStore {
    std::string file_name;         // the input's name, for the messages
    bool route_started = false;
    int64_t file_time = 0;
    long skipped = 0;
    long impossible_times = 0, unreadable_times = 0;   // times refused, the file's taken instead
    // A push that ends the run (its table is full) waits here, with cur_item
    // as it set it, until the parser and the file are released: the run
    // never ends inside expat, where a caller that catches the end of the
    // run in the same process (the fuzz targets) would lose them.
    void (*pending)() = nullptr;

    void push(void (*f)(), bool full) {
        if (full) pending = f;
        else f();
    }

    // Whether a point's time was read; a time refused is counted.
    bool time_read(GpxTime t) {
        if (t == GpxTime::impossible) ++impossible_times;
        else if (t == GpxTime::unreadable) ++unreadable_times;
        return t == GpxTime::valid;
    }

    // The seconds of a point's time, else the file's time; valid says which.
    int64_t time_of(const Point& p, bool& valid) {
        int64_t seconds = 0;
        valid = p.time_given && time_read(parse_gpx_time(p.time, seconds));
        return valid ? seconds : file_time;
    }

    // The date text (and, with fields, the date fields) of cur_item from a
    // time in seconds. A time outside the years a date text holds takes the
    // file's date (else the default one) with its own time of day.
    void set_time(int64_t seconds, bool fields = true) {
        std::string& t = cur_item.date_text;
        if (!utc_date_text(seconds, t)) {
            if (!utc_date_text(file_time, t)) t = kDefaultDate;
            int64_t day = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
            int64_t rest = seconds - day * 86400;
            const int clock[3] = {static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                                  static_cast<int>(rest % 60)};
            for (int i = 0; i < 3; ++i) {
                t[static_cast<size_t>(11 + 3 * i)] = static_cast<char>('0' + clock[i] / 10);
                t[static_cast<size_t>(12 + 3 * i)] = static_cast<char>('0' + clock[i] % 10);
            }
        }
        if (fields) parse_date_text(t);
    }

    // The kind letter, name and comment into cur_item and its header, as the
    // store builds them from an item line.
    void set_names(char kind, const Point& p) {
        cur_item.kind = kind;
        cur_item.name = store_text(p.name, 6);
        std::string_view comment = p.cmt.empty() ? p.desc : p.cmt;
        cur_item.comment = store_text(comment, 40);
        std::string header = fmt("%c;%s;%s", kind, cur_item.name.c_str(), cur_item.comment.c_str());
        cur_item.header = upper(header);
        trim(cur_item.header);
    }

    // A number of a measurement element, NaN when there is none or it is not one.
    static double measurement(const std::string& text) {
        if (text.empty()) return NAN;
        double fast = 0.0;
        if (const char* e = fast_decimal(text.c_str(), fast); e && *e == '\0' && std::fabs(fast) < 1e9)
            return fast;   // the usual "-ddd.d", as strtod reads it
        char* end = nullptr;
        double v = std::strtod(text.c_str(), &end);
        while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
        return end && end != text.c_str() && *end == '\0' && std::isfinite(v) && std::fabs(v) < 1e9 ? v : NAN;
    }

    // The milliseconds of a time text read as valid ("...:ss.fffZ"), else -1.
    static int milliseconds(std::string_view t) {
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r'))
            t.remove_prefix(1);
        if (t.size() < 21 || t[19] != '.') return -1;
        int ms = 0, n = 0;
        for (size_t i = 20; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
            if (n < 3) ms = ms * 10 + (t[i] - '0'), ++n;
        if (n == 0) return -1;
        while (n++ < 3) ms *= 10;
        return ms;
    }

    // The position as read, when the record's six decimals do not hold it.
    static void set_exact_position(ItemDetail& d, double lat, double lon) {
        auto finer = [](double v) { return std::round(v * 1e6) / 1e6 != v; };
        const bool keep = finer(lat) || finer(lon);
        d.lat = keep ? lat + 0.0 : NAN;
        d.lon = keep ? lon + 0.0 : NAN;
    }

    // The measurements and time fraction of any point.
    void set_point_detail(const Point& p, bool time_valid) {
        ItemDetail& d = cur_item.detail;
        d.altitude = measurement(p.ele);
        d.depth = measurement(p.depth);
        d.temperature = measurement(p.temperature);
        d.milliseconds = time_valid ? milliseconds(p.time) : -1;
        set_exact_position(d, p.lat, p.lon);
    }

    // The whole detail of a waypoint or route point: every text as read.
    void set_detail(const Point& p, bool time_valid) {
        cur_item.detail.clear();
        ItemDetail& d = cur_item.detail;
        d.texts_complete = true;
        d.name = p.name;
        d.comment = p.cmt;
        d.description = p.desc;
        if (p.sym_given) d.symbol_name = p.sym;
        d.type = p.type;
        d.link = p.link;
        d.link_text = p.link_text;
        std::string_view name = p.name;
        while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ') name.remove_prefix(1);
        d.unnamed = name.empty();
        set_point_detail(p, time_valid);
    }

    void set_symbol(const Point& p) {
        std::string sym = p.sym;
        trim(sym);
        int code = sym.empty() ? -1 : gpx_symbol_code(sym);
        cur_item.symbol = code < 0 ? run.default_icon : code;
        cur_item.display = 3;
        if (p.display_mode == "SymbolOnly") cur_item.display = 1;
        else if (p.display_mode == "SymbolAndDescription") cur_item.display = 5;
        cur_item.lowrance_icon = -1;
    }

    static void set_position(double lat, double lon) {
        cur_item.lat = lat + 0.0;                // no -0
        cur_item.lon = lon == 0.0 ? 0.0 : -lon;  // the store counts west positive
    }

    void store_waypoint(const Point& p) {
        set_names('W', p);
        set_symbol(p);
        set_position(p.lat, p.lon);
        bool time_valid = false;
        set_time(time_of(p, time_valid));
        set_detail(p, time_valid);
        std::string radius = p.proximity;
        trim(radius);
        double distance = radius.empty() ? 0.0 : std::strtod(radius.c_str(), nullptr);
        bool proximity = !radius.empty() && std::isfinite(distance) && distance >= 0.0 && distance < 1e9;
        if (proximity) cur_item.prox_distance = static_cast<float>(distance);
        (proximity ? push_proximity_waypoint : push_waypoint)();
    }

    // A route point; the route's name and number as read so far.
    void store_route_point(const Point& p, const std::string& route_name, const std::string& route_number) {
        if (!route_started) {
            // The route's number when it is free, else the next free one.
            auto is_free = [](long r) {
                return static_cast<size_t>(r) >= store.routes.size() || store.routes[static_cast<size_t>(r)][1].empty();
            };
            std::string text = route_number;
            trim(text);
            bool numeric = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
                return c >= '0' && c <= '9';
            });
            long n = numeric && text.size() <= 2 ? parse_int(text) : -1;
            if (n < 0 || n > kMaxRoutes || !is_free(n)) {
                n = 1;
                while (!is_free(n)) ++n;   // past 40 for a file of many routes
            }
            cur_item.route_number = static_cast<int>(n);
            std::string name = store_text(route_name, std::string::npos);   // any length
            cur_item.route_name = name.empty() ? " " : name;
            cur_item.route_point_count = 0;
            route_started = true;
        }
        set_names('W', p);
        set_symbol(p);
        set_position(p.lat, p.lon);
        bool time_valid = false;
        set_time(time_of(p, time_valid));
        set_detail(p, time_valid);
        push_route();
    }

    void new_track_part() { store.new_track_pending = true; }

    void store_track_point(const Point& p, bool time_valid, int64_t seconds) {
        const double lat = p.lat, lon = p.lon;
        if (cur_item.detail.texts_complete) cur_item.detail.clear();   // a waypoint's texts
        if (store.track_details_kept) set_point_detail(p, time_valid);
        cur_item.kind = 'T';
        cur_item.name.clear();
        cur_item.comment.clear();
        cur_item.header = "T;;";
        if (store.new_track_pending) {
            cur_item.header[0] = 'N';
            store.new_track_pending = false;
        }
        set_position(lat, lon);
        set_time(seconds, false);   // a track record holds the date text alone
        push(push_track, !store.track_temp_mode && store.track_count >= run.track_capacity);
    }

    void end_route() {
        route_started = false;
        cur_item.route_mode = false;
        cur_item.route_point_count = 0;
        cur_item.route_number = 0;
    }
};

// ---- the parser side: expat's handlers, each item to the store side as it ends

struct GpxParser {
    XML_Parser parser = nullptr;
    XML_CharacterDataHandler text_handler = nullptr;   // set while a field's text is collected
    std::FILE* file = nullptr;
    GpxStore* side = nullptr;
    std::vector<Elem> stack;
    std::vector<Binding> bindings;
    std::string* collect = nullptr;   // the field the current text goes to
    Point point;
    std::string route_name, route_number;
    bool refused = false;             // the file was refused (said) and the parser stopped
    bool buffer_failed = false;       // XML_GetBuffer failed
    bool parse_failed = false;        // XML_ParseBuffer failed
    std::string encoding;             // the declared encoding expat does not know itself

    // Nothing more is read once the file is refused or a push waits.
    bool halted() const { return refused || side->pending; }

    unsigned long line() const { return static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)); }

    // Character data is handed over only while a field is read.
    bool text_on = false;
    void set_text_handler(bool on) {
        if (on == text_on) return;
        text_on = on;
        XML_SetCharacterDataHandler(parser, on ? text_handler : nullptr);
    }

    void stop(const char* reason) {
        if (refused) return;
        err_printf("File %s, line %lu: %s\n", side->file_name.c_str(), line(), reason);
        refused = true;
        XML_StopParser(parser, XML_FALSE);
    }

    // The element a GPX-namespace child of `parent` named `name` is read as,
    // and the field its text goes to (null: none).
    Elem gpx_child(Elem parent, std::string_view name) {
        switch (parent) {
        case Elem::gpx:
            if (is(name, "trk")) return Elem::trk;
            if (is(name, "wpt")) return Elem::wpt;
            if (is(name, "rte")) return Elem::rte;
            break;
        case Elem::rte:
            if (is(name, "rtept")) return Elem::rtept;
            if (is(name, "name")) { collect = &route_name; return Elem::name; }
            if (is(name, "number")) { collect = &route_number; return Elem::number; }
            break;
        case Elem::trk:
            if (is(name, "trkseg")) {
                side->new_track_part();
                return Elem::trkseg;
            }
            break;
        case Elem::trkseg:
            if (is(name, "trkpt")) return Elem::trkpt;
            break;
        case Elem::link:
            if (is(name, "text")) { collect = &point.link_text; return Elem::field; }
            break;
        case Elem::wpt:
        case Elem::rtept:
        case Elem::trkpt:
            switch (name.size()) {
            case 3:
                if (is(name, "ele")) {
                    if (parent == Elem::trkpt && !store.track_details_kept) return Elem::other;
                    collect = &point.ele;
                    return Elem::field;
                }
                if (is(name, "cmt")) { collect = &point.cmt; return Elem::cmt; }
                if (is(name, "sym")) {
                    point.sym_given = true;
                    collect = &point.sym;
                    return Elem::sym;
                }
                if (is(name, "url")) { collect = &point.link; return Elem::field; }   // GPX 1.0
                break;
            case 7:
                if (is(name, "urlname")) { collect = &point.link_text; return Elem::field; }
                break;
            case 4:
                if (is(name, "time")) {
                    point.time_given = true;
                    collect = &point.time;
                    return Elem::time;
                }
                if (is(name, "name")) { collect = &point.name; return Elem::name; }
                if (is(name, "desc")) { collect = &point.desc; return Elem::desc; }
                if (is(name, "type")) { collect = &point.type; return Elem::field; }
                if (is(name, "link")) return Elem::link;
                break;
            case 10:
                if (is(name, "extensions")) return Elem::extensions;
                break;
            default: break;
            }
            break;
        default: break;
        }
        return Elem::other;
    }

    // The namespace of a prefix (empty: the default namespace) from the
    // declarations in scope. An undeclared default namespace counts as GPX;
    // an undeclared prefix as foreign.
    Ns namespace_of(std::string_view prefix) const {
        for (size_t i = bindings.size(); i-- > 0;)
            if (bindings[i].prefix == prefix) return bindings[i].ns;
        return prefix.empty() ? Ns::gpx : Ns::other;
    }

    void start(const XML_Char* full, const XML_Char** atts) {
        if (halted()) return;
        collect = nullptr;
        if (stack.size() >= kDepthMax) {
            stop("elements nested deeper than 256");
            return;
        }
        if (!stack.empty()) {
            // Below an element whose children are not read: nothing to look at.
            switch (stack.back()) {
            case Elem::gpx: case Elem::wpt: case Elem::rte: case Elem::rtept: case Elem::trk:
            case Elem::trkseg: case Elem::trkpt: case Elem::extensions: case Elem::garmin_wpt:
            case Elem::link:
                break;
            default:
                stack.push_back(Elem::other);
                return;
            }
        }
        // Namespace declarations of this element apply to it and below.
        const size_t depth = stack.size();
        for (size_t i = 0; atts[i] && atts[i + 1]; i += 2) {
            const char* a = atts[i];
            if (!(a[0] == 'x' && a[1] == 'm' && a[2] == 'l' && a[3] == 'n' && a[4] == 's')) continue;
            if (a[5] == '\0') bindings.push_back({std::string(), namespace_kind(atts[i + 1]), depth});
            else if (a[5] == ':') bindings.push_back({std::string(a + 6), namespace_kind(atts[i + 1]), depth});
        }
        // The name's prefix and local part, in one pass.
        size_t colon = 0, size = 0;
        for (; full[size] != '\0'; ++size)
            if (full[size] == ':' && colon == 0) colon = size + 1;
        std::string_view name(full, size);
        std::string_view prefix;
        if (colon > 0) {
            prefix = name.substr(0, colon - 1);
            name.remove_prefix(colon);
        }
        const Ns ns = namespace_of(prefix);
        Elem parent = stack.empty() ? Elem::other : stack.back();
        Elem e = Elem::other;
        if (stack.empty()) {
            if (!(ns == Ns::gpx && is(name, "gpx"))) {
                stop("not a GPX file");
                return;
            }
            e = Elem::gpx;
        } else if (ns == Ns::gpx) {
            e = gpx_child(parent, name);
        } else if (ns == Ns::garmin) {
            if (parent == Elem::extensions && (is(name, "WaypointExtension") || is(name, "TrackPointExtension")))
                e = Elem::garmin_wpt;
            else if (parent == Elem::garmin_wpt && (is(name, "Depth") || is(name, "depth"))) {
                e = Elem::field;
                collect = &point.depth;
            } else if (parent == Elem::garmin_wpt &&
                       (is(name, "Temperature") || is(name, "atemp") || is(name, "wtemp"))) {
                e = Elem::field;
                collect = &point.temperature;
            } else if (parent == Elem::garmin_wpt && is(name, "Proximity")) {
                e = Elem::proximity;
                collect = &point.proximity;
            } else if (parent == Elem::garmin_wpt && is(name, "DisplayMode")) {
                e = Elem::display_mode;
                collect = &point.display_mode;
            }
        }
        if (collect) collect->clear();
        set_text_handler(collect != nullptr);
        if (e == Elem::wpt || e == Elem::rtept || e == Elem::trkpt) {
            // Cleared in place: the strings keep their room from point to point.
            point.clear();
            point.line = e == Elem::wpt ? line() : 0;   // for the duplicate-name message
            const char* lat = nullptr;
            const char* lon = nullptr;
            for (size_t i = 0; atts[i] && atts[i + 1]; i += 2) {
                const char* a = atts[i];
                if (a[0] == 'l' && a[1] == 'a' && a[2] == 't' && a[3] == '\0') lat = atts[i + 1];
                else if (a[0] == 'l' && a[1] == 'o' && a[2] == 'n' && a[3] == '\0') lon = atts[i + 1];
            }
            point.position_ok = lat && lon && parse_coordinate(lat, 90.0, point.lat) &&
                                parse_coordinate(lon, 180.0, point.lon);
        }
        if (e == Elem::link)
            for (size_t i = 0; atts[i] && atts[i + 1]; i += 2)
                if (std::strcmp(atts[i], "href") == 0) point.link.assign(atts[i + 1], std::min(std::strlen(atts[i + 1]), kTextMax));
        stack.push_back(e);
    }

    static bool parse_coordinate(const char* text, double limit, double& value) {
        // The common "-ddd.dddddd" and nothing else, at once: the value and
        // checks of the general way below for such a text.
        const char* p = text + (*text == '-');
        const char* whole = p;
        uint64_t digits = 0;
        while (static_cast<unsigned>(*p - '0') < 10) digits = digits * 10 + static_cast<uint64_t>(*p++ - '0');
        if (*p == '.' && p > whole) {
            const char* fraction = ++p;
            while (static_cast<unsigned>(*p - '0') < 10) digits = digits * 10 + static_cast<uint64_t>(*p++ - '0');
            const long decimals = p - fraction, count = (fraction - 1 - whole) + decimals;
            if (*p == '\0' && decimals > 0 && count <= 15) {
                value = static_cast<double>(digits) / kTen[decimals];
                if (*text == '-') value = -value;
                return std::fabs(value) <= limit;
            }
        }
        return parse_coordinate_text(text, limit, value);
    }

    static bool parse_coordinate_text(const char* text, double limit, double& value) {
        auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        while (blank(*text)) ++text;
        if (!*text) return false;
        const char* end = fast_decimal(text, value);
        if (!end) {
            char* e = nullptr;
            value = std::strtod(text, &e);
            end = e;
        }
        if (!end || end == text) return false;
        while (blank(*end)) ++end;
        return *end == '\0' && std::isfinite(value) && std::fabs(value) <= limit;
    }

    // parse_gpx_time for track points, whose times mostly share their day:
    // "YYYY-MM-DDT" as in the last time of the common shape takes that day's
    // start, checked then, and the clock of this one, checked as there.
    char day_text[11] = {};
    int64_t day_start = 0;
    bool day_known = false;
    GpxTime track_time(const std::string& t, int64_t& seconds) {
        auto digit = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(t[i])) - '0'; };
        if (t.size() != 20 || t[13] != ':' || t[16] != ':' || t[19] != 'Z') return parse_gpx_time(t, seconds);
        const unsigned h1 = digit(11), h2 = digit(12), m1 = digit(14), m2 = digit(15), s1 = digit(17), s2 = digit(18);
        if (h1 > 9 || h2 > 9 || m1 > 9 || m2 > 9 || s1 > 9 || s2 > 9) return parse_gpx_time(t, seconds);
        const unsigned h = h1 * 10 + h2, m = m1 * 10 + m2, s = s1 * 10 + s2;
        const int64_t clock = h * 3600 + m * 60 + s;
        if (day_known && std::memcmp(t.data(), day_text, 11) == 0) {
            const bool end_of_day = h == 24 && m == 0 && s == 0;
            if ((h > 23 && !end_of_day) || m > 59 || s > 60 || (s == 60 && (h != 23 || m != 59)))
                return GpxTime::impossible;
            seconds = day_start + clock;
            return GpxTime::valid;
        }
        const GpxTime r = parse_gpx_time(t, seconds);
        if (r != GpxTime::valid) return r;
        std::memcpy(day_text, t.data(), 11);
        day_start = seconds - clock;
        day_known = true;
        return r;
    }

    void end() {
        if (halted() || stack.empty()) return;
        Elem e = stack.back();
        stack.pop_back();
        if (collect) set_text_handler(false);
        while (!bindings.empty() && bindings.back().depth >= stack.size()) bindings.pop_back();
        collect = nullptr;
        if (e == Elem::wpt || e == Elem::rtept || e == Elem::trkpt) {
            if (!point.position_ok) {
                ++side->skipped;
            } else if (e == Elem::trkpt) {
                int64_t seconds = 0;
                const bool time_ok = point.time_given && side->time_read(track_time(point.time, seconds));
                side->store_track_point(point, time_ok, time_ok ? seconds : side->file_time);
            } else if (e == Elem::wpt) {
                side->store_waypoint(point);
            } else {
                side->store_route_point(point, route_name, route_number);
            }
            if (side->pending) XML_StopParser(parser, XML_FALSE);
        } else if (e == Elem::rte) {
            side->end_route();
            route_name.clear();
            route_number.clear();
        }
    }

    void text(const XML_Char* s, int len) {
        if (halted() || !collect || len <= 0) return;
        size_t room = kTextMax > collect->size() ? kTextMax - collect->size() : 0;
        collect->append(s, std::min(room, static_cast<size_t>(len)));
    }

    // Reads the file through the parser to its end, a fault or a halt.
    //
    // Expat holds a token it has not seen the end of (a tag with its
    // attributes, a comment, a declaration) and scans it again from its start
    // at every XML_ParseBuffer. While one is pending, each read is made as
    // long as the part of it already held, so that a token costs a few scans
    // of itself whatever its length, not one per 64 KiB; and one longer than
    // kTokenMax ends the reading at once (what was read is kept), as expat
    // would otherwise hold it whole, twice over once its attributes are copied.
    void parse_file() {
        constexpr size_t kChunk = size_t{1} << 16;
        size_t chunk = kChunk;
        uint64_t fed = 0;   // bytes given to the parser
        while (!halted()) {
            // Read straight into the parser's buffer.
            void* buf = XML_GetBuffer(parser, static_cast<int>(chunk));
            if (!buf) {
                buffer_failed = true;
                break;
            }
            size_t n = std::fread(buf, 1, chunk, file);
            bool last = n < chunk;
            fed += n;
            if (XML_ParseBuffer(parser, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR) {
                parse_failed = true;
                break;
            }
            if (last) break;
            // Right after a parse the parser's position is the start of what
            // it could not take yet: the unfinished token.
            const XML_Index at = XML_GetCurrentByteIndex(parser);
            const uint64_t pending = at >= 0 && static_cast<uint64_t>(at) < fed ? fed - static_cast<uint64_t>(at) : 0;
            if (pending > kTokenMax) {
                stop("a tag, comment or declaration of more than 4 MiB is not read");
                break;
            }
            chunk = std::max(kChunk, static_cast<size_t>(pending));
        }
    }
};

// expat's handlers.
void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** atts) {
    static_cast<GpxParser*>(data)->start(name, atts);
}
void XMLCALL on_end(void* data, const XML_Char*) { static_cast<GpxParser*>(data)->end(); }
void XMLCALL on_text(void* data, const XML_Char* s, int len) { static_cast<GpxParser*>(data)->text(s, len); }
// An encoding expat does not know: the byte map of a single-byte one.
int XMLCALL on_unknown_encoding(void* data, const XML_Char* name, XML_Encoding* info) {
    static_cast<GpxParser*>(data)->encoding = name;
    if (!single_byte_map(name, info->map)) return XML_STATUS_ERROR;
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}
void XMLCALL on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                       const XML_Char*, const XML_Char*, const XML_Char*) {
    // GPX has no use for entities of its own; declared ones are refused
    // rather than expanded.
    GpxParser* p = static_cast<GpxParser*>(data);
    if (!p->halted()) p->stop("entity declarations are not read");
}

// ---- the writer

struct GpxWriter {
    OutFile* file = nullptr;
    std::string out;

    void flush() {
        if (!out.empty()) outfile_write(*file, out);
        out.clear();
    }
    void maybe_flush() {
        if (out.size() >= (1u << 20)) flush();
    }

    // The store's windows-1252 text as UTF-8 with the five XML escapes;
    // characters XML cannot carry, and the bytes of no character, become '?'.
    void text(std::string_view cp1252) {
        for (char ch : cp1252) {
            unsigned char c = static_cast<unsigned char>(ch);
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') out += '?';
                else if (c < 0x80) out += static_cast<char>(c);
                else append_cp1252_as_utf8(out, std::string_view(&ch, 1));
            }
        }
    }

    // Text that is UTF-8 already (an item's detail), with the five XML
    // escapes; bytes that are not UTF-8 and characters XML cannot carry
    // become '?'.
    void utf8_text(std::string_view t) {
        for (size_t i = 0; i < t.size();) {
            unsigned char c = static_cast<unsigned char>(t[i]);
            if (c < 0x80) {
                text(t.substr(i, 1));
                ++i;
                continue;
            }
            size_t n = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            bool ok = n > 0 && i + n <= t.size();
            unsigned cp = ok ? c & (0x7fu >> n) : 0;
            for (size_t k = 1; ok && k < n; ++k) {
                unsigned char b = static_cast<unsigned char>(t[i + k]);
                ok = (b & 0xc0) == 0x80;
                cp = (cp << 6) | (b & 0x3fu);
            }
            static constexpr unsigned kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
            ok = ok && cp >= kLeast[n] && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff) && cp != 0xfffe &&
                 cp != 0xffff && !(cp >= 0x80 && cp < 0xa0);
            if (ok) out.append(t.substr(i, n));
            else out += '?';
            i += ok ? n : 1;
        }
    }

    void utf8_element(const char* indent, const char* name, std::string_view value) {
        out += indent;
        out += '<';
        out += name;
        out += '>';
        utf8_text(value);
        out += "</";
        out += name;
        out += ">\n";
    }

    void element(const char* indent, const char* name, std::string_view value) {
        out += indent;
        out += '<';
        out += name;
        out += '>';
        text(value);
        out += "</";
        out += name;
        out += ">\n";
    }

    static void number(std::string& s, double v) {
        if (v == 0.0) v = 0.0;
        append_fixed(s, v, 6);
    }

    // Latitude and longitude attributes of the position in cur_item: as a
    // GPX file gave it, else the record's six decimals.
    void position(const char* tag) {
        double lat, lon;
        signed_position(lat, lon);
        out += tag;
        out += " lat=\"";
        const ItemDetail& d = cur_item.detail;
        const bool exact = std::isfinite(d.lat) && std::isfinite(d.lon) && std::fabs(d.lat) <= 90.0 &&
                           d.lon >= -180.0 && d.lon < 180.0;
        if (exact) shortest(out, d.lat);
        else number(out, lat);
        out += "\" lon=\"";
        if (exact) shortest(out, d.lon);
        else number(out, lon);
        out += '"';
    }

    // The shortest decimal text that reads back as the same number, never in
    // exponent form.
    static void shortest(std::string& s, double v) {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, v + 0.0, std::chars_format::fixed);
        s.append(buf, r.ptr);
    }

    // The elevation of cur_item, when it has one.
    void elevation(const char* indent) {
        if (std::isnan(cur_item.detail.altitude)) return;
        out += indent;
        out += "<ele>";
        shortest(out, cur_item.detail.altitude);
        out += "</ele>\n";
    }

    // GPX counts east positive and longitudes below 180.
    static void signed_position(double& lat, double& lon) {
        lat = cur_item.lat_hemi == 'S' ? -cur_item.lat : cur_item.lat;
        lon = cur_item.lon_hemi == 'W' ? -cur_item.lon : cur_item.lon;
        lat = std::clamp(lat, -90.0, 90.0);
        if (!(lon >= -180.0 && lon < 180.0)) lon = std::fmod(std::fmod(lon + 180.0, 360.0) + 360.0, 360.0) - 180.0;
        if (!std::isfinite(lat)) lat = 0.0;
        if (!std::isfinite(lon)) lon = 0.0;
    }

    // The time of cur_item (universal time, see map_out::append_time).
    static bool item_has_time() {
        int64_t key = 0;
        return map_out::time_key(key);
    }

    // The time element of cur_item's date, when it has one.
    static void append_time(std::string& s, const char* indent) {
        const size_t at = s.size();
        s += indent;
        s += "<time>";
        if (!map_out::append_time(s)) {
            s.resize(at);   // no time: nothing written
            return;
        }
        s += "</time>\n";
    }
    void time(const char* indent) { append_time(out, indent); }
};

struct ProximityPoint {
    std::string name;
    double lat, lon;
    char lat_hemi, lon_hemi;
    double distance;
    bool used = false;
};

// Waypoint or route point body in GPX's order: elevation, time, name,
// comment, description, link, symbol, type, and Garmin's waypoint extension
// for a proximity radius, a display mode, depth and temperature. An item read
// from GPX has its texts as read; any other its short fields.
void write_point_body(GpxWriter& w, const char* in, const ProximityPoint* prox) {
    const ItemDetail& d = cur_item.detail;
    std::string name = cur_item.name, comment = cur_item.comment;
    trim(name);
    trim(comment);
    w.elevation(in);
    w.time(in);
    // A full text of the detail (UTF-8) stands for the short field.
    if (!d.name.empty()) w.utf8_element(in, "name", d.name);
    else if (!d.texts_complete && !name.empty()) w.element(in, "name", name);
    if (!d.comment.empty()) w.utf8_element(in, "cmt", d.comment);
    else if (!d.texts_complete && !comment.empty()) w.element(in, "cmt", comment);
    if (!d.description.empty()) w.utf8_element(in, "desc", d.description);
    if (!d.link.empty()) {
        w.out += in;
        w.out += "<link href=\"";
        w.utf8_text(d.link);
        w.out += '"';
        if (d.link_text.empty()) {
            w.out += "/>\n";
        } else {
            w.out += "><text>";
            w.utf8_text(d.link_text);
            w.out += "</text></link>\n";
        }
    }
    if (!d.symbol_name.empty()) w.utf8_element(in, "sym", d.symbol_name);
    else if (!d.texts_complete) w.element(in, "sym", gpx_symbol_name(cur_item.symbol));
    if (!d.type.empty()) w.utf8_element(in, "type", d.type);
    const char* display = cur_item.display == 1 ? "SymbolOnly"
                          : cur_item.display == 5 ? "SymbolAndDescription"
                                                  : nullptr;
    const bool depth = !std::isnan(d.depth), temperature = !std::isnan(d.temperature);
    if (prox || display || depth || temperature) {
        w.out += in;
        w.out += "<extensions><gpxx:WaypointExtension>";
        if (prox) {
            std::string dist = fmt("%lf", prox->distance);
            while (dist.size() > 1 && dist.back() == '0') dist.pop_back();
            if (dist.back() == '.') dist.pop_back();
            w.out += "<gpxx:Proximity>" + dist + "</gpxx:Proximity>";
        }
        if (temperature) {
            w.out += "<gpxx:Temperature>";
            GpxWriter::shortest(w.out, d.temperature);
            w.out += "</gpxx:Temperature>";
        }
        if (depth) {
            w.out += "<gpxx:Depth>";
            GpxWriter::shortest(w.out, d.depth);
            w.out += "</gpxx:Depth>";
        }
        if (display) w.out += std::string("<gpxx:DisplayMode>") + display + "</gpxx:DisplayMode>";
        w.out += "</gpxx:WaypointExtension></extensions>\n";
    }
}


}  // namespace

const char* gpx_symbol_name(int code) {
    for (const SymbolRow& row : kSymbolRows)
        if (row.code == code) return row.name;
    for (const SymbolRow& row : kSymbolRows)
        if (row.code == run.default_icon) return row.name;
    return "Waypoint";
}

int gpx_symbol_code(std::string_view name) {
    for (const SymbolRow& row : kSymbolRows)
        if (same_name(row.name, name)) return row.code;
    for (int code = 0; code < kSymbolCodes; ++code)
        if (same_name(symbol_names[static_cast<size_t>(code)], name)) return code;
    return -1;
}

GpxTime parse_gpx_time(std::string_view t, int64_t& seconds) {
    // The shape of nearly every file, "YYYY-MM-DDThh:mm:ssZ", read at once;
    // the same checks and value as the general reading below.
    if (t.size() == 20 && t[4] == '-' && t[7] == '-' && t[10] == 'T' && t[13] == ':' && t[16] == ':' &&
        t[19] == 'Z') {
        unsigned v[14];
        static constexpr uint8_t kAt[14] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
        unsigned bad = 0;
        for (int k = 0; k < 14; ++k) {
            v[k] = static_cast<unsigned>(static_cast<unsigned char>(t[kAt[k]])) - '0';
            bad |= v[k] > 9;
        }
        if (!bad) {
            const int y = static_cast<int>(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3]);
            const int mo = static_cast<int>(v[4] * 10 + v[5]), d = static_cast<int>(v[6] * 10 + v[7]);
            const int h = static_cast<int>(v[8] * 10 + v[9]), mi = static_cast<int>(v[10] * 10 + v[11]);
            const int s = static_cast<int>(v[12] * 10 + v[13]);
            return gpx_moment(y, mo, d, h, mi, s, 0, seconds);
        }
    }
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
        t.remove_suffix(1);
    int y, mo, d, h, mi, s;
    if (!(digits(t, 0, 4, y) && t.size() > 4 && t[4] == '-' && digits(t, 5, 2, mo) && t.size() > 7 &&
          t[7] == '-' && digits(t, 8, 2, d) && t.size() > 10 && t[10] == 'T' && digits(t, 11, 2, h) &&
          t.size() > 13 && t[13] == ':' && digits(t, 14, 2, mi) && t.size() > 16 && t[16] == ':' &&
          digits(t, 17, 2, s)))
        return GpxTime::unreadable;
    size_t i = 19;
    if (i < t.size() && t[i] == '.') {
        ++i;
        size_t start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        if (i == start) return GpxTime::unreadable;   // fractions of a second are dropped
    }
    int64_t offset = 0;
    bool zone_ok = true;
    if (i < t.size()) {
        if (t[i] == 'Z' && i + 1 == t.size()) {
            // universal time
        } else if ((t[i] == '+' || t[i] == '-') && i + 6 == t.size() && t[i + 3] == ':') {
            int oh, om;
            if (!digits(t, i + 1, 2, oh) || !digits(t, i + 4, 2, om)) return GpxTime::unreadable;
            zone_ok = oh <= 14 && om <= 59;
            offset = (oh * 3600 + om * 60) * (t[i] == '-' ? -1 : 1);
        } else {
            return GpxTime::unreadable;
        }
    }
    const GpxTime r = gpx_moment(y, mo, d, h, mi, s, offset, seconds);
    return r == GpxTime::valid && !zone_ok ? GpxTime::impossible : r;
}

void read_gpx(const std::string& name) {
    std::FILE* f = open_input(name);
    GpxStore side;
    side.file_name = name;
    // Items without a time of their own take the file's modification time.
    side.file_time = input_file_time(name, f);
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) {
        std::fclose(f);
        err_printf("Out of memory in read_gpx -- aborting\n");
        finish(8);
    }
    GpxParser reader;
    reader.parser = parser;
    reader.file = f;
    reader.side = &side;
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(parser, on_start, on_end);
    reader.text_handler = on_text;
    XML_SetEntityDeclHandler(parser, on_entity);
    XML_SetUnknownEncodingHandler(parser, on_unknown_encoding, &reader);
    reader.parse_file();
    // Nothing of a file in an encoding that cannot be read reaches the
    // store: the run ends as for an input that cannot be opened.
    if (reader.parse_failed && XML_GetErrorCode(parser) == XML_ERROR_UNKNOWN_ENCODING) {
        XML_ParserFree(parser);
        std::fclose(f);
        err_printf("File %s: encoding '%s' is not supported\n", name.c_str(), reader.encoding.c_str());
        finish(8);
    }
    if (!reader.halted() && (reader.buffer_failed || reader.parse_failed))
        err_printf("File %s, line %lu: %s\n", name.c_str(), reader.line(),
                   XML_ErrorString(XML_GetErrorCode(parser)));
    XML_ParserFree(parser);
    std::fclose(f);
    if (side.pending) side.pending();   // ends the run
    if (side.route_started) side.end_route();
    if (side.skipped > 0)
        err_printf("File %s: %ld points without a valid position skipped\n", name.c_str(),
                   side.skipped);
    if (side.impossible_times > 0)
        err_printf("File %s: %ld points with an impossible time given the file's time\n", name.c_str(),
                   side.impossible_times);
    if (side.unreadable_times > 0)
        err_printf("File %s: %ld points with an unreadable time given the file's time\n", name.c_str(),
                   side.unreadable_times);
}

void write_gpx(const std::string& target) {
    OutFile file;
    if (!outfile_open(file, target)) return;
    const long route_points = stored_route_points();
    if (store.waypoints.empty() && store.proximity.empty() && route_points == 0 && store.track_count == 0)
        return outfile_skip(file);
    GpxWriter w;
    w.file = &file;

    // One pass over every item for the bounds and the earliest time.
    double min_lat = 1e9, max_lat = -1e9, min_lon = 1e9, max_lon = -1e9;
    bool any = false, any_time = false;
    int64_t earliest = 0;
    std::string earliest_text;
    auto take = [&] {
        double lat, lon;
        GpxWriter::signed_position(lat, lon);
        min_lat = std::min(min_lat, lat);
        max_lat = std::max(max_lat, lat);
        min_lon = std::min(min_lon, lon);
        max_lon = std::max(max_lon, lon);
        any = true;
        if (int64_t key = 0; map_out::time_key(key)) {
            if (!any_time || key < earliest) {
                earliest = key;
                earliest_text.clear();
                GpxWriter::append_time(earliest_text, "    ");
            }
            any_time = true;
        }
    };
    std::vector<ProximityPoint> prox;
    for (size_t i = 1; i <= store.proximity.size(); ++i) {
        load_item(static_cast<int>(i), kLoadProximity);
        std::string name = cur_item.name;
        trim(name);
        prox.push_back({name, cur_item.lat, cur_item.lon, cur_item.lat_hemi, cur_item.lon_hemi,
                        static_cast<double>(cur_item.prox_distance)});
        take();
    }
    for (size_t i = 1; i <= store.waypoints.size(); ++i) {
        load_item(static_cast<int>(i), kLoadWaypoint);
        take();
    }
    for_each_route_point([&](int, bool) { take(); });
    const long tracks = store.track_count;
    for (long i = 1; i <= tracks; ++i) {
        load_track_point(i);
        take();
    }
    rewind_track_temp();

    w.out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<gpx version=\"1.1\" creator=\"qarn\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
             "xmlns:gpxx=\"http://www.garmin.com/xmlschemas/GpxExtensions/v3\">\n";
    if (any) {
        w.out += "  <metadata>\n";
        w.out += earliest_text;
        w.out += "    <bounds minlat=\"";
        GpxWriter::number(w.out, min_lat);
        w.out += "\" minlon=\"";
        GpxWriter::number(w.out, min_lon);
        w.out += "\" maxlat=\"";
        GpxWriter::number(w.out, max_lat);
        w.out += "\" maxlon=\"";
        GpxWriter::number(w.out, max_lon);
        w.out += "\"/>\n  </metadata>\n";
    }

    // Waypoints; a proximity waypoint's radius goes with the waypoint of the
    // same name and position, or with a waypoint of its own.
    for (size_t i = 1; i <= store.waypoints.size(); ++i) {
        load_item(static_cast<int>(i), kLoadWaypoint);
        std::string name = cur_item.name;
        trim(name);
        ProximityPoint* match = nullptr;
        for (ProximityPoint& p : prox)
            if (!p.used && p.name == name && p.lat == cur_item.lat && p.lon == cur_item.lon &&
                p.lat_hemi == cur_item.lat_hemi && p.lon_hemi == cur_item.lon_hemi) {
                match = &p;
                break;
            }
        if (match) match->used = true;
        w.position("  <wpt");
        w.out += ">\n";
        write_point_body(w, "    ", match);
        w.out += "  </wpt>\n";
        w.maybe_flush();
    }
    for (size_t i = 1; i <= store.proximity.size(); ++i) {
        if (prox[i - 1].used) continue;
        load_item(static_cast<int>(i), kLoadProximity);
        w.position("  <wpt");
        w.out += ">\n";
        write_point_body(w, "    ", &prox[i - 1]);
        w.out += "  </wpt>\n";
    }

    int open_route = -1;
    for_each_route_point([&](int r, bool first) {
        if (first) {
            if (open_route >= 0) w.out += "  </rte>\n";
            w.out += "  <rte>\n";
            std::string name = cur_item.route_name;
            trim(name);
            if (!name.empty()) w.element("    ", "name", name);
            w.out += "    <number>";
            append_int(w.out, r);
            w.out += "</number>\n";
            open_route = r;
        }
        w.position("    <rtept");
        w.out += ">\n";
        write_point_body(w, "      ", nullptr);
        w.out += "    </rtept>\n";
        w.maybe_flush();
    });
    if (open_route >= 0) w.out += "  </rte>\n";

    if (tracks > 0) {
        w.out += "  <trk>\n";
        bool open_segment = false;
        for (long i = 1; i <= tracks; ++i) {
            load_track_point(i);
            if (store.new_segment || !open_segment) {
                if (open_segment) w.out += "    </trkseg>\n";
                w.out += "    <trkseg>\n";
                open_segment = true;
            }
            w.position("      <trkpt");
            const ItemDetail& d = cur_item.detail;
            const bool measured = !std::isnan(d.altitude) || !std::isnan(d.depth) || !std::isnan(d.temperature);
            if (measured) {
                // Elevation, time, and Garmin's track point extension.
                w.out += ">\n";
                w.elevation("        ");
                w.time("        ");
                if (!std::isnan(d.temperature) || !std::isnan(d.depth)) {
                    w.out += "        <extensions><gpxtpx:TrackPointExtension "
                             "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\">";
                    if (!std::isnan(d.temperature)) {
                        w.out += "<gpxtpx:atemp>";
                        GpxWriter::shortest(w.out, d.temperature);
                        w.out += "</gpxtpx:atemp>";
                    }
                    if (!std::isnan(d.depth)) {
                        w.out += "<gpxtpx:depth>";
                        GpxWriter::shortest(w.out, d.depth);
                        w.out += "</gpxtpx:depth>";
                    }
                    w.out += "</gpxtpx:TrackPointExtension></extensions>\n";
                }
                w.out += "      </trkpt>\n";
            } else if (GpxWriter::item_has_time()) {
                w.out += ">";
                w.time("");
                w.out.pop_back();
                w.out += "</trkpt>\n";
            } else {
                w.out += "/>\n";
            }
            w.maybe_flush();
        }
        rewind_track_temp();
        if (open_segment) w.out += "    </trkseg>\n";
        w.out += "  </trk>\n";
    }
    w.out += "</gpx>\n";
    w.flush();
    outfile_close(file);
}
