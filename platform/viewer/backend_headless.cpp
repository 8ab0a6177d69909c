// SPDX-License-Identifier: MIT
// The headless backend: no window. Input comes from a script (VELTRANO_SCRIPT,
// or the file named by VELTRANO_SCRIPT_FILE), time is virtual so that waits
// cost nothing, every text drawn and every event of note is written to the
// log named by VELTRANO_LOG ("-" for standard error), and the framebuffer is
// written as a PNG to VELTRANO_PNG when graphics close and at each "shot".
//
// The script is a list of words, "#" starting a comment to the end of a line:
//   F1 .. F10, Shift-F1, Ctrl-F1, Alt-F1 .. Alt-F10, Up, Down, Left, Right,
//   Ctrl-Left, Ctrl-Right, Home, End, PgUp, PgDn, Ctrl-Home, Ctrl-End,
//   Ctrl-PgUp, Ctrl-PgDn, Ins, Del, Enter, Esc, Backspace, Tab, Space
//                      a key (BIOS codes: 0 and the scan code for extended keys)
//   "text"             the characters of the text typed one by one (\" \\ inside)
//   code N             one raw key code (decimal or 0x..)
//   move X Y           the mouse moves to (X, Y)
//   click X Y          the mouse moves to (X, Y) and the left button is released there
//   wait S             S seconds of virtual time pass with no input
//   polls N            the next N key checks that wait find nothing
//   idle S             S seconds of real time pass with no input (for benchmarks)
//   shot FILE          the framebuffer is written to FILE as a PNG
//   close              the window's close button is pressed (no key)
// Input is handed to the program one item at a time, at a key check: the
// next item comes only when the previous key or click has been read. When
// the script is used up and the program waits for input, the run ends with
// exit status 2 ("end of script" in the log).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/viewer/backend.h"
#include "platform/viewer/textformat.h"

