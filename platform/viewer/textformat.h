// SPDX-License-Identifier: MIT
// The viewer's one checked printf-style formatter. Every message, screen text
// and file line of the viewer that has a printf format is built through it.
#pragma once
#include <cstdarg>
#include <string>

// The text that vsnprintf makes of format and args, of any length.
std::string vformatText(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// The text that snprintf makes of format and its arguments, of any length.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
