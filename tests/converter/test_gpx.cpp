// SPDX-License-Identifier: MIT
// GPX files: the symbol-name table, the character and time conversions, the
// encodings files are read in, and the reader's handling of routes, tracks,
// limits and faults through the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/time.h>
#include <unistd.h>

#include "converter/core/item.h"
#include "converter/core/run.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/core/symbols.h"
#include "converter/formats/gpx.h"
#include "converter/formats/gpx_encoding.h"
#include "converter/formats/gpx_testing.h"
#include "test_support.h"

namespace {

TEST(GpxSymbols, EveryCodeHasANameThatReadsBackToIt) {
    for (int code = 0; code < kSymbolCodes; ++code) {
        const char* name = gpx_symbol_name(code);
        EXPECT_EQ(gpx_symbol_code(name), code) << code << " " << name;
    }
    // Garmin's other names, the converter's own names, any case; unknown names.
    EXPECT_EQ(gpx_symbol_code("Skull and Crossbones"), 11);
    EXPECT_EQ(gpx_symbol_code("doctor/dentist"), 17);
    EXPECT_EQ(gpx_symbol_code("RESIDENCE"), 25);
    EXPECT_EQ(gpx_symbol_code("BBBike07"), -1);
    EXPECT_EQ(gpx_symbol_code(""), -1);
    // A code without a symbol gives the default symbol's name.
    run = RunSettings{};
    EXPECT_STREQ(gpx_symbol_name(99), gpx_symbol_name(run.default_icon));
    EXPECT_STREQ(gpx_symbol_name(-1), gpx_symbol_name(run.default_icon));
}

// Byte maps of single-byte encodings, against the code pages' published
// tables; encodings that are no single-byte ones, or unknown, give none.
TEST(GpxEncoding, ByteMaps) {
    struct Case {
        const char* name;
        bool single;
        std::vector<std::pair<int, int>> bytes;   // byte, character (-1: none)
    } cases[] = {
        {"windows-1252", true, {{0x41, 0x41}, {0x80, 0x20ac}, {0x81, -1}, {0x9a, 0x161}, {0xe9, 0xe9}}},
        {"ISO-8859-15", true, {{0xa4, 0x20ac}, {0xbd, 0x153}, {0xe9, 0xe9}}},
        {"iso-8859-2", true, {{0xa3, 0x141}, {0xe8, 0x10d}}},
        {"KOI8-R", true, {{0x3c, 0x3c}, {0xc1, 0x430}, {0xf0, 0x41f}}},
        {"CP437", true, {{0x80, 0xc7}, {0xe1, 0xdf}, {0xdb, 0x2588}}},
        {"CP1258", true, {{0x41, 0x41}, {0xc3, 0x102}, {0xde, 0x303}}},   // letters held back for marks
        {"ASCII", true, {{0x7a, 0x7a}, {0x80, -1}, {0xff, -1}}},
        {"Shift_JIS", false, {}},   // lead bytes of two-byte characters
        {"UTF-8", false, {}},
        {"UTF-7", false, {}},       // '+' shifts into base64
        {"ISO-2022-JP", false, {}}, // escape sequences
        {"UCS-2", false, {}},
        {"IBM930", false, {}},      // shift-out and shift-in bytes stand for no character
        {"TSCII", false, {}},       // bytes that stand for several characters
        {"no-such-encoding", false, {}},
    };
    for (const Case& c : cases) {
        int map[256];
        std::fill(std::begin(map), std::end(map), -7);
        ASSERT_EQ(single_byte_map(c.name, map), c.single) << c.name;
        if (!c.single) continue;
        for (int b = 0; b < 256; ++b) EXPECT_GE(map[b], -1) << c.name << " byte " << b;
        for (auto [byte, character] : c.bytes) EXPECT_EQ(map[byte], character) << c.name << " byte " << byte;
    }
}

// The writer's text: windows-1252 of the store as UTF-8, the five characters
// XML reserves escaped, control characters XML cannot carry as '?'.
class GpxWriting : public testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        reset_converter_state();
        char tmpl[] = "/tmp/qarn-gpx-XXXXXX";
        dir = mkdtemp(tmpl);
        run.cur_output_name = (dir / "out.gpx").string();
    }
    void TearDown() override {
        reset_converter_state();
        std::filesystem::remove_all(dir);
    }
    // The lines of the written file that hold `tag`.
    std::vector<std::string> written(const std::string& tag) {
        write_gpx(run.cur_output_name);
        std::ifstream f(run.cur_output_name, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(f, line);)
            if (line.find("<" + tag + ">") != std::string::npos) lines.push_back(line);
        return lines;
    }
};

