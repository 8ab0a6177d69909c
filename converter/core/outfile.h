// The one way a user's output file is written: the bytes go to a new file
// created beside the target (same folder, exclusive create), and that file is
// renamed over the target only when every write and the close succeeded. On
// a failure the new file is removed, the old file of that name is kept, a
// line on standard error names the file and the system's reason, and the
// run's exit code becomes 4. Used by every file writer; finish and the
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

// Creates the new file for the current output name. When it cannot be
// created: message 26, false.
bool outfile_open(OutFile& out);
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
