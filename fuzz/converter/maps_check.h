// SPDX-License-Identifier: MIT
// The map outputs of a fuzzed store read back: the KML through expat (its
// Placemarks, and the positions of the track parts in the "Tracks" folder),
// the GeoJSON through a strict JSON parser (its features and the positions
// of the track features). A failure aborts, as a sanitizer finding does.
#pragma once
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expat.h>
#include <string>
#include <vector>

namespace mapcheck {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "map output check failed: %s\n", what);
    std::abort();
}

struct KmlCounts {
    long placemarks = 0;
    long track_positions = 0;
};

struct KmlState {
    KmlCounts counts;
    std::vector<std::string> path;   // element names from the root
    std::string text;
    bool in_tracks = false;          // inside the Folder named "Tracks" of the Document
    size_t tracks_depth = 0;
};

inline KmlCounts read_kml(const std::string& data) {
    KmlState s;
    XML_Parser p = XML_ParserCreate(nullptr);
    if (!p) fail("no parser");
    XML_SetUserData(p, &s);
    XML_SetElementHandler(
        p,
        [](void* u, const XML_Char* name, const XML_Char**) {
            auto* st = static_cast<KmlState*>(u);
            st->path.emplace_back(name);
            st->text.clear();
            if (std::strcmp(name, "Placemark") == 0) st->counts.placemarks += 1;
        },
        [](void* u, const XML_Char* name) {
            auto* st = static_cast<KmlState*>(u);
            // kml > Document > Folder > name
            if (std::strcmp(name, "name") == 0 && st->path.size() == 4 && st->path[2] == "Folder" &&
                st->text == "Tracks") {
                st->in_tracks = true;
                st->tracks_depth = 3;
            }
            if (st->in_tracks && std::strcmp(name, "coordinates") == 0) {
                bool in_token = false;
                for (char c : st->text) {
                    bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
                    if (!space && !in_token) st->counts.track_positions += 1;
                    in_token = !space;
                }
            }
            if (st->in_tracks && st->path.size() == st->tracks_depth) st->in_tracks = false;
            st->path.pop_back();
        });
    XML_SetCharacterDataHandler(p, [](void* u, const XML_Char* t, int n) {
        static_cast<KmlState*>(u)->text.append(t, static_cast<size_t>(n));
    });
    if (XML_Parse(p, data.data(), static_cast<int>(data.size()), 1) != XML_STATUS_OK) {
        std::fprintf(stderr, "%s\n", XML_ErrorString(XML_GetErrorCode(p)));
        XML_ParserFree(p);
        fail("KML is not well-formed");
    }
    XML_ParserFree(p);
    return s.counts;
}

// A strict JSON parser (RFC 8259) that counts the members of the root's
// "features" array and the positions of the features whose kind is "track".
struct Json {
    const std::string& s;
    size_t i = 0;
    long features = 0;
    long track_positions = 0;

    explicit Json(const std::string& text) : s(text) {}
    [[noreturn]] void bad() { fail("GeoJSON is not valid JSON"); }
    void ws() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\t' || s[i] == '\r')) ++i;
    }
    void expect(char c) {
        ws();
        if (i >= s.size() || s[i] != c) bad();
        ++i;
    }
    std::string string() {
        expect('"');
        std::string out;
        while (true) {
            if (i >= s.size()) bad();
            auto c = static_cast<unsigned char>(s[i++]);
            if (c == '"') return out;
            if (c < 0x20) bad();
            if (c == '\\') {
                if (i >= s.size()) bad();
                char e = s[i++];
                if (e == 'u') {
                    for (int k = 0; k < 4; ++k)
                        if (i >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i++]))) bad();
                } else if (!std::strchr("\"\\/bfnrt", e)) {
                    bad();
                }
                out += '?';
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    void number() {
        size_t start = i;
        if (i < s.size() && s[i] == '-') ++i;
        if (i < s.size() && s[i] == '0') ++i;
        else if (i < s.size() && s[i] >= '1' && s[i] <= '9') while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        else bad();
        if (i < s.size() && s[i] == '.') {
            ++i;
            if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) bad();
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        }
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            ++i;
            if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
            if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) bad();
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        }
        if (i == start) bad();
    }
    // A value; depth bounds the nesting. Returns the number of elements when
    // it is an array, and the kind property and the coordinates count of a feature.
    struct Seen {
        long elements = -1;
        std::string kind;
        long coordinates = -1;
        bool is_point = false;
    };
    Seen value(int depth, bool feature = false) {
        if (depth > 64) bad();
        ws();
        Seen seen;
        if (i >= s.size()) bad();
        char c = s[i];
        if (c == '{') {
            ++i;
            ws();
            if (i < s.size() && s[i] == '}') {
                ++i;
                return seen;
            }
            while (true) {
                std::string key = string();
                expect(':');
                if (depth == 0 && key == "features") {
                    Seen a = features_array(depth + 1);
                    (void)a;
                } else if (feature && key == "geometry") {
                    Seen g = value(depth + 1, false);
                    seen.coordinates = g.coordinates;
                    seen.is_point = g.is_point;
                } else if (feature && key == "properties") {
                    Seen p = value(depth + 1, false);
                    seen.kind = p.kind;
                } else if (key == "coordinates") {
                    Seen a = value(depth + 1);
                    seen.coordinates = a.elements;
                } else if (key == "type") {
                    ws();
                    if (i < s.size() && s[i] == '"') {
                        std::string t = string();
                        seen.is_point = t == "Point";
                    } else {
                        value(depth + 1);
                    }
                } else if (key == "kind") {
                    ws();
                    if (i < s.size() && s[i] == '"') seen.kind = string();
                    else value(depth + 1);
                } else {
                    value(depth + 1);
                }
                ws();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                expect('}');
                return seen;
            }
        }
        if (c == '[') {
            ++i;
            seen.elements = 0;
            ws();
            if (i < s.size() && s[i] == ']') {
                ++i;
                return seen;
            }
            while (true) {
                value(depth + 1);
                seen.elements += 1;
                ws();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                expect(']');
                return seen;
            }
        }
        if (c == '"') {
            string();
            return seen;
        }
        for (const char* word : {"true", "false", "null"}) {
            size_t n = std::strlen(word);
            if (s.compare(i, n, word) == 0) {
                i += n;
                return seen;
            }
        }
        number();
        return seen;
    }
    Seen features_array(int depth) {
        expect('[');
        Seen seen;
        ws();
        if (i < s.size() && s[i] == ']') {
            ++i;
            return seen;
        }
        while (true) {
            Seen f = value(depth + 1, true);
            features += 1;
            if (f.kind == "track") track_positions += f.is_point ? 1 : f.coordinates;
            ws();
            if (i < s.size() && s[i] == ',') {
                ++i;
                continue;
            }
            expect(']');
            return seen;
        }
    }
    void parse() {
        value(0);
        ws();
        if (i != s.size()) bad();
    }
};

}  // namespace mapcheck
