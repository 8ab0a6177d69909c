// SPDX-License-Identifier: MIT
#include "converter/core/settings.h"

#include <array>

#include "converter/core/item.h"

RunSettings run;
Item cur_item;

namespace {
template <size_t N>
const char* pick(const std::array<const char*, N>& names, int code) {
    return code >= 0 && static_cast<size_t>(code) < N ? names[static_cast<size_t>(code)] : "?";
}
constexpr std::array<const char*, 5> kColours{"black", "red", "blue", "green", "yellow"};
constexpr std::array<const char*, 5> kSizes{"vs", "s", "m", "l", "vl"};
constexpr std::array<const char*, 5> kThickness{"vt", "t", "m", "k", "vk"};
constexpr std::array<const char*, 3> kStyles{"n", "ha", "*h"};
constexpr std::array<const char*, 8> kAligns{"nw", "n", "ne", "w", "e", "sw", "s", "se"};
constexpr std::array<const char*, 2> kYesNo{"n", "y"};
}  // namespace

const char* colour_name(int code) { return pick(kColours, code); }
const char* size_name(int code) { return pick(kSizes, code); }
const char* thickness_name(int code) { return pick(kThickness, code); }
const char* style_name(int code) { return pick(kStyles, code); }
const char* align_name(int code) { return pick(kAligns, code); }
const char* yes_no_name(int value) { return pick(kYesNo, value); }
