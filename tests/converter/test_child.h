// SPDX-License-Identifier: MIT
// Roles this test program plays as a child process that one of its tests
// starts: "<program> --gps-child <role>" runs the role instead of the tests.
#pragma once

// Ends the process its own way (through the run's end); 2 for an unknown
// role, 99 when the role came back.
int gps_child(const char* role);
