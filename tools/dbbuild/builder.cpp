// SPDX-License-Identifier: MIT
#include "tools/dbbuild/builder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <map>
#include <set>

#include "tools/dbbuild/comments.h"
#include "tools/dbbuild/datum.h"
#include "tools/dbbuild/indexes.h"
#include "tools/dbbuild/patterns.h"
#include "tools/dbbuild/record.h"
#include "tools/dbbuild/text.h"

namespace dbbuild {

const char* const kDatabaseFiles[9] = {
    "TVFMDATA.DTA", "CALL.IDX",   "FREQ.IDX",   "STATE.IDX",   "GEO.IDX",
    "FMCMNTS.DAT",  "FMFXDA.DAT", "TVDADB.DAT", "nad2783.dat",
};

const char* const kUsage =
    "usage: veltrano-dbbuild [inputs] -o DIR\n"
    "Builds the station database (TVFMDATA.DTA, CALL.IDX, FREQ.IDX, STATE.IDX, GEO.IDX,\n"
    "FMCMNTS.DAT, FMFXDA.DAT, TVDADB.DAT, nad2783.dat) in DIR from the FCC's records.\n"
    "Inputs (each may be given more than once, at least one station input):\n"
    "  --fm-text FILE     FM query text output (400-byte records, with or without line ends)\n"
    "  --fm-pipe FILE     FM query pipe-delimited output (fields in the order of the key)\n"
    "  --tv-csv FILE      TV post-auction technical parameters CSV\n"
    "  --tv-pipe FILE     TV query pipe-delimited output (fields in the order of the key)\n"
    "  --tv-study FILE    TV study parameter export (CSV with antenna patterns); with --tv-csv\n"
    "                     or --tv-pipe their stations win, the export gives the patterns\n"
    "  --patterns FILE    directional antenna patterns: antenna ID|azimuth|field|azimuth|field...\n"
    "                     (these win over the export's pattern of the same antenna ID)\n"
    "  --comments FILE    station comments: facility ID|comment\n"
    "Other options:\n"
    "  -o, --output DIR   database folder; created when missing, its nine files replaced\n"
    "                     together, the folder's other files kept\n"
    "  --tv-csv-datum D   datum of the CSV positions: nad83 (the default) or nad27\n"
    "  -h, --help         this text\n"
    "  --version          the program's version\n";

int parseOptions(int argc, const char* const* argv, Options& options, std::string& err)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) {
                err = "option " + a + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "-h" || a == "--help") {
            options.help = true;
        } else if (a == "--version") {
            options.version = true;
        } else if (a == "--fm-text" || a == "--fm-pipe" || a == "--tv-csv" || a == "--tv-pipe" ||
                   a == "--tv-study") {
            if (!value(v))
                return kExitUsage;
            InputForm form = a == "--fm-text"   ? InputForm::FmText
                             : a == "--fm-pipe" ? InputForm::FmPipe
                             : a == "--tv-csv"  ? InputForm::TvCsv
                             : a == "--tv-pipe" ? InputForm::TvPipe
                                                : InputForm::TvStudy;
            options.inputs.emplace_back(form, v);
        } else if (a == "--patterns") {
            if (!value(v))
                return kExitUsage;
            options.patternFiles.push_back(v);
        } else if (a == "--comments") {
            if (!value(v))
                return kExitUsage;
            options.commentFiles.push_back(v);
        } else if (a == "-o" || a == "--output") {
            if (!value(options.outputDir))
                return kExitUsage;
        } else if (a == "--tv-csv-datum") {
            if (!value(v))
                return kExitUsage;
            if (v == "nad83" || v == "NAD83") {
                options.csvIsNad83 = true;
            } else if (v == "nad27" || v == "NAD27") {
                options.csvIsNad83 = false;
            } else {
                err = "--tv-csv-datum takes nad83 or nad27, not " + v;
                return kExitUsage;
            }
        } else {
            err = "unknown argument " + a;
            return kExitUsage;
        }
    }
    if (options.help || options.version)
        return kExitOk;
    if (options.inputs.empty()) {
        err = "no station input (--fm-text, --fm-pipe, --tv-csv, --tv-pipe or --tv-study)";
        return kExitUsage;
    }
    if (options.outputDir.empty()) {
        err = "no database folder (-o DIR)";
        return kExitUsage;
    }
    return kExitOk;
}

