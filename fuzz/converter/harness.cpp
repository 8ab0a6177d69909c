// SPDX-License-Identifier: MIT
// The link-time wrappers of harness.h.
#include "harness.h"

// Only the converter's objects call _exit (through finish); the sanitizers and
// libFuzzer end the process by other means.
extern "C" [[noreturn]] void __wrap__exit(int code) {
    if (fuzzh::in_target()) throw fuzzh::RunEnded{code};
    __real__exit(code);
}

extern "C" int __wrap_fclose(std::FILE* file) {
    if (file && file == fuzzh::watched_file()) fuzzh::watched_file() = nullptr;
    return __real_fclose(file);
}
