// SPDX-License-Identifier: MIT
#include "platform/viewer/mouse.h"

#include "platform/viewer/backend.h"
#include "platform/viewer/textformat.h"

int mouseReset() {
    InputState& in = inputState();
    const Backend* b = activeBackend();
    if (b != nullptr) b->pump(0);
    in.cursorLevel = -1;
    in.leftReleases = 0;
    in.mouseX = 320;
    in.mouseY = 240;
    if (b != nullptr) {
        b->warpMouse(in.mouseX, in.mouseY);
        b->note("mouse reset");
    }
    return in.mousePresent ? 2 : 0;
}

void mouseShow() {
    InputState& in = inputState();
    if (in.cursorLevel < 0) in.cursorLevel += 1;
}

void mouseHide() { inputState().cursorLevel -= 1; }

bool mouseCursorVisible() { return inputState().cursorLevel == 0; }

void mouseSetPosition(int x, int y) {
    InputState& in = inputState();
    in.mouseX = x < 0 ? 0 : (x > 639 ? 639 : x);
    in.mouseY = y < 0 ? 0 : (y > 479 ? 479 : y);
    const Backend* b = activeBackend();
    if (b != nullptr) {
        b->warpMouse(in.mouseX, in.mouseY);
        b->note(formatText("mouse position %d %d", in.mouseX, in.mouseY));
    }
}

void mousePosition(int& x, int& y, bool& leftDown) {
    const Backend* b = activeBackend();
    if (b != nullptr) b->pump(0);
    const InputState& in = inputState();
    x = in.mouseX;
    y = in.mouseY;
    leftDown = in.leftDown;
}

int mouseReleases(int& x, int& y) {
    const Backend* b = activeBackend();
    if (b != nullptr) b->pump(0);
    InputState& in = inputState();
    int count = in.leftReleases;
    in.leftReleases = 0;
    x = in.lastReleaseX;
    y = in.lastReleaseY;
    return count;
}
