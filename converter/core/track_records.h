// SPDX-License-Identifier: MIT
// Track points as the store keeps them, in memory and in the track temp file:
// binary records of fixed fields. A point whose fields a binary record cannot
// hold exactly (a named point, a number out of range, a date text of another
// shape) keeps the text record the other tables use. Either way the first
// byte is the kind letter ('N' starts a segment), and a detail (see detail.h)
// may follow.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

// Whether a record is a binary track record.
inline bool is_binary_track(std::string_view record) {
    return record.size() >= 2 && (static_cast<unsigned char>(record[1]) & 0x80) != 0;
}

// The most bytes encode_track_point writes (before a detail).
constexpr size_t kBinaryTrackMax = 32 + 256;

// Writes cur_item as a binary track record of this kind at out (room for
// kBinaryTrackMax bytes); the count written, or 0 when the point needs a
// text record.
size_t encode_track_point(char kind, char* out);

// Loads a binary record (without its detail) into cur_item's position,
// track line, date and date mark, as loading its text record would.
void decode_track_point(std::string_view record);

// The signed latitude and longitude a binary record holds (as its text
// record would read: west and south negative as stored).
void binary_track_position(std::string_view record, double& lat, double& lon);

// The records of the in-memory track table: blocks of bytes that never move
// (no copy as the table grows) and, for each record, where it starts and its
// length in one number: about the record's own size and 8 bytes a point.
class TrackTable {
public:
    TrackTable() = default;
    TrackTable(std::initializer_list<std::string> records) {
        for (const auto& r : records) push_back(r);
    }
    TrackTable(const TrackTable& o) { *this = o; }
    TrackTable& operator=(const TrackTable& o) {
        if (this != &o) {
            clear();
            for (std::string_view r : o) push_back(r);
        }
        return *this;
    }
    TrackTable& operator=(std::initializer_list<std::string> records) {
        clear();
        for (const auto& r : records) push_back(r);
        return *this;
    }

    size_t size() const { return places_.size(); }
    bool empty() const { return places_.empty(); }
    void clear() {
        blocks_.clear();
        places_.clear();
        used_ = 0;
    }
    std::string_view operator[](size_t i) const {
        const uint64_t place = places_[i];
        const size_t length = static_cast<size_t>(place & kLengthMask);
        const uint64_t at = place >> kLengthBits;
        return std::string_view(blocks_[static_cast<size_t>(at >> kOffsetBits)].get() + (at & kOffsetMask), length);
    }
    std::string_view at(size_t i) const { return i < size() ? (*this)[i] : throw_range(); }
    void push_back(std::string_view record) {
        char* p = reserve_record(record.size());
        if (!record.empty()) std::memcpy(p, record.data(), record.size());
        commit_record(record.size());
    }
    void emplace_back(std::string_view record) { push_back(record); }
    // Room for a record of up to n bytes, then the bytes used of it.
    char* reserve_record(size_t n);
    void commit_record(size_t used);
    // Keeps the first n records, or adds empty ones up to n.
    void resize(size_t n) {
        if (n < size()) places_.resize(n);
        while (size() < n) push_back({});
    }
    bool operator==(const TrackTable& o) const {
        if (size() != o.size()) return false;
        for (size_t i = 0; i < size(); ++i)
            if ((*this)[i] != o[i]) return false;
        return true;
    }

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string_view*;
        using reference = std::string_view;
        iterator(const TrackTable* t, size_t i) : t_(t), i_(i) {}
        bool operator==(const iterator& o) const { return i_ == o.i_; }
        iterator operator++(int) {
            iterator old = *this;
            ++i_;
            return old;
        }
        std::string_view operator*() const { return (*t_)[i_]; }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const iterator& o) const { return i_ != o.i_; }

    private:
        const TrackTable* t_;
        size_t i_;
    };
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, size()); }

private:
    // A place: the block (high bits) and offset in it, then 24 bits of length.
    static constexpr unsigned kLengthBits = 24, kOffsetBits = 20;
    static constexpr uint64_t kLengthMask = (uint64_t{1} << kLengthBits) - 1;
    static constexpr uint64_t kOffsetMask = (uint64_t{1} << kOffsetBits) - 1;
    static constexpr size_t kBlock = size_t{1} << kOffsetBits;   // bytes of a block; a longer record has one of its own
    [[noreturn]] static std::string_view throw_range();
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::deque<uint64_t> places_;
    size_t used_ = 0;          // bytes used of the last block
    size_t last_size_ = 0;     // its size
};

// The text record a binary one stands for (for tests and messages); a text
// record as it is.
std::string track_record_text(std::string_view record);
