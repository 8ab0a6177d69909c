// SPDX-License-Identifier: MIT
// The sdl backend: a real window through SDL2. The window opens at the
// largest whole multiple of 640 x 480 at which it and its frame fit the
// display's usable area (or VELTRANO_SCALE), and the user may resize it,
// maximise it or make it full screen (F11 or Alt-Enter, which reach no
// reader). The picture fills the largest 4:3 rectangle of the window, centred:
// at a whole factor each screen pixel is a crisp square; at any other factor
// the picture is first enlarged by the next whole factor and then smoothly
// scaled down, so that every pixel keeps its size and only the edges between
// pixels are blended. The mouse cursor is drawn over the presented frame,
// never into the framebuffer. Keys are turned into BIOS codes (the keypad with
// NumLock off gives the grey keys' codes); the window's close button is no
// key but a close request (backend.h). On X11 a key check that finds nothing
// waits on the display connection itself (poll for up to its time-out) and
// lets SDL read events only when the connection has some, or every 100 ms:
// asking SDL to pump a thousand times a second costs several percent of a
// core. Once no input has come for a while the checks wait longer
// (idleTimeoutMs).

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/viewer/backend.h"
#include "platform/viewer/keyboard.h"
#include "platform/viewer/textformat.h"

namespace {

struct SdlState {
    bool videoUp = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_Texture* enlarged = nullptr;  // the picture at a whole factor, for a fractional one
    int enlargedFactor = 0;
    SDL_Rect picture{0, 0, screenWidth, screenHeight};  // where the picture stands in the window
    int scale = 1;  // the whole factor of the first size
    bool mustPresent = true;
    unsigned long presentedGeneration = 0;
    bool presentedCursor = false;
    int presentedX = -1;
    int presentedY = -1;
    std::vector<std::uint32_t> pixels;
    int displayFd = -1;  // the X11 connection, -1 when not on X11
    std::chrono::steady_clock::time_point lastPump;
};

SdlState& ss() {
    static SdlState state;
    return state;
}

// The mouse cursor: an arrow, "#" black outline, "o" white inside.
const char* const cursorShape[] = {
    "#          ", "##         ", "#o#        ", "#oo#       ", "#ooo#      ", "#oooo#     ",
    "#ooooo#    ", "#oooooo#   ", "#ooooooo#  ", "#oooooooo# ", "#ooooo#####", "#oo#oo#    ",
    "#o# #oo#   ", "##  #oo#   ", "#    #oo#  ", "     #oo#  ", "      ##   ",
};

// The picture at a fractional factor: the framebuffer enlarged by the next
// whole factor (pixel for pixel) into a texture of its own, which is then
// scaled to the rectangle with linear filtering. Without render targets, or
// when that texture cannot be made, the framebuffer is scaled directly.
bool copyEnlarged(const SDL_Rect& place) {
    SdlState& s = ss();
    int factor = (place.w + screenWidth - 1) / screenWidth;
    if (factor < 1 || SDL_RenderTargetSupported(s.renderer) != SDL_TRUE) return false;
    if (s.enlarged == nullptr || s.enlargedFactor != factor) {
        if (s.enlarged != nullptr) SDL_DestroyTexture(s.enlarged);
        s.enlarged = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                       screenWidth * factor, screenHeight * factor);
        s.enlargedFactor = s.enlarged != nullptr ? factor : 0;
        if (s.enlarged == nullptr) return false;
        SDL_SetTextureScaleMode(s.enlarged, SDL_ScaleModeLinear);
    }
    if (SDL_SetRenderTarget(s.renderer, s.enlarged) != 0) return false;
    SDL_RenderCopy(s.renderer, s.texture, nullptr, nullptr);
    SDL_SetRenderTarget(s.renderer, nullptr);
    SDL_RenderCopy(s.renderer, s.enlarged, nullptr, &place);
    return true;
}

void copyPicture(const SDL_Rect& place) {
    SdlState& s = ss();
    bool whole = place.w % screenWidth == 0 && place.h % screenHeight == 0 && place.w / screenWidth == place.h / screenHeight;
    if (!whole && copyEnlarged(place)) return;
    SDL_RenderCopy(s.renderer, s.texture, nullptr, &place);
}

