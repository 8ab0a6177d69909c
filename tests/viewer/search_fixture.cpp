// SPDX-License-Identifier: MIT
#include "tests/viewer/search_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "tests/viewer/support.h"

namespace {

int code1(char c) {
    if (c == ' ' || c == '\0') return 0;
    if (c == ',') return 1;
    if (c == '.') return 2;
    if (c == '-') return 3;
    if (c >= '0' && c <= '9') return 4 + (c - '0');
    if (c >= 'A' && c <= 'Z') return 14 + (c - 'A');
    return 0;
}

template <std::size_t N>
void copyPadded(std::array<char, N>& field, const char* text) {
    field.fill(' ');
    for (std::size_t i = 0; i < N && text[i] != '\0'; ++i) field[i] = text[i];
}

template <std::size_t N>
void packInto(std::array<std::uint16_t, N>& words, const std::string& text) {
    for (std::size_t i = 0; i < N; ++i) words[i] = packWord(i * 3 < text.size() ? text.substr(i * 3, 3) : "");
}

}  // namespace

std::uint16_t packWord(const std::string& three) {
    std::string t = three + "   ";
    return static_cast<std::uint16_t>(1600 * code1(t[0]) + 40 * code1(t[1]) + code1(t[2]));
}

StationRecord recordOf(const HandRecord& h) {
    StationRecord r;
    copyPadded(r.stationId, h.id);
    r.coordQuality = h.coordQuality;
    r.channelCode = static_cast<std::uint8_t>(h.channelCode);
    r.classOffset = {h.classOffset[0], h.classOffset[1]};
    copyPadded(r.community, h.community);
    copyPadded(r.state, h.state);
    packInto(r.callLetters, h.call);
    r.latitude = h.lat;
    r.longitude = h.lon;
    r.erpKw = h.erp;
    r.status = packWord(h.status);
    packInto(r.fileNumber, h.fileNumber);
    r.kind = packWord(h.kind);
    return r;
}

