// SPDX-License-Identifier: MIT
#include "platform/viewer/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/viewer/backend.h"
#include "platform/viewer/fonts.h"

namespace {

struct GraphicsState {
    Framebuffer fb{};
    bool active = false;
    int vx1 = 0, vy1 = 0, vx2 = screenWidth - 1, vy2 = screenHeight - 1;
    bool clip = true;
    int colour = white;
    int fillPattern = solidFill;
    int fillColour = white;
    int cpx = 0, cpy = 0;
    TextFont font = bitmapFont;
    int size = 1;
    HJustify horizontal = HJustify::left;
    VJustify vertical = VJustify::top;
    int userMultX = 1, userDivX = 1, userMultY = 1, userDivY = 1;
    unsigned long generation = 0;
    bool fontsLoaded = false;
    StrokedFont triplex;
    StrokedFont small;
};

GraphicsState& g() {
    static GraphicsState state;
    return state;
}

// 8 x 8 fill patterns, bit 7 the leftmost pixel, anchored to the screen.
const std::uint8_t fillPatterns[12][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},                          // 0 empty
    {255, 255, 255, 255, 255, 255, 255, 255},          // 1 solid
    {255, 255, 0, 0, 0, 0, 0, 0},                      // 2 horizontal lines
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // 3 light slashes
    {0x03, 0x06, 0x0C, 0x18, 0x30, 0x60, 0xC0, 0x81},  // 4 thick slashes
    {0xC0, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x03, 0x81},  // 5 thick back slashes
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // 6 light back slashes
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},  // 7 hatch
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // 8 cross hatch
    {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33},  // 9 interleaved
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},  // 10 wide dots
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},  // 11 close dots
};

// Stroked text scale (pixels per font unit) for the size numbers 1 to 10;
// the small font is drawn at 0.3 of the triplex height and a little narrower,
// so that the menu bar's labels keep apart at their fixed positions.
const double triplexScale[11] = {1.0, 0.55, 0.65, 0.8, 1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
constexpr double smallFontFactorX = 0.26;
constexpr double smallFontFactorY = 0.3;

void touch() { g().generation += 1; }

// Writes a pixel given in screen coordinates, clipped to the viewport when
// clipping is on and always to the screen.
inline void plotAbsolute(int x, int y, int colour) {
    GraphicsState& s = g();
    if (x < 0 || y < 0 || x >= screenWidth || y >= screenHeight) return;
    if (s.clip && (x < s.vx1 || x > s.vx2 || y < s.vy1 || y > s.vy2)) return;
    s.fb[static_cast<std::size_t>(y) * screenWidth + static_cast<std::size_t>(x)] =
        static_cast<std::uint8_t>(colour & 15);
}

// The pixels plotAbsolute keeps, in screen coordinates: the screen, and
// within it the viewport when clipping.
struct KeptPixels {
    int left, top, right, bottom;
};
KeptPixels keptPixels(const GraphicsState& s) {
    if (!s.clip) return {0, 0, screenWidth - 1, screenHeight - 1};
    return {std::max(s.vx1, 0), std::max(s.vy1, 0), std::min(s.vx2, screenWidth - 1), std::min(s.vy2, screenHeight - 1)};
}

// A horizontal span of fill in screen coordinates, clipped as plotAbsolute
// clips: each pixel the fill colour where the pattern's bit is set, else black.
void fillSpanAbsolute(int xa, int xb, int y) {
    GraphicsState& s = g();
    if (xa > xb) std::swap(xa, xb);
    const KeptPixels kept = keptPixels(s);
    if (y < kept.top || y > kept.bottom) return;
    const int lo = std::max(xa, kept.left), hi = std::min(xb, kept.right);
    if (lo > hi) return;
    std::uint8_t* row = s.fb.data() + static_cast<std::size_t>(y) * screenWidth;
    const std::uint8_t bits = fillPatterns[std::clamp(s.fillPattern, 0, 11)][y & 7];
    const auto on = static_cast<std::uint8_t>(s.fillColour & 15), off = static_cast<std::uint8_t>(black);
    if (bits == 0xFF || bits == 0) {
        std::memset(row + lo, bits ? on : off, static_cast<std::size_t>(hi - lo + 1));
        return;
    }
    for (int x = lo; x <= hi; ++x) row[x] = (bits & (0x80 >> (x & 7))) != 0 ? on : off;
}

// A horizontal or vertical line: the pixels the stepping loop below plots,
// clipped once.
void straightLineAbsolute(int x1, int y1, int x2, int y2, int colour) {
    GraphicsState& s = g();
    const auto [left, top, right, bottom] = keptPixels(s);
    const int xa = std::max(std::min(x1, x2), left), xb = std::min(std::max(x1, x2), right);
    const int ya = std::max(std::min(y1, y2), top), yb = std::min(std::max(y1, y2), bottom);
    if (xa > xb || ya > yb) return;
    const auto c = static_cast<std::uint8_t>(colour & 15);
    std::uint8_t* at = s.fb.data() + static_cast<std::size_t>(ya) * screenWidth + static_cast<std::size_t>(xa);
    if (ya == yb) {
        std::memset(at, c, static_cast<std::size_t>(xb - xa + 1));
        return;
    }
    for (int y = ya; y <= yb; ++y, at += screenWidth) *at = c;
}

void lineAbsolute(int x1, int y1, int x2, int y2, int colour) {
    if (x1 == x2 || y1 == y2) {
        straightLineAbsolute(x1, y1, x2, y2, colour);
        return;
    }
    int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    while (true) {
        plotAbsolute(x1, y1, colour);
        if (x1 == x2 && y1 == y2) break;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += sy;
        }
    }
}

