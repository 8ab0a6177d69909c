// SPDX-License-Identifier: MIT
#include "converter/core/options.h"

#include <cstring>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/messages.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/formats/table.h"
#include "converter/text/helpers.h"
#include "platform/converter/console.h"

namespace {

[[noreturn]] void option_failure(const OptionReader& r, const char* what, const std::string& offending,
                                 const std::string& hint = {}) {
    std::string line = (r.words.empty() ? std::string("qarn") : r.words[0]) + what + offending + "\n";
    console_out(line);
    console_out("qarn -h [I|O|D] for help\n");
    console_out(hint);
    console_flush();
    finish(0);
}

// A word as the shell reads it back: quoted unless it is plain.
std::string shell_word(const std::string& word) {
    const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789_@%+=:,./-") == std::string::npos;
    if (plain) return word;
    std::string quoted = "'";
    for (char ch : word) {
        if (ch == '\'') quoted.append("'\\''");
        else quoted.push_back(ch);
    }
    quoted.push_back('\'');
    return quoted;
}

// A device path given where the port's number belongs (word `at` of the
// command line is the path, or ends in it after a port letter: "-1/dev/x"):
// the command line that names the device in the environment instead.
std::string device_path_hint(const OptionReader& r, size_t at, size_t from) {
    const std::string device = r.words[at].substr(from);
    const int port = run.com_port >= 0 && run.com_port <= 3 ? run.com_port + 1 : 1;
    std::string line = fmt("To use %s as COM%d, name it in the environment: QARN_COM%d=", device.c_str(), port, port);
    line.append(shell_word(device)).append(" ").append(shell_word(r.words[0]));
    for (size_t i = 1; i < r.words.size(); ++i) {
        const std::string word = i == at ? r.words[i].substr(0, from) : r.words[i];
        if (!word.empty()) line.append(" ").append(shell_word(word));
    }
    line.push_back('\n');
    return line;
}

bool is_port_letter(const std::string& word) {
    return word.size() == 2 && word[0] == '-' && word[1] >= '1' && word[1] <= '4';
}

// Colour word: R red, G green, Y yellow, B..A black, B..U blue; -1 when bad.
int colour_code(std::string_view word) {
    if (word.empty()) return -1;
    switch (word[0]) {
    case 'R': return 1;
    case 'G': return 3;
    case 'Y': return 4;
    case 'B':
        if (word.size() > 2 && word[2] == 'A') return 0;
        if (word.size() > 2 && word[2] == 'U') return 2;
        return -1;
    default: return -1;
    }
}

bool starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

int size_code(std::string_view w) {
    if (starts(w, "VS")) return 0;
    if (starts(w, "VL")) return 4;
    if (starts(w, "S")) return 1;
    if (starts(w, "M")) return 2;
    if (starts(w, "L")) return 3;
    return -1;
}

int align_code(std::string_view w) {
    if (starts(w, "NW")) return 0;
    if (starts(w, "NE")) return 2;
    if (starts(w, "N")) return 1;
    if (starts(w, "SW")) return 5;
    if (starts(w, "SE")) return 7;
    if (starts(w, "S")) return 6;
    if (starts(w, "W")) return 3;
    if (starts(w, "E")) return 4;
    return -1;
}

int thickness_code(std::string_view w) {
    if (starts(w, "VT")) return 0;
    if (starts(w, "VK")) return 4;
    if (starts(w, "T")) return 1;
    if (starts(w, "M")) return 2;
    if (starts(w, "K")) return 3;
    return -1;
}

int style_code(std::string_view w) {
    if (starts(w, "N")) return 0;
    if (starts(w, "H")) return 1;
    if (starts(w, "*")) return 2;
    return -1;
}

int yes_no(std::string_view w) {
    if (starts(w, "Y")) return 1;
    if (starts(w, "N")) return 0;
    return -1;
}

void add_name(std::vector<std::string>& list, const char* option, const std::string& name) {
    if (list.size() >= static_cast<size_t>(kMaxListNames)) {
        err_printf("Too many names for %s (at most %d): '%s' ignored\n", option, kMaxListNames, name.c_str());
        return;
    }
    list.push_back(name);
}

}  // namespace

