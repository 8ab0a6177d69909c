// SPDX-License-Identifier: MIT
#include "platform/viewer/console.h"

#include <termios.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "platform/viewer/backend.h"
#include "platform/viewer/graphics.h"
#include "platform/viewer/textformat.h"

namespace {

struct ConsoleState {
    int column = 0;  // from 0
    int row = 0;
    bool graphicsSeen = false;
};

ConsoleState& cs() {
    static ConsoleState state;
    return state;
}

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void writeOut(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + static_cast<char>(c);
        else if (c < 32 || c > 126)
            out += formatText("\\x%02x", c);
        else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

// On the graphics screen the text cursor starts at the top left when
// graphics start.
void followGraphics() {
    ConsoleState& s = cs();
    if (graphicsActive() && !s.graphicsSeen) {
        s.graphicsSeen = true;
        s.column = 0;
        s.row = 0;
    } else if (!graphicsActive()) {
        s.graphicsSeen = false;
    }
}

}  // namespace

void consoleClear() {
    if (stdoutIsTerminal()) writeOut("\033[2J\033[H");
    cs().column = 0;
    cs().row = 0;
    backendNote("console clear");
}

void consoleGotoXY(int column, int row) {
    if (column < 1) column = 1;
    if (row < 1) row = 1;
    if (stdoutIsTerminal()) writeOut(formatText("\033[%d;%dH", row, column));
    cs().column = column - 1;
    cs().row = row - 1;
    backendNote(formatText("console cursor %d %d", column, row));
}

void consoleScreenHome() {
    followGraphics();
    cs().column = 0;
    cs().row = 0;
}

void consolePrint(const std::string& text) {
    writeOut(text);
    backendNote("console " + quoted(text));
    followGraphics();
    ConsoleState& s = cs();
    bool drawing = graphicsActive();
    for (unsigned char c : text) {
        if (c == '\n') {
            s.column = 0;
            s.row += 1;
        } else if (c == '\r') {
            s.column = 0;
        } else {
            if (drawing) drawTextCell(s.column, s.row, c, lightGrey);
            s.column += 1;
            if (s.column >= 80) {
                s.column = 0;
                s.row += 1;
            }
        }
        if (s.row >= 30) s.row = 0;
    }
}

void consolePrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformatText(format, args);
    va_end(args);
    consolePrint(text);
}

void consoleTextMode() {
    cs().column = 0;
    cs().row = 0;
    backendNote("console text mode");
}

bool consoleStdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

void consoleWaitKey() {
    if (!consoleStdinIsTerminal()) return;
    termios saved{};
    bool raw = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (raw) {
        termios t = saved;
        t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    (void)n;
    if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}
