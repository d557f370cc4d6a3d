#include "universalidroutes.h"

#include "librarian/database.h"

namespace librarian
{

UniversalIdRoutes::~UniversalIdRoutes()
{
    for (auto& segment : _segments)
        delete[] segment.load();
}

std::uint16_t UniversalIdRoutes::numberOfLocked(const std::weak_ptr<Database>& database)
{
    const auto known = _numbers.find(database);
    if (known != _numbers.end())
        return known->second;
    if (_numbers.size() >= kLibraries)
        return 0;
    const auto number = static_cast<std::uint16_t>(_numbers.size() + 1);
    _libraries[number - 1].database = database;
    _numbers.emplace(database, number);
    return number;
}

void UniversalIdRoutes::add(long long universalId, const std::weak_ptr<Database>& database)
{
    if (universalId <= 0 || database.expired())
        return;
    const auto segmentIndex = static_cast<std::size_t>(universalId >> kSegmentBits);
    if (segmentIndex >= kSegments)
        return;
    std::lock_guard<std::mutex> lock(_mutex);
    const std::uint16_t number = numberOfLocked(database);
    if (number == 0)
        return;
    Segment* segment = _segments[segmentIndex].load(std::memory_order_relaxed);
    if (!segment) {
        segment = new Segment[kSegmentSize]();
        _segments[segmentIndex].store(segment, std::memory_order_release);
    }
    segment[universalId & (kSegmentSize - 1)].store(number, std::memory_order_release);
}

void UniversalIdRoutes::enroll(const std::shared_ptr<Database>& database, bool enrolled)
{
    if (!database)
        return;
    std::lock_guard<std::mutex> lock(_mutex);
    if (const std::uint16_t number = numberOfLocked(database))
        _libraries[number - 1].enrolled.store(enrolled, std::memory_order_release);
}

std::shared_ptr<Database> UniversalIdRoutes::find(long long universalId) const
{
    if (universalId <= 0)
        return {};
    const auto segmentIndex = static_cast<std::size_t>(universalId >> kSegmentBits);
    if (segmentIndex >= kSegments)
        return {};
    const Segment* segment = _segments[segmentIndex].load(std::memory_order_acquire);
    if (!segment)
        return {};
    const std::uint16_t number = segment[universalId & (kSegmentSize - 1)].load(std::memory_order_acquire);
    if (number == 0)
        return {};
    const Library& library = _libraries[number - 1];
    if (!library.enrolled.load(std::memory_order_acquire))
        return {};
    return library.database.lock();
}

} // namespace librarian
