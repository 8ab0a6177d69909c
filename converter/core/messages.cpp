// SPDX-License-Identifier: MIT
#include "converter/core/messages.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <unistd.h>

#include "converter/core/format.h"
#include "converter/core/outfile.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/formats/table.h"
#include "converter/gps/packet.h"
#include "platform/converter/clock.h"
#include "platform/converter/console.h"
#include "platform/converter/signals.h"

// Prints the converter's numbered messages and help texts and brings a run to its end.
// report_error finds a text by number, prints it and, while errors_fatal is set, goes on to
// finish; the help printers and both out-of-memory reports end there too. finish works the port
// through finish_hooks, gives up the output, the track temp file and the console, and settles the
// exit code last. Hooks have to be registered before finish runs, and a null one is skipped. Two
// variables shared by MemoryPlace and the allocation handler decide how a failed allocation is
// reported.
int errors_fatal = 1;
FinishHooks finish_hooks;

namespace {

// report_error recognises an unknown number by comparing against this very pointer, so
// message_text has to return it and not a copy. The wording is repeated there as a format string;
// change both together.
constexpr const char* kBadUsage = "bad Usage: %d\n  Please inform author of this message";

struct Message {
    int number;
    const char* text;
};

// The numbers have gaps, so the lookup goes by the number field and not by position. A text holds
// at most one %s, as report_error fills in just the first.
constexpr Message kMessages[] = {
    {1, "Bad color input\n"},
    {2, "Color must have 'T' or 'O' as first character\n"},
    {3, "Bad size input\n"},
    {4, "Size must have 'T' or 'O' as first character\n"},
    {5, "Alignment must be NW N NE W E SW S or SE\n"},
    {9, "Invalid COM port specification\n"},
    {10, "Output w/o proper input\n"},
    {11, "Warning...unknown input file type.n"},
    {15, "COM Port must 1-4\n"},
    {17, "Invalid line style selection\n"},
    {18, "Invalid line width selection\n"},
    {19, "Invalid line color selection\n"},
    {20, "Invalid circle parameter selection\n"},
    {21, "Invalid output file name: %s, file skipped\n"},
    {22, "Invalid -r parameter: -r %s\n"},
    {23, "Invalid -b parameter: -b %s\n"},
    {26, "Can't open output file '%s'\n"},
    {40, "Too many Proximity waypoints read\n"},
    {41, "Too many waypoints read\n"},
    {42, "Too many track points read\n"},
    {43, "Too many routes read\n"},
    {44, "Too many Route points\n"},
    {45, "Too many L_icons read\n"},
    {46, "Too many waypoints from .lwo file read\n"},
};

// Set by the first message 10 and not cleared here, so that text is printed once per run however
// many outputs lack input.
bool message10_printed = false;

// finish runs once: the first caller owns it; a nested call from the owner
// (a hook that reports an error) ends at once, any other thread waits for the
// process to end.
std::atomic<bool> finish_started{false};
// Per thread, because finish_started alone cannot tell a nested call by the owner from a call by
// another thread.
thread_local bool finishing_here = false;

constexpr const char* kRule = "-----------------------------------------------------------------\n";

void print_lines(std::initializer_list<const char*> lines) {
    for (const char* line : lines) console_out(line);
}

}  // namespace

// An unknown number yields kBadUsage, so the result is never null.
const char* message_text(int number) {
    for (const Message& m : kMessages)
        if (m.number == number) return m.text;
    return kBadUsage;
}

// Returns only while errors_fatal is 0; callers that can run in that mode need their own return or
// break after the call.
void report_error(int number, const char* arg) {
    const char* text = message_text(number);
    std::string line;
    if (text == kBadUsage) {
        line = fmt("bad Usage: %d\n  Please inform author of this message", number);
    } else {
        line = text;
        // With a null arg the current output name is filled in: message 26 while writing a.sa4
        // gives "Can't open output file 'a.sa4'". A text without %s ignores arg.
        size_t at = line.find("%s");
        if (at != std::string::npos) line.replace(at, 2, arg ? arg : run.cur_output_name.c_str());
    }
    // Worked out before the flag is set, or the first message 10 would be silent as well. A
    // silenced message still ends the run when errors are fatal.
    bool quiet = number == 10 && message10_printed;
    if (number == 10) message10_printed = true;
    if (!quiet) console_out(line);
    std::fflush(stdout);
    if (errors_fatal) finish(3);
}

