// SPDX-License-Identifier: MIT
#include "converter/core/outfile_sys.h"

#include <unistd.h>

// Failure leaves errno for outfile_close to record.
int outfile_sys_close(int fd) { return close(fd); }

// An EINTR failure is retried by sync_fd, not here.
int outfile_sys_fsync(int fd) { return fsync(fd); }
