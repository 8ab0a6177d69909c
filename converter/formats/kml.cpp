// SPDX-License-Identifier: MIT
// KML 2.2 files (OGC 07-147r2, namespace http://www.opengis.net/kml/2.2).
// A Document named after the file, then up to three Folders:
// - "Waypoints": a Placemark per waypoint (name, description made of the
//   comment, the detail's description and a proximity radius, its time as a
//   TimeStamp, an inline Style from the symbol attributes, the symbol name as
//   ExtendedData, a Point); a proximity waypoint's Placemark holds a
//   MultiGeometry of its Point and the radius drawn as a circle Polygon;
// - "Routes": a Folder per route with the route as a LineString Placemark
//   first, then its points as Placemarks;
// - "Tracks": a Placemark per track part, a LineString (a Point for a part of
//   one point) with the part's TimeSpan.
// Positions carry an altitude (and altitudeMode absolute) where the item has
// one. Everything is written in one pass over each table; a track part's
// coordinates wait in a spool until the part's end gives its TimeSpan.
#include "converter/formats/kml.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/messages.h"
#include "converter/core/outfile.h"
#include "converter/core/run.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/core/symbols.h"
#include "converter/formats/gpx_testing.h"
#include "converter/text/charset.h"
#include "converter/text/helpers.h"

