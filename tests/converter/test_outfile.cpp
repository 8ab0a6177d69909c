// The output helper that every writer replaces a file with: modes kept,
// names that are not plain files refused and left alone, every failure of the
// close or of a flush to the disk a failed write that keeps the old file, and
// the flushes of the new file and of its folder around the rename.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <dirent.h>

#include "converter/core/outfile.h"
#include "outfile_seam.h"
#include "test_support.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void put(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

enum class Old { none, file_0600, file_0640, fifo, device, folder };
enum class Fault { none, close, file_sync, folder_sync, file_sync_cannot, folder_sync_cannot };

struct Case {
    const char* what;
    Old old;
    Fault fault;
    bool opens;        // outfile_open gives a new file
    bool succeeds;     // outfile_close reports success
    bool replaced;     // the name holds the new bytes afterwards
    mode_t mode;       // the mode of the file at the name afterwards (a regular file)
    int file_syncs, folder_syncs;
    const char* out;   // standard output, %s the name
    const char* err;   // standard error, %s the name
};

const char* const kRefused = "Can't open output file '%s'\n";
const char* const kIoError = "Error writing output file '%s': Input/output error\n";

const Case kCases[] = {
    {"new name", Old::none, Fault::none, true, true, true, 0644, 1, 1, "", ""},
    {"0600 kept", Old::file_0600, Fault::none, true, true, true, 0600, 1, 1, "", ""},
    {"0640 kept", Old::file_0640, Fault::none, true, true, true, 0640, 1, 1, "", ""},
    {"fifo refused", Old::fifo, Fault::none, false, false, false, 0, 0, 0, kRefused, ""},
    {"device refused", Old::device, Fault::none, false, false, false, 0, 0, 0, kRefused, ""},
    {"folder refused", Old::folder, Fault::none, false, false, false, 0, 0, 0, kRefused, ""},
    {"close fails", Old::file_0640, Fault::close, true, false, false, 0640, 1, 0, "", kIoError},
    {"file flush fails", Old::file_0640, Fault::file_sync, true, false, false, 0640, 1, 0, "", kIoError},
    // Renamed already: the new file stays, the run is told it may not last.
    {"folder flush fails", Old::file_0640, Fault::folder_sync, true, false, true, 0640, 1, 1, "", kIoError},
    // A file system that cannot flush (EINVAL) has nothing to lose.
    {"file cannot flush", Old::file_0600, Fault::file_sync_cannot, true, true, true, 0600, 1, 1, "", ""},
    {"folder cannot flush", Old::none, Fault::folder_sync_cannot, true, true, true, 0644, 1, 1, "", ""},
};

std::string with_name(const char* text, const std::string& name) {
    std::string s = text;
    size_t at = s.find("%s");
    if (at != std::string::npos) s.replace(at, 2, name);
    return s;
}

class OutFileTest : public testing::Test {
protected:
    std::string dir;
    mode_t saved_umask = 0;
    void SetUp() override {
        reset_converter_state();
        errors_fatal = 0;   // as in the output step of a run
        outfile_seam::state = {};
        saved_umask = umask(022);
        char tmpl[] = "/tmp/qarn-outfile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        outfile_seam::state = {};
        umask(saved_umask);
        std::filesystem::remove_all(dir);
        reset_converter_state();
    }
};