double strokeScale(const GraphicsState& s, bool vertical) {
    double base;
    if (s.size == userCharSize) {
        base = triplexScale[4];
        int mult = vertical ? s.userMultY : s.userMultX;
        int div = vertical ? s.userDivY : s.userDivX;
        if (div > 0 && mult > 0) base = base * mult / div;
    } else {
        base = triplexScale[std::clamp(s.size, 1, 10)];
    }
    if (s.font != smallFont) return base;
    return base * (vertical ? smallFontFactorY : smallFontFactorX);
}

const StrokedFont& strokedFont(const GraphicsState& s) { return s.font == smallFont ? s.small : s.triplex; }

int bitmapScale(const GraphicsState& s) { return s.size < 1 ? 1 : std::min(s.size, 10); }

bool strokedActive(const GraphicsState& s) {
    return s.font != bitmapFont && s.fontsLoaded && !strokedFont(s).glyphs.empty();
}

double strokedUnits(const GraphicsState& s, const std::string& text) {
    const StrokedFont& font = strokedFont(s);
    double units = 0;
    for (unsigned char c : text) {
        const StrokedGlyph& glyph = strokedGlyph(font, c);
        units += glyph.right - glyph.left;
    }
    return units;
}

void drawBitmapText(int x0, int y0, const std::string& text) {
    GraphicsState& s = g();
    const int n = bitmapScale(s);
    const auto [left, top, right, bottom] = keptPixels(s);
    const auto colour = static_cast<std::uint8_t>(s.colour & 15);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int cx = x0 + static_cast<int>(i) * 8 * n;
        if (cx > right) break;
        if (cx + 8 * n - 1 < left) continue;
        const BitmapGlyph& glyph = bitmapGlyph(static_cast<unsigned char>(text[i]));
        for (int r = 0; r < 8; ++r) {
            const unsigned bits = glyph[static_cast<std::size_t>(r)];
            if (bits == 0) continue;
            for (int dy = 0; dy < n; ++dy) {
                const int y = y0 + r * n + dy;
                if (y < top || y > bottom) continue;
                std::uint8_t* row = s.fb.data() + static_cast<std::size_t>(y) * screenWidth;
                if (n == 1 && cx >= left && cx + 7 <= right) {
                    // The whole glyph row on screen: only its set bits are visited.
                    for (unsigned rest = bits; rest != 0; rest &= rest - 1)
                        row[cx + 7 - __builtin_ctz(rest)] = colour;
                    continue;
                }
                for (int c = 0; c < 8; ++c) {
                    if ((bits & (0x80u >> c)) == 0) continue;
                    for (int dx = 0; dx < n; ++dx) {
                        const int x = cx + c * n + dx;
                        if (x >= left && x <= right) row[x] = colour;
                    }
                }
            }
        }
    }
}

void drawStrokedText(int x0, int y0, const std::string& text) {
    const GraphicsState& s = g();
    const StrokedFont& font = strokedFont(s);
    double sx = strokeScale(s, false);
    double sy = strokeScale(s, true);
    double penX = 0;
    for (unsigned char c : text) {
        const StrokedGlyph& glyph = strokedGlyph(font, c);
        for (const std::vector<StrokePoint>& stroke : glyph.strokes) {
            auto px = [&](const StrokePoint& p) {
                return x0 + static_cast<int>(std::lround((penX + p.x - glyph.left) * sx));
            };
            auto py = [&](const StrokePoint& p) {
                return y0 + static_cast<int>(std::lround((p.y - strokeCapTop) * sy));
            };
            if (stroke.empty()) continue;
            // Each point placed once, joined to the one before it.
            int lastX = px(stroke[0]), lastY = py(stroke[0]);
            if (stroke.size() == 1) plotAbsolute(lastX, lastY, s.colour);
            for (std::size_t i = 1; i < stroke.size(); ++i) {
                const int x = px(stroke[i]), y = py(stroke[i]);
                lineAbsolute(lastX, lastY, x, y, s.colour);
                lastX = x;
                lastY = y;
            }
        }
        penX += glyph.right - glyph.left;
    }
}

}  // namespace