TEST_F(GpxWriting, TextIsUtf8WithTheXmlEscapes) {
    struct Case { const char* comment; const char* written; } cases[] = {
        // the store upper-cases its windows-1252 letters (\xff y with diaeresis: \x9f)
        {"CAF\xe9 \xb0 \xff", "CAF\xc3\x89 \xc2\xb0 \xc5\xb8"},
        // 80h-9Fh: the windows-1252 characters; the five bytes of none as '?'
        {"\x80\x85\x8a\x91\x92\x96\x99", "\xe2\x82\xac\xe2\x80\xa6\xc5\xa0\xe2\x80\x98\xe2\x80\x99\xe2\x80\x93\xe2\x84\xa2"},
        {"\x81\x8d\x8f\x90\x9d", "?????"},
        {"\xa0\xc0\xd7\xf7", "\xc2\xa0\xc3\x80\xc3\x97\xc3\xb7"},
        {"A & B", "A &amp; B"},
        {"<X>", "&lt;X&gt;"},
        {"\"Q\" 'A'", "&quot;Q&quot; &apos;A&apos;"},
        {"A\x01\x1f\x7f\x80" "B", "A??\x7f\xe2\x82\xac" "B"},
        {"T\tAB", "T\tAB"},
    };
    for (const Case& c : cases) {
        reset_converter_state();
        run.cur_output_name = (dir / "out.gpx").string();
        store_item_line(std::string("W  HOME   N40 01.2345 W105 16.5432 Sat Jun 14 08:30:00 1997 ") + c.comment);
        EXPECT_EQ(written("cmt"), std::vector<std::string>{std::string("    <cmt>") + c.written + "</cmt>"})
            << c.comment;
    }
    // Names and route names take the same way.
    store_item_line("R  03 R&\xe9<");
    store_item_line("W  \xe9&<\"  N40 01.2345 W105 16.5432 Sat Jun 14 08:30:00 1997 ");
    store_item_line("E  03");
    EXPECT_EQ(written("name"), (std::vector<std::string>{"    <name>HOME</name>", "    <name>R&amp;\xc3\xa9&lt;</name>",
                                                         "      <name>\xc3\x89&amp;&lt;&quot;</name>"}));
}

// Each text read as a moment, refused as impossible (the shape of a
// dateTime, a value no calendar or clock has) or as unreadable.
TEST(GpxText, Times) {
    constexpr GpxTime ok = GpxTime::valid, impossible = GpxTime::impossible, unreadable = GpxTime::unreadable;
    struct Case { const char* text; GpxTime read; int64_t seconds; } cases[] = {
        {"1997-05-28T19:44:04Z", ok, 864848644},
        {" 1997-05-28T19:44:04Z\n", ok, 864848644},
        {"1997-05-28T19:44:04", ok, 864848644},              // no zone: universal time
        {"1997-05-28T21:44:04.999+02:00", ok, 864848644},    // fraction dropped
        {"1997-05-28T14:44:04-05:00", ok, 864848644},
        {"1969-12-31T23:59:59Z", ok, -1},
        {"2106-02-07T06:28:16Z", ok, 4294967296},
        {"2000-02-29T00:00:00Z", ok, 951782400},
        {"2016-12-31T23:59:60Z", ok, 1483228800},            // a leap second: the next day's first
        {"2017-01-01T00:59:60+01:00", ok, 1483228800},
        {"2014-02-30T12:00:00Z", impossible, 0},
        {"2014-02-29T12:00:00Z", impossible, 0},
        {"1900-02-29T12:00:00Z", impossible, 0},
        {"2014-04-31T12:00:00Z", impossible, 0},
        {"2014-01-32T12:00:00Z", impossible, 0},
        {"2014-01-00T12:00:00Z", impossible, 0},
        {"1997-13-28T19:44:04Z", impossible, 0},
        {"1997-00-28T19:44:04Z", impossible, 0},
        {"2014-02-03T24:00:00Z", ok, 1391472000},            // the end of the day
        {"2014-02-03T24:00:01Z", impossible, 0},
        {"2014-02-03T24:01:00Z", impossible, 0},
        {"2014-02-03T25:00:00Z", impossible, 0},
        {"2014-02-03T12:60:00Z", impossible, 0},
        {"2014-02-03T12:00:60Z", impossible, 0},             // no leap second inside a day
        {"2016-12-31T23:59:60+01:00", impossible, 0},
        {"2014-02-03T12:00:61Z", impossible, 0},
        {"2014-02-30T12:00:00.5+01:00", impossible, 0},
        {"2014-02-03T12:00:00+15:00", impossible, 0},
        {"2014-02-03T12:00:00+01:60", impossible, 0},
        {"1997-05-28", unreadable, 0},
        {"", unreadable, 0},
        {"yesterday", unreadable, 0},
        {"1997-05-28T19:44:04+2", unreadable, 0},
        {"1997-05-28T19:44:04.Z", unreadable, 0},
        {"19970528T194404Z", unreadable, 0},
        {"1997-05-28 19:44:04Z", unreadable, 0},
    };
    for (const auto& c : cases) {
        int64_t s = 0;
        EXPECT_EQ(parse_gpx_time(c.text, s), c.read) << c.text;
        if (c.read == ok) {
            EXPECT_EQ(s, c.seconds) << c.text;
        }
    }
}