// Presents the framebuffer and the cursor when either changed; true when it did.
bool present() {
    SdlState& s = ss();
    if (s.renderer == nullptr) return false;
    const InputState& in = inputState();
    bool cursor = in.cursorLevel == 0;
    if (!s.mustPresent && s.presentedGeneration == frameGeneration() && s.presentedCursor == cursor &&
        (!cursor || (s.presentedX == in.mouseX && s.presentedY == in.mouseY)))
        return false;
    const Framebuffer& fb = framebuffer();
    s.pixels.resize(fb.size());
    for (std::size_t i = 0; i < fb.size(); ++i) s.pixels[i] = 0xFF000000u | egaRgb(fb[i]);
    if (cursor) {
        for (int r = 0; r < static_cast<int>(sizeof cursorShape / sizeof cursorShape[0]); ++r) {
            for (int c = 0; cursorShape[r][c] != '\0'; ++c) {
                char p = cursorShape[r][c];
                int x = in.mouseX + c, y = in.mouseY + r;
                if (p == ' ' || x < 0 || y < 0 || x >= screenWidth || y >= screenHeight) continue;
                s.pixels[static_cast<std::size_t>(y) * screenWidth + static_cast<std::size_t>(x)] =
                    p == '#' ? 0xFF000000u : 0xFFFFFFFFu;
            }
        }
    }
    SDL_UpdateTexture(s.texture, nullptr, s.pixels.data(), screenWidth * 4);
    int outputWidth = 0, outputHeight = 0;
    if (SDL_GetRendererOutputSize(s.renderer, &outputWidth, &outputHeight) != 0) {
        outputWidth = screenWidth * s.scale;
        outputHeight = screenHeight * s.scale;
    }
    PictureRect place = picturePlace(outputWidth, outputHeight);
    s.picture = SDL_Rect{place.x, place.y, place.width, place.height};
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    copyPicture(s.picture);
    SDL_RenderPresent(s.renderer);
    s.mustPresent = false;
    s.presentedGeneration = frameGeneration();
    s.presentedCursor = cursor;
    s.presentedX = in.mouseX;
    s.presentedY = in.mouseY;
    return true;
}

// A window position as a screen position, through the picture's rectangle.
int toScreen(int windowCoordinate, int pictureStart, int pictureLength, int limit) {
    if (pictureLength <= 0) return 0;
    long v = static_cast<long>(windowCoordinate - pictureStart) * limit / pictureLength;
    if (windowCoordinate < pictureStart) v = 0;
    return static_cast<int>(std::clamp(v, 0L, static_cast<long>(limit - 1)));
}
int toScreenX(int x) { return toScreen(x, ss().picture.x, ss().picture.w, screenWidth); }
int toScreenY(int y) { return toScreen(y, ss().picture.y, ss().picture.h, screenHeight); }

