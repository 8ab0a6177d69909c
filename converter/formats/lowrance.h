// SPDX-License-Identifier: MIT
// Lowrance .LOW files: reader and writer. The reader reads the open file
// (which the caller closes); name is the one messages give. The writer writes
// the named output.
#pragma once
#include <cstdio>
#include <string>

void read_lowrance(std::FILE* file, const std::string& name);
void write_lowrance(const std::string& name);
// Icon number of an L_icon name (trimmed, exact); an unknown name is
// reported on standard error and gives 0 ("Symbol A").
int lowrance_icon_number(const std::string& name);
