// SPDX-License-Identifier: MIT
// Fugawi waypoint (.fwp) and track (.ftr) files: readers and writers.
#pragma once
#include <cstdio>
#include <string>

// The readers read the open file to its end and close it; name is the one
// messages give. The writers write the named output.
void read_fugawi_waypoints(std::FILE* file, const std::string& name);
void read_fugawi_track(std::FILE* file, const std::string& name);
void write_fugawi_waypoints(const std::string& name);
void write_fugawi_track(const std::string& name);
// Removes leading and trailing zeros in place; returns the new length.
size_t strip_zeros(std::string& text);
