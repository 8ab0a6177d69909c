// SPDX-License-Identifier: MIT
// Helpers of the database builder's tests: a temporary folder, files in and
// out, a run of the builder, and a decoder of the written files written from
// their documented layouts (it shares no code with the builder).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/dbbuild/builder.h"

namespace dbtest {

struct TempDir {
    std::string path;
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/dbbuild-test-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()))
            path = name.data();
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline void writeText(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

inline std::string readBytes(const std::string& path)
{
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

inline bool exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

struct BuildRun {
    int code = -1;
    std::string out, err;
};

// Runs the builder on the given arguments (without the program name).
inline BuildRun build(const std::vector<std::string>& args)
{
    std::vector<const char*> argv{"veltrano-dbbuild"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    dbbuild::Options options;
    BuildRun r;
    r.code = dbbuild::parseOptions(static_cast<int>(argv.size()), argv.data(), options, r.err);
    if (r.code == 0)
        r.code = dbbuild::runBuild(options, r.out, r.err);
    return r;
}

// Decoding, from the layouts.
inline unsigned u16(const std::string& d, size_t at)
{
    return static_cast<unsigned char>(d.at(at)) | (static_cast<unsigned char>(d.at(at + 1)) << 8);
}

inline int i16(const std::string& d, size_t at)
{
    unsigned v = u16(d, at);
    return v >= 32768 ? static_cast<int>(v) - 65536 : static_cast<int>(v);
}

inline float f32(const std::string& d, size_t at)
{
    uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | static_cast<unsigned char>(d.at(at + i));
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// Three characters a word: c1 = w / 1600, c2 = (w % 1600) / 40, c3 = w % 40.
inline std::string unpack(const std::string& d, size_t at, size_t words, int alphabet)
{
    const char* a = alphabet == 2 ? " ,-'0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                  : " ,.-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out;
    for (size_t k = 0; k < words; ++k) {
        unsigned w = u16(d, at + 2 * k);
        unsigned c[3] = {w / 1600, (w % 1600) / 40, w % 40};
        for (unsigned x : c)
            out += x < 40 ? a[x] : static_cast<char>(x + 51);
    }
    return out;
}

inline std::string text(const std::string& d, size_t at, size_t n)
{
    return d.substr(at, n);
}

// A 400-byte record of the FM query text output, blank but for the unit
// columns, for tests to place fields into.
inline std::string blankFmRecord()
{
    std::string r(400, ' ');
    r.replace(20, 3, "MHz");
    r.replace(138, 2, "kW");
    r.replace(149, 2, "kW");
    r.replace(340, 1, "m");
    r.replace(349, 1, "m");
    return r;
}

inline void place(std::string& record, size_t column, const std::string& value)
{
    record.replace(column, value.size(), value);
}

// A line of the FM query's pipe-delimited output (35 fields in the order of
// the key), for a licensed full-service station; fields can be replaced.
struct FmPipe {
    std::vector<std::string> f;
    FmPipe(const std::string& call, const std::string& state, unsigned facility,
           int channel = 250)
    {
        char freq[16];
        std::snprintf(freq, sizeof freq, "%.1f", (channel - 200) * 0.2 + 87.9);
        f = {call, freq, "FM", std::to_string(channel), "ND", "A", "LIC", "TESTVILLE", state,
             "US", "BLH-20010203ABC", "6.0", "6.0", "100.0", "100.0", std::to_string(facility),
             "N", "40", "1", "2.0", "W", "75", "3", "4.0", "TEST RADIO, INC.", "0.00", "0.00",
             "0.00", "200.0", "200.0", "-", "-", "-", "-", "123"};
    }
    FmPipe& set(size_t i, const std::string& v)
    {
        f.at(i) = v;
        return *this;
    }
    std::string line() const
    {
        std::string t;
        for (size_t i = 0; i < f.size(); ++i)
            t += (i ? "|" : "") + f[i];
        return t + "\n";
    }
};

// Folders whose name starts with the builder's temporary prefix in dir.
inline int leftoverTemporaries(const std::string& dir)
{
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind(".veltrano-dbbuild-", 0) == 0)
            ++n;
    return n;
}

}  // namespace dbtest
