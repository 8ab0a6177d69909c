// SPDX-License-Identifier: MIT
// Shared fixture pieces for the converter's unit tests: a clean process-wide
// state before each test, and small file helpers.
#pragma once
#include <cstdio>
#include <string>

#include "converter/core/item.h"
#include "converter/core/messages.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/formats/sa_layout.h"
#include "converter/text/writer.h"

inline void reset_converter_state() {
    close_and_remove_track_temp();
    cur_item = Item{};
    store = ItemStore{};
    run = RunSettings{};
    errors_fatal = 1;
    reset_attribute_lines();
    reset_sa_state();
}

// Writes text to a temporary file and returns it opened for reading.
inline std::FILE* temp_input(const std::string& text) {
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}