namespace {

bool writeFile(const std::string& path, const std::string& content, std::string& error)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok)
        error = path + ": write error";
    return ok;
}

std::string parentOf(const std::string& dir)
{
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    size_t slash = d.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : d.substr(0, slash);
}

// Signals that would end the run while the database folder is switched are
// held until the temporary folder is gone; a file over the size limit fails
// its write (EFBIG) instead of ending the process on SIGXFSZ.
struct SignalsHeld {
    sigset_t old;
    struct sigaction oldXfsz;
    SignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &old);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &oldXfsz);
    }
    ~SignalsHeld()
    {
        sigaction(SIGXFSZ, &oldXfsz, nullptr);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// The temporary folder and the names the builder made in it; removed on every
// way out unless it became the database folder.
struct Scratch {
    std::string path;
    std::vector<std::string> names;
    bool keep = false;
    ~Scratch()
    {
        if (path.empty() || keep)
            return;
        for (const std::string& n : names)
            ::unlink((path + "/" + n).c_str());
        ::rmdir(path.c_str());
    }
};

bool isDatabaseFile(const char* name)
{
    for (const char* f : kDatabaseFiles)
        if (std::strcmp(f, name) == 0)
            return true;
    return false;
}

mode_t userUmask()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A file the builder linked into the new folder, with its identity.
struct Linked {
    std::string name;
    dev_t dev;
    ino_t ino;
};

// Hard-links every entry of the old folder but the nine files into the new
// one and gives it the old folder's mode and owner. False (why says what) when
// the file system or an entry does not allow it.
bool linkTheRest(const std::string& dir, const struct stat& dirStat, Scratch& scratch,
                 std::vector<Linked>& linked, std::string& why)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        why = dir + ": cannot list: " + std::strerror(errno);
        return false;
    }
    bool ok = true;
    while (ok) {
        errno = 0;
        struct dirent* e = ::readdir(d);
        if (!e) {
            if (errno) {
                why = dir + ": cannot list: " + std::strerror(errno);
                ok = false;
            }
            break;
        }
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string from = dir + "/" + name, to = scratch.path + "/" + name;
        struct stat st;
        if (::lstat(from.c_str(), &st) != 0) {
            if (errno == ENOENT)
                continue;   // gone meanwhile
            why = from + ": " + std::strerror(errno);
            ok = false;
        } else if (isDatabaseFile(name.c_str())) {
            if (!S_ISREG(st.st_mode)) {
                why = from + ": not a file";
                ok = false;
            }
        } else if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) {
            why = from + ": cannot link: " + std::strerror(errno);
            ok = false;
        } else {
            scratch.names.push_back(name);
            linked.push_back({name, st.st_dev, st.st_ino});
        }
    }
    ::closedir(d);
    if (!ok)
        return false;
    if ((dirStat.st_uid != ::geteuid() || dirStat.st_gid != ::getegid()) &&
        ::chown(scratch.path.c_str(), dirStat.st_uid, dirStat.st_gid) != 0) {
        why = scratch.path + ": cannot give it the owner of " + dir + ": " + std::strerror(errno);
        return false;
    }
    if (::chmod(scratch.path.c_str(), dirStat.st_mode & 07777) != 0) {
        why = scratch.path + ": cannot give it the mode of " + dir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// After the exchange the temporary name holds the old folder: its nine files
// go, each linked name goes when it is still the file linked (else the newer
// file moves into the database folder), anything that came meanwhile moves
// too; then the folder itself. What cannot be removed is reported in warning.
void removeOldFolder(const std::string& old, const std::string& dir,
                     const std::vector<Linked>& linked, std::string& warning)
{
    for (const char* f : kDatabaseFiles)
        ::unlink((old + "/" + f).c_str());
    std::set<std::string> done;
    for (const Linked& l : linked) {
        std::string from = old + "/" + l.name;
        struct stat st;
        if (::lstat(from.c_str(), &st) == 0 && st.st_dev == l.dev && st.st_ino == l.ino)
            ::unlink(from.c_str());
        else
            ::rename(from.c_str(), (dir + "/" + l.name).c_str());
        done.insert(l.name);
    }
    if (DIR* d = ::opendir(old.c_str())) {
        std::vector<std::string> late;
        while (struct dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                late.push_back(e->d_name);
        ::closedir(d);
        for (const std::string& n : late)
            ::renameat2(AT_FDCWD, (old + "/" + n).c_str(), AT_FDCWD, (dir + "/" + n).c_str(),
                        RENAME_NOREPLACE);
    }
    if (::rmdir(old.c_str()) != 0)
        warning = "the old database folder is left as " + old + ": " + std::strerror(errno);
}

// Writes the nine files into a new folder beside the database folder, then
// makes it the database folder in one step: a missing folder by renaming the
// new one, an existing one by exchanging the two (the new one holding links
// to every other file of the old). Where that cannot be done the files are
// moved one by one; when one of those moves fails, replaced lists the files
// already replaced. TVDADB.DAT gets dataTime as its modification time (none
// when -1). On every way out the temporary folder is removed.
bool writeDatabase(const std::string& dir, const std::vector<std::string>& contents,
                   int64_t dataTime, std::string& error, std::vector<std::string>& replaced,
                   std::string& warning)
{
    SignalsHeld held;
    replaced.clear();
    struct stat st;
    bool exists = ::lstat(dir.c_str(), &st) == 0;
    bool symlink = exists && S_ISLNK(st.st_mode);
    if (symlink && ::stat(dir.c_str(), &st) != 0) {
        error = dir + ": a symbolic link to nothing";
        return false;
    }
    if (exists && !S_ISDIR(st.st_mode)) {
        error = dir + ": exists and is not a folder";
        return false;
    }
    // The new folder goes beside the database folder, so that it can take
    // the old one's place in one step; where the parent may not be written,
    // inside the database folder, whose files then move in one by one.
    auto makeScratch = [](const std::string& in, std::string& path) {
        std::string pattern = in + "/.veltrano-dbbuild-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data()))
            return false;
        path = name.data();
        return true;
    };
    Scratch scratch;
    bool inside = false;
    if (!makeScratch(parentOf(dir), scratch.path)) {
        const int besideError = errno;
        const bool notAllowed = besideError == EACCES || besideError == EPERM || besideError == EROFS;
        if (!exists || !notAllowed || !makeScratch(dir, scratch.path)) {
            error = parentOf(dir) + "/.veltrano-dbbuild: cannot create a temporary folder: " +
                    std::strerror(besideError);
            return false;
        }
        inside = true;
    }
    const std::string& tmp = scratch.path;
    for (size_t i = 0; i < 9; ++i) {
        scratch.names.push_back(kDatabaseFiles[i]);
        if (!writeFile(tmp + "/" + kDatabaseFiles[i], contents[i], error))
            return false;
    }
    // TVDADB.DAT carries the date of the data (the viewer shows it).
    if (dataTime >= 0) {
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(dataTime);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        std::string antennaFile = tmp + "/TVDADB.DAT";
        if (::utimensat(AT_FDCWD, antennaFile.c_str(), times, 0) != 0) {
            error = antennaFile + ": cannot date it: " + std::strerror(errno);
            return false;
        }
    }

    if (!exists) {
        if (::chmod(tmp.c_str(), 0777 & ~userUmask()) != 0) {
            error = tmp + ": cannot set its mode: " + std::strerror(errno);
            return false;
        }
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, dir.c_str(), RENAME_NOREPLACE) == 0) {
            scratch.keep = true;
            return true;
        }
        if (errno != EEXIST) {
            error = dir + ": cannot create: " + std::strerror(errno);
            return false;
        }
        // Someone made the folder meanwhile: as for an existing one.
        exists = ::lstat(dir.c_str(), &st) == 0;
        symlink = exists && S_ISLNK(st.st_mode);
        if (!exists || (symlink && ::stat(dir.c_str(), &st) != 0) || !S_ISDIR(st.st_mode)) {
            error = dir + ": changed while the database was written";
            return false;
        }
    }

    // A folder named through a symbolic link gets its files one by one: the
    // link itself is not replaced.
    std::string why;
    std::vector<Linked> linked;
    if (!symlink && !inside && linkTheRest(dir, st, scratch, linked, why)) {
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) == 0) {
            scratch.keep = true;
            removeOldFolder(tmp, dir, linked, warning);
            return true;
        }
        why = dir + ": cannot exchange folders: " + std::strerror(errno);
    }
    if (symlink)
        why = dir + " is a symbolic link";
    else if (inside)
        why = parentOf(dir) + ": may not be written";

    // File by file.
    for (const char* f : kDatabaseFiles) {
        std::string from = tmp + "/" + f, to = dir + "/" + f;
        if (::rename(from.c_str(), to.c_str()) != 0) {
            error = to + ": cannot move into place: " + std::strerror(errno);
            return false;
        }
        replaced.push_back(f);
    }
    warning = why + "; the nine files were moved in one by one";
    return true;
}

