// SPDX-License-Identifier: MIT
#include "tools/dbbuild/lines.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "tools/dbbuild/text.h"

namespace dbbuild {

namespace {

// What one read asks for; the buffer holds a whole line of the limit, its
// CR LF and one such read.
constexpr size_t kChunk = 65536;
// next stops collecting a line at kMaxLineBytes + 2 unfinished bytes, so whenever it calls fill
// there is still room for a read of kChunk.
constexpr size_t kBufferBytes = kMaxLineBytes + 2 + kChunk;

}  // namespace

// file_ is null when the reader works on text or the open failed.
LineReader::~LineReader()
{
    if (file_)
        std::fclose(file_);
}

// Binary mode keeps CR and LF as they are in the file, which next relies on. Only a regular file
// gets a time and is marked as one that can be read twice.
bool LineReader::open(const std::string& path, std::string& error)
{
    path_ = path;
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode)) {
        regular_ = true;
        fileTime_ = static_cast<int64_t>(st.st_mtime);
    }
    buffer_.resize(kBufferBytes);
    return true;
}

// Leaves file_ unset, which is how fill and hasLineEnd know to use the text.
void LineReader::openText(std::string_view text, const std::string& path)
{
    path_ = path;
    text_ = text;
    buffer_.resize(kBufferBytes);
}

// Moves the unread bytes to the front and appends one read. The move overwrites what earlier views
// point to, so a line from next has to be used before the reader is called again. False can mean
// the end, a full buffer or a failure; callers look at failed_ to tell.
bool LineReader::fill()
{
    if (eof_ || failed_)
        return false;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    size_t room = buffer_.size() - end_;
    if (room == 0)
        return false;
    size_t got = 0;
    if (file_) {
        got = std::fread(buffer_.data() + end_, 1, room, file_);
        if (got == 0) {
            if (std::ferror(file_)) {
                failed_ = true;
                error_ = path_ + ": read error";
            }
            eof_ = true;
            return false;
        }
    } else {
        got = std::min(room, text_.size() - textAt_);
        if (got == 0) {
            eof_ = true;
            return false;
        }
        std::memcpy(buffer_.data() + end_, text_.data() + textAt_, got);
        textAt_ += got;
    }
    total_ += got;
    end_ += got;
    if (total_ > kMaxInputBytes) {
        failed_ = true;
        error_ = path_ + ": more than 4 GiB; no input of the builder is that large";
        return false;
    }
    return true;
}

// Hands out a view into the buffer, without its line end. For a line that is too long, text stays
// empty but length and the line number are still set.
LineReader::Read LineReader::next(std::string_view& text, size_t& length)
{
    text = {};
    length = 0;
    if (failed_)
        return Read::failed;
    size_t scanned = 0;   // bytes after begin_ known to hold no line feed
    for (;;) {
        // Taken anew in each round, because fill may have moved the bytes; scanned counts from
        // begin_ and stays right.
        const char* start = buffer_.data() + begin_;
        const void* nl = std::memchr(start + scanned, '\n', end_ - begin_ - scanned);
        size_t len = 0;
        if (nl) {
            len = static_cast<size_t>(static_cast<const char*>(nl) - start);
            begin_ += len + 1;
        } else {
            scanned = end_ - begin_;
            // One byte more than the limit is still allowed, since it may be the CR of a line that
            // fits exactly.
            if (scanned > kMaxLineBytes + 1)
                break;   // too long whatever follows: passed over below
            if (fill())
                continue;
            if (failed_)
                return Read::failed;
            if (begin_ == end_)
                return Read::end;
            // Input that ends without a line feed still gives its last line.
            start = buffer_.data() + begin_;
            len = end_ - begin_;
            begin_ = end_;
        }
        ++number_;
        if (len > 0 && start[len - 1] == '\r')
            --len;
        length = len;
        if (len > kMaxLineBytes)
            return Read::tooLong;
        text = std::string_view(start, len);
        return Read::line;
    }
    // A line beyond the limit: counted through to its line feed, not kept.
    ++number_;
    uint64_t len = end_ - begin_;
    // The last byte is remembered across reads, because the CR may end one buffer and the LF start
    // the next; a line feed at k = 0 then leaves last as it was.
    char last = buffer_[end_ - 1];
    begin_ = end_ = 0;
    for (;;) {
        if (!fill()) {
            if (failed_)
                return Read::failed;
            break;
        }
        const void* nl = std::memchr(buffer_.data(), '\n', end_);
        if (nl) {
            size_t k = static_cast<size_t>(static_cast<const char*>(nl) - buffer_.data());
            len += k;
            if (k > 0)
                last = buffer_[k - 1];
            // What follows the line feed stays in the buffer for the next call.
            begin_ = k + 1;
            break;
        }
        len += end_;
        last = buffer_[end_ - 1];
        begin_ = end_ = 0;
    }
    if (last == '\r')
        --len;
    length = static_cast<size_t>(len);
    return Read::tooLong;
}

// Text is searched whole. Input that is not a regular file cannot be rewound, so only what is
// already buffered, or one first read, is searched and then kept for next.
bool LineReader::hasLineEnd()
{
    if (!file_)
        return text_.find('\n') != std::string_view::npos;
    if (!regular_) {
        if (end_ == begin_)
            fill();
        return std::memchr(buffer_.data() + begin_, '\n', end_ - begin_) != nullptr;
    }
    // Looked through from the start (nothing has been handed out yet), then
    // read again from the start.
    bool found = false;
    uint64_t seen = 0;
    std::vector<char> chunk(kChunk);
    while (!found && seen <= kMaxInputBytes) {
        size_t got = std::fread(chunk.data(), 1, chunk.size(), file_);
        if (got == 0)
            break;
        seen += got;
        found = std::memchr(chunk.data(), '\n', got) != nullptr;
    }
    // Clears the end mark of the search and goes back to the first byte; the counters are reset
    // with it, or the bytes would count twice toward the limit.
    std::clearerr(file_);
    if (std::fseek(file_, 0, SEEK_SET) != 0) {
        failed_ = true;
        error_ = path_ + ": read error";
    }
    begin_ = end_ = 0;
    total_ = 0;
    eof_ = false;
    return found;
}

// Takes buffered bytes first, so it can follow next without losing any. Fewer than n bytes means
// the end of the input; a failure gives -1 even when some bytes were copied.
long LineReader::readBlock(char* out, size_t n)
{
    size_t copied = 0;
    while (copied < n) {
        if (begin_ == end_ && !fill())
            break;
        size_t take = std::min(n - copied, end_ - begin_);
        std::memcpy(out + copied, buffer_.data() + begin_, take);
        begin_ += take;
        copied += take;
    }
    if (failed_)
        return -1;
    return static_cast<long>(copied);
}

}  // namespace dbbuild
