// SPDX-License-Identifier: MIT
// Option words of the command line and of "!" lines.
#pragma once
#include <string>
#include <vector>

constexpr const char* kCommandOptions =
    "12345:aAb:B:c:C:dDeEf:F:GgH:h:i:I:m:M:nNo:O:p:P:q:Q:r:R:sSt:T:uUvVw:W:z:Z:";
constexpr const char* kLineOptions = "aAb:B:c:C:dDeEm:M:nNp:P:q:Q:r:R:sSt:T:uUvVw:W:";

struct OptionReader {
    std::vector<std::string> words;   // words[0] is the program name
    size_t index = 1;                 // word being read
    size_t pos = 0;                   // letter within it
    std::string arg;                  // argument of the last option
    char letter = 0;                  // the offending letter of '?' and ':'
};
// Next option letter, '?' for a bad letter or word, ':' for a missing
// argument, -1 at the end. Prints and finishes with 0 while errors are fatal.
int next_option(OptionReader& reader, const char* optstring);

// Reads the command line; inputs and outputs are only listed.
void parse_command_line(const std::vector<std::string>& words);
// Applies one option letter; `option_line` is set inside "!" lines.
void apply_option(int letter, const std::string& arg, bool option_line);
// The option value parsers (also used by tests).
void parse_w_option(const std::string& arg);
void parse_line_option(const std::string& arg, bool track);
void parse_p_option(const std::string& arg);
void parse_port_option(const std::string& arg);
void add_input(const std::string& arg);
void add_output(const std::string& arg);
