// SPDX-License-Identifier: MIT
// The DOS services of the viewer on Linux: the CD-ROM check (the database
// folder on a read-only file system), the current drive, the user's data
// folder standing for C:\_PEXO, file date stamps and attributes, mkdir, copy
// and delete as direct calls, a program started with an argument vector and
// waited for (never through a shell), waits, and the viewer's open files.
// Used by the start-up, the quit and fatal exits, the profile and the export.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What the CD-ROM installation check returns: the number of CD-ROM drive
// letters and the first one (0 = A).
struct CdromInfo {
    int driveCount = 0;
    int firstDrive = 0;
};

// The CD-ROM check: the database folder counts as a CD-ROM, the current
// drive, when it lies on a read-only file system, the user does not own it
// or may not write to it, or it lies under /usr (an installed database
// folder, even for root: nothing may write under /usr).
// VELTRANO_CDROM=1 or 0 forces the answer (for tests and for copies of a
// CD kept on a writable disk).
CdromInfo cdromCheck();
// The current drive (0 = A): the folder the viewer runs in is drive C (2).
int currentDrive();

// The database folder, which stands for the current folder of DOS: the
// viewer's relative names (TVFMDATA.DTA, CALL.IDX, VELTRANO.PRF ...) are
// opened by its path, so that a folder the builder has replaced meanwhile
// is the one read. Set once at start-up (an absolute path); empty until then
// (names then relative to the current folder).
void setDatabaseFolder(const std::string& folder);
const std::string& databaseFolder();
// An absolute path of folder (relative to the current folder), without
// following its symbolic links; folder itself when the current folder is unknown.
std::string absoluteFolder(const std::string& folder);

// The user's data folder, which stands for C:\_PEXO: $XDG_DATA_HOME/veltrano,
// else ~/.local/share/veltrano.
std::string dataFolder();
// A file in the data folder.
std::string dataFolderPath(const std::string& name);

// The name under which a file exists, matched without regard to case as DOS
// does (the name itself when no file matches); a relative name is one in
// the database folder (its path then).
std::string dosFileName(const std::string& name);
// The DOS date stamp (bits 15-9 year - 1980, 8-5 month, 4-0 day) of a file's
// last write. False when the file does not exist or is no regular file.
bool fileDateStamp(const std::string& name, std::uint16_t& date);
// DOS attribute bits of a file (1 read-only, 16 directory, 32 archive), or -1
// when it does not exist.
int fileAttributes(const std::string& name);
// Makes a file readable and writable by its owner. False when it cannot.
bool makeFileWritable(const std::string& name);
// "md": creates a folder (and the folders above it). True when it exists afterwards.
bool makeDirectory(const std::string& path);
// "copy": copies a file; a destination that is a folder receives the file
// under its own name. The source must be a regular file; the destination is
// replaced by renaming a finished copy over it, and left alone when it is
// there but is no regular file. False when either side cannot be opened or
// written.
bool copyFile(const std::string& from, const std::string& to);
// Replaces (or creates) a file with the content as copyFile replaces its
// destination. False when it could not.
bool replaceFile(const std::string& name, const std::string& content);
// "del": deletes a file. False when there was none to delete.
bool deleteFile(const std::string& name);
// Starts a program with an argument vector (argv[0] is looked up on the PATH
// when it holds no "/"), waits for it to end and returns its exit status, or
// -1 when it could not be started or did not exit normally. With errors
// given, the program's standard error is kept there (its first 4 KB)
// instead of reaching the terminal.
int runProgram(const std::vector<std::string>& argv, std::string* errors = nullptr);

// Waits the given seconds (virtual time on the headless backend). The
// window's close button ends the wait and runs the close handler (keyboard.h).
void waitSeconds(double seconds);

// Opens a file of the viewer (binary modes; the name is matched without
// regard to case). Only a regular file is opened: a FIFO, a device or a
// folder gives null at once, as a missing file does; a file opened for
// writing is never reached through a symbolic link. The viewer's files are
// closed with closeFile, or by closeAllFiles at the next turn of the main
// loop if a caller forgot.
std::FILE* openFile(const std::string& name, const char* mode);
// Closes a file opened with openFile and sets the pointer to null.
void closeFile(std::FILE*& file);
// Closes every file opened with openFile that is still open; returns how many.
int closeAllFiles();

// A read-only mapping of a whole regular file opened with openFile: its
// bytes as they were at mapFile's fstat (size bytes, never more).
struct FileMapping {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};
// Maps file read-only; false (mapping left empty) when the file is not a
// regular file, is empty or cannot be mapped, so that the caller reads it.
bool mapFile(std::FILE* file, FileMapping& mapping);
// Unmaps a mapping made by mapFile and leaves it empty.
void unmapFile(FileMapping& mapping);
