// SPDX-License-Identifier: MIT
#include "viewer/ui/input.h"

#include "platform/viewer/graphics.h"
#include "platform/viewer/keyboard.h"
#include "platform/viewer/textformat.h"
#include "viewer/ui/fatal.h"
#include "viewer/ui/screen.h"
#include "viewer/ui/viewer_state.h"

namespace {

constexpr int listTop = 36;
constexpr int lineUnit = 15;
constexpr int promptLength = 39;

struct InputBoxState {
    ScreenImage saved;
    bool stateBoxShown = false;  // the last box was an accepted state prompt, still on the screen
};

InputBoxState& box() {
    static InputBoxState state;
    return state;
}

void drawAt(int x, int colour, const std::string& text) {
    setColour(colour);
    outTextXY(x + 1, 5, text);
}

}  // namespace

int askSearchInput(int mode, InputBuffer& buffer) {
    ViewerState& v = viewerState;
    InputBoxState& s = box();
    const int x0 = v.maxx / 8, yL = listTop, u = lineUnit;
    bool keepImage = mode == cityInputMode && s.stateBoxShown;
    s.stateBoxShown = false;
    if (!keepImage) {
        s.saved = ScreenImage{};
        setViewport(0, 0, v.maxx, v.maxy, true);
        if (!getImage(x0 - 6, yL, 7 * x0 + 3, yL + 8 * u, s.saved)) fatalExit("Not Enough Picture Space");
    }
    setColour(white);
    drawPanel(x0 - 3, yL + 30, 7 * x0 + 3, yL + 8 * u, solidFill, lightRed);
    drawPanel(x0, yL + 33, 7 * x0, yL + 8 * u - 3, solidFill, lightGrey);
    setColour(lightCyan);
    setTextStyle(triplexFont, 1);
    setTextJustify(HJustify::centre, VJustify::centre);
    outTextXY(3 * x0, u, "INPUT FOR SEARCH");
    setColour(black);
    setTextJustify(HJustify::left, VJustify::centre);
    setTextStyle(bitmapFont, 1);
    const char* prompt = "";
    if (mode == stateInputMode) {
        prompt = "Give two-character state/province name:";
    } else if (mode == cityInputMode) {
        outTextXY(5, 3 * u, formatText("State/province is: %s", v.typedState.c_str()));
        prompt = "Give first few characters of city name:";
    } else {
        outTextXY(5, 3 * u, "FM freq TV chan or Call (end 3-letter call w/ space):");
        prompt = "Give Lat & Long  ddd mm.mmm N or ddd mm ss W :";
    }
    outTextXY(5, 4 * u, prompt);
    buffer.size = 32;
    setColour(green);
    if (mode == combinedInputMode) {
        drawPanel(8 * 5 + x0 + 6, 7 * u + yL - 2, 8 * (5 + 30) + x0, 7 * u + yL + 9, solidFill, green);
    } else {
        int width = mode == stateInputMode ? 5 : 18;
        drawPanel(8 * promptLength + x0 + 6, 6 * u + yL - 2, 8 * (promptLength + width) + x0, 6 * u + yL + 9,
                  solidFill, green);
    }
    setColour(white);
    if (readInputLine(buffer, 5, true) != 0) {
        setViewport(0, 0, v.maxx, v.maxy, true);
        putImage(x0 - 6, yL, s.saved);
        return 1;
    }
    s.stateBoxShown = mode == stateInputMode;
    return 0;
}

int readInputLine(InputBuffer& buffer, int x, bool toUpper) {
    const int limit = buffer.size - 1;
    int count = 0;
    std::string text;
    drawAt(x, white, text + "_");
    bool accepted = false, cancelled = false;
    while (count < limit && !accepted && !cancelled) {
        int code = readKey();
        if (code == keyBackspace) {
            drawAt(x, lightGrey, text + "_");
            drawAt(x, lightGrey, std::string(static_cast<std::size_t>(count), '_'));
            if (count > 0) count -= 1;
            text.resize(static_cast<std::size_t>(count));
            drawAt(x, white, text + "_");
        } else if (code == keyEnter) {
            accepted = true;
        } else if (code == keyEscape) {
            cancelled = true;
        } else if (code >= 32 && code <= 126) {
            drawAt(x, lightGrey, std::string(static_cast<std::size_t>(count + 1), '_'));
            char c = static_cast<char>(code);
            if (toUpper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            text.push_back(c);
            drawAt(x, white, text + "_");
            count += 1;
        }
    }
    if (cancelled) return 1;
    buffer.size = limit;
    buffer.count = count;
    buffer.text = text;
    return 0;
}
