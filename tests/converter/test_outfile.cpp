// SPDX-License-Identifier: MIT
// The output helper that every writer replaces a file with: modes, owners and
// links kept, names that are not plain files refused and left alone, a file
// of several names or in a folder that cannot be changed rewritten in place,
// every failure of the close or of a flush to the disk a failed write that
// keeps the old file where it can, and the flushes of the new file and of its
// folder around the rename.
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
#include <sys/wait.h>
#include <grp.h>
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

enum class Old {
    none, file_0600, file_0640, fifo, device, folder,
    link_here,        // "out" -> "target" beside it
    link_elsewhere,   // "out" -> the absolute name of "elsewhere/target"
    link_dangling,    // "out" -> "target", which does not exist yet
    link_foreign,     // a link of another user in a world-writable sticky folder
    hard_link,        // "out" and "other" are one file
    foreign_owner,    // 0640, of user and group 65534
    readonly_folder,  // a writable file in a folder that cannot be changed
};
enum class Fault { none, close, file_sync, folder_sync, file_sync_cannot, folder_sync_cannot };
// How the new bytes reach the file: a new file renamed over it, the file
// itself rewritten, or not at all (the old file kept).
enum class Way { renamed, in_place, kept };

struct Case {
    const char* what;
    Old old;
    Fault fault;
    bool opens;        // outfile_open gives a new file
    bool succeeds;     // outfile_close reports success
    Way way;
    bool holds_new;    // the file holds the new bytes afterwards
    mode_t mode;       // the mode of the file afterwards (a regular file)
    int file_syncs, folder_syncs;
    int failures;      // the outputs counted as failed
    const char* out;   // standard output, %s the name
    const char* err;   // standard error, %s the name
};

const char* const kRefused = "Can't open output file '%s'\n";
const char* const kIoError = "Error writing output file '%s': Input/output error\n";
const char* const kNotAFile = "Error writing output file '%s': a device or pipe, not a file\n";
const char* const kFolder = "Error writing output file '%s': a folder, not a file\n";
const char* const kLinkRefused =
    "Error writing output file '%s': a symbolic link of another user in a world-writable sticky folder is "
    "not followed\n";
const char* const kIoErrorInPlace =
    "Error writing output file '%s': Input/output error\n"
    "Output file '%s' was being rewritten in place and is incomplete\n";

// Longer than the new bytes, so that a file rewritten in place must be cut.
const char* const kOldBytes = "the old bytes";

using enum Way;
const Case kCases[] = {
    {"new name", Old::none, Fault::none, true, true, renamed, true, 0644, 1, 1, 0, "", ""},
    {"0600 kept", Old::file_0600, Fault::none, true, true, renamed, true, 0600, 1, 1, 0, "", ""},
    {"0640 kept", Old::file_0640, Fault::none, true, true, renamed, true, 0640, 1, 1, 0, "", ""},
    {"fifo refused", Old::fifo, Fault::none, false, false, kept, false, 0, 0, 0, 1, kRefused, kNotAFile},
    {"device refused", Old::device, Fault::none, false, false, kept, false, 0, 0, 0, 1, kRefused, kNotAFile},
    {"folder refused", Old::folder, Fault::none, false, false, kept, false, 0, 0, 0, 1, kRefused, kFolder},
    {"close fails", Old::file_0640, Fault::close, true, false, kept, false, 0640, 1, 0, 1, "", kIoError},
    {"file flush fails", Old::file_0640, Fault::file_sync, true, false, kept, false, 0640, 1, 0, 1, "", kIoError},
    // Renamed already: the new file stays, the run is told it may not last.
    {"folder flush fails", Old::file_0640, Fault::folder_sync, true, false, renamed, true, 0640, 1, 1, 1, "",
     kIoError},
    // A file system that cannot flush (EINVAL) has nothing to lose.
    {"file cannot flush", Old::file_0600, Fault::file_sync_cannot, true, true, renamed, true, 0600, 1, 1, 0, "", ""},
    {"folder cannot flush", Old::none, Fault::folder_sync_cannot, true, true, renamed, true, 0644, 1, 1, 0, "", ""},
    // The link stays and points where it did; the file it points to is replaced.
    {"link beside", Old::link_here, Fault::none, true, true, renamed, true, 0640, 1, 1, 0, "", ""},
    {"link elsewhere", Old::link_elsewhere, Fault::none, true, true, renamed, true, 0600, 1, 1, 0, "", ""},
    {"link elsewhere, close fails", Old::link_elsewhere, Fault::close, true, false, kept, false, 0600, 1, 0, 1, "",
     kIoError},
    {"dangling link", Old::link_dangling, Fault::none, true, true, renamed, true, 0644, 1, 1, 0, "", ""},
    {"link of another user", Old::link_foreign, Fault::none, false, false, kept, false, 0644, 0, 0, 1, kRefused,
     kLinkRefused},
    // Every name of the file sees the new bytes: it is rewritten in place,
    // flushed, and its folder is not touched.
    {"second hard link", Old::hard_link, Fault::none, true, true, in_place, true, 0640, 1, 0, 0, "", ""},
    {"second hard link, close fails", Old::hard_link, Fault::close, true, false, in_place, true, 0640, 1, 0, 1, "",
     kIoErrorInPlace},
    {"second hard link, flush fails", Old::hard_link, Fault::file_sync, true, false, in_place, true, 0640, 1, 0, 1,
     "", kIoErrorInPlace},
    {"another owner", Old::foreign_owner, Fault::none, true, true, renamed, true, 0640, 1, 1, 0, "", ""},
    {"read-only folder", Old::readonly_folder, Fault::none, true, true, in_place, true, 0644, 1, 0, 0, "", ""},
};

