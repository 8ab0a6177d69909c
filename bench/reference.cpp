// SPDX-License-Identifier: MIT
// The benchmarks' reference: the least a converter of track points must do.
//   reference gpl IN OUT    T lines of the text format -> GPL records
//   reference list IN       T lines -> the same lines, parsed and formatted again
//   reference text IN       GPL records -> T lines
// Fixed columns only ("T  N40 00.0000 W074 00.0000 Wed May 28 00:00:00 1997"),
// no checks, block reads and writes; output on standard output where not named.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec", kDays[] = "ThuFriSatSunMonTueWed";
static int num(const char* p, int n) { int v = 0; while (n--) v = v * 10 + (*p++ - '0'); return v; }
static void digits(char* p, long v, int n) { while (n--) { p[n] = static_cast<char>('0' + v % 10); v /= 10; } }
static long days(int y, int m, int d) {  // days since 1970-01-01 of a civil date
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400, yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}
static double degrees(const char* p, int n) {  // "N40 00.0000": n degree digits
    double v = num(p + 1, n) + (num(p + n + 2, 2) + num(p + n + 5, 4) / 10000.0) / 60.0;
    return *p == 'S' || *p == 'W' ? -v : v;
}
static long seconds(const char* p) {  // "Wed May 28 00:00:00 1997"
    int m = 0;
    for (; std::memcmp(kMonths + 3 * m, p + 4, 3) != 0; ++m) {}
    return days(num(p + 20, 4), m + 1, num(p + 8, 2)) * 86400 + num(p + 11, 2) * 3600L + num(p + 14, 2) * 60 + num(p + 17, 2);
}
static void put_position(char* p, double v, const char* hemi, int n) {  // inverse of degrees()
    long units = std::lround(std::fabs(v) * 600000.0);
    p[0] = hemi[v < 0];
    digits(p + 1, units / 600000, n), p[n + 1] = ' ', digits(p + n + 2, units % 600000 / 10000, 2);
    p[n + 4] = '.', digits(p + n + 5, units % 10000, 4);
}
static void put_date(char* p, long t) {  // inverse of seconds()
    long z = t / 86400 + 719468, era = z / 146097, doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365, doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153, d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    std::memcpy(p, kDays + 3 * (t / 86400 % 7), 3), p[3] = ' ', std::memcpy(p + 4, kMonths + 3 * (m - 1), 3);
    p[7] = ' ', digits(p + 8, d, 2), p[10] = ' ', digits(p + 11, t % 86400 / 3600, 2), p[13] = ':';
    digits(p + 14, t % 3600 / 60, 2), p[16] = ':', digits(p + 17, t % 60, 2), p[19] = ' ';
    digits(p + 20, era * 400 + yoe + (m <= 2), 4);
}
static void put_line(char* out, double lat, double lon, long t) {
    std::memcpy(out, "T  ", 3), put_position(out + 3, lat, "NS", 2), out[14] = ' ';
    put_position(out + 15, lon, "EW", 3), out[27] = ' ', put_date(out + 28, t), out[52] = '\n';
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const char mode = argv[1][0];
    std::FILE* in = std::fopen(argv[2], "rb");
    std::FILE* out = argc > 3 ? std::fopen(argv[3], "wb") : stdout;
    if (!in || !out) return 1;
    static char buf[1 << 16], line[256];
    std::setvbuf(out, buf, _IOFBF, sizeof buf);
    if (mode == 't') {  // GPL -> text
        unsigned char rec[56];
        while (std::fread(rec, 1, 56, in) == 56) {
            double lat, lon;
            std::uint32_t t;
            std::memcpy(&lat, rec + 8, 8), std::memcpy(&lon, rec + 16, 8), std::memcpy(&t, rec + 48, 4);
            put_line(line, lat, lon, t), std::fwrite(line, 1, 53, out);
        }
    } else {
        while (std::fgets(line, sizeof line, in)) {
            if (line[0] != 'T') {
                if (mode == 'l') std::fputs(line, out);
                continue;
            }
            double lat = degrees(line + 3, 2), lon = degrees(line + 15, 3);
            long t = seconds(line + 28);
            if (mode == 'l') {
                put_line(line, lat, lon, t), std::fwrite(line, 1, 53, out);
                continue;
            }
            unsigned char rec[56] = {3};
            if (lat == 0.0) lat = 0.0;  // never -0.0
            if (lon == 0.0) lon = 0.0;
            std::uint32_t ut = static_cast<std::uint32_t>(t);
            std::memcpy(rec + 8, &lat, 8), std::memcpy(rec + 16, &lon, 8), std::memcpy(rec + 48, &ut, 4);
            std::fwrite(rec, 1, 56, out);
        }
    }
    return std::fclose(out) == 0 && std::fclose(in) == 0 ? 0 : 1;
}