TEST(GpxText, TimesOfTheCommonShapeReadAsWithBlanksAround) {
    // "YYYY-MM-DDThh:mm:ssZ" alone is read at once; with a blank before it the
    // text goes the general way. Both must agree on every field's edges and on
    // a stray character in any place.
    const char* years[] = {"0000", "1969", "1970", "2000", "2100", "9999"};
    const char* months[] = {"00", "01", "02", "12", "13"};
    const char* days[] = {"00", "01", "29", "31", "32"};
    const char* hours[] = {"00", "23", "24", "25"};
    const char* minutes[] = {"00", "59", "60"};
    const char* seconds[] = {"00", "59", "60", "61"};
    std::vector<std::string> texts;
    for (const char* y : years)
        for (const char* mo : months)
            for (const char* d : days)
                for (const char* h : hours)
                    for (const char* mi : minutes)
                        for (const char* s : seconds)
                            texts.push_back(std::string(y) + "-" + mo + "-" + d + "T" + h + ":" + mi + ":" + s + "Z");
    const std::string base = "1997-05-28T19:44:04Z";
    for (size_t at = 0; at < base.size(); ++at)
        for (char c : {'0', '9', 'a', '-', ':', 'T', 'Z', ' ', '/', '\xff'}) {
            std::string t = base;
            t[at] = c;
            texts.push_back(t);
        }
    for (const std::string& t : texts) {
        int64_t fast = -7, general = -7;
        const GpxTime fast_read = parse_gpx_time(t, fast);
        EXPECT_EQ(fast_read, parse_gpx_time(" " + t, general)) << t;
        if (fast_read == GpxTime::valid) {
            EXPECT_EQ(fast, general) << t;
        }
    }
}

class GpxReading : public testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        reset_converter_state();
        char tmpl[] = "/tmp/qarn-gpx-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        reset_converter_state();
        std::filesystem::remove_all(dir);
    }
    std::string read(const std::string& body, bool capture = true) {
        std::string path = (dir / "in.gpx").string();
        std::ofstream(path, std::ios::binary)
            << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
               "xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
            << body << "</gpx>\n";
        run.cur_input_name = path;
        if (!capture) {
            read_gpx(run.cur_input_name);
            return "";
        }
        testing::internal::CaptureStderr();
        read_gpx(run.cur_input_name);
        return testing::internal::GetCapturedStderr();
    }
    static std::string rtept(int i) {
        return "<rtept lat=\"1\" lon=\"" + std::to_string(i % 100) + "\"><name>P" + std::to_string(i) +
               "</name></rtept>";
    }
};

TEST_F(GpxReading, RouteNumbersTakenWhenFreeElseTheNextFreeOne) {
    std::string body;
    const char* numbers[] = {"5", "5", "0", "41", "x", "", "1"};
    for (int k = 0; k < 7; ++k)
        body += std::string("<rte><number>") + numbers[k] + "</number>" + rtept(k) + "</rte>";
    EXPECT_EQ(read(body), "");
    // 5, then 1 (5 taken), 0, 2 (41 out of range), 3, 4, then 6 (1 taken).
    for (int r : {0, 1, 2, 3, 4, 5, 6}) EXPECT_FALSE(store.routes[static_cast<size_t>(r)][1].empty()) << r;
    EXPECT_TRUE(store.routes[7][1].empty());
    const size_t taken[] = {5, 1, 0, 2, 3, 4, 6};
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(store.routes[taken[k]][1].rfind("W;P" + std::to_string(k) + ";", 0), 0u)
            << k << ": " << store.routes[taken[k]][1];
}

TEST_F(GpxReading, ForeignElementsAndExtensionsArePassedOver) {
    EXPECT_EQ(read("<extensions><x:wpt xmlns:x=\"urn:x\" lat=\"1\" lon=\"1\"/></extensions>"
                   "<wpt lat=\"1\" lon=\"2\"><name>A</name><link href=\"h\"><text>B</text></link>"
                   "<extensions><name>C</name></extensions></wpt>"
                   "<trk><trkpt lat=\"1\" lon=\"1\"/><trkseg><trkpt lat=\"2\" lon=\"2\"/></trkseg></trk>"),
              "");
    ASSERT_EQ(store.waypoints.size(), 1u);
    EXPECT_EQ(store.waypoints[0].substr(0, 5), "W;A;;");
    EXPECT_EQ(store.track_count, 1);   // a trkpt outside a trkseg is no track point
}

