// SPDX-License-Identifier: MIT
// The one way the viewer stops on an unrecoverable error. Used by every part
// of the viewer.
#pragma once
#include <string>

// Closes graphics and every open file, prints "\n\n\n" and the message on the
// text screen, deletes the temporary waypoint file, waits 15 seconds and ends
// the program with exit status 0.
[[noreturn]] void fatalExit(const std::string& message);