// --- starting and leaving graphics

bool registerStrokedFonts(std::string& errorText) {
    GraphicsState& s = g();
    if (s.fontsLoaded) return true;
    const char* dir = std::getenv("VELTRANO_FONT_DIR");
    std::string folder = (dir != nullptr && *dir != '\0') ? dir : "/usr/share/hershey-fonts";
    StrokedFont triplex, small;
    if (!loadHersheyFont(folder + "/rowmant.jhf", triplex, errorText)) return false;
    if (!loadHersheyFont(folder + "/rowmans.jhf", small, errorText)) return false;
    triplex.name = "triplex";
    small.name = "small";
    s.triplex = std::move(triplex);
    s.small = std::move(small);
    s.fontsLoaded = true;
    return true;
}

bool detectGraphics(std::string& errorText) {
    const Backend* b = activeBackend();
    if (b == nullptr) {
        errorText = backendError();
        return false;
    }
    return b->detect(errorText);
}

bool openGraphics(std::string& errorText) {
    if (g().active) return true;
    if (!registerStrokedFonts(errorText)) return false;
    if (!detectGraphics(errorText)) return false;
    GraphicsState& s = g();
    s.fb.fill(black);
    s.vx1 = 0;
    s.vy1 = 0;
    s.vx2 = screenWidth - 1;
    s.vy2 = screenHeight - 1;
    s.clip = true;
    s.colour = white;
    s.fillPattern = solidFill;
    s.fillColour = white;
    s.cpx = s.cpy = 0;
    s.font = bitmapFont;
    s.size = 1;
    s.horizontal = HJustify::left;
    s.vertical = VJustify::top;
    touch();
    if (!activeBackend()->open(errorText)) return false;
    s.active = true;
    return true;
}

void closeGraphics() {
    GraphicsState& s = g();
    if (!s.active) return;
    s.active = false;
    activeBackend()->close();
}

bool graphicsActive() { return g().active; }

// --- drawing state

int getMaxX() { return screenWidth - 1; }
int getMaxY() { return screenHeight - 1; }

void setViewport(int x1, int y1, int x2, int y2, bool clip) {
    GraphicsState& s = g();
    s.vx1 = std::clamp(x1, 0, screenWidth - 1);
    s.vy1 = std::clamp(y1, 0, screenHeight - 1);
    s.vx2 = std::clamp(x2, 0, screenWidth - 1);
    s.vy2 = std::clamp(y2, 0, screenHeight - 1);
    s.clip = clip;
    s.cpx = s.cpy = 0;
}

void clearViewport() {
    GraphicsState& s = g();
    if (s.vx1 <= s.vx2)
        for (int y = s.vy1; y <= s.vy2; ++y)
            std::memset(s.fb.data() + static_cast<std::size_t>(y) * screenWidth + static_cast<std::size_t>(s.vx1), black,
                        static_cast<std::size_t>(s.vx2 - s.vx1 + 1));
    s.cpx = s.cpy = 0;
    touch();
}

void setColour(int colour) { g().colour = colour & 15; }
int getColour() { return g().colour; }

void setFillStyle(int pattern, int colour) {
    g().fillPattern = std::clamp(pattern, 0, 11);
    g().fillColour = colour & 15;
}

// --- primitives

