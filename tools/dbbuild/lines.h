// SPDX-License-Identifier: MIT
// The builder's input files read line by line through one fixed buffer: a
// line of up to kMaxLineBytes is handed out whole, a longer one is read
// through and passed over with only its length kept, so that no input costs
// more memory than the buffer whatever its size. Files or (for the fuzz
// targets and tests) text in memory. Used by the FCC, pattern and comment
// readers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace dbbuild {

// No input file of the builder is larger than this: a station list, pattern
// or comment file of more is refused (a device such as /dev/zero would never end).
constexpr uint64_t kMaxInputBytes = uint64_t(1) << 32;

class LineReader {
public:
    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Opens a file; false with the reason in error.
    bool open(const std::string& path, std::string& error);
    // Reads text held by the caller (it must outlive the reader).
    void openText(std::string_view text, const std::string& path);

    enum class Read { line, tooLong, end, failed };
    // The next line without its line end (and a CR before it): Read::line
    // with text (valid until the next call), Read::tooLong with only its
    // length when it has more than kMaxLineBytes bytes, Read::end, or
    // Read::failed (a read error or an input beyond kMaxInputBytes; error()
    // says which). number() is the line's number.
    Read next(std::string_view& text, size_t& length);
    size_t number() const { return number_; }
    const std::string& error() const { return error_; }

    // True when the input holds a line feed: a regular file is looked
    // through to its end (and read again from its start), other input in
    // what the first fill of the buffer holds.
    bool hasLineEnd();
    // Up to n bytes into out (records of a file without line ends); fewer
    // only at the end. The count, or -1 on a failed read.
    long readBlock(char* out, size_t n);
    // The file's modification time (seconds), or -1 when it is no regular file.
    int64_t fileTime() const { return fileTime_; }

private:
    bool fill();   // more bytes behind end_; false at the end or on a failure
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string_view text_;      // the text of openText, read from
    size_t textAt_ = 0;
    bool regular_ = false;
    int64_t fileTime_ = -1;
    std::vector<char> buffer_;
    size_t begin_ = 0, end_ = 0;
    bool eof_ = false, failed_ = false;
    uint64_t total_ = 0;         // bytes read from the input
    size_t number_ = 0;
    std::string error_;
};

}  // namespace dbbuild
