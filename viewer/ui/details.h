// SPDX-License-Identifier: MIT
// The station details panel at the lower left: everything the record says
// about the highlighted station, its comment strips from FMCMNTS.DAT, and the
// antenna pattern above it. Called by the main loop after a search, after the
// details countdown, and on F8 and F9; the coordinate texts are also used by
// the choices screen.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// Draws the panel for the highlighted station (only its list row while
// detailsDelay is above 0), then the pattern area, status line 2 and, for an
// FM station, its comment.
void drawStationDetails();
// Looks up the comment of the station at a list index in FMCMNTS.DAT and
// shows it in strips across the top of the screen (or the F9 hint while the
// field display is on).
void showStationComments(int index);

// "dd°mm.mmm'N" (decimal minutes) or "dd°mm'ss"N" (seconds set); hemisphere
// "N" for 0 and above, "S" below.
void formatLatitude(float degrees, std::string& text);
// The same with "W" for 0 and above (west positive) and "E" below.
void formatLongitude(float degrees, std::string& text);
// The six-character grid locator (for example FM18LV) of a position, north
// and west positive.
void gridLocator(float latitude, float longitude, std::string& text);

// The longest comment line the viewer keeps, and the width of a strip.
constexpr std::size_t commentLineLimit = 496;
constexpr std::size_t commentStripWidth = 79;

// Searches the open comments file by halving over byte offsets for the line
// that starts with key; true with the line (line end included, at most
// commentLineLimit characters) when found.
bool findStationComment(std::FILE* file, long key, std::string& line);
// The comment text of a line: after the second "|" up to the next one (or
// the line end when the closing "|" is missing); empty without two "|".
std::string commentText(const std::string& line);
// The comment text broken into strips of at most 78 characters at the last
// space (a continuation begins with that space); a stretch of 79 characters
// with no space after its first is cut hard after the 79th.
std::vector<std::string> breakCommentText(const std::string& text);
