// SPDX-License-Identifier: MIT
// The option parser: the input's first line as a command line (errors not
// fatal: the bad letters skipped, then the whole line as the program reads
// it), every line as a "!" option line, and the value parsers of -w, -t/-r
// and -p on each line.
#include <string>
#include <vector>

#include "converter/core/options.h"
#include "converter/text/reader.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    fuzzh::enter_scratch_dir();

    // Command-line mode: words split at white space, errors reported only.
    fuzzh::reset_state();
    {
        std::vector<std::string> words{"qarn"};
        std::string word;
        for (char c : lines[0]) {
            if (c == ' ' || c == '\t' || c == '\r') {
                if (!word.empty()) words.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
        if (!word.empty()) words.push_back(word);
        fuzzh::guarded([&] {
            ErrorsFatalScope nonfatal(0);
            OptionReader reader;
            reader.words = words;
            for (int letter; (letter = next_option(reader, kCommandOptions)) != -1;)
                if (letter != '?' && letter != ':') apply_option(letter, reader.arg, false);
        });
        // The whole command line as the program reads it: a bad letter or a
        // missing argument ends the run with the usage text.
        fuzzh::reset_state();
        fuzzh::guarded([&] {
            ErrorsFatalScope nonfatal(0);
            parse_command_line(words);
        });
    }

    // Option-line mode and the value parsers.
    fuzzh::reset_state();
    for (const std::string& line : lines) {
        fuzzh::guarded([&] { parse_option_line(line); });
        fuzzh::guarded([&] { parse_w_option(line); });
        fuzzh::guarded([&] { parse_line_option(line, false); });
        fuzzh::guarded([&] { parse_line_option(line, true); });
        fuzzh::guarded([&] { parse_p_option(line); });
    }
    fuzzh::reset_state();
    return 0;
}
