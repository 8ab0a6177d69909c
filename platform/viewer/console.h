// SPDX-License-Identifier: MIT
// The viewer's console: the text screen of the start-up messages and of the
// messages written while graphics are shown. Text goes to standard output;
// while graphics are shown it also appears at the text cursor on the screen
// (80 columns by 30 rows of 8 x 16 cells, as the BIOS writes text in the
// 640 x 480 mode). Used by the start-up, the fatal exit and the searches.
#pragma once
#include <string>

// Clears the text screen (on a terminal) and puts the cursor at the top left.
void consoleClear();
// Puts the text cursor at a column and row counted from 1.
void consoleGotoXY(int column, int row);
// Puts the text cursor of the graphics screen at the top left; the
// terminal's cursor stays where it is.
void consoleScreenHome();
// Writes text at the text cursor; "\n" starts a new line.
void consolePrint(const std::string& text);
// printf-style consolePrint through the viewer's checked formatter.
void consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Back to the 80-column text mode after graphics (the cursor to the top left).
void consoleTextMode();
// True when standard input is a terminal.
bool consoleStdinIsTerminal();
// Waits for one key on the terminal (raw mode while it waits). Returns at
// once when standard input is not a terminal.
void consoleWaitKey();
