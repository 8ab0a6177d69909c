// SPDX-License-Identifier: MIT
#include "tools/dbbuild/fcc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "tools/dbbuild/datum.h"
#include "tools/dbbuild/text.h"

namespace dbbuild {

const char* inputFormName(InputForm form)
{
    switch (form) {
    case InputForm::FmText: return "FM query text output";
    case InputForm::FmPipe: return "FM query pipe-delimited output";
    case InputForm::TvCsv: return "TV post-auction technical parameters CSV";
    case InputForm::TvPipe: return "TV query pipe-delimited output";
    case InputForm::TvStudy: return "TV study parameter export";
    }
    return "?";
}

namespace {

void skip(SourceReport& report, const std::string& where, const Problem& problem)
{
    ++report.skipped[problem.category];
    if (report.messages.size() < kMaxMessages)
        report.messages.push_back(where + ": skipped: " + problem.detail);
    else
        ++report.messagesLeftOut;
}

// The transmitter position of a record, as texts: hemisphere, degrees,
// minutes and seconds of the latitude, then the same of the longitude.
struct SiteFields {
    std::string ns, latD, latM, latS, ew, lonD, lonM, lonS;
};

// The FM fields of the query key, as texts.
struct FmFields {
    std::string call, freq, service, channel, da, klass, status, city, state, fileNumber,
        erpH, erpV, haatH, haatV, facilityId, licensee, rcamslH, rcamslV, antennaId, rotation;
    SiteFields site;
};

// The TV fields of the query key, as texts.
struct TvFields {
    std::string call, service, channel, da, offset, status, city, state, fileNumber, erp, haat,
        facilityId, licensee, rcamsl, polarisation, antennaId, rotation;
    SiteFields site;
};

bool checkChannelAndFrequency(const FmFields& f, int& channel, Problem& problem)
{
    bool haveChannel = !isAbsent(f.channel), haveFreq = !isAbsent(f.freq);
    int fromFreq = 0;
    if (haveFreq) {
        double mhz;
        if (!parseDecimal(f.freq, mhz))
            return fail(problem, "bad number", "frequency \"" + f.freq + "\" is not a number");
        double steps = (mhz - 87.9) / 0.2;
        fromFreq = 200 + static_cast<int>(std::lround(steps));
        if (std::fabs(steps - std::round(steps)) > 0.01 || fromFreq < 200 || fromFreq > 300)
            return fail(problem, "channel out of range",
                        "frequency " + f.freq + " MHz is not an FM channel of 87.9 to 107.9 MHz");
    }
    if (haveChannel) {
        uint64_t v;
        if (!parseUnsigned(f.channel, v) || v < 200 || v > 300)
            return fail(problem, "channel out of range",
                        "FM channel \"" + f.channel + "\" is not a number of 200 to 300");
        channel = static_cast<int>(v);
        if (haveFreq && fromFreq != channel)
            return fail(problem, "channel out of range",
                        format("FM channel %d and frequency %s MHz disagree", channel,
                               f.freq.c_str()));
        return true;
    }
    if (!haveFreq)
        return fail(problem, "channel out of range", "neither channel nor frequency given");
    channel = fromFreq;
    return true;
}

bool directionalFlag(const std::string& da, bool& directional, Problem& problem)
{
    std::string t = upper(trimmed(da));
    if (t == "DA") {
        directional = true;
    } else if (t == "ND" || isAbsent(t)) {
        directional = false;
    } else {
        return fail(problem, "bad field", "directional field \"" + t + "\" is not DA or ND");
    }
    return true;
}

bool heights(const std::string& haatText, const std::string& amslText, Station& s,
             Problem& problem)
{
    double haat, amsl;
    bool present;
    if (!convertNumber(haatText, "HAAT", haat, present, problem) ||
        !convertNumber(amslText, "RCAMSL", amsl, present, problem))
        return false;
    if (!roundToInt16(haat, s.haatM))
        return fail(problem, "bad number", "HAAT \"" + haatText + "\" does not fit 16 bits");
    if (!roundToInt16(amsl, s.amslM))
        return fail(problem, "bad number", "RCAMSL \"" + amslText + "\" does not fit 16 bits");
    return true;
}

bool common(const std::string& call, const std::string& city, const std::string& state,
            const std::string& fileNumber, const std::string& facilityId,
            const std::string& licensee, Station& s, ReadContext& context, Problem& problem)
{
    bool deleted;
    if (!convertCall(call, s.service, s.call, s.fullCall, deleted, problem) ||
        !convertState(state, s.state, problem) ||
        !convertFacilityId(facilityId, s.stationId, problem))
        return false;
    if (deleted) {
        // The licence or permit of a deleted facility is cancelled.
        if (s.status == "LI ")
            s.status = "LID";
        else if (s.status == "CP " || s.status == "CPM")
            s.status = "CPC";
    }
    s.community = convertCommunity(city);
    convertFileNumber(fileNumber, s.fileNumber, s.date, context.notes);
    s.longName = convertLongName(licensee);
    return true;
}

bool position(const SiteFields& f, Station& s, Problem& problem)
{
    double lat, lon;
    if (!convertPosition(f.ns, f.latD, f.latM, f.latS, f.ew, f.lonD, f.lonM, f.lonS, lat, lon,
                         s.coordQuality, problem))
        return false;
    s.latitude = static_cast<float>(lat);
    s.longitude = static_cast<float>(lon);
    return true;
}

bool convertFm(const FmFields& f, Station& s, ReadContext& context, Problem& problem)
{
    s = Station{};
    s.fm = true;
    if (!fmServiceLetter(f.service, s.service))
        return fail(problem, "unknown service code",
                    "FM service \"" + f.service + "\" is none of FM FX FB FL FA FR FS");
    if (!checkChannelAndFrequency(f, s.channel, problem))
        return false;
    std::string klass = upper(trimmed(f.klass));
    if (isAbsent(klass))
        return fail(problem, "bad field", "FM class missing; an FM record needs one");
    if (klass.empty() || klass.size() > 2 || klass[0] < 'A' || klass[0] > 'Z' ||
        !fitsAlphabet1(klass))
        return fail(problem, "bad field", "FM class \"" + klass +
                                              "\" is not one or two characters starting with a letter");
    s.classOffset = klass;
    bool directional;
    if (!directionalFlag(f.da, directional, problem))
        return false;
    s.status = convertStatus(f.status);
    if (!common(f.call, f.city, f.state, f.fileNumber, f.facilityId, f.licensee, s, context,
                problem))
        return false;
    double erpH, erpV;
    bool hasH, hasV;
    if (!convertNumber(f.erpH, "ERP horizontal", erpH, hasH, problem) ||
        !convertNumber(f.erpV, "ERP vertical", erpV, hasV, problem))
        return false;
    if (erpH < 0 || erpV < 0)
        return fail(problem, "bad number", "ERP below 0");
    s.erpKw = static_cast<float>(std::max(erpH, erpV));
    s.polarisation = (erpH > 0 && erpV > 0) ? 'C' : erpH > 0 ? 'H' : erpV > 0 ? 'V' : ' ';
    // Heights of the polarisation that has the larger ERP.
    bool horizontal = erpH >= erpV;
    const std::string& haat = horizontal ? (isAbsent(f.haatH) ? f.haatV : f.haatH)
                                         : (isAbsent(f.haatV) ? f.haatH : f.haatV);
    const std::string& amsl = horizontal ? (isAbsent(f.rcamslH) ? f.rcamslV : f.rcamslH)
                                         : (isAbsent(f.rcamslV) ? f.rcamslH : f.rcamslV);
    if (!heights(haat, amsl, s, problem) ||
        !position(f.site, s, problem) ||
        !convertRotation(f.rotation, s.rotationTenths, problem))
        return false;
    s.antennaKind = directional ? 'D' : ' ';
    s.antennaId = convertAntennaId(f.antennaId, directional, context.notes);
    return true;
}

bool convertTv(const TvFields& f, Station& s, ReadContext& context, Problem& problem)
{
    s = Station{};
    if (!tvServiceLetter(f.service, s.service))
        return fail(problem, "unknown service code",
                    "TV service \"" + f.service +
                        "\" is none of DT TV DD DC CA LD LP TX TB DX TS DM TA DR TR");
    uint64_t ch;
    if (!parseUnsigned(f.channel, ch) || ch < 1 || ch > 90)
        return fail(problem, "channel out of range",
                    "TV channel \"" + f.channel + "\" is not a number of 1 to 90");
    s.channel = static_cast<int>(ch);
    std::string offset = upper(trimmed(f.offset));
    s.classOffset = offset == "+" ? "+" : "";
    bool directional;
    if (!directionalFlag(f.da, directional, problem))
        return false;
    s.status = convertStatus(f.status);
    if (!common(f.call, f.city, f.state, f.fileNumber, f.facilityId, f.licensee, s, context,
                problem))
        return false;
    double erp;
    bool present;
    if (!convertNumber(f.erp, "ERP", erp, present, problem))
        return false;
    if (erp < 0)
        return fail(problem, "bad number", "ERP below 0");
    s.erpKw = static_cast<float>(erp);
    std::string pol = upper(trimmed(f.polarisation));
    s.polarisation = (!pol.empty() && std::string("HVCE").find(pol[0]) != std::string::npos &&
                      pol != "-")
                         ? pol[0]
                         : ' ';
    if (!heights(f.haat, f.rcamsl, s, problem) ||
        !position(f.site, s, problem) ||
        !convertRotation(f.rotation, s.rotationTenths, problem))
        return false;
    s.antennaKind = directional ? 'V' : ' ';
    s.antennaId = convertAntennaId(f.antennaId, directional, context.notes);
    return true;
}

std::string column(const std::string& record, size_t first, size_t last)
{
    return std::string(trimmed(record.substr(first, last - first + 1)));
}

bool fmTextFields(const std::string& record, FmFields& f, Problem& problem)
{
    // Columns of the FM query text output, 0-based and inclusive.
    if (column(record, 20, 24) != "MHz" || column(record, 138, 141) != "kW" ||
        column(record, 149, 152) != "kW")
        return fail(problem, "columns out of place",
                    "no \"MHz\" at columns 20-24 and \"kW\" at 138-141 and 149-152: "
                    "not a record of the FM query text output");
    f.call = column(record, 1, 13);
    f.freq = column(record, 14, 19);
    f.service = column(record, 25, 28);
    f.channel = column(record, 29, 33);
    f.da = column(record, 34, 38);
    f.klass = column(record, 60, 63);
    f.status = column(record, 68, 75);
    f.city = column(record, 76, 101);
    f.state = column(record, 102, 105);
    f.fileNumber = column(record, 110, 116) + column(record, 117, 130);
    f.erpH = column(record, 131, 137);
    f.erpV = column(record, 142, 148);
    f.haatH = column(record, 153, 161);
    f.haatV = column(record, 162, 170);
    f.facilityId = column(record, 171, 182);
    f.site.ns = column(record, 183, 185);
    f.site.latD = column(record, 186, 189);
    f.site.latM = column(record, 190, 193);
    f.site.latS = column(record, 194, 200);
    f.site.ew = column(record, 201, 203);
    f.site.lonD = column(record, 204, 208);
    f.site.lonM = column(record, 209, 212);
    f.site.lonS = column(record, 213, 219);
    f.licensee = column(record, 220, 299);
    f.rcamslH = column(record, 333, 339);
    f.rcamslV = column(record, 342, 348);
    f.antennaId = column(record, 351, 361);
    f.rotation = column(record, 362, 370);
    return true;
}

// A number field of the pipe output, which may carry its unit ("87.9 MHz").
std::string withoutUnit(std::string_view field, const char* unit)
{
    std::string t(trimmed(field));
    std::string u(unit);
    if (t.size() > u.size() && t.compare(t.size() - u.size(), u.size(), u) == 0)
        t = std::string(trimmed(t.substr(0, t.size() - u.size())));
    return t;
}

// The fields of a pipe-delimited line of a query key of `most` fields, of
// which the last ones may be missing down to `least`; padded to `most`. A
// leading and a trailing "|" are dropped, every field is trimmed; the fields
// point into the line, and are counted before they are split.
bool keyFields(std::string_view line, const char* key, size_t least, size_t most,
               std::vector<std::string_view>& v, Problem& problem)
{
    std::string_view t = trimmed(line);
    if (!t.empty() && t.front() == '|')
        t.remove_prefix(1);
    if (!t.empty() && t.back() == '|')
        t.remove_suffix(1);
    size_t count = static_cast<size_t>(std::count(t.begin(), t.end(), '|')) + 1;
    if (count < least || count > most)
        return fail(problem, "wrong number of fields",
                    format("%zu fields; the %s query key has %zu (%zu at least)", count, key,
                           most, least));
    v = split(t, '|');
    for (std::string_view& x : v)
        x = trimmed(x);
    v.resize(most);
    return true;
}

// The position, which both pipe-delimited outputs give in eight columns in
// the same order, from column `first` on.
SiteFields pipeSite(const std::vector<std::string_view>& v, size_t first)
{
    SiteFields s;
    std::string* out[] = {&s.ns, &s.latD, &s.latM, &s.latS, &s.ew, &s.lonD, &s.lonM, &s.lonS};
    for (size_t i = 0; i < 8; ++i)
        out[i]->assign(v[first + i]);
    return s;
}

bool fmPipeFields(std::string_view line, FmFields& f, Problem& problem)
{
    // The FM query key has 35 fields; the last three (structure, height above
    // ground, application ID) are not used and may be missing.
    std::vector<std::string_view> v;
    if (!keyFields(line, "FM", 32, 35, v, problem))
        return false;
    f.call = v[0];
    f.freq = withoutUnit(v[1], "MHz");
    f.service = v[2];
    f.channel = v[3];
    f.da = v[4];
    f.klass = v[5];
    f.status = v[6];
    f.city = v[7];
    f.state = v[8];
    f.fileNumber = v[10];
    f.erpH = withoutUnit(v[11], "kW");
    f.erpV = withoutUnit(v[12], "kW");
    f.haatH = withoutUnit(v[13], "m");
    f.haatV = withoutUnit(v[14], "m");
    f.facilityId = v[15];
    f.site = pipeSite(v, 16);
    f.licensee = v[24];
    f.rcamslH = withoutUnit(v[28], "m");
    f.rcamslV = withoutUnit(v[29], "m");
    f.antennaId = v[30];
    f.rotation = v[31];
    return true;
}

bool tvPipeFields(std::string_view line, TvFields& f, Problem& problem)
{
    // The TV query key has 38 fields; the last four (structure, height above
    // ground, application ID, virtual channel) are not used and may be missing.
    std::vector<std::string_view> v;
    if (!keyFields(line, "TV", 34, 38, v, problem))
        return false;
    f.call = v[0];
    f.service = v[2];
    f.channel = v[3];
    f.da = v[4];
    f.offset = v[5];
    f.status = v[8];
    f.city = v[9];
    f.state = v[10];
    f.fileNumber = v[12];
    f.erp = withoutUnit(v[13], "kW");
    f.haat = withoutUnit(v[15], "m");
    f.facilityId = v[17];
    f.site = pipeSite(v, 18);
    f.licensee = v[26];
    f.rcamsl = withoutUnit(v[30], "m");
    f.polarisation = v[31];
    f.antennaId = v[32];
    f.rotation = v[33];
    return true;
}

// CSV fields of one line (RFC 4180 quoting, no line breaks inside quotes).
// The line is copied once into buffer, where the quoting is undone in place;
// the fields point into buffer.
bool csvFields(std::string_view line, std::string& buffer, std::vector<std::string_view>& out)
{
    out.clear();
    buffer.assign(line);
    char* b = buffer.data();
    size_t w = 0, start = 0;
    bool quoted = false, wasQuoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    b[w++] = '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                b[w++] = c;
            }
        } else if (c == '"') {
            if (w != start || wasQuoted)
                return false;
            quoted = wasQuoted = true;
        } else if (c == ',') {
            out.emplace_back(b + start, w - start);
            start = w;
            wasQuoted = false;
        } else {
            if (wasQuoted)
                return false;
            b[w++] = c;
        }
    }
    if (quoted)
        return false;
    out.emplace_back(b + start, w - start);
    return true;
}