TEST_F(GpxReading, NamesAreMatchedThroughTheirNamespaces) {
    // Any prefix bound to GPX or Garmin's namespace; a foreign default
    // namespace and an undeclared prefix hide what is below them.
    EXPECT_EQ(read("<g:wpt xmlns:g=\"http://www.topografix.com/GPX/1/1\" lat=\"1\" lon=\"2\"><g:name>A</g:name>"
                   "<g:extensions><x:WaypointExtension xmlns:x=\"http://www.garmin.com/xmlschemas/GpxExtensions/v3\">"
                   "<x:Proximity>50</x:Proximity></x:WaypointExtension></g:extensions></g:wpt>"
                   "<wpt xmlns=\"urn:other\" lat=\"1\" lon=\"1\"><name>B</name></wpt>"
                   "<wpt lat=\"1\" lon=\"3\"><name>C</name><extensions><gpxx:WaypointExtension>"
                   "<gpxx:Proximity>70</gpxx:Proximity></gpxx:WaypointExtension></extensions></wpt>"),
              "");
    ASSERT_EQ(store.waypoints.size(), 2u);
    EXPECT_EQ(store.waypoints[0].substr(0, 5), "W;A;;");
    EXPECT_EQ(store.waypoints[1].substr(0, 5), "W;C;;");
    ASSERT_EQ(store.proximity.size(), 1u);   // C's extension names no declared namespace
    EXPECT_EQ(store.proximity[0].substr(0, 5), "P;A;;");
}

TEST_F(GpxReading, EntityDeclarationsAreRefused) {
    std::string path = (dir / "in.gpx").string();
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [<!ENTITY a \"aaaa\">]>\n"
                           "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"1\" lon=\"1\">"
                           "<name>&a;</name></wpt></gpx>\n";
    run.cur_input_name = path;
    testing::internal::CaptureStderr();
    read_gpx(run.cur_input_name);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "File " + path + ", line 2: entity declarations are not read\n");
    EXPECT_TRUE(store.waypoints.empty());
}

