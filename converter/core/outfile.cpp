// SPDX-License-Identifier: MIT
#include "converter/core/outfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "converter/core/format.h"
#include "converter/core/messages.h"
#include "converter/core/outfile_sys.h"
#include "converter/core/settings.h"
#include "converter/core/streams.h"
#include "platform/converter/clock.h"
#include "platform/converter/console.h"
#include "platform/converter/signals.h"

namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr int kMaxLinks = 40;   // as the kernel's limit on links in one name

OutFile* current = nullptr;   // the output being written
int failures = 0;
unsigned long name_seed = 0;

void note_error(OutFile& out, int error) {
    if (out.error == 0) out.error = error != 0 ? error : EIO;
}

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

void write_bytes(OutFile& out, const char* p, size_t left) {
    while (left > 0 && out.error == 0) {
        ssize_t n = write(out.fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            note_error(out, n < 0 ? errno : ENOSPC);
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void write_pending(OutFile& out) {
    write_bytes(out, out.pending.data(), out.pending.size());
    out.pending.clear();
}

// Flushes a file or folder to the disk: 0, or the error number. A file
// system that has nothing to flush (EINVAL, ENOTSUP: it cannot sync) is no
// failure; any other error is, since the bytes may not last.
int sync_fd(int fd) {
    for (;;) {
        if (outfile_sys_fsync(fd) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno == EINVAL || errno == ENOTSUP) return 0;
        return errno != 0 ? errno : EIO;
    }
}

// Opens a folder, for reading so that it can be flushed; one that cannot be
// read (search and write permission only) only as a place (`syncable` false).
int open_folder(int at, const std::string& path, bool& syncable) {
    int fd = openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    syncable = fd >= 0;
    if (fd < 0 && errno == EACCES) fd = openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

enum class Found { ok, refused_link, failed };

// Follows `path` through symbolic links to the name that is replaced:
// out.dir is opened on its folder, out.name is the name in it and `st` its
// lstat (st_mode 0 when there is no such file yet). Each link is read in the
// folder that holds it, and only when the kernel's protected-symlinks rule
// lets it be followed: not a link of another user (nor of the folder's owner)
// in a world-writable sticky folder, where anyone may have planted it.
Found find_target(OutFile& out, std::string path, struct stat& st) {
    int at = AT_FDCWD;
    for (int links = 0; links <= kMaxLinks; ++links) {
        const size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string(".")
                                   : path.substr(0, slash == 0 ? 1 : slash);
        const std::string name = slash == std::string::npos ? path
                                 : slash + 1 < path.size() ? path.substr(slash + 1) : std::string(".");
        bool syncable = false;
        int dir = open_folder(at, folder, syncable);
        const int open_error = errno;
        close_fd(out.dir);
        if (dir < 0) {
            errno = open_error;   // the reason the caller reports
            return Found::failed;
        }
        out.dir = at = dir;
        out.dir_syncable = syncable;
        out.name = name;
        st = {};
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            st = {};
            return errno == ENOENT ? Found::ok : Found::failed;
        }
        if (!S_ISLNK(st.st_mode)) return Found::ok;
        struct stat holder{};
        if (fstat(dir, &holder) != 0) return Found::failed;
        const mode_t shared = S_ISVTX | S_IWOTH;
        if ((holder.st_mode & shared) == shared && st.st_uid != geteuid() && st.st_uid != holder.st_uid)
            return Found::refused_link;
        char text[4096];
        ssize_t n = readlinkat(dir, name.c_str(), text, sizeof text);
        if (n < 0) return Found::failed;
        if (n == 0 || static_cast<size_t>(n) >= sizeof text) {
            errno = ENAMETOOLONG;
            return Found::failed;
        }
        path.assign(text, static_cast<size_t>(n));
    }
    errno = ELOOP;
    return Found::failed;
}

// Whether the file can be replaced by a rename in its folder: the folder may
// be changed, and in a sticky folder only the file's or the folder's owner
// (or root) may replace it.
bool may_rename_over(const OutFile& out, const struct stat& st) {
    if (faccessat(out.dir, ".", W_OK | X_OK, AT_EACCESS) != 0) return false;
    struct stat folder{};
    if (fstat(out.dir, &folder) != 0) return false;
    const uid_t me = geteuid();
    return !(folder.st_mode & S_ISVTX) || me == 0 || st.st_uid == me || folder.st_uid == me;
}

// Creates a new file of a name of its own in the folder `dir`, named to the
// signal ending: the descriptor (and `temp` its name), or -1 with errno.
int create_temp(int dir, int access, mode_t mode, std::string& temp) {
    if (name_seed == 0)
        name_seed = static_cast<unsigned long>(getpid()) * 2654435761UL ^
                    static_cast<unsigned long>(clock_seconds());
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_seed = name_seed * 6364136223846793005ULL + 1442695040888963407ULL;
        temp = fmt(".qarn-%06lx.new", (name_seed >> 24) & 0xffffffUL);
        int fd = signals_create_file_at(kSignalOutput, dir, temp.c_str(), access, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The new content's file for a file written in place: in its own folder when
// that may be changed, else in $TMPDIR or /tmp; unnamed at once, so that no
// ending of the run leaves it behind.
int create_unnamed(const OutFile& out) {
    const char* tmpdir = std::getenv("TMPDIR");
    const char* places[] = {nullptr, tmpdir && *tmpdir ? tmpdir : "/tmp", "/tmp"};
    for (const char* place : places) {
        int dir = out.dir;
        if (place) dir = open(place, O_PATH | O_DIRECTORY | O_CLOEXEC);
        else if (faccessat(out.dir, ".", W_OK | X_OK, AT_EACCESS) != 0) continue;
        if (dir < 0) continue;
        std::string temp;
        int fd = create_temp(dir, O_RDWR, 0600, temp);
        if (fd >= 0) signals_remove_file_at(kSignalOutput, dir, temp.c_str());
        if (dir != out.dir) close(dir);
        if (fd >= 0) return fd;
    }
    return -1;
}

// Closes the descriptors and removes the new file, if it still has a name.
void remove_new_file(OutFile& out) {
    close_fd(out.fd);
    close_fd(out.in_place);
    if (!out.temp.empty()) signals_remove_file_at(kSignalOutput, out.dir, out.temp.c_str());
    out.temp.clear();
    close_fd(out.dir);
    out.pending.clear();
    if (current == &out) current = nullptr;
}

// An output that cannot be created: message 26, the reason after it, and
// the output counted as failed (the run's exit code becomes 4).
bool refuse(OutFile& out, const std::string& reason) {
    remove_new_file(out);
    report_error(26);
    err_printf("Error writing output file '%s': %s\n", out.target.c_str(), reason.c_str());
    failures += 1;
    return false;
}

// Copies the complete new content into the file itself, cuts it to the new
// length and flushes it. `changed` tells whether its old bytes were touched.
void copy_in_place(OutFile& out, bool& changed) {
    changed = false;
    const off_t length = lseek(out.fd, 0, SEEK_END);
    if (length < 0) return note_error(out, errno);
    // Room for the new bytes first, where the file system can reserve it: a
    // full disk is then found before the old content changes.
    if (length > 0 && fallocate(out.in_place, FALLOC_FL_KEEP_SIZE, 0, length) != 0 &&
        (errno == ENOSPC || errno == EDQUOT))
        return note_error(out, errno);
    std::string& block = out.pending;
    block.resize(kBlock);
    for (off_t at = 0; at < length && out.error == 0;) {
        ssize_t n = pread(out.fd, block.data(), kBlock, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return note_error(out, n < 0 ? errno : EIO);
        for (ssize_t done = 0; done < n;) {
            ssize_t w = pwrite(out.in_place, block.data() + done, static_cast<size_t>(n - done), at + done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return note_error(out, w < 0 ? errno : ENOSPC);
            changed = true;
            done += w;
        }
        at += n;
    }
    block.clear();
    if (ftruncate(out.in_place, length) != 0) {
        changed = true;
        return note_error(out, errno);
    }
    if (int error = sync_fd(out.in_place)) note_error(out, error);
}

// Standard output ("-.EXT"): written straight to descriptor 1, no new file
// and no rename; it is never closed here, and nothing is removed.
bool standard_open(OutFile& out) {
    console_flush();   // what the run printed there before goes first
    out.fd = STDOUT_FILENO;
    out.pending.reserve(kBlock);
    return true;
}

bool standard_close(OutFile& out) {
    write_pending(out);
    out.fd = -1;
    if (out.error == 0) return true;
    err_printf("Error writing output file '%s': %s\n", out.target.c_str(), std::strerror(out.error));
    failures += 1;
    return false;
}

}  // namespace

bool outfile_open(OutFile& out, const std::string& target) {
    out = OutFile{};
    out.target = target;
    if (names_standard_stream(target)) return standard_open(out);
    struct stat st{};
    switch (find_target(out, target, st)) {
        case Found::ok: break;
        case Found::failed: return refuse(out, std::strerror(errno));
        case Found::refused_link:
            return refuse(out, "a symbolic link of another user in a world-writable sticky folder is not followed");
    }
    const bool exists = st.st_mode != 0;
    // A folder, device or pipe of that name is never replaced by a file.
    if (exists && !S_ISREG(st.st_mode))
        return refuse(out, S_ISDIR(st.st_mode) ? "a folder, not a file" : "a device or pipe, not a file");
    if (exists && (st.st_nlink > 1 || !may_rename_over(out, st))) {
        out.in_place = openat(out.dir, out.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat now{};
        if (out.in_place < 0) return refuse(out, std::strerror(errno));
        if (fstat(out.in_place, &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev)
            return refuse(out, "it changed while it was opened");
        out.fd = create_unnamed(out);
    } else {
        out.fd = create_temp(out.dir, O_WRONLY, 0666, out.temp);
        if (out.fd < 0) out.temp.clear();
        if (out.fd >= 0 && exists) {
            // The new file keeps the owner and group where the process may
            // give them (else the group alone), then the permissions.
            if (fchown(out.fd, st.st_uid, st.st_gid) != 0) (void)!fchown(out.fd, static_cast<uid_t>(-1), st.st_gid);
            fchmod(out.fd, st.st_mode & 07777);
        }
    }
    if (out.fd < 0) return refuse(out, std::strerror(errno));
    out.pending.reserve(kBlock);
    current = &out;
    return true;
}

void outfile_write(OutFile& out, std::string_view bytes) {
    if (out.fd < 0 || out.error != 0) return;
    // The queue never grows past one block: what would overflow it goes first.
    if (out.pending.size() + bytes.size() > kBlock) write_pending(out);
    if (bytes.size() >= kBlock) write_bytes(out, bytes.data(), bytes.size());
    else out.pending.append(bytes);
}

bool outfile_close(OutFile& out) {
    if (out.fd < 0) return false;
    if (names_standard_stream(out.target)) return standard_close(out);
    write_pending(out);
    bool changed = false;   // a file written in place that lost its old bytes
    if (out.in_place >= 0) {
        // Not cut short by Ctrl-C or a termination: the file is whole, old or new.
        signals_hold();
        if (out.error == 0) copy_in_place(out, changed);
        signals_release();
        close_fd(out.fd);
        if (outfile_sys_close(out.in_place) != 0) {
            note_error(out, errno);
            changed = true;
        }
        out.in_place = -1;
    } else {
        // The new file is on the disk before it takes the old one's name, and
        // the folder after, so that a power cut leaves the old file or the new one.
        if (out.error == 0) {
            if (int error = sync_fd(out.fd)) note_error(out, error);
        }
        if (outfile_sys_close(out.fd) != 0) note_error(out, errno);
        out.fd = -1;
        if (out.error == 0) {
            if (signals_rename_file_at(kSignalOutput, out.dir, out.temp.c_str(), out.name.c_str())) {
                out.temp.clear();
                // Replaced already: a failure here is reported, the new file stays.
                if (out.dir_syncable) {
                    if (int error = sync_fd(out.dir)) note_error(out, error);
                }
            } else {
                note_error(out, errno);
            }
        }
    }
    if (current == &out) current = nullptr;
    const int error = out.error;
    remove_new_file(out);
    if (error == 0) return true;
    err_printf("Error writing output file '%s': %s\n", out.target.c_str(), std::strerror(error));
    if (changed) err_printf("Output file '%s' was being rewritten in place and is incomplete\n", out.target.c_str());
    failures += 1;
    return false;
}

void outfile_skip(OutFile& out) {
    if (names_standard_stream(out.target)) {
        out.fd = -1;
        out.pending.clear();
    } else {
        remove_new_file(out);
    }
    err_printf("No output to: %s, file skipped.\n", out.target.c_str());
}

void outfile_abandon() {
    if (current) remove_new_file(*current);
}

void outfile_count_failure() { failures += 1; }

int outfile_failures() { return failures; }
