// SPDX-License-Identifier: MIT
// A receiver whose interface is not set to Garmin: what it sends on its own,
// NMEA 0183 sentences once a burst, and how those look to a host at another bit
// rate. The host's bytes mean nothing to such a receiver. Used by main.cpp.
#pragma once
#include <cstdint>
#include <string>

#include "bytes.h"
#include "data.h"

namespace gpssim {

enum class Interface { garmin, nmea, nmea4800 };

// Parses "garmin", "nmea" or "nmea4800"; false for anything else.
bool parse_interface(const std::string& text, Interface& out);

// One burst: $GPRMC, $GPGGA and $GPGSA for the held position at receiver time t,
// each with its checksum and CR LF.
Bytes nmea_burst(const ReceiverData& d, std::uint32_t t);

// Bytes sent at 4800 bit/s, 8N1, back to back, as a UART at 9600 bit/s, 8N1 reads
// them: each sent bit lasts two of its bit times; a character with a framing error
// reads as 00h, as a terminal without parity marking delivers it.
Bytes as_read_at_double_rate(const Bytes& sent);

}  // namespace gpssim
