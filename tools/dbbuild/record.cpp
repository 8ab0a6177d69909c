// SPDX-License-Identifier: MIT
#include "tools/dbbuild/record.h"

#include <cstring>

#include "tools/dbbuild/text.h"

namespace dbbuild {

uint8_t channelCode(const Station& s)
{
    return static_cast<uint8_t>(s.fm ? s.channel - 100 : s.channel);
}

int alphabet1Code(char c)
{
    if (c == ' ') return 0;
    if (c == ',') return 1;
    if (c == '.') return 2;
    if (c == '-') return 3;
    if (c >= '0' && c <= '9') return 4 + (c - '0');
    if (c >= 'A' && c <= 'Z') return 14 + (c - 'A');
    return -1;
}

int alphabet2Code(char c)
{
    if (c == ' ') return 0;
    if (c == ',') return 1;
    if (c == '-') return 2;
    if (c == '\'') return 3;
    if (c >= '0' && c <= '9') return 4 + (c - '0');
    if (c >= 'A' && c <= 'Z') return 14 + (c - 'A');
    return -1;
}

bool fitsAlphabet1(std::string_view text)
{
    for (char c : text)
        if (alphabet1Code(c) < 0)
            return false;
    return true;
}

bool packText(std::string_view text, int alphabet, uint16_t* words, size_t wordCount)
{
    for (size_t w = 0; w < wordCount; ++w) {
        int codes[3];
        for (size_t k = 0; k < 3; ++k) {
            size_t i = 3 * w + k;
            char c = i < text.size() ? text[i] : ' ';
            codes[k] = alphabet == 2 ? alphabet2Code(c) : alphabet1Code(c);
            if (codes[k] < 0)
                return false;
        }
        words[w] = static_cast<uint16_t>(codes[0] * 1600 + codes[1] * 40 + codes[2]);
    }
    return true;
}

uint16_t packDate(int year, int month, int day)
{
    if (year < 1935 || year > 1935 + 127 || month < 1 || month > 12 || day < 1 || day > 31)
        return 0;
    return static_cast<uint16_t>(((year - 1935) << 9) | (month << 5) | day);
}

std::string antennaMake(uint32_t antennaId)
{
    return antennaId ? "FCC" : "";
}

std::string antennaModel(uint32_t antennaId)
{
    return antennaId ? format("ID%-12u", static_cast<unsigned>(antennaId)) : "";
}

void put_u16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v & 0xff);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put_i16(uint8_t* p, int16_t v)
{
    put_u16(p, static_cast<uint16_t>(v));
}

void put_u32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xff);
}

void put_f32(uint8_t* p, float v)
{
    uint32_t bits;
    static_assert(sizeof bits == sizeof v);
    std::memcpy(&bits, &v, sizeof bits);
    put_u32(p, bits);
}

// Fixed-width ASCII field, space padded, cut at its width.
static void putText(uint8_t* p, std::string_view text, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        p[i] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
}

static bool putPacked(uint8_t* p, std::string_view text, int alphabet, size_t words)
{
    uint16_t w[10];
    if (words > 10 || !packText(text, alphabet, w, words))
        return false;
    for (size_t i = 0; i < words; ++i)
        put_u16(p + 2 * i, w[i]);
    return true;
}

void callTail(const Station& s, uint16_t tail[2])
{
    tail[0] = tail[1] = 0;
    std::string_view call = s.call;
    while (!call.empty() && call.back() == ' ')
        call.remove_suffix(1);
    std::string_view full = s.fullCall;
    if (call.empty() || full.substr(0, call.size()) != call)
        return;
    std::string_view rest = full.substr(call.size());
    if (rest.empty()) {
        tail[0] = kFullCallStored;
        return;
    }
    if (rest.size() > 6 || !packText(rest, 1, tail, 2))
        tail[0] = tail[1] = 0;
}

bool encodeRecord(const Station& s, RecordBytes& out)
{
    out.fill(0);
    uint8_t* r = out.data();
    putText(r + 0, s.stationId ? format("%u", static_cast<unsigned>(s.stationId)) : "", 7);
    r[7] = static_cast<uint8_t>(s.coordQuality);
    r[8] = channelCode(s);
    putText(r + 9, s.classOffset, 2);
    putText(r + 11, s.community, 19);
    putText(r + 30, s.state, 2);
    std::string kind{s.service, s.antennaKind, s.polarisation};
    bool ok = putPacked(r + 32, s.call, 1, 2);
    put_f32(r + 36, s.latitude);
    put_f32(r + 40, s.longitude);
    put_f32(r + 44, s.erpKw);
    put_i16(r + 48, s.haatM);
    ok = ok && putPacked(r + 50, s.status, 1, 1);
    ok = ok && putPacked(r + 52, s.fileNumber, 1, 5);
    // Bytes 62-63 and 88-89: the FCC's call beyond the six characters.
    uint16_t tail[2];
    callTail(s, tail);
    put_u16(r + 62, tail[0]);
    put_u16(r + 88, tail[1]);
    ok = ok && putPacked(r + 64, kind, 1, 1);
    ok = ok && putPacked(r + 66, s.longName.substr(0, 29), 2, 10);
    put_u16(r + 86, s.date);
    put_i16(r + 90, s.amslM);
    ok = ok && putPacked(r + 92, antennaMake(s.antennaId), 1, 1);
    ok = ok && putPacked(r + 94, antennaModel(s.antennaId), 1, 5);
    put_i16(r + 104, s.rotationTenths);
    return ok;
}

}  // namespace dbbuild