int next_option(OptionReader& r, const char* optstring) {
    for (;;) {
        if (r.index >= r.words.size()) return -1;
        const std::string& word = r.words[r.index];
        if (r.pos == 0) {
            if (word == "--") {
                r.index = r.words.size();
                return -1;
            }
            if (word.empty() || word[0] != '-' || word.size() == 1) {
                if (errors_fatal) {
                    // A device path: one under /dev, or any path just after -1 .. -4.
                    const bool device = word.rfind("/dev/", 0) == 0 ||
                                        (word[0] == '/' && r.index > 1 && is_port_letter(r.words[r.index - 1]));
                    option_failure(r, ": illegal option -- ", word.empty() ? std::string() : word.substr(0, 1),
                                   device ? device_path_hint(r, r.index, 0) : std::string());
                }
                // Inside "!" lines such a word is read as letters from its second character on.
                if (word.size() <= 1) {
                    r.index += 1;
                    continue;
                }
            }
            r.pos = 1;
        }
        char c = word[r.pos++];
        const char* entry = (c != ':' && c != '\0') ? std::strchr(optstring, c) : nullptr;
        bool last = r.pos >= word.size();
        if (!entry) {
            if (errors_fatal) {
                // "-1/dev/ttyUSB0": a path glued to the port's letter.
                const bool device = c == '/' && r.pos == 3 && is_port_letter(word.substr(0, 2));
                option_failure(r, ": illegal option -- ", std::string(1, c),
                               device ? device_path_hint(r, r.index, 2) : std::string());
            }
            if (last) { r.index += 1; r.pos = 0; }
            r.letter = c;
            return '?';
        }
        if (entry[1] == ':') {
            if (!last) {
                r.arg = word.substr(r.pos);
                r.index += 1;
            } else if (r.index + 1 < r.words.size()) {
                r.arg = r.words[r.index + 1];
                r.index += 2;
            } else {
                r.index = r.words.size();
                r.pos = 0;
                r.letter = c;
                if (errors_fatal) option_failure(r, ": option requires an argument -- ", std::string(1, c));
                return ':';
            }
            r.pos = 0;
            return c;
        }
        if (last) { r.index += 1; r.pos = 0; }
        r.arg.clear();
        return c;
    }
}

void parse_w_option(const std::string& arg) {
    ErrorsFatalScope warnings(0);
    std::string a = upper(arg);
    char first = a.empty() ? '\0' : a[0];
    std::string_view rest = a.size() > 2 ? std::string_view(a).substr(2) : std::string_view();
    char target = a.size() > 1 ? a[1] : '\0';
    switch (first) {
    case 'A': {
        int code = align_code(std::string_view(a).substr(1));
        if (code < 0) report_error(5);
        else cur_item.text_align = code;
        break;
    }
    case 'C': {
        int code = colour_code(rest);
        if (code < 0) report_error(1);
        else if (target == 'O') cur_item.obj_colour = code;
        else if (target == 'T') cur_item.text_colour = code;
        else report_error(2);
        break;
    }
    case 'S': {
        int code = size_code(rest);
        if (code < 0) report_error(3);
        else if (target == 'O') cur_item.obj_size = code;
        else if (target == 'T') cur_item.text_size = code;
        else report_error(4);
        break;
    }
    case 'D': run.default_icon = static_cast<int>(parse_int(std::string_view(a).substr(1))); break;
    case 'Y': run.sa_waypoints = 1; break;
    case 'N': run.sa_waypoints = 0; break;
    default: out_printf("Illegal -w param: %s\n", a.c_str()); break;
    }
}

