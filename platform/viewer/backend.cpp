// SPDX-License-Identifier: MIT
#include "platform/viewer/backend.h"

#include <cstdlib>

#include "platform/viewer/keyboard.h"
#include "platform/viewer/textformat.h"

namespace {

const Backend* const backends[] = {&sdlBackend, &headlessBackend};

std::string chosenError;

const Backend* chooseBackend() {
    const char* name = std::getenv("VELTRANO_BACKEND");
    std::string wanted = (name != nullptr && *name != '\0') ? name : "sdl";
    for (const Backend* b : backends) {
        if (wanted == b->name) {
            b->start();
            return b;
        }
    }
    chosenError = formatText("unknown backend \"%s\" in VELTRANO_BACKEND (sdl or headless)", wanted.c_str());
    return nullptr;
}

}  // namespace

const Backend* activeBackend() {
    static const Backend* backend = chooseBackend();
    return backend;
}

const std::string& backendError() { return chosenError; }

InputState& inputState() {
    static InputState state;
    return state;
}

void noteInput() { inputState().lastInput = std::chrono::steady_clock::now(); }

int idleTimeoutMs(int requestedMs) {
    if (requestedMs <= 0) return requestedMs;
    auto quiet = std::chrono::steady_clock::now() - inputState().lastInput;
    if (quiet >= std::chrono::seconds(5) && requestedMs < 20) return 20;
    return requestedMs;
}

void pushCharacterKey(std::uint8_t code) {
    noteInput();
    inputState().keys.push_back(code);
}

void pushExtendedKey(std::uint8_t scan) {
    noteInput();
    inputState().keys.push_back(0);
    inputState().keys.push_back(scan);
}

void pushLeftRelease(int x, int y) {
    noteInput();
    InputState& in = inputState();
    in.mouseX = x;
    in.mouseY = y;
    in.leftDown = false;
    in.leftReleases += 1;
    in.lastReleaseX = x;
    in.lastReleaseY = y;
}

void pushCloseRequest() {
    noteInput();
    inputState().closeRequested = true;
}

namespace {
CloseHandler closeHandler = nullptr;
}  // namespace

CloseHandler setCloseHandler(CloseHandler handler) {
    CloseHandler previous = closeHandler;
    closeHandler = handler;
    return previous;
}

void takeCloseRequest() {
    InputState& in = inputState();
    if (!in.closeRequested) return;
    in.closeRequested = false;
    if (closeHandler != nullptr) closeHandler();
}

void backendNote(const std::string& line) {
    const Backend* b = activeBackend();
    if (b != nullptr) b->note(line);
}