std::string with_name(const char* text, const std::string& name) {
    std::string s = text;
    for (size_t at; (at = s.find("%s")) != std::string::npos;) s.replace(at, 2, name);
    return s;
}

constexpr uid_t kNobody = 65534;

// What one attempt did, as plain data: a row that runs as another user runs
// in a child process, which sends it back through a pipe.
struct Outcome {
    bool opened = false, closed = false;
    int failures = 0, file_syncs = 0, folder_syncs = 0, closes = 0;
    ino_t flushed = 0;              // the file flushed
    ino_t at_name_on_flush = 0;     // the file at its name then (0: none)
    char bytes_on_flush[8] = {};    // the bytes there then
    ino_t at_name_on_folder_flush = 0;
    ino_t folder_flushed = 0;
};

Outcome attempt(const std::string& name, const std::string& real, Fault fault) {
    auto& seam = outfile_seam::state;
    seam = {};
    switch (fault) {
        case Fault::none: break;
        case Fault::close: seam.close_error = EIO; break;
        case Fault::file_sync: seam.file_sync_error = EIO; break;
        case Fault::folder_sync: seam.folder_sync_error = EIO; break;
        case Fault::file_sync_cannot: seam.file_sync_error = EINVAL; break;
        case Fault::folder_sync_cannot: seam.folder_sync_error = EINVAL; break;
    }
    Outcome o;
    seam.on_sync = [&](int fd, bool is_folder) {
        struct stat at_name{}, of_fd{};
        fstat(fd, &of_fd);
        const bool named = stat(real.c_str(), &at_name) == 0;
        if (!is_folder) {
            o.flushed = of_fd.st_ino;
            o.at_name_on_flush = named ? at_name.st_ino : 0;
            std::snprintf(o.bytes_on_flush, sizeof o.bytes_on_flush, "%s", slurp(real).c_str());
        } else {
            o.folder_flushed = of_fd.st_ino;
            o.at_name_on_folder_flush = named ? at_name.st_ino : 0;
        }
    };
    run.cur_output_name = name;
    const int failures = outfile_failures();
    OutFile out;
    o.opened = outfile_open(out, name);
    if (o.opened) {
        outfile_write(out, "new");
        o.closed = outfile_close(out);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    seam.on_sync = nullptr;
    o.failures = outfile_failures() - failures;
    o.file_syncs = seam.file_syncs;
    o.folder_syncs = seam.folder_syncs;
    o.closes = seam.closes;
    return o;
}

// The same attempt by user and group 65534, whose rights the kernel checks
// (root's are not checked): in a child process, which sends the outcome back.
Outcome attempt_as_nobody(const std::string& name, const std::string& real, Fault fault) {
    int ends[2];
    if (pipe(ends) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        Outcome o;
        if (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0)
            o = attempt(name, real, fault);
        (void)!write(ends[1], &o, sizeof o);
        _exit(0);
    }
    close(ends[1]);
    Outcome o;
    if (read(ends[0], &o, sizeof o) != static_cast<ssize_t>(sizeof o)) o = {};
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return o;
}

bool needs_root(Old old) {
    return old == Old::link_foreign || old == Old::foreign_owner;
}

class OutFileTest : public testing::Test {
protected:
    std::string dir, tmpdir;
    std::string saved_tmpdir;
    bool had_tmpdir = false;
    mode_t saved_umask = 0;
    void SetUp() override {
        reset_converter_state();
        errors_fatal = 0;   // as in the output step of a run
        outfile_seam::state = {};
        saved_umask = umask(022);
        char tmpl[] = "/tmp/qarn-outfile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);   // open to the rows run as another user
        // Files written in place put their new content here first.
        tmpdir = dir + "/tmp";
        ASSERT_EQ(mkdir(tmpdir.c_str(), 0700), 0);
        ASSERT_EQ(chmod(tmpdir.c_str(), 01777), 0);
        if (const char* t = std::getenv("TMPDIR")) {
            had_tmpdir = true;
            saved_tmpdir = t;
        }
        setenv("TMPDIR", tmpdir.c_str(), 1);
    }
    void TearDown() override {
        if (had_tmpdir) setenv("TMPDIR", saved_tmpdir.c_str(), 1);
        else unsetenv("TMPDIR");
        outfile_seam::state = {};
        umask(saved_umask);
        std::filesystem::remove_all(dir);
        reset_converter_state();
    }
};

TEST_F(OutFileTest, ReplaceOrRefuse) {
    const bool root = geteuid() == 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        if (needs_root(c.old) && !root) {
            std::printf("row \"%s\" not run: it needs root to give a file to another user\n", c.what);
            continue;
        }
        const std::string folder = dir + "/" + c.what;
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const std::string name = folder + "/out";
        std::string real = name;   // the file that is replaced
        std::string other;         // a second name of it
        bool as_nobody = false;
        switch (c.old) {
            case Old::none: break;
            case Old::file_0600: put(name, kOldBytes, 0600); break;
            case Old::file_0640: put(name, kOldBytes, 0640); break;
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
            case Old::link_here:
                real = folder + "/target";
                put(real, kOldBytes, 0640);
                ASSERT_EQ(symlink("target", name.c_str()), 0);
                break;
            case Old::link_elsewhere:
                ASSERT_EQ(mkdir((folder + "/elsewhere").c_str(), 0755), 0);
                real = folder + "/elsewhere/target";
                put(real, kOldBytes, 0600);
                ASSERT_EQ(symlink(real.c_str(), name.c_str()), 0);
                break;
            case Old::link_dangling:
                real = folder + "/target";
                ASSERT_EQ(symlink("target", name.c_str()), 0);
                break;
            case Old::link_foreign:
                real = folder + "/target";
                put(real, kOldBytes, 0644);
                ASSERT_EQ(symlink("target", name.c_str()), 0);
                ASSERT_EQ(lchown(name.c_str(), kNobody, kNobody), 0);
                ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
                break;
            case Old::hard_link:
                put(name, kOldBytes, 0640);
                other = folder + "/other";
                ASSERT_EQ(link(name.c_str(), other.c_str()), 0);
                break;
            case Old::foreign_owner:
                put(name, kOldBytes, 0640);
                ASSERT_EQ(chown(name.c_str(), kNobody, kNobody), 0);
                break;
            case Old::readonly_folder:
                put(name, kOldBytes, 0644);
                // As root the folder's mode is not checked: the row runs as
                // another user who owns the file.
                as_nobody = root;
                if (root) {
                    ASSERT_EQ(chown(name.c_str(), kNobody, kNobody), 0);
                }
                ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
                break;
        }
        struct stat before{}, real_before{};
        const bool existed = lstat(name.c_str(), &before) == 0;
        const bool real_existed = lstat(real.c_str(), &real_before) == 0;
        std::string link_text;
        if (S_ISLNK(before.st_mode)) link_text = std::filesystem::read_symlink(name).string();
        const std::string real_folder = real.substr(0, real.find_last_of('/'));
        std::set<std::string> names = names_in(folder), real_names = names_in(real_folder);
        real_names.insert(real.substr(real.find_last_of('/') + 1));
        names.insert("out");
        if (real_folder == folder) names = real_names;

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const Outcome o = as_nobody ? attempt_as_nobody(name, real, c.fault) : attempt(name, real, c.fault);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string printed = testing::internal::GetCapturedStdout();
        chmod(folder.c_str(), 0755);

        EXPECT_EQ(o.opened, c.opens);
        EXPECT_EQ(o.closed, c.succeeds);
        EXPECT_EQ(printed, with_name(c.out, name));
        EXPECT_EQ(err, with_name(c.err, name));
        EXPECT_EQ(o.failures, c.failures);
        EXPECT_EQ(o.file_syncs, c.file_syncs);
        EXPECT_EQ(o.folder_syncs, c.folder_syncs);
        EXPECT_EQ(o.closes, c.opens ? 1 : 0);

        // The name given stays what it was: a link stays a link to the same place.
        struct stat after{}, real_after{};
        ASSERT_EQ(lstat(name.c_str(), &after), 0);
        if (!link_text.empty()) {
            EXPECT_TRUE(S_ISLNK(after.st_mode));
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(std::filesystem::read_symlink(name).string(), link_text);
        }
        ASSERT_EQ(lstat(real.c_str(), &real_after), 0);
        if (S_ISREG(real_after.st_mode)) {
            EXPECT_EQ(slurp(real), c.holds_new ? "new" : kOldBytes);
        }
        if (!other.empty()) {
            EXPECT_EQ(slurp(other), c.holds_new ? "new" : kOldBytes);
        }
        switch (c.way) {
            case Way::renamed:
                // Flushed before the rename, the folder after it.
                EXPECT_TRUE(S_ISREG(real_after.st_mode));
                EXPECT_EQ(real_after.st_ino, o.flushed);
                EXPECT_NE(o.at_name_on_flush, o.flushed) << "renamed before its flush";
                EXPECT_EQ(o.at_name_on_folder_flush, o.flushed) << "folder flushed before the rename";
                EXPECT_EQ(o.folder_flushed, [&] { struct stat f{}; stat(real_folder.c_str(), &f); return f.st_ino; }());
                if (real_existed) {
                    EXPECT_NE(real_after.st_ino, real_before.st_ino);
                }
                break;
            case Way::in_place:
                // The same file, flushed with its new bytes in it.
                EXPECT_EQ(real_after.st_ino, real_before.st_ino);
                EXPECT_EQ(o.flushed, real_before.st_ino);
                EXPECT_STREQ(o.bytes_on_flush, "new");
                break;
            case Way::kept:
                // Left as it was: the same node, kind and mode (and its bytes).
                ASSERT_TRUE(existed);
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_EQ(after.st_mode, before.st_mode);
                EXPECT_EQ(after.st_rdev, before.st_rdev);
                EXPECT_EQ(real_after.st_ino, real_before.st_ino);
                if (S_ISDIR(after.st_mode)) {
                    EXPECT_EQ(slurp(name + "/inside"), "kept");
                }
                break;
        }
        if (S_ISREG(real_after.st_mode)) {
            EXPECT_EQ(real_after.st_mode & 07777, c.mode);
            // The owner and group stay (root may give them).
            if (real_existed) {
                EXPECT_EQ(real_after.st_uid, real_before.st_uid);
                EXPECT_EQ(real_after.st_gid, real_before.st_gid);
            }
        }
        // Nothing else is left: no new file beside the name or the file it
        // replaced, nothing in the temporary folder.
        EXPECT_EQ(names_in(folder), names);
        EXPECT_EQ(names_in(real_folder), real_names);
        EXPECT_EQ(names_in(tmpdir), std::set<std::string>{});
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
