// SPDX-License-Identifier: MIT
#include "viewer/ui/help.h"

#include <string>

#include "platform/viewer/graphics.h"
#include "platform/viewer/keyboard.h"
#include "viewer/ui/screen.h"

namespace {

struct HelpLine {
    int y;
    int colour;
    int x;
    std::string text;
};

// The box corners of the PC character set the sample line is drawn with.
const std::string cornerDownLeft(1, static_cast<char>(191));
const std::string cornerDownRight(1, static_cast<char>(218));
const std::string cornerUpLeft(1, static_cast<char>(217));
const std::string cornerUpRight(1, static_cast<char>(192));

}  // namespace

int showHelpScreen() {
    const ViewerState& v = viewerState;
    int q = v.maxx / 4;
    setColour(lightGrey);
    drawPanel(q, 46, 3 * q, v.maxy - 10, solidFill, lightGrey);
    setColour(yellow);
    setTextStyle(triplexFont, 1);
    setTextJustify(HJustify::centre, VJustify::centre);
    outTextXY(q, 15, "VELTRANO HELP");

    const HelpLine lines[] = {
        {46, red, 4, "To display stations in or near a city:"},
        {57, black, 4, "Press F4 and enter two-letter state abbreviation."},
        {68, black, 4, "Press F3 when in the desired state, then enter"},
        {79, black, 4, "     the first few letters of the desired city."},
        {95, red, 4, "To display all stations on a frequency or to"},
        {106, red, 4, "search for stations by call or geo coords: "},
        {117, black, 4, "Press F5 and enter the frequency, or the first"},
        {128, black, 4, "2, 3, or 4 characters of the call, or enter"},
        {139, black, 4, "the geographic coordinates."},
        {159, red, 4, "Sample Display Item:"},
        {175, black, 4, "Frequency" + cornerDownLeft},
        {175, black, 81, cornerDownRight + "Status"},
        {184, yellow, 45, "94.3A + WCEM 102  MD Cambridge"},
        {193, black, 37, "Class" + cornerUpLeft + std::string(10, ' ') + cornerUpRight + " Distance from Ref location"},
        {209, black, 4, "Status symbols: @ application  + CP  - deleted"},
        {225, black, 4, "                # rule-making  ^ aux facilities"},
        {241, black, 4, "Up/Dn arrow, Home, End and Page keys or mouse"},
        {252, black, 4, "select any station for the HIGHLIGHT box."},
        {266, black, 4, "Press F6 to output Street Atlas(R) file."},
        {280, black, 4, "Press F7 to select the presently-highlighted"},
        {291, black, 4, "station as the distance reference station."},
        {307, black, 4, "Press F9 to toggle the display of field strength"},
        {318, black, 4, "at any azimuth. Rt/Lft Arrow changes azimuth."},
        {329, black, 4, "Ctrl-Rt/Lft Arrow for larger steps."},
        {367, red, 4, "   PRESS ANY KEY TO LEAVE THIS SCREEN"},
    };
    setTextStyle(smallFont, 4);
    setTextJustify(HJustify::left, VJustify::centre);
    for (const HelpLine& line : lines) {
        setColour(line.colour);
        outTextXY(line.x, line.y, line.text);
    }

    while (!keyWaiting()) {
    }
    setTextStyle(bitmapFont, 1);
    return readKey();
}