std::string recordFile(const std::vector<HandRecord>& records) {
    std::string out;
    for (const HandRecord& h : records) {
        auto bytes = encodeStationRecord(recordOf(h));
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return out;
}

std::string indexLine(IndexKind kind, const std::string& key, unsigned start, unsigned count) {
    char line[64];
    switch (kind) {
    case IndexKind::freq: std::snprintf(line, sizeof line, "%3s%7u%7u\n", key.c_str(), start, count); break;
    case IndexKind::geo: std::snprintf(line, sizeof line, "%5s %6u%6u\n", key.c_str(), start, count); break;
    default: std::snprintf(line, sizeof line, "%-2s%7u%6u\n", key.c_str(), start, count); break;
    }
    return line;
}

std::string indexFile(IndexKind kind, const std::string& firstLine, const std::vector<IndexList>& lists) {
    std::size_t textLength = firstLine.size();
    for (const IndexList& l : lists) textLength += indexLine(kind, l.key, 0, 0).size();
    std::string text = firstLine, data;
    unsigned start = static_cast<unsigned>(textLength);
    for (const IndexList& l : lists) {
        text += indexLine(kind, l.key, start, static_cast<unsigned>(l.numbers.size()));
        for (int n : l.numbers) {
            data.push_back(static_cast<char>(n & 0xFF));
            data.push_back(static_cast<char>((n >> 8) & 0xFF));
        }
        start += static_cast<unsigned>(2 * l.numbers.size());
    }
    return text + data;
}

const std::vector<HandRecord> handRecords = {
    {"100", ' ', 132, "A ", "SPRINGFIELD", "MD", "WSPA", 39.50f, 76.50f, 3.0f, "LI ", "LH-00420AAB", "M C"},
    {"101", ' ', 7, "+ ", "SPRINGDALE", "MD", "WSPB", 39.60f, 76.60f, 100.0f, "LI ", "LTV.90101AB", "V H"},
    {"102", ' ', 101, "B1", "SPRINGDALE", "MD", "WSPC", 39.70f, 76.40f, 50.0f, "CP ", "CH-10203AAA", "M C"},
    {"103", ' ', 132, "A ", "BALTIMORE", "MD", "WBZ", 39.45f, 76.55f, 6.0f, "AP ", "LH.91231XX", "M C"},
    {"104", 'G', 150, "B ", "SPRINGFIELD", "MD", "WBZA", 39.55f, 76.45f, 20.0f, "LIS", "LH.80101A", "M C"},
    {"105", ' ', 132, "B ", "PITTSBURGH", "PA", "KABC", 40.50f, 80.00f, 50.0f, "LI ", "LH.70101A", "M C"},
    {"106", ' ', 132, "A ", "SPRINGFIELD", "MD", "WSPA", 39.52f, 76.52f, 0.5f, "LI ", "LFB-10101A", "B C"},
    {"107", ' ', 20, "  ", "BALTIMORE", "MD", "WDTV", 39.40f, 76.50f, 500.0f, "LI ", "LDT19990101AB", "V  "},
    {"108", ' ', 132, "D ", "BALTIMORE", "MD", "WLPF", 39.30f, 76.60f, 0.01f, "LI ", "LED.90101A", "L C"},
};

void writeHandDatabase(const std::string& folder) {
    writeFile(folder + "/TVFMDATA.DTA", recordFile(handRecords));
    writeFile(folder + "/STATE.IDX",
              indexFile(IndexKind::state, "2\n", {{"MD", {0, 4, 6, 3, 7, 1, 2, 8}}, {"PA", {5}}}));
    writeFile(folder + "/CALL.IDX",
              indexFile(IndexKind::call, "5   8\n",
                        {{"KA", {5}}, {"WB", {3, 4}}, {"WD", {7}}, {"WL", {8}}, {"WS", {0, 1, 2, 6}}}));
    writeFile(folder + "/FREQ.IDX", indexFile(IndexKind::freq, "5\n",
                                              {{"7", {1}}, {"20", {7}}, {"201", {2}}, {"232", {0, 3, 5, 6, 8}}, {"250", {4}}}));
    writeFile(folder + "/GEO.IDX",
              indexFile(IndexKind::geo, "2\n", {{"36076", {0, 1, 2, 3, 4, 6, 7, 8, 50}}, {"40080", {5}}}));
}

bool parseLoggedText(const std::string& line, LoggedText& t) {
    char font[16];
    int n = 0;
    if (std::sscanf(line.c_str(), "text %d %d colour %d %15s %*d %*s %*s %n", &t.x, &t.y, &t.colour, font, &n) < 4)
        return false;
    if (n <= 0 || static_cast<std::size_t>(n) >= line.size() || line[static_cast<std::size_t>(n)] != '"') return false;
    t.font = font;
    t.text.clear();
    for (std::size_t i = static_cast<std::size_t>(n) + 1; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') break;
        if (c == '\\' && i + 1 < line.size()) {
            char e = line[++i];
            if (e == 'n') {
                t.text.push_back('\n');
            } else if (e == 'x' && i + 2 < line.size()) {
                t.text.push_back(static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            } else {
                t.text.push_back(e);
            }
        } else {
            t.text.push_back(c);
        }
    }
    return true;
}

std::vector<ListRow> loggedListRows(const std::vector<std::string>& log) {
    int header = -1;
    for (std::size_t i = 0; i < log.size(); ++i) {
        LoggedText t;
        if (parseLoggedText(log[i], t) && t.text == " Freq    Call     Dist St City") header = static_cast<int>(i);
    }
    std::vector<ListRow> rows;
    if (header < 0) return rows;
    // The columns of a row in the list panel (its inside starts at x 289).
    const int columns[5] = {293, 353, 369, 425, 473};
    std::map<int, ListRow> byY;
    std::vector<int> order;
    for (std::size_t i = static_cast<std::size_t>(header) + 1; i < log.size(); ++i) {
        LoggedText t;
        if (!parseLoggedText(log[i], t)) continue;
        int column = -1;
        for (int c = 0; c < 5; ++c)
            if (t.x == columns[c]) column = c;
        if (column < 0 || t.font != "bitmap" || t.y < 50) {
            if (order.empty()) continue;  // the page hints of the header
            break;
        }
        ListRow& r = byY[t.y];
        if (column == 0) {
            if (!r.text.empty()) break;
            r.colour = t.colour;
            r.y = t.y;
            order.push_back(t.y);
            r.text = t.text;
        } else {
            r.text += "|" + t.text;
        }
    }
    for (int y : order)
        if (std::count(byY[y].text.begin(), byY[y].text.end(), '|') == 4) rows.push_back(byY[y]);
    return rows;
}

std::string loggedStatusLine(const std::vector<std::string>& log) {
    std::string last;
    for (const std::string& l : log) {
        LoggedText t;
        if (parseLoggedText(l, t) && t.x == 305 && t.y == 16 && t.font == "small") last = t.text;
    }
    return last;
}

std::string loggedListCount(const std::vector<std::string>& log) {
    std::string last;
    for (const std::string& l : log) {
        LoggedText t;
        if (parseLoggedText(l, t) && t.x == 610 && t.y == 16) last = t.text;
    }
    return last;
}

bool loggedTextSeen(const std::vector<std::string>& log, const std::string& text) {
    for (const std::string& l : log) {
        LoggedText t;
        if (parseLoggedText(l, t) && t.text == text) return true;
    }
    return false;
}
