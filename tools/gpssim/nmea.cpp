// SPDX-License-Identifier: MIT
#include "nmea.h"

#include <cmath>
#include <cstdio>

namespace gpssim {

bool parse_interface(const std::string& text, Interface& out) {
    if (text == "garmin") out = Interface::garmin;
    else if (text == "nmea") out = Interface::nmea;
    else if (text == "nmea4800") out = Interface::nmea4800;
    else return false;
    return true;
}

namespace {

// "$" + body + "*" + the XOR of the body's bytes in hex + CR LF.
std::string sentence(const std::string& body) {
    std::uint8_t sum = 0;
    for (char c : body) sum = static_cast<std::uint8_t>(sum ^ static_cast<std::uint8_t>(c));
    return "$" + body + strprintf("*%02X\r\n", sum);
}

// ddmm.mmmm,N or dddmm.mmmm,E
std::string angle(double deg, bool latitude) {
    char hemisphere = latitude ? (deg < 0 ? 'S' : 'N') : (deg < 0 ? 'W' : 'E');
    double a = std::fabs(deg);
    int whole = static_cast<int>(a);
    double minutes = (a - whole) * 60.0;
    return strprintf(latitude ? "%02d%07.4f,%c" : "%03d%07.4f,%c", whole, minutes, hemisphere);
}

}  // namespace

Bytes nmea_burst(const ReceiverData& d, std::uint32_t t) {
    int year, month, day, hour, minute, second;
    civil_time(t, year, month, day, hour, minute, second);
    const std::string hms = strprintf("%02d%02d%02d", hour, minute, second);
    const std::string lat = angle(d.pos_lat, true), lon = angle(d.pos_lon, false);
    std::string text =
        sentence("GPRMC," + hms + ",A," + lat + "," + lon + ",000.0,000.0," +
                 strprintf("%02d%02d%02d", day, month, year % 100) + ",011.9,W") +
        sentence("GPGGA," + hms + "," + lat + "," + lon + ",1,06,1.2,125.0,M,-33.9,M,,") +
        sentence("GPGSA,A,3,02,05,09,14,21,26,,,,,,,2.1,1.2,1.7");
    return Bytes(text.begin(), text.end());
}

Bytes as_read_at_double_rate(const Bytes& sent) {
    // The line level at each bit time of the reader: idle is 1.
    std::vector<bool> line;
    line.reserve(sent.size() * 20 + 2);
    auto bit = [&](bool level) { line.push_back(level); line.push_back(level); };
    for (std::uint8_t c : sent) {
        bit(false);
        for (int k = 0; k < 8; ++k) bit((c >> k) & 1);
        bit(true);
    }
    line.push_back(true);
    Bytes read;
    std::size_t i = 0;
    while (i + 9 < line.size()) {
        if (line[i]) {
            ++i;
            continue;
        }
        std::uint8_t c = 0;
        for (int k = 0; k < 8; ++k)
            if (line[i + 1 + static_cast<std::size_t>(k)]) c = static_cast<std::uint8_t>(c | (1u << k));
        const bool framed = line[i + 9];
        read.push_back(framed ? c : 0);
        i += 10;
    }
    return read;
}

}  // namespace gpssim
