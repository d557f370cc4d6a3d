#pragma once
// A set of page indices (pages of 4096 bytes), kept as ranges: an ascending
// list of inclusive (first, last) pairs that never overlap and never touch,
// so every set has exactly one list. Pages are asked for, sent and written
// in runs, which keeps the list short.
//
// Every operation takes the set's own mutex for its whole duration, so one
// set may be shared by threads without an outside lock. Lookups find their
// range by binary search: a walk of the whole list per page never happens.

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

class ulvoSparseBitArray
{
public:
    using Range = std::pair<std::uint64_t, std::uint64_t>;

    ulvoSparseBitArray() = default;
    ulvoSparseBitArray(const ulvoSparseBitArray& other);
    // Locks only this set: the source must not change meanwhile.
    ulvoSparseBitArray& operator=(const ulvoSparseBitArray& other);
    ~ulvoSparseBitArray() = default;

    // Widens a neighbouring range (joining two that come to touch) or adds (i, i).
    void add(std::uint64_t index);
    // Adds every index from first to last (first not above last).
    void addRange(std::uint64_t first, std::uint64_t last);
    // Shortens or splits the range holding the index.
    void remove(std::uint64_t index);
    // Every index from first to last leaves the set (first not above last).
    void removeRange(std::uint64_t first, std::uint64_t last);
    bool contains(std::uint64_t index) const;
    // The lowest index, taken out of the set; false when the set is empty.
    bool takeFirst(std::uint64_t& index);
    // The number of indices.
    std::uint64_t count() const;
    std::size_t rangeCount() const;
    bool isEmpty() const;
    void clear();

    // The ranges in ascending order.
    std::vector<Range> ranges() const;
    // Calls `visit` for every range in order, with the set locked: the
    // callback must not use this set.
    void forEachRange(const std::function<void(const Range&)>& visit) const;
    // Replaces the ranges; false (and the set unchanged) unless they ascend,
    // do not overlap and do not touch, each with first not above last.
    bool setRanges(std::vector<Range> ranges);
    static bool isCanonical(const std::vector<Range>& ranges);

    bool operator==(const ulvoSparseBitArray& other) const;
    bool operator!=(const ulvoSparseBitArray& other) const { return !(*this == other); }

private:
    mutable std::mutex m_mutex;
    std::vector<Range> m_ranges;
};