namespace map_out {

namespace {

// The argument is taken by value, so the trimming works on a copy and cur_item's own fields stay
// as loaded.
std::string trimmed(std::string text) {
    trim(text);
    return text;
}

// The detail's text (UTF-8) when it has one, else the short field's.
std::string detail_or(const std::string& detail, const std::string& stored) {
    if (!detail.empty()) return trimmed(detail);
    return cp1252_to_utf8(trimmed(stored));   // the store's windows-1252
}

}  // namespace

// Turns cur_item's unsigned degrees and hemisphere letters into signed ones: 'S' and 'W' negate,
// any other letter leaves the value as it is. The results are finite and in range whatever the
// store held: a value that is not finite becomes 0, a latitude is clamped to the pole and a
// longitude is wrapped.
void position(double& lat, double& lon) {
    lat = cur_item.lat_hemi == 'S' ? -cur_item.lat : cur_item.lat;
    lon = cur_item.lon_hemi == 'W' ? -cur_item.lon : cur_item.lon;
    if (!std::isfinite(lat)) lat = 0.0;
    if (!std::isfinite(lon)) lon = 0.0;
    lat = std::clamp(lat, -90.0, 90.0);
    // The inner fmod keeps the sign of its argument, so 360 is added and the remainder taken
    // again. For -190: fmod(-10) is -10, plus 360 is 350, less 180 is 170. For 190: 370 leaves 10,
    // which gives -170. Values already within -180 to 180 skip this, so 180 itself stays 180.
    if (!(lon >= -180.0 && lon <= 180.0)) lon = std::fmod(std::fmod(lon + 180.0, 360.0) + 360.0, 360.0) - 180.0;
}

// Appends with six decimals and without a minus sign on zero. The comparison below is true for
// -0.0 as well, and the assignment then stores plain 0.0.
void append_degrees(std::string& out, double value) {
    if (value == 0.0) value = 0.0;   // no "-0.000000"
    append_fixed(out, value, 6);
    // A small negative such as -0.0000001 is not zero but rounds to "-0.000000". Only the last
    // nine characters are looked at, since out may already hold other text, such as the longitude
    // and its comma; erasing the first of them drops the minus sign.
    if (out.size() >= 9 && out.compare(out.size() - 9, 9, "-0.000000") == 0) out.erase(out.size() - 9, 1);
}

// Appends the shortest decimal text that reads back as the same double, so 50.0 gives "50". Values
// that are not finite are written as 0, because to_chars would otherwise print "nan" or "inf".
void append_measure(std::string& out, double value) {
    if (!std::isfinite(value)) value = 0.0;
    if (value == 0.0) value = 0.0;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

namespace {

struct Clock {
    int year, month, day, hour, minute, second;
};

// cur_item's date in universal time, when it has one.
bool item_clock(Clock& t) {
    const Item& c = cur_item;
    // The year must have four digits. Second 60 is let through for a leap second; without a local
    // date it is written as it stands, while the conversion below carries it into the next minute.
    if (!(c.year >= 1000 && c.year <= 9999 && c.month >= 1 && c.month <= 12 && c.day >= 1 && c.day <= 31 &&
          c.hour >= 0 && c.hour <= 23 && c.minute >= 0 && c.minute <= 59 && c.second >= 0 && c.second <= 60))
        return false;
    t = {c.year, c.month, c.day, c.hour, c.minute, c.second};
    if (!c.local_date) return true;
    const int64_t seconds =
        days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second - c.local_offset;
    // Division in C++ rounds towards zero, so negative totals are rounded down by hand to keep
    // rest between 0 and 86399. A total of -1800 gives days -(88199 / 86400) = -1 and rest 84600,
    // which is 23:30:00 of the day before.
    const int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const int64_t rest = seconds - days * 86400;
    civil_from_days(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    // The shift to universal time can push a date near either end out of the four-digit years. The
    // item then counts as having no date, although t has been overwritten.
    return t.year >= 1000 && t.year <= 9999;
}

// Gives -1 when the field lies outside 0 to 999. The two callers treat that differently:
// append_time leaves the fraction out, time_key counts it as zero.
int item_milliseconds() {
    const int ms = cur_item.detail.milliseconds;
    return ms >= 0 && ms <= 999 ? ms : -1;
}

}  // namespace

// Leaves out untouched when it returns false, so a caller that starts with an empty string can
// take an empty result as "no time". It fails in the same cases as time_key, since both rest on
// item_clock.
bool append_time(std::string& out) {
    Clock t;
    if (!item_clock(t)) return false;
    append_int(out, t.year, 4);
    out += '-';
    append_int(out, t.month, 2);
    out += '-';
    append_int(out, t.day, 2);
    out += 'T';
    append_int(out, t.hour, 2);
    out += ':';
    append_int(out, t.minute, 2);
    out += ':';
    append_int(out, t.second, 2);
    if (item_milliseconds() >= 0) {
        out += '.';
        append_int(out, item_milliseconds(), 3);
    }
    out += 'Z';
    return true;
}

// Gives the same moment as append_time, but as a count of milliseconds, so that two times can be
// compared as numbers. The key is not set when the item has no usable date.
bool time_key(int64_t& key) {
    Clock t;
    if (!item_clock(t)) return false;
    const int ms = item_milliseconds();
    key = ((days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second) * 1000) +
          (ms < 0 ? 0 : ms);
    return true;
}

// An item flagged as unnamed gives an empty string even if the store holds a name for it;
// placemark then leaves out the name element.
std::string name() {
    if (cur_item.detail.unnamed) return std::string();
    return detail_or(cur_item.detail.name, cur_item.name);
}
std::string comment() { return detail_or(cur_item.detail.comment, cur_item.comment); }
std::string route_name() { return cp1252_to_utf8(trimmed(cur_item.route_name)); }
std::string description() { return trimmed(cur_item.detail.description); }

// A symbol name kept in the detail wins over the code, so a name that has no code of its own still
// reaches the output.
std::string symbol() {
    if (!cur_item.detail.symbol_name.empty()) return trimmed(cur_item.detail.symbol_name);
    return gpx_symbol_name(cur_item.symbol);
}

// Escapes for XML when xml is true, otherwise with the backslash escapes of a JSON string.
// Whatever the input bytes, the text added is valid UTF-8: a byte that does not belong to a
// well-formed character becomes '?'.
void append_text(std::string& out, std::string_view s, bool xml) {
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            if (xml) {
                switch (c) {
                case '&': out += "&amp;"; continue;
                case '<': out += "&lt;"; continue;
                case '>': out += "&gt;"; continue;
                case '"': out += "&quot;"; continue;
                case '\'': out += "&apos;"; continue;
                default: break;
                }
                // XML 1.0 cannot hold the other control characters, not even as character
                // references, so they are replaced instead of escaped.
                out += c < 0x20 && c != '\t' && c != '\n' && c != '\r' ? '?' : static_cast<char>(c);
            } else {
                switch (c) {
                case '"': out += "\\\""; continue;
                case '\\': out += "\\\\"; continue;
                case '\n': out += "\\n"; continue;
                case '\r': out += "\\r"; continue;
                case '\t': out += "\\t"; continue;
                default: break;
                }
                if (c < 0x20) {
                    static const char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
            }
            continue;
        }
        // A UTF-8 sequence: its length from the lead byte, then the checks
        // that make it one character (no overlong form, no surrogate, below
        // U+110000; XML also refuses U+FFFE and U+FFFF).
        size_t n = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A stray continuation byte or an impossible lead byte has n = 0 and fails here. The
        // length check also stops a sequence cut off by the end of the text from being read past
        // it.
        bool ok = n > 0 && i + n <= s.size();
        unsigned cp = 0;
        if (ok) {
            cp = c & (n == 2 ? 0x1fu : n == 3 ? 0x0fu : 0x07u);
            for (size_t k = 1; k < n && ok; ++k) {
                auto b = static_cast<unsigned char>(s[i + k]);
                ok = (b & 0xc0) == 0x80;
                cp = (cp << 6) | (b & 0x3fu);
            }
            // The smallest character that needs n bytes, indexed by n. The bytes C0 80 decode to
            // 0, which is below 0x80, so this overlong form is refused.
            static const unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = ok && cp >= kMin[n] && cp < 0x110000 && !(cp >= 0xd800 && cp <= 0xdfff) &&
                 !(xml && (cp == 0xfffe || cp == 0xffff));
        }
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        out.append(s.data() + i, n);
        i += n;
    }
}

// The temporary file has no name, so closing it also frees its space on disk.
Spool::~Spool() {
    if (file_) std::fclose(file_);
}

// Moves the text in memory to the end of the temporary file, which is made at the first spill and
// then reused. The spool's content is the first spilled_ bytes of the file followed by text, and
// spilled_ above zero means that file_ is open.
void Spool::spill() {
    if (text.empty()) return;
    if (!file_) {
        // An unnamed file in $TMPDIR (else /tmp); where that file system
        // cannot make one, the C library's own unnamed temporary file.
        const char* dir = std::getenv("TMPDIR");
        // With O_TMPFILE, O_EXCL means that the file cannot be given a name later. It is opened
        // for reading too, because drain reads back what was spilled.
        int fd = ::open(dir && *dir ? dir : "/tmp", O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
        file_ = fd >= 0 ? ::fdopen(fd, "w+b") : std::tmpfile();
        if (!file_ && fd >= 0) ::close(fd);
    }
    if (!file_ || std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        err_printf("Can't write the temporary file of output %s\n", run.cur_output_name.c_str());
        finish(4);
    }
    spilled_ += text.size();
    text.clear();
}

void Spool::discard() {
    text.clear();
    // Without spilled bytes there may be no file at all, so file_ must not be touched. Flushing
    // comes before the truncation, or bytes still in the stream's buffer could reach the file
    // after it was emptied.
    if (spilled_ > 0) {
        if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0 || ::ftruncate(fileno(file_), 0) != 0) {
            err_printf("Can't write the temporary file of output %s\n", run.cur_output_name.c_str());
            finish(4);
        }
        spilled_ = 0;
    }
}

// Passes the whole content on and leaves the spool empty for reuse. Spilled bytes go straight to
// the output file; the part still in memory is only appended to out, so the caller has to write
// out afterwards.
void Spool::drain(std::string& out, OutFile& file) {
    if (spilled_ > 0) {
        // What out holds comes before the spooled text in the output, so it has to be written
        // before the first block from the temporary file.
        if (!out.empty()) outfile_write(file, out);
        out.clear();
        if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
            err_printf("Can't read the temporary file of output %s\n", run.cur_output_name.c_str());
            finish(4);
        }
        // Copying in blocks of 65536 bytes keeps memory use small however much was spilled.
        std::vector<char> buf(1u << 16);
        uint64_t left = spilled_;
        while (left > 0) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
            if (std::fread(buf.data(), 1, want, file_) != want) {
                err_printf("Can't read the temporary file of output %s\n", run.cur_output_name.c_str());
                finish(4);
            }
            outfile_write(file, std::string_view(buf.data(), want));
            left -= want;
        }
        // A stream needs a reposition between reading and writing. Going back to the start also
        // makes the next spill begin at offset 0 of the emptied file and not leave a gap before
        // its data.
        if (std::fseek(file_, 0, SEEK_SET) != 0 || ::ftruncate(fileno(file_), 0) != 0) {
            err_printf("Can't write the temporary file of output %s\n", run.cur_output_name.c_str());
            finish(4);
        }
        spilled_ = 0;
    }
    out += text;
    text.clear();
}

}  // namespace map_out