// DDMMSS or DDDMMSS, optionally negative: degrees, minutes and seconds texts.
bool csvAngle(std::string_view text, std::string& sign, std::string& d, std::string& m,
              std::string& s)
{
    std::string t(trimmed(text));
    sign.clear();
    if (!t.empty() && t[0] == '-') {
        sign = "-";
        t.erase(0, 1);
    }
    if (t.size() < 5 || t.size() > 7 || t.find_first_not_of("0123456789") != std::string::npos)
        return false;
    d = t.substr(0, t.size() - 4);
    m = t.substr(t.size() - 4, 2);
    s = t.substr(t.size() - 2);
    return true;
}

struct CsvColumns {
    int facId = -1, call = -1, ch = -1, city = -1, st = -1, lat = -1, lon = -1, rcamsl = -1,
        haat = -1, erp = -1, da = -1, antId = -1, az = -1;
};

bool csvHeader(const std::vector<std::string_view>& names, CsvColumns& c, std::string& missing)
{
    struct Want { const char* name; int CsvColumns::*member; };
    static const Want wants[] = {
        {"FACID", &CsvColumns::facId}, {"CALL", &CsvColumns::call}, {"CH", &CsvColumns::ch},
        {"CITY", &CsvColumns::city}, {"ST", &CsvColumns::st}, {"LAT", &CsvColumns::lat},
        {"LON", &CsvColumns::lon}, {"RCAMSL", &CsvColumns::rcamsl}, {"HAAT", &CsvColumns::haat},
        {"ERP", &CsvColumns::erp}, {"DA", &CsvColumns::da}, {"ANTID", &CsvColumns::antId},
        {"AZ", &CsvColumns::az},
    };
    for (size_t i = 0; i < names.size(); ++i)
        for (const Want& w : wants)
            if (upper(trimmed(names[i])) == w.name)
                c.*w.member = static_cast<int>(i);
    missing.clear();
    for (const Want& w : wants)
        if (c.*w.member < 0)
            missing += std::string(missing.empty() ? "" : " ") + w.name;
    return missing.empty();
}

