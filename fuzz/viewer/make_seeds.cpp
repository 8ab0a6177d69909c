// SPDX-License-Identifier: MIT
// Writes the seed corpora of the viewer's fuzz targets into a folder (one
// sub-folder per target), from the small hand-written database of the search
// tests and a few short files. Run by fuzz/viewer/make-corpora.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/viewer/search_fixture.h"
#include "viewer/database/record.h"

namespace {

std::string root;
std::vector<std::string> captured;  // what writeHandDatabase wrote, by file

void put(const std::string& target, const std::string& name, const std::string& bytes) {
    std::string dir = root + "/" + target;
    ::mkdir(dir.c_str(), 0777);
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string piece(const std::string& s) {
    std::string out;
    out.push_back(static_cast<char>(s.size() & 0xFF));
    out.push_back(static_cast<char>(s.size() >> 8 & 0xFF));
    return out + s;
}

std::string recordBytes(const HandRecord& h) {
    auto b = encodeStationRecord(recordOf(h));
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace

// The hand database is kept in memory, file by file.
std::string handFiles[5];
void writeFile(const std::string& path, const std::string& content) {
    const char* names[5] = {"TVFMDATA.DTA", "CALL.IDX", "FREQ.IDX", "STATE.IDX", "GEO.IDX"};
    for (int i = 0; i < 5; ++i)
        if (path.size() >= std::string(names[i]).size() &&
            path.compare(path.size() - std::string(names[i]).size(), std::string::npos, names[i]) == 0)
            handFiles[i] = content;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
        return 1;
    }
    root = argv[1];
    ::mkdir(root.c_str(), 0777);
    writeHandDatabase(".");
    std::string db;
    for (const std::string& f : handFiles) db += piece(f);
    put("viewer_search", "city", db + std::string(1, '\x00') + "MDSPRING");
    put("viewer_search", "coordinates", db + std::string(1, '\x01') + "39 30.000 N 076 30.000 W");
    put("viewer_search", "frequency", db + std::string(1, '\x02') + "94.3");
    put("viewer_search", "channel", db + std::string(1, '\x02') + "7");
    put("viewer_search", "call", db + std::string(1, '\x03') + "WSPA");

    std::string records(1, '\x00');
    for (const HandRecord& h : handRecords) records += recordBytes(h);
    put("viewer_records", "hand", records);
    put("viewer_records", "hand-metric", std::string(1, '\x25') + records.substr(1));

    const std::string comments = "100|x|short|\n2000|x|a long comment that goes on and on, far beyond one strip "
                                 "of the screen, so that it is broken at its last space into two strips.|\n30|x||\n";
    put("viewer_comments", "found", std::string("\xd0\x07\x00\x00", 4) + comments);
    put("viewer_comments", "first", std::string("\x64\x00\x00\x00", 4) + comments);
    put("viewer_comments", "missing", std::string("\x05\x00\x00\x00", 4) + comments);

    // An antenna record: make and model, the 36 values, extra points, the description.
    auto antennaLine = [](int length, int values, int extras, int description, const std::string& key) {
        std::string line(static_cast<std::size_t>(length - 2), ' ');
        line.replace(0, key.size(), key);
        for (int g = 0; g < 36; ++g) {
            char v[8];
            std::snprintf(v, sizeof v, "%5.3f", g % 9 == 0 ? 1.0 : 0.2 + 0.02 * g);
            line.replace(static_cast<std::size_t>(values + 5 * g), 5, v);
        }
        line.replace(static_cast<std::size_t>(extras), 10, "  45 0.900");
        line.replace(static_cast<std::size_t>(description), 11, "A PATTERN  ");
        return line + "\r\n";
    };
    HandRecord fm = handRecords[0];
    StationRecord r = recordOf(fm);
    r.antennaMake = packWord("ABC");
    r.antennaModel = {packWord("MOD"), packWord("EL1"), 0, 0, 0};
    r.patternRotation = 150;
    auto rb = encodeStationRecord(r);
    std::string station(reinterpret_cast<const char*>(rb.data()), rb.size());
    std::string fmFile = antennaLine(384, 17, 197, 297, "AAA MODEL0") + antennaLine(384, 17, 197, 297, "ABCMODEL1") +
                         antennaLine(384, 17, 197, 297, "XYZMODEL9");
    std::string tvFile = antennaLine(402, 23, 203, 303, "ABCMODEL1");
    put("viewer_antenna", "fm", std::string(1, '\x00') + station + fmFile);
    put("viewer_antenna", "fm-field", std::string(1, '\x06') + station + fmFile);
    put("viewer_antenna", "tv", std::string(1, '\x01') + station + tvFile);

    put("viewer_nad", "one", std::string(8, '\0') + "7541   0.0000123  -0.0000456\n");
    put("viewer_nad", "two", std::string("\x00\x00\x1e\x42\x00\x00\x99\x42", 8) +
                               "7541   0.0000123  -0.0000456\n7639   0.0000200  -0.0000300\n");

    put("viewer_profile", "settings",
        "DEF_SPCL\nmetric 1\nonlyop 0\nnoclassD 2\ndistance 50.0\nlocn 39.5\nlocw 76.5\nstate MD\ncity SPRINGFIELD\n"
        "stn WSPA\ntxtsiz m\nobjsiz s\nobjcol black\n");

    put("viewer_input", "line", std::string(1, '\x00') + "md\r");
    put("viewer_input", "edit", std::string(1, '\x01') + "ab\bc\x00\x3b\r");
    put("viewer_input", "state-city", std::string(1, '\x03') + "MD\rSPRING\r");
    put("viewer_input", "call", std::string(1, '\x04') + "WSPA\r");
    put("viewer_input", "frequency", std::string(1, '\x04') + "94.3\r");
    put("viewer_input", "coordinates", std::string(1, '\x04') + "39 30.000 N 076 30.000 W\r");
    put("viewer_input", "parse", std::string(1, '\x05') + "39 30 15 N 076 30 10 W");
    return 0;
}