void printSkips(const SourceReport& r, std::string& err)
{
    for (const std::string& m : r.messages)
        err += m + "\n";
    if (r.messagesLeftOut)
        err += format("%s: ... and %zu more lines skipped\n", r.path.c_str(), r.messagesLeftOut);
}

std::string reasons(const std::map<std::string, size_t>& skipped)
{
    std::string t;
    for (const auto& [why, n] : skipped)
        t += format("%s%zu %s", t.empty() ? "" : ", ", n, why.c_str());
    return t;
}

size_t total(const std::map<std::string, size_t>& skipped)
{
    size_t n = 0;
    for (const auto& [why, k] : skipped)
        n += k;
    return n;
}

// The study export is older than the post-auction CSV and the TV query: a
// facility that one of those has is taken from there, not from the export.
// sourceOf gives each station's input (an index of sources).
void dropStudyStationsOfNewerInputs(std::vector<Station>& stations,
                                    const std::vector<size_t>& sourceOf,
                                    std::vector<SourceReport>& sources)
{
    auto isStudy = [&](size_t i) { return sources[sourceOf[i]].form == InputForm::TvStudy; };
    std::set<uint32_t> newer;
    for (size_t i = 0; i < stations.size(); ++i)
        if (!isStudy(i) && !stations[i].fm && stations[i].stationId)
            newer.insert(stations[i].stationId);
    if (newer.empty())
        return;
    size_t kept = 0;
    for (size_t i = 0; i < stations.size(); ++i) {
        if (isStudy(i) && newer.count(stations[i].stationId)) {
            SourceReport& r = sources[sourceOf[i]];
            --r.taken;
            ++r.passedOver["facilities of the TV CSV or pipe input"];
            continue;
        }
        if (kept != i)
            stations[kept] = std::move(stations[i]);
        ++kept;
    }
    stations.resize(kept);
}

