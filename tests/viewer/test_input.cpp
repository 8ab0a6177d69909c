// SPDX-License-Identifier: MIT
// The input line and the input box in process: editing, the limit, the
// upper case, Esc, the codes of extended keys, and the screen put back
// under a cancelled box.
#include <gtest/gtest.h>

#include "platform/viewer/backend.h"
#include "platform/viewer/graphics.h"
#include "tests/viewer/support.h"
#include "viewer/ui/input.h"
#include "viewer/ui/viewer_state.h"

namespace {

void pushText(const std::string& text) {
    for (char c : text) pushCharacterKey(static_cast<std::uint8_t>(c));
}

}  // namespace

TEST(InputLine, Editing) {
    struct Case {
        std::vector<int> keys;  // character codes; 256 + n pushes 0 then the scan code n
        int result;
        int count;
        const char* text;
    };
    const Case cases[] = {
        {{'m', 'd', 13}, 0, 2, "MD"},
        {{8, 'a', 13}, 0, 1, "A"},                      // Backspace on an empty line
        {{'a', 'b', 8, 'c', 13}, 0, 2, "AC"},
        {{'a', 8, 8, 13}, 0, 0, ""},
        {{13}, 0, 0, ""},                               // an empty Enter is accepted
        {{'w', 'b', 'z', ' ', 13}, 0, 4, "WBZ "},
        {{'4', '2', ' ', '2', '1', '.', '5', 13}, 0, 7, "42 21.5"},
        {{256 + 0x3B, 13}, 0, 1, ";"},                  // F1: its scan code is a character
        {{9, 1, 127, 'x', 13}, 0, 1, "X"},              // control codes are ignored
        {{'a', 27}, 1, -1, nullptr},                    // Esc: cancelled, buffer untouched
    };
    startInProcessScreen();
    for (const Case& c : cases) {
        for (int k : c.keys) {
            if (k >= 256)
                pushExtendedKey(static_cast<std::uint8_t>(k - 256));
            else
                pushCharacterKey(static_cast<std::uint8_t>(k));
        }
        InputBuffer buffer;
        buffer.count = -1;
        buffer.text = "untouched";
        ASSERT_EQ(readInputLine(buffer, 5, true), c.result);
        if (c.result == 0) {
            EXPECT_EQ(buffer.count, c.count);
            EXPECT_EQ(buffer.text, c.text);
            EXPECT_EQ(buffer.size, 31);
        } else {
            EXPECT_EQ(buffer.text, "untouched");
        }
    }
    // Lower case stays when not asked to convert.
    pushText("md\r");
    InputBuffer buffer;
    ASSERT_EQ(readInputLine(buffer, 5, false), 0);
    EXPECT_EQ(buffer.text, "md");
}

TEST(InputLine, ThirtyOneCharactersEndTheLine) {
    startInProcessScreen();
    pushText(std::string(33, 'k'));
    InputBuffer buffer;
    ASSERT_EQ(readInputLine(buffer, 5, true), 0);
    EXPECT_EQ(buffer.count, 31);
    EXPECT_EQ(buffer.text, std::string(31, 'K'));
    // The two keys after the limit are left for the next reader.
    InputBuffer next;
    next.size = 3;
    ASSERT_EQ(readInputLine(next, 5, true), 0);
    EXPECT_EQ(next.text, "KK");
}

TEST(InputBox, TextsAndScreenRestoredOnEsc) {
    startInProcessScreen();
    setFillStyle(solidFill, magenta);
    fillPolygon({{0, 0}, {639, 0}, {639, 479}, {0, 479}});
    const Framebuffer before = framebuffer();

    // F4 with Esc at the city prompt: the screen as before the state prompt.
    pushText("md\r");
    InputBuffer buffer;
    ASSERT_EQ(askSearchInput(stateInputMode, buffer), 0);
    EXPECT_EQ(buffer.text, "MD");
    setViewport(0, 0, 639, 479, true);
    EXPECT_EQ(getPixel(200, 100), lightGrey);  // the box's inner panel
    EXPECT_EQ(getPixel(77, 100), lightRed);    // its frame, from x 76
    viewerState.typedState = "MD";
    std::vector<std::string> log = newLogLines();
    EXPECT_GE(findLine(log, "text 317 85 colour 11 triplex 1 centre centre \"INPUT FOR SEARCH\""), 0);
    EXPECT_GE(findLine(log, "text 85 130 colour 0 bitmap 1 left centre \"Give two-character state/province name:\""), 0);
    EXPECT_GE(findLine(log, "text 404 130 colour 15 bitmap 1 left centre \"MD_\""), 0);
    EXPECT_EQ(getPixel(400, 128), green);  // the state field (397, 124)-(431, 135)
    pushCharacterKey(27);
    ASSERT_EQ(askSearchInput(cityInputMode, buffer), 1);
    log = newLogLines();
    EXPECT_GE(findLine(log, "text 85 115 colour 0 bitmap 1 left centre \"State/province is: MD\""), 0);
    EXPECT_TRUE(framebuffer() == before);

    // The combined prompt, its field on the line below, and Esc.
    pushCharacterKey(27);
    ASSERT_EQ(askSearchInput(combinedInputMode, buffer), 1);
    log = newLogLines();
    EXPECT_GE(findLine(log, "text 85 115 colour 0 bitmap 1 left centre \"FM freq TV chan or Call (end 3-letter call w/ space):\""), 0);
    EXPECT_GE(findLine(log, "text 85 130 colour 0 bitmap 1 left centre \"Give Lat & Long  ddd mm.mmm N or ddd mm ss W :\""), 0);
    EXPECT_GE(findLine(log, "text 132 145 colour 15 bitmap 1 left centre \"_\""), 0);
    EXPECT_TRUE(framebuffer() == before);
}