// The fields the post-auction CSV and the study export both name alike, from
// the columns their headers gave; rotation is the column of the pattern's.
template <typename Columns>
TvFields namedTvFields(const std::vector<std::string_view>& v, const Columns& c, int rotation)
{
    TvFields f;
    f.call = v[c.call];
    f.channel = v[c.ch];
    f.city = v[c.city];
    f.state = v[c.st];
    f.facilityId = v[c.facId];
    f.erp = v[c.erp];
    f.haat = v[c.haat];
    f.rcamsl = v[c.rcamsl];
    f.da = v[c.da];
    f.antennaId = v[c.antId];
    f.rotation = v[rotation];
    return f;
}

bool convertCsv(const std::vector<std::string_view>& v, const CsvColumns& c, Station& s,
                ReadContext& context, Problem& problem)
{
    TvFields f = namedTvFields(v, c, c.az);
    // Neither service nor status is in the file: it lists licensed full-power
    // and Class A stations, told apart by the call suffix.
    std::string call = upper(trimmed(f.call));
    f.service = (call.ends_with("-CD") || call.ends_with("-CA")) ? "DC" : "DT";
    f.status = "LIC";
    std::string latSign, lonSign;
    if (!csvAngle(v[c.lat], latSign, f.site.latD, f.site.latM, f.site.latS))
        return fail(problem, "bad position",
                    "latitude \"" + std::string(v[c.lat]) + "\" is not DDMMSS");
    if (!csvAngle(v[c.lon], lonSign, f.site.lonD, f.site.lonM, f.site.lonS))
        return fail(problem, "bad position",
                    "longitude \"" + std::string(v[c.lon]) + "\" is not DDDMMSS");
    f.site.ns = latSign.empty() ? "N" : "S";
    f.site.ew = lonSign.empty() ? "W" : "E";
    if (!convertTv(f, s, context, problem))
        return false;
    if (context.csvIsNad83 && s.coordQuality != 'B') {
        // From the texts again: the record's float is not precise enough to
        // go into the transformation.
        double d1, m1, s1, d2, m2, s2;
        parseDecimal(f.site.latD, d1), parseDecimal(f.site.latM, m1), parseDecimal(f.site.latS, s1);
        parseDecimal(f.site.lonD, d2), parseDecimal(f.site.lonM, m2), parseDecimal(f.site.lonS, s2);
        double lat = d1 + m1 / 60 + s1 / 3600, lon = d2 + m2 / 60 + s2 / 3600;
        if (!latSign.empty())
            lat = -lat;
        if (!lonSign.empty())
            lon = -lon;
        if (context.datum && nad83ToNad27(*context.datum, lat, lon)) {
            s.latitude = static_cast<float>(lat);
            s.longitude = static_cast<float>(lon);
        } else {
            ++context.notes.positionsNotShifted;
        }
    }
    return true;
}