namespace {

using namespace map_out;

// KML colours are aabbggrr: black, red, blue, green, yellow (the attribute codes).
const char* kml_colour(int code) {
    // Read as aabbggrr, code 1 is alpha ff, blue 00, green 00 and red ff: opaque red. A code
    // outside 0 to 4 gives black.
    static const char* const kColours[] = {"ff000000", "ff0000ff", "ffff0000", "ff00ff00", "ff00ffff"};
    return code >= 0 && code <= 4 ? kColours[code] : kColours[0];
}
// Area colours: the same, half transparent.
const char* kml_area_colour(int code) {
    static const char* const kColours[] = {"80000000", "800000ff", "80ff0000", "8000ff00", "8000ffff"};
    return code >= 0 && code <= 4 ? kColours[code] : kColours[0];
}
// Sizes vs s m l vl as scales.
const char* kml_scale(int code) {
    // Codes 0 to 4 index the table; any other code gets "1", the same as the middle size.
    static const char* const kScales[] = {"0.7", "0.85", "1", "1.2", "1.4"};
    return code >= 0 && code <= 4 ? kScales[code] : "1";
}
// Thicknesses vt t m k vk as line widths in pixels.
const char* kml_width(int code) {
    static const char* const kWidths[] = {"1", "2", "3", "4", "6"};
    return code >= 0 && code <= 4 ? kWidths[code] : "1";
}

constexpr const char* kIcon = "https://maps.google.com/mapfiles/kml/paddle/wht-blank.png";
constexpr double kEarthRadius = 6371008.8;   // metres, the mean radius
constexpr int kCircleSteps = 36;

// Builds the document's text in out and passes it to file in large pieces. The item methods read
// the global cur_item, so the right item must be loaded before they are called.
struct KmlWriter {
    OutFile* file = nullptr;
    std::string out;

