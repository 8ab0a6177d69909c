// SPDX-License-Identifier: MIT
#include "converter/core/detail.h"

#include <charconv>
#include <cstring>

namespace {

// Packs an ItemDetail into the tail of a record and reads it back. append_detail writes the
// closing NULs around fields built by the put_ helpers, while put_number_detail produces the same
// layout directly in a caller's buffer when only numbers are set. Readers first cut out the field
// block with detail_part; load_detail then decodes every field, and the single-value queries look
// up one tag with find_field. Splitting on raw NULs and 0x1f works because values are escaped on
// the way in. The tags in put_fields, put_number_detail and load_detail have to agree.
constexpr char kEnd = '\x1f';
constexpr char kEscape = '\x1b';

// Zero means the character needs no escape. A NUL yields the digit '0', which is not zero, so the
// caller's test still sees it.
char escape_letter(char c) {
    switch (c) {
    case '\n': return 'n';
    case '\0': return '0';
    case kEnd: return 'u';
    case kEscape: return 'e';
    default: return 0;
    }
}

// The default serves 'e' and also turns an unknown letter into 0x1b.
char unescape_letter(char c) {
    switch (c) {
    case 'n': return '\n';
    case '0': return '\0';
    case 'u': return kEnd;
    default: return kEscape;
    }
}

void put_text(std::string& out, char tag, std::string_view value) {
    // An empty text leaves no field at all, and load_detail's clear gives the empty string back.
    if (value.empty()) return;
    out += tag;
    for (char c : value) {
        if (char e = escape_letter(c)) {
            out += kEscape;
            out += e;
        } else {
            out += c;
        }
    }
    out += kEnd;
}

void put_number(std::string& out, char tag, double value) {
    // NaN stands for "not given", so the field is left out and reads back as NaN.
    if (std::isnan(value)) return;
    char buf[32];
    buf[0] = tag;
    // The limit keeps one byte free for the end mark. An altitude of 12.5 becomes 'a', "12.5",
    // 0x1f.
    auto r = std::to_chars(buf + 1, buf + sizeof buf - 1, value);   // the shortest text that reads back the same
    *r.ptr++ = kEnd;
    out.append(buf, r.ptr);
}

void put_int(std::string& out, char tag, int value) {
    // Negative means "not given"; 0 is a real value and is written.
    if (value < 0) return;
    char buf[16];
    buf[0] = tag;
    auto r = std::to_chars(buf + 1, buf + sizeof buf - 1, value);
    *r.ptr++ = kEnd;
    out.append(buf, r.ptr);
}

// A flag has no value: the tag being there means true, its absence false.
void put_flag(std::string& out, char tag, bool on) {
    if (!on) return;
    out += tag;
    out += kEnd;
}

void put_fields(std::string& out, const ItemDetail& d) {
    put_text(out, 'n', d.name);
    put_text(out, 'c', d.comment);
    put_text(out, 'd', d.description);
    put_text(out, 's', d.symbol_name);
    put_text(out, 'y', d.type);
    put_text(out, 'l', d.link);
    put_text(out, 'k', d.link_text);
    put_number(out, 'a', d.altitude);
    put_number(out, 'h', d.depth);
    put_number(out, 't', d.temperature);
    put_int(out, 'i', d.symbol16);
    put_int(out, 'm', d.milliseconds);
    put_number(out, 'p', d.lat);
    put_number(out, 'q', d.lon);
    put_flag(out, 'f', d.texts_complete);
    put_flag(out, 'x', d.unnamed);
}

// The encoded fields of a record's detail; empty when it has none.
std::string_view detail_part(std::string_view record) {
    // The size test rejects a lone NUL and keeps size() - 2 below from wrapping.
    if (record.size() < 2 || record.back() != '\0') return {};
    // The search starts before the closing NUL to find the opening one. For "ABC", NUL, "a5",
    // 0x1f, NUL (8 bytes) it finds 3, and the fields are the 3 bytes from 4.
    size_t start = record.rfind('\0', record.size() - 2);
    if (start == std::string_view::npos) return {};
    return record.substr(start + 1, record.size() - start - 2);
}

// The raw value of the field with this tag (still escaped), and whether it is there.
bool find_field(std::string_view fields, char tag, std::string_view& value) {
    size_t i = 0;
    while (i < fields.size()) {
        size_t end = fields.find(kEnd, i);
        // A last field without its end mark runs to the end of the block.
        if (end == std::string_view::npos) end = fields.size();
        if (fields[i] == tag) {
            value = fields.substr(i + 1, end - i - 1);
            return true;
        }
        i = end + 1;
    }
    return false;
}

void unescape_into(std::string_view raw, std::string& out) {
    out.clear();
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        // The letter after an escape is consumed with it. An escape as the very last byte has no
        // letter and is copied as it is.
        if (raw[i] == kEscape && i + 1 < raw.size()) out += unescape_letter(raw[++i]);
        else out += raw[i];
    }
}