// The TV study parameter export: its columns by the header's names, the
// pattern block by its place after the six coverage figures.
struct StudyColumns {
    int facId = -1, site = -1, fileNumber = -1, d = -1, u = -1, call = -1, ch = -1, city = -1,
        st = -1, lat = -1, lon = -1, rcamsl = -1, haat = -1, erp = -1, da = -1, antId = -1,
        rot = -1, type = -1, inCountry = -1;
    size_t least = 0;          // fields of a row: up to the last coverage figure
    size_t patternFirst = 0;   // the first of the 36 relative field values
};

constexpr size_t kStudyCoverageColumns = 6;
constexpr size_t kStudyHeaderLines = 7;

bool studyHeader(const std::vector<std::string_view>& names, StudyColumns& c,
                 std::string& missing)
{
    struct Want { const char* name; int StudyColumns::*member; };
    static const Want wants[] = {
        {"FACID", &StudyColumns::facId}, {"SITE", &StudyColumns::site},
        {"FILENUMBER", &StudyColumns::fileNumber}, {"D", &StudyColumns::d},
        {"U", &StudyColumns::u}, {"CALL", &StudyColumns::call}, {"CH", &StudyColumns::ch},
        {"CITY", &StudyColumns::city}, {"ST", &StudyColumns::st}, {"LAT", &StudyColumns::lat},
        {"LON", &StudyColumns::lon}, {"RCAMSL", &StudyColumns::rcamsl},
        {"HAAT", &StudyColumns::haat}, {"ERP", &StudyColumns::erp}, {"DA", &StudyColumns::da},
        {"ANTID", &StudyColumns::antId}, {"ROT", &StudyColumns::rot},
        {"TYPE", &StudyColumns::type}, {"INCOUNTRY", &StudyColumns::inCountry},
    };
    for (size_t i = 0; i < names.size(); ++i)
        for (const Want& w : wants)
            if (c.*w.member < 0 && upper(trimmed(names[i])) == w.name)
                c.*w.member = static_cast<int>(i);
    missing.clear();
    int last = -1;
    for (const Want& w : wants) {
        if (c.*w.member < 0)
            missing += std::string(missing.empty() ? "" : " ") + w.name;
        last = std::max(last, c.*w.member);
    }
    if (!missing.empty())
        return false;
    // InCountry, the six coverage figures, an empty column, then the pattern.
    c.least = std::max(static_cast<size_t>(last) + 1,
                       static_cast<size_t>(c.inCountry) + 1 + kStudyCoverageColumns);
    c.patternFirst = static_cast<size_t>(c.inCountry) + 1 + kStudyCoverageColumns + 1;
    return true;
}

