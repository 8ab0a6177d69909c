// SPDX-License-Identifier: MIT
// Console services of the converter: standard output and error, and a key
// read without waiting. Used by every part of the converter that prints.
#pragma once
#include <string_view>

// Writes to standard output (buffered) and standard error (unbuffered).
void console_out(std::string_view text);
void console_err(std::string_view text);
// Flushes both streams.
void console_flush();
// An output is written to standard output: from now on what the run would
// print there (console_out, console_write_direct to it) goes to standard
// error, except, when `listing` is set, what is printed while console_listing
// is on (the text listing is that output).
void console_take_stdout(bool listing);
void console_listing(bool on);
// Writes the whole text to a descriptor with write(2) alone, unbuffered and
// without memory: safe in a signal handler and when memory has run out.
void console_write_direct(int fd, const char* text);
// The system's error number of the first write to standard output that
// failed (0 while every write went through), flushing it first.
int console_out_error();
// Returns the next key typed on standard input without waiting, or -1 when
// none is there. Standard input is put in raw mode only while it is a terminal.
int console_key();
// Waits up to timeout_ms for standard input to have a key or its end, so
// that a loop over console_key need not spin. True when input is ready.
bool wait_console_input(int timeout_ms);
// True when standard input is a terminal.
bool console_stdin_is_terminal();
// Restores the terminal settings changed by console_key (safe to call twice).
void console_restore();
// The same, safe from a signal handler or another thread.
void console_emergency_restore();
