// SPDX-License-Identifier: MIT
// The table of formats: every row that reads and writes keeps what its format
// keeps through a file and back, and the README's and the manual page's
// lists of formats are the table's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "converter/core/options.h"
#include "converter/core/run.h"
#include "converter/formats/table.h"
#include "test_support.h"

namespace {

// The one date behind the round trips: small_store gives it to its items, the written file's
// modification time is set to it, and "@" in the expected listings becomes it. It has to stay
// readable by the strptime format used in the round-trip test, and must not contain "@", or the
// replacing loop there would never end.
constexpr const char* kDate = "Wed May 28 19:44:04 1997";

// std::tolower is undefined for negative values other than EOF, and plain char may be signed,
// hence the cast to unsigned char first.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an empty
// string rather than an error, so callers have to check for that.
std::string slurp_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- round trips through every row that reads and writes

class FormatRoundTrip : public ::testing::Test {
protected:
    // Scratch directory of this process. It is the working directory while a test runs and is
    // deleted with everything in it afterwards.
    std::filesystem::path dir;
    std::filesystem::path start_dir;
    std::string saved_tz;
    // Tells an unset TZ from one set to an empty string, so that TearDown can restore either state
    // exactly.
    bool had_tz = false;
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) {
            had_tz = true;
            // The text is copied here because the setenv below may invalidate the pointer that
            // getenv returned.
            saved_tz = tz;
        }
        // Under UTC, local time equals the time timegm computes for the file date, so the expected
        // dates do not depend on the machine's zone. tzset makes the C library take up the change.
        setenv("TZ", "UTC", 1);
        tzset();
        reset_converter_state();
        // Has to be taken before the working directory changes below, as TearDown returns to it.
        start_dir = std::filesystem::current_path();
        // The process number keeps test processes that run at the same time out of each other's
        // files.
        dir = std::filesystem::temp_directory_path() / ("qarn-table-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);   // the track temp file and routes.clg live here
    }
    void TearDown() override {
        // Leave the scratch directory before it is removed, so that the process is not left
        // standing in a deleted directory.
        std::filesystem::current_path(start_dir);
        reset_converter_state();
        std::filesystem::remove_all(dir);
        if (had_tz) setenv("TZ", saved_tz.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    // The clean-up of the run sequence between reading and writing.
    static void settle() {
        // Expected listings have their waypoints in name order, with A1 and the other route points
        // once each, although small_store gives them both as waypoints and inside routes.
        if (store.waypoints.size() >= 2) sort_and_dedupe(store.waypoints);
        if (store.proximity.size() >= 2) sort_and_dedupe(store.proximity);
        // cur_item is shared by the whole process, so route_mode is put to false whatever the last
        // line read left in it, before clean_proximity and the writing or listing that follows.
        cur_item.route_mode = false;
        clean_proximity();
    }
};

// Waypoints, a proximity waypoint, a track of two parts and two routes whose
// points are waypoints too (as a Lowrance file needs them).
const std::vector<std::string>& small_store() {
    // Both statics are built once, on the first call, and d must come first because the lines are
    // put together from it.
    static const std::string d = kDate;
    // Route 01 stands ahead of route 00 on purpose of the check: the expected listings have Trip
    // before Hiking, so the order of routes is tested along with their contents.
    static const std::vector<std::string> lines = {
        "W  HOME   N39 06.0000 W077 12.0000 " + d + " My House;25;3",
        "W  A1     N40 12.0000 W075 12.0000 " + d + " First;0;3",
        "W  A2     N40 18.0000 W075 18.0000 " + d + " Second;0;3",
        "W  S1     N40 00.0000 W075 30.0000 " + d + " One;0;3",
        "W  S2     N41 00.0000 W075 30.0000 " + d + " Two;0;3",
        "P  PX1    N40 00.0000 W075 00.0000 " + d + " Tower;0;3;500",
        "T  N40 00.0000 W075 00.0000 " + d,
        "T  N40 00.6000 W075 00.0000 " + d,
        "N  New Track Start",
        "T  N41 00.0000 W075 00.0000 " + d,
        "R  01 Hiking",
        "W  A1     N40 12.0000 W075 12.0000 " + d + " First;0;3",
        "W  A2     N40 18.0000 W075 18.0000 " + d + " Second;0;3",
        "E  01",
        "R  00 Trip",
        "W  S1     N40 00.0000 W075 30.0000 " + d + " One;0;3",
        "W  S2     N41 00.0000 W075 30.0000 " + d + " Two;0;3",
        "E  00",
    };
    return lines;
}

// Each pass stores the small store, writes it by the row's extension, empties all state, reads the
// file back and compares the text listing with the entry in kept. The keys of kept are spelled as
// in the table, dot and capitals included. A format's losses are part of its expectation: PX1's
// 500 comes back as 500.0 from .GPX, but .FWP keeps PX1 only as a waypoint.
TEST_F(FormatRoundTrip, EveryRowThatReadsAndWritesKeepsWhatItsFormatKeeps) {
    // What each format keeps of the small store, listed after reading it
    // back; "@" stands for the date. Street Atlas: SA3 has no circles and no
    // lines (track points come back as waypoints named by their item
    // numbers); route lines come back as tracks. Lowrance: names from the
    // comments. Navigate: route numbers one up. Fugawi, GPL: no track parts.
    const std::map<std::string, std::string> kept = {
        {".SA3",
         "! -w coblack -w ctblue -w sovs -w stvs -w ane\n"
         "W  7      N40 00.0000 W075 00.0000 @ ;0;3\n"
         "W  8      N40 00.6000 W075 00.0000 @ ;0;3\n"
         "W  9      N41 00.0000 W075 00.0000 @ ;0;3\n"
         "W  A1     N40 12.0000 W075 12.0000 @ FIRST;0;3\n"
         "W  A2     N40 18.0000 W075 18.0000 @ SECOND;0;3\n"
         "W  HOME   N39 06.0000 W077 12.0000 @ MY HOUSE;25;3\n"
         "W  PX1    N40 00.0000 W075 00.0000 @ TOWER;0;3\n"
         "W  S1     N40 00.0000 W075 30.0000 @ ONE;0;3\n"
         "W  S2     N41 00.0000 W075 30.0000 @ TWO;0;3\n"
         "R  00 Trip\n"
         "W  S1     N40 00.0000 W075 30.0000 @ ONE;0;3\n"
         "W  S2     N41 00.0000 W075 30.0000 @ TWO;0;3\n"
         "E  00\n"
         "R  01 Hiking\n"
         "W  A1     N40 12.0000 W075 12.0000 @ FIRST;0;3\n"
         "W  A2     N40 18.0000 W075 18.0000 @ SECOND;0;3\n"
         "E  01\n"},
        {".SA4",
         "! -w coblack -w ctblue -w sovs -w stvs -w ane\n"
         "W  A1     N40 12.0000 W075 12.0000 @ FIRST;0;3\n"
         "W  A2     N40 18.0000 W075 18.0000 @ SECOND;0;3\n"
         "W  HOME   N39 06.0000 W077 12.0000 @ MY HOUSE;25;3\n"
         "W  PX1    N40 00.0000 W075 00.0000 @ TOWER;0;3\n"
         "W  S1     N40 00.0000 W075 30.0000 @ ONE;0;3\n"
         "W  S2     N41 00.0000 W075 30.0000 @ TWO;0;3\n"
         "! -p ly -p fn -p cblack -p wvt -p ablack -p sn\n"
         "P  PX1    N40 00.0000 W075 00.0000 @ TOWER;0;3;500.0\n"
         "N  New Track Start\n"
         "! -t cblack -t wt -t sn\n"
         "T  N40 00.0000 W075 00.0000 @\n"
         "T  N40 00.6000 W075 00.0000 @\n"
         "N  New Track Start\n"
         "T  N41 00.0000 W075 00.0000 @\n"
         "N  New Track Start\n"
         "T  N40 12.0000 W075 12.0000 @\n"
         "T  N40 18.0000 W075 18.0000 @\n"
         "R  00 Trip\n"
         "W  S1     N40 00.0000 W075 30.0000 @ ONE;0;3\n"
         "W  S2     N41 00.0000 W075 30.0000 @ TWO;0;3\n"
         "E  00\n"
         "R  01 Hiking\n"
         "W  A1     N40 12.0000 W075 12.0000 @ FIRST;0;3\n"
         "W  A2     N40 18.0000 W075 18.0000 @ SECOND;0;3\n"
         "E  01\n"},
        {".SA5",
         "! -w coblack -w ctblue -w sovs -w stvs -w ane\n"
         "W  A1     N40 12.0000 W075 12.0000 @ FIRST;0;3\n"
         "W  A2     N40 18.0000 W075 18.0000 @ SECOND;0;3\n"
         "W  HOME   N39 06.0000 W077 12.0000 @ MY HOUSE;25;3\n"
         "W  PX1    N40 00.0000 W075 00.0000 @ TOWER;0;3\n"
         "W  S1     N40 00.0000 W075 30.0000 @ ONE;0;3\n"
         "W  S2     N41 00.0000 W075 30.0000 @ TWO;0;3\n"
         "! -p ly -p fn -p cblack -p wvt -p ablack -p sn\n"
         "P  PX1    N40 00.0000 W075 00.0000 @ TOWER;0;3;500.0\n"
         "N  New Track Start\n"
         "! -t cblack -t wt -t sn\n"
         "T  N40 00.0000 W075 00.0000 @\n"
         "T  N40 00.6000 W075 00.0000 @\n"
         "N  New Track Start\n"
         "T  N41 00.0000 W075 00.0000 @\n"
         "N  New Track Start\n"
         "T  N40 12.0000 W075 12.0000 @\n"
         "T  N40 18.0000 W075 18.0000 @\n"
         "N  New Track Start\n"
         "T  N40 00.0000 W075 30.0000 @\n"
         "T  N41 00.0000 W075 30.0000 @\n"
         "R  00 Trip\n"
         "W  S1     N40 00.0000 W075 30.0000 @ ONE;0;3\n"
         "W  S2     N41 00.0000 W075 30.0000 @ TWO;0;3\n"
         "E  00\n"
         "R  01 Hiking\n"
         "W  A1     N40 12.0000 W075 12.0000 @ FIRST;0;3\n"
         "W  A2     N40 18.0000 W075 18.0000 @ SECOND;0;3\n"
         "E  01\n"},
        {".LOW",
         "! -w coblack -w ctblue -w sovs -w stvs -w ane\n"
         "W  FIRST  N40 12.0000 W075 12.0000 @ FIRST;0;3\n"
         "W  MY-HOU N39 06.0000 W077 12.0000 @ MY HOUSE;0;3\n"
         "W  ONE    N40 00.0000 W075 30.0000 @ ONE;0;3\n"
         "W  SECOND N40 18.0000 W075 18.0000 @ SECOND;0;3\n"
         "W  TOWER  N40 00.0000 W075 00.0000 @ TOWER;0;3\n"
         "W  TWO    N41 00.0000 W075 30.0000 @ TWO;0;3\n"
         "R  00 Trip\n"
         "W  ONE    N40 00.0000 W075 30.0000 @ ONE;0;3\n"
         "W  TWO    N41 00.0000 W075 30.0000 @ TWO;0;3\n"
         "E  00\n"
         "R  01 Hiking\n"
         "W  FIRST  N40 12.0000 W075 12.0000 @ FIRST;0;3\n"
         "W  SECOND N40 18.0000 W075 18.0000 @ SECOND;0;3\n"
         "E  01\n"},
        {".CLG",
         "! -w coblack -w ctblue -w sovs -w stvs -w ane\n"
         "R  01 Trip\n"
         "W  S1     N40 00.0000 W075 30.0000 @ ONE;0;3\n"
         "W  S2     N41 00.0000 W075 30.0000 @ TWO;0;3\n"
         "E  01\n"
         "R  02 Hiking\n"
         "W  A1     N40 12.0000 W075 12.0000 @ FIRST;0;3\n"
         "W  A2     N40 18.0000 W075 18.0000 @ SECOND;0;3\n"
         "E  02\n"},
        {".FTR",
         "N  New Track Start\n"
         "! -t cblack -t wt -t sn\n"
         "T  N40 00.0000 W075 00.0000 @\n"
         "T  N40 00.6000 W075 00.0000 @\n"
         "T  N41 00.0000 W075 00.0000 @\n"},
        {".FWP",
         "! -w coblack -w ctblue -w sovs -w stvs -w ane\n"
         "W  A1     N40 12.0000 W075 12.0000 @ FIRST;0;3\n"
         "W  A2     N40 18.0000 W075 18.0000 @ SECOND;0;3\n"
         "W  HOME   N39 06.0000 W077 12.0000 @ MY HOUSE;25;3\n"
         "W  PX1    N40 00.0000 W075 00.0000 @ TOWER;0;3\n"
         "W  S1     N40 00.0000 W075 30.0000 @ ONE;0;3\n"
         "W  S2     N41 00.0000 W075 30.0000 @ TWO;0;3\n"},
        {".GPL",
         "N  New Track Start\n"
         "! -t cblack -t wt -t sn\n"
         "T  N40 00.0000 W075 00.0000 @\n"
         "T  N40 00.6000 W075 00.0000 @\n"
         "T  N41 00.0000 W075 00.0000 @\n"},
        {".GPX",
         "! -w coblack -w ctblue -w sovs -w stvs -w ane\n"
         "W  A1     N40 12.0000 W075 12.0000 @ FIRST;0;3\n"
         "W  A2     N40 18.0000 W075 18.0000 @ SECOND;0;3\n"
         "W  HOME   N39 06.0000 W077 12.0000 @ MY HOUSE;25;3\n"
         "W  PX1    N40 00.0000 W075 00.0000 @ TOWER;0;3\n"
         "W  S1     N40 00.0000 W075 30.0000 @ ONE;0;3\n"
         "W  S2     N41 00.0000 W075 30.0000 @ TWO;0;3\n"
         "! -p ly -p fn -p cblack -p wvt -p ablack -p sn\n"
         "P  PX1    N40 00.0000 W075 00.0000 @ TOWER;0;3;500.0\n"
         "N  New Track Start\n"
         "! -t cblack -t wt -t sn\n"
         "T  N40 00.0000 W075 00.0000 @\n"
         "T  N40 00.6000 W075 00.0000 @\n"
         "N  New Track Start\n"
         "T  N41 00.0000 W075 00.0000 @\n"
         "R  00 Trip\n"
         "W  S1     N40 00.0000 W075 30.0000 @ ONE;0;3\n"
         "W  S2     N41 00.0000 W075 30.0000 @ TWO;0;3\n"
         "E  00\n"
         "R  01 Hiking\n"
         "W  A1     N40 12.0000 W075 12.0000 @ FIRST;0;3\n"
         "W  A2     N40 18.0000 W075 18.0000 @ SECOND;0;3\n"
         "E  01\n"},
    };
    // The text is taken by value, so the entry in kept stays unchanged. Each search starts again
    // from the beginning, which ends because the inserted date holds no "@".
    auto dated = [](std::string text) {
        for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, kDate);
        return text;
    };

    // Extensions that were really tried, compared with kept after the loop. Being a set, it counts
    // an extension once even if several rows have it.
    std::set<std::string> seen;
    for (const FormatRow& row : format_table()) {
        // A row must have both directions to make a round trip, and the extension must not be null
        // because it is turned into a string next.
        if (!row.read || !row.write || !row.extension) continue;
        const std::string ext = row.extension;
        seen.insert(ext);
        reset_converter_state();
        // Must follow the reset, which sets errors_fatal back to 1. The same holds for the second
        // reset below.
        errors_fatal = 0;
        // The extension brings its own dot, so ".SA3" gives "trip.sa3" in the scratch directory.
        const std::string name = (dir / ("trip" + lower(ext))).string();
        for (const auto& l : small_store()) store_item_line(l);
        settle();
        run.outputs = {name};
        // The items were stored directly and no input went through detection, so the count of
        // recognised inputs is set by hand.
        run.inputs_recognised = 1;
        prepare_outputs();
        write_output(0);
        // An ASSERT ends the whole test, not just this row, because the steps below need the file.
        ASSERT_TRUE(std::filesystem::exists(name)) << row.name;
        // The file date of a dated input is what items without a date get.
        struct tm when{};
        // Fills when from the date text. It was zeroed first because strptime need not set every
        // field.
        ASSERT_NE(strptime(kDate, "%a %b %d %H:%M:%S %Y", &when), nullptr);
        // The two members are access time and modification time. timegm reads the fields as UTC,
        // matching the TZ set in SetUp.
        const struct utimbuf times{timegm(&when), timegm(&when)};
        // Done after writing, since writing would move the modification time to the present again.
        ASSERT_EQ(utime(name.c_str(), &times), 0);

        // Empties the store between writing and reading, so that whatever the listing shows can
        // only have come from the file.
        reset_converter_state();
        errors_fatal = 0;
        run.inputs = {name};
        read_input(0);
        settle();
        run.text_output = 1;
        // Capturing starts after reading, so that only the listing's own output is compared.
        testing::internal::CaptureStdout();
        write_listing();
        const std::string listing = testing::internal::GetCapturedStdout();
        auto it = kept.find(ext);
        // A missing expectation is reported without stopping, so the remaining rows are still
        // tried.
        if (it == kept.end()) ADD_FAILURE() << "no expectation for " << row.name;
        else EXPECT_EQ(listing, dated(it->second)) << row.name;
    }
    // A tried extension without an entry has already failed above, so equal sizes mean that no
    // entry in kept was left untried, for instance after a row lost its reader.
    EXPECT_EQ(seen.size(), kept.size());
}

// ---- the receiver's request letters: one list for the option reader and detection

TEST(FormatReceiver, EachRequestLetterIsAnInputAndItsRequestNumber) {
    // The cases include a letter with a number after it (P7), a name in small letters, and Q,
    // which is no request.
    const struct {
        const char* name;
        int request;   // 0: not a request
    } cases[] = {
        {"G45T", 1}, {"G45W", 2}, {"G45R", 3}, {"G45D", 4}, {"G45I", 5},
        {"G45P7", 6}, {"G45A", 7}, {"G45X", 8}, {"g45v", 9}, {"G45Q", 0},
    };
    for (const auto& c : cases) {
        reset_converter_state();
        // Captured around add_input alone: it must be silent for a valid request and must say
        // something for an invalid one.
        testing::internal::CaptureStderr();
        add_input(c.name);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.empty(), c.request != 0) << c.name << ": " << said;
        // Even the invalid name is kept as an input; it is detection that turns it down. The
        // ASSERT guards the use of input 0 below.
        ASSERT_EQ(run.inputs.size(), 1u) << c.name;
        run.receiver_identified = 1;   // no port: the receiver's ID is known
        const InputKind kind = detect_input_type(0);
        if (c.request == 0) {
            EXPECT_EQ(kind, InputKind::bad_receiver_request) << c.name;
            // The reset at the top of the pass set this count afresh, so a rejected request must
            // leave it at 0.
            EXPECT_EQ(run.inputs_recognised, 0) << c.name;
        } else {
            EXPECT_EQ(kind, InputKind::receiver) << c.name;
            EXPECT_EQ(run.gps_request, c.request) << c.name;
            if (c.request == 6) {
                // For "G45P7" the digits after the letter are the interval, so request 6 comes
                // with an interval of 7.
                EXPECT_EQ(run.gps_interval, 7);
            }
        }
    }
    // This test has no fixture to clean up, so it clears the process-wide state for whichever test
    // runs next.
    reset_converter_state();
}