void toggleFullScreen() {
    SdlState& s = ss();
    bool full = (SDL_GetWindowFlags(s.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(s.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    s.mustPresent = true;
}

void keyDown(const SDL_KeyboardEvent& key) {
    SDL_Keycode k = key.keysym.sym;
    bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    if (k == SDLK_F11 || (alt && k == SDLK_RETURN)) {
        if (key.repeat == 0) toggleFullScreen();
        return;
    }
    std::vector<std::uint8_t> bytes = windowKeyBytes(static_cast<int>(k), key.keysym.mod);
    if (bytes.size() == 1) pushCharacterKey(bytes[0]);
    if (bytes.size() == 2) pushExtendedKey(bytes[1]);
}

void handle(const SDL_Event& e) {
    InputState& in = inputState();
    switch (e.type) {
    case SDL_QUIT: pushCloseRequest(); break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            ss().mustPresent = true;
        break;
    case SDL_MOUSEMOTION:
        noteInput();
        in.mouseX = toScreenX(e.motion.x);
        in.mouseY = toScreenY(e.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
        noteInput();
        if (e.button.button == SDL_BUTTON_LEFT) in.leftDown = true;
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT)
            pushLeftRelease(toScreenX(e.button.x), toScreenY(e.button.y));
        break;
    case SDL_KEYDOWN: keyDown(e.key); break;
    case SDL_TEXTINPUT:
        if ((SDL_GetModState() & (KMOD_CTRL | KMOD_ALT)) != 0) break;
        for (const char* p = e.text.text; *p != '\0'; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c >= 32 && c < 127) pushCharacterKey(c);
        }
        break;
    default: break;
    }
}

void sdlStart() {}

bool sdlDetect(std::string& errorText) {
    SdlState& s = ss();
    if (s.videoUp) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        errorText = formatText("no display for the window (%s)", SDL_GetError());
        return false;
    }
    if (SDL_GetNumVideoDisplays() < 1) {
        errorText = formatText("no display for the window (%s)", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    // With no display SDL falls back to drivers that draw nowhere; a window
    // nobody can see is no display, unless such a driver was asked for.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* wanted = std::getenv("SDL_VIDEODRIVER");
    std::string name = driver != nullptr ? driver : "";
    if ((name == "offscreen" || name == "dummy") && (wanted == nullptr || name != wanted)) {
        errorText = "no display for the window (neither DISPLAY nor WAYLAND_DISPLAY names one)";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    s.videoUp = true;
    return true;
}

// The scale asked for with VELTRANO_SCALE (1 to 8), or 0.
int requestedScale() {
    const char* wanted = std::getenv("VELTRANO_SCALE");
    if (wanted == nullptr || *wanted == '\0') return 0;
    int v = std::atoi(wanted);
    return v >= 1 && v <= 8 ? v : 0;
}

// The part of the display a window may take: its usable bounds (without
// panels and docks), else the whole desktop mode. False when SDL knows
// neither.
bool usableArea(int& width, int& height) {
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(0, &r) == 0 && r.w > 0 && r.h > 0) {
        width = r.w;
        height = r.h;
        return true;
    }
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
        width = mode.w;
        height = mode.h;
        return true;
    }
    return false;
}

// The window's frame as the window manager reports it (none under a bare
// X server): its width and height added to the window's.
void frameSize(SDL_Window* window, int& width, int& height) {
    int top = 0, left = 0, bottom = 0, right = 0;
    width = height = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) return;
    width = std::max(left, 0) + std::max(right, 0);
    height = std::max(top, 0) + std::max(bottom, 0);
}

bool sdlOpen(std::string& errorText) {
    SdlState& s = ss();
    if (!sdlDetect(errorText)) return false;
    int areaWidth = 0, areaHeight = 0;
    bool known = usableArea(areaWidth, areaHeight);
    int requested = requestedScale();
    s.scale = requested > 0 ? requested : known ? windowScale(areaWidth, areaHeight, 0, 0) : 1;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    s.window = SDL_CreateWindow("veltrano", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                screenWidth * s.scale, screenHeight * s.scale,
                                SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (s.window == nullptr) {
        errorText = formatText("cannot open the window (%s)", SDL_GetError());
        return false;
    }
    // The frame is known once the window is shown: a window that does not
    // fit with it becomes one step smaller.
    if (requested == 0 && known) {
        int frameWidth = 0, frameHeight = 0;
        SDL_PumpEvents();
        frameSize(s.window, frameWidth, frameHeight);
        int fitting = windowScale(areaWidth, areaHeight, frameWidth, frameHeight);
        if (fitting < s.scale) {
            s.scale = fitting;
            SDL_SetWindowSize(s.window, screenWidth * s.scale, screenHeight * s.scale);
            SDL_SetWindowPosition(s.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
    }
    s.renderer = SDL_CreateRenderer(s.window, -1, 0);
    if (s.renderer == nullptr) s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
    if (s.renderer != nullptr)
        s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                      screenWidth, screenHeight);
    if (s.renderer == nullptr || s.texture == nullptr) {
        errorText = formatText("cannot draw into the window (%s)", SDL_GetError());
        if (s.renderer != nullptr) SDL_DestroyRenderer(s.renderer);
        SDL_DestroyWindow(s.window);
        s.renderer = nullptr;
        s.window = nullptr;
        return false;
    }
    SDL_SetWindowMinimumSize(s.window, screenWidth / 2, screenHeight / 2);
    s.picture = SDL_Rect{0, 0, screenWidth * s.scale, screenHeight * s.scale};
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();
    s.displayFd = -1;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(s.window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
        s.displayFd = ConnectionNumber(info.info.x11.display);
#endif
    s.lastPump = std::chrono::steady_clock::now();
    s.mustPresent = true;
    present();
    return true;
}

void sdlClose() {
    SdlState& s = ss();
    if (s.enlarged != nullptr) SDL_DestroyTexture(s.enlarged);
    if (s.texture != nullptr) SDL_DestroyTexture(s.texture);
    if (s.renderer != nullptr) SDL_DestroyRenderer(s.renderer);
    s.enlarged = nullptr;
    s.enlargedFactor = 0;
    if (s.window != nullptr) SDL_DestroyWindow(s.window);
    s.texture = nullptr;
    s.renderer = nullptr;
    s.window = nullptr;
    if (s.videoUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    s.videoUp = false;
    SDL_Quit();
}

void drainEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) handle(e);
    ss().lastPump = std::chrono::steady_clock::now();
}

void sdlPump(int timeoutMs) {
    SdlState& s = ss();
    if (s.window == nullptr) {
        if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        if (timeoutMs < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return;
    }
    // The checks that do not wait (the mouse queries) read what the last
    // waiting check collected; only a waiting check talks to the display.
    if (timeoutMs == 0) return;
    int wait = timeoutMs < 0 ? 100 : idleTimeoutMs(timeoutMs);
    if (present()) drainEvents();  // presenting may have queued events
    if (s.displayFd >= 0) {
        auto sincePump = std::chrono::steady_clock::now() - s.lastPump;
        if (sincePump < std::chrono::milliseconds(100)) {
            pollfd p{s.displayFd, POLLIN, 0};
            if (::poll(&p, 1, wait) <= 0) return;
        }
        drainEvents();
    } else {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, wait) == 0) return;
        handle(e);
        drainEvents();
    }
    if (present()) drainEvents();
}

void sdlSleep(double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                         std::chrono::duration<double>(seconds));
    while (true) {
        auto now = std::chrono::steady_clock::now();
        if (now >= until || inputState().closeRequested) break;
        int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count());
        sdlPump(std::clamp(ms, 1, 50));
    }
}

