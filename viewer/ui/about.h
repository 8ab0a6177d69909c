// SPDX-License-Identifier: MIT
// The about box in the pattern area: the program's name, purpose, version,
// the secondary-source note, the converter credit and the notice. Drawn at
// start-up, on F2 and after the choices screen.
#pragma once

// Draws the about box over the whole pattern area. Leaves colour 12, the
// bitmap font at size 1 and centred text.
void drawAboutBox();
