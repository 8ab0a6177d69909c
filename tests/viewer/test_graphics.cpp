// SPDX-License-Identifier: MIT
// The graphics screen in software: viewport and clipping, panels and fills,
// lines, circles, ellipses, text placement and sizes, saved rectangles, the
// PNG output and the text log of the headless backend.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>

#include "platform/viewer/fonts.h"
#include "platform/viewer/graphics.h"
#include "tests/viewer/support.h"

namespace {

int at(int x, int y) { return framebuffer()[static_cast<std::size_t>(y) * screenWidth + static_cast<std::size_t>(x)]; }

class Graphics : public ::testing::Test {
protected:
    void SetUp() override { startInProcessScreen(); }
};

}  // namespace

TEST_F(Graphics, ViewportOffsetsAndClipsAndClears) {
    setViewport(0, 0, getMaxX(), getMaxY(), true);
    setFillStyle(solidFill, yellow);
    fillPolygon({{0, 0}, {639, 0}, {639, 479}, {0, 479}});
    setViewport(100, 100, 149, 149, true);
    clearViewport();
    EXPECT_EQ(at(100, 100), black);
    EXPECT_EQ(at(149, 149), black);
    EXPECT_EQ(at(99, 100), yellow);
    EXPECT_EQ(at(150, 149), yellow);
    setColour(red);
    drawLine(-50, 25, 200, 25);
    EXPECT_EQ(at(100, 125), red);
    EXPECT_EQ(at(149, 125), red);
    EXPECT_EQ(at(99, 125), yellow);
    EXPECT_EQ(at(150, 125), yellow);
    setViewport(100, 100, 149, 149, false);
    drawLine(-50, 30, 200, 30);
    EXPECT_EQ(at(60, 130), red);
    EXPECT_EQ(at(250, 130), red);
    EXPECT_EQ(getPixel(0, 25), red);  // getPixel works in viewport coordinates too
}

// A rectangle filled as a rectangle gives the pixels of the same rectangle
// filled as a polygon: every pattern, clipped or not, corners in any order,
// flat, off the screen.
TEST_F(Graphics, RectangleFillIsThePolygonFillPixelForPixel) {
    struct Case {
        int vx1, vy1, vx2, vy2;
        bool clip;
        int x1, y1, x2, y2;
    };
    const Case cases[] = {
        {0, 0, 639, 479, true, 0, 0, 639, 479},     {290, 22, 639, 467, true, 0, 0, 349, 445},
        {100, 100, 149, 149, true, -20, -5, 80, 70}, {100, 100, 149, 149, false, -20, -5, 80, 70},
        {10, 10, 200, 200, true, 50, 40, 5, 3},      {10, 10, 200, 200, true, 5, 7, 60, 7},
        {600, 440, 639, 479, false, 0, 0, 90, 90},   {0, 0, 639, 479, true, 3, 9, 3, 30},
    };
    for (int pattern = 0; pattern < 12; ++pattern) {
        for (const Case& c : cases) {
            Framebuffer drawn[2];
            for (int way = 0; way < 2; ++way) {
                setViewport(0, 0, getMaxX(), getMaxY(), true);
                setFillStyle(9, magenta);
                fillPolygon({{0, 0}, {639, 0}, {639, 479}, {0, 479}});
                setViewport(c.vx1, c.vy1, c.vx2, c.vy2, c.clip);
                setColour(lightGrey);
                setFillStyle(pattern, cyan);
                if (way == 0)
                    fillPolygon({{c.x1, c.y1}, {c.x2, c.y1}, {c.x2, c.y2}, {c.x1, c.y2}, {c.x1, c.y1}});
                else
                    fillRectangle(c.x1, c.y1, c.x2, c.y2);
                drawn[way] = framebuffer();
            }
            EXPECT_TRUE(drawn[0] == drawn[1]) << "pattern " << pattern << ", rectangle " << c.x1 << "," << c.y1
                                              << " " << c.x2 << "," << c.y2 << " in " << c.vx1 << "," << c.vy1;
        }
    }
}

