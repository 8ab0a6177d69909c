// SPDX-License-Identifier: MIT
// TVDADB.DAT is dated by the data, not by the day of the build: the study
// export's database date, else the newest date of the records (from their
// file numbers), else the input file's own modification date; the newest
// over the station inputs. The viewer shows that date as the data's age.
#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "tests/dbbuild/test_support.h"

using namespace dbtest;

namespace {

const char* const kStudyHead =
    "tvstudy v1.3.2\n"
    "Database,\"localhost\"\n"
    "CDBS,\"10/16/2015 (2)  2015/10/20 UCM\"\n"
    "Study,\"Invented\"\n"
    "Start,\"2015.11.02 13:18:47\"\n"
    "Stations,,,,,,,,,,,,,,,,,,,,,,,,,,,,NoiseLimited,,TerrainLimited,,InterferenceFree\n"
    "FacID,SrcKey,DTSKey,Site,FileNumber,AppID,Country,D,U,Call,Ch,FromCh,City,St,Lat,Lon,"
    "DTSDist,RCAMSL,HAAT,ERP,DA,AntID,Rot,Tilt,Offset,Mask,Type,InCountry,Area,Population,"
    "Area,Population,Area,Population\n";

// A study row whose file number is of 2016, later than the header's date.
const char* const kStudyRow =
    "900002,2,,0,\"BLCDT20160307ABC\",1001,US,1,1,\"WTST-TV\",9,,\"TESTON\",OH,40.5,83.1,,"
    "200.0,150.0,25.0,ND,,,0.0,0,0,1,US,10.0,200,9.0,190,9.0,190\n";

const char* const kCsv =
    "FacID,Site,Call,Ch,PC,City,St,Lat,Lon,RCAMSL,HAAT,ERP,DA,AntID,Az\n"
    "21488,,KTST-TV,5,5,TESTVILLE,OH,400000,0830000,614.5,277,15,ND,,0\n";

void setDay(const std::string& path, int year, int month, int day)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    utimbuf times{};
    times.actime = times.modtime = std::mktime(&t);
    ::utime(path.c_str(), &times);
}

std::string dayOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "none";
    std::tm local{};
    localtime_r(&st.st_mtime, &local);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return text;
}

}  // namespace

TEST(DataDates, TheAntennaFileCarriesTheDateOfTheData)
{
    struct Case {
        std::vector<std::string> inputs;   // option, file name pairs
        const char* day;
    };
    const Case cases[] = {
        // File numbers of 3 Feb 2001 and 20 May 2015: the newer.
        {{"--fm-pipe", "fm.txt"}, "2015-05-20"},
        // No date in the CSV: its file's own (set to 13 April 2016).
        {{"--tv-csv", "tv.csv"}, "2016-04-13"},
        // The study's database date, though a record's file number is later.
        {{"--tv-study", "study.csv"}, "2015-10-16"},
        // The newest over the inputs.
        {{"--fm-pipe", "fm.txt", "--tv-study", "study.csv"}, "2015-10-16"},
        {{"--fm-pipe", "fm.txt", "--tv-csv", "tv.csv"}, "2016-04-13"},
        // A file number without a date: the file's own date (1 March 2010).
        {{"--fm-pipe", "nodate.txt"}, "2010-03-01"},
    };
    TempDir t;
    writeText(t / "fm.txt", FmPipe("WAAA", "OH", 1).line() +
                                FmPipe("WBBB", "OH", 2).set(10, "BLH-20150520JCB").line());
    writeText(t / "nodate.txt", FmPipe("WCCC", "OH", 3).set(10, "-").line());
    writeText(t / "tv.csv", kCsv);
    writeText(t / "study.csv", std::string(kStudyHead) + kStudyRow);
    for (const char* name : {"fm.txt", "study.csv"})
        setDay(t / name, 2020, 1, 1);
    setDay(t / "tv.csv", 2016, 4, 13);
    setDay(t / "nodate.txt", 2010, 3, 1);
    int n = 0;
    for (const Case& c : cases) {
        std::vector<std::string> args;
        for (size_t i = 0; i < c.inputs.size(); i += 2) {
            args.push_back(c.inputs[i]);
            args.push_back(t / c.inputs[i + 1]);
        }
        std::string db = t / ("db" + std::to_string(n++));
        args.push_back("-o");
        args.push_back(db);
        BuildRun r = build(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(dayOf(db + "/TVDADB.DAT"), c.day) << c.inputs[1];
    }
}