    // Writes once 1 MiB has gathered. Afterwards out may be empty, so code that follows can only
    // append and must not count on earlier text still being there.
    void maybe_flush() {
        if (out.size() >= (1u << 20)) {
            outfile_write(*file, out);
            out.clear();
        }
    }
    void element(const char* indent, const char* name, std::string_view utf8) {
        out += indent;
        out += '<';
        out += name;
        out += '>';
        append_text(out, utf8, true);
        out += "</";
        out += name;
        out += ">\n";
    }
    // "lon,lat[,alt]" of cur_item; true when it has an altitude.
    static bool tuple(std::string& s) {
        double lat, lon;
        position(lat, lon);
        append_degrees(s, lon);
        s += ',';
        append_degrees(s, lat);
        const double alt = cur_item.detail.altitude;
        if (std::isfinite(alt)) {
            s += ',';
            append_measure(s, alt);
            return true;
        }
        return false;
    }
    void point(const char* indent) {
        // The tuple is built apart from out because altitudeMode has to stand before the
        // coordinates, while only tuple tells whether there is an altitude.
        std::string t;
        bool alt = tuple(t);
        out += indent;
        out += "<Point>";
        if (alt) out += "<altitudeMode>absolute</altitudeMode>";
        out += "<coordinates>" + t + "</coordinates></Point>\n";
    }
    // The circle of a proximity radius around cur_item, as a closed ring
    // drawn anticlockwise.
    void circle(const char* indent, double radius) {
        double lat, lon;
        position(lat, lon);
        // The radius as an angle at the earth's centre, and the latitude in radians. A radius of
        // 1000 m gives about 0.000157.
        const double d = radius / kEarthRadius, f = lat * M_PI / 180.0;
        out += indent;
        out += "<Polygon><outerBoundaryIs><LinearRing><coordinates>";
        for (int k = 0; k <= kCircleSteps; ++k) {
            // Steps of 10 degrees starting at north; the minus sign turns them westwards, so k = 9
            // is due west. At k = 36 the remainder is 0 again, which makes the last position
            // exactly equal to the first and closes the ring.
            const double bearing = -2.0 * M_PI * (k % kCircleSteps) / kCircleSteps;
            // The great-circle formulas for the point at angular distance d from the centre in the
            // given bearing: latitude here, longitude next.
            const double f2 = std::asin(std::sin(f) * std::cos(d) + std::cos(f) * std::sin(d) * std::cos(bearing));
            double l2 = lon + std::atan2(std::sin(bearing) * std::sin(d) * std::cos(f),
                                         std::cos(d) - std::sin(f) * std::sin(f2)) *
                                  180.0 / M_PI;
            // The centre lies within -180 to 180 and atan2 adds at most 180 either way, so one
            // turn of 360 is enough to bring the longitude back into range.
            if (l2 > 180.0) l2 -= 360.0;
            if (l2 < -180.0) l2 += 360.0;
            if (k > 0) out += ' ';
            append_degrees(out, l2);
            out += ',';
            append_degrees(out, f2 * 180.0 / M_PI);
        }
        out += "</coordinates></LinearRing></outerBoundaryIs></Polygon>\n";
    }