namespace {

enum class Kind { key, move, click, wait, polls, idle, shot, close };

struct ScriptItem {
    Kind kind = Kind::key;
    std::vector<std::uint8_t> bytes;
    int x = 0;
    int y = 0;
    double seconds = 0;
    long count = 0;
    std::string text;  // the item as written, or the PNG path
};

using Clock = std::chrono::steady_clock;

struct HeadlessState {
    std::vector<ScriptItem> items;
    std::size_t next = 0;
    double virtualMs = 0;
    double dueMs = 0;
    long pollsLeft = 0;
    bool idling = false;
    Clock::time_point idleUntil;
    std::FILE* log = nullptr;
    std::string pngPath;
    bool open = false;
};

HeadlessState& hs() {
    static HeadlessState state;
    return state;
}

void logLine(const std::string& line) {
    std::FILE* f = hs().log;
    if (f == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
    std::fflush(f);
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += std::string("\\") + static_cast<char>(c);
        else if (c == '\n')
            out += "\\n";
        else if (c < 32 || c > 126)
            out += formatText("\\x%02x", c);
        else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

[[noreturn]] void scriptError(const std::string& message) {
    std::fprintf(stderr, "veltrano: headless script: %s\n", message.c_str());
    std::exit(2);
}

bool equalNoCase(const std::string& a, const char* b) {
    std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The BIOS bytes of a named key; empty when the name is not a key.
std::vector<std::uint8_t> keyBytes(const std::string& name) {
    struct Named {
        const char* name;
        int code;  // below 256: a character; 256 + n: the extended key n
    };
    static const Named named[] = {
        {"Up", 256 + 0x48},         {"Down", 256 + 0x50},      {"Left", 256 + 0x4B},
        {"Right", 256 + 0x4D},      {"Ctrl-Left", 256 + 0x73}, {"Ctrl-Right", 256 + 0x74},
        {"Home", 256 + 0x47},       {"End", 256 + 0x4F},       {"PgUp", 256 + 0x49},
        {"PgDn", 256 + 0x51},       {"Ctrl-Home", 256 + 0x77}, {"Ctrl-End", 256 + 0x75},
        {"Ctrl-PgUp", 256 + 0x84},  {"Ctrl-PgDn", 256 + 0x76}, {"Ins", 256 + 0x52},
        {"Del", 256 + 0x53},        {"Enter", 13},             {"Esc", 27},
        {"Backspace", 8},           {"Tab", 9},                {"Space", 32},
    };
    for (const Named& n : named) {
        if (!equalNoCase(name, n.name)) continue;
        if (n.code < 256) return {static_cast<std::uint8_t>(n.code)};
        return {0, static_cast<std::uint8_t>(n.code - 256)};
    }
    static const struct {
        const char* prefix;
        int base;
    } functionKeys[] = {{"F", 0x3B}, {"Shift-F", 0x54}, {"Ctrl-F", 0x5E}, {"Alt-F", 0x68}};
    for (const auto& f : functionKeys) {
        for (int i = 1; i <= 10; ++i) {
            if (equalNoCase(name, formatText("%s%d", f.prefix, i).c_str()))
                return {0, static_cast<std::uint8_t>(f.base + i - 1)};
        }
    }
    return {};
}

std::vector<std::string> splitWords(const std::string& script) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < script.size()) {
        char c = script[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';') {
            ++i;
        } else if (c == '#') {
            while (i < script.size() && script[i] != '\n') ++i;
        } else if (c == '"') {
            std::string word = "\"";
            ++i;
            bool closed = false;
            while (i < script.size()) {
                char d = script[i++];
                if (d == '\\' && i < script.size()) {
                    word.push_back(script[i++]);
                } else if (d == '"') {
                    closed = true;
                    break;
                } else {
                    word.push_back(d);
                }
            }
            if (!closed) scriptError("a quoted text is not closed");
            words.push_back(word);
        } else {
            std::string word;
            while (i < script.size() && script[i] != ' ' && script[i] != '\t' && script[i] != '\n' &&
                   script[i] != '\r' && script[i] != ';')
                word.push_back(script[i++]);
            words.push_back(word);
        }
    }
    return words;
}

double numberWord(const std::vector<std::string>& words, std::size_t& i, const char* what) {
    if (i + 1 >= words.size()) scriptError(formatText("%s needs a number", what));
    const std::string& w = words[++i];
    char* end = nullptr;
    double value = std::strtod(w.c_str(), &end);
    if (w.empty() || end == nullptr || *end != '\0') scriptError(formatText("%s: \"%s\" is not a number", what, w.c_str()));
    return value;
}

std::vector<ScriptItem> parseScript(const std::string& script) {
    std::vector<ScriptItem> items;
    std::vector<std::string> words = splitWords(script);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        ScriptItem item;
        item.text = w;
        if (!w.empty() && w[0] == '"') {
            for (std::size_t k = 1; k < w.size(); ++k) {
                ScriptItem ch;
                ch.kind = Kind::key;
                ch.bytes = {static_cast<std::uint8_t>(w[k])};
                ch.text = quoted(std::string(1, w[k]));
                items.push_back(ch);
            }
            continue;
        }
        if (w == "move" || w == "click") {
            item.kind = w == "move" ? Kind::move : Kind::click;
            item.x = static_cast<int>(numberWord(words, i, w.c_str()));
            item.y = static_cast<int>(numberWord(words, i, w.c_str()));
            item.text = formatText("%s %d %d", w.c_str(), item.x, item.y);
        } else if (w == "wait" || w == "idle") {
            item.kind = w == "wait" ? Kind::wait : Kind::idle;
            item.seconds = numberWord(words, i, w.c_str());
        } else if (w == "polls") {
            item.kind = Kind::polls;
            item.count = static_cast<long>(numberWord(words, i, "polls"));
        } else if (w == "code") {
            if (i + 1 >= words.size()) scriptError("code needs a number");
            long value = std::strtol(words[++i].c_str(), nullptr, 0);
            if (value < 0 || value > 255) scriptError("code must lie in 0 to 255");
            item.kind = Kind::key;
            item.bytes = {static_cast<std::uint8_t>(value)};
            item.text = formatText("code %ld", value);
        } else if (w == "close") {
            item.kind = Kind::close;
        } else if (w == "shot") {
            if (i + 1 >= words.size()) scriptError("shot needs a file name");
            item.kind = Kind::shot;
            item.text = words[++i];
        } else {
            item.kind = Kind::key;
            item.bytes = keyBytes(w);
            if (item.bytes.empty()) scriptError(formatText("unknown word \"%s\"", w.c_str()));
        }
        items.push_back(item);
    }
    return items;
}

std::string readWholeFile(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) scriptError(formatText("cannot open %s", path));
    std::string data;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
    std::fclose(f);
    return data;
}

void writePng(const std::string& path) {
    std::string error;
    if (writeScreenPng(path, error))
        logLine("png " + path);
    else
        logLine("png failed: " + error);
}

[[noreturn]] void endOfScript() {
    logLine("end of script");
    HeadlessState& s = hs();
    if (s.open && !s.pngPath.empty()) writePng(s.pngPath);
    std::fflush(stdout);
    std::exit(2);
}

