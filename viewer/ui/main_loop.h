// SPDX-License-Identifier: MIT
// The viewer's program entry and its single event loop: the start-up
// sequence, the redraw step, the poll of mouse and keyboard, the key and mouse
// tables, the station movement in the list, the search input and dispatch,
// F7, quit and the fatal exit (fatal.h). Called by main.
#pragma once
#include <string>

#include "viewer/ui/fatal.h"

// The whole program: start-up, then the loop until quit or a fatal exit.
int viewerMain();

// Start-up steps 1 to 12: the CD-ROM check, the defaults, the datum-shift
// table, the database counts, the data folder, the profile, graphics, the
// initial screen and the mouse.
void runStartup();
// The loop, entered at its redraw step; left only through quit or fatalExit.
[[noreturn]] void runMainLoop();
// Closes any file left open, then draws the menu bar and status line 1.
void redrawStep();
// The panels of the initial screen: details placeholder, title panel, about
// box, status line 2.
void drawInitialScreen();

// What a left-button release does, by the mouse table.
enum class MouseAction { none, key, listSelect };
struct MouseHit {
    MouseAction action = MouseAction::none;
    int scanCode = 0;  // the key a menu-bar or page click stands for
};
MouseHit mouseTableAction(int x, int y, int maxx, int maxy);
// Handles a release at (x, y). True when the click counted as a key, so that
// the redraw step follows.
bool handleClick(int x, int y);
// Handles an extended key by the key table.
void handleKey(int scanCode);

// The row arithmetic on listCount, listTop, listSelected and rowsPerPage.
// Up and Down return true when the whole list must be drawn again; PgUp and
// PgDn return false when they do nothing (42 stations or fewer).
bool moveSelectionUp();
bool moveSelectionDown();
bool movePageUp();
bool movePageDown();
void moveHome();
void moveEnd();
// The row a click at y in the list panel selects.
void selectClickedRow(int y);

// What an F5 input is.
enum class SearchInputKind { number, callLetters, coordinates };
SearchInputKind classifySearchInput(const std::string& text);

// The searches as the main loop runs them, with their messages when nothing
// is found, and the repeat of the last one (F6, F10).
void runCitySearch();
void runFrequencySearch();
void runCallSearch();
void repeatLastSearch();

// F7: the highlighted station becomes the reference station.
void makeReferenceStation();
// Alt-F4, Alt-F10 and the QUIT label: saves the profile, leaves graphics,
// deletes the temporary waypoint file, exit status 0.
[[noreturn]] void quitViewer();
