// SPDX-License-Identifier: MIT
// The start-up counts of the database files: the CALL.IDX first line, the
// line reads of the counted files with their buffers, and the file dates.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/viewer/support.h"
#include "viewer/database/counts.h"

namespace {

// Runs loadDatabaseCounts with folder as the current folder.
bool countIn(const std::string& folder, DatabaseCounts& counts) {
    char saved[4096];
    EXPECT_NE(getcwd(saved, sizeof saved), nullptr);
    EXPECT_EQ(chdir(folder.c_str()), 0);
    bool ok = loadDatabaseCounts(counts);
    EXPECT_EQ(chdir(saved), 0);
    return ok;
}

}  // namespace

TEST(DatabaseCounts, CallIdxFirstLineGivesTheLastRecordNumber) {
    struct Case {
        const char* firstLine;
        std::int32_t last;
    };
    const Case cases[] = {
        {"62  12345\n", 12345},
        {"62   4711 trailing\n", 4711},  // leading blanks skipped, digits up to the first other character
        {"0000  123456789012\n", 12345678},  // only 14 characters of the line are read
        {"62\n", 0},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        writeFile(dir.file("CALL.IDX"), c.firstLine);
        DatabaseCounts counts;
        ASSERT_TRUE(countIn(dir.path, counts)) << c.firstLine;
        EXPECT_EQ(counts.lastRecordIndex, c.last) << c.firstLine;
    }
}

TEST(DatabaseCounts, MissingCallIdxIsReported) {
    TempFolder dir;
    writeFile(dir.file("FMCMNTS.DAT"), "1|x|y|\n");
    DatabaseCounts counts;
    EXPECT_FALSE(countIn(dir.path, counts));
}

TEST(DatabaseCounts, CountsLineReadsWithTheirBuffers) {
    TempFolder dir;
    writeFile(dir.file("CALL.IDX"), "62  9\n");
    // 1000 characters and a line end make two reads of a 998-byte buffer
    // (997 characters, then 4); the longest read counts the line feed.
    std::string comments = std::string(1000, 'c') + "\n" + "7|x|y|\r\n" + "last without line end";
    writeFile(dir.file("FMCMNTS.DAT"), comments);
    writeFile(dir.file("FMFXDA.DAT"), std::string(400, 'f') + "\n" + "second\n");  // 385 + 16, then 1
    writeFile(dir.file("TVDADB.DAT"), std::string(402, 't') + "\n");               // 403 characters: one read
    setFileDay(dir.file("TVDADB.DAT"), 2002, 2, 25);
    setFileDay(dir.file("FMCMNTS.DAT"), 1999, 12, 31);
    DatabaseCounts counts;
    ASSERT_TRUE(countIn(dir.path, counts));
    EXPECT_EQ(counts.commentCount, 4);
    EXPECT_EQ(counts.longestComment, 997);
    EXPECT_EQ(counts.fmAntennaCount, 3);
    EXPECT_EQ(counts.tvAntennaCount, 1);
    EXPECT_EQ(counts.antennaFileDate, ((2002 - 1980) << 9) | (2 << 5) | 25);
    EXPECT_EQ(counts.commentFileDate, ((1999 - 1980) << 9) | (12 << 5) | 31);
}

TEST(DatabaseCounts, MissingCountedFilesCountZero) {
    TempFolder dir;
    writeFile(dir.file("CALL.IDX"), "62  9\n");
    DatabaseCounts counts;
    counts.commentCount = 5;
    counts.antennaFileDate = 77;
    ASSERT_TRUE(countIn(dir.path, counts));
    EXPECT_EQ(counts.commentCount, 0);
    EXPECT_EQ(counts.longestComment, 0);
    EXPECT_EQ(counts.fmAntennaCount, 0);
    EXPECT_EQ(counts.tvAntennaCount, 0);
    EXPECT_EQ(counts.antennaFileDate, 0);
}
