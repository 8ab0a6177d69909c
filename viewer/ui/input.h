// SPDX-License-Identifier: MIT
// The search input box ("INPUT FOR SEARCH") with its three prompts, the
// screen saved under it, and the one-line text input used by every input
// box of the viewer. Used by the main loop, the choices screen and the
// Street Atlas finder.
#pragma once
#include <string>

// What the input line fills: the maximum number of characters plus one, the
// number typed and the text.
struct InputBuffer {
    int size = 32;
    int count = 0;
    std::string text;
};

// Dialog modes.
constexpr int stateInputMode = 0;
constexpr int cityInputMode = 1;
constexpr int combinedInputMode = 5;

// Shows the box for the mode and reads a line into buffer: 0 accepted, 1
// cancelled (the screen under the box restored).
int askSearchInput(int mode, InputBuffer& buffer);
// Reads one line of text at x within the current viewport: 0 accepted, 1
// cancelled with Esc.
int readInputLine(InputBuffer& buffer, int x, bool toUpper);
