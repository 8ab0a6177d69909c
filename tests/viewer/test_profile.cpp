// SPDX-License-Identifier: MIT
// The profile VELTRANO.PRF: every key from its column, odd spacing, missing
// keys, long values, the "DEF_SPCL" rule, the saved text against its golden
// file, saving twice, the CD-ROM locations and a read-only profile.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/viewer/export_fixture.h"
#include "tests/viewer/support.h"
#include "viewer/export/profile.h"

namespace {

std::string golden() { return readFile(std::string(VELTRANO_SOURCE_DIR) + "/tests/reference/viewer/profile-saved.prf"); }

}  // namespace

// Every key read back from the golden file gives the state it was saved from.
TEST(Profile, ReadsEveryKeyAndSavesTheGoldenFile) {
    TempFolder tmp;
    WithEnv data("XDG_DATA_HOME", tmp.path.c_str());
    InFolder cwd(tmp.path);
    writeFile(tmp.file("Veltrano.prf"), golden());
    viewerState = ViewerState{};
    loadProfile();
    const ViewerState& v = viewerState;
    EXPECT_EQ(v.metric, 1);
    EXPECT_EQ(v.onlyop, 1);
    EXPECT_EQ(v.noclassD, 0);
    EXPECT_EQ(v.toscale, 3);
    EXPECT_EQ(v.locref, -1);
    EXPECT_FLOAT_EQ(v.specialLat, 39.125f);
    EXPECT_FLOAT_EQ(v.specialLon, 76.625f);
    EXPECT_FLOAT_EQ(v.refStationLat, 42.25f);
    EXPECT_FLOAT_EQ(v.refStationLon, 71.5f);
    EXPECT_FLOAT_EQ(v.centreLat, 40.75f);
    EXPECT_FLOAT_EQ(v.centreLon, 74.0f);
    EXPECT_FLOAT_EQ(v.distance, 200.0f);
    EXPECT_EQ(v.spcl, "HOME");
    EXPECT_EQ(v.stn, "WBZ");
    EXPECT_EQ(v.city, "BOSTON");
    EXPECT_EQ(v.state, "MA");
    EXPECT_EQ(v.seconds, 1);
    EXPECT_EQ(v.patdly, 500);
    EXPECT_EQ(v.txtsiz, "vl");
    EXPECT_EQ(v.objsiz, "s");
    EXPECT_EQ(v.objshap, "46");
    EXPECT_EQ(v.objcol, "red");
    EXPECT_EQ(v.savers, "C:\\ATLAS5\\SA5.EXE");
    // Written back under its own name (any case), byte for byte; twice the same.
    saveProfile();
    EXPECT_EQ(readFile(tmp.file("Veltrano.prf")), golden());
    saveProfile();
    EXPECT_EQ(readFile(tmp.file("Veltrano.prf")), golden());
    EXPECT_FALSE(fileExists(tmp.file("VELTRANO.PRF")));
}