// The export writes the CDBS file number without its "-" (BLCDT20110307ACV),
// and "BLANK" and a serial where there is none.
std::string studyFileNumber(std::string_view raw)
{
    std::string t = upper(trimmed(raw));
    if (t.rfind("BLANK", 0) == 0)
        return "";
    size_t i = 1;
    while (t.size() > 1 && t[0] == 'B' && i < t.size() && t[i] >= 'A' && t[i] <= 'Z')
        ++i;
    bool dated = t.size() > 1 && t[0] == 'B' && i >= 2 && i <= 7 && t.size() >= i + 8 &&
                 t.find('-') == std::string::npos;
    for (size_t k = i; dated && k < i + 8; ++k)
        dated = t[k] >= '0' && t[k] <= '9';
    return dated ? t.substr(0, i) + "-" + t.substr(i) : t;
}

// A relative field of the pattern block: a number of 0 to 9.999.
bool studyField(std::string_view text, double& value)
{
    return parseDecimal(text, value) && value >= 0 && value <= 9.999;
}

bool convertStudy(const std::vector<std::string_view>& v, const StudyColumns& c, Station& s,
                  Pattern& pattern, ReadContext& context, Problem& problem)
{
    TvFields f = namedTvFields(v, c, c.rot);
    // Canadian and Mexican allotments carry a name in the call field
    // ("LICITACION", "CALGARY25"), and some calls a site number ("CFTV-DT(1)"):
    // the number is dropped, a name gives a station without call letters.
    f.call = std::string(trimmed(f.call.substr(0, f.call.find('('))));
    {
        std::string call;
        bool deleted;
        Problem ignored;
        if (!convertCall(f.call, 'V', call, deleted, ignored)) {
            f.call.clear();
            ++context.notes.callsNotCallSigns;
        }
    }
    // The service by the export's type: full power, Class A and low power,
    // digital and analogue.
    static const char* const services[] = {"DT", "TV", "DC", "CA", "LD", "TX"};
    uint64_t type;
    if (!parseUnsigned(v[c.type], type) || type < 1 || type > 6)
        return fail(problem, "unknown service code",
                    "service type \"" + std::string(trimmed(v[c.type])) + "\" is none of 1 to 6");
    f.service = services[type - 1];
    f.fileNumber = studyFileNumber(v[c.fileNumber]);
    // The export has no status: its stations are licensed, or permits by the
    // file number (BP..., BMP...).
    f.status = f.fileNumber.rfind("BP", 0) == 0 ? "CP" : f.fileNumber.rfind("BMP", 0) == 0
                                                           ? "CP MOD"
                                                           : "LIC";
    if (!convertTv(f, s, context, problem))
        return false;

    // Decimal degrees, NAD83, west positive.
    std::string_view latText = trimmed(v[c.lat]), lonText = trimmed(v[c.lon]);
    if (!isAbsent(latText) || !isAbsent(lonText)) {
        double lat, lon;
        if (!parseDecimal(latText, lat) || lat < -90 || lat > 90)
            return fail(problem, "bad position",
                        "latitude \"" + std::string(latText) + "\" is not a number of -90 to 90");
        if (!parseDecimal(lonText, lon) || lon < -180 || lon > 180)
            return fail(problem, "bad position", "longitude \"" + std::string(lonText) +
                                                     "\" is not a number of -180 to 180");
        if (lat != 0 || lon != 0) {
            if (!context.datum || !nad83ToNad27(*context.datum, lat, lon))
                ++context.notes.positionsNotShifted;
            s.latitude = static_cast<float>(lat);
            s.longitude = static_cast<float>(lon);
            s.coordQuality = ' ';
        }
    }

    // The pattern of a directional row: 36 values at 0, 10, ... 350 degrees,
    // an empty column, then azimuth and field pairs between them.
    pattern = Pattern{};
    if (s.antennaKind != 'V' || v.size() <= c.patternFirst)
        return true;
    size_t pairsFirst = c.patternFirst + 37;
    if (v.size() < pairsFirst || (v.size() - pairsFirst) % 2 != 0)
        return fail(problem, "wrong number of fields",
                    format("%zu fields; a directional row has %zu, then azimuth and field pairs",
                           v.size(), pairsFirst));
    for (size_t k = 0; k < 36; ++k) {
        double field;
        if (!studyField(v[c.patternFirst + k], field))
            return fail(problem, "bad pattern point",
                        format("relative field at %zu degrees \"%s\" is not a number of 0 to 9.999",
                               k * 10, std::string(trimmed(v[c.patternFirst + k])).c_str()));
        pattern.points[static_cast<int>(k * 100)] = field;
    }
    for (size_t i = pairsFirst; i + 1 < v.size(); i += 2) {
        if (isAbsent(v[i]) && isAbsent(v[i + 1]))
            continue;
        double az, field;
        if (!parseDecimal(v[i], az) || az < 0 || az > 360)
            return fail(problem, "bad pattern point",
                        "azimuth \"" + std::string(trimmed(v[i])) + "\" is not a number of 0 to 360");
        if (!studyField(v[i + 1], field))
            return fail(problem, "bad pattern point", "relative field \"" +
                                                          std::string(trimmed(v[i + 1])) +
                                                          "\" is not a number of 0 to 9.999");
        int tenths = static_cast<int>(std::lround(az * 10)) % 3600;
        auto [it, inserted] = pattern.points.emplace(tenths, field);
        if (!inserted && it->second != field)
            return fail(problem, "bad pattern point",
                        format("azimuth %.1f given twice with different values", tenths / 10.0));
    }
    pattern.antennaId = s.antennaId;
    return true;
}

