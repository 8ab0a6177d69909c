// SPDX-License-Identifier: MIT
#include "converter/core/run.h"

#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/messages.h"
#include "converter/core/outfile.h"
#include "converter/core/options.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/core/streams.h"
#include "converter/formats/table.h"
#include "converter/text/helpers.h"
#include "platform/converter/clock.h"
#include "platform/converter/console.h"

namespace {

bool no_input_reported = false;

bool is_directory(const std::string& name) {
    struct stat st{};
    return stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An output of a row flagged kWrittenFirst: its upper-cased name contains that row's extension.
bool written_first(const std::string& name) {
    const std::string up = upper(name);
    for (const FormatRow& row : format_table())
        if ((row.flags & kWrittenFirst) && row.extension && up.find(row.extension) != std::string::npos)
            return true;
    return false;
}

// Route waypoints are dropped when an output's row asks for it and no output
// of a written-first row is given (both by extension).
bool route_waypoints_dropped() {
    bool first = false, drops = false;
    for (const std::string& name : run.outputs) {
        const FormatRow* row = format_for_extension(extension_of(name), false);
        if (!row) continue;
        if (row->flags & kWrittenFirst) first = true;
        if (row->flags & kDropsRouteWaypoints) drops = true;
    }
    return drops && !first;
}

// The input type of a file's first bytes (n of them), compared after a
// UTF-8 byte-order mark, if any.
InputKind kind_by_content(const char* first, size_t n) {
    const char* start = first;
    if (n >= 3 && std::memcmp(first, "\xEF\xBB\xBF", 3) == 0) {
        start += 3;
        n -= 3;
    }
    InputKind fallback = InputKind::unreadable;
    for (const FormatRow& row : format_table()) {
        if (row.prefix || row.extension || !row.read) continue;
        if (!row.magic) {
            if (fallback == InputKind::unreadable) fallback = row.kind;
            continue;
        }
        size_t len = std::strlen(row.magic);
        if (n >= len && std::memcmp(start, row.magic, len) == 0) return row.kind;
    }
    return fallback;
}

// An input that cannot seek: the type from the name's extension, else from
// the first bytes, which the reader gets back first; a reader that seeks
// reads a temporary copy.
InputKind detect_stream_type(const std::string& name, int fd) {
    const FormatRow* row = format_for_extension(extension_of(name), true);
    std::string head;
    if (!row) {
        head = read_stream_head(fd, 256);
        row = format_for_kind(kind_by_content(head.data(), head.size()));
    }
    run.inputs_recognised += 1;
    std::FILE* file = (row && (row->flags & kSeeksInput)) ? stream_copy(name, fd, head)
                                                         : stream_with_head(fd, std::move(head));
    set_stream_input(name, file);
    // The rows found by content get it as detection's file, the others ask by name.
    if (row && !row->extension) run.input_file = take_stream_input(name);
    return row ? row->kind : InputKind::unreadable;
}

// True when an -o names standard output, looked at before the options are
// read so that every message of the run can follow that choice. A command
// line that ends the run while it is read (a help request, a bad word) writes
// no output: false.
bool output_to_standard_output(const std::vector<std::string>& words, bool& listing) {
    ErrorsFatalScope quiet(0);
    OptionReader reader;
    reader.words = words;
    bool any = false;
    for (;;) {
        if (reader.pos == 0 && reader.index < words.size()) {
            const std::string& w = words[reader.index];
            if (w != "--" && (w.size() < 2 || w[0] != '-')) return false;
        }
        int letter = next_option(reader, kCommandOptions);
        if (letter == -1) return any;
        if (letter == '?' || letter == ':' || letter == 'h' || letter == 'H') return false;
        if ((letter == 'o' || letter == 'O') && names_standard_stream(reader.arg)) {
            any = true;
            if (reader.arg == "-") listing = true;
        }
    }
}

}  // namespace

std::FILE* open_input(const std::string& name) {
    if (std::FILE* stream = take_stream_input(name)) return stream;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) {
        err_printf("Can't open file '%s'\n", name.c_str());
        finish(8);
    }
    return f;
}

std::FILE* open_dated_input(const std::string& name) {
    std::FILE* f = open_input(name);
    uint16_t date = 0, time = 0;
    int utc_offset = 0;
    if (!input_packed_datetime(name, date, time, utc_offset)) {
        std::fclose(f);
        err_printf("File time err, File:%s\n", name.c_str());
        finish(7);
    }
    set_item_date(date, time, utc_offset);
    return f;
}