// One line each: the value from column 8 (savers from 6) with its parser.
TEST(Profile, LineValues) {
    struct Case {
        const char* line;
        std::string ViewerState::*text;
        int ViewerState::*integer;
        float ViewerState::*decimal;
        const char* textValue;
        double number;
    };
    using V = ViewerState;
    const std::string spcl40(40, 'S'), city20 = "ABCDEFGHIJKLMNOPQRST";
    const std::string spclLine = "spcl     " + spcl40, cityLine = "city     " + city20;
    const Case cases[] = {
        {"metric       1", nullptr, &V::metric, nullptr, "", 1},       // spaces before the digit
        {"metric1", nullptr, &V::metric, nullptr, "", 0},              // nothing at column 8
        {"metric 7", nullptr, &V::metric, nullptr, "", 0},
        {"metric  -3x", nullptr, &V::metric, nullptr, "", -3},
        {"metric   x", nullptr, &V::metric, nullptr, "", 0},
        {"Metric   1", nullptr, &V::metric, nullptr, "", 5},           // keys are case-sensitive
        {"patdly  99999999999", nullptr, &V::patdly, nullptr, "", 2147483647},
        {"distance80", nullptr, nullptr, &V::distance, "", 80},
        {"distance 12.9", nullptr, nullptr, &V::distance, "", 12},
        {"specw  -76.5", nullptr, nullptr, &V::specialLon, "", 76.5},  // column 8 is the 7
        {"specn    nan", nullptr, nullptr, &V::specialLat, "", 0},
        {"locn     39.5 N", nullptr, nullptr, &V::refStationLat, "", 39.5},
        {"savers   C:\\ATLAS5\\SA5.EXE", &V::savers, nullptr, nullptr, "C:\\ATLAS5\\SA5.EXE", 0},
        {"savers/opt/My Atlas/sa5.exe  ", &V::savers, nullptr, nullptr, "/opt/MyAtlas/sa5.exe", 0},
        {"savers", &V::savers, nullptr, nullptr, "", 0},
        {"objshap  1 6", &V::objshap, nullptr, nullptr, "16", 0},
        {"objshap  12345", &V::objshap, nullptr, nullptr, "123", 0},
        {"objcol   red2", &V::objcol, nullptr, nullptr, "red", 0},
        {"objcol   yellowish", &V::objcol, nullptr, nullptr, "yello", 0},
        {"txtsiz   v l", &V::txtsiz, nullptr, nullptr, "vl", 0},
        {"objsiz     m", &V::objsiz, nullptr, nullptr, "m", 0},
        {"state    NY   ", &V::state, nullptr, nullptr, "NY", 0},
        {"state    NEWYORK", &V::state, nullptr, nullptr, "NEWY", 0},
        {cityLine.c_str(), &V::city, nullptr, nullptr, "ABCDEFGHIJKLMNO", 0},
        {spclLine.c_str(), &V::spcl, nullptr, nullptr, "SSSSSSSSSSSSSSSSSSSSSSSSSSSSS", 0},
        {"stn         ", &V::stn, nullptr, nullptr, "", 0},
        {"stn      W B Z  ", &V::stn, nullptr, nullptr, "W B Z", 0},
        {"city", &V::city, nullptr, nullptr, "", 0},
    };
    for (const Case& c : cases) {
        viewerState = ViewerState{};
        viewerState.metric = 5;
        viewerState.city = viewerState.stn = "old";
        readProfileLine(c.line);
        if (c.text != nullptr) {
            EXPECT_EQ(viewerState.*c.text, c.textValue) << c.line;
        }
        if (c.integer != nullptr) {
            EXPECT_EQ(viewerState.*c.integer, static_cast<int>(c.number)) << c.line;
        }
        if (c.decimal != nullptr) {
            EXPECT_FLOAT_EQ(viewerState.*c.decimal, static_cast<float>(c.number)) << c.line;
        }
    }
}

// Missing keys: the reset values, or the values from before; keys in any
// order, the last of a key twice; DOS line ends; a long line's rest passed
// over rather than read as a line of its own.
TEST(Profile, MissingKeysOrderAndLongLines) {
    TempFolder tmp;
    InFolder cwd(tmp.path);
    writeFile(tmp.file("VELTRANO.PRF"), "state    MA\r\nmetric    1\r\nstate    RI\r\n"
                                        "city     " + std::string(65, 'X') + "metric    7  \n"
                                        "seconds   1");
    viewerState = ViewerState{};
    viewerState.specialLat = viewerState.specialLon = 40.0f;
    viewerState.locref = 1;
    viewerState.distance = 300;
    viewerState.noclassD = 1;
    loadProfile();
    const ViewerState& v = viewerState;
    EXPECT_EQ(v.state, "RI");
    EXPECT_EQ(v.metric, 1);
    EXPECT_EQ(v.city, std::string(15, 'X'));
    EXPECT_EQ(v.seconds, 1);
    EXPECT_FLOAT_EQ(v.specialLat, 0.0f);
    EXPECT_FLOAT_EQ(v.specialLon, 0.0f);
    EXPECT_EQ(v.locref, 0);
    EXPECT_FLOAT_EQ(v.distance, 25.0f);
    EXPECT_EQ(v.noclassD, 1);
    EXPECT_EQ(v.patdly, 1000);
}

