// SPDX-License-Identifier: MIT
// The text waypoint file reader. Lines are read whole (any length, any byte),
// cut to the format's 254 characters, turned into the store's windows-1252
// (from UTF-8, or from DOS code page 437 when they are no UTF-8) and handed
// to the item store; "!" lines set options, and two foreign listing layouts
// are turned into item lines.
#include "converter/text/reader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/messages.h"
#include "converter/core/options.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/core/text_lines.h"
#include "converter/text/charset.h"
#include "converter/text/helpers.h"

using namespace text_columns;

namespace {

constexpr size_t kLineMax = 254;      // characters of a text file line
constexpr size_t kLineBytes = 4 * kLineMax;   // the most those take in UTF-8
constexpr size_t kMaxOptionWords = 40;
constexpr unsigned char kDegreeSign = 0xB0;

bool is_degree_sign(std::string_view s, size_t i) {
    return i < s.size() && static_cast<unsigned char>(s[i]) == kDegreeSign;
}

void trim_view(std::string_view& v) {
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
}

// The input side of read_text_file: whole lines from a buffered stream, read
// as a DOS program reads a file in text mode: a carriage return before a line
// feed is part of the line end, and a Ctrl-Z (1Ah) ends the file. A UTF-8
// byte-order mark at the start of the file is skipped. Only the first
// kLineBytes bytes of a line are kept (room for kLineMax characters of
// UTF-8), the rest is skipped. A file whose
// first block holds carriage returns but no line feed has the old Macintosh
// line ends: there every carriage return ends a line.
struct LineSource {
    static constexpr char kEndOfFile = 0x1A;
    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

    std::FILE* file;
    std::vector<char> buffer = std::vector<char>(1 << 16);
    size_t pos = 0, end = 0;
    bool eof = false, started = false;
    bool cr_lines = false;   // carriage returns alone end the lines

    explicit LineSource(std::FILE* f) : file(f) {}

    bool fill() {
        if (eof) return false;
        end = std::fread(buffer.data(), 1, buffer.size(), file);
        pos = 0;
        if (!started) {
            started = true;
            // fread fills the buffer unless the file is shorter: the mark
            // is whole in the first block when the file starts with it.
            if (std::string_view(buffer.data(), end).starts_with(kByteOrderMark)) pos = kByteOrderMark.size();
            cr_lines = !std::memchr(buffer.data(), '\n', end) && std::memchr(buffer.data(), '\r', end);
        }
        if (cr_lines) std::replace(buffer.begin() + static_cast<std::ptrdiff_t>(pos),
                                   buffer.begin() + static_cast<std::ptrdiff_t>(end), '\r', '\n');
        if (const void* z = std::memchr(buffer.data() + pos, kEndOfFile, end - pos)) {
            end = static_cast<size_t>(static_cast<const char*>(z) - buffer.data());
            eof = true;
        }
        if (end == 0 && !eof) eof = true;
        return end > pos;
    }

    // The next line as a view into the block when it lies there whole and
    // is not cut; otherwise copied into scratch as next() gives it.
    bool next_view(std::string_view& line, std::string& scratch) {
        if (pos < end) {
            const char* start = buffer.data() + pos;
            if (const void* lf = std::memchr(start, '\n', end - pos)) {
                size_t len = static_cast<size_t>(static_cast<const char*>(lf) - start);
                if (len <= kLineBytes) {
                    pos += len + 1;
                    if (len > 0 && start[len - 1] == '\r') --len;   // the CR of a CR LF pair
                    line = std::string_view(start, len);
                    return true;
                }
            }
        }
        if (!next(scratch)) return false;
        line = scratch;
        return true;
    }

    // False at the end of the file when no character is left.
    bool next(std::string& line) {
        line.clear();
        bool any = false;
        size_t raw = 0;        // bytes of the line so far, kept or not
        char last = '\0';      // the last of them
        for (;;) {
            if (pos >= end && !fill()) return any;
            any = true;
            const char* start = buffer.data() + pos;
            size_t avail = end - pos;
            const void* lf = std::memchr(start, '\n', avail);
            size_t len = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) : avail;
            if (line.size() < kLineBytes) line.append(start, std::min(len, kLineBytes - line.size()));
            if (len > 0) last = start[len - 1];
            raw += len;
            pos += len;
            if (lf) {
                pos += 1;
                // The carriage return of a CR LF pair, when it was kept.
                if (last == '\r' && raw <= kLineBytes) line.pop_back();
                return true;
            }
        }
    }
};

}  // namespace

bool item_line_accepted(const std::string& line) {
    if (line.empty()) return false;
    if (line[0] == 'N') return true;
    if (line.size() < 3) return false;
    char second = line[1], third = line[2];
    bool second_ok = second == ' ' || (second >= 'a' && second <= 'p');
    bool third_ok = third == ' ' || third == 'n' || third == 's' || third == 'c';
    return second_ok && third_ok;
}

