// A table the search index makes from one of its text columns: each
// position's rank (for orderings) or the number of its distinct text (for
// values).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace librarian
{

class TrackSearchIndexTable
{
public:
    explicit TrackSearchIndexTable(std::size_t size);
    std::uint32_t operator[](std::size_t position) const
    {
        return _narrow.empty() ? _wide[position] : _narrow[position];
    }
    void set(std::size_t position, std::uint32_t value);
    // Entries of 16 bits when the values allow, whatever the track count
    // (most columns hold far fewer distinct texts than tracks).
    void narrowToCount();
    std::size_t bytes() const
    {
        return _narrow.capacity() * sizeof(std::uint16_t) + _wide.capacity() * sizeof(std::uint32_t);
    }
    // How many distinct values there are; every value is below it.
    std::uint32_t count = 0;

private:
    std::vector<std::uint16_t> _narrow;
    std::vector<std::uint32_t> _wide;
};

} // namespace librarian
