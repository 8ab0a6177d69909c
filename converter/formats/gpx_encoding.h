// SPDX-License-Identifier: MIT
// The byte map of a single-byte character encoding, for XML files declared in
// an encoding the XML parser does not know itself.
#pragma once

// Fills map[b] with the Unicode character of byte b in the named encoding,
// -1 for a byte that stands for no character. False when the system's
// character conversion does not know the encoding, or when it is not a
// single-byte one (some byte starts a longer sequence, shifts a state or
// stands for more than one character).
bool single_byte_map(const char* name, int (&map)[256]);