void sdlWarp(int x, int y) {
    SdlState& s = ss();
    // The middle of the screen pixel, so that the position reads back as it.
    const SDL_Rect& p = s.picture;
    if (s.window != nullptr)
        SDL_WarpMouseInWindow(s.window, p.x + (2 * x + 1) * p.w / (2 * screenWidth),
                              p.y + (2 * y + 1) * p.h / (2 * screenHeight));
}

void sdlText(const DrawnText& /*text*/) {}

void sdlNote(const std::string& /*line*/) {}

}  // namespace

PictureRect picturePlace(int outputWidth, int outputHeight) {
    // The width limits when the output is narrower than 4:3, else the height.
    PictureRect r;
    if (static_cast<long>(outputWidth) * screenHeight <= static_cast<long>(outputHeight) * screenWidth) {
        r.width = outputWidth;
        r.height = static_cast<int>(static_cast<long>(outputWidth) * screenHeight / screenWidth);
    } else {
        r.height = outputHeight;
        r.width = static_cast<int>(static_cast<long>(outputHeight) * screenWidth / screenHeight);
    }
    r.width = std::max(r.width, 1);
    r.height = std::max(r.height, 1);
    r.x = (outputWidth - r.width) / 2;
    r.y = (outputHeight - r.height) / 2;
    return r;
}

std::vector<std::uint8_t> windowKeyBytes(int keycode, unsigned modifiers) {
    SDL_Keycode k = keycode;
    bool ctrl = (modifiers & KMOD_CTRL) != 0;
    bool alt = (modifiers & KMOD_ALT) != 0;
    bool shift = (modifiers & KMOD_SHIFT) != 0;
    bool numLock = (modifiers & KMOD_NUM) != 0;
    auto extended = [](int scanCode) { return std::vector<std::uint8_t>{0, static_cast<std::uint8_t>(scanCode)}; };
    if (k >= SDLK_F1 && k <= SDLK_F10) {
        int i = static_cast<int>(k - SDLK_F1);
        int base = alt ? scan::altF1 : ctrl ? scan::ctrlF1 : shift ? scan::shiftF1 : scan::f1;
        return extended(base + i);
    }
    // The grey keys, and the keypad's digits and point with NumLock off.
    struct Extended {
        SDL_Keycode grey;
        SDL_Keycode keypad;
        int plain;
        int withCtrl;
    };
    static const Extended keys[] = {
        {SDLK_UP, SDLK_KP_8, scan::up, 0x8D},
        {SDLK_DOWN, SDLK_KP_2, scan::down, 0x91},
        {SDLK_LEFT, SDLK_KP_4, scan::left, scan::ctrlLeft},
        {SDLK_RIGHT, SDLK_KP_6, scan::right, scan::ctrlRight},
        {SDLK_HOME, SDLK_KP_7, scan::home, scan::ctrlHome},
        {SDLK_END, SDLK_KP_1, scan::end, scan::ctrlEnd},
        {SDLK_PAGEUP, SDLK_KP_9, scan::pageUp, scan::ctrlPageUp},
        {SDLK_PAGEDOWN, SDLK_KP_3, scan::pageDown, scan::ctrlPageDown},
        {SDLK_INSERT, SDLK_KP_0, scan::insert, 0x92},
        {SDLK_DELETE, SDLK_KP_PERIOD, scan::del, 0x93},
    };
    for (const Extended& e : keys)
        if (k == e.grey || (k == e.keypad && !numLock)) return extended(ctrl ? e.withCtrl : e.plain);
    switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return {keyEnter};
    case SDLK_ESCAPE: return {keyEscape};
    case SDLK_BACKSPACE: return {keyBackspace};
    case SDLK_TAB: return {keyTab};
    default: break;
    }
    // Ctrl with a letter gives its control code; the printable characters
    // (the keypad's with NumLock on) come as text input events.
    if (ctrl && !alt && k >= SDLK_a && k <= SDLK_z) return {static_cast<std::uint8_t>(k - SDLK_a + 1)};
    return {};
}

int windowScale(int areaWidth, int areaHeight, int frameWidth, int frameHeight) {
    int fx = (areaWidth - frameWidth) / screenWidth;
    int fy = (areaHeight - frameHeight) / screenHeight;
    return std::clamp(std::min(fx, fy), 1, 8);
}

const Backend sdlBackend = {
    "sdl", sdlStart, sdlDetect, sdlOpen, sdlClose, sdlPump, sdlSleep, sdlWarp, sdlText, sdlNote,
};
