// SPDX-License-Identifier: MIT
// The CHOICES screen (F10): every setting with the key that changes it, the
// special location and highlight date typed in, the Street Atlas program
// chosen. Called by the main loop, which redraws its screen afterwards.
#pragma once
#include <string>

// Runs the choices screen until F10 (saved), Esc (profile reloaded) or the
// fifteenth function key (changes kept unsaved).
void runChoicesScreen();
// Draws the box and every row from the present settings.
void drawChoicesScreen();

// What a key does to the settings (the extended code of a function key).
enum class ChoicesResult { stay, leave };
ChoicesResult applyChoicesKey(int scanCode);
// The key a left-button release at (x, y) stands for, 0 for none.
int choicesMouseKey(int x, int y);
// The city-search radius after F4 and after F5.
float increasedDistance(float distance);
float decreasedDistance(float distance);
// The typed special location: a name, then coordinates (F9).
void applySpecialLocationText(const std::string& text);
// The typed highlight date: "a"/"A" for all dates, else yymmdd (Alt+F1).
void applyHiliteDateText(const std::string& text);