    // A waypoint or route point Placemark of cur_item; radius > 0 for a
    // proximity waypoint.
    void placemark(const char* in, double radius) {
        const std::string in2 = std::string(in) + "  ";
        out += in;
        out += "<Placemark>\n";
        std::string n = name();
        if (!n.empty()) element(in2.c_str(), "name", n);
        std::string text = comment();
        std::string more = description();
        // A line feed goes only between parts that are not empty. A comment "Camp" without a
        // description and with a radius of 50 gives "Camp", then "Proximity radius 50 m" on the
        // next line.
        if (!more.empty()) text += text.empty() ? more : "\n" + more;
        if (radius > 0.0) {
            std::string r = "Proximity radius ";
            append_measure(r, radius);
            r += " m";
            text += text.empty() ? r : "\n" + r;
        }
        if (!text.empty()) element(in2.c_str(), "description", text);
        std::string when;
        if (append_time(when)) out += in2 + "<TimeStamp><when>" + when + "</when></TimeStamp>\n";
        out += in2;
        out += "<Style><IconStyle><color>";
        out += kml_colour(cur_item.obj_colour);
        out += "</color><scale>";
        out += kml_scale(cur_item.obj_size);
        out += "</scale><Icon><href>";
        out += kIcon;
        out += "</href></Icon></IconStyle><LabelStyle><color>";
        out += kml_colour(cur_item.text_colour);
        out += "</color><scale>";
        // A label scale of 0 hides the name on the map while the name element stays in the file.
        out += cur_item.display == 1 ? "0" : kml_scale(cur_item.text_size);
        out += "</scale></LabelStyle>";
        if (radius > 0.0) {
            out += "<LineStyle><color>";
            out += kml_colour(cur_item.circle_colour);
            out += "</color><width>";
            out += kml_width(cur_item.circle_thickness);
            out += "</width></LineStyle><PolyStyle><color>";
            out += kml_area_colour(cur_item.circle_area_colour);
            out += "</color><fill>";
            out += cur_item.circle_fill ? '1' : '0';
            out += "</fill></PolyStyle>";
        }
        out += "</Style>\n";
        out += in2;
        out += "<ExtendedData><Data name=\"symbol\"><value>";
        append_text(out, symbol(), true);
        out += "</value></Data></ExtendedData>\n";
        if (radius > 0.0) {
            const std::string in3 = in2 + "  ";
            out += in2 + "<MultiGeometry>\n";
            point(in3.c_str());
            circle(in3.c_str(), radius);
            out += in2 + "</MultiGeometry>\n";
        } else {
            point(in2.c_str());
        }
        out += in;
        out += "</Placemark>\n";
        maybe_flush();
    }

    void line_style(const char* indent, int colour, int thickness) {
        out += indent;
        out += "<Style><LineStyle><color>";
        out += kml_colour(colour);
        out += "</color><width>";
        out += kml_width(thickness);
        out += "</width></LineStyle></Style>\n";
    }
};

// A copy of what is needed from a proximity waypoint, since the next load_item replaces cur_item.
// used is set once a waypoint has taken over the radius, and such an entry gets no Placemark of
// its own.
struct ProximityPoint {
    std::string name;
    double lat, lon;
    char lat_hemi, lon_hemi;
    double distance;
    bool used = false;
};


// The document's name: the output's file name without folder and extension.
std::string document_name(const std::string& target) {
    // A target without '/' is taken whole. "out/a.b.kml" gives "a.b"; ".kml" stays as it is,
    // because a dot in first place does not start an extension; a target ending in '/' leaves
    // nothing and gets the fixed name.
    std::string base = target.substr(target.find_last_of('/') == std::string::npos ? 0 : target.find_last_of('/') + 1);
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base.empty() ? std::string("qarn") : base;
}

}  // namespace

