// SPDX-License-Identifier: MIT
// The detail of an item (see ItemDetail) rides at the end of its record text:
// a NUL, the detail's fields, a NUL. Each field is a letter and its value
// followed by 0x1f; line feeds, NULs, 0x1f and 0x1b in a value are written
// as 0x1b and a letter, so a record stays one line of the track temp file.
// A record without a detail is exactly its text.
#pragma once
#include <string>
#include <string_view>

#include "converter/core/item.h"

// Appends the detail to a finished record text (nothing when it is empty).
void append_detail(std::string& record, const ItemDetail& detail);
// Whether the detail holds numbers alone (a track point's), which
// put_number_detail writes in place.
bool numbers_only(const ItemDetail& detail);
// Writes what append_detail would append for such a detail at out, which has
// kNumberDetailMax bytes of room; returns the count written.
constexpr size_t kNumberDetailMax = 2 + 6 * 34;
size_t put_number_detail(char* out, const ItemDetail& detail);
// The record's text, without its detail.
std::string_view record_text(std::string_view record);
// The record's detail, or an empty one.
void load_detail(std::string_view record, ItemDetail& detail);
// The full name a record's detail carries; empty when it has none.
std::string_view detail_name(std::string_view record);
// Whether the record's detail holds all of the item's texts.
bool detail_complete(std::string_view record);
// Whether the record is of an item with no name of its own.
bool detail_unnamed(std::string_view record);