void fillPolygon(const std::vector<Point>& points) {
    if (points.empty()) return;
    GraphicsState& s = g();
    std::vector<Point> p;
    for (const Point& q : points) p.push_back({q.x + s.vx1, q.y + s.vy1});
    int minY = p[0].y, maxY = p[0].y;
    for (const Point& q : p) {
        minY = std::min(minY, q.y);
        maxY = std::max(maxY, q.y);
    }
    minY = std::max(minY, 0);
    maxY = std::min(maxY, screenHeight - 1);
    std::vector<double> xs;
    for (int y = minY; y <= maxY; ++y) {
        xs.clear();
        for (std::size_t i = 0; i < p.size(); ++i) {
            const Point& a = p[i];
            const Point& b = p[(i + 1) % p.size()];
            if (a.y == b.y) continue;
            bool inside = (a.y <= y && y < b.y) || (b.y <= y && y < a.y);
            if (!inside) continue;
            xs.push_back(a.x + static_cast<double>(y - a.y) * (b.x - a.x) / (b.y - a.y));
        }
        std::sort(xs.begin(), xs.end());
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
            fillSpanAbsolute(static_cast<int>(std::ceil(xs[i])), static_cast<int>(std::floor(xs[i + 1])), y);
    }
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Point& a = p[i];
        const Point& b = p[(i + 1) % p.size()];
        lineAbsolute(a.x, a.y, b.x, b.y, s.colour);
    }
    touch();
}

void fillRectangle(int x1, int y1, int x2, int y2) {
    GraphicsState& s = g();
    int ax = x1 + s.vx1, bx = x2 + s.vx1, ay = y1 + s.vy1, by = y2 + s.vy1;
    // The rows a scan-line fill of the outline takes: from the upper edge to the
    // one above the lower edge.
    int top = std::max(std::min(ay, by), 0), bottom = std::min(std::max(ay, by) - 1, screenHeight - 1);
    for (int y = top; y <= bottom; ++y) fillSpanAbsolute(ax, bx, y);
    lineAbsolute(ax, ay, bx, ay, s.colour);
    lineAbsolute(bx, ay, bx, by, s.colour);
    lineAbsolute(bx, by, ax, by, s.colour);
    lineAbsolute(ax, by, ax, ay, s.colour);
    touch();
}

void fillEllipse(int x, int y, int rx, int ry) {
    GraphicsState& s = g();
    rx = std::abs(rx);
    ry = std::abs(ry);
    int cx = x + s.vx1, cy = y + s.vy1;
    for (int dy = -ry; dy <= ry; ++dy) {
        double t = ry == 0 ? 0.0 : static_cast<double>(dy) / ry;
        int half = static_cast<int>(std::lround(rx * std::sqrt(std::max(0.0, 1.0 - t * t))));
        fillSpanAbsolute(cx - half, cx + half, cy + dy);
    }
    // Outline: the boundary pixels found row by row and column by column.
    for (int dy = -ry; dy <= ry; ++dy) {
        double t = ry == 0 ? 0.0 : static_cast<double>(dy) / ry;
        int half = static_cast<int>(std::lround(rx * std::sqrt(std::max(0.0, 1.0 - t * t))));
        plotAbsolute(cx - half, cy + dy, s.colour);
        plotAbsolute(cx + half, cy + dy, s.colour);
    }
    for (int dx = -rx; dx <= rx; ++dx) {
        double t = rx == 0 ? 0.0 : static_cast<double>(dx) / rx;
        int half = static_cast<int>(std::lround(ry * std::sqrt(std::max(0.0, 1.0 - t * t))));
        plotAbsolute(cx + dx, cy - half, s.colour);
        plotAbsolute(cx + dx, cy + half, s.colour);
    }
    touch();
}

void drawLine(int x1, int y1, int x2, int y2) {
    GraphicsState& s = g();
    lineAbsolute(x1 + s.vx1, y1 + s.vy1, x2 + s.vx1, y2 + s.vy1, s.colour);
    touch();
}

void moveTo(int x, int y) {
    g().cpx = x;
    g().cpy = y;
}

void lineRel(int dx, int dy) { lineTo(g().cpx + dx, g().cpy + dy); }

void lineTo(int x, int y) {
    drawLine(g().cpx, g().cpy, x, y);
    g().cpx = x;
    g().cpy = y;
}

void drawCircle(int x, int y, int r) {
    GraphicsState& s = g();
    int cx = x + s.vx1, cy = y + s.vy1;
    r = std::abs(r);
    int px = r, py = 0, err = 1 - r;
    while (px >= py) {
        const int pts[8][2] = {{px, py}, {py, px}, {-py, px}, {-px, py},
                               {-px, -py}, {-py, -px}, {py, -px}, {px, -py}};
        for (const auto& q : pts) plotAbsolute(cx + q[0], cy + q[1], s.colour);
        ++py;
        if (err < 0) {
            err += 2 * py + 1;
        } else {
            --px;
            err += 2 * (py - px) + 1;
        }
    }
    touch();
}

int getPixel(int x, int y) {
    const GraphicsState& s = g();
    int ax = x + s.vx1, ay = y + s.vy1;
    if (ax < 0 || ay < 0 || ax >= screenWidth || ay >= screenHeight) return 0;
    return s.fb[static_cast<std::size_t>(ay) * screenWidth + static_cast<std::size_t>(ax)];
}

