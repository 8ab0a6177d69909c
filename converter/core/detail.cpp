#include "converter/core/detail.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kEnd = '\x1f';
constexpr char kEscape = '\x1b';

char escape_letter(char c) {
    switch (c) {
    case '\n': return 'n';
    case '\0': return '0';
    case kEnd: return 'u';
    case kEscape: return 'e';
    default: return 0;
    }
}

char unescape_letter(char c) {
    switch (c) {
    case 'n': return '\n';
    case '0': return '\0';
    case 'u': return kEnd;
    default: return kEscape;
    }
}

void put_text(std::string& out, char tag, std::string_view value) {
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
    if (std::isnan(value)) return;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);   // the shortest text that reads back the same
    out += tag;
    out.append(buf, r.ptr);
    out += kEnd;
}

void put_int(std::string& out, char tag, int value) {
    if (value < 0) return;
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out += tag;
    out.append(buf, r.ptr);
    out += kEnd;
}

std::string encoded(const ItemDetail& d) {
    std::string out;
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
    if (d.texts_complete) {
        out += 'f';
        out += kEnd;
    }
    if (d.unnamed) {
        out += 'x';
        out += kEnd;
    }
    return out;
}

// The encoded fields of a record's detail; empty when it has none.
std::string_view detail_part(std::string_view record) {
    if (record.size() < 2 || record.back() != '\0') return {};
    size_t start = record.rfind('\0', record.size() - 2);
    if (start == std::string_view::npos) return {};
    return record.substr(start + 1, record.size() - start - 2);
}

// The raw value of the field with this tag (still escaped), and whether it is there.
bool find_field(std::string_view fields, char tag, std::string_view& value) {
    size_t i = 0;
    while (i < fields.size()) {
        size_t end = fields.find(kEnd, i);
        if (end == std::string_view::npos) end = fields.size();
        if (fields[i] == tag) {
            value = fields.substr(i + 1, end - i - 1);
            return true;
        }
        i = end + 1;
    }
    return false;
}

std::string unescaped(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == kEscape && i + 1 < raw.size()) out += unescape_letter(raw[++i]);
        else out += raw[i];
    }
    return out;
}

}  // namespace

void append_detail(std::string& record, const ItemDetail& detail) {
    // A text that itself ends with a NUL gets an empty detail, so that a
    // final NUL always means a detail.
    if (detail.empty() && (record.empty() || record.back() != '\0')) return;
    record += '\0';
    record += encoded(detail);
    record += '\0';
}

size_t detail_size(const ItemDetail& detail) { return detail.empty() ? 0 : encoded(detail).size() + 2; }

std::string_view record_text(std::string_view record) {
    if (record.size() < 2 || record.back() != '\0') return record;
    size_t start = record.rfind('\0', record.size() - 2);
    return start == std::string_view::npos ? record : record.substr(0, start);
}

void load_detail(std::string_view record, ItemDetail& d) {
    std::string_view fields = detail_part(record);
    if (fields.empty() && d.empty()) return;   // the usual case of a plain record, at no cost
    d.clear();
    if (fields.empty()) return;
    std::string_view v;
    auto text = [&](char tag, std::string& to) {
        if (find_field(fields, tag, v)) to = unescaped(v);
    };
    auto number = [&](char tag, double& to) {
        if (!find_field(fields, tag, v)) return;
        double x = 0.0;
        auto r = std::from_chars(v.data(), v.data() + v.size(), x);
        if (r.ec == std::errc()) to = x;
    };
    auto integer = [&](char tag, int& to) {
        if (!find_field(fields, tag, v)) return;
        int x = 0;
        auto r = std::from_chars(v.data(), v.data() + v.size(), x);
        if (r.ec == std::errc()) to = x;
    };
    text('n', d.name);
    text('c', d.comment);
    text('d', d.description);
    text('s', d.symbol_name);
    text('y', d.type);
    text('l', d.link);
    text('k', d.link_text);
    number('a', d.altitude);
    number('h', d.depth);
    number('t', d.temperature);
    integer('i', d.symbol16);
    integer('m', d.milliseconds);
    number('p', d.lat);
    number('q', d.lon);
    d.texts_complete = find_field(fields, 'f', v);
    d.unnamed = find_field(fields, 'x', v);
}

std::string_view detail_name(std::string_view record) {
    std::string_view v;
    if (!find_field(detail_part(record), 'n', v)) return {};
    return v;   // compared as it is stored: the same text escapes the same way
}

bool detail_complete(std::string_view record) {
    std::string_view v;
    return find_field(detail_part(record), 'f', v);
}

bool detail_unnamed(std::string_view record) {
    std::string_view v;
    return find_field(detail_part(record), 'x', v);
}