// A line seen before as a station's line: the duplicate check keeps a hash
// of each line that made a station, with where it was, so that what it holds
// does not grow with the lines' lengths. The hash of the line looked at waits
// in pending until take() knows whether it made a station.
bool seenBefore(std::string_view text, ReadContext& context, Problem& problem)
{
    uint64_t hash = std::hash<std::string_view>{}(text);
    context.pendingHash = hash;
    context.hashPending = true;
    auto it = context.seenLines.find(hash);
    if (it == context.seenLines.end())
        return false;
    context.hashPending = false;
    size_t source = static_cast<size_t>(it->second >> 32);
    unsigned long line = static_cast<unsigned long>(it->second & 0xffffffffu);
    const std::string& path = source < context.sources.size() ? context.sources[source] : "?";
    bool records = source < context.formsWithoutLineEnds.size() &&
                   context.formsWithoutLineEnds[source];
    fail(problem, "duplicate line",
         records ? format("same as %s: record %lu", path.c_str(), line)
                 : format("same as %s:%lu", path.c_str(), line));
    return true;
}

// The newest date of the records of an input (a month of 15, a date
// without its month, is passed over).
void newestDate(uint16_t date, SourceReport& report)
{
    if (date != 0 && ((date >> 5) & 15) != 15 && date > report.newestRecordDate)
        report.newestRecordDate = date;
}

