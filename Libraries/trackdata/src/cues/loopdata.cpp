#include "trackdata/cues/loopdata.h"

#include "support/bytecursor.h"
#include "support/colorbytes.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{

constexpr const char* kWrongCount = "Wrong number of loop regions in database";
// Length byte, two points, two flags and the colour of an unnamed region.
constexpr std::size_t kMinimumRegionSize = 23;

} // namespace

LoopData::LoopData(unsigned long count, QObject* parent)
    : QObject(parent)
{
    m_regions.reserve(count);
    for (unsigned long i = 0; i < count; ++i)
        m_regions.push_back(std::make_unique<LoopRegion>());
}

LoopData::LoopData(const std::vector<unsigned char>& blob, int expectedCount, QObject* parent)
    : QObject(parent)
{
    deserialize(blob, expectedCount);
}

LoopData::~LoopData() = default;

LoopRegion& LoopData::regionAt(uint32_t loopRegionIndex) const
{
    if (loopRegionIndex >= m_regions.size())
        throw std::out_of_range("loop region index out of range");
    return *m_regions[loopRegionIndex];
}

LoopRegion* LoopData::loopRegion(uint32_t loopRegionIndex) const
{
    return loopRegionIndex < m_regions.size() ? m_regions[loopRegionIndex].get() : nullptr;
}

std::string LoopData::name(uint32_t loopRegionIndex) const
{
    return regionAt(loopRegionIndex).name();
}

double LoopData::loopIn(uint32_t loopRegionIndex) const
{
    return regionAt(loopRegionIndex).loopIn();
}

double LoopData::loopOut(uint32_t loopRegionIndex) const
{
    return regionAt(loopRegionIndex).loopOut();
}

bool LoopData::loopInSet(uint32_t loopRegionIndex) const
{
    return regionAt(loopRegionIndex).loopInSet();
}

bool LoopData::loopOutSet(uint32_t loopRegionIndex) const
{
    return regionAt(loopRegionIndex).loopOutSet();
}

bool LoopData::isFilled(uint32_t loopRegionIndex) const
{
    return regionAt(loopRegionIndex).isFilled();
}

QColor LoopData::color(uint32_t loopRegionIndex) const
{
    return regionAt(loopRegionIndex).color();
}

bool LoopData::isLoopLocked(uint32_t loopRegionIndex) const
{
    return regionAt(loopRegionIndex).isLocked();
}

double LoopData::loopSize(uint32_t loopRegionIndex) const
{
    const LoopRegion& region = regionAt(loopRegionIndex);
    return region.isFilled() ? region.loopOut() - region.loopIn() : 0.0;
}

bool LoopData::isValidLoopRegion(uint32_t loopRegionIndex) const
{
    return regionAt(loopRegionIndex).isFilled() && inAndOutSane(loopRegionIndex);
}

bool LoopData::inAndOutSane(uint32_t loopRegionIndex) const
{
    const LoopRegion& region = regionAt(loopRegionIndex);
    return std::isfinite(region.loopIn()) && std::isfinite(region.loopOut());
}

void LoopData::setName(uint32_t loopRegionIndex, std::string loopName)
{
    LoopRegion& region = regionAt(loopRegionIndex);
    if (region.name() == loopName)
        return;
    region.setName(std::move(loopName));
    emit nameChanged();
}

void LoopData::setLoopIn(uint32_t loopRegionIndex, double positionInSamples)
{
    LoopRegion& region = regionAt(loopRegionIndex);
    if (region.loopIn() == positionInSamples)
        return;
    region.setLoopIn(positionInSamples);
    emit changed();
}

void LoopData::setLoopOut(uint32_t loopRegionIndex, double positionInSamples)
{
    LoopRegion& region = regionAt(loopRegionIndex);
    if (region.loopOut() == positionInSamples)
        return;
    region.setLoopOut(positionInSamples);
    emit changed();
}

