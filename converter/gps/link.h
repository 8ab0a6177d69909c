// SPDX-License-Identifier: MIT
// The GPS link as one piece: its state back to that of a new run (the port
// closed, the receiver unknown). For tests and tools that run several
// exchanges in one process.
#pragma once

void reset_gps_link();