void set_item_date(uint16_t date, uint16_t time, int utc_offset) {
    cur_item.day = date & 0x1f;
    cur_item.month = (date >> 5) & 0x0f;
    cur_item.year = (date >> 9) + 1980;
    cur_item.second = (time & 0x1f) * 2;
    cur_item.minute = (time >> 5) & 0x3f;
    cur_item.hour = (time >> 11) & 0x1f;
    cur_item.date_text = fmt("%s %s %02d %02d:%02d:%02d %04d",
                             weekday_name(day_of_week(cur_item.day, cur_item.month, cur_item.year)),
                             month_name(cur_item.month), cur_item.day, cur_item.hour,
                             cur_item.minute, cur_item.second, cur_item.year);
    cur_item.local_date = true;
    cur_item.local_offset = utc_offset;
}

namespace {
// The message of an input that cannot be opened, with the system's reason;
// the run goes on with the other inputs and ends with code 8.
void input_not_opened(const std::string& name, int error) {
    err_printf("Error opening input file:'%s'\n", name.c_str());
    err_printf("%s: %s\n", name.c_str(), std::strerror(error != 0 ? error : EIO));
    run.inputs_unopened += 1;
}
}  // namespace

InputKind detect_input_type(int index) {
    const std::string& name = run.inputs[static_cast<size_t>(index)];
    std::string up = upper(name);
    if (const FormatRow* row = format_for_prefix(up); row && row->detect_input) return row->detect_input(up);
    run.cur_input_name = name;
    int fd = -1;
    switch (open_input_source(name, fd)) {
    case InputSource::file: break;
    case InputSource::stream: return detect_stream_type(name, fd);
    case InputSource::failed:
        input_not_opened(name, errno);
        return InputKind::unreadable;
    }
    if (const FormatRow* row = format_for_extension(extension_of(name), true)) {
        run.inputs_recognised += 1;
        return row->kind;
    }
    const bool folder = is_directory(name);
    std::FILE* f = folder ? nullptr : std::fopen(name.c_str(), "rb");
    if (!f) {
        input_not_opened(name, folder ? EISDIR : errno);
        return InputKind::unreadable;
    }
    run.inputs_recognised += 1;
    char first[256] = {0};
    size_t n = std::fread(first, 1, sizeof first, f);
    std::rewind(f);
    run.input_file = f;
    return kind_by_content(first, n);
}

void read_input(int index) {
    ErrorsFatalScope warnings(0);
    struct StreamEnd {
        ~StreamEnd() { end_stream_input(); }
    } stream_end;
    // Dates are universal time unless the input's reader says otherwise.
    cur_item.local_date = false;
    cur_item.local_offset = 0;
    // Only the readers that know an item's detail give it one.
    cur_item.detail.clear();
    InputKind kind = detect_input_type(index);
    // Text files keep the store's capacities; the other inputs fill it as
    // far as they go, and each output checks what it can hold.
    store.table_limits = kind == InputKind::text;
    run.cur_input_index = index;
    // The file detection opened (rows found by content) goes to the reader.
    std::FILE* file = run.input_file;
    run.input_file = nullptr;
    if (kind == InputKind::unreadable || kind == InputKind::bad_receiver_request) return;
    const FormatRow* row = format_for_kind(kind);
    if (!row) {
        report_error(11);
        return;
    }
    const std::string& name = run.inputs[static_cast<size_t>(index)];
    if (row->flags & kDatedInput) file = open_dated_input(name);
    row->read(file, name);
}

void detect_output_type(int index) {
    const std::string& name = run.outputs[static_cast<size_t>(index)];
    std::string up = upper(name);
    if (const FormatRow* row = format_for_prefix(up)) {
        run.out.format = row;
        if (row->detect_output) row->detect_output(name, up);
        return;
    }
    run.cur_output_name = name;
    if (name == "-") return;   // the text listing, written before the outputs
    if (const FormatRow* row = format_for_extension(extension_of(name), false)) {
        run.out.format = row;
        return;
    }
    report_error(21);
    outfile_count_failure();   // the run ends with code 4
}

// What an output of a row can hold: the store's own tables but for the
// outputs that take any number of items.
StoreLimits limits_of(const FormatRow& row) {
    if (row.flags & kHoldsAnyStore) return {-1, -1, -1, -1};
    return {};
}

