// SPDX-License-Identifier: MIT
#include "viewer/database/station_list.h"

#include <algorithm>
#include <new>

#include "viewer/ui/fatal.h"
#include "viewer/ui/viewer_state.h"

bool appendStation(const StationRecord& record) {
    StationList& list = viewerState.stationList;
    if (list.listCount >= stationListCapacity) {
        list.full = true;
        return false;
    }
    std::unique_ptr<StationEntry> e(new (std::nothrow) StationEntry);
    if (!e) fatalExit("Can't allocate station buffer");
    static_cast<StationRecord&>(*e) = record;
    e->patternRotation = static_cast<std::int16_t>(record.patternRotation / 10);
    e->next = nullptr;
    if (list.head == nullptr)
        list.head = e.get();
    else
        list.storage.back()->next = e.get();
    list.order.push_back(e.get());
    list.storage.push_back(std::move(e));
    list.listCount += 1;
    return true;
}

void clearStationList() {
    StationList& list = viewerState.stationList;
    list.order.clear();
    list.storage.clear();
    list.head = nullptr;
    list.listCount = 0;
    list.foundCount = 0;
    list.full = false;
}

StationEntry& entry(int i) {
    StationList& list = viewerState.stationList;
    if (i < 0 || static_cast<std::size_t>(i) >= list.order.size()) {
        // Callers keep 0 <= i < listCount; a blank entry keeps a slip harmless.
        static StationEntry blank;
        blank = StationEntry{};
        return blank;
    }
    return *list.order[static_cast<std::size_t>(i)];
}

namespace {

// strncmp over fixed-width fields: plain bytes, ending at a terminator.
int compareBytes(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
    return 0;
}

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void swapPositions(std::vector<StationEntry*>& order, int i, int j) {
    std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
}

void quickSort(std::vector<StationEntry*>& order, int lo, int hi, int searchType) {
    if (lo >= hi) return;
    swapPositions(order, lo, (lo + hi) / 2);
    int last = lo;
    for (int i = lo + 1; i <= hi; ++i)
        if (compareStations(*order[static_cast<std::size_t>(i)], *order[static_cast<std::size_t>(lo)], searchType) < 0)
            swapPositions(order, ++last, i);
    swapPositions(order, lo, last);
    quickSort(order, lo, last - 1, searchType);
    quickSort(order, last + 1, hi, searchType);
}

}  // namespace

bool equalNoCase(const char* field, std::size_t fieldSize, const std::string& text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        char a = i < fieldSize ? field[i] : '\0';
        char b = i < text.size() ? text[i] : '\0';
        if (lowerCase(a) != lowerCase(b)) return false;
        if (a == '\0') return true;
    }
    return true;
}

int compareStations(const StationEntry& a, const StationEntry& b, int searchType) {
    switch (searchType) {
    case 0:
        if (a.channelCode != b.channelCode) return static_cast<int>(a.channelCode) - static_cast<int>(b.channelCode);
        [[fallthrough]];
    case 1: {
        int c = compareBytes(a.state.data(), b.state.data(), 2);
        if (c != 0) return c;
        return compareBytes(a.community.data(), b.community.data(), 13);
    }
    case 2: {
        char ca[5], cb[5];
        unpackText(ca, 5, a.callLetters.data(), 2, 1);
        unpackText(cb, 5, b.callLetters.data(), 2, 1);
        return compareBytes(ca, cb, 5);
    }
    default: return 0;
    }
}

void sortStationList(int searchType) {
    StationList& list = viewerState.stationList;
    int n = std::min(list.listCount, static_cast<int>(list.order.size()));
    quickSort(list.order, 0, n - 1, searchType);
}

int selectCityStation(const std::string& foundCity, const std::string& foundState, int displayMode) {
    const StationList& list = viewerState.stationList;
    int n = std::min(list.listCount, static_cast<int>(list.order.size()));
    for (int i = 0; i < n; ++i) {
        const StationEntry& e = *list.order[static_cast<std::size_t>(i)];
        if (!equalNoCase(e.community.data(), e.community.size(), foundCity, 13)) continue;
        if (!equalNoCase(e.state.data(), e.state.size(), foundState, 2)) continue;
        if (e.channelCode > 90 || displayMode == 2) return i;
    }
    return 0;
}