// A file in another encoding than UTF-8: its text reaches the store as from
// UTF-8 (the names the GPX writer writes back, upper case; characters
// without a windows-1252 one become '?'). A byte that is no character in the encoding is a
// fault of the file; an encoding that cannot be read ends the run with 8.
TEST_F(GpxReading, FilesInOtherEncodings) {
    auto declared = [](const std::string& encoding, const std::string& name) {
        return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n"
               "<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
               "<wpt lat=\"1\" lon=\"2\"><name>" + name + "</name></wpt>\n</gpx>\n";
    };
    auto utf16 = [](const std::u16string& text, bool big_endian, bool bom) {
        std::string bytes;
        for (char16_t u : bom ? u"\ufeff" + text : text) {
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xff);
            bytes += big_endian ? hi : lo;
            bytes += big_endian ? lo : hi;
        }
        return bytes;
    };
    const std::u16string utf16_doc =
        u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">"
        u"<wpt lat=\"1\" lon=\"2\"><name>Z\u00e9\u20ac\u0416</name></wpt></gpx>\n";
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> names;   // as written by the GPX writer: every character kept
        std::string err;                  // standard error, after "File <path>"
        int code;                         // the run's end: -1 when it goes on
    } cases[] = {
        {"UTF-8", declared("UTF-8", "Z\xc3\xa9\xe2\x82\xac"), {"Z\xc3\xa9\xe2\x82\xac"}, "", -1},
        {"windows-1252", declared("windows-1252", "Z\x80\x9a\xe9"), {"Z\xe2\x82\xac\xc5\xa1\xc3\xa9"}, "", -1},
        {"ISO-8859-15", declared("ISO-8859-15", "Z\xa4\xe9"), {"Z\xe2\x82\xac\xc3\xa9"}, "", -1},
        {"ISO-8859-2", declared("ISO-8859-2", "Z\xa1\xe9\xc1"), {"Z\xc4\x84\xc3\xa9\xc3\x81"}, "", -1},
        {"KOI8-R", declared("KOI8-R", "\xf0\xd2\xc9\xc5\xcd"), {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb5\xd0\xbc"}, "", -1},
        {"CP437", declared("CP437", "Z\x80\x81\xe1"), {"Z\xc3\x87\xc3\xbc\xc3\x9f"}, "", -1},
        {"UTF-16LE with a byte order mark", utf16(utf16_doc, false, true), {"Z\xc3\xa9\xe2\x82\xac\xd0\x96"}, "", -1},
        {"UTF-16BE without one", utf16(utf16_doc, true, false), {"Z\xc3\xa9\xe2\x82\xac\xd0\x96"}, "", -1},
        {"a byte that is no character", declared("windows-1252", "Z\x81"), {},
         ", line 3: not well-formed (invalid token)\n", -1},
        {"an unknown encoding", declared("no-such-encoding", "Z"), {},
         ": encoding 'no-such-encoding' is not supported\n", 8},
        {"a multi-byte encoding", declared("Shift_JIS", "Z\x83\x41"), {},
         ": encoding 'Shift_JIS' is not supported\n", 8},
        {"one iconv knows but expat cannot take", declared("ISO646-DE", "Z"), {},
         ": encoding 'ISO646-DE' is not supported\n", 8},
    };
    const std::string path = (dir / "in.gpx").string(), out = (dir / "out.gpx").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_converter_state();
        std::filesystem::remove(out);
        {
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f << c.file;
            ASSERT_TRUE(f.flush());
        }
        const std::string err = c.err.empty() ? "" : "File " + path + c.err;
        if (c.code >= 0) {
            EXPECT_EXIT(read_gpx(path), testing::ExitedWithCode(c.code), testing::Matcher<const std::string&>(err));
            continue;
        }
        testing::internal::CaptureStderr();
        read_gpx(path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), err);
        std::vector<std::string> names;
        if (!store.waypoints.empty()) {
            write_gpx(out);
            std::ifstream f(out, std::ios::binary);
            for (std::string line; std::getline(f, line);)
                if (size_t at = line.find("<name>"); at != std::string::npos)
                    names.push_back(line.substr(at + 6, line.find("</name>") - at - 6));
        }
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(GpxReading, HugeTextIsCutAndNamesAreCutByCharacters) {
    std::string long_text(200000, 'x');
    EXPECT_EQ(read("<wpt lat=\"1\" lon=\"1\"><name>\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9</name>"
                   "<cmt>" + long_text + "</cmt></wpt>"),
              "");
    ASSERT_EQ(store.waypoints.size(), 1u);
    EXPECT_EQ(store.waypoints[0].substr(0, 10), "W;\xc9\xc9\xc9\xc9\xc9\xc9;X");
    EXPECT_EQ(store.waypoints[0].find(std::string(41, 'X')), std::string::npos);
}

// A file read whole, cut short (the items before the fault kept, the fault
// named by its line) or ended by a full track table.
TEST_F(GpxReading, AFileIsStoredWholeOrUpToItsFault) {
    std::string body;
    for (int i = 0; i < 300; ++i)
        body += "<wpt lat=\"1." + std::to_string(i) + "\" lon=\"-2\"><time>2001-02-03T04:05:06Z</time><name>N&amp;" +
                std::to_string(i) + "</name><cmt>c\xc3\xa9</cmt></wpt>\n";
    body += "<wpt lat=\"x\" lon=\"1\"/><rte><name>R</name><number>3</number>";
    for (int i = 1; i <= 2; ++i)
        body += "<rtept lat=\"1\" lon=\"" + std::to_string(i) + "\"><time>2001-02-03T04:05:0" + std::to_string(i) +
                "Z</time><name>P" + std::to_string(i) + "</name></rtept>";
    body += "</rte>\n<trk>";
    for (int s = 0; s < 3; ++s) {
        body += "<trkseg>\n";
        for (int i = 0; i < 3000; ++i)
            body += "<trkpt lat=\"40." + std::to_string(i) + "\" lon=\"-74.5\"><ele>1</ele><time>2001-02-0" +
                    std::to_string(s + 1) + "T0" + std::to_string(i % 10) + ":00:00Z</time></trkpt>\n";
        body += "</trkseg>\n";
    }
    body += "</trk>";
    run.track_capacity = 20000;
    const std::string whole_err = read(body);
    EXPECT_EQ(whole_err, "File " + (dir / "in.gpx").string() + ": 1 points without a valid position skipped\n");
    ASSERT_EQ(store.waypoints.size(), 300u);
    EXPECT_EQ(store.waypoints[299].rfind("W;N&299;C\xc9;", 0), 0u) << store.waypoints[299];
    EXPECT_EQ(store.routes[3][1].rfind("W;P1;", 0), 0u) << store.routes[3][1];
    EXPECT_EQ(store.routes[3][2].rfind("W;P2;", 0), 0u) << store.routes[3][2];
    ASSERT_EQ(store.tracks.size(), 9000u);
    const std::vector<std::string> waypoints = store.waypoints;
    const TrackTable tracks = store.tracks;

    reset_converter_state();
    run.track_capacity = 20000;
    const std::string cut_err = read(body.substr(0, body.size() * 2 / 3));
    EXPECT_EQ(cut_err.rfind("File " + (dir / "in.gpx").string() + ", line ", 0), 0u) << cut_err;
    EXPECT_NE(cut_err.find("\nFile " + (dir / "in.gpx").string() + ": 1 points without a valid position skipped\n"),
              std::string::npos) << cut_err;
    EXPECT_EQ(store.waypoints, waypoints);
    ASSERT_GT(store.tracks.size(), 1000u);
    ASSERT_LT(store.tracks.size(), tracks.size());
    EXPECT_TRUE(std::equal(store.tracks.begin(), store.tracks.end(), tracks.begin()));

    reset_converter_state();
    run.track_capacity = 5000;
    EXPECT_EXIT(read(body, false), testing::ExitedWithCode(3), "");   // the message goes to standard output
}

TEST_F(GpxReading, TrackTimesOfADaySeenBeforeReadAsTheFirstOfTheirDay) {
    // Each time once after a point of another day and once after one of its
    // own day, in one file (a time that is refused takes the file's).
    const char* times[] = {"2001-02-03T10:00:00Z", "2001-02-03T24:59:60Z", "2001-02-03T25:00:00Z",
                           "2001-02-03T10:60:00Z", "2001-02-03T10:00:61Z", "2001-02-03T1a:00:00Z",
                           "2001-02-03T10:00:00+01:00", "2001-02-03T23:59:59Z"};
    std::string body = "<trk><trkseg>\n";
    for (const char* t : times)
        for (const char* before : {"1999-12-31T00:00:00Z", "2001-02-03T00:00:00Z"})
            body += std::string("<trkpt lat=\"1\" lon=\"2\"><time>") + before + "</time></trkpt><trkpt lat=\"1\" "
                    "lon=\"2\"><time>" + t + "</time></trkpt>\n";
    body += "</trkseg></trk>\n";
    read(body);
    ASSERT_EQ(store.tracks.size(), 4 * std::size(times));
    for (size_t i = 0; i < std::size(times); ++i)
        EXPECT_EQ(store.tracks[4 * i + 3], store.tracks[4 * i + 1]) << times[i];
}

// A point's time as stored: its own when it names a moment, else the file's
// (as for a point without one), each refusal counted as impossible or as
// unreadable. Waypoints, route points and track points (those of a day seen
// before read the quick way) alike.
TEST_F(GpxReading, RefusedTimesTakeTheFilesTimeAndAreCounted) {
    const std::string file_date = "Sun Sep 09 01:46:40 2001";   // 1000000000
    enum Refused { no, impossible, unreadable };
    struct Row { const char* element; const char* time; const char* stored; Refused refused; } rows[] = {
        {"wpt", nullptr, nullptr, no},
        {"wpt", "2014-02-03T12:00:00Z", "Mon Feb 03 12:00:00 2014", no},
        {"wpt", "2016-12-31T23:59:60Z", "Sun Jan 01 00:00:00 2017", no},
        {"wpt", "2014-02-30T12:00:00Z", nullptr, impossible},
        {"wpt", "2014-02-03T24:00:00Z", "Tue Feb 04 00:00:00 2014", no},
        {"wpt", "2014-02-03T24:00:01Z", nullptr, impossible},
        {"wpt", "2014-02-03T12:00:00+15:00", nullptr, impossible},
        {"wpt", "", nullptr, unreadable},
        {"wpt", "yesterday", nullptr, unreadable},
        {"rtept", "2014-13-03T12:00:00Z", nullptr, impossible},
        {"rtept", "2014-02-03 12:00:00", nullptr, unreadable},
        {"rtept", "2014-02-03T12:00:00Z", "Mon Feb 03 12:00:00 2014", no},
        {"trkpt", "2016-12-31T10:00:00Z", "Sat Dec 31 10:00:00 2016", no},
        {"trkpt", "2016-12-31T23:59:60Z", "Sun Jan 01 00:00:00 2017", no},
        {"trkpt", "2016-12-31T24:00:00Z", "Sun Jan 01 00:00:00 2017", no},
        {"trkpt", "2016-12-31T24:00:01Z", nullptr, impossible},
        {"trkpt", "2016-12-31T25:00:00Z", nullptr, impossible},
        {"trkpt", "2016-12-31T12:59:60Z", nullptr, impossible},
        {"trkpt", "2016-12-31T12:60:00Z", nullptr, impossible},
        {"trkpt", "2016-12-32T10:00:00Z", nullptr, impossible},
        {"trkpt", "2016-12-31T1O:00:00Z", nullptr, unreadable},
        {"trkpt", nullptr, nullptr, no},
    };
    std::string wpts, rte = "<rte>", trk = "<trk><trkseg>";
    long counts[3] = {};
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        std::string point = std::string("<") + r.element + " lat=\"1\" lon=\"" + std::to_string(i) + "\"><name>P" +
                            std::to_string(i) + "</name>" + (r.time ? std::string("<time>") + r.time + "</time>" : "") +
                            "</" + r.element + ">\n";
        (r.element[0] == 'w' ? wpts : r.element[0] == 'r' ? rte : trk) += point;
        counts[r.refused] += 1;
    }
    const std::string path = (dir / "in.gpx").string();
    std::ofstream(path, std::ios::binary) << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
                                             "xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                                          << wpts << rte << "</rte>" << trk << "</trkseg></trk></gpx>\n";
    const struct timeval stamp[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimes(path.c_str(), stamp), 0);
    testing::internal::CaptureStderr();
    read_gpx(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "File " + path + ": " + std::to_string(counts[impossible]) +
                  " points with an impossible time given the file's time\nFile " + path + ": " +
                  std::to_string(counts[unreadable]) + " points with an unreadable time given the file's time\n");
    size_t w = 0, p = 1, t = 1;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        if (r.element[0] == 'w') {
            load_item(static_cast<int>(++w), kLoadWaypoint);
        } else if (r.element[0] == 'r') {
            store.record_buffer = store.routes[1][p];
            load_item(0, p++ == 1 ? kLoadFirstRoutePoint : kLoadRoutePoint);
        } else {
            load_track_point(static_cast<long>(t++));
        }
        EXPECT_EQ(cur_item.date_text, r.stored ? r.stored : file_date) << r.element << " " << (r.time ? r.time : "none");
    }
}