// The code passed in is a starting value: a 0 can be raised by what the steps below find, while a
// nonzero code is kept to the end.
void finish(int code) {
    // A hook that reports a fatal error comes back here through report_error with code 3. The run
    // then ends with that code, without a second round of cleanup.
    if (finishing_here) {
        console_flush();
        signals_exit(code);
    }
    finishing_here = true;
    // exchange returns the old value, so exactly one thread sees false and goes on. pause returns
    // after a handled signal, hence the endless loop around it.
    if (finish_started.exchange(true))
        for (;;) pause();

    // The statistics are printed before com_close, while the port is still open.
    if (run.port_open) {
        if (run.port_stats && finish_hooks.print_port_stats) finish_hooks.print_port_stats();
        if (finish_hooks.com_close) finish_hooks.com_close();
    }
    // No palmtop here, so there is no serial power to switch off.
    // A download cut short by the link came to a normal end with what it
    // received; the failure's lines come last, and its exit code.
    if (finish_hooks.kept_link_failure)
        if (int kept = finish_hooks.kept_link_failure(); kept != 0 && code == 0) code = kept;
    if (finish_hooks.gps_no_response && finish_hooks.gps_no_response()) {
        if (finish_hooks.print_link_hint) finish_hooks.print_link_hint();
        console_err("GPS Receiver not responding.\n");
        if (finish_hooks.print_port_line) finish_hooks.print_port_line();
    }
    clock_delay_ms(100);
    // The result is kept until the exit code is settled below, where a log that is not whole
    // counts as a failed output.
    const bool trace_log_whole = trace_log_close();
    outfile_abandon();
    close_and_remove_track_temp();
    console_restore();
    // A failed write to standard output matters even if all else went well: help text sent to a
    // full disk ends with 4 instead of 0.
    if (int e = console_out_error(); e != 0) {
        err_printf("Error writing standard output: %s\n", std::strerror(e));
        if (code == 0) code = 4;
    }
    // Each check needs code to be 0 still, so the first that applies wins. One output too small
    // and two unopened inputs give 3, not 8; a standard output error found above has already made
    // it 4.
    if (code == 0 && run.outputs_too_small > 0) code = 3;
    if (code == 0 && run.inputs_unopened > 0) code = 8;
    if (code == 0 && (outfile_failures() > 0 || !trace_log_whole)) code = 4;
    // Comes last so that lines printed by the steps above, such as the write error, are flushed
    // too.
    console_flush();
    signals_exit(code);
}

namespace {
// In force while no MemoryPlace lives. A code of 0 selects the plain report of out_of_memory,
// which ends with 8.
const char* memory_place_name = "qarn";
int memory_place_code = 0;

// "<head><name><tail>" in `buf`, the name cut to fit.
void compose(char (&buf)[192], const char* head, const char* name, const char* tail) {
    // Works without allocating, since it runs when memory has run out.
    size_t at = 0;
    for (const char* part : {head, name, tail}) {
        size_t n = std::strlen(part);
        // One byte is kept for the terminator and, while the name is copied, the tail's length as
        // well, so the line keeps its ending. For out_of_memory the head takes 17 and the tail 13
        // of the 191 usable characters, leaving 161 for the name.
        size_t room = sizeof buf - 1 - at - (part == name ? std::strlen(tail) : 0);
        if (n > room) n = room;
        std::memcpy(buf + at, part, n);
        at += n;
    }
    buf[at] = '\0';
}

// Called by operator new when it finds no memory. If a new handler returns, operator new tries
// again and calls it anew, so each path here ends the run instead.
void memory_exhausted() {
    static bool reported = false;   // a second failure while ending just ends
    // Reached when an allocation fails during finish itself, for instance in a hook; the nested
    // finish then ends the process at once.
    if (reported) finish(memory_place_code != 0 ? memory_place_code : 8);
    reported = true;
    char line[192];
    if (memory_place_code != 0) {
        compose(line, "Error: Out of memory in ", memory_place_name, "\n");
        // Buffered text goes out first, because the direct write bypasses stdio and would
        // otherwise overtake it.
        std::fflush(stdout);
        console_write_direct(STDOUT_FILENO, line);
        finish(memory_place_code);
    }
    out_of_memory(memory_place_name);
}
}  // namespace