void parse_option_line(const std::string& line) {
    ErrorsFatalScope guard(0);
    OptionReader reader;
    std::string_view rest(line);
    while (reader.words.size() < kMaxOptionWords) {
        size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        size_t end = rest.find(' ');
        reader.words.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    reader.index = 1;
    for (int letter; (letter = next_option(reader, kLineOptions)) != -1;)
        apply_option(letter, reader.arg, true);
    refresh_attribute_state();
}

std::string convert_dms_listing(const std::string& line) {
    // A route point listing carries "R:", the route number and its name.
    if (line.size() > 79 && line.compare(78, 2, "R:") == 0) {
        cur_item.route_number = to_int(parse_int(cols(line, 80, 3)));
        cur_item.route_name.assign(line.size() < 84 ? std::string_view(" ") : cols(line, 84, 39));
        cur_item.route_mode = true;
    } else {
        cur_item.route_mode = false;
    }

    // The splitter leaves a terminator at every separator it consumed; the
    // text taken from column 59 below stops at the first of them.
    FieldCursor cursor(line);
    std::vector<size_t> consumed;
    auto field = [&](std::string_view separators) -> std::optional<std::string> {
        size_t start = cursor.pos;
        std::optional<std::string> f = next_field(cursor, separators);
        if (f && start + f->size() < line.size()) consumed.push_back(start + f->size());
        return f;
    };
    auto number = [&](std::string_view separators) {
        std::optional<std::string> f = field(separators);
        return f ? parse_double(*f) : 0.0;
    };
    auto whole = [&](std::string_view separators) {
        std::optional<std::string> f = field(separators);
        return f ? to_int(parse_int(*f)) : 0;
    };
    auto letter = [&](std::string_view separators) {
        std::optional<std::string> f = field(separators);
        return f && !f->empty() && (*f)[0] != '\0' ? (*f)[0] : ' ';
    };

    int lon_deg = whole("d");
    double lon_min = number("'");
    double lon_sec = number("\"");
    char lon_hemi = letter("\t ");
    int lat_deg = whole("d");
    double lat_min = number("'");
    double lat_sec = number("\"");
    char lat_hemi = letter("\t ");

    int year = 1989, month = 1, day = 1;
    std::string time = "00:00", name, comment;
    if (line.size() > 35) {
        year = whole("-");
        month = whole("-");
        day = whole("\t ");
        std::optional<std::string> t = field("\t ");
        time = t ? *t : std::string();
        std::optional<std::string> name_field = field("\t ");
        if (name_field) {
            name = *name_field;
            trim(name);
            if (name.size() > 6) {
                comment = name.substr(6) + " ";
                name.resize(6);
            }
            std::string_view from59 = cols(line, 59);
            size_t stop = from59.size();
            for (size_t at : consumed)
                if (at >= 59 && at - 59 < stop) stop = at - 59;
            comment.append(from59.substr(0, std::min<size_t>(stop, 17)));
            if (comment.size() > 16) comment.resize(16);
        }
        name = upper(name);
        comment = upper(comment);
    }

    std::string out = fmt("W  %-6s %c%02d %07.4lf %c%03d %07.4lf %3s %3s %02d %s:00 %4d %-16s",
                          name.c_str(), lat_hemi, lat_deg, lat_min + lat_sec / 60.0, lon_hemi,
                          lon_deg, lon_min + lon_sec / 60.0,
                          weekday_name(day_of_week(day, month, year)), month_name(month), day,
                          time.c_str(), year, comment.c_str());
    if (name.empty() && comment.empty()) {
        out[0] = 'T';
        out.erase(3, 7);
    }
    trim(out);
    return out;
}

std::string convert_degree_listing(const std::string& line) {
    const size_t o = is_degree_sign(line, 13) ? 10 : is_degree_sign(line, 10) ? 7 : 0;
    // From 2000 on the year minus 1900 takes three digits ("103-01-04") and
    // moves the rest of the line one column to the right.
    auto is_digit = [&](size_t i) { return col(line, i) >= '0' && col(line, i) <= '9'; };
    const size_t d = is_digit(o + 26) && is_digit(o + 27) && is_digit(o + 28) ? 1 : 0;
    if (o == 10) {
        cur_item.route_number = to_int(parse_int(cols(line, 0, 3)));
        std::string name(cols(line, 68 + d, 39));
        trim(name);
        cur_item.route_name = name;
        cur_item.route_mode = true;
    } else {
        cur_item.route_mode = false;
    }

    std::string out;
    out.reserve(line.size() + 32);
    if (o == 0) {
        out = "T        ";
    } else {
        out = "W  ";
        size_t from = o == 7 ? 0 : 3;
        for (size_t i = 0; i < 6; ++i) out += col(line, from + i);
    }
    out += ' ';

    out += col(line, o + 11);
    for (size_t i = o + 1; i <= o + 10; ++i)
        out += i == o + 3 ? ' ' : i == o + 10 ? '0' : col(line, i);
    out += ' ';
    out += col(line, o + 24);
    for (size_t i = o + 13; i <= o + 23; ++i)
        out += i == o + 16 ? ' ' : i == o + 23 ? '0' : col(line, i);
    out += ' ';

    const size_t m = o + d;   // the columns after the year
    int yy = to_int(parse_int(cols(line, o + 26, 2 + d)));
    int mm = to_int(parse_int(cols(line, m + 29, 2)));
    int dd = to_int(parse_int(cols(line, m + 32, 2)));
    out += weekday_name(day_of_week(dd, mm, 1900 + yy));
    out += ' ';
    out += month_name(mm);
    out += ' ';
    out += col(line, m + 32);
    out += col(line, m + 33);
    out += ' ';
    for (size_t i = m + 35; i <= m + 39; ++i) out += col(line, i);
    if (d == 0) {
        out += ":00 19";
        out += col(line, o + 26);
        out += col(line, o + 27);
    } else {
        out += ":00 ";
        out += std::to_string(1900 + yy);
    }

    if (o != 0 && line.size() > 50 + d) out.append(cols(line, m + 40));
    if (o == 0) out.erase(3, 7);
    trim(out);
    return out;
}

namespace {

// Lines without a position are named one by one up to this many per file;
// the rest are counted in one line at the end, so that a file of garbage
// cannot flood the terminal.
constexpr long kPositionFaultsNamed = 10;

// The text of a line as a message shows it: control and non-ASCII bytes as \xNN.
void append_shown(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

}  // namespace

void read_text_file(std::FILE* file, const std::string& name) {
    if (!file) return;
    impossible_line_dates = 0;
    LineSource source(file);
    std::string raw, item, converted;
    raw.reserve(kLineMax + 1);
    item.reserve(kLineMax + 1);
    std::string_view read;
    unsigned long number = 0;   // of the line read
    long faults = 0;            // W, P and T lines skipped for want of a position
    while (source.next_view(read, raw)) {
        ++number;
        std::string_view v = read;
        const bool ascii = ascii_only(v);
        bool dos = false;   // a line of code page 437
        if (ascii) {
            if (v.size() > kLineMax) v = v.substr(0, kLineMax);
        } else if (size_t bytes = 0; valid_utf8_prefix(v, kLineMax, &bytes)) {
            v = v.substr(0, bytes);
        } else {
            dos = true;
            if (v.size() > kLineMax) v = v.substr(0, kLineMax);
        }
        trim_view(v);
        if (v.empty() || v[0] == '#' || v[0] == ';') continue;
        if (!ascii) {
            // A DOS program's end of line: a last FFh or 7Fh is dropped.
            unsigned char end = static_cast<unsigned char>(v.back());
            if (dos && v[0] != '!' && (end == 0xFF || end == 0x7F)) v.remove_suffix(1);
            converted = dos ? cp437_to_cp1252(v) : utf8_to_cp1252(v);
            v = converted;
        }
        if (v.empty()) continue;
        if (v[0] == '!') {
            parse_option_line(std::string(v));
            continue;
        }
        // Dropped above from a DOS line; in the other lines FFh is a letter.
        if (!dos && static_cast<unsigned char>(v.back()) == 0x7F) v.remove_suffix(1);
        if (v.empty()) continue;
        // The usual track point line, which no listing conversion takes.
        if (!(v.size() > 26 && v[3] == 'd' && v[15] == '"') && store_plain_track_line(v)) {
            cur_item.symbol = 0;
            cur_item.display = 0;
            continue;
        }
        item.assign(v);

        if (item.size() > 26) {
            if (item[3] == 'd' && item[15] == '"') item = convert_dms_listing(item);
            if ((is_degree_sign(item, 3) && is_degree_sign(item, 16)) ||
                (is_degree_sign(item, 10) && is_degree_sign(item, 23)) ||
                (is_degree_sign(item, 13) && is_degree_sign(item, 26)))
                item = convert_degree_listing(item);
        }
        if (!item_line_accepted(item)) continue;
        if (item[0] == 'W' || item[0] == 'P' || item[0] == 'T') {
            if (PositionFault fault = position_fault(item); fault.field) {
                if (++faults <= kPositionFaultsNamed) {
                    std::string shown;
                    append_shown(shown, fault.text);
                    err_printf("File %s, line %lu: bad %s '%s'; line skipped\n", name.c_str(), number,
                               fault.field, shown.c_str());
                }
                continue;
            }
        }
        cur_item.symbol = 0;
        cur_item.display = 0;
        store_item_line(item);
    }
    std::fclose(file);
    if (faults > kPositionFaultsNamed)
        err_printf("File %s: %ld lines without a valid position skipped\n", name.c_str(), faults);
    if (impossible_line_dates > 0)
        err_printf("File %s: %ld lines with an impossible date given the present date\n", name.c_str(),
                   impossible_line_dates);
}