// The in-place twin of put_number: returns the new write position, unchanged for NaN. The caller
// provides the room.
char* put_number_at(char* p, char tag, double value) {
    if (std::isnan(value)) return p;
    *p++ = tag;
    p = std::to_chars(p, p + 32, value).ptr;
    *p++ = kEnd;
    return p;
}

char* put_int_at(char* p, char tag, int value) {
    if (value < 0) return p;
    *p++ = tag;
    p = std::to_chars(p, p + 32, value).ptr;
    *p++ = kEnd;
    return p;
}

}  // namespace

// True for an empty detail as well, since no number has to be present.
bool numbers_only(const ItemDetail& d) {
    return d.name.empty() && d.comment.empty() && d.description.empty() && d.symbol_name.empty() && d.type.empty() &&
           d.link.empty() && d.link_text.empty() && !d.texts_complete && !d.unnamed;
}

// Texts and flags are not written, so numbers_only must hold first. A double takes at most 24
// characters and a 32-bit int 10 digits, so with tags, end marks and both NULs the total stays
// within 156 bytes.
size_t put_number_detail(char* out, const ItemDetail& d) {
    // The fields in put_fields' order.
    char* p = out;
    *p++ = '\0';
    p = put_number_at(p, 'a', d.altitude);
    p = put_number_at(p, 'h', d.depth);
    p = put_number_at(p, 't', d.temperature);
    p = put_int_at(p, 'i', d.symbol16);
    p = put_int_at(p, 'm', d.milliseconds);
    p = put_number_at(p, 'p', d.lat);
    p = put_number_at(p, 'q', d.lon);
    *p++ = '\0';
    return static_cast<size_t>(p - out);
}

void append_detail(std::string& record, const ItemDetail& detail) {
    // A text that itself ends with a NUL gets an empty detail, so that a
    // final NUL always means a detail.
    if (detail.empty() && (record.empty() || record.back() != '\0')) return;
    // For the text "AB", NUL with an empty detail, two more NULs follow. record_text then cuts at
    // the second NUL of the three and gives back the text with its own NUL.
    record += '\0';
    put_fields(record, detail);
    record += '\0';
}

std::string_view record_text(std::string_view record) {
    // Without a closing NUL and an earlier one to pair with it, the whole record is text. The
    // result is a view into the record.
    if (record.size() < 2 || record.back() != '\0') return record;
    size_t start = record.rfind('\0', record.size() - 2);
    return start == std::string_view::npos ? record : record.substr(0, start);
}

void load_detail(std::string_view record, ItemDetail& d) {
    std::string_view fields = detail_part(record);
    if (fields.empty() && d.empty()) return;   // the usual case of a plain record, at no cost
    // Fields missing from the record must not keep the values of the previously loaded one.
    d.clear();
    // One pass over the fields, each by its tag.
    size_t i = 0;
    while (i < fields.size()) {
        size_t end = fields.find(kEnd, i);
        if (end == std::string_view::npos) end = fields.size();
        const char tag = fields[i];
        const std::string_view v = fields.substr(i + 1, end - i - 1);
        i = end + 1;
        auto number = [&v](double& to) {
            double x = 0.0;
            // Assigned only on success, so an unreadable number leaves the "not given" value set
            // by clear.
            if (std::from_chars(v.data(), v.data() + v.size(), x).ec == std::errc()) to = x;
        };
        auto integer = [&v](int& to) {
            int x = 0;
            if (std::from_chars(v.data(), v.data() + v.size(), x).ec == std::errc()) to = x;
        };
        switch (tag) {
        case 'n': unescape_into(v, d.name); break;
        case 'c': unescape_into(v, d.comment); break;
        case 'd': unescape_into(v, d.description); break;
        case 's': unescape_into(v, d.symbol_name); break;
        case 'y': unescape_into(v, d.type); break;
        case 'l': unescape_into(v, d.link); break;
        case 'k': unescape_into(v, d.link_text); break;
        case 'a': number(d.altitude); break;
        case 'h': number(d.depth); break;
        case 't': number(d.temperature); break;
        case 'i': integer(d.symbol16); break;
        case 'm': integer(d.milliseconds); break;
        case 'p': number(d.lat); break;
        case 'q': number(d.lon); break;
        case 'f': d.texts_complete = true; break;
        case 'x': d.unnamed = true; break;
        default: break;   // a field of a later layout: passed over
        }
    }
}

// The view points into the record and is valid only as long as its bytes are.
std::string_view detail_name(std::string_view record) {
    std::string_view v;
    if (!find_field(detail_part(record), 'n', v)) return {};
    return v;   // compared as it is stored: the same text escapes the same way
}

// Only the presence of the field counts; its value is ignored.
bool detail_complete(std::string_view record) {
    std::string_view v;
    return find_field(detail_part(record), 'f', v);
}

bool detail_unnamed(std::string_view record) {
    std::string_view v;
    return find_field(detail_part(record), 'x', v);
}