void out_of_memory(const char* operation) {
    char line[192];
    compose(line, "Out of memory in ", operation, " -- aborting\n");
    std::fflush(stdout);
    console_write_direct(STDERR_FILENO, line);
    finish(8);
}

// The initialisers save the outer place before the body overwrites it, so places can be nested and
// are restored in reverse order. Only the pointer is stored: name must stay valid as long as the
// object lives, as a string literal does.
MemoryPlace::MemoryPlace(const char* name, int own_code)
    : saved_name(memory_place_name), saved_code(memory_place_code) {
    memory_place_name = name;
    memory_place_code = own_code;
}

MemoryPlace::~MemoryPlace() {
    memory_place_name = saved_name;
    memory_place_code = saved_code;
}

void install_memory_handler() { std::set_new_handler(memory_exhausted); }

const char* signal_reason(int signal) {
    // Also called from a fault handler: returns a fixed text and nothing else.
    switch (signal) {
        case SIGFPE: return "Floating point trap\n";
        case SIGILL: return "Illegal instruction\n";
        case SIGINT: return "Break or CNTL-C pressed\n";
        case SIGSEGV: return "Memory access violation\n";
        case SIGTERM: return "Termination signal received\n";
        case SIGABRT: return "Abort signal\n";
        default: return "Unknown reason\n";
    }
}

// Failure is reported under the current place's name but always with code 8, even if that place
// has a code of its own.
void install_signal_catcher() {
    // A thread that cannot start is a lack of memory or of process slots:
    // the run ends as for any other allocation that fails.
    if (!signals_install(signal_reason)) out_of_memory(memory_place_name);
}

namespace {
void print_version_line() {
    // Version, date and time are fixed text here and do not follow PACKAGE_VERSION_TEXT, which
    // print_version prints on the line before.
    out_printf("G45 Upload/Download/File Conversion %s %s %s PDT\n", "3.02.12", "Dec 28 1997", "10:21:29");
}
}  // namespace

void print_version() {
    out_printf("qarn %s\n", PACKAGE_VERSION_TEXT);
    print_version_line();
    finish(0);
}

// Also the fallback of -h in apply_option when its argument does not start with I, O or D.
void print_usage() {
    print_version_line();
    out_printf("\n");
    print_lines({
        "USAGE:qarn <options> <-i input -i input ...> <-o output -i output ...>\n",
        "\nFor more information:\n",
        "-h I for input help\n",
        "-h O for output help\n",
        "-h D for SA symbol attributes\n\n",
        "-d sum Track distances if source is GPS45 or Text file\n",
        "-v print stats for COM port\n",
    });
    finish(0);
}

void print_input_help() {
    print_lines({
        "  SA, text, Proj, Garmin64, Fugawi .fwp, .ftr, Navigate routes.clg or GPS\n",
        " -i <fname> - input file  (?.sa[345], ?.prj ?.g64 ?.x80 ?.gpl ?.fwp ?.ftr)\n",
        "Use -1,-2,-3 or -4 to set standard COM Port 1-4\n\n",
        "  To specify the port parameters use:\n",
        "  -5 Port,IOaddr,IRQ (no spaces allowed) where:\n",
        "     Port is 1-4, IOaddr in hex (0xnnn) or decimal, IRQ (3-15) decimal\n",
        "\n  qarn -5 1,0x3f8,4       defines a standard COM1 port\n\n",
        "    -i G45Pn -- Send Time/Position record every n seconds (press 'x' to stop)\n",
        "    -i G45A  -- Send Almanac data\n",
        "    -i G45I  -- Send current Time\n",
        "    -i G45D  -- Send software iD\n",
        "    -i G45R  -- Send Routes\n",
        "    -i G45T  -- Send Tracks (-d to sum distances)\n",
        "    -i G45W  -- Send Waypoints\n",
        "    -i G45X  -- Send proXimity waypoints\n",
        "    -i G45V  -- Send Voltages\n\n",
        "    -e Do not print symbol attributes to text file (! line)\n",
    });
    // The flag picks the generated part: true here for input, false in print_output_help.
    print_generated_help(true);
    finish(0);
}

