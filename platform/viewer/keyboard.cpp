// SPDX-License-Identifier: MIT
#include "platform/viewer/keyboard.h"

#include "platform/viewer/backend.h"

bool keyWaiting() {
    InputState& in = inputState();
    if (!in.keys.empty()) return true;
    const Backend* b = activeBackend();
    if (b == nullptr) return false;
    b->pump(1);
    takeCloseRequest();
    return !in.keys.empty();
}

int readKey() {
    InputState& in = inputState();
    const Backend* b = activeBackend();
    while (in.keys.empty()) {
        if (b == nullptr) return keyEscape;
        b->pump(-1);
        takeCloseRequest();
    }
    int code = in.keys.front();
    in.keys.pop_front();
    return code;
}