// --- text

void setTextStyle(TextFont font, int size) {
    g().font = font;
    g().size = std::clamp(size, 0, 10);
}

void setUserCharSize(int multX, int divX, int multY, int divY) {
    GraphicsState& s = g();
    s.userMultX = multX;
    s.userDivX = divX;
    s.userMultY = multY;
    s.userDivY = divY;
}

void setTextJustify(HJustify horizontal, VJustify vertical) {
    g().horizontal = horizontal;
    g().vertical = vertical;
}


int textWidth(const std::string& text) {
    const GraphicsState& s = g();
    if (strokedActive(s)) return static_cast<int>(std::lround(strokedUnits(s, text) * strokeScale(s, false)));
    return static_cast<int>(text.size()) * 8 * bitmapScale(s);
}

int textHeight(const std::string& /*text*/) {
    const GraphicsState& s = g();
    if (strokedActive(s))
        return static_cast<int>(std::lround((strokeBaseline - strokeCapTop) * strokeScale(s, true)));
    return 8 * bitmapScale(s);
}

void outTextXY(int x, int y, const std::string& text) {
    GraphicsState& s = g();
    int ax = x + s.vx1, ay = y + s.vy1;
    int w = textWidth(text), h = textHeight(text);
    int x0 = ax, y0 = ay;
    if (s.horizontal == HJustify::centre) x0 = ax - w / 2;
    if (s.horizontal == HJustify::right) x0 = ax - w;
    if (s.vertical == VJustify::centre) y0 = ay - h / 2;
    if (s.vertical == VJustify::bottom) y0 = ay - h;
    if (strokedActive(s))
        drawStrokedText(x0, y0, text);
    else
        drawBitmapText(x0, y0, text);
    touch();
    const Backend* b = activeBackend();
    if (b != nullptr) {
        DrawnText drawn;
        drawn.x = ax;
        drawn.y = ay;
        drawn.colour = s.colour;
        drawn.font = s.font;
        drawn.size = s.size;
        drawn.horizontal = s.horizontal;
        drawn.vertical = s.vertical;
        drawn.text = text;
        b->textDrawn(drawn);
    }
}

// --- saving and restoring a rectangle

std::size_t imageSize(int x1, int y1, int x2, int y2) {
    std::size_t w = static_cast<std::size_t>(std::abs(x2 - x1) + 1);
    std::size_t h = static_cast<std::size_t>(std::abs(y2 - y1) + 1);
    return 4 + w * h;
}

bool getImage(int x1, int y1, int x2, int y2, ScreenImage& image) {
    const GraphicsState& s = g();
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    image.width = x2 - x1 + 1;
    image.height = y2 - y1 + 1;
    image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), 0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                         static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(getPixel(x1 + x, y1 + y));
    (void)s;
    return true;
}

void putImage(int x, int y, const ScreenImage& image) {
    GraphicsState& s = g();
    for (int r = 0; r < image.height; ++r) {
        for (int c = 0; c < image.width; ++c) {
            int ax = x + c + s.vx1, ay = y + r + s.vy1;
            if (ax < 0 || ay < 0 || ax >= screenWidth || ay >= screenHeight) continue;
            s.fb[static_cast<std::size_t>(ay) * screenWidth + static_cast<std::size_t>(ax)] =
                image.pixels[static_cast<std::size_t>(r) * static_cast<std::size_t>(image.width) +
                             static_cast<std::size_t>(c)];
        }
    }
    touch();
}

// --- console cells

void drawTextCell(int column, int row, unsigned char code, int colour) {
    GraphicsState& s = g();
    if (column < 0 || column >= 80 || row < 0 || row >= 30) return;
    const BitmapGlyph& glyph = bitmapGlyph(code);
    int x0 = column * 8, y0 = row * 16;
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 8; ++c) {
            int gr = r - 4;
            bool on = gr >= 0 && gr < 8 && (glyph[static_cast<std::size_t>(gr)] & (0x80 >> c)) != 0;
            s.fb[static_cast<std::size_t>(y0 + r) * screenWidth + static_cast<std::size_t>(x0 + c)] =
                static_cast<std::uint8_t>(on ? (colour & 15) : black);
        }
    }
    touch();
}

// --- the framebuffer

const Framebuffer& framebuffer() { return g().fb; }

unsigned long frameGeneration() { return g().generation; }

std::uint32_t egaRgb(int colour) {
    static const std::uint32_t palette[16] = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    return palette[colour & 15];
}