TEST_F(Graphics, PolygonFillsInsideAndOutlinesInTheDrawingColour) {
    setColour(lightGrey);
    setFillStyle(solidFill, blue);
    fillPolygon({{10, 20}, {30, 20}, {30, 40}, {10, 40}, {10, 20}});
    EXPECT_EQ(at(10, 20), lightGrey);
    EXPECT_EQ(at(30, 40), lightGrey);
    EXPECT_EQ(at(20, 20), lightGrey);
    EXPECT_EQ(at(10, 30), lightGrey);
    EXPECT_EQ(at(20, 30), blue);
    EXPECT_EQ(at(29, 39), blue);
    EXPECT_EQ(at(9, 30), black);
    EXPECT_EQ(at(31, 30), black);
    // The empty pattern fills with the background colour.
    setFillStyle(emptyFill, green);
    fillPolygon({{50, 20}, {70, 20}, {70, 40}, {50, 40}});
    EXPECT_EQ(at(60, 30), black);
    EXPECT_EQ(at(50, 30), lightGrey);
    // A line pattern sets some pixels and leaves others.
    setFillStyle(7, green);
    fillPolygon({{100, 0}, {131, 0}, {131, 31}, {100, 31}});
    int greenCount = 0, blackCount = 0;
    for (int y = 1; y < 31; ++y)
        for (int x = 101; x < 131; ++x) (at(x, y) == green ? greenCount : blackCount) += 1;
    EXPECT_GT(greenCount, 0);
    EXPECT_GT(blackCount, 0);
}

TEST_F(Graphics, LinesCirclesAndEllipses) {
    setColour(white);
    moveTo(5, 5);
    lineRel(10, 0);
    lineRel(0, 10);
    EXPECT_EQ(at(5, 5), white);
    EXPECT_EQ(at(15, 5), white);
    EXPECT_EQ(at(15, 15), white);
    lineTo(5, 15);
    EXPECT_EQ(at(10, 15), white);

    setColour(lightCyan);
    drawCircle(100, 100, 10);
    for (Point p : {Point{110, 100}, Point{90, 100}, Point{100, 110}, Point{100, 90}}) EXPECT_EQ(at(p.x, p.y), lightCyan);
    EXPECT_EQ(at(100, 100), black);
    EXPECT_EQ(at(107, 107), lightCyan);  // 10 / sqrt(2) rounds to 7

    setColour(white);
    setFillStyle(solidFill, cyan);
    fillEllipse(200, 200, 20, 10);
    EXPECT_EQ(at(200, 200), cyan);
    EXPECT_EQ(at(220, 200), white);
    EXPECT_EQ(at(200, 190), white);
    EXPECT_EQ(at(221, 200), black);
    EXPECT_EQ(at(200, 211), black);
}

TEST_F(Graphics, BitmapTextIsPlacedByItsJustification) {
    setColour(yellow);
    setTextStyle(bitmapFont, 1);
    EXPECT_EQ(textWidth("AB"), 16);
    EXPECT_EQ(textHeight("AB"), 8);
    // "A": its top row is lit in columns 2 to 4 of the cell.
    setTextJustify(HJustify::left, VJustify::top);
    outTextXY(0, 0, "A");
    EXPECT_EQ(at(1, 0), black);
    EXPECT_EQ(at(2, 0), yellow);
    EXPECT_EQ(at(4, 0), yellow);
    EXPECT_EQ(at(5, 0), black);
    setTextJustify(HJustify::centre, VJustify::centre);
    outTextXY(100, 100, "AB");  // box from (92, 96)
    EXPECT_EQ(at(94, 96), yellow);
    EXPECT_EQ(at(93, 96), black);
    setTextJustify(HJustify::right, VJustify::bottom);
    outTextXY(200, 100, "AB");  // box from (184, 92)
    EXPECT_EQ(at(186, 92), yellow);
    setTextStyle(bitmapFont, 2);
    EXPECT_EQ(textWidth("AB"), 32);
    EXPECT_EQ(textHeight("AB"), 16);
}

TEST_F(Graphics, StrokedTextGrowsWithItsSizeAndStaysInItsBox) {
    setTextStyle(smallFont, 4);
    int smallWidth = textWidth("VELTRANO");
    setTextStyle(triplexFont, 4);
    int triplexWidth = textWidth("VELTRANO");
    EXPECT_GT(triplexWidth, smallWidth);
    int previousHeight = 0;
    for (int size = 1; size <= 10; ++size) {
        setTextStyle(triplexFont, size);
        EXPECT_GT(textHeight("V"), previousHeight) << size;
        previousHeight = textHeight("V");
    }
    setTextStyle(triplexFont, 4);
    int width4 = textWidth("VELTRANO"), height4 = textHeight("VELTRANO");
    setUserCharSize(2, 1, 1, 2);
    setTextStyle(triplexFont, userCharSize);
    EXPECT_NEAR(textWidth("VELTRANO"), 2 * width4, 1);
    EXPECT_NEAR(textHeight("VELTRANO"), height4 / 2, 1);

    setTextStyle(triplexFont, 4);
    setColour(lightRed);
    setTextJustify(HJustify::centre, VJustify::centre);
    outTextXY(320, 240, "VELTRANO");
    int x0 = 320 - width4 / 2, y0 = 240 - height4 / 2;
    int lit = 0, outside = 0;
    for (int y = 0; y < screenHeight; ++y) {
        for (int x = 0; x < screenWidth; ++x) {
            if (at(x, y) != lightRed) continue;
            ++lit;
            if (x < x0 - 1 || x > x0 + width4 + 1 || y < y0 - 1 || y > y0 + height4 + 1) ++outside;
        }
    }
    EXPECT_GT(lit, 200);
    EXPECT_EQ(outside, 0);
}

