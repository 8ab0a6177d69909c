// SPDX-License-Identifier: MIT
// The viewer's graphics screen: a 640 x 480 framebuffer of the 16 EGA colour
// indexes with the drawing state the screens were drawn for (viewport and
// clipping, drawing colour, fill style, text style, size and justification,
// current position). Every primitive is drawn here in software; the backend
// (sdl or headless, see backend.h) only presents the framebuffer. Used by
// every screen of the viewer.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int screenWidth = 640;
constexpr int screenHeight = 480;

// The 16 colours of the EGA/VGA palette.
enum EgaColour {
    black = 0, blue = 1, green = 2, cyan = 3, red = 4, magenta = 5, brown = 6, lightGrey = 7,
    darkGrey = 8, lightBlue = 9, lightGreen = 10, lightCyan = 11, lightRed = 12,
    lightMagenta = 13, yellow = 14, white = 15
};

// Fonts: the 8 x 8 bitmap font and the two stroked fonts.
enum TextFont { bitmapFont = 0, triplexFont = 1, smallFont = 2 };
// Size 0 selects the user character size of setUserCharSize.
constexpr int userCharSize = 0;

enum class HJustify { left, centre, right };
enum class VJustify { bottom, centre, top };

// Fill patterns: 0 empty (background colour), 1 solid, 2 to 11 line, slash,
// hatch and dot patterns.
constexpr int emptyFill = 0;
constexpr int solidFill = 1;

struct Point {
    int x = 0;
    int y = 0;
};

// A saved rectangle of the screen (getImage / putImage).
struct ScreenImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// One text drawn, as the headless backend logs it: the reference point in
// screen coordinates, the colour, font, size and justification.
struct DrawnText {
    int x = 0;
    int y = 0;
    int colour = 0;
    TextFont font = bitmapFont;
    int size = 1;
    HJustify horizontal = HJustify::left;
    VJustify vertical = VJustify::top;
    std::string text;
};

using Framebuffer = std::array<std::uint8_t, screenWidth * screenHeight>;

// --- starting and leaving graphics

// Loads the two stroked fonts (triplex: Roman triplex, small: Roman simplex)
// from the Hershey font folder (VELTRANO_FONT_DIR, else /usr/share/hershey-fonts).
// False with a clear error text when a file is missing or malformed.
bool registerStrokedFonts(std::string& errorText);
// Detects the display of the chosen backend (VELTRANO_BACKEND). False with a
// clear error text when there is none (no display, unknown backend name).
bool detectGraphics(std::string& errorText);
// Starts graphics: registers the fonts, detects the display, opens the window,
// clears the screen and resets the drawing state. False with the error text of
// the failing step.
bool openGraphics(std::string& errorText);
// Leaves graphics: closes the window (the console is the text screen again).
void closeGraphics();
// True between openGraphics and closeGraphics.
bool graphicsActive();

// --- drawing state

int getMaxX();
int getMaxY();
// Sets the viewport; later coordinates are relative to (x1, y1) and, with
// clip, drawing is clipped to the rectangle. Moves the current position to (0, 0).
void setViewport(int x1, int y1, int x2, int y2, bool clip);
// Clears the viewport to black and moves the current position to (0, 0).
void clearViewport();
// Drawing colour (0 to 15) for lines, outlines and text.
void setColour(int colour);
int getColour();
// Fill pattern (0 to 11) and fill colour for polygons and ellipses.
void setFillStyle(int pattern, int colour);

// --- primitives (viewport coordinates)

// Fills the closed polygon through points with the fill style and draws its
// outline in the drawing colour.
void fillPolygon(const std::vector<Point>& points);
// The same as fillPolygon of the closed rectangle (x1, y1), (x2, y1), (x2, y2),
// (x1, y2), (x1, y1), pixel for pixel, filled as a rectangle.
void fillRectangle(int x1, int y1, int x2, int y2);
// Filled ellipse centred on (x, y) with radii rx, ry, outlined in the drawing colour.
void fillEllipse(int x, int y, int rx, int ry);
// Line from (x1, y1) to (x2, y2) in the drawing colour.
void drawLine(int x1, int y1, int x2, int y2);
// Moves the current position.
void moveTo(int x, int y);
// Line from the current position by (dx, dy); the end becomes the current position.
void lineRel(int dx, int dy);
// Line from the current position to (x, y), which becomes the current position.
void lineTo(int x, int y);
// Circle outline of radius r around (x, y) in the drawing colour.
void drawCircle(int x, int y, int r);
// The colour index of one pixel (0 outside the screen).
int getPixel(int x, int y);

// --- text

// Font and size number (1 to 10, larger numbers give larger text; 0 the user size).
void setTextStyle(TextFont font, int size);
// The user character size: stroked text at size 0 is the size-4 text scaled by
// multX / divX across and multY / divY down.
void setUserCharSize(int multX, int divX, int multY, int divY);
// Justification of the text's box against the point given to outTextXY.
void setTextJustify(HJustify horizontal, VJustify vertical);
// Draws text at (x, y) in the drawing colour, font, size and justification.
// Text bytes are code page 437 characters.
void outTextXY(int x, int y, const std::string& text);
// Width and height in pixels of text in the present font and size.
int textWidth(const std::string& text);
int textHeight(const std::string& text);

// --- saving and restoring a rectangle (viewport coordinates)

// Memory in bytes an image of the rectangle needs.
std::size_t imageSize(int x1, int y1, int x2, int y2);
// Copies the rectangle into image. False when the rectangle is empty.
bool getImage(int x1, int y1, int x2, int y2, ScreenImage& image);
// Puts a saved image back with its top-left corner at (x, y).
void putImage(int x, int y, const ScreenImage& image);

// --- console text on the graphics screen

// Draws one character cell of the console text cursor grid (80 columns by 30
// rows of 8 x 16 pixels) in the given colour on black, ignoring the viewport.
void drawTextCell(int column, int row, unsigned char code, int colour);

// --- the framebuffer, for the backends and the tests

const Framebuffer& framebuffer();
// Counts changes of the framebuffer; a backend presents when it has moved.
unsigned long frameGeneration();
// RGB of an EGA colour index.
std::uint32_t egaRgb(int colour);
// Writes the framebuffer as a PNG file (palette image). False with an error text.
bool writeScreenPng(const std::string& path, std::string& errorText);
