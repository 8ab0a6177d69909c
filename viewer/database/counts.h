// SPDX-License-Identifier: MIT
// The start-up counts of the database files (DatabaseCounts), kept for the
// whole run: the last record number from CALL.IDX, the comment lines and the
// longest of them, the lines of the two antenna files, and two file dates.
// Filled once by the start-up; read by the searches, details and patterns.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct DatabaseCounts {
    std::int32_t lastRecordIndex = 0;
    std::int32_t commentCount = 0;
    std::int32_t longestComment = 0;
    std::int32_t fmAntennaCount = 0;
    std::int32_t tvAntennaCount = 0;
    std::uint16_t antennaFileDate = 0;  // DOS date of TVDADB.DAT
    std::uint16_t commentFileDate = 0;  // DOS date of FMCMNTS.DAT
    // What CALL.IDX was when counted (device, inode, size, modification
    // time), to see that the builder has replaced the database.
    std::uint64_t callIndexIdentity[5] = {};
};

// Counts the database files in the current folder and prints the start-up
// lines on the console. False when CALL.IDX cannot be opened (the caller
// stops the program with "Can't open CALL.IDX file."); nothing is printed then.
bool loadDatabaseCounts(DatabaseCounts& counts);
// Counts the files again, printing nothing, when CALL.IDX is no longer the
// file counted (the builder replaced the database under the running viewer).
// True when it did; the counts stay when the new CALL.IDX cannot be read.
bool reloadDatabaseCountsIfChanged(DatabaseCounts& counts);

// One read of a line as the C library's fgets does it with a buffer of
// bufferSize bytes: at most bufferSize - 1 characters, up to and including a
// line feed. False at the end of the file.
bool readLineChunk(std::FILE* file, std::size_t bufferSize, std::string& line);
// The decimal number at the start of text after leading blanks (an optional
// sign, then digits up to the first other character); 0 when there is none.
long leadingNumber(const std::string& text, std::size_t offset = 0);
