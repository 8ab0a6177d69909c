// SPDX-License-Identifier: MIT
// Signal handling of the converter. Interrupt, termination, hang-up and
// every other asynchronous signal whose default action ends the process
// (quit, the user signals, the timers, the real-time signals ...) are taken
// by a signal thread (sigwait) that ends the process itself and touches
// nothing the other threads use: it writes the fixed texts with write(2), puts
// the serial port's and the terminal's settings back, removes the files named
// to it and calls _exit(1). The fault signals do the same from their handler.
// A closed pipe and a file-size limit are ignored, so that they come back to
// the writer as ordinary write errors (EPIPE, EFBIG).
#pragma once
#include <cstddef>
#include <sys/types.h>

// Installs the catcher once. `reason` gives the fixed line written after
// "Catcher abort: " for a signal; it must be safe in a signal handler.
// False when the signal thread cannot be started (nothing is installed then).
bool signals_install(const char* (*reason)(int signal));
// Registers a function that restores outside state (the serial port) and is
// safe to call from a fault handler. Null removes it.
void signals_set_emergency_restore(void (*restore)());

// The ending by signal, what the signal thread calls for a signal it took;
// callable from any thread: "Catcher abort: ", the reason line, the restores,
// the removal of the named files, _exit(1).
[[noreturn]] void signal_catcher(int signal);
// The normal end of the process, _exit(code), never beside the ending by
// signal: one that has begun is waited for (it ends the process with its own
// code and texts), one that comes later waits for good.
[[noreturn]] void signals_exit(int code);

// Files that the ending removes, one name per slot (copied into a buffer
// kept for it). A slot's file is created, renamed away and removed only by
// the three calls below, which set or clear the slot in the same step: the
// ending never runs in between, so it never removes a name the run does not
// own at that moment.
enum SignalFileSlot { kSignalTrackTemp = 0, kSignalOutput = 1, kSignalInputCopy = 2, kSignalFileSlots = 3 };
constexpr std::size_t kSignalPathMax = 4096;
// Creates `path` as the slot's file: open(2) with `access` (O_WRONLY,
// O_RDWR) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC and `mode`. The
// descriptor, or -1 with errno (ENAMETOOLONG: the name is longer than
// kSignalPathMax - 1); the slot is clear after a failure.
int signals_create_file(int slot, const char* path, int access, mode_t mode);
// Renames the slot's file to `to`, after which the slot is clear; false with
// errno (the slot kept) when rename(2) fails.
bool signals_rename_file(int slot, const char* path, const char* to);
// Removes the slot's file and clears the slot.
void signals_remove_file(int slot, const char* path);
// The same three for a name inside the folder open on `dir` (openat,
// renameat within that folder, unlinkat), so that the file is made, renamed
// and removed in that very folder whatever becomes of its path. `dir` stays
// open while the slot's file exists.
// Holds off the ending by signal (not a fault's) for a step that must not be
// cut short, such as the copy into a file rewritten in place: a signal that
// comes meanwhile ends the run when signals_release is called. No call above
// may be made in between.
void signals_hold();
void signals_release();
int signals_create_file_at(int slot, int dir, const char* name, int access, mode_t mode);
bool signals_rename_file_at(int slot, int dir, const char* name, const char* to);
void signals_remove_file_at(int slot, int dir, const char* name);