TEST(Profile, NoProfileKeepsEverything) {
    TempFolder tmp;
    InFolder cwd(tmp.path);
    viewerState = ViewerState{};
    viewerState.specialLat = 12.0f;
    viewerState.distance = 300;
    loadProfile();
    EXPECT_FLOAT_EQ(viewerState.specialLat, 12.0f);
    EXPECT_FLOAT_EQ(viewerState.distance, 300.0f);
}

// A special location name of fewer than 2 or more than 22 characters is
// saved as "DEF_SPCL" at 40 N 90 W.
TEST(Profile, DefaultSpecialLocation) {
    struct Case {
        std::string spcl;
        bool replaced;
    };
    const Case cases[] = {{"", true}, {"A", true}, {"AB", false}, {std::string(22, 'N'), false},
                          {std::string(23, 'N'), true}, {std::string(29, 'N'), true}};
    for (const Case& c : cases) {
        viewerState = ViewerState{};
        viewerState.spcl = c.spcl;
        viewerState.specialLat = 10.0f;
        viewerState.specialLon = 20.0f;
        std::string text = profileText();
        EXPECT_EQ(viewerState.spcl, c.replaced ? "DEF_SPCL" : c.spcl);
        EXPECT_EQ(text.find(c.replaced ? "specn    40.0000000\nspecw    90.0000000\n"
                                       : "specn    10.0000000\nspecw    20.0000000\n") != std::string::npos,
                  true)
            << c.spcl;
    }
}

// From a CD-ROM: the profile of the data folder first; one found only in the
// current folder is read and copied there; saving writes the data folder's
// copy, made writable first (a copy from a CD-ROM is read-only).
TEST(Profile, CdromLocationsAndReadOnlyProfile) {
    TempFolder tmp;
    WithEnv data("XDG_DATA_HOME", tmp.path.c_str());
    ASSERT_EQ(::mkdir(tmp.file("cd").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(tmp.file("veltrano").c_str(), 0777), 0);
    InFolder cwd(tmp.file("cd"));
    writeFile(tmp.file("cd/VELTRANO.PRF"), "metric    1\n");
    ::chmod(tmp.file("cd/VELTRANO.PRF").c_str(), 0444);

    viewerState = ViewerState{};
    viewerState.runFromCd = 1;
    loadProfile();
    EXPECT_EQ(viewerState.metric, 1);
    ASSERT_EQ(readFile(tmp.file("veltrano/VELTRANO.PRF")), "metric    1\n");
    ::chmod(tmp.file("veltrano/VELTRANO.PRF").c_str(), 0444);

    // The data folder's copy now comes first.
    writeFile(tmp.file("cd/VELTRANO.PRF"), "metric    0\n");
    viewerState.metric = 0;
    viewerState.onlyop = 1;
    viewerState.spcl = "HOME";
    saveProfile();
    struct stat st {};
    ASSERT_EQ(::stat(tmp.file("veltrano/VELTRANO.PRF").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    viewerState = ViewerState{};
    viewerState.runFromCd = 1;
    loadProfile();
    EXPECT_EQ(viewerState.onlyop, 1);
    EXPECT_EQ(viewerState.spcl, "HOME");
}

// A profile that cannot be written ends the program with the [HD] message.
TEST(Profile, UnwritableProfileIsFatal) {
    TempFolder tmp;
    writeSmallDatabase(tmp.path, 10);
    ASSERT_EQ(::mkdir(tmp.file("VELTRANO.PRF").c_str(), 0777), 0);
    ViewerRun run = runViewer(tmp.path, "Alt-F4");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.out.find("\n\n\nCan't open profile save file [HD]."), std::string::npos) << run.out;
}
