// SPDX-License-Identifier: MIT
// qarn: the GPS converter.
#include <string>
#include <vector>

#include "converter/core/run.h"

int main(int argc, char** argv) {
    std::vector<std::string> words(argv, argv + argc);
    run_converter(words);
}
