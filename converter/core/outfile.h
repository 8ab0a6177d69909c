// SPDX-License-Identifier: MIT
// The one way a user's output file is written. The name given is followed
// through symbolic links to the file they point to (the links stay; a link
// of another user in a world-writable sticky folder is refused, as the
// kernel's protected-symlinks rule refuses it). That file is then replaced:
// the bytes go to a new file created beside it (same folder, exclusive
// create) with its mode, owner and group where the process may set them, and
// the new file is renamed over it only when every write, its flush to the
// disk and the close succeeded; the folder is flushed after the rename.
// A file with several names, or one whose folder the process may not change,
// is instead written in place once the whole new content exists in an
// unnamed temporary file (the same folder, else $TMPDIR or /tmp): copied into
// it, cut to the new length and flushed, so that every name sees the new
// bytes; a signal that would end the run waits for the copy. On a failure
// the new file is removed, the old file is kept (in place only when the
// failure comes before its first byte changes), a line on
// standard error names the file and the system's reason, and the run's exit
// code becomes 4 (also when only the folder's flush failed: the new file then
// stays in place). Used by every file writer; finish and the signal ending
// remove an output left unfinished.
#pragma once
#include <string>
#include <string_view>

struct OutFile {
    int fd = -1;           // the new content's file
    int dir = -1;          // the folder of the file that is replaced
    int in_place = -1;     // the file itself, when it is written in place
    bool dir_syncable = false;   // `dir` is open for reading: it can be flushed
    std::string target;    // the name given on the command line
    std::string name;      // the name in `dir` that is replaced
    std::string temp;      // the new file's name in `dir` while it has one
    std::string pending;   // bytes not yet written
    int error = 0;         // the first failure's error number
};

// Creates the new file that is to replace `target`. When it cannot be
// created: message 26, false.
bool outfile_open(OutFile& out, const std::string& target);
// Queues bytes; they are written in large blocks.
void outfile_write(OutFile& out, std::string_view bytes);
// Writes the rest, closes and puts the new content in place; false
// (reported, new file removed) after any failure.
bool outfile_close(OutFile& out);
// Nothing to write: the new file is removed, the old one kept, and
// "No output to: %s, file skipped." goes to standard error.
void outfile_skip(OutFile& out);
// Removes the output still being written, if any (the end of a failed run).
void outfile_abandon();
// Counts an output that could not be written at all (a name of no known type).
void outfile_count_failure();
// The number of outputs that failed in this run.
int outfile_failures();
