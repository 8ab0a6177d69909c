// SPDX-License-Identifier: MIT
// The Street Atlas installation finder (Ctrl+F8 on the choices screen): the
// usual program paths of Street Atlas 9 down to 3 probed on the hard-disk
// drives, a box listing what was found under the letters R to V, and the
// user's pick or typed path, kept in savers. The drives are those of Wine's
// dosdevices folder; the export resolves savers through the same rules.
#pragma once
#include <string>
#include <vector>

constexpr int streetAtlasFoundCapacity = 5;

// The Wine prefix: $WINEPREFIX, else ~/.wine.
std::string winePrefix();
// The drive letters standing for the hard-disk drives, in the order they
// are probed: the letters C to Y of the prefix's dosdevices, before the
// first one Wine's registry marks as a CD-ROM drive, from the last down to C.
std::vector<char> hardDiskDrives();
// The Linux path of a DOS path "X:\dir\file" on a Wine drive, each name
// matched without regard to case and a short name "PREFIX~N.EXT" taken as the
// N-th long name (in name order) that it abbreviates; a name that does not
// exist is kept as written. Any other text is a Linux path and comes back
// as it is. Empty when the drive does not exist.
std::string streetAtlasLinuxPath(const std::string& path);
// True when the file of a DOS or Linux path can be opened for reading.
bool streetAtlasFileExists(const std::string& path);
// The scan: the program paths found, at most five, in probing order; tooMany
// is set when the scan stopped at five.
std::vector<std::string> scanStreetAtlas(bool& tooMany);
// savers from the user's answer to the box: a text of five characters or
// more is a path; otherwise its first character picks a found path by its
// letter R to V (any case), and anything else, "0" included, leaves it empty.
std::string streetAtlasAnswer(const std::string& answer, const std::vector<std::string>& found);
// What the box needs of the screen, which implements it and hands it in.
struct FinderScreen {
    // The framed panel of the viewer's screens: outlined and filled, with the
    // viewport left on its inside.
    void (*panel)(int x1, int y1, int x2, int y2, int fillPattern, int fillColour);
    // The one-line text input at x within the current viewport: at most
    // capacity - 1 characters into text; 0 accepted, 1 cancelled with Esc.
    int (*inputLine)(std::string& text, int capacity, int x, bool toUpper);
};
// Ctrl+F8: the scan, the box and the answer. Changes savers and clears
// exportRequested.
void chooseStreetAtlas(const FinderScreen& screen);
