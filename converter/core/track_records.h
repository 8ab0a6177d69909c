// Track points as the store keeps them, in memory and in the track temp file:
// binary records of fixed fields. A point whose fields a binary record cannot
// hold exactly (a named point, a number out of range, a date text of another
// shape) keeps the text record the other tables use. Either way the first
// byte is the kind letter ('N' starts a segment), and a detail (see detail.h)
// may follow.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

// Whether a record is a binary track record.
inline bool is_binary_track(std::string_view record) { return record.size() >= 2 && record[1] == '\x01'; }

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

// The records of the in-memory track table: one block of bytes and the end
// of each record, about the record's own size a point.
class TrackTable {
public:
    TrackTable() = default;
    TrackTable(std::initializer_list<std::string> records) {
        for (const auto& r : records) push_back(r);
    }
    TrackTable& operator=(std::initializer_list<std::string> records) {
        clear();
        for (const auto& r : records) push_back(r);
        return *this;
    }

    size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    void clear() {
        bytes_.clear();
        ends_.clear();
    }
    std::string_view operator[](size_t i) const {
        const size_t start = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(bytes_).substr(start, ends_[i] - start);
    }
    std::string_view at(size_t i) const { return i < size() ? (*this)[i] : throw_range(); }
    void push_back(std::string_view record) {
        bytes_.append(record);
        ends_.push_back(bytes_.size());
    }
    void emplace_back(std::string_view record) { push_back(record); }
    // Room for a record built in place: append `n` bytes, then commit them.
    char* reserve_record(size_t n) {
        bytes_.resize(bytes_.size() + n);
        return bytes_.data() + bytes_.size() - n;
    }
    void commit_record(size_t used, size_t reserved) {
        bytes_.resize(bytes_.size() - reserved + used);
        ends_.push_back(bytes_.size());
    }
    // Keeps the first n records, or adds empty ones up to n.
    void resize(size_t n) {
        if (n < size()) {
            bytes_.resize(n == 0 ? 0 : ends_[n - 1]);
            ends_.resize(n);
        }
        while (size() < n) ends_.push_back(bytes_.size());
    }
    bool operator==(const TrackTable& o) const { return bytes_ == o.bytes_ && ends_ == o.ends_; }
    size_t bytes() const { return bytes_.size() + ends_.size() * sizeof(size_t); }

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
    [[noreturn]] static std::string_view throw_range();
    std::string bytes_;
    std::vector<size_t> ends_;
};

// The text record a binary one stands for (for tests and messages); a text
// record as it is.
std::string track_record_text(std::string_view record);
