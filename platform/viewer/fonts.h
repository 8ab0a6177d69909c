// SPDX-License-Identifier: MIT
// The viewer's fonts: the 8 x 8 bitmap font (our own table of the printable
// ASCII characters and the code page 437 glyphs the screens use) and the
// Hershey stroked faces parsed from their .jhf files. Used by graphics.cpp.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Eight rows of one glyph; bit 7 of a row is its leftmost pixel.
using BitmapGlyph = std::array<std::uint8_t, 8>;

// The glyph of a code page 437 character (blank for characters not in the table).
const BitmapGlyph& bitmapGlyph(unsigned char code);
// True when the table has a drawn glyph for the character (space included).
bool bitmapGlyphDefined(unsigned char code);

// One stroked glyph in font units: x grows to the right, y downwards, the
// capital letters standing from y = -12 to the baseline at y = 9.
struct StrokePoint {
    int x = 0;
    int y = 0;
};
struct StrokedGlyph {
    int left = 0;
    int right = 0;
    std::vector<std::vector<StrokePoint>> strokes;
};
struct StrokedFont {
    std::string name;
    std::vector<StrokedGlyph> glyphs;  // glyph i is the character 32 + i
};

constexpr int strokeCapTop = -12;
constexpr int strokeBaseline = 9;

// Parses a Hershey font file (.jhf): glyph number, vertex count, then the
// left and right extents and the vertices as letter pairs offset from 'R',
// " R" lifting the pen. False with an error text when the file cannot be read
// or is malformed or holds fewer than the 95 printable characters. The glyphs
// are mended (mendStrokedFont).
bool loadHersheyFont(const std::string& path, StrokedFont& font, std::string& errorText);
// Mends what a face's file gets wrong, so that every printable character
// shows as meant and moves the pen: `^` (an up-arrow in the files) becomes a
// caret, a glyph without strokes (other than the space) is
// drawn from the bitmap font's glyph, and a glyph without advance or with one
// narrower than its ink takes its extents from the ink. Called by loadHersheyFont.
void mendStrokedFont(StrokedFont& font);
// The glyph of a character in a stroked font: the printable ASCII characters
// from the file, the degree sign (248) as a small raised ring, the box
// corners 191, 192, 217 and 218 as our own strokes, anything else blank space.
const StrokedGlyph& strokedGlyph(const StrokedFont& font, unsigned char code);
