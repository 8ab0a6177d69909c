// SPDX-License-Identifier: MIT
// Common pieces of the converter's fuzz targets.
//
// The end of a run (finish, which calls _exit) is a legitimate outcome for
// many inputs: a capacity error ends the run with 3, a bad option prints the
// usage and ends with 0. The targets are linked with --wrap=_exit and
// --wrap=fclose: while an input is being read, _exit throws RunEnded, which
// the target catches, so the end of a run counts as a normal result of that
// input and fuzzing goes on in the same process. fclose is watched so that a
// file handed to a reader is closed exactly once, whether the reader closed
// it itself or the run ended inside it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "converter/core/item.h"
#include "converter/core/messages.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/formats/sa_layout.h"
#include "converter/text/writer.h"

namespace fuzzh {

struct RunEnded {
    int code;
};

inline bool& in_target() {
    static bool flag = false;
    return flag;
}
inline std::FILE*& watched_file() {
    static std::FILE* file = nullptr;
    return file;
}

}  // namespace fuzzh

extern "C" {
[[noreturn]] void __real__exit(int code);
int __real_fclose(std::FILE* file);
[[noreturn]] void __wrap__exit(int code);
int __wrap_fclose(std::FILE* file);
}

namespace fuzzh {

// Each target runs in a private scratch directory: readers and writers may
// create files by name (the track temp file, routes.clg, a trace log).
inline void enter_scratch_dir() {
    static bool done = false;
    if (done) return;
    done = true;
    char templ[] = "/tmp/qarn-fuzz-XXXXXX";
    if (char* dir = mkdtemp(templ)) {
        if (chdir(dir) != 0) std::abort();
    }
}

// The process-wide state of a new run.
inline void reset_state() {
    close_and_remove_track_temp();
    if (run.trace_log) __real_fclose(run.trace_log);
    if (run.input_file) __real_fclose(run.input_file);
    cur_item = Item{};
    store = ItemStore{};
    run = RunSettings{};
    errors_fatal = 0;
    reset_attribute_lines();
    reset_sa_state();
}

// An in-memory file holding the input (no descriptor is used), watched so
// that it is closed whatever the reader does.
struct InputFile {
    std::string bytes;
    std::FILE* file = nullptr;
    InputFile(const uint8_t* data, size_t size) : bytes(reinterpret_cast<const char*>(data), size) {
        if (bytes.empty()) file = std::tmpfile();
        else file = fmemopen(bytes.data(), bytes.size(), "rb");
        watched_file() = file;
    }
    ~InputFile() {
        if (watched_file()) __real_fclose(watched_file());
        watched_file() = nullptr;
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
};

// Runs fn with the end of the run turned into an exception.
template <class Fn>
inline int guarded(Fn&& fn) {
    in_target() = true;
    int code = -1;
    try {
        fn();
    } catch (const RunEnded& e) {
        code = e.code;
    }
    in_target() = false;
    return code;
}

}  // namespace fuzzh
