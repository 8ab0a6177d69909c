// SPDX-License-Identifier: MIT
// Column text exports: .g64, .prj and .x80.
#pragma once
#include <string>

// Each writes the named output.
void write_g64(const std::string& name);
void write_prj(const std::string& name);
void write_x80(const std::string& name);