void headlessStart() {
    HeadlessState& s = hs();
    const char* logPath = std::getenv("VELTRANO_LOG");
    if (logPath != nullptr && *logPath != '\0') {
        s.log = std::strcmp(logPath, "-") == 0 ? stderr : std::fopen(logPath, "wb");
        if (s.log == nullptr) scriptError(formatText("cannot create the log %s", logPath));
    }
    const char* png = std::getenv("VELTRANO_PNG");
    if (png != nullptr) s.pngPath = png;
    std::string script;
    const char* file = std::getenv("VELTRANO_SCRIPT_FILE");
    if (file != nullptr && *file != '\0') script = readWholeFile(file);
    const char* text = std::getenv("VELTRANO_SCRIPT");
    if (text != nullptr) script += std::string("\n") + text;
    s.items = parseScript(script);
}

bool headlessDetect(std::string& /*errorText*/) { return true; }

bool headlessOpen(std::string& /*errorText*/) {
    hs().open = true;
    logLine("graphics open 640x480");
    return true;
}

void headlessClose() {
    HeadlessState& s = hs();
    if (!s.pngPath.empty()) writePng(s.pngPath);
    s.open = false;
    logLine("graphics close");
}

// Lets time pass in a key check that found nothing: virtual time, or real
// time while an "idle" item runs.
void passTime(int timeoutMs) {
    HeadlessState& s = hs();
    double step = timeoutMs < 0 ? 1.0 : timeoutMs;
    if (s.idling) {
        Clock::time_point now = Clock::now();
        if (now >= s.idleUntil) {
            s.idling = false;
            return;
        }
        auto remaining = s.idleUntil - now;
        auto wanted = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::milli>(idleTimeoutMs(static_cast<int>(step))));
        std::this_thread::sleep_for(timeoutMs < 0 ? remaining : std::min(remaining, wanted));
        s.virtualMs += std::chrono::duration<double, std::milli>(Clock::now() - now).count();
        return;
    }
    if (timeoutMs < 0 && s.dueMs > s.virtualMs)
        s.virtualMs = s.dueMs;
    else
        s.virtualMs += step;
}

void headlessPump(int timeoutMs) {
    HeadlessState& s = hs();
    InputState& in = inputState();
    // Script items are handed over only by the checks that wait (the key
    // checks), so that the log shows each one where the program takes it.
    if (timeoutMs == 0) return;
    while (true) {
        bool busy = !in.keys.empty() || in.leftReleases > 0 || in.closeRequested;
        if (busy) return;
        if (s.idling || s.virtualMs < s.dueMs) {
            passTime(timeoutMs);
            if (s.idling || s.virtualMs < s.dueMs) return;
            continue;
        }
        if (s.pollsLeft > 0) {
            s.pollsLeft -= 1;
            s.virtualMs += 1;
            return;
        }
        if (s.next >= s.items.size()) endOfScript();
        const ScriptItem& item = s.items[s.next++];
        switch (item.kind) {
        case Kind::key:
            for (std::uint8_t b : item.bytes) in.keys.push_back(b);
            logLine("input " + item.text);
            return;
        case Kind::click:
            logLine("input " + item.text);
            pushLeftRelease(item.x, item.y);
            return;
        case Kind::move:
            noteInput();
            in.mouseX = item.x;
            in.mouseY = item.y;
            logLine("input " + item.text);
            break;
        case Kind::wait:
            s.dueMs = s.virtualMs + item.seconds * 1000.0;
            break;
        case Kind::polls:
            s.pollsLeft = item.count;
            break;
        case Kind::idle:
            s.idling = true;
            s.idleUntil = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(item.seconds));
            break;
        case Kind::shot:
            writePng(item.text);
            break;
        case Kind::close:
            logLine("input close");
            pushCloseRequest();
            return;
        }
    }
}

void headlessSleep(double seconds) { hs().virtualMs += seconds * 1000.0; }

void headlessWarp(int /*x*/, int /*y*/) {}

const char* fontName(TextFont f) {
    switch (f) {
    case triplexFont: return "triplex";
    case smallFont: return "small";
    default: return "bitmap";
    }
}

void headlessText(const DrawnText& t) {
    if (hs().log == nullptr) return;
    static const char* const horizontal[] = {"left", "centre", "right"};
    static const char* const vertical[] = {"bottom", "centre", "top"};
    logLine(formatText("text %d %d colour %d %s %d %s %s ", t.x, t.y, t.colour, fontName(t.font), t.size,
                       horizontal[static_cast<int>(t.horizontal)], vertical[static_cast<int>(t.vertical)]) +
            quoted(t.text));
}

void headlessNote(const std::string& line) { logLine(line); }

}  // namespace

const Backend headlessBackend = {
    "headless", headlessStart, headlessDetect, headlessOpen, headlessClose, headlessPump,
    headlessSleep, headlessWarp, headlessText, headlessNote,
};