TEST_F(Graphics, BitmapFontHasThePrintableCharactersAndTheBoxGlyphs) {
    for (int c = 32; c < 127; ++c) EXPECT_TRUE(bitmapGlyphDefined(static_cast<unsigned char>(c))) << c;
    for (int c : {248, 191, 192, 217, 218}) EXPECT_TRUE(bitmapGlyphDefined(static_cast<unsigned char>(c))) << c;
    for (int c = 33; c < 127; ++c) {
        const BitmapGlyph& g = bitmapGlyph(static_cast<unsigned char>(c));
        int bits = 0;
        for (std::uint8_t row : g) bits += row != 0;
        EXPECT_GT(bits, 0) << "glyph " << c << " is blank";
    }
    // The corners reach the cell's edges so that lines join: 218 is the
    // top-left corner (right and down), 217 the bottom-right one (left and up).
    const BitmapGlyph& topLeft = bitmapGlyph(218);
    EXPECT_NE(topLeft[3] & 0x01, 0);
    EXPECT_NE(topLeft[7] & 0x10, 0);
    EXPECT_EQ(topLeft[0], 0);
    const BitmapGlyph& bottomRight = bitmapGlyph(217);
    EXPECT_NE(bottomRight[3] & 0x80, 0);
    EXPECT_NE(bottomRight[0] & 0x10, 0);
    EXPECT_EQ(bottomRight[7], 0);
}

TEST_F(Graphics, SavedRectangleComesBackExactly) {
    setColour(magenta);
    setFillStyle(solidFill, green);
    fillPolygon({{70, 30}, {560, 30}, {560, 150}, {70, 150}});
    ScreenImage saved;
    EXPECT_EQ(imageSize(73, 36, 556, 156), 4u + 484u * 121u);
    ASSERT_TRUE(getImage(73, 36, 556, 156, saved));
    EXPECT_EQ(saved.width, 484);
    EXPECT_EQ(saved.height, 121);
    Framebuffer before = framebuffer();
    setViewport(100, 50, 300, 100, true);
    clearViewport();
    setViewport(0, 0, getMaxX(), getMaxY(), true);
    putImage(73, 36, saved);
    EXPECT_TRUE(framebuffer() == before);
}

TEST_F(Graphics, WritesThePaletteImageAsPng) {
    TempFolder dir;
    setColour(white);
    setFillStyle(solidFill, lightRed);
    fillPolygon({{0, 0}, {9, 0}, {9, 9}, {0, 9}});
    std::string error;
    ASSERT_TRUE(writeScreenPng(dir.file("s.png"), error)) << error;

    std::FILE* f = std::fopen(dir.file("s.png").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_EXPAND, nullptr);
    EXPECT_EQ(png_get_image_width(png, info), 640u);
    EXPECT_EQ(png_get_image_height(png, info), 480u);
    png_bytepp rows = png_get_rows(png, info);
    // Expanded to RGB: light red FF5555 at (5, 5), black at (20, 20).
    EXPECT_EQ(rows[5][15], 0xFF);
    EXPECT_EQ(rows[5][16], 0x55);
    EXPECT_EQ(rows[5][17], 0x55);
    EXPECT_EQ(rows[20][60], 0x00);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
}

TEST_F(Graphics, EveryTextDrawnIsLogged) {
    setViewport(1, 1, 638, 10, true);
    setColour(yellow);
    setTextStyle(smallFont, 4);
    setTextJustify(HJustify::left, VJustify::centre);
    outTextXY(10, 3, "F1");
    setTextStyle(triplexFont, 2);
    setTextJustify(HJustify::right, VJustify::bottom);
    setColour(black);
    outTextXY(0, 0, "a \"b\"");
    std::vector<std::string> lines = newLogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "text 11 4 colour 14 small 4 left centre \"F1\"");
    EXPECT_EQ(lines[1], "text 1 1 colour 0 triplex 2 right bottom \"a \\\"b\\\"\"");
}
