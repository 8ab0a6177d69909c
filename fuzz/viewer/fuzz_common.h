// SPDX-License-Identifier: MIT
// Shared set-up of the viewer's fuzz targets: the headless backend without a
// log or script, a private working folder standing for the database folder,
// and the reset of the viewer's state before every input.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/viewer/backend.h"
#include "platform/viewer/dos.h"
#include "platform/viewer/graphics.h"
#include "viewer/ui/viewer_state.h"

namespace fuzzsupport {

// Sets the environment for the headless backend, moves into a fresh
// temporary folder (the viewer opens its files in the current folder) and
// opens graphics once for the whole run.
inline void initialise() {
    setenv("VELTRANO_BACKEND", "headless", 1);
    unsetenv("VELTRANO_LOG");
    unsetenv("VELTRANO_SCRIPT_FILE");
    unsetenv("VELTRANO_PNG");
    unsetenv("VELTRANO_FONT_DIR");
    setenv("VELTRANO_SCRIPT", "", 1);
    setenv("VELTRANO_CDROM", "0", 1);
    char pattern[] = "/tmp/veltrano-fuzz-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (folder == nullptr || chdir(folder) != 0) std::abort();
    std::string home = std::string(folder) + "/home";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
    std::string error;
    if (!openGraphics(error)) std::abort();
}

// The viewer's state as at the start of a run, no file left open, no key
// left waiting, the screen cleared.
inline void reset() {
    closeAllFiles();
    viewerState = ViewerState{};
    inputState().keys.clear();
    inputState().leftReleases = 0;
    setViewport(0, 0, getMaxX(), getMaxY(), true);
    clearViewport();
    setColour(white);
    setFillStyle(solidFill, white);
    setTextStyle(bitmapFont, 1);
    setTextJustify(HJustify::left, VJustify::top);
}

inline void writeFile(const char* name, const std::string& content) {
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr) std::abort();
    if (!content.empty()) std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

// Reads pieces off the input: a length-prefixed piece (two bytes, little
// endian, then that many bytes, cut at the end of the input) or the rest.
struct Pieces {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    std::string piece() {
        std::size_t n = byte();
        n |= static_cast<std::size_t>(byte()) << 8;
        if (n > size) n = size;
        std::string s(reinterpret_cast<const char*>(data), n);
        data += n;
        size -= n;
        return s;
    }
    std::string rest() {
        std::string s(reinterpret_cast<const char*>(data), size);
        data += size;
        size = 0;
        return s;
    }
};

}  // namespace fuzzsupport
