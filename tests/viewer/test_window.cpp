// SPDX-License-Identifier: MIT
// The real window: the whole factor of its first size (that fits the
// display's usable area less the window's frame, or VELTRANO_SCALE), the
// picture's place in a window of any size, the keys as BIOS codes (the
// keypad with NumLock off); then the built viewer in a window on an Xvfb
// display of 1280 x 1024, and under the openbox window manager on one of
// 1366 x 768 (skipped when a program is not installed).
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <SDL.h>

#include "platform/viewer/backend.h"
#include "platform/viewer/keyboard.h"
#include "tests/viewer/support.h"

extern char** environ;

TEST(WindowScale, LargestFactorThatFitsWithTheFrame) {
    struct Case {
        int w, h, frameW, frameH, scale;
    };
    const Case cases[] = {
        {1280, 1024, 0, 0, 2},    // a bare X server: 1280 x 960 fits
        {1280, 1024, 0, 30, 2},   // with a title bar still
        {1280, 1024, 4, 30, 1},   // side borders leave no room for 1280
        {1280, 994, 0, 40, 1},    // a panel and a title bar take too much
        {1920, 1040, 8, 37, 2},
        {2560, 1440, 0, 0, 3},
        {2560, 1400, 0, 0, 2},
        {1024, 768, 0, 0, 1},
        {800, 600, 0, 0, 1},
        {600, 400, 0, 0, 1},      // never below 1
        {7680, 4320, 0, 0, 8},    // never above 8
    };
    for (const Case& c : cases)
        EXPECT_EQ(windowScale(c.w, c.h, c.frameW, c.frameH), c.scale) << c.w << "x" << c.h << " " << c.frameH;
}

// The picture in a window of any size: the largest 4:3 rectangle, centred.
TEST(WindowPicture, LargestFourByThreeRectangleCentred) {
    struct Case {
        int w, h, x, y, pw, ph;
    };
    const Case cases[] = {
        {640, 480, 0, 0, 640, 480},        {1280, 960, 0, 0, 1280, 960},  // whole factors fill the window
        {960, 720, 0, 0, 960, 720},        // 1.5
        {1366, 768, 171, 0, 1024, 768},    // full screen on a laptop: bars left and right
        {1366, 740, 190, 0, 986, 740},     // maximised under a panel
        {800, 900, 0, 150, 800, 600},      // a tall window: bars above and below
        {321, 240, 0, 0, 320, 240},
    };
    for (const Case& c : cases) {
        PictureRect r = picturePlace(c.w, c.h);
        EXPECT_EQ(r.x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.width, c.pw) << c.w << "x" << c.h;
        EXPECT_EQ(r.height, c.ph) << c.w << "x" << c.h;
    }
}