void write_output(int index) {
    int saved = errors_fatal;
    errors_fatal = 0;
    run.out = {};
    detect_output_type(index);
    const FormatRow* row = run.out.format;
    const bool file_kind = row && row->write && row->needs_inputs;
    store.details_wanted = row && (row->flags & kWritesDetails);
    struct DetailsBack {
        ~DetailsBack() { store.details_wanted = true; }
    } details_back;
    if (run.inputs_recognised > 0) {
        if (store.track_count > 0) count_track_segments();
        count_route_points();
        const std::string& name = run.outputs[static_cast<size_t>(index)];
        if (file_kind && store_fits(limits_of(*row), name)) row->write(name);
    } else if (file_kind) {
        // Errors stay warnings for the rest of the run from here on.
        no_input_reported = true;
        report_error(10);
    }
    if (row && row->write && !row->needs_inputs && store_fits(limits_of(*row), run.outputs[static_cast<size_t>(index)]))
        row->write(run.outputs[static_cast<size_t>(index)]);
    errors_fatal = no_input_reported ? 0 : saved;
}

void run_converter(const std::vector<std::string>& words) {
    clear_routes();
    run.track_capacity = 4096;
    if (words.size() <= 1) print_usage();
    // --help and --version, the GNU way, before the option reader sees them.
    if (words.size() == 2 && words[1] == "--help") print_usage();
    if (words.size() == 2 && words[1] == "--version") print_version();
    install_signal_catcher();
    install_memory_handler();

    note_run_start();
    // An output on standard output keeps it to itself: the run's messages
    // go to standard error, and "-o -" is the text listing.
    bool listing_out = false;
    if (output_to_standard_output(words, listing_out)) console_take_stdout(listing_out);

    MemoryPlace place("parse_command_line");
    parse_command_line(words);
    // Track points carry their elevation and the like only for an output that writes it.
    store.track_details_kept = false;
    for (const std::string& name : run.outputs) {
        const FormatRow* row = format_for_prefix(upper(name));
        if (!row) row = format_for_extension(extension_of(name), false);
        if (row && (row->flags & kWritesDetails)) store.track_details_kept = true;
    }
    if (listing_out) run.text_output = 1;

    if (const char* os = std::getenv("OS"); os && upper(os) == "WINDOWS_NT") run.windows_nt = 1;

    if (run.trace_log_requested) {
        run.trace_log = std::fopen(run.trace_log_name.c_str(), "wb");
        if (!run.trace_log) err_printf("Error opening file:'%s'\n", run.trace_log_name.c_str());
    }

    {
        MemoryPlace reading("read_input");
        for (size_t i = 0; i < run.inputs.size(); ++i) read_input(static_cast<int>(i));
    }
    MemoryPlace sorting("sort_and_dedupe");

    if (!run.no_sort && store.waypoints.size() >= 2) {
        sort_and_dedupe(store.waypoints);
        // Waypoints told apart by their full names may share a short one.
        if (long n = make_short_names_unique(store.waypoints); n > 0)
            err_printf("%ld waypoint name%s made unique within six characters\n", n, n == 1 ? "" : "s");
    }
    if (store.proximity.size() >= 2) sort_and_dedupe(store.proximity);

    if (run.outputs_given == 0) run.text_output = 1;

    cur_item.route_mode = false;
    clean_proximity();

    if (store.track_temp_mode) reopen_track_temp_for_reading();

    prepare_outputs();

    MemoryPlace listing("write_text_listing");
    // The listing numbers routes with two digits.
    if (run.text_output && !store_fits({-1, 99, -1, -1}, "The text listing")) run.text_output = 0;
    if (run.text_output) {
        console_listing(true);
        write_listing();
        console_listing(false);
        run.text_output = 0;
    }

    MemoryPlace writing("write_output");
    for (size_t i = 0; i < run.outputs.size(); ++i)
        if (written_first(run.outputs[i])) write_output(static_cast<int>(i));
    if (route_waypoints_dropped()) drop_route_waypoints();
    for (size_t i = 0; i < run.outputs.size(); ++i)
        if (!written_first(run.outputs[i])) write_output(static_cast<int>(i));

    if (run.port_open && finish_hooks.com_close) finish_hooks.com_close();
    close_and_remove_track_temp();
    run.port_open = 0;
    finish(0);
}
