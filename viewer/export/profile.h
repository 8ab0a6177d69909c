// SPDX-License-Identifier: MIT
// The profile VELTRANO.PRF: the user's settings between runs. Read at
// start-up and when the choices screen is left with Esc; written when the
// choices are saved and when the viewer quits.
#pragma once
#include <string>

// The profile's names: in the data folder when the viewer runs from a CD-ROM,
// else in the current folder. It is read as "Veltrano.prf" and written as
// "VELTRANO.PRF"; both match the same file whatever its case.
std::string profileReadName();
std::string profileWriteName();

// Reads the profile into the settings of viewerState (they keep their values
// when there is none). From a CD-ROM, a profile found only in the current
// folder is copied into the data folder first.
void loadProfile();
// Reads one profile line (without its line end) into the settings, as
// loadProfile does for every line of the file.
void readProfileLine(const std::string& line);
// Writes every setting to the profile; stops through fatalExit when the file
// cannot be written.
void saveProfile();
// The profile's text as saveProfile writes it (after its "DEF_SPCL" rule).
std::string profileText();