// ---- the documentation's lists of formats

std::set<std::string> table_extensions(bool readers) {
    std::set<std::string> out;
    // Rows without an extension are left out, and a row that both reads and writes shows up in
    // both lists. Small letters match the spelling that extensions_in looks for.
    for (const FormatRow& row : format_table())
        if (row.extension && (readers ? row.read != nullptr : row.write != nullptr))
            out.insert(lower(row.extension));
    return out;
}

// Every ".ext" of lower-case letters and digits that ends at a word's end.
std::set<std::string> extensions_in(const std::string& text) {
    std::set<std::string> out;
    auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // The search goes on just behind the last dot, not behind the last match, so a dot right after
    // an extension can start another one.
    for (size_t dot = text.find('.'); dot != std::string::npos; dot = text.find('.', dot + 1)) {
        size_t end = dot + 1;
        while (end < text.size() && lower_or_digit(text[end])) ++end;
        // At least one character must follow the dot, and ".sa3x_1" is refused as a whole because
        // "_" continues the word. Ordinary prose can match too ("e.g." gives ".g"), which is why
        // the callers pass only marked-up parts of the documents.
        if (end > dot + 1 && (end == text.size() || !word(text[end]))) out.insert(text.substr(dot, end - dot));
    }
    return out;
}

// Sets are sorted, so equal sets give equal strings, and a failed comparison prints both lists in
// readable form.
std::string join(const std::set<std::string>& s) {
    std::string out;
    for (const auto& e : s) out += e + " ";
    return out;
}

