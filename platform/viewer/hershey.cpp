// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/viewer/fonts.h"
#include "platform/viewer/textformat.h"

namespace {

// Reads the next n characters of a glyph record, stepping over line ends
// (a long record may continue on the next line).
bool takeChars(const std::string& data, std::size_t& pos, std::size_t n, std::string& out) {
    out.clear();
    while (out.size() < n && pos < data.size()) {
        char c = data[pos++];
        if (c == '\n' || c == '\r') continue;
        out.push_back(c);
    }
    return out.size() == n;
}

bool readNumber(const std::string& field, int& value) {
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    if (i == field.size()) return false;
    value = 0;
    for (; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9') return false;
        value = value * 10 + (field[i] - '0');
    }
    return true;
}

StrokedGlyph degreeRing() {
    StrokedGlyph g;
    g.left = -5;
    g.right = 5;
    std::vector<StrokePoint> ring;
    for (int i = 0; i <= 12; ++i) {
        double a = i * 3.14159265358979 / 6.0;
        ring.push_back({static_cast<int>(std::lround(3.0 * std::cos(a))),
                        static_cast<int>(std::lround(-9.0 + 3.0 * std::sin(a)))});
    }
    g.strokes.push_back(ring);
    return g;
}

// The code page 437 box corners, drawn along the glyph's box: the horizontal
// arm at the middle of the capitals, the vertical arm from there to the top
// or bottom of the box, as far up as down (the face's descender depth), so
// that corners on neighbouring lines point at each other.
StrokedGlyph boxCorner(unsigned char code) {
    constexpr int left = -8, right = 8, middle = -2, top = -20, bottom = 16;
    StrokedGlyph g;
    g.left = left;
    g.right = right;
    bool armLeft = code == 191 || code == 217;
    bool armDown = code == 191 || code == 218;
    g.strokes.push_back({{armLeft ? left : right, middle}, {0, middle}, {0, armDown ? bottom : top}});
    return g;
}

// A caret: a chevron over the upper part of the capitals.
StrokedGlyph caret() {
    StrokedGlyph g;
    g.left = -8;
    g.right = 8;
    g.strokes.push_back({{-5, -5}, {0, strokeCapTop}, {5, -5}});
    return g;
}

bool hasInk(const StrokedGlyph& glyph) {
    for (const std::vector<StrokePoint>& stroke : glyph.strokes)
        if (!stroke.empty()) return true;
    return false;
}

// Strokes for a character the face leaves empty: each run of pixels of the
// bitmap glyph becomes a short line on the capitals' grid.
StrokedGlyph fromBitmap(unsigned char code) {
    StrokedGlyph g;
    g.left = -9;
    g.right = 9;
    const BitmapGlyph& rows = bitmapGlyph(code);
    for (int r = 0; r < 8; ++r) {
        int y = strokeCapTop + (7 * r) / 2;
        int c = 0;
        while (c < 8) {
            if ((rows[static_cast<std::size_t>(r)] & (0x80 >> c)) == 0) {
                ++c;
                continue;
            }
            int start = c;
            while (c < 8 && (rows[static_cast<std::size_t>(r)] & (0x80 >> c)) != 0) ++c;
            g.strokes.push_back({{-8 + 2 * start, y}, {-8 + 2 * (c - 1), y}});
        }
    }
    return g;
}

}  // namespace

void mendStrokedFont(StrokedFont& font) {
    for (std::size_t i = 0; i < font.glyphs.size() && i < 95; ++i) {
        StrokedGlyph& glyph = font.glyphs[i];
        auto code = static_cast<unsigned char>(32 + i);
        // The faces keep the up-arrow that stood at this code in the ASCII of
        // 1963; the texts mean the caret.
        if (code == '^') glyph = caret();
        if (code != ' ' && !hasInk(glyph)) glyph = fromBitmap(code);
        if (!hasInk(glyph)) {
            if (glyph.right - glyph.left <= 0) {
                glyph.left = -8;
                glyph.right = 8;
            }
            continue;
        }
        // The first stroke may be empty when the glyph was made by hand.
        int inkLeft = std::numeric_limits<int>::max(), inkRight = std::numeric_limits<int>::min();
        for (const std::vector<StrokePoint>& stroke : glyph.strokes)
            for (const StrokePoint& p : stroke) {
                inkLeft = std::min(inkLeft, p.x);
                inkRight = std::max(inkRight, p.x);
            }
        // An advance narrower than the ink (Debian's triplex J has none at
        // all) would draw the next character over this one; ink as wide as
        // the advance (the underscore, the backslash) joins its neighbours.
        int advance = glyph.right - glyph.left;
        if (advance <= 0 || advance < inkRight - inkLeft) {
            glyph.left = inkLeft - 2;
            glyph.right = inkRight + 2;
        }
    }
}

bool loadHersheyFont(const std::string& path, StrokedFont& font, std::string& errorText) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        errorText = formatText("font file %s not found (package hershey-fonts-data)", path.c_str());
        return false;
    }
    std::string data;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
    std::fclose(f);

    font.glyphs.clear();
    std::size_t pos = 0;
    std::string field;
    while (true) {
        while (pos < data.size() && (data[pos] == '\n' || data[pos] == '\r')) ++pos;
        if (pos >= data.size()) break;
        int number = 0;
        int count = 0;
        if (!takeChars(data, pos, 5, field) || !readNumber(field, number) ||
            !takeChars(data, pos, 3, field) || !readNumber(field, count) || count < 1 ||
            !takeChars(data, pos, static_cast<std::size_t>(count) * 2, field)) {
            errorText = formatText("font file %s is malformed at glyph %zu", path.c_str(),
                                   font.glyphs.size() + 1);
            return false;
        }
        StrokedGlyph glyph;
        glyph.left = field[0] - 'R';
        glyph.right = field[1] - 'R';
        std::vector<StrokePoint> stroke;
        for (int i = 1; i < count; ++i) {
            char cx = field[static_cast<std::size_t>(i) * 2];
            char cy = field[static_cast<std::size_t>(i) * 2 + 1];
            if (cx == ' ' && cy == 'R') {
                if (!stroke.empty()) glyph.strokes.push_back(stroke);
                stroke.clear();
                continue;
            }
            stroke.push_back({cx - 'R', cy - 'R'});
        }
        if (!stroke.empty()) glyph.strokes.push_back(stroke);
        font.glyphs.push_back(std::move(glyph));
        // Skip whatever remains of the line (trailing spaces).
        while (pos < data.size() && data[pos] != '\n') ++pos;
    }
    if (font.glyphs.size() < 95) {
        errorText = formatText("font file %s holds %zu glyphs, fewer than the 95 printable characters",
                               path.c_str(), font.glyphs.size());
        return false;
    }
    mendStrokedFont(font);
    return true;
}

const StrokedGlyph& strokedGlyph(const StrokedFont& font, unsigned char code) {
    static const StrokedGlyph ring = degreeRing();
    static const StrokedGlyph corners[4] = {boxCorner(191), boxCorner(192), boxCorner(217), boxCorner(218)};
    if (code == 248) return ring;
    if (code == 191) return corners[0];
    if (code == 192) return corners[1];
    if (code == 217) return corners[2];
    if (code == 218) return corners[3];
    if (code >= 32 && code - 32u < font.glyphs.size() && code < 127) return font.glyphs[code - 32u];
    return font.glyphs[0];
}
