#include "tracksearchindextable.h"

#include <cassert>

namespace librarian
{

TrackSearchIndexTable::TrackSearchIndexTable(std::size_t size)
{
    // Values are below the track count.
    if (size <= 0x10000)
        _narrow.assign(size, 0);
    else
        _wide.assign(size, 0);
}

void TrackSearchIndexTable::narrowToCount()
{
    if (_wide.empty() || count > 0x10000)
        return;
    _narrow.assign(_wide.begin(), _wide.end());
    std::vector<std::uint32_t>().swap(_wide);
}

void TrackSearchIndexTable::set(std::size_t position, std::uint32_t value)
{
    assert(_narrow.empty() || value <= 0xFFFF);
    if (_narrow.empty())
        _wide[position] = value;
    else
        _narrow[position] = static_cast<std::uint16_t>(value);
}

} // namespace librarian
