// SPDX-License-Identifier: MIT
#include "tests/viewer/support.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>
#include <png.h>

#include "platform/viewer/graphics.h"
#include "viewer/ui/viewer_state.h"

extern char** environ;

// The in-process backend: headless, with a short script that the input test
// reads, and a log of its own. Set before main, before any platform call.
namespace {

struct InProcessSetup {
    InProcessSetup() {
        std::string log = "/tmp/veltrano-tests-" + std::to_string(getpid()) + ".log";
        setenv("VELTRANO_BACKEND", "headless", 1);
        setenv("VELTRANO_LOG", log.c_str(), 1);
        setenv("VELTRANO_SCRIPT", "F1 Alt-F4 Ctrl-Left Shift-F2 \"a Z\" Enter Esc Backspace code 0x85 click 100 200 Down", 1);
        unsetenv("VELTRANO_SCRIPT_FILE");
        unsetenv("VELTRANO_PNG");
        unsetenv("VELTRANO_CDROM");
        unsetenv("VELTRANO_FONT_DIR");
        path = log;
    }
    std::string path;
};

InProcessSetup& setup() {
    static InProcessSetup s;
    return s;
}

// Runs the setup during static initialisation.
const bool setupDone = (setup(), true);

class RemoveLog : public ::testing::Environment {
public:
    void TearDown() override { std::remove(setup().path.c_str()); }
};
::testing::Environment* const removeLog = ::testing::AddGlobalTestEnvironment(new RemoveLog);

}  // namespace

TempFolder::TempFolder() {
    char pattern[] = "/tmp/veltrano-test-XXXXXX";
    char* made = mkdtemp(pattern);
    if (made != nullptr) path = made;
}

TempFolder::~TempFolder() {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

void writeFile(const std::string& path, const std::string& content) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

std::string readFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return std::string();
    std::string data;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
    std::fclose(f);
    return data;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void setFileDay(const std::string& path, int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    utimbuf times{};
    times.actime = times.modtime = std::mktime(&t);
    ::utime(path.c_str(), &times);
}

namespace {

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

bool startsWithName(const std::string& entry, const std::string& name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

}  // namespace

ViewerRun runViewer(const std::string& folder, const std::string& script, const std::vector<std::string>& extraEnv,
                    const std::vector<std::string>& args) {
    ViewerRun run;
    std::string runDir = folder + "/.run";
    ::mkdir(runDir.c_str(), 0777);
    ::mkdir((folder + "/home").c_str(), 0777);
    std::string logPath = runDir + "/log", outPath = runDir + "/out", errPath = runDir + "/err";
    std::remove(logPath.c_str());

    std::vector<std::string> env;
    static const char* const dropped[] = {"DISPLAY", "WAYLAND_DISPLAY", "HOME", "XDG_DATA_HOME"};
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        if (entry.rfind("VELTRANO_", 0) == 0) continue;
        bool drop = false;
        for (const char* d : dropped) drop = drop || startsWithName(entry, d);
        if (!drop) env.push_back(entry);
    }
    env.push_back("VELTRANO_BACKEND=headless");
    env.push_back("VELTRANO_LOG=" + logPath);
    env.push_back("VELTRANO_SCRIPT=" + script);
    env.push_back("HOME=" + folder + "/home");
    env.push_back("XDG_DATA_HOME=" + folder + "/data");
    for (const std::string& extra : extraEnv) {
        std::string name = extra.substr(0, extra.find('='));
        for (std::size_t i = 0; i < env.size(); ++i) {
            if (startsWithName(env[i], name)) {
                env.erase(env.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        if (extra.size() > name.size() + 1) env.push_back(extra);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::string program = VELTRANO_PROGRAM;
    std::vector<std::string> arguments = args;
    std::vector<char*> argv{program.data()};
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return run;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return run;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    run.log = splitLines(readFile(logPath));
    return run;
}

std::vector<std::string> logFrom(const std::vector<std::string>& log, const std::string& from) {
    int i = findLine(log, from);
    if (i < 0) return {};
    return std::vector<std::string>(log.begin() + i, log.end());
}

int findLine(const std::vector<std::string>& log, const std::string& line, std::size_t start) {
    for (std::size_t i = start; i < log.size(); ++i)
        if (log[i] == line) return static_cast<int>(i);
    return -1;
}

int countLines(const std::vector<std::string>& log, const std::string& line) {
    int n = 0;
    for (const std::string& l : log) n += l == line ? 1 : 0;
    return n;
}

void writeSmallDatabase(const std::string& folder, int lastRecord, bool withCounted, bool withNad) {
    char first[32];
    std::snprintf(first, sizeof first, "62  %d\n", lastRecord);
    writeFile(folder + "/CALL.IDX", std::string(first) + "AA     800     3\n");
    if (withCounted) {
        writeFile(folder + "/FMCMNTS.DAT", "100|x|short|\n2000|x|a long comment.|\n30|x||\n");
        writeFile(folder + "/FMFXDA.DAT", "ABC MODEL1\nABC MODEL2\n");
        writeFile(folder + "/TVDADB.DAT", "XYZ TVMODEL\n");
        setFileDay(folder + "/TVDADB.DAT", 2002, 2, 25);
        setFileDay(folder + "/FMCMNTS.DAT", 2001, 12, 31);
    }
    if (withNad) writeFile(folder + "/nad2783.dat", "7541   0.0000123  -0.0000456\n");
}

int runToFile(const std::vector<std::string>& argv, const std::string& outPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string runCapture(const std::vector<std::string>& argv) {
    TempFolder out;
    std::string file = out.file("stdout");
    if (runToFile(argv, file) < 0) return std::string();
    return readFile(file);
}

std::vector<int> readScreenPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    bool ok = image.width == screenWidth && image.height == screenHeight &&
              png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    if (!ok) return {};
    std::vector<int> pixels;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        std::uint32_t value = (static_cast<std::uint32_t>(rgb[i]) << 16) | (static_cast<std::uint32_t>(rgb[i + 1]) << 8) | rgb[i + 2];
        int index = -1;
        for (int c = 0; c < 16 && index < 0; ++c)
            if ((egaRgb(c) & 0xFFFFFFu) == value) index = c;
        pixels.push_back(index);
    }
    return pixels;
}

std::vector<std::string> newLogLines() {
    static std::size_t offset = 0;
    std::string all = readFile(setup().path);
    if (offset > all.size()) offset = 0;
    std::vector<std::string> lines = splitLines(all.substr(offset));
    offset = all.size();
    return lines;
}

void startInProcessScreen() {
    viewerState = ViewerState{};
    std::string error;
    ASSERT_TRUE(openGraphics(error)) << error;
    setViewport(0, 0, getMaxX(), getMaxY(), true);
    clearViewport();
    setColour(white);
    setFillStyle(solidFill, white);
    setTextStyle(bitmapFont, 1);
    setTextJustify(HJustify::left, VJustify::top);
    newLogLines();
}
