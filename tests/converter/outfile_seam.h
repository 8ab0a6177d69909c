// SPDX-License-Identifier: MIT
// The tests' own close and fsync for the output helper (outfile_seam.cpp):
// linked into the test program in place of the library's, they pass every
// call on to the system, count it, and fail it when a test asks.
#pragma once
#include <functional>

namespace outfile_seam {

struct State {
    int closes = 0;
    int file_syncs = 0;     // fsync of a regular file
    int folder_syncs = 0;   // fsync of a folder
    // An error number to fail the call with (0: the call's own result). A
    // failing close still closes the descriptor, as Linux's does.
    int close_error = 0;
    int file_sync_error = 0;
    int folder_sync_error = 0;
    // Called before each fsync with the descriptor and whether it is a folder.
    std::function<void(int fd, bool folder)> on_sync;
};

// Reset by every test that uses it.
extern State state;

}  // namespace outfile_seam
