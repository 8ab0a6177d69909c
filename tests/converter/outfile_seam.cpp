// SPDX-License-Identifier: MIT
// Defines the output helper's close and fsync for the test program. The
// library's own definitions sit alone in an archive member that the linker
// then never takes, so every writer under test goes through these.
#include "outfile_seam.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "converter/core/outfile_sys.h"

namespace outfile_seam {
State state;
}  // namespace outfile_seam

using outfile_seam::state;

int outfile_sys_close(int fd) {
    ++state.closes;
    int result = close(fd);
    if (state.close_error != 0) {
        errno = state.close_error;
        return -1;
    }
    return result;
}

int outfile_sys_fsync(int fd) {
    struct stat st{};
    const bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ++(folder ? state.folder_syncs : state.file_syncs);
    if (state.on_sync) state.on_sync(fd, folder);
    if (int error = folder ? state.folder_sync_error : state.file_sync_error) {
        errno = error;
        return -1;
    }
    return fsync(fd);
}