// Noon (local time) of a packed record date, as a file time.
int64_t noonOf(uint16_t date)
{
    struct tm day {};
    day.tm_year = ((date >> 9) & 127) + 1935 - 1900;
    day.tm_mon = ((date >> 5) & 15) - 1;
    day.tm_mday = date & 31;
    day.tm_hour = 12;
    day.tm_isdst = -1;
    time_t t = std::mktime(&day);
    return t == static_cast<time_t>(-1) ? -1 : static_cast<int64_t>(t);
}

// The age of the data: the newest over the station inputs of the date each
// carries (the study export's database date, else its records' newest date),
// or of the file's own modification time where it carries none. -1 when
// no input tells (standard input, a pipe).
int64_t dataTime(const std::vector<SourceReport>& sources)
{
    int64_t newest = -1;
    for (const SourceReport& r : sources) {
        uint16_t date = r.headerDate ? r.headerDate : r.newestRecordDate;
        int64_t t = date ? noonOf(date) : r.fileTime;
        newest = std::max(newest, t);
    }
    return newest;
}

int refuse(const std::string& why, std::string& err)
{
    err += "veltrano-dbbuild: error: " + why + "; no database written\n";
    return kExitRefused;
}

}  // namespace

namespace {

// Set once the new database is in place, for the message of a later failure.
bool databaseWritten = false;

int buildDatabase(const Options& options, std::string& out, std::string& err)
{
    // PROJ takes a moment to set up: only for the CSV's NAD83 positions and,
    // once the data have passed every check, for nad2783.dat.
    Datum datum;
    std::string error;
    bool datumOpen = false;
    for (const auto& [form, path] : options.inputs)
        if (((form == InputForm::TvCsv && options.csvIsNad83) || form == InputForm::TvStudy) &&
            !datumOpen) {
            if (!openDatum(datum, error))
                return refuse(error, err);
            datumOpen = true;
        }

    // Stations from every input.
    ReadContext context;
    context.datum = &datum;
    context.csvIsNad83 = options.csvIsNad83;
    std::vector<Station> stations;
    std::vector<SourceReport> sources;
    std::vector<size_t> sourceOf;   // each station's input
    for (const auto& [form, path] : options.inputs) {
        LineReader reader;
        if (!reader.open(path, error))
            return refuse(error, err);
        SourceReport report;
        report.path = path;
        report.form = form;
        report.fileTime = reader.fileTime();
        if (!readInput(reader, report, context, stations, error))
            return refuse(error, err);
        printSkips(report, err);
        sourceOf.resize(stations.size(), sources.size());
        sources.push_back(std::move(report));
    }
    dropStudyStationsOfNewerInputs(stations, sourceOf, sources);
    if (stations.empty())
        return refuse("no station records read", err);
    if (stations.size() + context.stationsNotHeld > kMaxRecords)
        return refuse(format("%zu station records; the database holds at most %zu (record "
                             "numbers are 16-bit)",
                             stations.size() + context.stationsNotHeld, kMaxRecords),
                      err);

    // Records in state, community, channel and call order (input order among
    // equals); an order of indexes is sorted, then the stations moved into it.
    std::vector<uint32_t> order(stations.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&stations](uint32_t x, uint32_t y) {
        const Station& a = stations[x];
        const Station& b = stations[y];
        if (int c = a.state.compare(b.state)) return c < 0;
        if (int c = a.community.compare(b.community)) return c < 0;
        if (channelCode(a) != channelCode(b)) return channelCode(a) < channelCode(b);
        if (int c = a.call.compare(b.call)) return c < 0;
        return a.stationId < b.stationId;
    });
    {
        std::vector<Station> sorted;
        sorted.reserve(stations.size());
        for (uint32_t i : order)
            sorted.push_back(std::move(stations[i]));
        stations = std::move(sorted);
    }
    std::vector<std::string> files(9);
    std::string& data = files[0];
    data.reserve(stations.size() * kRecordSize);
    for (const Station& s : stations) {
        RecordBytes r;
        if (!encodeRecord(s, r))
            return refuse(format("internal: record of %s %s does not encode", s.call.c_str(),
                                 s.community.c_str()),
                          err);
        data.append(reinterpret_cast<const char*>(r.data()), r.size());
    }

