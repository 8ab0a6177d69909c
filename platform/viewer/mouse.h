// SPDX-License-Identifier: MIT
// The viewer's mouse, with the semantics of the DOS mouse driver: reset, a
// cursor shown and hidden through the driver's counter, the cursor moved by
// the program, and the left-button releases counted since the last query.
// Screen coordinates (0..639, 0..479). Used by the main loop and the choices screen.
#pragma once

// Resets the driver: cursor hidden (counter -1) and centred, release count
// cleared. Returns the number of buttons, 0 when there is no mouse.
int mouseReset();
// Shows the cursor: raises the driver's counter towards 0, where it is visible.
void mouseShow();
// Hides the cursor: lowers the counter.
void mouseHide();
// True when the counter is 0 and the cursor is drawn over the screen.
bool mouseCursorVisible();
// Moves the cursor.
void mouseSetPosition(int x, int y);
// The cursor's position and whether the left button is down.
void mousePosition(int& x, int& y, bool& leftDown);
// Left-button releases since the last call (the count is then cleared), with
// the position of the last release in x and y.
int mouseReleases(int& x, int& y);