void parse_line_option(const std::string& arg, bool track) {
    ErrorsFatalScope warnings(0);
    std::string a = upper(arg);
    std::string_view v(a);
    char first = a.empty() ? '\0' : a[0];
    if (track) {
        if (int yn = yes_no(v); yn >= 0) { run.sa_tracks = yn; return; }
    } else {
        if (int yn = yes_no(v); yn >= 0) { run.sa_routes = yn; return; }
        int* target = nullptr;
        int yn = -1;
        if (starts(v, "0W")) { target = &run.sa_route0_wpts; yn = yes_no(v.substr(2)); }
        else if (starts(v, "0L")) { target = &run.sa_route0_l; yn = yes_no(v.substr(2)); }
        else if (starts(v, "0")) { target = &run.sa_route0_lines; yn = yes_no(v.substr(1)); }
        else if (starts(v, "W")) { target = &run.sa_route_wpts; yn = yes_no(v.substr(1)); }
        if (target) {
            if (yn < 0) report_error(22, arg.c_str());
            else *target = yn;
            return;
        }
    }
    int& colour = track ? cur_item.track_colour : cur_item.route_colour;
    int& thickness = track ? cur_item.track_thickness : cur_item.route_thickness;
    int& style = track ? cur_item.track_style : cur_item.route_style;
    std::string_view value = a.empty() ? v : v.substr(1);
    int code;
    switch (first) {
    case 'C':
        if ((code = colour_code(value)) < 0) report_error(19);
        else colour = code;
        break;
    case 'T':
        if ((code = thickness_code(value)) < 0) report_error(18);
        else thickness = code;
        break;
    case 'S':
        if ((code = style_code(value)) < 0) report_error(17);
        else style = code;
        break;
    default: break;   // other letters change nothing
    }
}

void parse_p_option(const std::string& arg) {
    ErrorsFatalScope warnings(0);
    std::string a = upper(arg);
    std::string_view v(a);
    char first = a.empty() ? '\0' : a[0];
    std::string_view value = a.empty() ? v : v.substr(1);
    int code = 0;
    int* target = nullptr;
    switch (first) {
    case 'Y': run.sa_circles = 1; return;
    case 'N': run.sa_circles = 0; return;
    case 'C': code = colour_code(value); target = &cur_item.circle_colour; break;
    case 'A': code = colour_code(value); target = &cur_item.circle_area_colour; break;
    case 'T': code = thickness_code(value); target = &cur_item.circle_thickness; break;
    case 'S': code = style_code(value); target = &cur_item.circle_style; break;
    case 'F': code = yes_no(value); target = &cur_item.circle_fill; break;
    case 'L': code = yes_no(value); target = &cur_item.circle_label; break;
    default: return;   // other letters (such as the width "w" of listings) change nothing
    }
    if (code < 0) report_error(20);
    else *target = code;
}

void parse_port_option(const std::string& arg) {
    std::string a = arg;
    trim(a);
    for (char& ch : a) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = a.find(',', start);
        fields.push_back(a.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (fields.size() < 3 || fields[0].empty() || fields[1].empty() || fields[2].empty()) {
        report_error(9);
        return;
    }
    long port = parse_int(fields[0]);
    if (port < 1 || port > 4) {
        report_error(15);
        return;
    }
    run.com_port = static_cast<int>(port - 1);
    unsigned long address = 0;
    const std::string& io = fields[1];
    if (io.size() > 1 && io[0] == '0' && io[1] == 'x') {
        for (size_t i = 2; i < io.size() && address <= 0xFFFFFFul; ++i) {
            char ch = io[i];
            int digit = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
            if (digit < 0) break;
            address = address * 16 + static_cast<unsigned long>(digit);
        }
    } else {
        long d = parse_int(io);
        address = d < 0 ? 0 : static_cast<unsigned long>(d);
    }
    run.port_io_address = static_cast<unsigned>(address & 0xFFFFFFFFul);
    long irq = parse_int(fields[2]);
    if (irq < 3 || irq > 15) {
        report_error(9);
        return;
    }
    run.port_irq = static_cast<int>(irq);
    run.custom_port = 1;
}

void add_input(const std::string& arg) {
    MemoryPlace place("push_files");
    // A receiver name: one input per request letter.
    const FormatRow* receiver = format_for_prefix(upper(arg));
    if (!receiver || !receiver->requests) {
        add_name(run.inputs, "-i", arg);
        return;
    }
    const size_t prefix = std::strlen(receiver->prefix);
    std::string rest = upper(std::string_view(arg).substr(prefix));
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        std::string name = std::string(receiver->prefix) + c;
        if (c == 'P') {
            while (i + 1 < rest.size() && rest[i + 1] <= '9') name += rest[++i];
        } else if (!std::strchr(receiver->requests, c) || c == '\0') {
            err_printf("'-i %s' is not a valid G45 input command.\n", name.c_str());
        }
        add_name(run.inputs, "-i", name);
    }
}

