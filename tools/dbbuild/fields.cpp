// SPDX-License-Identifier: MIT
#include "tools/dbbuild/fields.h"

#include <cmath>

#include "tools/dbbuild/text.h"

namespace dbbuild {

bool fail(Problem& problem, std::string category, std::string detail)
{
    problem.category = std::move(category);
    problem.detail = std::move(detail);
    return false;
}

static bool isLetter(char c) { return c >= 'A' && c <= 'Z'; }
static bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool convertCall(std::string_view raw, char service, std::string& call, bool& deleted,
                 Problem& problem)
{
    std::string full;
    return convertCall(raw, service, call, full, deleted, problem);
}

bool convertCall(std::string_view raw, char service, std::string& call, std::string& full,
                 bool& deleted, Problem& problem)
{
    std::string t = upper(trimmed(raw));
    full.clear();
    call.clear();
    deleted = false;
    if (isAbsent(t))
        return true;   // vacant allotments and rulemakings have no call
    for (char c : t)
        if (!isLetter(c) && !isDigit(c) && c != '-' && c != '.')
            return fail(problem, "bad call letters",
                        "call letters \"" + t + "\" hold a character other than letters, digits, "
                        "'-' and '.'");
    // An application for a new station or allotment is filed under a
    // placeholder made of its date and serial (YYMMDD + letters).
    if (t.size() >= 7 && t.find_first_not_of("0123456789") == 6) {
        bool letters = true;
        for (size_t i = 6; i < t.size(); ++i)
            letters = letters && isLetter(t[i]);
        if (letters) {
            call = (service == 'A' || service == 'R') ? "" : "NEW";
            return true;
        }
    }
    // A "D" before a K or W call marks the call of a deleted facility.
    if (t.size() >= 4 && t[0] == 'D' && (t[1] == 'K' || t[1] == 'W')) {
        deleted = true;
        t.erase(0, 1);
    }
    full = t;
    if (t.size() <= 6) {
        call = t;
        return true;
    }
    size_t dash = t.find('-');
    if (dash != std::string::npos) {
        std::string base = t.substr(0, dash), suffix = t.substr(dash + 1);
        if (base.empty() || base.size() > 6)
            return fail(problem, "bad call letters",
                        "call letters \"" + t + "\" do not fit six characters");
        // -LP/-LD and -CA/-CD keep their first letter when there is room: the
        // viewer shows a sixth "L" as "-LP" and a sixth "C" as "-CA".
        if (base.size() <= 4 && !suffix.empty() && (suffix[0] == 'L' || suffix[0] == 'C'))
            call = base + "-" + suffix[0];
        else
            call = base;
        return true;
    }
    if (t.size() <= 8 && (t.ends_with("FM") || t.ends_with("TV"))) {
        call = t.substr(0, t.size() - 2);
        return true;
    }
    return fail(problem, "bad call letters", "call letters \"" + t + "\" do not fit six characters");
}

void convertFileNumber(std::string_view raw, std::string& packed, uint16_t& date, Notes& notes)
{
    std::string t;
    for (char c : upper(raw))
        if (c != ' ' && c != '\t')
            t += c;
    packed.clear();
    date = 0;
    if (t.empty() || t.find_first_not_of('-') == std::string::npos)
        return;
    // The CDBS form: B, a prefix of letters, "-", YYYYMMDD, a serial.
    size_t dash = t.find('-');
    bool cdbs = t[0] == 'B' && dash != std::string::npos && dash >= 2 && dash <= 7 &&
                t.size() >= dash + 9;
    for (size_t i = 1; cdbs && i < dash; ++i)
        cdbs = isLetter(t[i]);
    for (size_t i = dash + 1; cdbs && i < dash + 9; ++i)
        cdbs = isDigit(t[i]);
    for (size_t i = dash + 9; cdbs && i < t.size(); ++i)
        cdbs = isLetter(t[i]) || isDigit(t[i]);
    if (cdbs) {
        std::string prefix = t.substr(1, dash - 1);
        std::string digits = t.substr(dash + 1, 8);
        std::string serial = t.substr(dash + 9);
        int year = std::stoi(digits.substr(0, 4));
        int month = std::stoi(digits.substr(4, 2));
        int day = std::stoi(digits.substr(6, 2));
        date = packDate(year, month, day);
        if (!date)
            ++notes.fileNumberDatesBad;
        // The viewer shows "B" + the 14 characters with "-" read as "200" and
        // "." as "19": the century of the date folds into one character.
        packed = prefix;
        if (year >= 2000 && year <= 2009)
            packed.append(1, '-').append(digits, 3);
        else if (year >= 1900 && year <= 1999)
            packed.append(1, '.').append(digits, 2);
        else
            packed.append(digits);
        packed.append(serial);
    } else {
        ++notes.fileNumbersOther;
        // Dockets and other numbers are kept behind a space (digits as they
        // are), so that the viewer shows no "B..." number made from them.
        std::string keep;
        for (char c : t)
            keep += alphabet1Code(c) >= 0 ? c : ' ';
        if (isDigit(keep[0]))
            packed = keep;
        else
            packed.append(1, ' ').append(keep);
    }
    if (packed.size() > 14) {
        packed.resize(14);
        ++notes.fileNumbersCut;
    }
}

std::string convertStatus(std::string_view raw)
{
    std::string t = upper(trimmed(raw));
    struct Map { const char* fcc; const char* code; };
    static const Map table[] = {
        {"LIC", "LI "}, {"CP", "CP "}, {"CP MOD", "CPM"}, {"APP", "AP "}, {"VAC", "AL "},
        {"USE", "USE"}, {"ADD", "AD "}, {"DEL", "DE "}, {"PROPN", "PR "}, {"PROPM", "PR "},
        {"OPER", "OPE"}, {"SOPER", "SOP"}, {"-", "   "}, {"", "   "},
    };
    for (const Map& m : table)
        if (t == m.fcc)
            return m.code;
    std::string code;
    for (char c : t) {
        if (code.size() == 3)
            break;
        code += alphabet1Code(c) >= 0 ? c : ' ';
    }
    code.resize(3, ' ');
    return code;
}

bool fmServiceLetter(std::string_view code, char& letter)
{
    std::string t = upper(trimmed(code));
    struct Map { const char* fcc; char letter; };
    static const Map table[] = {
        {"FM", 'M'}, {"FX", 'X'}, {"FB", 'B'}, {"FL", 'L'},
        {"FA", 'A'}, {"FR", 'R'}, {"FS", 'S'},
    };
    for (const Map& m : table)
        if (t == m.fcc) {
            letter = m.letter;
            return true;
        }
    return false;
}

bool tvServiceLetter(std::string_view code, char& letter)
{
    std::string t = upper(trimmed(code));
    struct Map { const char* fcc; char letter; };
    static const Map table[] = {
        {"DT", 'V'}, {"TV", 'V'}, {"DD", 'V'},     // full service, and its DTS sites
        {"DC", 'C'}, {"CA", 'C'},                  // Class A
        {"LD", 'L'}, {"LP", 'L'},                  // low power
        {"TX", 'X'},                               // translator
        {"TB", 'B'},                               // booster
        {"DX", 'S'}, {"TS", 'S'},                  // auxiliary
        {"DM", 'A'}, {"TA", 'A'},                  // allotment
        {"DR", 'R'}, {"TR", 'R'},                  // rulemaking
    };
    for (const Map& m : table)
        if (t == m.fcc) {
            letter = m.letter;
            return true;
        }
    return false;
}

std::string convertLongName(std::string_view raw)
{
    if (isAbsent(raw))
        return "";
    std::string t = upper(foldToAscii(trimmed(raw)));
    std::string out;
    auto space = [&out] {
        if (!out.empty() && out.back() != ' ')
            out += ' ';
    };
    for (char c : t) {
        if (c == '.')
            continue;                 // "INC." -> "INC"
        if (c == '&') {
            space();
            out += "AND ";
        } else if (alphabet2Code(c) > 0) {
            out += c;
        } else {
            space();
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    if (out.size() > 29) {
        out.resize(29);
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
    }
    return out;
}

std::string convertCommunity(std::string_view raw)
{
    std::string t = upper(foldToAscii(trimmed(raw)));
    if (t == "-")
        t.clear();
    if (t.size() > 19)
        t.resize(19);
    return t;
}

bool convertState(std::string_view raw, std::string& state, Problem& problem)
{
    std::string t = upper(trimmed(raw));
    if (t.empty() || t.size() > 2 || !isLetter(t[0]) || (t.size() == 2 && !isLetter(t[1])))
        return fail(problem, "bad state", "state \"" + t + "\" is not one or two letters");
    state = t;
    return true;
}

static bool angle(std::string_view d, std::string_view m, std::string_view s, double maxDeg,
                  const char* name, double& value, bool& wholeDegrees, Problem& problem)
{
    double dv, mv = 0, sv = 0;
    if (!parseDecimal(d, dv) || dv < 0 || dv > maxDeg)
        return fail(problem, "bad position", format("%s degrees \"%s\" are not a number of 0 to %g",
                                                    name, std::string(trimmed(d)).c_str(), maxDeg));
    if (!isAbsent(m) && (!parseDecimal(m, mv) || mv < 0 || mv >= 60))
        return fail(problem, "bad position", format("%s minutes \"%s\" are not a number of 0 to 59",
                                                    name, std::string(trimmed(m)).c_str()));
    // 60 seconds occur where the FCC rounded 59.5 up; they are one minute.
    if (!isAbsent(s) && (!parseDecimal(s, sv) || sv < 0 || sv > 60))
        return fail(problem, "bad position", format("%s seconds \"%s\" are not a number of 0 to 60",
                                                    name, std::string(trimmed(s)).c_str()));
    value = dv + mv / 60.0 + sv / 3600.0;
    wholeDegrees = dv == std::floor(dv) && mv == 0 && sv == 0;
    if (value > maxDeg)
        return fail(problem, "bad position", format("%s beyond %g degrees", name, maxDeg));
    return true;
}

bool convertPosition(std::string_view ns, std::string_view latD, std::string_view latM,
                     std::string_view latS, std::string_view ew, std::string_view lonD,
                     std::string_view lonM, std::string_view lonS, double& lat, double& lon,
                     char& quality, Problem& problem)
{
    bool none = isAbsent(latD) && isAbsent(latM) && isAbsent(latS) && isAbsent(lonD) &&
                isAbsent(lonM) && isAbsent(lonS);
    if (none) {
        lat = lon = 0;
        quality = 'B';
        return true;
    }
    std::string h1 = upper(trimmed(ns)), h2 = upper(trimmed(ew));
    if (h1 != "N" && h1 != "S")
        return fail(problem, "bad position", "latitude hemisphere \"" + h1 + "\" is not N or S");
    if (h2 != "W" && h2 != "E")
        return fail(problem, "bad position", "longitude hemisphere \"" + h2 + "\" is not W or E");
    bool whole1, whole2;
    if (!angle(latD, latM, latS, 90, "latitude", lat, whole1, problem) ||
        !angle(lonD, lonM, lonS, 180, "longitude", lon, whole2, problem))
        return false;
    if (h1 == "S")
        lat = -lat;
    if (h2 == "E")
        lon = -lon;
    quality = (lat == 0 && lon == 0) ? 'B' : (whole1 && whole2) ? 'G' : ' ';
    return true;
}

bool convertRotation(std::string_view raw, int16_t& tenths, Problem& problem)
{
    tenths = 0;
    if (isAbsent(raw))
        return true;
    double v;
    if (!parseDecimal(raw, v) || v < -360 || v > 720)
        return fail(problem, "bad number", "pattern rotation \"" + std::string(trimmed(raw)) +
                                               "\" is not a number of degrees");
    long t = std::lround(v * 10);
    t %= 3600;
    if (t < 0)
        t += 3600;
    tenths = static_cast<int16_t>(t);
    return true;
}

uint32_t convertAntennaId(std::string_view raw, bool directional, Notes& notes)
{
    if (!directional)
        return 0;
    uint64_t v;
    if (isAbsent(raw)) {
        ++notes.directionalWithoutId;
        return 0;
    }
    if (!parseUnsigned(raw, v) || v == 0 || v > 0xffffffffull) {
        ++notes.antennaIdsNotNumbers;
        return 0;
    }
    return static_cast<uint32_t>(v);
}

bool convertFacilityId(std::string_view raw, uint32_t& id, Problem& problem)
{
    std::string_view t = trimmed(raw);
    id = 0;
    if (isAbsent(t) || (t.size() >= 2 && t[0] == '-' && t.find_first_not_of("0123456789", 1) ==
                                                             std::string_view::npos))
        return true;   // "-1", "-2": allotments and rulemakings without a facility
    uint64_t v;
    if (!parseUnsigned(t, v) || v > 9999999)
        return fail(problem, "bad number", "facility ID \"" + std::string(t) +
                                               "\" is not a number below 10000000");
    id = static_cast<uint32_t>(v);
    return true;
}

bool convertNumber(std::string_view raw, const char* name, double& value, bool& present,
                   Problem& problem)
{
    value = 0;
    present = false;
    if (isAbsent(raw))
        return true;
    if (!parseDecimal(raw, value))
        return fail(problem, "bad number", format("%s \"%s\" is not a number", name,
                                                  std::string(trimmed(raw)).c_str()));
    present = true;
    return true;
}

}  // namespace dbbuild
