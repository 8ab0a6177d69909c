// SPDX-License-Identifier: MIT
// The table of formats: every kind of input and output the converter knows,
// found by name prefix, extension or first bytes. Input type detection, both
// dispatchers of the run sequence, the help texts and the checks of the
// documentation read it; nothing else in the run sequence names a format.
#pragma once
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

// What input type detection finds. The numbers are the input type numbers
// of the converter's messages and tests.
enum class InputKind : int {
    unreadable = 0,
    text = 1,
    receiver = 2,
    sa3 = 3,
    almanac = 4,
    clg = 5,
    sa4 = 6,
    low = 7,
    gpl = 8,
    fwp = 10,
    ftr = 11,
    sa5 = 12,
    gpx = 13,
    bad_receiver_request = 99,
    none = -1,   // an output-only row
};

// Row flags.
enum : unsigned {
    kDatedInput = 1u << 0,            // the file is opened by the dispatcher and its date put into cur_item
    kWrittenFirst = 1u << 1,          // outputs whose upper-cased name contains the extension go first
    kNeedsMapExtent = 1u << 2,        // the map centre and magnitude are computed for this output
    kDropsRouteWaypoints = 1u << 3,   // route waypoints are dropped unless a written-first output is given
    kGeneratedHelp = 1u << 4,         // the fixed help texts do not name it: -h I / -h O print a line made from the row
    kSeeksInput = 1u << 5,            // the reader goes back in its file: an input that cannot seek is copied first
    kHoldsAnyStore = 1u << 6,         // the output takes any number of items; others hold the store's tables
    kWritesDetails = 1u << 7,         // the writer uses the items' details (others' track points load without them)
};

struct FormatRow {
    const char* name;          // short name, as the documentation calls the format
    const char* description;   // one line
    // How the row is found: the receiver row by a name prefix ("G45"), file
    // rows by their upper-cased extension with its dot, the almanac by the
    // first bytes of the file; a row with none of the three is the fallback.
    const char* prefix;
    const char* extension;
    const char* magic;
    InputKind kind;            // InputKind::none: output only
    unsigned flags;
    // Reads one input. file: the input opened by detection (rows found by
    // content) or by the dispatcher (dated rows); null for the rows that open
    // their name themselves. Null reader: not an input.
    void (*read)(std::FILE* file, const std::string& name);
    // Writes one output of that name. Null: not an output.
    void (*write)(const std::string& name);
    // Receiver row only: the request letters after the prefix, in the order
    // of the request numbers (1 first), and what detection does beside the
    // table (opening the port, asking the receiver's ID).
    const char* requests;
    InputKind (*detect_input)(const std::string& upper_name);
    void (*detect_output)(const std::string& name, const std::string& upper_name);
    bool needs_inputs;      // an output that is written only when some input was recognised
};

// In detection order.
std::span<const FormatRow> format_table();
const FormatRow* format_for_kind(InputKind kind);
// The row whose prefix begins the name (upper-cased), if any.
const FormatRow* format_for_prefix(std::string_view upper_name);
// The row with this extension (upper-cased, with its dot) that reads
// (want_reader) or writes; null when none does.
const FormatRow* format_for_extension(std::string_view extension, bool want_reader);

// The lines -h I (inputs) or -h O prints after its fixed text: one per row
// flagged kGeneratedHelp.
void print_generated_help(bool inputs);

// The steps of the run sequence that are not one row's: the map extent the
// rows flagged kNeedsMapExtent need, the text listing on standard output.
void prepare_outputs();
void write_listing();
