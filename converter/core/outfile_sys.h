// SPDX-License-Identifier: MIT
// The calls with which the output helper finishes a new file: closing it and
// flushing a file or folder to the disk. They sit in a file of their own so
// that a program linked against the library may bring its own (the tests
// count them there and make them fail).
#pragma once

// close(2) of the new file's descriptor.
int outfile_sys_close(int fd);
// fsync(2) of a file or folder descriptor.
int outfile_sys_fsync(int fd);