    IndexFiles indexes;
    if (!buildIndexes(stations, indexes, error))
        return refuse(error, err);
    files[1] = indexes.call;
    files[2] = indexes.freq;
    files[3] = indexes.state;
    files[4] = indexes.geo;

    // Comments.
    std::map<uint32_t, std::string> calls;
    for (const Station& s : stations)
        if (s.stationId)
            calls.emplace(s.stationId, s.call);
    std::map<uint32_t, Comment> comments;
    SourceReport commentReport;
    for (const std::string& path : options.commentFiles) {
        LineReader reader;
        if (!reader.open(path, error))
            return refuse(error, err);
        commentReport.path = path;
        if (!readComments(reader, commentReport, comments))
            return refuse(reader.error(), err);
    }
    size_t commentCount = 0;
    files[5] = buildCommentsFile(comments, calls, commentReport, commentCount);
    printSkips(commentReport, err);

    // Patterns.
    std::map<uint32_t, Pattern> patterns;
    SourceReport patternReport;
    for (const std::string& path : options.patternFiles) {
        LineReader reader;
        if (!reader.open(path, error))
            return refuse(error, err);
        patternReport.path = path;
        if (!readPatterns(reader, patternReport, patterns))
            return refuse(reader.error(), err);
    }
    printSkips(patternReport, err);
    // The study's patterns, where no pattern file gives the antenna ID.
    size_t studyPatternsUsed = 0;
    for (const auto& [id, p] : context.studyPatterns)
        studyPatternsUsed += patterns.emplace(id, p).second;
    std::set<uint32_t> fmIds, tvIds;
    for (const Station& s : stations)
        if (s.antennaId)
            (s.fm ? fmIds : tvIds).insert(s.antennaId);
    size_t fmPatterns = 0, tvPatterns = 0;
    if (!buildAntennaFile(patterns, fmIds, false, files[6], fmPatterns, error) ||
        !buildAntennaFile(patterns, tvIds, true, files[7], tvPatterns, error))
        return refuse(error, err);
    size_t unused = 0, missing = 0;
    for (const auto& [id, p] : patterns)
        if (!fmIds.count(id) && !tvIds.count(id))
            ++unused;
    for (uint32_t id : fmIds)
        missing += !patterns.count(id);
    for (uint32_t id : tvIds)
        missing += !patterns.count(id);