void print_output_help() {
    print_lines({
        " -o G45O GPS45 Off; -o G45Cx set contrast x=0 to 15 (tested on 12XL/II+/III)\n",
        " -o G45Lx (x=0-255) 12XL: 1=light on; II+: x=intensity level\n",
        kRule,
        " -o <fname> - output file  (?.sa3, ?.sa4, ?.prj ?.g64 ?.x80 ?.fwp ?.ftr)\n",
        "   -a - Text output\n",
        "   -b y/n - Turn on/off all SA output options\n",
        "   -c - 1st-center map Lat|2nd-center map Long (DDdMM.mmmm)\n",
        "   -g - No Lat/Long Grid on SA files\n",
        "   -m - map magnitude\n",
        "   -n - No name and no description\n",
        "   -p - Circle (Proximity) Parameters\n",
        "   -r - Line (route) Parameters\n",
        "   -s - Don't sort waypoints and don't remove duplicate waypoints\n",
        "   -t - Line (track) Parameters      - C-color, T-thickness, S-style\n",
        kRule,
        "   -w <parms> - set waypoint (Map Symbol) parameters where:\n",
        "      text alignment:  .NW .N .NE .W .E .SW .S .SE           | .  = a\n",
        "      text colors:     ..black ..red ..blue ..green ..yellow | .. = ct\n",
        "      obj  colors:     ..black ..red ..blue ..green ..yellow | .. = co\n",
        "      text sizes:      ..vs ..s ..m ..l ..vl                 | .. = st\n",
        "      obj  sizes:      ..vs ..s ..m ..l ..vl                 | .. = so\n",
        "      default icon:    dxxx where xxx is SA4 obj number      | .  = d\n",
        kRule,
        "   -qx- (x=0-15) remove certain text from waypoints in SA files. See qarn.doc\n",
    });
    print_generated_help(false);
    finish(0);
}

// Printed for -h D. Like the other help printers it does not return, so apply_option needs no
// break after it.
void print_symbol_codes() {
    print_lines({
        "Codes for use with text files COMMENT;xx;DisplayType\n",
        " 0 = Agricultural                            35 = One Way Up\n",
        " 1 = Airport        18 = Education           36 = Park\n",
        " 2 = Amusement      19 = Emergency           37 = Parking\n",
        " 3 = Arrow, Down    20 = Fishing             38 = Phone\n",
        " 4 = Arrow, Left    21 = Fuel                39 = Picnic\n",
        " 5 = Arrow, Right   22 = Golf Course         40 = Post Office\n",
        " 6 = Arrow, Up      23 = Government Building 41 = Power\n",
        " 7 = Bank           24 = Historic Site       42 = Religious Star\n",
        " 8 = Beach          25 = Home                43 = Religious Cross\n",
        " 9 = Boat Ramp      26 = Industrial          44 = Restaurant\n",
        "10 = Campground     27 = Information         45 = Sports\n",
        "11 = Cemetary       28 = Library             46 = Square\n",
        "12 = Circle         29 = Lodging             47 = Star\n",
        "13 = Construction   30 = Mountain            48 = State Capitol\n",
        "14 = Cross          31 = National capitol    49 = Stop Sign\n",
        "15 = Delivery Stop  32 = One Way Down        50 = Triangle Down \n",
        "16 = Diamond        33 = One Way Left        51 = Triangle Up\n",
        "17 = Doctor/Dentist 34 = One Way Right       52 = Zoo\n",
        "53 = Bike           54 = Bridge              55 = Church 56 = Police\n",
    });
    finish(0);
}
