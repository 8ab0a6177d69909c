// SPDX-License-Identifier: MIT
// Small pieces shared by the details, pattern and help tests: packed text
// built by hand, one station put straight into the station list, antenna
// records laid out column by column, and the log line of one drawn text.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/viewer/graphics.h"
#include "tests/viewer/support.h"
#include "viewer/database/record.h"
#include "viewer/database/station_list.h"
#include "viewer/ui/viewer_state.h"

namespace fixture {

// The packed words of a text, three characters a word (alphabet 1, or 2 for
// the long name): space 0, then "," "." "-" (alphabet 2: "," "-" "'"),
// digits 4 to 13, letters 14 to 39.
inline std::vector<std::uint16_t> pack(const std::string& text, std::size_t words, int alphabet = 1) {
    auto code = [alphabet](char c) -> int {
        if (c >= '0' && c <= '9') return 4 + (c - '0');
        if (c >= 'A' && c <= 'Z') return 14 + (c - 'A');
        if (c == ',') return 1;
        if (alphabet == 1) return c == '.' ? 2 : c == '-' ? 3 : 0;
        return c == '-' ? 2 : c == '\'' ? 3 : 0;
    };
    std::vector<std::uint16_t> out(words, 0);
    for (std::size_t w = 0; w < words; ++w) {
        int c[3] = {0, 0, 0};
        for (std::size_t k = 0; k < 3; ++k)
            if (3 * w + k < text.size()) c[k] = code(text[3 * w + k]);
        out[w] = static_cast<std::uint16_t>(c[0] * 1600 + c[1] * 40 + c[2]);
    }
    return out;
}

template <std::size_t N>
void setText(std::array<char, N>& field, const std::string& text) {
    field.fill(' ');
    for (std::size_t i = 0; i < N && i < text.size(); ++i) field[i] = text[i];
}

template <std::size_t N>
void setPacked(std::array<std::uint16_t, N>& field, const std::string& text, int alphabet = 1) {
    std::vector<std::uint16_t> words = pack(text, N, alphabet);
    std::copy(words.begin(), words.end(), field.begin());
}

inline std::uint16_t packed(const std::string& text) { return pack(text, 1)[0]; }

// The packed date of a day (month 15: a date without a month).
inline std::uint16_t packedDate(int year, int month, int day) {
    return static_cast<std::uint16_t>(((year - 1935) << 9) | (month << 5) | day);
}

// An FM station on 103.9 MHz (channel 280), class B1, "WCEM  " of MD
// Cambridge, 50 kW, HAAT 150 m, AMSL 20 m, at 38 deg 33.75 min N, 76 deg
// 7.5 min W, licensed, full service, horizontal, dated 15 June 2001.
inline StationRecord fmStation() {
    StationRecord r;
    setText(r.stationId, "  12345");
    r.coordQuality = ' ';
    r.channelCode = 180;
    setText(r.classOffset, "B1");
    setText(r.community, "Cambridge");
    setText(r.state, "MD");
    setPacked(r.callLetters, "WCEM");
    r.latitude = 38.5625f;
    r.longitude = 76.125f;
    r.erpKw = 50.0f;
    r.haatM = 150;
    r.amslM = 20;
    r.status = packed("LI ");
    setPacked(r.fileNumber, "LH-00420AAB");
    r.kind = packed("M H");
    setPacked(r.longName, "CAMBRIDGE'S OWN", 2);
    r.date = packedDate(2001, 6, 15);
    r.antennaMake = packed("ABC");
    setPacked(r.antennaModel, "MODEL1");
    r.patternRotation = 0;
    return r;
}

// The list holds just this station, highlighted, with no countdown running.
inline void showOnly(const StationRecord& record) {
    clearStationList();
    appendStation(record);
    viewerState.listCount = viewerState.stationList.listCount;
    viewerState.listTop = 0;
    viewerState.listSelected = 0;
    viewerState.detailsDelay = 0;
}

// The headless log line of a text drawn at (x, y) on the screen.
inline std::string text(int x, int y, int colour, const std::string& font, int size, const std::string& horizontal,
                        const std::string& vertical, const std::string& content) {
    std::string quoted;
    for (unsigned char c : content) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            quoted += hex;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return "text " + std::to_string(x) + " " + std::to_string(y) + " colour " + std::to_string(colour) + " " + font +
           " " + std::to_string(size) + " " + horizontal + " " + vertical + " \"" + quoted + "\"";
}

// A bitmap text, left-aligned and vertically centred, as most of the panel's.
inline std::string bitmapText(int x, int y, int colour, const std::string& content) {
    return text(x, y, colour, "bitmap", 1, "left", "centre", content);
}

// The log lines that draw texts within a screen rectangle.
inline std::vector<std::string> textsWithin(const std::vector<std::string>& log, int x1, int y1, int x2, int y2) {
    std::vector<std::string> out;
    for (const std::string& line : log) {
        int x = 0, y = 0;
        if (std::sscanf(line.c_str(), "text %d %d ", &x, &y) == 2 && x >= x1 && x <= x2 && y >= y1 && y <= y2)
            out.push_back(line);
    }
    return out;
}

// The colour of a screen pixel, whatever the viewport.
inline int screenPixel(int x, int y) { return framebuffer()[static_cast<std::size_t>(y * screenWidth + x)]; }

inline bool contains(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// An antenna record of the given length: key, the 36 values at 10 degrees,
// up to ten extra points and the description, each value "%5.3f" unless
// given as text.
inline std::string antennaRecord(const std::string& key, const std::vector<std::string>& values,
                                 const std::vector<std::pair<std::string, std::string>>& extras,
                                 const std::string& description, bool tv) {
    std::string r = key;
    r.resize(17, ' ');
    if (tv) r += "      ";
    for (std::size_t i = 0; i < 36; ++i) {
        std::string v = i < values.size() ? values[i] : "";
        v.resize(5, ' ');
        r += v;
    }
    for (std::size_t i = 0; i < 10; ++i) {
        std::string a = i < extras.size() ? extras[i].first : "";
        std::string v = i < extras.size() ? extras[i].second : "";
        a.resize(5, ' ');
        v.resize(5, ' ');
        r += a + v;
    }
    std::string d = description;
    d.resize(17, ' ');
    r += d;
    r.resize(tv ? 401 : 383, ' ');
    return r + "\n";
}

inline std::vector<std::string> sameValues(const std::string& value) { return std::vector<std::string>(36, value); }

// Moves into a temporary folder for the test and back out at its end.
struct InFolder {
    TempFolder folder;
    char saved[4096] = {};
    InFolder() {
        if (getcwd(saved, sizeof saved) == nullptr) saved[0] = '\0';
        if (chdir(folder.path.c_str()) != 0) ADD_FAILURE() << "chdir " << folder.path;
    }
    ~InFolder() {
        if (saved[0] != '\0' && chdir(saved) != 0) ADD_FAILURE() << "chdir back";
    }
};

}  // namespace fixture