    DatumTableReport cells;
    if (!datumOpen && !openDatum(datum, error))
        return refuse(error, err);
    if (!buildDatumTable(datum, stations, files[8], cells, error))
        return refuse(error, err);

    std::vector<std::string> replaced;
    std::string warning;
    if (!writeDatabase(options.outputDir, files, dataTime(sources), error, replaced, warning)) {
        if (replaced.empty())
            return refuse(error, err);
        std::string names;
        for (const std::string& r : replaced)
            names += (names.empty() ? "" : ", ") + r;
        err += format("veltrano-dbbuild: error: %s; %zu of the nine files replaced (%s), the "
                      "others not\n",
                      error.c_str(), replaced.size(), names.c_str());
        return kExitRefused;
    }
    databaseWritten = true;
    if (!warning.empty())
        err += "veltrano-dbbuild: warning: " + warning + "\n";

    // The summary.
    size_t read = 0, skipped = 0, passed = 0;
    std::map<std::string, size_t> why, passedWhy;
    for (const SourceReport& r : sources) {
        read += r.read;
        skipped += total(r.skipped);
        passed += total(r.passedOver);
        for (const auto& [k, n] : r.skipped)
            why[k] += n;
        for (const auto& [k, n] : r.passedOver)
            passedWhy[k] += n;
        out += format("%s (%s): %zu read, %zu taken, %zu skipped%s%s", r.path.c_str(),
                      inputFormName(r.form), r.read, r.taken, total(r.skipped),
                      r.skipped.empty() ? "" : ": ", reasons(r.skipped).c_str());
        if (!r.passedOver.empty())
            out += format("; %zu passed over: %s", total(r.passedOver),
                          reasons(r.passedOver).c_str());
        out += "\n";
    }
    out += format("station records: %zu read, %zu written, %zu skipped%s%s", read,
                  stations.size(), skipped, why.empty() ? "" : ": ", reasons(why).c_str());
    if (passed)
        out += format("; %zu passed over: %s", passed, reasons(passedWhy).c_str());
    out += "\n";
    if (!context.studyPatterns.empty()) {
        out += format("TV study patterns: %zu antenna IDs", context.studyPatterns.size());
        if (studyPatternsUsed < context.studyPatterns.size())
            out += format(", %zu of them replaced by the pattern files",
                          context.studyPatterns.size() - studyPatternsUsed);
        out += "\n";
    }
    if (!options.patternFiles.empty())
        out += format("pattern lines: %zu read, %zu taken, %zu skipped%s%s\n", patternReport.read,
                      patternReport.taken, total(patternReport.skipped),
                      patternReport.skipped.empty() ? "" : ": ",
                      reasons(patternReport.skipped).c_str());
    if (!options.commentFiles.empty())
        out += format("comment lines: %zu read, %zu written, %zu skipped%s%s\n",
                      commentReport.read, commentCount, total(commentReport.skipped),
                      commentReport.skipped.empty() ? "" : ": ",
                      reasons(commentReport.skipped).c_str());
    const Notes& n = context.notes;
    std::string notes;
    auto note = [&notes](size_t count, const char* text) {
        if (count)
            notes += format("  %zu %s\n", count, text);
    };
    note(n.fileNumbersCut, "file numbers cut to 14 characters (the date is kept in full)");
    note(n.fileNumbersOther, "file numbers not of the form B<prefix>-<YYYYMMDD><serial> (no date)");
    note(n.fileNumberDatesBad, "file numbers with a date outside 1935-2062 (no date)");
    note(n.directionalWithoutId, "directional stations without an antenna ID (no pattern key)");
    note(n.antennaIdsNotNumbers, "directional antenna IDs that are not numbers (no pattern key)");
    note(n.positionsNotShifted, "NAD83 positions with no NAD27 transformation (kept as given)");
    note(n.callsNotCallSigns, "study rows with a name, not call letters, in the call field (no "
                              "call kept)");
    note(context.studyPatternsDiffering,
         "study rows whose pattern differs from an earlier row of the same antenna ID (the "
         "first kept)");
    note(missing, "antenna IDs of stations with no pattern in the pattern files");
    note(unused, "patterns no station refers to (left out)");
    note(cells.cellsNotCovered, "datum cells with stations but no NAD27 to NAD83 transformation");
    if (cells.cellsOverLimit)
        notes += format("  %zu datum cells beyond the %zu lines of nad2783.dat (%zu stations "
                        "there get the nearest cell's shift)\n",
                        cells.cellsOverLimit, kMaxDatumCells, cells.stationsInDroppedCells);
    if (!notes.empty())
        out += "notes:\n" + notes;
    out += format("database in %s:\n", options.outputDir.c_str());
    out += format("  TVFMDATA.DTA  %zu records\n", stations.size());
    out += format("  CALL.IDX      %zu call prefixes\n", indexes.prefixes);
    out += format("  FREQ.IDX      %zu channels\n", indexes.channels);
    out += format("  STATE.IDX     %zu states and provinces\n", indexes.states);
    out += format("  GEO.IDX       %zu cells\n", indexes.cells);
    out += format("  FMCMNTS.DAT   %zu comments\n", commentCount);
    out += format("  FMFXDA.DAT    %zu FM patterns\n", fmPatterns);
    out += format("  TVDADB.DAT    %zu TV patterns\n", tvPatterns);
    out += format("  nad2783.dat   %zu cells (%s)\n", cells.cellsWritten,
                  datum.description.c_str());
    return kExitOk;
}

}  // namespace

int runBuild(const Options& options, std::string& out, std::string& err)
{
    databaseWritten = false;
    try {
        return buildDatabase(options, out, err);
    } catch (const std::bad_alloc&) {
        // The temporary folder is gone with the stack; what the reports held
        // may be lost with the memory, so only the reason is told.
        out.clear();
        err.clear();
        err = databaseWritten
                  ? "veltrano-dbbuild: error: out of memory after the database was written\n"
                  : "veltrano-dbbuild: error: out of memory; no database written\n";
        return kExitRefused;
    }
}

}  // namespace dbbuild