TEST_F(OutFileTest, ReplaceOrRefuse) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir + "/" + c.what;
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const std::string name = folder + "/out";
        switch (c.old) {
            case Old::none: break;
            case Old::file_0600: put(name, "old", 0600); break;
            case Old::file_0640: put(name, "old", 0640); break;
            case Old::fifo: ASSERT_EQ(mkfifo(name.c_str(), 0644), 0); break;
            // The null device's own numbers, in a folder of the test's own.
            case Old::device:
                if (mknod(name.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                    ASSERT_EQ(errno, EPERM) << std::strerror(errno);
                    std::printf("device row not run: no right to make a device node\n");
                    continue;
                }
                break;
            case Old::folder:
                ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
                put(name + "/inside", "kept", 0644);
                break;
        }
        struct stat before{};
        const bool existed = lstat(name.c_str(), &before) == 0;

        auto& seam = outfile_seam::state;
        seam = {};
        switch (c.fault) {
            case Fault::none: break;
            case Fault::close: seam.close_error = EIO; break;
            case Fault::file_sync: seam.file_sync_error = EIO; break;
            case Fault::folder_sync: seam.folder_sync_error = EIO; break;
            case Fault::file_sync_cannot: seam.file_sync_error = EINVAL; break;
            case Fault::folder_sync_cannot: seam.folder_sync_error = EINVAL; break;
        }
        // The new file is on the disk before the rename, the folder after it.
        ino_t new_file = 0;
        seam.on_sync = [&](int fd, bool is_folder) {
            struct stat at_name{}, of_fd{};
            ASSERT_EQ(fstat(fd, &of_fd), 0);
            const bool named = stat(name.c_str(), &at_name) == 0;
            if (!is_folder) {
                new_file = of_fd.st_ino;
                EXPECT_TRUE(!named || at_name.st_ino != new_file) << "renamed before its flush";
            } else {
                EXPECT_EQ(of_fd.st_ino, [&] { struct stat f{}; stat(folder.c_str(), &f); return f.st_ino; }());
                EXPECT_TRUE(named && at_name.st_ino == new_file) << "folder flushed before the rename";
            }
        };

        run.cur_output_name = name;
        const int failures = outfile_failures();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        OutFile out;
        const bool opened = outfile_open(out, name);
        bool closed = false;
        if (opened) {
            outfile_write(out, "new");
            closed = outfile_close(out);
        }
        std::fflush(stdout);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string printed = testing::internal::GetCapturedStdout();
        seam.on_sync = nullptr;

        EXPECT_EQ(opened, c.opens);
        EXPECT_EQ(closed, c.succeeds);
        EXPECT_EQ(printed, with_name(c.out, name));
        EXPECT_EQ(err, with_name(c.err, name));
        EXPECT_EQ(outfile_failures() - failures, c.opens && !c.succeeds ? 1 : 0);
        EXPECT_EQ(seam.file_syncs, c.file_syncs);
        EXPECT_EQ(seam.folder_syncs, c.folder_syncs);
        EXPECT_EQ(seam.closes, c.opens ? 1 : 0);

        struct stat after{};
        ASSERT_EQ(lstat(name.c_str(), &after), 0);
        if (c.replaced) {
            EXPECT_TRUE(S_ISREG(after.st_mode));
            EXPECT_EQ(slurp(name), "new");
            EXPECT_EQ(after.st_ino, new_file);
        } else {
            // Left as it was: the same node, kind and mode (and its bytes).
            ASSERT_TRUE(existed);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_rdev, before.st_rdev);
            if (S_ISREG(after.st_mode)) {
                EXPECT_EQ(slurp(name), "old");
            }
            if (S_ISDIR(after.st_mode)) {
                EXPECT_EQ(slurp(name + "/inside"), "kept");
            }
        }
        if (S_ISREG(after.st_mode)) {
            EXPECT_EQ(after.st_mode & 07777, c.mode);
        }
        // Nothing else is left in the folder: no new file beside the name.
        EXPECT_EQ(names_in(folder), std::set<std::string>{"out"});
    }
}

// The null device itself is refused before anything is created, and stays.
TEST_F(OutFileTest, TheNullDeviceIsRefused) {
    struct stat before{}, after{};
    ASSERT_EQ(lstat("/dev/null", &before), 0);
    run.cur_output_name = "/dev/null";
    testing::internal::CaptureStdout();
    OutFile out;
    const bool opened = outfile_open(out, "/dev/null");
    if (opened) outfile_abandon();   // only the helper's own new file goes
    std::fflush(stdout);
    EXPECT_FALSE(opened);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't open output file '/dev/null'\n");
    ASSERT_EQ(lstat("/dev/null", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(outfile_seam::state.closes, 0);
}

}  // namespace
