// The one way a user's output file is written: the bytes go to a new file
// created beside the target (same folder, exclusive create), and that file is
// renamed over the target only when every write, its flush to the disk and
// the close succeeded; the folder is flushed after the rename. On a failure
// the new file is removed, the old file of that name is kept, a line on
// standard error names the file and the system's reason, and the run's exit
// code becomes 4 (also when only the folder's flush failed: the new file then
// stays in place). Used by every file writer; finish and the
// signal ending remove an output left unfinished.
#pragma once
#include <string>
#include <string_view>

struct OutFile {
    int fd = -1;
    std::string target;    // the name given on the command line
    std::string temp;      // the new file beside it
    std::string pending;   // bytes not yet written
    int error = 0;         // the first failure's error number
};

// Creates the new file that is to replace `target`. When it cannot be
// created: message 26, false.
bool outfile_open(OutFile& out, const std::string& target);
// Queues bytes; they are written in large blocks.
void outfile_write(OutFile& out, std::string_view bytes);
// Writes the rest, closes and renames the new file over the target; false
// (reported, new file removed) after any failure.
bool outfile_close(OutFile& out);
// Nothing to write: the new file is removed, the old one kept, and
// "No output to: %s, file skipped." goes to standard error.
void outfile_skip(OutFile& out);
// Removes the output still being written, if any (the end of a failed run).
void outfile_abandon();
// The number of outputs that failed in this run.
int outfile_failures();
