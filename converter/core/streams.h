// SPDX-License-Identifier: MIT
// Inputs that are not regular files (a pipe, a FIFO, standard input) and the
// names of the standard streams. Such an input is opened once: its type is
// found from its name or its first bytes, which are kept and given back to
// the reader before the rest; a reader that seeks gets a temporary copy.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// "-" or "-.EXT" (no folder): standard input as an input, standard output
// as an output; EXT, when given, is the format's extension.
bool names_standard_stream(std::string_view name);

// The run's start: the date of an input that has no file date.
void note_run_start();

enum class InputSource {
    file,     // a regular file, a folder or a missing name: read by name
    stream,   // opened: fd holds the descriptor
    failed,   // could not be opened (reported)
};
// How input `name` is read. A character or block device is refused: a line
// naming it on standard error, and the run ends with 8.
InputSource open_input_source(const std::string& name, int& fd);

// Up to `n` first bytes of a stream; fewer only where it ends.
std::string read_stream_head(int fd, size_t n);
// A stream that gives `head` and then the rest of fd (closed with it).
std::FILE* stream_with_head(int fd, std::string head);
// An unlinked temporary copy of `head` and the rest of fd, positioned at
// its start; fd is closed. A copy longer than kStreamCopyMax bytes (or than
// the process's file-size limit, when that is smaller) is refused, as is a
// copy that cannot be written: a line on standard error, the run ends with 8.
constexpr uint64_t kStreamCopyMax = uint64_t{1} << 30;
std::FILE* stream_copy(const std::string& name, int fd, const std::string& head);

// The stream of the current input, until a reader asks for it by name.
void set_stream_input(const std::string& name, std::FILE* file);
// The current input's stream, once (null when `name` is not a stream input
// or it was taken).
std::FILE* take_stream_input(const std::string& name);
// Ends the current input: a stream no reader took is closed.
void end_stream_input();
// The date of input `name` in packed form, and the local clock's offset then
// (as file_packed_datetime): the run's start for a stream input.
bool input_packed_datetime(const std::string& name, uint16_t& date, uint16_t& time, int& utc_offset);
// The modification time of input `name` open as `file`: the run's start for
// a stream input; 0 when it cannot be read.
int64_t input_file_time(const std::string& name, std::FILE* file);