// Keys in the window as BIOS codes: the keypad with NumLock off gives the
// grey keys' codes (with Ctrl their Ctrl codes); with NumLock on its digits
// come as text, not from the key.
TEST(WindowKeys, KeypadWithoutNumLockGivesTheGreyKeys) {
    struct Case {
        SDL_Keycode key;
        unsigned mod;
        std::vector<std::uint8_t> bytes;
    };
    auto ext = [](int scanCode) { return std::vector<std::uint8_t>{0, static_cast<std::uint8_t>(scanCode)}; };
    const Case cases[] = {
        {SDLK_KP_8, KMOD_NONE, ext(scan::up)},         {SDLK_KP_2, KMOD_NONE, ext(scan::down)},
        {SDLK_KP_4, KMOD_NONE, ext(scan::left)},       {SDLK_KP_6, KMOD_NONE, ext(scan::right)},
        {SDLK_KP_7, KMOD_NONE, ext(scan::home)},       {SDLK_KP_1, KMOD_NONE, ext(scan::end)},
        {SDLK_KP_9, KMOD_NONE, ext(scan::pageUp)},     {SDLK_KP_3, KMOD_NONE, ext(scan::pageDown)},
        {SDLK_KP_0, KMOD_NONE, ext(scan::insert)},     {SDLK_KP_PERIOD, KMOD_NONE, ext(scan::del)},
        {SDLK_KP_4, KMOD_LCTRL, ext(scan::ctrlLeft)},  {SDLK_KP_9, KMOD_RCTRL, ext(scan::ctrlPageUp)},
        {SDLK_UP, KMOD_NONE, ext(scan::up)},           {SDLK_UP, KMOD_NUM, ext(scan::up)},
        {SDLK_END, KMOD_NUM, ext(scan::end)},          {SDLK_LEFT, KMOD_LCTRL, ext(scan::ctrlLeft)},
        {SDLK_KP_8, KMOD_NUM, {}},                     {SDLK_KP_PERIOD, KMOD_NUM, {}},
        {SDLK_KP_5, KMOD_NONE, {}},                    {SDLK_KP_ENTER, KMOD_NONE, {keyEnter}},
        {SDLK_F4, KMOD_LALT, ext(scan::altF4)},        {SDLK_F10, KMOD_NONE, ext(scan::f10)},
        {SDLK_c, KMOD_LCTRL, {3}},                     {SDLK_a, KMOD_NONE, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(windowKeyBytes(static_cast<int>(c.key), c.mod), c.bytes) << SDL_GetKeyName(c.key) << " mod " << c.mod;
}

namespace {

bool programOnPath(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
        if (access((std::string(dir) + name).c_str(), X_OK) == 0) return true;
    return false;
}

// Standard output and error go to `logPath` (created), else nowhere.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& folder,
            int keepFd = -1, const std::string& logPath = std::string()) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (logPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envCopy = env;
    std::vector<char*> envp;
    for (std::string& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// An Xvfb display of its own (the server picks a free number). -noreset:
// by default the server resets whenever its last client leaves, and a viewer
// connecting during the reset after one of the tree queries below finds no
// display.
struct VirtualDisplay {
    pid_t pid = -1;
    std::string name;
    explicit VirtualDisplay(const std::string& size) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", size, "-nolisten", "tcp", "-noreset"},
                    {"PATH=/usr/bin:/bin"}, "", fds[1]);
        ::close(fds[1]);
        char buffer[16] = {};
        std::size_t got = 0;
        while (got < sizeof buffer - 1) {
            ssize_t n = ::read(fds[0], buffer + got, 1);
            if (n <= 0 || buffer[got] == '\n') break;
            got += 1;
        }
        ::close(fds[0]);
        if (got > 0) name = std::string(":").append(buffer, got);
    }
    ~VirtualDisplay() { stop(pid); }
};

// The size of the window named veltrano on the display, "WxH", waiting for
// it up to 30 seconds (a loaded machine); empty when it does not come.
std::string windowSize(const std::string& display) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        setenv("DISPLAY", display.c_str(), 1);
        std::string tree = runCapture({"/usr/bin/xwininfo", "-root", "-tree"});
        unsetenv("DISPLAY");
        std::size_t at = tree.find("\"veltrano\"");
        if (at != std::string::npos) {
            std::size_t colon = tree.find(": (", at);
            std::size_t end = tree.find('\n', at);
            std::size_t space = tree.find(' ', tree.find(')', colon) + 2);
            if (colon != std::string::npos && space != std::string::npos && space < end) {
                std::size_t start = tree.find_first_not_of(' ', tree.find(')', colon) + 1);
                std::string geometry = tree.substr(start, space - start);
                return geometry.substr(0, geometry.find('+'));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::string();
}

}  // namespace

TEST(WindowScale, WindowOnA1280By1024Display) {
    if (!programOnPath("Xvfb") || access("/usr/bin/xwininfo", X_OK) != 0)
        GTEST_SKIP() << "Xvfb or xwininfo is not installed (packages xvfb, x11-utils)";
    VirtualDisplay display("1280x1024x24");
    ASSERT_FALSE(display.name.empty());
    TempFolder folder;
    writeSmallDatabase(folder.path, 10);
    struct Case {
        const char* scale;
        const char* size;
    };
    int run = 0;
    for (const Case& c : {Case{"", "1280x960"}, Case{"1", "640x480"}, Case{"3", "1920x1440"}}) {
        std::vector<std::string> env = {"DISPLAY=" + display.name, "HOME=" + folder.path, "PATH=/usr/bin:/bin",
                                        "VELTRANO_BACKEND=sdl"};
        if (*c.scale != '\0') env.push_back(std::string("VELTRANO_SCALE=") + c.scale);
        std::string log = folder.path + "/viewer" + std::to_string(++run) + ".log";
        pid_t viewer = spawn({VELTRANO_PROGRAM}, env, folder.path, -1, log);
        ASSERT_GT(viewer, 0);
        EXPECT_EQ(windowSize(display.name), c.size)
            << "VELTRANO_SCALE=" << c.scale << "; the viewer wrote:\n"
            << runCapture({"/bin/cat", log});
        stop(viewer);
    }
}

namespace {

// Runs an X client on the display; its exit code (-1 when it did not run).
int xRun(const std::string& display, const std::vector<std::string>& argv, std::string* out = nullptr) {
    setenv("DISPLAY", display.c_str(), 1);
    int code = 0;
    if (out != nullptr) {
        *out = runCapture(argv);
    } else {
        code = runToFile(argv, "/dev/null");
    }
    unsetenv("DISPLAY");
    return code;
}

// Waits up to 30 seconds for a process to end; its exit status, -1 when it
// did not exit normally, -2 when it was still running (it is then killed:
// a viewer that takes termination for a close it ignores would stay).
int waitForExit(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -2;
}

// The first window of a process (its _NET_WM_PID), waiting for it; empty
// when it does not come.
std::string windowOf(const std::string& display, pid_t pid) {
    std::string out;
    xRun(display, {"/usr/bin/xdotool", "search", "--sync", "--pid", std::to_string(pid)}, &out);
    return out.substr(0, out.find('\n'));
}

// The RGB of one pixel of a window, "RRGGBB"; empty when it cannot be read.
std::string windowPixel(const std::string& display, const std::string& window, int x, int y) {
    std::string rgb;
    xRun(display,
         {"/usr/bin/import", "-window", window, "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
          "-depth", "8", "rgb:-"},
         &rgb);
    if (rgb.size() != 3) return std::string();
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", static_cast<unsigned char>(rgb[0]),
                  static_cast<unsigned char>(rgb[1]), static_cast<unsigned char>(rgb[2]));
    return text;
}

// Waits up to 30 seconds until the window named veltrano has the size.
bool waitForSize(const std::string& display, const std::string& size) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (windowSize(display) == size) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Waits up to 30 seconds until a pixel of the window has the colour.
bool waitForPixel(const std::string& display, const std::string& window, int x, int y, const std::string& rgb) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (windowPixel(display, window, x, y) == rgb) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

// The viewer under a window manager (openbox) on a 1366 x 768 Xvfb display:
// it opens at scale 1; resized to 960 x 720 the picture fills it: a click at
// 1.5 times F1's place opens the help screen, whose grey panel shows at 1.5
// times its place (screen (400, 395) at (600, 592)). F11 makes it full screen
// and back. The window manager's close (wmctrl -c) ends it with status 0
// from the main loop, from an input box with 88 typed, and from CHOICES with
// a change made, which is dropped (the profile stays as the first run wrote
// it). Skipped when a program is not installed (packages xvfb, openbox,
// wmctrl, xdotool, x11-utils, imagemagick).
TEST(WindowManager, CloseButtonAndResizing) {
    for (const char* program : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/wmctrl", "/usr/bin/xdotool",
                                "/usr/bin/xwininfo", "/usr/bin/import"})
        if (access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed";
    VirtualDisplay display("1366x768x24");
    ASSERT_FALSE(display.name.empty());
    TempFolder folder;
    writeSmallDatabase(folder.path, 10);
    pid_t manager = spawn({"/usr/bin/openbox"}, {"DISPLAY=" + display.name, "HOME=" + folder.path, "PATH=/usr/bin:/bin"},
                          folder.path, -1, folder.file("openbox.log"));
    ASSERT_GT(manager, 0);
    bool managed = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!managed && std::chrono::steady_clock::now() < deadline) {
        managed = xRun(display.name, {"/usr/bin/wmctrl", "-m"}) == 0;
        if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(managed) << "openbox did not start";

    // The exit status is checked: under AddressSanitizer the leak check at
    // the exit would count what SDL's system libraries keep to the end (libdbus,
    // a driver unloaded before the check); the headless tests check the
    // viewer's own memory on the same paths.
    const std::vector<std::string> env = {"DISPLAY=" + display.name, "HOME=" + folder.path, "PATH=/usr/bin:/bin",
                                          "VELTRANO_BACKEND=sdl", "ASAN_OPTIONS=detect_leaks=0"};
    auto key = [&](const std::string& window, const std::vector<std::string>& keys) {
        std::vector<std::string> argv = {"/usr/bin/xdotool", "key", "--delay", "50", "--window", window};
        argv.insert(argv.end(), keys.begin(), keys.end());
        xRun(display.name, argv);
    };
    const std::string grey = "AAAAAA";

    // The main loop, resized and full screen, then closed.
    pid_t viewer = spawn({VELTRANO_PROGRAM}, env, folder.path, -1, folder.file("viewer1.log"));
    ASSERT_GT(viewer, 0);
    std::string window = windowOf(display.name, viewer);
    ASSERT_FALSE(window.empty()) << runCapture({"/bin/cat", folder.file("viewer1.log")});
    EXPECT_TRUE(waitForSize(display.name, "640x480"));
    xRun(display.name, {"/usr/bin/wmctrl", "-r", "veltrano", "-e", "0,0,0,960,720"});
    EXPECT_TRUE(waitForSize(display.name, "960x720"));
    EXPECT_TRUE(waitForPixel(display.name, window, 600, 592, "555555"));  // the title panel
    // (80, 8) is screen (53, 5), F1's place on the menu bar (F2's at scale 1).
    xRun(display.name, {"/usr/bin/xdotool", "mousemove", "--window", window, "80", "8", "click", "1"});
    EXPECT_TRUE(waitForPixel(display.name, window, 600, 592, grey)) << windowPixel(display.name, window, 600, 592);
    key(window, {"F11"});
    EXPECT_TRUE(waitForSize(display.name, "1366x768"));
    key(window, {"F11"});
    EXPECT_TRUE(waitForSize(display.name, "960x720"));
    xRun(display.name, {"/usr/bin/wmctrl", "-c", "veltrano"});
    EXPECT_EQ(waitForExit(viewer), 0) << runCapture({"/bin/cat", folder.file("viewer1.log")});
    const std::string profile = readFile(folder.file("VELTRANO.PRF"));
    EXPECT_FALSE(profile.empty());

    // An input box with 88 typed, and CHOICES with F1 (only operating
    // stations) and F4 (a larger distance) pressed.
    struct Case {
        const char* screen;
        std::vector<std::string> keys;
        int x, y;  // a pixel of the screen's grey panel
    };
    const Case cases[] = {{"input box", {"F5", "8", "8"}, 90, 100}, {"CHOICES", {"F10", "F1", "F4"}, 161, 300}};
    int run = 1;
    for (const Case& c : cases) {
        std::string log = folder.file("viewer" + std::to_string(++run) + ".log");
        viewer = spawn({VELTRANO_PROGRAM}, env, folder.path, -1, log);
        ASSERT_GT(viewer, 0);
        window = windowOf(display.name, viewer);
        ASSERT_FALSE(window.empty()) << c.screen;
        key(window, c.keys);
        // The screen is shown (its grey panel), then the close comes once
        // the rest of the keys have been read.
        EXPECT_TRUE(waitForPixel(display.name, window, c.x, c.y, grey)) << c.screen;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        xRun(display.name, {"/usr/bin/wmctrl", "-c", "veltrano"});
        EXPECT_EQ(waitForExit(viewer), 0) << c.screen << ": " << runCapture({"/bin/cat", log});
        EXPECT_EQ(readFile(folder.file("VELTRANO.PRF")), profile) << c.screen;
    }
    stop(manager);
}
