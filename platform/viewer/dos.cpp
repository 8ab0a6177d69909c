// SPDX-License-Identifier: MIT
#include "platform/viewer/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/viewer/backend.h"
#include "platform/viewer/textformat.h"

extern char** environ;

namespace {

std::vector<std::FILE*>& openFiles() {
    static std::vector<std::FILE*> files;
    return files;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Keeps fd, opened with O_NONBLOCK so that the open did not wait on it (a
// FIFO with no writer, a device), only when it is a regular file, and makes it
// blocking again; otherwise closes it. The fd kept, or -1.
int keepRegular(int fd) {
    if (fd < 0) return -1;
    struct stat st {};
    int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Opens a regular file for reading (keepRegular); -1 otherwise.
int openRegularForReading(const std::string& path) {
    return keepRegular(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

// Writes data to fd; true when all of it went.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces (or creates) the regular file path with what fill writes into a
// new file beside it: created exclusively, every write and the close
// checked, then renamed over the name. A name that is there but is no
// regular file (a FIFO, a device, a folder, a symbolic link) is left alone.
template <typename Fill>
bool replaceWith(const std::string& path, Fill&& fill) {
    struct stat old {};
    bool exists = ::lstat(path.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return false;
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    mode_t mode = 0;
    if (exists) {
        mode = (old.st_mode & 0777) | S_IRUSR | S_IWUSR;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = ::fchmod(fd, mode) == 0 && fill(fd);
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    const passwd* pw = getpwuid(getuid());
    return (pw != nullptr && pw->pw_dir != nullptr) ? pw->pw_dir : ".";
}

std::string& databaseFolderName() {
    static std::string folder;
    return folder;
}

}  // namespace

void setDatabaseFolder(const std::string& folder) { databaseFolderName() = folder; }

const std::string& databaseFolder() { return databaseFolderName(); }

std::string absoluteFolder(const std::string& folder) {
    if (!folder.empty() && folder[0] == '/') return folder;
    std::vector<char> cwd(4096);
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return folder;
    std::string path = cwd.data();
    if (folder.empty() || folder == ".") return path;
    return (path == "/" ? "" : path) + "/" + folder;
}

CdromInfo cdromCheck() {
    CdromInfo info;
    bool readOnly = false;
    const char* forced = std::getenv("VELTRANO_CDROM");
    if (forced != nullptr && *forced != '\0') {
        readOnly = std::string(forced) == "1";
    } else {
        // A folder the user may not write to or does not own (an installed
        // database, /usr/share/veltrano/db) is as read-only as a CD-ROM; so
        // is anything under /usr, for root as well.
        std::string folder = databaseFolder().empty() ? std::string(".") : databaseFolder();
        struct statvfs vfs {};
        struct stat st {};
        char* real = ::realpath(folder.c_str(), nullptr);
        std::string resolved = real != nullptr ? real : absoluteFolder(folder);
        std::free(real);
        readOnly = (::statvfs(folder.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0) ||
                   ::access(folder.c_str(), W_OK) != 0 ||
                   (::stat(folder.c_str(), &st) == 0 && st.st_uid != ::geteuid()) ||
                   resolved == "/usr" || resolved.compare(0, 5, "/usr/") == 0;
    }
    if (readOnly) {
        info.driveCount = 1;
        info.firstDrive = currentDrive();
    }
    return info;
}

int currentDrive() { return 2; }

std::string dataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/veltrano";
    return homeFolder() + "/.local/share/veltrano";
}

std::string dataFolderPath(const std::string& name) { return dataFolder() + "/" + name; }

std::string dosFileName(const std::string& given) {
    if (given.empty()) return given;
    const std::string& dbFolder = databaseFolder();
    std::string name = given[0] == '/' || dbFolder.empty() ? given : dbFolder + "/" + given;
    if (exists(name)) return name;
    std::string::size_type slash = name.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return name;
    std::string found = name;
    while (const dirent* e = ::readdir(dir)) {
        if (::strcasecmp(e->d_name, base.c_str()) == 0) {
            found = slash == std::string::npos ? std::string(e->d_name) : name.substr(0, slash + 1) + e->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

bool fileDateStamp(const std::string& name, std::uint16_t& date) {
    struct stat st {};
    if (::stat(dosFileName(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::time_t t = st.st_mtime;
    std::tm local{};
    localtime_r(&t, &local);
    int year = local.tm_year + 1900 - 1980;
    if (year < 0) year = 0;
    if (year > 127) year = 127;
    date = static_cast<std::uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    return true;
}

int fileAttributes(const std::string& name) {
    struct stat st {};
    std::string path = dosFileName(name);
    if (::stat(path.c_str(), &st) != 0) return -1;
    int attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= 0x10;
    else attributes |= 0x20;
    if (::access(path.c_str(), W_OK) != 0 || (st.st_mode & S_IWUSR) == 0) attributes |= 0x01;
    return attributes;
}

bool makeFileWritable(const std::string& name) {
    std::string path = dosFileName(name);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR) == 0;
}

bool makeDirectory(const std::string& path) {
    backendNote("mkdir " + path);
    std::string partial;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            partial = path.substr(0, i);
            if (!exists(partial) && ::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool copyFile(const std::string& from, const std::string& to) {
    backendNote("copy " + from + " " + to);
    std::string source = dosFileName(from);
    std::string target = to;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::string::size_type slash = source.rfind('/');
        target.push_back('/');
        target.append(slash == std::string::npos ? source : source.substr(slash + 1));
    } else {
        target = dosFileName(target);
    }
    int in = openRegularForReading(source);
    if (in < 0) return false;
    bool ok = replaceWith(target, [in](int out) {
        char buffer[8192];
        while (true) {
            ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            if (!writeAll(out, buffer, static_cast<std::size_t>(n))) return false;
        }
    });
    ::close(in);
    return ok;
}

bool replaceFile(const std::string& name, const std::string& content) {
    return replaceWith(dosFileName(name), [&content](int fd) { return writeAll(fd, content.data(), content.size()); });
}

bool deleteFile(const std::string& name) {
    backendNote("delete " + name);
    return ::unlink(dosFileName(name).c_str()) == 0;
}

int runProgram(const std::vector<std::string>& argv, std::string* errors) {
    if (argv.empty()) return -1;
    std::string line = "run";
    for (const std::string& a : argv) line += " " + a;
    backendNote(line);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::fflush(stdout);
    // The program's relative names are those of the database folder, the
    // folder at its path now (the builder may have replaced it).
    if (!databaseFolder().empty() && ::chdir(databaseFolder().c_str()) != 0) return -1;
    // The child's standard error goes to an unnamed temporary file when the
    // caller wants to read it.
    std::FILE* capture = nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_t* use = nullptr;
    if (errors != nullptr) {
        errors->clear();
        capture = std::tmpfile();
        if (capture != nullptr && ::posix_spawn_file_actions_init(&actions) == 0) {
            use = &actions;
            if (::posix_spawn_file_actions_adddup2(&actions, ::fileno(capture), 2) != 0) {
                ::posix_spawn_file_actions_destroy(&actions);
                use = nullptr;
            }
        }
    }
    pid_t pid = 0;
    int rc = argv[0].find('/') == std::string::npos
                 ? ::posix_spawnp(&pid, args[0], use, nullptr, args.data(), environ)
                 : ::posix_spawn(&pid, args[0], use, nullptr, args.data(), environ);
    if (use != nullptr) ::posix_spawn_file_actions_destroy(use);
    int status = 0;
    bool ended = rc == 0;
    while (ended && ::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) ended = false;
    }
    if (capture != nullptr) {
        // At most the first 4 KB of what it said.
        char buffer[4096];
        std::rewind(capture);
        std::size_t n = std::fread(buffer, 1, sizeof buffer, capture);
        if (errors != nullptr) errors->assign(buffer, n);
        std::fclose(capture);
    }
    if (!ended) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void waitSeconds(double seconds) {
    if (seconds <= 0) return;
    const Backend* b = activeBackend();
    if (b == nullptr) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return;
    }
    b->note(formatText("wait %g", seconds));
    b->sleep(seconds);
    takeCloseRequest();
}

std::FILE* openFile(const std::string& name, const char* mode) {
    std::string m = mode;
    if (m.find('b') == std::string::npos) m += "b";
    std::string path = dosFileName(name);
    // Without O_NONBLOCK a FIFO would hold the open until someone writes to
    // it (or reads from it); only a regular file is taken either way.
    int fd = -1;
    if (m[0] == 'r' && m.find('+') == std::string::npos) {
        fd = openRegularForReading(path);
    } else {
        int access = m.find('+') != std::string::npos ? O_RDWR : O_WRONLY;
        int flags = access | O_CREAT | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
        if (m[0] == 'a') flags |= O_APPEND;
        if (m[0] == 'r') flags &= ~O_CREAT;
        fd = keepRegular(::open(path.c_str(), flags, 0666));
        if (fd >= 0 && m[0] == 'w' && ::ftruncate(fd, 0) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, m.c_str());
    if (f == nullptr) {
        ::close(fd);
        return nullptr;
    }
    openFiles().push_back(f);
    return f;
}

bool mapFile(std::FILE* file, FileMapping& mapping) {
    mapping = FileMapping{};
    if (file == nullptr) return false;
    struct stat st {};
    const int fd = fileno(file);
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    if (static_cast<std::uint64_t>(st.st_size) > SIZE_MAX) return false;
    const auto size = static_cast<std::size_t>(st.st_size);
    void* at = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) return false;
    mapping.bytes = static_cast<const std::uint8_t*>(at);
    mapping.size = size;
    return true;
}

void unmapFile(FileMapping& mapping) {
    if (mapping.bytes != nullptr) munmap(const_cast<std::uint8_t*>(mapping.bytes), mapping.size);
    mapping = FileMapping{};
}

void closeFile(std::FILE*& file) {
    if (file == nullptr) return;
    std::vector<std::FILE*>& files = openFiles();
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i] == file) {
            files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    std::fclose(file);
    file = nullptr;
}

int closeAllFiles() {
    std::vector<std::FILE*>& files = openFiles();
    int count = static_cast<int>(files.size());
    for (std::FILE* f : files) std::fclose(f);
    files.clear();
    return count;
}
