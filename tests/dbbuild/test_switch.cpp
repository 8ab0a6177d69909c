// SPDX-License-Identifier: MIT
// How a built database takes the place of the old one: a new folder gets the
// user's umask; an existing folder is exchanged in one step for a new one that
// holds links to every other file of the old and has its mode; where that
// cannot be done the files move one by one, and a failed move says which
// files were replaced. The temporary folder never stays behind, also not when
// a file goes over the size limit.
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/dbbuild/test_support.h"

using namespace dbtest;

namespace {

struct stat statOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// A database folder of old files, a profile and a note of the user's.
void oldDatabase(const std::string& dir, mode_t mode)
{
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
    for (const char* name : dbbuild::kDatabaseFiles)
        writeText(dir + "/" + name, "old");
    writeText(dir + "/VELTRANO.PRF", "profile");
    writeText(dir + "/t2.txt", "note");
    ASSERT_EQ(::symlink("VELTRANO.PRF", (dir + "/profile-link").c_str()), 0);
}

BuildRun goodBuild(const TempDir& t)
{
    writeText(t / "good.txt", FmPipe("WTST", "OH", 1).line());
    return build({"--fm-pipe", t / "good.txt", "-o", t / "db"});
}

}  // namespace

TEST(Switch, ANewFolderGetsTheUsersUmask)
{
    const mode_t masks[] = {022, 077, 002};
    for (mode_t mask : masks) {
        TempDir t;
        mode_t old = ::umask(mask);
        BuildRun r = goodBuild(t);
        ::umask(old);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(statOf(t / "db").st_mode & 07777, 0777 & ~mask) << std::oct << mask;
        EXPECT_EQ(leftoverTemporaries(t.path), 0);
    }
}

TEST(Switch, AnExistingFolderIsExchangedInOneStep)
{
    TempDir t;
    oldDatabase(t / "db", 0750);
    struct stat before = statOf(t / "db"), profile = statOf(t / "db/VELTRANO.PRF");
    BuildRun r = goodBuild(t);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    struct stat after = statOf(t / "db");
    EXPECT_NE(after.st_ino, before.st_ino);   // a new folder took its place
    EXPECT_EQ(after.st_mode & 07777, 0750u);
    EXPECT_EQ(statOf(t / "db/VELTRANO.PRF").st_ino, profile.st_ino);
    EXPECT_EQ(readBytes(t / "db/t2.txt"), "note");
    char target[64] = {};
    EXPECT_EQ(::readlink((t / "db/profile-link").c_str(), target, sizeof target - 1), 12);
    EXPECT_STREQ(target, "VELTRANO.PRF");
    for (const char* name : dbbuild::kDatabaseFiles)
        EXPECT_NE(readBytes(t / "db/" + name), "old") << name;
    EXPECT_EQ(readBytes(t / "db/TVFMDATA.DTA").size(), 106u);
    EXPECT_EQ(leftoverTemporaries(t.path), 0);
}

TEST(Switch, FileByFileWhereAFolderCannotBeLinked)
{
    // A folder inside the database folder cannot be hard-linked: the nine
    // files are moved in one by one, and the builder says so.
    TempDir t;
    oldDatabase(t / "db", 0755);
    ASSERT_EQ(::mkdir((t / "db/maps").c_str(), 0755), 0);
    writeText(t / "db/maps/a.sa4", "map");
    struct stat before = statOf(t / "db");
    BuildRun r = goodBuild(t);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("warning: " + t / "db/maps: cannot link: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; the nine files were moved in one by one"), std::string::npos) << r.err;
    EXPECT_EQ(statOf(t / "db").st_ino, before.st_ino);
    EXPECT_EQ(readBytes(t / "db/maps/a.sa4"), "map");
    EXPECT_EQ(readBytes(t / "db/VELTRANO.PRF"), "profile");
    for (const char* name : dbbuild::kDatabaseFiles)
        EXPECT_NE(readBytes(t / "db/" + name), "old") << name;
    EXPECT_EQ(leftoverTemporaries(t.path), 0);
}

