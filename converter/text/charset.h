// SPDX-License-Identifier: MIT
// The store's one-byte character set, windows-1252, and the conversions of
// the text the converter meets outside it: UTF-8 (GPX, text files and the
// listing) and DOS code page 437 (text files of the DOS era).
#pragma once
#include <string>
#include <string_view>

// Whether every byte is below 80h.
bool ascii_only(std::string_view text);
// Whether the text is well-formed UTF-8 (no overlong form, no surrogate,
// nothing past U+10FFFF), counting at most max_chars characters from the
// start: bytes after them are not looked at. *bytes, when given, gets the
// length of the characters counted.
bool valid_utf8_prefix(std::string_view text, size_t max_chars, size_t* bytes = nullptr);
// UTF-8 text in windows-1252: '?' for every character windows-1252 has not
// (C1 control characters among them) and for every byte of a broken sequence.
std::string utf8_to_cp1252(std::string_view utf8);
// DOS code page 437 text in windows-1252: bytes below 80h as they are, the
// other characters where windows-1252 has them, '?' for the rest. B0h, which
// the DOS-era position listings use for a degree sign, stays the degree sign.
std::string cp437_to_cp1252(std::string_view cp437);
// The Unicode character of a windows-1252 byte; 0 for the five bytes that
// stand for none (81h, 8Dh, 8Fh, 90h, 9Dh).
char32_t cp1252_char(unsigned char byte);
// Windows-1252 text appended as UTF-8; the five bytes without a character
// become '?'.
void append_cp1252_as_utf8(std::string& out, std::string_view cp1252);
std::string cp1252_to_utf8(std::string_view cp1252);
// Whether a windows-1252 byte is a letter (ASCII or not).
bool cp1252_letter(unsigned char byte);
