// SPDX-License-Identifier: MIT
// The backends behind the viewer's platform layer, and the input state they
// feed. A table of named backends; one is chosen by the environment variable
// VELTRANO_BACKEND ("sdl", the default, or "headless") at the first use of any
// platform service. Internal to platform/viewer.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/viewer/graphics.h"

struct Backend {
    const char* name;
    // Sets the backend up for the process (reads its environment, its script).
    void (*start)();
    // Checks that a display is there; false with an error text.
    bool (*detect)(std::string& errorText);
    // Opens the 640 x 480 screen; false with an error text.
    bool (*open)(std::string& errorText);
    // Closes the screen.
    void (*close)();
    // Brings new input into the input state. Waits up to timeoutMs for an
    // event when none is pending (0: do not wait; negative: until one comes),
    // presenting the framebuffer first when it changed.
    void (*pump)(int timeoutMs);
    // Waits the given seconds (real or virtual time).
    void (*sleep)(double seconds);
    // The mouse cursor was moved by the program.
    void (*warpMouse)(int x, int y);
    // A text was drawn; console text was written; a wait or another event of
    // note happened (the headless backend logs them).
    void (*textDrawn)(const DrawnText& text);
    void (*note)(const std::string& line);
};

// The backend in use (chosen and started on first call). Null when
// VELTRANO_BACKEND names no backend; backendError() then says why.
const Backend* activeBackend();
const std::string& backendError();

extern const Backend sdlBackend;
// The whole factor (1 to 8) of the sdl backend's window: the largest at which
// 640 x 480 pixels and the window's frame fit the area a window may take.
int windowScale(int areaWidth, int areaHeight, int frameWidth, int frameHeight);
// Where the sdl backend draws the 640 x 480 picture in a window of the given
// size: the largest 4:3 rectangle that fits, centred (whole pixels).
struct PictureRect {
    int x = 0;
    int y = 0;
    int width = screenWidth;
    int height = screenHeight;
};
PictureRect picturePlace(int outputWidth, int outputHeight);
// The BIOS bytes of a key pressed in the sdl backend's window (an SDL key
// code and modifier mask): a character, 0 and a scan code, or none (the
// printable characters come as text).
std::vector<std::uint8_t> windowKeyBytes(int keycode, unsigned modifiers);
extern const Backend headlessBackend;

// Input state, written by the backends, read by keyboard.cpp and mouse.cpp.
struct InputState {
    std::deque<std::uint8_t> keys;  // BIOS key bytes: a character, or 0 then a scan code
    int mouseX = 320;
    int mouseY = 240;
    bool leftDown = false;
    int leftReleases = 0;  // since the last mouseReleases call
    int lastReleaseX = 0;
    int lastReleaseY = 0;
    int cursorLevel = -1;  // the driver's show counter: visible at 0
    bool mousePresent = true;
    bool closeRequested = false;  // the window's close button, not yet taken
    std::chrono::steady_clock::time_point lastInput = std::chrono::steady_clock::now();
};
InputState& inputState();

// Marks that input came (a key, a click, a mouse move).
void noteInput();
// How long a key check that finds nothing waits: the requested time while
// input is recent; once none has come for 5 seconds, 20 ms. The wait ends as
// soon as an event comes either way, so this only makes an idle viewer wake
// up less often (a thousand wake-ups a second cost several percent of a core).
int idleTimeoutMs(int requestedMs);

// Pushes a key for a plain character, or the zero byte and the scan code.
void pushCharacterKey(std::uint8_t code);
void pushExtendedKey(std::uint8_t scan);
// A left-button release at (x, y).
void pushLeftRelease(int x, int y);
// The window's close button was pressed (or the program was asked to end):
// no key, taken by the next key check or wait (takeCloseRequest).
void pushCloseRequest();
// Runs the close handler (keyboard.h) when a close request is pending.
void takeCloseRequest();

// Writes a note through the backend in use (for waits, console text ...).
void backendNote(const std::string& line);
