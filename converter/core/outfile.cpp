#include "converter/core/outfile.h"

#include <cerrno>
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

OutFile* current = nullptr;   // the output being written
int failures = 0;
unsigned long name_seed = 0;

std::string folder_of(const std::string& name) {
    size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

void note_error(OutFile& out, int error) {
    if (out.error == 0) out.error = error != 0 ? error : EIO;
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

// Flushes the folder of `name`, so that a rename in it lasts. A folder that
// cannot be opened for reading (search and write permission only) cannot be
// flushed and is left as it is.
int sync_folder(const std::string& name) {
    const std::string folder = folder_of(name);
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    int error = sync_fd(fd);
    close(fd);
    return error;
}

// Closes the descriptor (if open) and removes the new file.
void remove_new_file(OutFile& out) {
    if (out.fd >= 0) close(out.fd);
    out.fd = -1;
    if (!out.temp.empty()) signals_remove_file(kSignalOutput, out.temp.c_str());
    out.temp.clear();
    out.pending.clear();
    if (current == &out) current = nullptr;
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
    const bool exists = lstat(out.target.c_str(), &st) == 0;
    // A folder, device or pipe of that name is never replaced by a file.
    if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        report_error(26);
        return false;
    }
    if (name_seed == 0)
        name_seed = static_cast<unsigned long>(getpid()) * 2654435761UL ^
                    static_cast<unsigned long>(clock_seconds());
    const std::string folder = folder_of(out.target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_seed = name_seed * 6364136223846793005ULL + 1442695040888963407ULL;
        std::string temp = folder + fmt(".qarn-%06lx.new", (name_seed >> 24) & 0xffffffUL);
        int fd = signals_create_file(kSignalOutput, temp.c_str(), O_WRONLY, 0666);
        if (fd >= 0) {
            // The new file keeps the permissions of the file it replaces.
            if (exists && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);
            out.fd = fd;
            out.temp = std::move(temp);
            out.pending.reserve(kBlock);
            current = &out;
            return true;
        }
        if (errno != EEXIST) break;
    }
    report_error(26);
    return false;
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
    // The new file is on the disk before it takes the old one's name, and the
    // folder after, so that a power cut leaves the old file or the new one.
    if (out.error == 0) {
        if (int error = sync_fd(out.fd)) note_error(out, error);
    }
    if (outfile_sys_close(out.fd) != 0) note_error(out, errno);
    out.fd = -1;
    if (out.error == 0) {
        if (signals_rename_file(kSignalOutput, out.temp.c_str(), out.target.c_str())) {
            out.temp.clear();
            // Replaced already: a failure here is reported, the new file stays.
            if (int error = sync_folder(out.target)) note_error(out, error);
        } else {
            note_error(out, errno);
        }
    }
    if (current == &out) current = nullptr;
    if (out.error == 0) return true;
    err_printf("Error writing output file '%s': %s\n", out.target.c_str(), std::strerror(out.error));
    failures += 1;
    remove_new_file(out);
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

int outfile_failures() { return failures; }