TEST_F(GpxReading, TooManyRoutesEndTheRunAsTheStoreSays) {
    std::string body;
    for (int i = 0; i < 42; ++i) body += "<rte>" + rtept(i) + "</rte>";
    EXPECT_EXIT(read(body, false), testing::ExitedWithCode(3), "");   // the message goes to standard output
}

// Positions at the limits, just beyond them and zeros of either sign, in
// the common decimal form and in forms the general number reading takes: the
// stored track point's latitude and longitude (west positive), "" when the
// point is skipped. A zero is stored as a plain zero.
TEST_F(GpxReading, PositionsAtTheLimitsAndNegativeZero) {
    struct Row {
        const char* lat;
        const char* lon;   // east positive
        const char* stored;
    } rows[] = {
        {"90.0", "0.0", "90.000000;0.000000"},
        {"-90.000000", "0.0", "-90.000000;0.000000"},
        {"0.0", "180.0", "0.000000;-180.000000"},
        {"0.0", "-180.0", "0.000000;180.000000"},
        {"90", "-180", "90.000000;180.000000"},
        {" -90 ", "9e1", "-90.000000;-90.000000"},
        {"0.9e2", "1.8e2", "90.000000;-180.000000"},
        {"90.0000001", "0.0", ""},
        {"-90.0000001", "0.0", ""},
        {"0.0", "180.0000001", ""},
        {"0.0", "-180.0000001", ""},
        {"90.00000000000001", "0", ""},      // the double just above 90
        {"0", "1.8000000000000003e2", ""},   // the double just above 180
        {"-0.0", "-0.0", "0.000000;0.000000"},
        {"-0", "-0", "0.000000;0.000000"},
        {"-0.0", "0.0", "0.000000;0.000000"},
        {"0.0", "-0.0", "0.000000;0.000000"},
    };
    std::string body = "<trk><trkseg>\n";
    size_t skipped = 0;
    for (const Row& r : rows) {
        body += std::string("<trkpt lat=\"") + r.lat + "\" lon=\"" + r.lon + "\"/>\n";
        if (!*r.stored) ++skipped;
    }
    body += "</trkseg></trk>\n";
    const std::string err = read(body);
    EXPECT_EQ(err, "File " + run.cur_input_name + ": " + std::to_string(skipped) +
                       " points without a valid position skipped\n");
    // "<header>!<lat>;<lon>;..." : the two numbers.
    std::vector<std::string> stored;
    for (std::string_view record : store.tracks) {
        const std::string t = track_record_text(record);
        size_t from = t.find('!') + 1, second = t.find(';', t.find(';', from) + 1);
        stored.push_back(t.substr(from, second - from));
    }
    size_t at = 0;
    for (const Row& r : rows) {
        if (!*r.stored) continue;
        ASSERT_LT(at, stored.size());
        EXPECT_EQ(stored[at++], r.stored) << r.lat << " " << r.lon;
    }
    EXPECT_EQ(at, stored.size());
}