// The date of the FCC database the study export was made from: its "CDBS"
// header line, "MM/DD/YYYY ..." in its second field.
void studyDate(std::string_view field, SourceReport& report)
{
    std::string t(trimmed(field));
    unsigned month = 0, day = 0, year = 0;
    if (std::sscanf(t.c_str(), "%2u/%2u/%4u", &month, &day, &year) == 3)
        report.headerDate = packDate(static_cast<int>(year), static_cast<int>(month),
                                     static_cast<int>(day));
}

}  // namespace

bool readInput(const std::string& content, SourceReport& report, ReadContext& context,
               std::vector<Station>& out, std::string& error)
{
    LineReader reader;
    reader.openText(content, report.path);
    return readInput(reader, report, context, out, error);
}

bool readInput(LineReader& reader, SourceReport& report, ReadContext& context,
               std::vector<Station>& out, std::string& error)
{
    Problem problem;
    Station s;
    uint64_t source = context.sources.size();
    // Whether one more station may be held: beyond the limit stations are
    // only counted (the build is refused for their number).
    auto room = [&] { return out.size() < context.heldLimit; };
    auto take = [&](const std::string& where, bool ok, uint64_t number) {
        bool pending = context.hashPending;
        context.hashPending = false;
        if (!ok) {
            skip(report, where, problem);
            return;
        }
        ++report.taken;
        if (!room()) {
            ++context.stationsNotHeld;
            return;
        }
        newestDate(s.date, report);
        out.push_back(std::move(s));
        if (pending)
            context.seenLines.emplace(context.pendingHash, source << 32 | number);
    };
    context.sources.push_back(report.path);
    context.hashPending = false;
    bool fixed = report.form == InputForm::FmText && !reader.hasLineEnd();
    context.formsWithoutLineEnds.push_back(fixed);
    if (fixed) {
        // Records of exactly 400 bytes, no line ends.
        std::string record(400, ' ');
        for (size_t i = 0;; ++i) {
            record.resize(400);
            long got = reader.readBlock(record.data(), 400);
            if (got < 0) {
                error = reader.error();
                return false;
            }
            if (got == 0)
                break;
            record.resize(static_cast<size_t>(got));
            std::string where = format("%s: record %zu (byte %zu)", report.path.c_str(), i + 1,
                                       i * 400);
            if (trimmed(record).empty())
                continue;
            ++report.read;
            FmFields f;
            if (record.size() < 400) {
                fail(problem, "truncated record",
                     format("last record has %zu bytes, not 400", record.size()));
                take(where, false, i + 1);
                continue;
            }
            if (seenBefore(record, context, problem)) {
                take(where, false, i + 1);
                continue;
            }
            take(where, fmTextFields(record, f, problem) && convertFm(f, s, context, problem), i + 1);
        }
        return true;
    }
    CsvColumns columns;
    StudyColumns study;
    size_t columnCount = 0;
    bool header = report.form == InputForm::TvCsv || report.form == InputForm::TvStudy;
    std::string buffer;                      // the fields of a CSV line
    std::vector<std::string_view> v;
    std::unordered_map<uint32_t, size_t> studyFacilities;   // facility ID -> line
    for (;;) {
        std::string_view text;
        size_t length = 0;
        LineReader::Read got = reader.next(text, length);
        if (got == LineReader::Read::end)
            break;
        if (got == LineReader::Read::failed) {
            error = reader.error();
            return false;
        }
        const size_t number = reader.number();
        std::string where = format("%s:%zu", report.path.c_str(), number);
        if (got == LineReader::Read::tooLong) {
            ++report.read;
            fail(problem, "line too long",
                 format("%zu bytes; a line has at most %zu", length, kMaxLineBytes));
            take(where, false, number);
            continue;
        }
        if (number == 1 && text.substr(0, 3) == "\xEF\xBB\xBF")
            text.remove_prefix(3);
        std::string_view t = trimmed(text);
        if (t.empty())
            continue;
        if (header && report.form == InputForm::TvStudy) {
            // Program, database, date, study, start time and group lines, then
            // the column names.
            std::string missing = "FACID";
            bool fields = csvFields(text, buffer, v) && !v.empty();
            if (fields && upper(trimmed(v[0])) == "FACID") {
                if (!studyHeader(v, study, missing)) {
                    error = where + ": not the column names of the TV study export (missing: " +
                            missing + ")";
                    return false;
                }
                header = false;
            } else if (number >= kStudyHeaderLines) {
                error = where + ": no column names (FacID, ...) in the first " +
                        std::to_string(kStudyHeaderLines) + " lines: not a TV study export";
                return false;
            } else if (fields && v.size() > 1 && upper(trimmed(v[0])) == "CDBS") {
                studyDate(v[1], report);
            }
            continue;
        }
        if (header) {
            std::string missing;
            if (!csvFields(text, buffer, v) || !csvHeader(v, columns, missing)) {
                error = where + ": not the header of the TV post-auction CSV (missing: " +
                        missing + ")";
                return false;
            }
            columnCount = v.size();
            header = false;
            continue;
        }
        if (report.form != InputForm::FmText && t[0] == '#')
            continue;   // a comment line of a hand-written list
        ++report.read;
        if (report.form == InputForm::TvStudy) {
            if (!csvFields(text, buffer, v)) {
                fail(problem, "bad field", "unbalanced quotes");
                take(where, false, number);
                continue;
            }
            if (v.size() < study.least) {
                fail(problem, "wrong number of fields",
                     format("%zu fields; a row has %zu at least", v.size(), study.least));
                take(where, false, number);
                continue;
            }
            std::string_view d = trimmed(v[study.d]), u = trimmed(v[study.u]);
            if (d != "1" || u != "1") {
                if ((d.empty() || d == "0") && (u.empty() || u == "0")) {
                    // Not a station of the study: a site of a distributed-
                    // transmission station, or coverage figures alone.
                    ++report.passedOver[trimmed(v[study.site]).empty()
                                            ? "coverage figures only"
                                            : "distributed-transmission sites"];
                } else {
                    fail(problem, "bad field",
                         format("D and U are \"%s\" and \"%s\"; 1 and 1 for a station, else 0 "
                                "or blank",
                                std::string(d).c_str(), std::string(u).c_str()));
                    take(where, false, number);
                }
                continue;
            }
            if (seenBefore(text, context, problem)) {
                take(where, false, number);
                continue;
            }
            Pattern pattern;
            bool ok = convertStudy(v, study, s, pattern, context, problem);
            if (ok && s.stationId && room()) {
                auto [it, inserted] = studyFacilities.emplace(s.stationId, number);
                if (!inserted)
                    ok = fail(problem, "facility given twice",
                              format("facility ID %u is a station of line %zu already",
                                     static_cast<unsigned>(s.stationId), it->second));
            }
            if (ok && pattern.antennaId && room()) {
                auto [it, inserted] = context.studyPatterns.emplace(pattern.antennaId, pattern);
                if (!inserted && it->second.points != pattern.points)
                    ++context.studyPatternsDiffering;
            }
            take(where, ok, number);
            continue;
        }
        if (seenBefore(text, context, problem)) {
            take(where, false, number);
            continue;
        }
        switch (report.form) {
        case InputForm::FmText: {
            FmFields f;
            if (text.size() > 400) {
                fail(problem, "wrong record length",
                     format("%zu characters; a record of the FM query text output has 400",
                            text.size()));
                take(where, false, number);
                break;
            }
            // The line may have lost its trailing blanks.
            std::string record(text);
            record.resize(400, ' ');
            take(where, fmTextFields(record, f, problem) && convertFm(f, s, context, problem),
                 number);
            break;
        }
        case InputForm::FmPipe: {
            FmFields f;
            take(where, fmPipeFields(text, f, problem) && convertFm(f, s, context, problem),
                 number);
            break;
        }
        case InputForm::TvPipe: {
            TvFields f;
            take(where, tvPipeFields(text, f, problem) && convertTv(f, s, context, problem),
                 number);
            break;
        }
        case InputForm::TvCsv: {
            if (!csvFields(text, buffer, v)) {
                fail(problem, "bad field", "unbalanced quotes");
                take(where, false, number);
            } else if (v.size() != columnCount) {
                fail(problem, "wrong number of fields",
                     format("%zu fields; the header has %zu", v.size(), columnCount));
                take(where, false, number);
            } else {
                take(where, convertCsv(v, columns, s, context, problem), number);
            }
            break;
        }
        case InputForm::TvStudy:
            break;
        }
    }
    if (header) {
        error = report.path + (report.form == InputForm::TvStudy
                                   ? ": no column names of the TV study export"
                                   : ": empty; no header of the TV post-auction CSV");
        return false;
    }
    return true;
}

}  // namespace dbbuild