void write_kml(const std::string& target) {
    OutFile file;
    if (!outfile_open(file, target)) return;
    // Counted before anything is written, so that a store without waypoints, routes and tracks
    // skips the output instead of leaving an empty document.
    const long route_points = stored_route_points();
    if (store.waypoints.empty() && store.proximity.empty() && route_points == 0 && store.track_count == 0)
        return outfile_skip(file);
    KmlWriter w;
    w.file = &file;
    w.out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
             "<Document>\n";
    // A file name is UTF-8 on today's systems; any other bytes are taken as windows-1252.
    const std::string document = document_name(target);
    w.element("  ", "name", valid_utf8_prefix(document, document.size()) ? document : cp1252_to_utf8(document));

    // A proximity waypoint's radius goes with the waypoint of the same name
    // and position (a proximity line stores both), or with a Placemark of its own.
    std::vector<ProximityPoint> prox;
    for (size_t i = 1; i <= store.proximity.size(); ++i) {
        load_item(static_cast<int>(i), kLoadProximity);
        std::string n = cur_item.name;
        trim(n);
        // The store counts items from 1 and prox from 0, so item i is prox[i - 1]. The later loop
        // over the proximity waypoints relies on this order.
        prox.push_back({n, cur_item.lat, cur_item.lon, cur_item.lat_hemi, cur_item.lon_hemi,
                        static_cast<double>(cur_item.prox_distance)});
    }
    if (!store.waypoints.empty() || !store.proximity.empty()) {
        w.out += "  <Folder>\n    <name>Waypoints</name>\n";
        for (size_t i = 1; i <= store.waypoints.size(); ++i) {
            load_item(static_cast<int>(i), kLoadWaypoint);
            std::string n = cur_item.name;
            trim(n);
            double radius = 0.0;
            // The first unused match is taken. If two waypoints and two proximity waypoints share
            // a name and position, they are paired in stored order and no radius is used twice.
            // Positions are compared exactly, as stored and before any clamping or wrapping.
            for (ProximityPoint& p : prox)
                if (!p.used && p.name == n && p.lat == cur_item.lat && p.lon == cur_item.lon &&
                    p.lat_hemi == cur_item.lat_hemi && p.lon_hemi == cur_item.lon_hemi) {
                    p.used = true;
                    radius = p.distance;
                    break;
                }
            w.placemark("    ", std::isfinite(radius) ? radius : 0.0);
        }
        for (size_t i = 1; i <= store.proximity.size(); ++i) {
            if (prox[i - 1].used) continue;
            load_item(static_cast<int>(i), kLoadProximity);
            const double radius = prox[i - 1].distance;
            w.placemark("    ", std::isfinite(radius) ? radius : 0.0);
        }
        w.out += "  </Folder>\n";
    }

    if (route_points > 0) {
        w.out += "  <Folder>\n    <name>Routes</name>\n";
        // Each route twice: its line first, then its points.
        std::vector<std::string> names(store.routes.size()), lines(store.routes.size());
        std::vector<bool> altitude(store.routes.size());
        // The first pass only collects names and coordinates, because a route's line Placemark
        // comes before its points and needs all of them. The second pass then writes.
        for_each_route_point([&](int r, bool first) {
            auto k = static_cast<size_t>(r);
            if (first) names[k] = route_name();
            if (!lines[k].empty()) lines[k] += ' ';
            // tuple has to stand on the left of the "or": with altitude[k] first, a true value
            // would skip the call and the point would be missing from the line. The same holds for
            // the track points below.
            altitude[k] = KmlWriter::tuple(lines[k]) || altitude[k];
        });
        int open_route = -1;
        for_each_route_point([&](int r, bool first) {
            auto k = static_cast<size_t>(r);
            if (first) {
                // A route's Folder stays open while its points are written, so it is closed when
                // the next route starts, and the last one after the loop.
                if (open_route >= 0) w.out += "    </Folder>\n";
                open_route = r;
                std::string n = names[k].empty() ? fmt("Route %d", r) : names[k];
                w.out += "    <Folder>\n";
                w.element("      ", "name", n);
                w.out += "      <Placemark>\n";
                w.element("        ", "name", n);
                w.line_style("        ", cur_item.route_colour, cur_item.route_thickness);
                w.out += "        <ExtendedData><Data name=\"number\"><value>";
                append_int(w.out, r);
                w.out += "</value></Data></ExtendedData>\n";
                // A route of one point is a Point.
                const bool one = lines[k].find(' ') == std::string::npos;
                // Tuples contain no spaces themselves, so a space in the line means at least two
                // points.
                w.out += one ? "        <Point>" : "        <LineString>";
                if (altitude[k]) w.out += "<altitudeMode>absolute</altitudeMode>";
                w.out += "<coordinates>" + lines[k] + "</coordinates>";
                w.out += one ? "</Point>\n" : "</LineString>\n";
                w.out += "      </Placemark>\n";
            }
            w.placemark("      ", 0.0);
        });
        if (open_route >= 0) w.out += "    </Folder>\n";
        w.out += "  </Folder>\n";
    }

    const long tracks = store.track_count;
    if (tracks > 0) {
        w.out += "  <Folder>\n    <name>Tracks</name>\n";
        Spool coordinates;
        std::string begin, end;
        // The keys mean something only while begin is not empty; clearing begin at the start of a
        // part is what resets them.
        int64_t first_key = 0, last_key = 0;
        long part = 0, points = 0;
        bool altitude = false;
        int colour = 0, thickness = 1;
        // Writes the finished part from the saved variables and the spool. It must not read
        // cur_item, which already holds the first point of the next part when a new segment
        // triggers the call.
        auto end_part = [&] {
            w.out += "    <Placemark>\n";
            w.element("      ", "name", fmt("Track %ld", part));
            if (!begin.empty()) {
                w.out += "      <TimeSpan><begin>" + begin + "</begin>";
                w.out += "<end>" + end + "</end></TimeSpan>\n";
            }
            w.line_style("      ", colour, thickness);
            w.out += points == 1 ? "      <Point>" : "      <LineString>";
            if (altitude) w.out += "<altitudeMode>absolute</altitudeMode>";
            w.out += points == 1 ? "<coordinates>" : "<coordinates>\n";
            // The opening tags must already be in w.out here, since drain may write it to the file
            // ahead of the spilled coordinates.
            coordinates.drain(w.out, file);
            if (points == 1) w.out.pop_back();   // the tuple's line feed
            w.out += points == 1 ? "</coordinates></Point>\n" : "</coordinates></LineString>\n";
            w.out += "    </Placemark>\n";
            w.maybe_flush();
        };
        for (long i = 1; i <= tracks; ++i) {
            load_track_point(i, false);
            // The first point starts a part whether or not it is marked as a new segment, so
            // colour and thickness are always taken from a loaded point.
            if (i == 1 || store.new_segment) {
                if (i > 1) end_part();
                part += 1;
                points = 0;
                altitude = false;
                begin.clear();
                end.clear();
                colour = cur_item.track_colour;
                thickness = cur_item.track_thickness;
            }
            points += 1;
            altitude = KmlWriter::tuple(coordinates.text) || altitude;
            coordinates.text += '\n';
            coordinates.maybe_spill();
            // The part's span: its earliest and latest times.
            int64_t key = 0;
            if (time_key(key)) {
                // Remembered before begin is filled, because the test for the end needs it too:
                // the first timed point sets both ends. Times need not be in order: keys 5000,
                // 3000 and 9000 give a span from 3000 to 9000.
                const bool none = begin.empty();
                if (none || key < first_key) {
                    begin.clear();
                    append_time(begin);
                    first_key = key;
                }
                if (none || key > last_key) {
                    end.clear();
                    append_time(end);
                    last_key = key;
                }
            }
        }
        // No new segment follows the last part, so it is written here; with at least one track
        // point there is always a part open.
        end_part();
        rewind_track_temp();
        w.out += "  </Folder>\n";
    }
    w.out += "</Document>\n</kml>\n";
    outfile_write(file, w.out);
    outfile_close(file);
}