// Items dated by their file's modification time (Fugawi waypoints and
// tracks, Navigate routes) keep the local clock time in the store, as the
// other outputs print it, and are written to GPX at that universal instant,
// in any time zone; with the track temp file too. The file's stamp keeps
// whole even seconds. The times of a later GPX input stay as they are.
class GpxFileTimes : public testing::Test {
protected:
    std::filesystem::path dir, start_dir;
    std::string saved_tz;
    bool had_tz = false;
    static void set_tz(const char* zone) {
        if (zone) setenv("TZ", zone, 1);
        else unsetenv("TZ");
        tzset();
    }
    void SetUp() override {
        start_dir = std::filesystem::current_path();
        if (const char* tz = std::getenv("TZ")) saved_tz = tz, had_tz = true;
        char tmpl[] = "/tmp/qarn-gpx-XXXXXX";
        dir = mkdtemp(tmpl);
        std::filesystem::current_path(dir);   // the track temp file goes here
    }
    void TearDown() override {
        reset_converter_state();
        std::filesystem::current_path(start_dir);
        set_tz(had_tz ? saved_tz.c_str() : nullptr);
        std::filesystem::remove_all(dir);
    }
};

std::string clg_file() {
    std::string b;
    auto u16 = [&](unsigned v) { b += static_cast<char>(v & 0xff); b += static_cast<char>(v >> 8); };
    auto i32 = [&](int32_t v) {
        for (int k = 0; k < 4; ++k) b += static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xff);
    };
    auto text = [&](const std::string& t) { b += static_cast<char>(t.size()); b += t; };
    u16(1);
    u16(0xFFFF); u16(0); u16(4); b += "CRte";
    text("ROUTE");
    u16(2);
    u16(0xFFFF); u16(0); u16(4); b += "CWpt";
    text("A"); text("C"); i32(2430000); i32(4635000);
    u16(0x8003);
    text("B"); text("C"); i32(2436000); i32(4635000);
    return b;
}

