// SPDX-License-Identifier: MIT
// The stroked faces as the screens use them: every printable character of
// both faces, at every size the screens draw them, leaves ink and moves the
// pen; `^` is a caret; the code page 437 box corners of the small face point where the help
// screen's sample line needs them; a face's empty or zero-width glyphs are
// mended.
#include <gtest/gtest.h>

#include "platform/viewer/fonts.h"
#include "platform/viewer/graphics.h"
#include "tests/viewer/support.h"

namespace {

int at(int x, int y) { return framebuffer()[static_cast<std::size_t>(y) * screenWidth + static_cast<std::size_t>(x)]; }

struct Ink {
    int count = 0;
    int x1 = screenWidth, y1 = screenHeight, x2 = -1, y2 = -1;
};

// The white pixels of the screen and their bounding box.
Ink inkOnScreen() {
    Ink ink;
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x) {
            if (at(x, y) != white) continue;
            ink.count += 1;
            ink.x1 = std::min(ink.x1, x);
            ink.y1 = std::min(ink.y1, y);
            ink.x2 = std::max(ink.x2, x);
            ink.y2 = std::max(ink.y2, y);
        }
    return ink;
}

Ink drawAlone(const std::string& text, int x, int y) {
    setViewport(0, 0, getMaxX(), getMaxY(), true);
    clearViewport();
    setColour(white);
    outTextXY(x, y, text);
    return inkOnScreen();
}

class Fonts : public ::testing::Test {
protected:
    void SetUp() override { startInProcessScreen(); }
};

}  // namespace

// The faces and sizes of the screens: triplex 1 (titles, input box, pattern
// texts), 2 (details line 1, version lines), 4 and 5 (the large titles);
// small 4 (menu bar, status line, choices, help, details label).
TEST_F(Fonts, EveryPrintableCharacterShowsAndAdvancesAtTheSizesUsed) {
    struct Use {
        TextFont font;
        int size;
    };
    const Use uses[] = {{triplexFont, 1}, {triplexFont, 2}, {triplexFont, 4}, {triplexFont, 5}, {smallFont, 4}};
    setTextJustify(HJustify::left, VJustify::top);
    for (const Use& u : uses) {
        setTextStyle(u.font, u.size);
        std::vector<int> codes;
        for (int c = 32; c < 127; ++c) codes.push_back(c);
        for (int c : {191, 192, 217, 218, 248}) codes.push_back(c);
        for (int c : codes) {
            std::string one(1, static_cast<char>(c));
            std::string where = std::string(u.font == smallFont ? "small " : "triplex ") + std::to_string(u.size) +
                                " char " + std::to_string(c);
            int advance = textWidth(one);
            EXPECT_GT(advance, 0) << where;
            if (c == ' ') continue;
            Ink ink = drawAlone(one, 100, 100);
            EXPECT_GT(ink.count, 0) << where;
            // The next character starts after this one's ink (one pixel of
            // rounding either side).
            if (ink.count > 0) {
                EXPECT_GE(ink.x1, 99) << where;
                EXPECT_LE(ink.x2, 100 + advance + 1) << where;
            }
        }
    }
    // The calls of the details panel keep their J.
    setTextStyle(triplexFont, 2);
    EXPECT_GT(textWidth("WJZ-TV"), textWidth("WZ-TV"));
    EXPECT_GT(drawAlone("KJZZ", 100, 100).count, drawAlone("KZZ", 100, 100).count);
}

// `^` is a caret in both faces (the help screen's "^ aux facilities"), not
// the files' up-arrow: its ink stays in the upper half of a capital's, and
// its lowest row has two feet with a gap between them.
TEST_F(Fonts, CaretIsAChevronNotAnArrow) {
    setTextJustify(HJustify::left, VJustify::top);
    for (TextFont font : {smallFont, triplexFont}) {
        setTextStyle(font, 4);
        Ink capital = drawAlone("A", 100, 100);
        Ink caret = drawAlone("^", 100, 100);
        ASSERT_GT(caret.count, 0) << font;
        EXPECT_LT(caret.y2, (capital.y1 + capital.y2) / 2) << font;
        EXPECT_GE(caret.y1, capital.y1 - 1) << font;
        int feet = 0;
        bool inFoot = false;
        for (int x = caret.x1; x <= caret.x2; ++x) {
            bool ink = at(x, caret.y2) == white;
            if (ink && !inFoot) feet += 1;
            inFoot = ink;
        }
        EXPECT_EQ(feet, 2) << font;
    }
}

