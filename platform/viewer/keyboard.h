// SPDX-License-Identifier: MIT
// The viewer's keyboard, with the BIOS semantics the screens rely on: a key
// is one character code, or the code 0 followed by the key's scan code
// (function keys, arrows, Home, End, PgUp, PgDn and their Ctrl and Alt forms).
// Used by the main loop, the input line, the help and choices screens.
#pragma once

// Scan codes of the extended keys the viewer uses.
namespace scan {
constexpr int f1 = 0x3B, f2 = 0x3C, f3 = 0x3D, f4 = 0x3E, f5 = 0x3F;
constexpr int f6 = 0x40, f7 = 0x41, f8 = 0x42, f9 = 0x43, f10 = 0x44;
constexpr int shiftF1 = 0x54;  // Shift-F1 .. Shift-F10 are 0x54 .. 0x5D
constexpr int ctrlF1 = 0x5E;   // Ctrl-F1 .. Ctrl-F10 are 0x5E .. 0x67
constexpr int altF1 = 0x68;    // Alt-F1 .. Alt-F10 are 0x68 .. 0x71
constexpr int altF4 = 0x6B, altF10 = 0x71;
constexpr int home = 0x47, up = 0x48, pageUp = 0x49, left = 0x4B, right = 0x4D;
constexpr int end = 0x4F, down = 0x50, pageDown = 0x51, insert = 0x52, del = 0x53;
constexpr int ctrlLeft = 0x73, ctrlRight = 0x74, ctrlEnd = 0x75, ctrlPageDown = 0x76, ctrlHome = 0x77;
constexpr int ctrlPageUp = 0x84;
}  // namespace scan

// Character codes of the plain keys the viewer reacts to.
constexpr int keyBackspace = 8;
constexpr int keyTab = 9;
constexpr int keyEnter = 13;
constexpr int keyEscape = 27;

// The window's close button is no key: when it is pressed, the next key
// check, key read or wait (waitSeconds) calls the handler set here instead,
// which is meant to end the program. Null (the start) ignores the button.
// Returns the handler set before, so that a screen can put it back.
using CloseHandler = void (*)();
CloseHandler setCloseHandler(CloseHandler handler);

// True when a key code is waiting. When none is, waits up to about a
// millisecond for one, so that a polling loop does not spin.
bool keyWaiting();
// Reads the next key code (0 to 255), waiting for one. An extended key gives
// 0, and its scan code at the next call.
int readKey();