TEST_F(GpxFileTimes, AreWrittenAtTheirUniversalInstantInEveryZone) {
    struct Row { const char* zone; int64_t stamp; const char* local; const char* gpx; } rows[] = {
        {"UTC", 1610712000, "Fri Jan 15 12:00:00 2021", "2021-01-15T12:00:00Z"},
        {"America/Los_Angeles", 1610712000, "Fri Jan 15 04:00:00 2021", "2021-01-15T12:00:00Z"},
        {"Pacific/Chatham", 1610712000, "Sat Jan 16 01:45:00 2021", "2021-01-15T12:00:00Z"},
        {"UTC", 1623758401, "Tue Jun 15 12:00:00 2021", "2021-06-15T12:00:00Z"},
        {"America/Los_Angeles", 1623758401, "Tue Jun 15 05:00:00 2021", "2021-06-15T12:00:00Z"},
        {"Pacific/Chatham", 1623758401, "Wed Jun 16 00:45:00 2021", "2021-06-15T12:00:00Z"},
    };
    for (const Row& r : rows)
        for (bool temp_file : {false, true}) {
            const std::string what = std::string(r.zone) + (temp_file ? " temp file" : "");
            reset_converter_state();
            set_tz(r.zone);
            if (temp_file) {
                run.track_capacity = 0;
                ASSERT_TRUE(open_track_temp_for_writing());
            }
            std::ofstream("a.fwp", std::ios::binary) << "HOME,MY HOUSE;25;3,40.5,-77.25,1/01/97 1:00:00 AM\n";
            std::ofstream("b.ftr", std::ios::binary) << "40.5,-77.25,x\n40.6,-77.25,x\n";
            std::ofstream("routes.clg", std::ios::binary) << clg_file();
            // A later input's own times are universal time.
            std::ofstream("c.gpx", std::ios::binary)
                << "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"1\" lon=\"1\">"
                   "<time>2001-02-03T04:05:06Z</time></wpt></gpx>\n";
            run.inputs = {"a.fwp", "b.ftr", "routes.clg", "c.gpx"};
            const struct timeval stamp[2] = {{r.stamp, 0}, {r.stamp, 0}};
            for (size_t i = 0; i < run.inputs.size(); ++i) {
                ASSERT_EQ(utimes(run.inputs[i].c_str(), stamp), 0);
                read_input(static_cast<int>(i));
            }
            if (temp_file) reopen_track_temp_for_reading();
            ASSERT_EQ(store.waypoints.size(), 2u) << what;
            ASSERT_EQ(store.track_count, 2) << what;
            ASSERT_FALSE(store.routes[1][2].empty()) << what;
            load_item(1, kLoadWaypoint);
            EXPECT_EQ(cur_item.date_text, r.local) << what;
            load_track_point(1);
            EXPECT_EQ(cur_item.date_text, r.local) << what;
            rewind_track_temp();

            write_gpx("out.gpx");
            std::ifstream f("out.gpx", std::ios::binary);
            std::string gpx(std::istreambuf_iterator<char>(f), {});
            std::vector<std::string> times;
            for (size_t at = gpx.find("<time>"); at != std::string::npos; at = gpx.find("<time>", at + 1))
                times.push_back(gpx.substr(at + 6, gpx.find("</time>", at) - at - 6));
            // The metadata (the earliest), the two waypoints, two route points, two track points.
            EXPECT_EQ(times, (std::vector<std::string>{"2001-02-03T04:05:06Z", r.gpx, "2001-02-03T04:05:06Z", r.gpx,
                                                       r.gpx, r.gpx, r.gpx}))
                << what;
        }
}

}  // namespace
