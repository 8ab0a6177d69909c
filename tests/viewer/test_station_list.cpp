// SPDX-License-Identifier: MIT
// The station list: the sort keys and the order the quicksort gives equal
// keys (traced by hand), the first station of the found city, the entry's
// rotation in whole degrees and the capacity of 2000.
#include <gtest/gtest.h>

#include "tests/viewer/search_fixture.h"
#include "tests/viewer/support.h"
#include "viewer/database/station_list.h"
#include "viewer/ui/viewer_state.h"

namespace {

HandRecord station(const char* id, int code, const char* community, const char* state, const char* call) {
    return {id, ' ', code, code > 90 ? "A " : "  ", community, state, call, 39.0f, 76.0f, 1.0f, "LI ", "", "M C"};
}

// Fills the list and returns the ids in display order after the sort.
std::string sortedIds(const std::vector<HandRecord>& records, int searchType) {
    viewerState = ViewerState{};
    for (const HandRecord& h : records) appendStation(recordOf(h));
    sortStationList(searchType);
    std::string ids;
    for (int i = 0; i < viewerState.stationList.listCount; ++i) ids += std::string(entry(i).stationId.data(), 1);
    return ids;
}

}  // namespace

TEST(StationList, SortKeysAndOrderOfEqualKeys) {
    struct Case {
        int searchType;
        std::vector<HandRecord> records;
        const char* order;
    };
    const Case cases[] = {
        {0, {}, ""},
        // TV channel 7 before FM 94.3 (code 132), whatever the append order.
        {0, {station("a", 132, "CAMBRIDGE", "MD", "WCEM"), station("b", 7, "BALTIMORE", "MD", "WJZ")}, "ba"},
        // One channel: by state, then community.
        {0, {station("a", 132, "SALISBURY", "MD", "W1"), station("b", 132, "DOVER", "DE", "W2"),
             station("c", 132, "CAMBRIDGE", "MD", "W3")}, "bca"},
        {1, {station("a", 132, "SALISBURY", "MD", "W1"), station("b", 7, "SALISBURY", "MD", "W2"),
             station("c", 150, "CAMBRIDGE", "MD", "W3")}, "cba"},
        // Only 13 characters of the community count, as plain bytes.
        {1, {station("a", 132, "SPRINGFIELD GARDX", "MD", "W1"), station("b", 132, "SPRINGFIELD GARDA", "MD", "W2"),
             station("c", 132, "Springfield", "MD", "W3")}, "bac"},
        // Three equal keys: the middle one goes first (swap 0 and 1), the
        // others keep their places: b a c.
        {1, {station("a", 132, "DOVER", "DE", "W1"), station("b", 132, "DOVER", "DE", "W2"),
             station("c", 132, "DOVER", "DE", "W3")}, "bac"},
        // Four: swap 0 and 1 (b a c d), pivot b stays; positions 1 to 3:
        // swap 1 and 2 (b c a d); positions 2 to 3 stay.
        {1, {station("a", 132, "DOVER", "DE", "W1"), station("b", 132, "DOVER", "DE", "W2"),
             station("c", 132, "DOVER", "DE", "W3"), station("d", 132, "DOVER", "DE", "W4")}, "bcad"},
        // Calls: the first five characters; "WBZ" before "WBZA", "WBZAB1" equals "WBZAB2".
        {2, {station("a", 132, "X", "MD", "WBZA"), station("b", 132, "X", "MD", "WBZ"),
             station("c", 132, "X", "MD", "KBZ")}, "cba"},
        {2, {station("a", 132, "X", "MD", "WBZAB1"), station("b", 132, "X", "MD", "WBZAB2")}, "ab"},
        {7, {station("a", 132, "X", "MD", "WBZ"), station("b", 7, "A", "AA", "AAA")}, "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(sortedIds(c.records, c.searchType), c.order) << c.order;
}

TEST(StationList, FirstStationOfTheFoundCity) {
    // Sorted city list: TV 7 of Dover, TV 9 of Dover Heights, FM of Dover.
    const std::vector<HandRecord> records = {
        station("a", 7, "DOVER", "DE", "WTV"), station("b", 9, "DOVER HEIGHTS", "DE", "WTW"),
        station("c", 132, "DOVER", "DE", "WFM"), station("d", 150, "WASHINGTON, DC", "DC", "WDC")};
    struct Case {
        const char* city;
        const char* state;
        int displayMode;
        int expected;
    };
    const Case cases[] = {
        {"DOVER        ", "DE", 3, 2},  // TV&FM: the first FM station of the city
        {"DOVER        ", "DE", 2, 0},  // TV only: the first station
        {"dover        ", "de", 1, 2},  // without regard to case
        {"DOVER HEIGHTS", "DE", 2, 1},
        {"DOVER", "DE", 3, 0},          // a shorter name ends at its terminator: no padded community matches
        {"WASHINGTON", "DC", 3, 0},     // a name cut at its comma matches nothing
        {"DOVER        ", "MD", 3, 0},
    };
    sortedIds(records, 0);
    for (const Case& c : cases)
        EXPECT_EQ(selectCityStation(c.city, c.state, c.displayMode), c.expected) << c.city << " " << c.displayMode;
    viewerState = ViewerState{};
    EXPECT_EQ(selectCityStation("DOVER", "DE", 3), 0);
}

TEST(StationList, EntriesAndCapacity) {
    viewerState = ViewerState{};
    StationRecord r;
    r.patternRotation = 1234;
    appendStation(r);
    r.patternRotation = -15;
    appendStation(r);
    EXPECT_EQ(entry(0).patternRotation, 123);
    EXPECT_EQ(entry(1).patternRotation, -1);
    EXPECT_EQ(viewerState.stationList.head, &entry(0));
    EXPECT_EQ(entry(0).next, &entry(1));
    for (int i = 2; i < 2000; ++i) EXPECT_TRUE(appendStation(r));
    EXPECT_FALSE(viewerState.stationList.full);
    EXPECT_FALSE(appendStation(r));
    EXPECT_TRUE(viewerState.stationList.full);
    EXPECT_EQ(viewerState.stationList.listCount, 2000);
    clearStationList();
    EXPECT_EQ(viewerState.stationList.listCount, 0);
    EXPECT_FALSE(viewerState.stationList.full);
    EXPECT_EQ(viewerState.stationList.head, nullptr);
}
