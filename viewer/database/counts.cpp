// SPDX-License-Identifier: MIT
#include "viewer/database/counts.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/viewer/console.h"
#include "platform/viewer/dos.h"

bool readLineChunk(std::FILE* file, std::size_t bufferSize, std::string& line) {
    line.clear();
    if (file == nullptr || bufferSize < 2) return false;
    while (line.size() < bufferSize - 1) {
        int c = getc_unlocked(file);
        if (c == EOF) break;
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

long leadingNumber(const std::string& text, std::size_t offset) {
    std::size_t i = offset;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < 100000000000L) value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

namespace {

// The most lines the counts hold: the comment count is an unsigned 16-bit
// number, the antenna counts signed 16-bit ones. Counting stops there, so a
// huge file costs no more than the largest file the layouts allow.
constexpr std::int32_t commentLinesCapacity = 65535;
constexpr std::int32_t antennaLinesCapacity = 32767;

// Counts the line reads of a file with the given buffer, up to capacity;
// the longest read in longest.
std::int32_t countLines(const char* name, std::size_t bufferSize, std::int32_t capacity, std::int32_t* longest) {
    std::FILE* f = openFile(name, "rb");
    if (f == nullptr) return 0;
    std::int32_t count = 0;
    std::string line;
    while (count < capacity && readLineChunk(f, bufferSize, line)) {
        count += 1;
        if (longest != nullptr && static_cast<std::int32_t>(line.size()) > *longest)
            *longest = static_cast<std::int32_t>(line.size());
    }
    closeFile(f);
    return count;
}


// The identity of the open CALL.IDX.
void callIndexIdentity(std::FILE* file, std::uint64_t identity[5]) {
    struct stat st {};
    for (int i = 0; i < 5; ++i) identity[i] = 0;
    if (::fstat(fileno(file), &st) != 0) return;
    identity[0] = static_cast<std::uint64_t>(st.st_dev);
    identity[1] = static_cast<std::uint64_t>(st.st_ino);
    identity[2] = static_cast<std::uint64_t>(st.st_size);
    identity[3] = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
    identity[4] = static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
}

bool countDatabase(DatabaseCounts& counts, bool quiet) {
    std::FILE* idx = openFile("CALL.IDX", "rb");
    if (idx == nullptr) return false;
    callIndexIdentity(idx, counts.callIndexIdentity);
    std::string first;
    readLineChunk(idx, 15, first);
    closeFile(idx);
    long last = leadingNumber(first, 4);
    if (last > 2147483646L) last = 2147483646L;
    if (last < -2147483647L) last = -2147483647L;
    counts.lastRecordIndex = static_cast<std::int32_t>(last);
    if (!quiet) consolePrintf("\nNumber of records in TVFMDATA.DTA %ld", static_cast<long>(counts.lastRecordIndex) + 1);

    counts.commentCount = 0;
    counts.longestComment = 0;
    counts.commentCount = countLines("FMCMNTS.DAT", 998, commentLinesCapacity, &counts.longestComment);
    if (!quiet) consolePrintf("\nNumber of comment records %u", static_cast<unsigned>(counts.commentCount));
    if (!quiet) consolePrintf("   longest comment %d characters", counts.longestComment);

    counts.fmAntennaCount = countLines("FMFXDA.DAT", 386, antennaLinesCapacity, nullptr);
    if (!quiet) consolePrintf("\nNumber of FM antenna records %d", counts.fmAntennaCount);
    counts.tvAntennaCount = countLines("TVDADB.DAT", 404, antennaLinesCapacity, nullptr);
    if (!quiet) consolePrintf("\nNumber of TV antenna records %d", counts.tvAntennaCount);

    counts.antennaFileDate = 0;
    counts.commentFileDate = 0;
    fileDateStamp("TVDADB.DAT", counts.antennaFileDate);
    fileDateStamp("FMCMNTS.DAT", counts.commentFileDate);
    return true;
}

}  // namespace

bool loadDatabaseCounts(DatabaseCounts& counts) { return countDatabase(counts, false); }

bool reloadDatabaseCountsIfChanged(DatabaseCounts& counts) {
    std::FILE* idx = openFile("CALL.IDX", "rb");
    if (idx == nullptr) return false;
    std::uint64_t identity[5];
    callIndexIdentity(idx, identity);
    closeFile(idx);
    if (std::equal(identity, identity + 5, counts.callIndexIdentity)) return false;
    DatabaseCounts fresh;
    if (!countDatabase(fresh, true)) return false;
    counts = fresh;
    return true;
}
