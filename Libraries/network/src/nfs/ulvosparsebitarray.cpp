#include "network/nfs/ulvosparsebitarray.h"

#include <algorithm>
#include <limits>

namespace
{

using Range = ulvoSparseBitArray::Range;
using Ranges = std::vector<Range>;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The first range that ends no more than one below `index` (it holds the
// index, or lies directly before or after it, or above it).
Ranges::iterator firstNotPassed(Ranges& ranges, std::uint64_t index)
{
    return std::lower_bound(ranges.begin(), ranges.end(), index,
        [](const Range& range, std::uint64_t value) { return value > 0 && range.second < value - 1; });
}

// The first range that ends at or above `index`.
Ranges::iterator firstEndingAtOrAbove(Ranges& ranges, std::uint64_t index)
{
    return std::lower_bound(ranges.begin(), ranges.end(), index,
        [](const Range& range, std::uint64_t value) { return range.second < value; });
}

} // namespace

ulvoSparseBitArray::ulvoSparseBitArray(const ulvoSparseBitArray& other)
    : m_ranges(other.ranges())
{
}

ulvoSparseBitArray& ulvoSparseBitArray::operator=(const ulvoSparseBitArray& other)
{
    if (this == &other)
        return *this;
    Ranges copy = other.ranges();
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_ranges = std::move(copy);
    return *this;
}

void ulvoSparseBitArray::add(std::uint64_t index)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = firstNotPassed(m_ranges, index);
    if (it == m_ranges.end() || (it->first > 0 && it->first - 1 > index)) {
        m_ranges.insert(it, Range(index, index));
        return;
    }
    if (index >= it->first && index <= it->second)
        return;
    if (index < it->first) {
        // Directly before: the range before ends more than one below.
        it->first = index;
        return;
    }
    // Directly after: join the next range when they now touch.
    it->second = index;
    const auto next = it + 1;
    if (next != m_ranges.end() && index < kMax && next->first == index + 1) {
        it->second = next->second;
        m_ranges.erase(next);
    }
}

void ulvoSparseBitArray::addRange(std::uint64_t first, std::uint64_t last)
{
    if (first > last)
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Every range that overlaps or touches [first, last] merges into one.
    auto begin = firstNotPassed(m_ranges, first);
    auto end = begin;
    while (end != m_ranges.end() && (last == kMax || end->first <= last + 1))
        ++end;
    if (begin == end) {
        m_ranges.insert(begin, Range(first, last));
        return;
    }
    const Range merged(std::min(first, begin->first), std::max(last, (end - 1)->second));
    *begin = merged;
    m_ranges.erase(begin + 1, end);
}

void ulvoSparseBitArray::remove(std::uint64_t index)
{
    removeRange(index, index);
}

void ulvoSparseBitArray::removeRange(std::uint64_t first, std::uint64_t last)
{
    if (first > last)
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    auto it = firstEndingAtOrAbove(m_ranges, first);
    if (it == m_ranges.end() || it->first > last)
        return;
    if (it->first < first && it->second > last) {
        // Strictly inside one range: split it.
        const Range upper(last + 1, it->second);
        it->second = first - 1;
        m_ranges.insert(it + 1, upper);
        return;
    }
    if (it->first < first) {
        it->second = first - 1;
        ++it;
    }
    auto end = it;
    while (end != m_ranges.end() && end->second <= last)
        ++end;
    it = m_ranges.erase(it, end);
    if (it != m_ranges.end() && it->first <= last)
        it->first = last + 1;
}

bool ulvoSparseBitArray::contains(std::uint64_t index) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = std::lower_bound(m_ranges.begin(), m_ranges.end(), index,
        [](const Range& range, std::uint64_t value) { return range.second < value; });
    return it != m_ranges.end() && it->first <= index;
}

bool ulvoSparseBitArray::takeFirst(std::uint64_t& index)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ranges.empty())
        return false;
    Range& front = m_ranges.front();
    index = front.first;
    if (front.first == front.second)
        m_ranges.erase(m_ranges.begin());
    else
        ++front.first;
    return true;
}

std::uint64_t ulvoSparseBitArray::count() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::uint64_t total = 0;
    for (const Range& range : m_ranges)
        total += range.second - range.first + 1;
    return total;
}

std::size_t ulvoSparseBitArray::rangeCount() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_ranges.size();
}

bool ulvoSparseBitArray::isEmpty() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_ranges.empty();
}

void ulvoSparseBitArray::clear()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_ranges.clear();
}

std::vector<ulvoSparseBitArray::Range> ulvoSparseBitArray::ranges() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_ranges;
}

void ulvoSparseBitArray::forEachRange(const std::function<void(const Range&)>& visit) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const Range& range : m_ranges)
        visit(range);
}

bool ulvoSparseBitArray::isCanonical(const std::vector<Range>& ranges)
{
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].first > ranges[i].second)
            return false;
        if (i > 0 && (ranges[i - 1].second == kMax || ranges[i - 1].second + 1 >= ranges[i].first))
            return false;
    }
    return true;
}

bool ulvoSparseBitArray::setRanges(std::vector<Range> ranges)
{
    if (!isCanonical(ranges))
        return false;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_ranges = std::move(ranges);
    return true;
}

bool ulvoSparseBitArray::operator==(const ulvoSparseBitArray& other) const
{
    if (this == &other)
        return true;
    return ranges() == other.ranges();
}
