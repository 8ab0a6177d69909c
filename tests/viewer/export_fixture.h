// SPDX-License-Identifier: MIT
// Small fixtures of the profile, finder and export tests: the current folder
// and environment variables changed for one test and put back after it, and
// stations put straight into the list.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "viewer/database/station_list.h"
#include "viewer/ui/viewer_state.h"

// The current folder for one test.
struct InFolder {
    std::string previous;
    explicit InFolder(const std::string& folder) {
        char buffer[4096];
        if (::getcwd(buffer, sizeof buffer) != nullptr) previous = buffer;
        if (::chdir(folder.c_str()) != 0) previous.clear();
    }
    ~InFolder() {
        if (!previous.empty() && ::chdir(previous.c_str()) != 0) std::abort();
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
};

// An environment variable for one test (unset when value is null).
struct WithEnv {
    std::string name;
    bool had = false;
    std::string old;
    WithEnv(const char* n, const char* value) : name(n) {
        const char* o = std::getenv(n);
        had = o != nullptr;
        if (had) old = o;
        if (value != nullptr) ::setenv(n, value, 1);
        else ::unsetenv(n);
    }
    ~WithEnv() {
        if (had) ::setenv(name.c_str(), old.c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    WithEnv(const WithEnv&) = delete;
    WithEnv& operator=(const WithEnv&) = delete;
};

// One packed word of three characters of the record's first alphabet.
inline std::uint16_t packWord(const char* three) {
    auto code = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return 14 + (c - 'A');
        if (c >= '0' && c <= '9') return 4 + (c - '0');
        if (c == '-') return 3;
        if (c == '.') return 2;
        if (c == ',') return 1;
        return 0;
    };
    return static_cast<std::uint16_t>(code(three[0]) * 1600 + code(three[1]) * 40 + code(three[2]));
}

// A station of the list: the call (six characters, space-padded), channel
// code, class, kind letter, status, position and coordinate quality.
struct TestStation {
    const char* call;
    int channelCode;
    const char* cls;  // two characters
    const char* kind;  // three characters
    const char* status;  // three characters
    float lat;
    float lon;
    char quality;
};

inline void appendTestStation(const TestStation& s) {
    StationRecord r;
    std::string call = std::string(s.call) + "      ";
    r.callLetters = {packWord(call.c_str()), packWord(call.c_str() + 3)};
    r.channelCode = static_cast<std::uint8_t>(s.channelCode);
    r.classOffset = {s.cls[0], s.cls[1]};
    r.kind = packWord(s.kind);
    r.status = packWord(s.status);
    r.latitude = s.lat;
    r.longitude = s.lon;
    r.coordQuality = s.quality;
    appendStation(r);
    viewerState.listCount = viewerState.stationList.listCount;
}