void LoopData::unsetLoopIn(uint32_t loopRegionIndex)
{
    LoopRegion& region = regionAt(loopRegionIndex);
    if (!region.loopInSet())
        return;
    region.unsetLoopIn();
    emit changed();
}

void LoopData::unsetLoopOut(uint32_t loopRegionIndex)
{
    LoopRegion& region = regionAt(loopRegionIndex);
    if (!region.loopOutSet())
        return;
    region.unsetLoopOut();
    emit changed();
}

void LoopData::setFilled(uint32_t loopRegionIndex, bool filled)
{
    LoopRegion& region = regionAt(loopRegionIndex);
    if (region.isFilled() == filled)
        return;
    region.setFilled(filled);
    emit changed();
}

void LoopData::setColor(uint32_t loopRegionIndex, QColor color)
{
    LoopRegion& region = regionAt(loopRegionIndex);
    if (region.color() == color)
        return;
    region.setColor(color);
    emit colorChanged();
}

void LoopData::setLoopRegion(uint32_t loopRegionIndex, double inSamplePos, double outSamplePos, bool filled)
{
    LoopRegion& region = regionAt(loopRegionIndex);
    if (region.loopIn() == inSamplePos && region.loopOut() == outSamplePos && region.isFilled() == filled)
        return;
    region.setLoopIn(inSamplePos);
    region.setLoopOut(outSamplePos);
    region.setFilled(filled);
    emit changed();
}

void LoopData::removeLoopRegion(uint32_t loopRegionIndex)
{
    LoopRegion& region = regionAt(loopRegionIndex);
    if (!region.isFilled())
        return;
    region.unlock();
    region.setName(std::string());
    emit nameChanged();
    region.unsetLoopIn();
    region.unsetLoopOut();
    emit changed();
}

void LoopData::clearLoops()
{
    for (uint32_t i = 0; i < m_regions.size(); ++i)
        removeLoopRegion(i);
}

bool LoopData::lockLoop(uint32_t loopRegionIndex)
{
    if (!regionAt(loopRegionIndex).lock())
        return false;
    emit changed();
    return true;
}

void LoopData::unlockLoop(uint32_t loopRegionIndex)
{
    LoopRegion& region = regionAt(loopRegionIndex);
    if (!region.isLocked())
        return;
    region.unlock();
    emit changed();
}

std::vector<unsigned char> LoopData::serialize() const
{
    std::size_t size = 8;
    for (const auto& region : m_regions)
        size += region->serializedSize();
    std::vector<unsigned char> blob(size);
    trackdata::ByteWriter out(blob, trackdata::ByteCursor::Order::LittleEndian);
    out.writeInt64(static_cast<std::int64_t>(m_regions.size()));
    unsigned char* position = out.position();
    for (const auto& region : m_regions)
        position = region->writeTo(position);
    return blob;
}

void LoopData::deserialize(const std::vector<unsigned char>& blob, int expectedCount)
{
    if (blob.empty())
        return;
    trackdata::ByteCursor in(blob.data(), blob.data() + blob.size(), trackdata::ByteCursor::Order::LittleEndian);
    std::int64_t count = 0;
    if (!in.readInt64(count) || count != static_cast<std::int64_t>(expectedCount))
        throw std::length_error(kWrongCount);

    // Read into a new list first, so that a blob that ends early keeps the old regions.
    std::vector<std::unique_ptr<LoopRegion>> regions;
    regions.reserve(std::min<std::size_t>(
        static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), in.remaining() / kMinimumRegionSize));
    const unsigned char* cursor = in.position();
    const unsigned char* const end = blob.data() + blob.size();
    for (std::int64_t i = 0; i < count; ++i) {
        auto region = std::make_unique<LoopRegion>();
        if (!region->deserialize(cursor, end))
            throw std::length_error(kWrongCount);
        regions.push_back(std::move(region));
    }
    m_regions.swap(regions);
    emit changed();
}
