// SPDX-License-Identifier: MIT
#include "converter/core/streams.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "converter/core/format.h"
#include "converter/core/messages.h"
#include "platform/converter/clock.h"
#include "platform/converter/signals.h"

namespace {

// Seconds from clock_seconds(), standing in for a file time when the input is a stream. It stays 0
// until note_run_start() is called.
int64_t run_start = 0;
std::string stream_name;              // the current input, when it is a stream
std::FILE* stream_file = nullptr;     // its stream, until a reader takes it
// Stays true after a reader has taken stream_file, so the name still matches and the time
// functions keep answering for the stream.
bool stream_current = false;

ssize_t read_some(int fd, char* to, size_t n) {
    for (;;) {
        ssize_t got = read(fd, to, n);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A write of 0 bytes does not set errno, and callers print strerror(errno), so a full
            // disk is reported instead of a stale error.
            if (w == 0) errno = ENOSPC;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The kept first bytes, then the descriptor.
struct HeadStream {
    // Owned by the struct: closed in head_close when the FILE is closed.
    int fd;
    std::string head;
    size_t pos = 0;
};

ssize_t head_read(void* cookie, char* to, size_t n) {
    auto* s = static_cast<HeadStream*>(cookie);
    if (s->pos < s->head.size()) {
        // A call never mixes head and descriptor: with a 10-byte head and n = 4096 the first call
        // returns 10 and the next one reads the descriptor. The short count is not taken as the
        // end; only 0 is.
        size_t k = std::min(n, s->head.size() - s->pos);
        std::memcpy(to, s->head.data() + s->pos, k);
        s->pos += k;
        return static_cast<ssize_t>(k);
    }
    return read_some(s->fd, to, n);
}

int head_close(void* cookie) {
    auto* s = static_cast<HeadStream*>(cookie);
    int r = close(s->fd);
    delete s;
    return r;
}

std::string temp_folder() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return dir && *dir ? dir : "/tmp";
}

// A new file in `folder` that no name leads to: O_TMPFILE where the file
// system has it, else a name created exclusively and removed at once (the
// ending by signal removes it in between).
int create_unlinked(const std::string& folder) {
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    static unsigned long seed = 0;
    // Mixing in the process id gives runs started in the same second different name sequences. The
    // seed is kept between calls, so later copies go on along the sequence.
    if (seed == 0) seed = static_cast<unsigned long>(getpid()) * 2654435761UL ^ static_cast<unsigned long>(clock_seconds());
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // Bits 24 to 47 of the seed give six hex digits; the lowest bits of such a generator
        // repeat after short periods.
        std::string name = folder + fmt("/.qarn-%06lx.in", (seed >> 24) & 0xffffffUL);
        fd = signals_create_file(kSignalInputCopy, name.c_str(), O_RDWR, 0600);
        if (fd >= 0) {
            signals_remove_file(kSignalInputCopy, name.c_str());
            return fd;
        }
        // Only a name already taken is worth another try; other errors would recur with each name.
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Ends the run with code 8. The caller builds `why` before the call, so the closes here cannot
// change the errno text in it. `in` may be -1 when the input is already closed; that close just
// fails.
[[noreturn]] void copy_failed(const std::string& name, int in, int out, const std::string& why) {
    close(in);
    if (out >= 0) close(out);
    err_printf("Can't read input '%s': %s\n", name.c_str(), why.c_str());
    finish(8);
}

}  // namespace

bool names_standard_stream(std::string_view name) {
    // "-" and "-.gpx" match; "-x" and "-./x" do not.
    return name == "-" || (name.starts_with("-.") && name.find('/') == std::string_view::npos);
}

void note_run_start() { run_start = clock_seconds(); }

// On return fd is a descriptor the caller must close when the result is stream, and -1 otherwise.
InputSource open_input_source(const std::string& name, int& fd) {
    fd = -1;
    struct stat st{};
    const bool standard = names_standard_stream(name);
    if (standard ? fstat(STDIN_FILENO, &st) != 0 : stat(name.c_str(), &st) != 0)
        return standard ? InputSource::failed : InputSource::file;
    // Standard input redirected from a regular file does not return here; it goes on as a stream.
    if (!standard && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return InputSource::file;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        err_printf("Can't read input '%s': a device, not a file\n", name.c_str());
        finish(8);
    }
    // A duplicate, so closing the stream later leaves descriptor 0 open. O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    fd = standard ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                  : open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return InputSource::failed;
    // The name may have changed between the two looks: what was opened decides.
    if (!standard && fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        close(fd);
        fd = -1;
        return InputSource::file;
    }
    if (fstat(fd, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
        close(fd);
        err_printf("Can't read input '%s': a device, not a file\n", name.c_str());
        finish(8);
    }
    return InputSource::stream;
}

// Loops because a pipe may deliver fewer bytes than asked. The result is shorter than n at the end
// of input or on a read error. The bytes are gone from fd, so they have to be handed on together
// with it.
std::string read_stream_head(int fd, size_t n) {
    std::string head(n, '\0');
    size_t have = 0;
    while (have < n) {
        ssize_t got = read_some(fd, head.data() + have, n - have);
        if (got <= 0) break;
        have += static_cast<size_t>(got);
    }
    head.resize(have);
    return head;
}

std::FILE* stream_with_head(int fd, std::string head) {
    auto* s = new HeadStream{fd, std::move(head)};
    // No write or seek function: the stream can only be read forward. A reader that needs to seek
    // needs stream_copy.
    cookie_io_functions_t io{head_read, nullptr, nullptr, head_close};
    std::FILE* f = fopencookie(s, "rb", io);
    if (!f) {
        delete s;
        close(fd);
        out_of_memory("read_input");
    }
    return f;
}

std::FILE* stream_copy(const std::string& name, int fd, const std::string& head) {
    uint64_t limit = kStreamCopyMax;
    struct rlimit rl{};
    // Writing past the process's file size limit raises SIGXFSZ, which ends the process by
    // default. Lowering the limit here lets the checks below stop first with a message.
    if (getrlimit(RLIMIT_FSIZE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < limit)
        limit = rl.rlim_cur;
    const std::string folder = temp_folder();
    int out = create_unlinked(folder);
    if (out < 0) copy_failed(name, fd, -1, fmt("no temporary file in %s: %s", folder.c_str(), std::strerror(errno)));
    const std::string too_large = fmt("more than %llu bytes to copy to a temporary file",
                                      static_cast<unsigned long long>(limit));
    uint64_t total = head.size();
    if (total > limit) copy_failed(name, fd, out, too_large);
    if (!write_all(out, head.data(), head.size()))
        copy_failed(name, fd, out, fmt("temporary file: %s", std::strerror(errno)));
    std::string block(64 * 1024, '\0');
    for (;;) {
        ssize_t got = read_some(fd, block.data(), block.size());
        if (got < 0) copy_failed(name, fd, out, std::strerror(errno));
        if (got == 0) break;
        total += static_cast<uint64_t>(got);
        // Checked before the block is written; exactly `limit` bytes still pass. With a limit of
        // 1048576 and no head, 16 full blocks fit and one more byte ends the run.
        if (total > limit) copy_failed(name, fd, out, too_large);
        if (!write_all(out, block.data(), static_cast<size_t>(got)))
            copy_failed(name, fd, out, fmt("temporary file: %s", std::strerror(errno)));
    }
    close(fd);
    // The writes left the offset at the end, so it is set back for the reader. fdopen takes over
    // `out`; the nameless file disappears when the FILE is closed.
    std::FILE* f = lseek(out, 0, SEEK_SET) == 0 ? fdopen(out, "rb") : nullptr;
    if (!f) copy_failed(name, -1, out, fmt("temporary file: %s", std::strerror(errno)));
    return f;
}

void set_stream_input(const std::string& name, std::FILE* file) {
    // Must come first: it closes a previous stream nobody took and clears the name set below.
    end_stream_input();
    stream_name = name;
    stream_file = file;
    stream_current = true;
}

// Hands the stream over once; the caller then has to close it, and a second call gets nullptr.
std::FILE* take_stream_input(const std::string& name) {
    if (!stream_current || name != stream_name) return nullptr;
    std::FILE* f = stream_file;
    stream_file = nullptr;
    return f;
}

void end_stream_input() {
    // Null once a reader has taken the stream, which prevents closing it twice.
    if (stream_file) std::fclose(stream_file);
    stream_file = nullptr;
    stream_current = false;
    stream_name.clear();
}

bool input_packed_datetime(const std::string& name, uint16_t& date, uint16_t& time, int& utc_offset) {
    if (stream_current && name == stream_name) {
        packed_datetime(run_start, date, time, utc_offset);
        return true;
    }
    return file_packed_datetime(name, date, time, utc_offset);
}

int64_t input_file_time(const std::string& name, std::FILE* file) {
    // Comes before fstat because a stream made by fopencookie has no descriptor for fileno, and a
    // copy would give the temporary file's time.
    if (stream_current && name == stream_name) return run_start;
    struct stat st{};
    // 0 stands for an unknown time: no file, or fstat failed.
    return file && fstat(fileno(file), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : 0;
}