void add_output(const std::string& arg) {
    if (run.outputs.size() >= static_cast<size_t>(kMaxListNames)) {
        add_name(run.outputs, "-o", arg);   // reports and refuses
        return;
    }
    run.outputs_given += 1;
    add_name(run.outputs, "-o", arg);
}

void apply_option(int letter, const std::string& arg, bool option_line) {
    switch (letter) {
    case '1': case '2': case '3': case '4': run.com_port = letter - '1'; break;
    case '5': parse_port_option(arg); break;
    case 'a': case 'A': run.text_output += 1; run.outputs_given += 1; break;
    case 'b': case 'B': {
        int yn = yes_no(upper(std::string_view(arg).substr(0, 1)));
        if (yn < 0) {
            report_error(23, arg.c_str());
            break;
        }
        run.sa_waypoints = run.sa_tracks = run.sa_routes = run.sa_circles = run.sa_route_wpts =
            run.sa_route0_lines = run.sa_route0_wpts = yn;
        if (option_line) run.sa_route0_l = yn;
        break;
    }
    case 'c': case 'C': {
        double value = parse_deg_min(arg);
        if (run.map_center_lat == 1000.0) run.map_center_lat = value;
        else run.map_center_lon = value;
        break;
    }
    case 'd': case 'D': run.track_distances += 1; break;
    case 'e': case 'E': run.no_attribute_lines = 1; break;
    case 'f': case 'F': {
        long n = parse_int(arg);
        run.track_capacity = n;
        if (n == 0) {
            if (!open_track_temp_for_writing()) {
                out_printf("Cannot open track temp file, reverting to internal\n");
                run.track_capacity = 4096;
            }
        } else {
            close_and_remove_track_temp();
        }
        break;
    }
    case 'g': case 'G': run.sa_grid = 0; break;
    case 'h': case 'H': {
        char which = arg.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(arg[0])));
        if (which == 'I') print_input_help();
        if (which == 'O') print_output_help();
        if (which == 'D') print_symbol_codes();
        print_usage();
    }
    case 'i': case 'I': add_input(arg); break;
    case 'm': case 'M': run.map_magnitude = static_cast<int>(parse_int(arg)); break;
    case 'n': case 'N': run.no_name_desc += 1; break;
    case 'o': case 'O': add_output(arg); break;
    case 'p': case 'P': parse_p_option(arg); break;
    case 'q': case 'Q': cur_item.text_removal = static_cast<int>(parse_int(arg)); break;
    case 'r': case 'R': parse_line_option(arg, false); break;
    case 's': case 'S': run.no_sort = 1; break;
    case 't': case 'T': parse_line_option(arg, true); break;
    case 'u': case 'U': run.use_names = 0; break;
    case 'v': case 'V': run.port_stats += 1; break;
    case 'w': case 'W': parse_w_option(arg); break;
    case 'z': case 'Z': run.trace_log_name = arg; run.trace_log_requested = true; break;
    default: break;   // '?' and ':' of "!" lines are ignored
    }
}

void parse_command_line(const std::vector<std::string>& words) {
    OptionReader reader;
    reader.words = words;
    int letter;
    while ((letter = next_option(reader, kCommandOptions)) != -1) apply_option(letter, reader.arg, false);
}