// The README's option table names the extensions of -i and of -o in their rows.
std::set<std::string> readme_extensions(const std::string& readme, const std::string& option) {
    std::istringstream in(readme);
    std::string line;
    // For "-i" this is "| `-i NAME` |", the beginning of that option's table row.
    const std::string start = "| `" + option + " NAME` |";
    while (std::getline(in, line)) {
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        if (line.rfind(start, 0) != 0) continue;
        // "... by (its) extension ... `.sa3 .sa4 ...`"
        size_t open = line.find('`', line.find("extension"));
        // Takes the first pair of backquotes after the word "extension". If the word or the
        // opening quote is missing, npos is carried through to close, so the one check below
        // covers every case.
        size_t close = open == std::string::npos ? open : line.find('`', open + 1);
        if (close == std::string::npos) return {};
        return extensions_in(line.substr(open, close - open));
    }
    // No such row gives an empty set, which then shows up as a mismatch with the table.
    return {};
}

// The manual page's paragraph of -i or -o: the extensions its .B lines name.
std::set<std::string> man_extensions(const std::string& page, const std::string& option) {
    std::istringstream in(page);
    std::string line;
    // For "-i" this is the line .BI \-i " name", where the backslash is the manual page's escape
    // for a minus sign.
    const std::string start = ".BI \\" + option + " \" name\"";
    bool inside = false;
    std::set<std::string> out;
    while (std::getline(in, line)) {
        if (!inside) {
            // The whole line must be equal, so any change to the option's heading in the page,
            // even a trailing space, makes the result empty. The heading itself is not searched
            // for extensions.
            inside = line == start;
            continue;
        }
        // The next tagged paragraph, section or subsection ends the option's text, which keeps the
        // extensions of later options out.
        if (line.rfind(".TP", 0) == 0 || line.rfind(".SH", 0) == 0 || line.rfind(".SS", 0) == 0) break;
        // The space after .B matters: without it .BI lines would be taken as well. Extensions may
        // be spread over several .B lines, whose finds are merged.
        if (line.rfind(".B ", 0) == 0) {
            auto found = extensions_in(line.substr(3));
            out.insert(found.begin(), found.end());
        }
    }
    return out;
}

TEST(FormatDocs, ReadmeAndManualPageListTheTablesFormats) {
    // The build has to define QARN_SOURCE_DIR as the top of the source tree, so the documents are
    // found from whatever directory the tests run in.
    const std::filesystem::path root = QARN_SOURCE_DIR;
    const std::string readme = slurp_file(root / "README.md");
    const std::string page = slurp_file(root / "docs" / "man" / "qarn.1");
    // slurp_file returns nothing for a file it cannot open, so a wrong path is reported here and
    // not as a list that differs.
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(page.empty());
    // true selects the rows with a reader, which belong to -i, and false those with a writer,
    // which belong to -o. The comparison works both ways: an extension missing from a document
    // fails, and so does one the table does not have.
    const auto inputs = table_extensions(true), outputs = table_extensions(false);
    EXPECT_EQ(join(readme_extensions(readme, "-i")), join(inputs)) << "README, -i";
    EXPECT_EQ(join(readme_extensions(readme, "-o")), join(outputs)) << "README, -o";
    EXPECT_EQ(join(man_extensions(page, "-i")), join(inputs)) << "qarn.1, -i";
    EXPECT_EQ(join(man_extensions(page, "-o")), join(outputs)) << "qarn.1, -o";
}

}  // namespace
