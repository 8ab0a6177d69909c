#include "converter/core/run.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/messages.h"
#include "converter/core/options.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/formats/columns.h"
#include "converter/formats/fugawi.h"
#include "converter/formats/gpl.h"
#include "converter/formats/lowrance.h"
#include "converter/formats/navigate.h"
#include "converter/formats/streetatlas.h"
#include "converter/gps/gps.h"
#include "converter/text/helpers.h"
#include "converter/text/reader.h"
#include "converter/text/writer.h"
#include "platform/converter/clock.h"

namespace {

bool no_input_reported = false;

// Upper-cased extension (with its dot) of the file-name part of a path.
std::string extension_of(const std::string& name) {
    size_t slash = name.find_last_of('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot < base) return std::string();
    return upper(std::string_view(name).substr(dot));
}

// Opens the current input for a binary reader and puts the file's date and
// time into cur_item, which the reader uses for items without dates.
std::FILE* open_dated_input() {
    std::FILE* f = std::fopen(run.cur_input_name.c_str(), "rb");
    if (!f) {
        err_printf("Can't open file '%s'\n", run.cur_input_name.c_str());
        finish(8);
    }
    uint16_t date = 0, time = 0;
    if (!file_packed_datetime(run.cur_input_name, date, time)) {
        std::fclose(f);
        err_printf("File time err, File:%s\n", run.cur_input_name.c_str());
        finish(7);
    }
    set_item_date(date, time);
    return f;
}

bool is_directory(const std::string& name) {
    struct stat st{};
    return stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool contains_low(const std::string& name) { return upper(name).find(".LOW") != std::string::npos; }

}  // namespace


void set_item_date(uint16_t date, uint16_t time) {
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
}

std::FILE* open_output_file(const char* mode) {
    std::FILE* f = std::fopen(run.cur_output_name.c_str(), mode);
    if (!f) report_error(26);
    return f;
}

int detect_input_type(int index) {
    const std::string& name = run.inputs[static_cast<size_t>(index)];
    std::string up = upper(name);
    if (up.compare(0, 3, "G45") == 0) {
        run.inputs_recognised += 1;
        if (!run.receiver_identified) {
            if (!run.port_open) open_gps_port();
            request_receiver_id();
        }
        char c = up.size() > 3 ? up[3] : '\0';
        static const char letters[] = "TWRDIPAXV";
        const char* hit = c ? std::strchr(letters, c) : nullptr;
        if (!hit) {
            run.inputs_recognised -= 1;
            return 99;
        }
        run.gps_request = static_cast<int>(hit - letters) + 1;
        if (c == 'P') {
            long n = parse_int(std::string_view(up).substr(4));
            run.gps_interval = static_cast<int32_t>(n < 0 ? 0 : n > 0x7fffffffL ? 0x7fffffffL : n);
        }
        return 2;
    }
    run.cur_input_name = name;
    std::string ext = extension_of(name);
    static const struct { const char* ext; int type; } kinds[] = {
        {".SA3", 3}, {".SA4", 6}, {".SA5", 12}, {".LOW", 7},
        {".CLG", 5}, {".FTR", 11}, {".FWP", 10}, {".GPL", 8}};
    for (const auto& k : kinds) {
        if (ext == k.ext) {
            run.inputs_recognised += 1;
            return k.type;
        }
    }
    std::FILE* f = is_directory(name) ? nullptr : std::fopen(name.c_str(), "rb");
    if (!f) {
        err_printf("Error opening input file:'%s'\n", name.c_str());
        return 0;
    }
    run.inputs_recognised += 1;
    char first[256] = {0};
    size_t n = std::fread(first, 1, 4, f);
    std::rewind(f);
    run.input_file = f;
    return n == 4 && std::memcmp(first, "****", 4) == 0 ? 4 : 1;
}

void read_input(int index) {
    ErrorsFatalScope warnings(0);
    int type = detect_input_type(index);
    run.cur_input_index = index;
    std::FILE* f = nullptr;
    switch (type) {
    case 0:
    case 99: break;
    case 1:
        read_text_file(run.input_file);
        run.input_file = nullptr;
        break;
    case 2:
        open_gps_port();
        gps_download();
        if (!run.data_read_printed && run.receiver_identified && run.text_output &&
            (!store.waypoints.empty() || !store.proximity.empty() || store.track_count > 0)) {
            out_printf("# Data read from : %s\n", receiver_description().c_str());
            run.data_read_printed = 1;
        }
        if (run.port_stats) print_port_stats();
        break;
    case 3:
    case 6:
    case 12:
        f = open_dated_input();
        if (check_sa_header(f, run.cur_input_name) != -1) read_sa_items(f, type);
        f = nullptr;   // the reader (or the failed header check) closes it
        break;
    case 4: {
        std::FILE* almanac = run.input_file;
        run.input_file = nullptr;
        if (!run.port_open) open_gps_port();
        doSAlmanac(almanac);
        break;
    }
    case 5: read_routes_clg(); break;
    case 7:
        f = std::fopen(run.cur_input_name.c_str(), "rb");
        if (!f) {
            err_printf("Can't open file '%s'\n", run.cur_input_name.c_str());
            finish(8);
        }
        read_lowrance(f);
        break;
    case 8:
        read_gpl(open_dated_input());
        break;
    case 10:
        read_fugawi_waypoints(open_dated_input());
        break;
    case 11:
        read_fugawi_track(open_dated_input());
        break;
    default: report_error(11); break;
    }
    if (f) std::fclose(f);   // readers of type 7 leave the file to the dispatcher
}

void detect_output_type(int index) {
    const std::string& name = run.outputs[static_cast<size_t>(index)];
    std::string up = upper(name);
    if (up.compare(0, 3, "G45") == 0) {
        run.out.gps = true;
        if (!run.receiver_identified) {
            if (!run.port_open) open_gps_port();
            request_receiver_id();
        }
        char c = up.size() > 3 ? up[3] : '\0';
        if (c == '\0') {
            // plain upload
        } else if (c == 'O') {
            run.power_off_count += 1;
        } else if (c == 'L') {
            run.light_level = static_cast<int>(parse_int(std::string_view(up).substr(4)));
        } else if (c == 'C') {
            run.contrast = static_cast<int>(parse_int(std::string_view(up).substr(4)));
        } else {
            err_printf("'-o %s' is not a valid g45 output command.\n", name.c_str());
        }
        return;
    }
    run.cur_output_name = name;
    std::string ext = extension_of(name);
    auto& o = run.out;
    if (ext == ".SA3") o.sa3 = true;
    else if (ext == ".SA4") o.sa4 = true;
    else if (ext == ".SA5") o.sa5 = true;
    else if (ext == ".LOW") o.low = true;
    else if (ext == ".PRJ") o.prj = true;
    else if (ext == ".X80") o.x80 = true;
    else if (ext == ".G64") o.g64 = true;
    else if (ext == ".CLG") o.clg = true;
    else if (ext == ".FWP") o.fwp = true;
    else if (ext == ".FTR") o.ftr = true;
    else if (ext == ".WTT") o.wtt = true;
    else if (ext == ".GPL") o.gpl = true;
    else report_error(21);
}

void write_output(int index) {
    int saved = errors_fatal;
    errors_fatal = 0;
    run.out = {};
    detect_output_type(index);
    const auto& o = run.out;
    bool file_kind = o.sa3 || o.sa4 || o.sa5 || o.g64 || o.prj || o.x80 || o.low || o.clg || o.fwp ||
                     o.ftr || o.wtt || o.gpl;
    bool wrote = false;
    if (run.inputs_recognised > 0) {
        if (store.track_count > 0) count_track_segments();
        count_route_points();
        wrote = file_kind;
        if (o.sa3) {
            run.writing_sa3 = true;
            write_sa3();
            run.writing_sa3 = false;
        } else if (o.sa4 || o.sa5) write_sa4();
        else if (o.g64) write_g64();
        else if (o.prj) write_prj();
        else if (o.x80) write_x80();
        else if (o.low) write_lowrance();
        else if (o.clg) write_routes_clg();
        else if (o.fwp) write_fugawi_waypoints();
        else if (o.ftr) write_fugawi_track();
        else if (o.wtt) write_wtt();
        else if (o.gpl) write_gpl();
    } else if (file_kind) {
        // Errors stay warnings for the rest of the run from here on.
        no_input_reported = true;
        report_error(10);
    }
    if (!wrote && o.gps) gps_upload();
    errors_fatal = no_input_reported ? 0 : saved;
}

void run_converter(const std::vector<std::string>& words) {
    for (auto& route : store.routes)
        for (auto& slot : route) slot.clear();
    run.track_capacity = 4096;
    if (words.size() <= 1) print_usage();
    install_signal_catcher();

    parse_command_line(words);

    if (const char* os = std::getenv("OS"); os && upper(os) == "WINDOWS_NT") run.windows_nt = 1;

    if (run.trace_log_requested) {
        run.trace_log = std::fopen(run.trace_log_name.c_str(), "wb");
        if (!run.trace_log) err_printf("Error opening file:'%s'\n", run.trace_log_name.c_str());
    }

    for (size_t i = 0; i < run.inputs.size(); ++i) read_input(static_cast<int>(i));

    if (!run.no_sort && store.waypoints.size() >= 2) sort_and_dedupe(store.waypoints);
    if (store.proximity.size() >= 2) sort_and_dedupe(store.proximity);

    if (run.outputs_given == 0) run.text_output = 1;

    cur_item.route_mode = false;
    clean_proximity();

    if (store.track_temp_mode) reopen_track_temp_for_reading();

    compute_map_extent();

    if (run.text_output) {
        reset_attribute_lines();
        write_text_listing();
        run.text_output = 0;
    }

    for (size_t i = 0; i < run.outputs.size(); ++i)
        if (contains_low(run.outputs[i])) write_output(static_cast<int>(i));
    if (!run.lowrance_output_given && run.sa34_output_given) drop_route_waypoints();
    for (size_t i = 0; i < run.outputs.size(); ++i)
        if (!contains_low(run.outputs[i])) write_output(static_cast<int>(i));

    if (run.port_open && finish_hooks.com_close) finish_hooks.com_close();
    close_and_remove_track_temp();
    run.port_open = 0;
    finish(0);
}
