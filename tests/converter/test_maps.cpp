// SPDX-License-Identifier: MIT
// The map outputs (KML, GeoJSON): an item's detail (full texts, altitude,
// milliseconds) used where it is given, the text escapes of both formats,
// a track part longer than the spool's memory, and a track part's span.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "converter/core/detail.h"
#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/run.h"
#include "converter/core/store.h"
#include "converter/formats/geojson.h"
#include "converter/formats/kml.h"
#include "test_support.h"

namespace {

// Puts records into the global store, has the KML or GeoJSON writer turn them into a file, and
// looks for expected fragments in the text read back. The tests share run, store and cur_item, so
// the state is reset both before and after a test and its files go into a directory of its own.
// Records have to be stored, and their details added, before write() is called. The escape test
// stands apart: it calls append_text directly and needs no store.
class MapWriting : public testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        reset_converter_state();
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/qarn-maps-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        reset_converter_state();
        std::filesystem::remove_all(dir);
    }
    // Sets the output name in run as well as passing it, then reads the finished file in binary so
    // that line ends are compared byte for byte.
    std::string write(void (*writer)(const std::string&), const char* name) {
        std::string path = (dir / name).string();
        run.cur_output_name = path;
        writer(path);
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The detail is appended to the stored record's own string, so callers pass
    // store.waypoints.back() straight after storing the point.
    static void with_detail(std::string& record, const ItemDetail& d) { append_detail(record, d); }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(MapWriting, TheDetailIsUsedWhereItIsGiven) {
    // The expected degrees come from these minutes: 15.3 / 60 gives 40.255 and 36.9 / 60 gives
    // 105.615, negative for west. Both formats put longitude first, then latitude, then altitude.
    store_item_line("W  LONGS  N40 15.3000 W105 36.9000 Sat Jun 14 08:30:30 1997 SUMMIT;30;3");
    ItemDetail d;
    d.name = "Long's Peak \xc3\xa9";
    d.comment = "The top";
    d.description = "14,259 ft";
    d.altitude = 4346.5;
    d.milliseconds = 250;
    with_detail(store.waypoints.back(), d);
    store_item_line("W  NONAME N40 00.0000 W105 00.0000 Sat Jun 14 08:30:30 1997 ;30;3");
    ItemDetail unnamed;
    // The record still carries the name NONAME; the flag must keep that placeholder out of both
    // outputs.
    unnamed.unnamed = true;
    with_detail(store.waypoints.back(), unnamed);

    std::string kml = write(write_kml, "out.kml");
    // The detail's name replaces the record's LONGS. Its apostrophe becomes an entity in XML but
    // stays plain in JSON, while the two UTF-8 bytes pass through both.
    EXPECT_TRUE(has(kml, "<name>Long&apos;s Peak \xc3\xa9</name>")) << kml;
    EXPECT_TRUE(has(kml, "<description>The top\n14,259 ft</description>")) << kml;
    EXPECT_TRUE(has(kml, "<when>1997-06-14T08:30:30.250Z</when>")) << kml;
    EXPECT_TRUE(has(kml, "<Point><altitudeMode>absolute</altitudeMode><coordinates>-105.615000,40.255000,4346.5"
                         "</coordinates></Point>"))
        << kml;
    EXPECT_FALSE(has(kml, "NONAME")) << kml;

    std::string json = write(write_geojson, "out.geojson");
    EXPECT_TRUE(has(json, "\"coordinates\":[-105.615000,40.255000,4346.5]")) << json;
    EXPECT_TRUE(has(json, "\"name\":\"Long's Peak \xc3\xa9\",\"comment\":\"The top\",\"description\":\"14,259 ft\""))
        << json;
    EXPECT_TRUE(has(json, "\"time\":\"1997-06-14T08:30:30.250Z\"")) << json;
    EXPECT_FALSE(has(json, "NONAME")) << json;
}

TEST(MapText, EscapesOfBothFormats) {
    struct Case {
        const char* utf8;
        const char* xml;
        const char* json;
    };
    const Case cases[] = {
        {"A & <B> \"C\" 'D'", "A &amp; &lt;B&gt; &quot;C&quot; &apos;D&apos;", "A & <B> \\\"C\\\" 'D'"},
        {"back\\slash", "back\\slash", "back\\\\slash"},
        {"t\tn\nr\r", "t\tn\nr\r", "t\\tn\\nr\\r"},
        {"\x01\x1f", "??", "\\u0001\\u001f"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"\xff\xc3", "??", "??"},                       // no character
        {"\xc0\xaf", "??", "??"},                       // an overlong '/'
        {"\xed\xa0\x80", "???", "???"},                 // a surrogate
        {"\xef\xbf\xbe", "???", "\xef\xbf\xbe"},        // U+FFFE: not in XML
        {"\xf4\x90\x80\x80", "????", "????"},           // beyond U+10FFFF
    };
    for (const Case& c : cases) {
        std::string xml, json;
        // The last argument selects XML when true and JSON when false. Text is appended, so both
        // strings must start empty.
        map_out::append_text(xml, c.utf8, true);
        map_out::append_text(json, c.utf8, false);
        EXPECT_EQ(xml, c.xml) << c.utf8;
        EXPECT_EQ(json, c.json) << c.utf8;
    }
}

// A part of 120,000 points (over 2 MB of positions, beyond the spool's
// memory) keeps its positions in order and ahead of the next part.
TEST_F(MapWriting, ALongTrackPartThroughTheSpool) {
    // The track in the temp file (-f 0), as a long track is read.
    char here[4096];
    // The working directory is moved into dir so that a temp file opened by a relative name lands
    // where TearDown removes it.
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    // The destructor goes back even when an ASSERT leaves the test early, and it runs before
    // TearDown deletes the directory.
    struct Back {
        const char* to;
        ~Back() { EXPECT_EQ(::chdir(to), 0); }
    } back{here};
    run.track_capacity = 0;
    ASSERT_TRUE(open_track_temp_for_writing());
    const long n = 120000;
    // Latitudes rise by 0.0001 minute a point, so that a lost or swapped position shows. The last
    // is 11.9999 minutes; the modulus would keep the minutes below 60 for a larger n.
    for (long i = 0; i < n; ++i)
        store_item_line(fmt("T  N40 %07.4f W105 00.0000 Sat Jun 14 08:30:00 1997", static_cast<double>(i % 600000) / 10000.0));
    // An N line starts a new track part and adds nothing to track_count, which is why n + 2 is
    // expected below.
    store_item_line("N  next");
    store_item_line("T  N41 00.0000 W106 00.0000 Sat Jun 14 09:30:00 1997");
    store_item_line("T  N41 30.0000 W106 00.0000 Sat Jun 14 09:40:00 1997");
    ASSERT_EQ(store.track_count, n + 2);
    // Must follow the last stored point. Both writers then read the track after this single
    // reopening, so the first must not use it up for the second.
    reopen_track_temp_for_reading();

    std::string kml = write(write_kml, "long.kml");
    size_t first = kml.find("<name>Track 1</name>"), second = kml.find("<name>Track 2</name>");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    // 14 is the length of "<coordinates>" and its line end, so the part begins at the first
    // position.
    size_t from = kml.find("<coordinates>\n", first) + 14, to = kml.find("</coordinates>", from);
    std::string part = kml.substr(from, to - from);
    std::vector<std::string> tuples;
    std::istringstream lines(part);
    for (std::string line; std::getline(lines, line);) tuples.push_back(line);
    ASSERT_EQ(tuples.size(), static_cast<size_t>(n));
    // Samples the start, the middle and the end. For i = 1, 0.0001 minute is 0.0000017 degree,
    // printed as 40.000002.
    for (long i : {0L, 1L, 49999L, n - 1})
        EXPECT_EQ(tuples[static_cast<size_t>(i)], fmt("-105.000000,%.6f", 40.0 + static_cast<double>(i) / 10000.0 / 60.0));
    EXPECT_LT(to, second);
    EXPECT_TRUE(has(kml.substr(second), "<coordinates>\n-106.000000,41.000000\n-106.000000,41.500000\n</coordinates>"));

    std::string json = write(write_geojson, "long.geojson");
    size_t line2 = json.find("\"name\":\"Track 2\"");
    ASSERT_NE(line2, std::string::npos);
    // The positions, the two lines' coordinates and times, the features.
    EXPECT_EQ(std::count(json.begin(), json.end(), '['), (n + 2) + 2 + 2 + 1);
    EXPECT_TRUE(has(json, "[-105.000000,40.000000],\n[-105.000000,40.000002],\n"));
    EXPECT_TRUE(has(json, "\"times\":[\n\"1997-06-14T09:30:00Z\",\n\"1997-06-14T09:40:00Z\"\n]"));
}

// A part's TimeSpan runs from its earliest to its latest time, whatever
// their order; milliseconds count.
TEST_F(MapWriting, TrackSpanFromTheEarliestToTheLatest) {
    // A point's detail is the one cur_item carries when it is stored.
    cur_item.detail.milliseconds = 900;
    // The three times are 08:30:00.900, 08:30:00 and 08:29:59.999. The earliest is stored last and
    // the latest first, so taking the ends of the part, or whole seconds only, would give a wrong
    // span.
    store_item_line("T  N40 00.0000 W105 00.0000 Sat Jun 14 08:30:00 1997");
    // Without this the next point would be stored with the 900 milliseconds too.
    cur_item.detail.clear();
    store_item_line("T  N40 00.1000 W105 00.0000 Sat Jun 14 08:30:00 1997");
    cur_item.detail.milliseconds = 999;
    store_item_line("T  N40 00.2000 W105 00.0000 Sat Jun 14 08:29:59 1997");
    cur_item.detail.clear();
    std::string kml = write(write_kml, "span.kml");
    EXPECT_TRUE(has(kml, "<TimeSpan><begin>1997-06-14T08:29:59.999Z</begin><end>1997-06-14T08:30:00.900Z</end>"
                         "</TimeSpan>"))
        << kml;
}