TEST(Switch, OnlyTheDatabaseFolderWritable)
{
    // The database folder may be written, its parent not: the new files are
    // written in a temporary folder inside it and moved in one by one. Root
    // may write anywhere, so as root the build runs as the user nobody, in a
    // parent folder of root's and a database folder of nobody's.
    TempDir t;
    ASSERT_EQ(::chmod(t.path.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((t / "parent").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((t / "parent").c_str(), 0755), 0);   // whatever the umask
    oldDatabase(t / "parent/db", 0755);
    writeText(t / "good.txt", FmPipe("WTST", "OH", 1).line());
    ASSERT_EQ(::chmod((t / "good.txt").c_str(), 0644), 0);
    const bool root = ::geteuid() == 0;
    const uid_t nobody = 65534;
    if (root) {
        for (const char* name : {"", "/VELTRANO.PRF", "/t2.txt"})
            ASSERT_EQ(::chown((t / "parent/db" + std::string(name)).c_str(), nobody, nobody), 0);
        for (const char* name : dbbuild::kDatabaseFiles)
            ASSERT_EQ(::chown((t / "parent/db/" + std::string(name)).c_str(), nobody, nobody), 0);
    } else {
        ASSERT_EQ(::chmod((t / "parent").c_str(), 0555), 0);
    }
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (root && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(20);
        BuildRun r = build({"--fm-pipe", t / "good.txt", "-o", t / "parent/db"});
        std::fputs(r.err.c_str(), stderr);
        ::_exit(r.code == 0 && r.err.find(t / "parent: may not be written; the nine files were "
                                               "moved in one by one") != std::string::npos
                    ? 0
                    : 10 + r.code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::chmod((t / "parent").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char* name : dbbuild::kDatabaseFiles)
        EXPECT_NE(readBytes(t / "parent/db/" + name), "old") << name;
    EXPECT_EQ(readBytes(t / "parent/db/VELTRANO.PRF"), "profile");
    EXPECT_EQ(leftoverTemporaries(t / "parent"), 0);
    EXPECT_EQ(leftoverTemporaries(t / "parent/db"), 0);
}

TEST(Switch, AFailedMoveSaysWhichFilesWereReplaced)
{
    // GEO.IDX, the fifth file, is a folder with something in it: the first
    // four are replaced, the move of the fifth fails, the rest stay old.
    TempDir t;
    oldDatabase(t / "db", 0755);
    ASSERT_EQ(::unlink((t / "db/GEO.IDX").c_str()), 0);
    ASSERT_EQ(::mkdir((t / "db/GEO.IDX").c_str(), 0755), 0);
    writeText(t / "db/GEO.IDX/keep", "x");
    BuildRun r = goodBuild(t);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("veltrano-dbbuild: error: " + t / "db/GEO.IDX: cannot move into place: "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; 4 of the nine files replaced (TVFMDATA.DTA, CALL.IDX, FREQ.IDX, "
                         "STATE.IDX), the others not\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("no database written"), std::string::npos) << r.err;
    for (size_t i = 0; i < 9; ++i) {
        std::string name = dbbuild::kDatabaseFiles[i];
        if (i < 4) {
            EXPECT_NE(readBytes(t / "db/" + name), "old") << name;
        } else if (i > 4) {
            EXPECT_EQ(readBytes(t / "db/" + name), "old") << name;
        }
    }
    EXPECT_EQ(readBytes(t / "db/GEO.IDX/keep"), "x");
    EXPECT_EQ(leftoverTemporaries(t.path), 0);
}

TEST(Switch, AFileOverTheSizeLimitLeavesNothingBehind)
{
    // In a child with a file size limit of 1 KB: TVFMDATA.DTA of 20 records
    // cannot be written; the write fails instead of SIGXFSZ ending the run.
    TempDir t;
    oldDatabase(t / "db", 0755);
    std::string text;
    for (unsigned i = 1; i <= 20; ++i)
        text += FmPipe("WTST", "OH", i).line();
    writeText(t / "good.txt", text);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct rlimit limit = {1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        BuildRun r = build({"--fm-pipe", t / "good.txt", "-o", t / "db"});
        ::_exit(r.code == 1 && r.err.find("TVFMDATA.DTA: write error; no database written") !=
                                   std::string::npos
                    ? 0
                    : 10 + r.code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char* name : dbbuild::kDatabaseFiles)
        EXPECT_EQ(readBytes(t / "db/" + name), "old") << name;
    EXPECT_EQ(leftoverTemporaries(t.path), 0);
}
