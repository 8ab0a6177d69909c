// SPDX-License-Identifier: MIT
#include "platform/converter/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include "platform/converter/console.h"

namespace {
const char* (*g_reason)(int) = nullptr;
std::atomic<void (*)()> g_restore{nullptr};

// The named files. The names are only changed under g_files_mutex; the
// ending takes the mutex and never gives it back. A fault handler cannot wait
// for it and reads the names as they are (best effort).
std::mutex g_files_mutex;
char g_files[kSignalFileSlots][kSignalPathMax];
std::atomic<int> g_file_dirs[kSignalFileSlots];   // the folder the name is in (AT_FDCWD: a path)
std::atomic<bool> g_file_set[kSignalFileSlots];

// The part of the ending that is safe in a signal handler.
[[noreturn]] void end_now(int sig) {
    console_write_direct(STDOUT_FILENO, "Catcher abort: ");
    console_write_direct(STDOUT_FILENO, g_reason ? g_reason(sig) : "Unknown reason\n");
    if (auto restore = g_restore.load()) restore();
    console_emergency_restore();
    for (int i = 0; i < kSignalFileSlots; ++i)
        if (g_file_set[i].load()) unlinkat(g_file_dirs[i].load(), g_files[i], 0);
    _exit(1);
}

extern "C" void fault_handler(int sig) { end_now(sig); }

sigset_t g_thread_set;

extern "C" void* signal_thread(void*) {
    for (;;) {
        int sig = 0;
        if (sigwait(&g_thread_set, &sig) == 0) signal_catcher(sig);
    }
}
}  // namespace

bool signals_install(const char* (*reason)(int)) {
    static bool installed = false;
    if (installed) return true;
    g_reason = reason;

    // Blocked here, before any other thread exists, so that only the signal
    // thread ever takes them: interrupt, termination and hang-up, every other
    // signal whose default action ends the process, and an abort signal sent
    // from outside (kill -ABRT). An abort() of the program's own unblocks the
    // abort signal in its thread and meets the fault handler below.
    sigset_t set;
    sigemptyset(&set);
    const int ending[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGABRT,
                          SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL,
#ifdef SIGPWR
                          SIGPWR,
#endif
#ifdef SIGSTKFLT
                          SIGSTKFLT,
#endif
    };
    for (int sig : ending) sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &set, &before);
    g_thread_set = set;
    // pthread_create reports a thread it cannot start (a process limit, no
    // room for the stack) as a code, where std::thread would throw.
    pthread_t thread;
    if (pthread_create(&thread, nullptr, signal_thread, nullptr) != 0) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return false;
    }
    pthread_detach(thread);
    installed = true;

    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    struct sigaction sa{};
    sa.sa_handler = fault_handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGABRT, &sa, nullptr);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Under the sanitizers their own reports of these faults are kept.
    sigaction(SIGFPE, &sa, nullptr);
    sigaction(SIGILL, &sa, nullptr);
    sigaction(SIGSEGV, &sa, nullptr);
    sigaction(SIGBUS, &sa, nullptr);
    sigaction(SIGSYS, &sa, nullptr);
    sigaction(SIGTRAP, &sa, nullptr);
#endif
    return true;
}

void signals_set_emergency_restore(void (*restore)()) { g_restore.store(restore); }

void signal_catcher(int sig) {
    g_files_mutex.lock();   // kept: nothing changes the named files from here on
    // Whatever the run has printed so far goes out first, and nothing after
    // the texts: standard output stays locked. A thread that keeps it (a
    // write blocked on a full pipe) is waited for a tenth of a second at most.
    for (int tries = 0; tries < 100; ++tries) {
        if (ftrylockfile(stdout) == 0) {
            std::fflush(stdout);
            break;
        }
        struct timespec ms{0, 1000000};
        nanosleep(&ms, nullptr);
    }
    end_now(sig);
}

void signals_exit(int code) {
    // Kept until the process is gone. Given back only when _exit comes back
    // by an exception, as in the in-process fuzz harnesses, which go on with
    // the next run in the same process.
    std::lock_guard<std::mutex> held(g_files_mutex);
    _exit(code);
}

namespace {
// Names `path` to the ending in `slot`; false (slot left clear) when the slot
// or the length is out of range.
bool set_file(int slot, int dir, const char* path) {
    if (slot < 0 || slot >= kSignalFileSlots) return false;
    g_file_set[slot].store(false);
    size_t n = std::strlen(path);
    if (n >= kSignalPathMax) return false;
    std::memcpy(g_files[slot], path, n + 1);
    g_file_dirs[slot].store(dir);
    g_file_set[slot].store(true);
    return true;
}

void clear_file(int slot) {
    if (slot >= 0 && slot < kSignalFileSlots) g_file_set[slot].store(false);
}

// The names' mutex for one step; errno as the step left it.
struct Held {
    Held() { g_files_mutex.lock(); }
    ~Held() {
        int error = errno;
        g_files_mutex.unlock();
        errno = error;
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};
}  // namespace

void signals_hold() { g_files_mutex.lock(); }

void signals_release() { g_files_mutex.unlock(); }

int signals_create_file(int slot, const char* path, int access, mode_t mode) {
    return signals_create_file_at(slot, AT_FDCWD, path, access, mode);
}

bool signals_rename_file(int slot, const char* path, const char* to) {
    return signals_rename_file_at(slot, AT_FDCWD, path, to);
}

void signals_remove_file(int slot, const char* path) { signals_remove_file_at(slot, AT_FDCWD, path); }

int signals_create_file_at(int slot, int dir, const char* name, int access, mode_t mode) {
    Held held;
    if (!set_file(slot, dir, name)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = openat(dir, name, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) clear_file(slot);   // an atomic store: errno stays open's
    return fd;
}

bool signals_rename_file_at(int slot, int dir, const char* name, const char* to) {
    Held held;
    if (renameat(dir, name, dir, to) != 0) return false;
    clear_file(slot);
    return true;
}

void signals_remove_file_at(int slot, int dir, const char* name) {
    Held held;
    unlinkat(dir, name, 0);
    clear_file(slot);
}
