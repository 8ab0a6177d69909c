// SPDX-License-Identifier: MIT
// The text listing on standard output with its attribute ("!") lines, track and
// route distances, and the .WTT output. The line builders can also deliver a
// line into the store's shared record buffer instead of printing it.
#pragma once
#include <string>

// The attribute lines and the Lowrance icon names, which the listing shares
// with the store.
#include "converter/core/text_lines.h"

void write_text_listing();
void list_items(int type, bool deliver);
void list_l_icons(bool deliver, int count, bool shared_buffer);
void list_tracks(bool deliver);
void list_routes();
// The .WTT output of that name.
void write_wtt(const std::string& name);
