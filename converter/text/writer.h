// The text listing on standard output, the attribute ("!") lines, track and
// route distances, and the .WTT output. The line builders can also deliver a
// line into the store's shared record buffer instead of printing it.
#pragma once
#include <array>
#include <string>

extern const std::array<const char*, 16> lowrance_icons;   // "Symbol A" .. "None"
// Icon name for an icon number; -1 and out-of-range numbers give icon 3.
const char* lowrance_icon_name(int icon);
// Index of a Lowrance icon name (exact, after trimming), -1 when none matches.
int lowrance_icon_lookup(const char* name);

struct AttributeState {
    int obj_size, obj_colour, text_size, text_colour, text_align;
    int track_colour, track_thickness, track_style;
    int circle_label, circle_fill, circle_colour, circle_thickness, circle_area_colour, circle_style;
};
// The values of the item being listed, and the last printed per class.
extern AttributeState attr_current;
extern AttributeState attr_printed;
// Copies the attribute fields of cur_item into attr_current.
void refresh_attribute_state();
void write_attribute_line();
// Sets all last-printed values back to -1 (start of a listing run).
void reset_attribute_lines();

void write_text_listing();
void list_items(int type, bool deliver);
void list_l_icons(bool deliver, int count, bool shared_buffer);
void list_tracks(bool deliver);
void list_routes();
// The .WTT output of that name.
void write_wtt(const std::string& name);
