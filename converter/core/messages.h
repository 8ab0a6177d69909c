// SPDX-License-Identifier: MIT
// Numbered messages, the common end of a run, the out-of-memory report, the
// signal catcher and the help texts of the converter.
#pragma once

// 1 at start: a numbered message then ends the run with exit code 3.
extern int errors_fatal;

// Sets errors_fatal for the life of the object and restores it afterwards.
struct ErrorsFatalScope {
    int saved;
    explicit ErrorsFatalScope(int value) : saved(errors_fatal) { errors_fatal = value; }
    ~ErrorsFatalScope() { errors_fatal = saved; }
    ErrorsFatalScope(const ErrorsFatalScope&) = delete;
    ErrorsFatalScope& operator=(const ErrorsFatalScope&) = delete;
};

// The text of a numbered message (with %s or %d still in it).
const char* message_text(int number);
// Prints message `number` on standard output; ends the run with 3 when fatal.
// Messages with %s take `arg` (the current output name or option argument).
void report_error(int number, const char* arg = nullptr);
// Every end of the run goes through here.
[[noreturn]] void finish(int code);
// "Out of memory in %s -- aborting\n" on standard error, then finish(8).
// Needs no memory: the line is built in a fixed buffer and written with write(2).
[[noreturn]] void out_of_memory(const char* operation);
// The operation an allocation failure is reported for while the object
// lives (the run's stage otherwise). With `own_code` the report is the
// operation's own: "Error: Out of memory in %s\n" on standard output, then
// finish(own_code).
struct MemoryPlace {
    const char* saved_name;
    int saved_code;
    explicit MemoryPlace(const char* name, int own_code = 0);
    ~MemoryPlace();
    MemoryPlace(const MemoryPlace&) = delete;
    MemoryPlace& operator=(const MemoryPlace&) = delete;
};
// Makes every failed allocation (operator new) end the run with the report of
// the current MemoryPlace.
void install_memory_handler();
// The reason text for a signal ("Floating point trap\n", ...).
const char* signal_reason(int signal);
// Installs signal_catcher (platform/converter/signals.h) with these reasons
// for interrupt, termination and the fault signals.
void install_signal_catcher();

// Help printers; each ends the run with code 0.
[[noreturn]] void print_usage();
// "qarn" and the package's version, then the program's own version line.
[[noreturn]] void print_version();
[[noreturn]] void print_input_help();
[[noreturn]] void print_output_help();
[[noreturn]] void print_symbol_codes();

// Registered by the GPS link: port statistics, closing the port and the
// receiver-silence report that finish performs. Empty until the link exists.
struct FinishHooks {
    void (*print_port_stats)() = nullptr;
    void (*com_close)() = nullptr;
    bool (*gps_no_response)() = nullptr;
    void (*print_link_hint)() = nullptr;   // the line printed before "not responding"
    void (*print_port_line)() = nullptr;   // the line naming the device, after it
    int (*kept_link_failure)() = nullptr;  // the lines on a download cut short; its code
};
extern FinishHooks finish_hooks;
