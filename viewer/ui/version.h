// SPDX-License-Identifier: MIT
// The viewer's name, version and date as its screens show them.
#pragma once

constexpr const char* programName = "VELTRANO";
constexpr const char* programVersion = "8.5";
constexpr const char* programRelease = "VELTRANO 8.5a";
constexpr const char* programDate = "020225";
