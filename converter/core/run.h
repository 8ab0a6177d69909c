// SPDX-License-Identifier: MIT
// The run sequence of the converter and its two dispatchers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The whole run; never returns (ends through finish).
[[noreturn]] void run_converter(const std::vector<std::string>& words);
enum class InputKind : int;
InputKind detect_input_type(int index);
void read_input(int index);
void detect_output_type(int index);
void write_output(int index);
// A file's packed modification date and time (as file_packed_datetime gives
// them) into cur_item's date fields and date text, for the items of a dated
// input that carry no date of their own; the date is marked as a local clock
// time utc_offset seconds ahead of universal time.
void set_item_date(uint16_t date, uint16_t time, int utc_offset);
// Opens an input for a binary reader; ends the run (code 8) when it cannot be
// opened.
std::FILE* open_input(const std::string& name);
// Opens an input for a binary reader and puts the file's date and time into
// cur_item, which the reader uses for items without dates. Ends the run when
// the file cannot be opened or dated.
std::FILE* open_dated_input(const std::string& name);
