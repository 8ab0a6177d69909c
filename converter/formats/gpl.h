// SPDX-License-Identifier: MIT
// GPL track files: 56-byte track point records.
#pragma once
#include <cstdio>
#include <string>

// The reader reads the open file to its end and closes it; name is the one
// messages give. The writer writes the named output.
void read_gpl(std::FILE* file, const std::string& name);
void write_gpl(const std::string& name);