// 191 and 218 reach down below the text's box, 192 and 217 up above it, from
// an arm at the text's middle along the left (191, 217) or right (192, 218)
// half of the glyph, as the help screen's sample line uses them.
TEST_F(Fonts, BoxCornersOfTheSmallFacePointAlongTheirBox) {
    setTextStyle(smallFont, 4);
    setTextJustify(HJustify::left, VJustify::centre);
    const int x = 200, y = 200;
    int h = textHeight("A");
    struct Case {
        int code;
        bool armLeft, down;
    };
    for (const Case& c : {Case{191, true, true}, Case{192, false, false}, Case{217, true, false}, Case{218, false, true}}) {
        std::string one(1, static_cast<char>(c.code));
        int advance = textWidth(one);
        Ink ink = drawAlone(one, x, y);
        ASSERT_GT(ink.count, 0) << c.code;
        if (c.down) {
            EXPECT_GT(ink.y2, y + h / 2 + 1) << c.code;
            EXPECT_GE(ink.y1, y - 2) << c.code;
        } else {
            EXPECT_LT(ink.y1, y - h / 2 - 1) << c.code;
            EXPECT_LE(ink.y2, y + 2) << c.code;
        }
        if (c.armLeft) {
            EXPECT_LE(ink.x1, x + 1) << c.code;
            EXPECT_LE(ink.x2, x + advance / 2 + 1) << c.code;
        } else {
            EXPECT_GE(ink.x1, x + advance / 2 - 1) << c.code;
            EXPECT_GE(ink.x2, x + advance - 1) << c.code;
        }
    }
}

// A face with an empty glyph and glyphs without width: the first is drawn
// from the bitmap glyph, the others take their extents from their ink; the
// space keeps its width, glyphs that are right (the underscore as wide as its
// ink) stay as they are.
TEST(FontMending, EmptyAndZeroWidthGlyphs) {
    StrokedFont font;
    font.glyphs.resize(95);
    for (StrokedGlyph& g : font.glyphs) {
        g.left = -5;
        g.right = 5;
        g.strokes = {{{-3, -12}, {3, 9}}};
    }
    font.glyphs[0] = StrokedGlyph{-8, 8, {}};                       // space
    font.glyphs['A' - 32] = StrokedGlyph{-9, 9, {}};                // no strokes
    font.glyphs['J' - 32] = StrokedGlyph{-8, -8, {{{-6, -12}, {6, 9}}}};  // no width
    font.glyphs['.' - 32] = StrokedGlyph{0, 0, {{{0, 8}}}};               // a dot without width
    font.glyphs['_' - 32] = StrokedGlyph{-8, 8, {{{-8, 11}, {8, 11}}}};   // as wide as its ink
    mendStrokedFont(font);
    EXPECT_EQ(font.glyphs['.' - 32].left, -2);
    EXPECT_EQ(font.glyphs['.' - 32].right, 2);
    EXPECT_EQ(font.glyphs['_' - 32].left, -8);
    EXPECT_EQ(font.glyphs['_' - 32].right, 8);
    EXPECT_EQ(font.glyphs[0].right - font.glyphs[0].left, 16);
    EXPECT_TRUE(font.glyphs[0].strokes.empty());
    EXPECT_FALSE(font.glyphs['A' - 32].strokes.empty());
    EXPECT_GT(font.glyphs['A' - 32].right - font.glyphs['A' - 32].left, 0);
    EXPECT_EQ(font.glyphs['J' - 32].left, -8);
    EXPECT_EQ(font.glyphs['J' - 32].right, 8);
    EXPECT_EQ(font.glyphs['B' - 32].left, -5);
    EXPECT_EQ(font.glyphs['B' - 32].right, 5);
}
