// SPDX-License-Identifier: MIT
// The help screen (F1): a box over the middle of the screen explaining the
// keys, the list line and the status symbols, shown until a key is pressed.
#pragma once

// Draws the help box, waits for a key and returns its code (0 for the prefix
// of an extended key, whose scan code is left for the next read).
int showHelpScreen();
