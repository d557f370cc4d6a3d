#include "trackdata/cues/loopregion.h"

#include "support/bytecursor.h"
#include "support/colorbytes.h"

#include <algorithm>

namespace
{

constexpr std::size_t kMaxNameLength = 255;

} // namespace

LoopRegion::LoopRegion() = default;

LoopRegion::~LoopRegion() = default;

QColor LoopRegion::color() const
{
    return trackdata::colorFromBytes(m_color);
}

void LoopRegion::setName(std::string newName)
{
    m_name = std::move(newName);
    emit nameChanged();
}

void LoopRegion::setLoopIn(double loopInPosition)
{
    m_loopIn = loopInPosition;
    m_loopInSet = true;
    emit inPositionChanged();
}

void LoopRegion::setLoopOut(double loopOutPosition)
{
    m_loopOut = loopOutPosition;
    m_loopOutSet = true;
    emit outPositionChanged();
}

void LoopRegion::unsetLoopIn()
{
    m_loopInSet = false;
    m_loopIn = kInvalidLoopPoint;
    emit isFilledChanged();
}

void LoopRegion::unsetLoopOut()
{
    m_loopOutSet = false;
    m_loopOut = kInvalidLoopPoint;
    emit isFilledChanged();
}

void LoopRegion::setFilled(bool filled)
{
    m_loopInSet = filled;
    m_loopOutSet = filled;
    emit isFilledChanged();
}

void LoopRegion::setColor(QColor color)
{
    m_color = trackdata::bytesFromColor(color);
    emit colorChanged();
}

bool LoopRegion::lock()
{
    if (m_locked)
        return false;
    m_locked = true;
    emit isLockedChanged();
    return true;
}

void LoopRegion::unlock()
{
    if (!m_locked)
        return;
    m_locked = false;
    emit isLockedChanged();
}

std::size_t LoopRegion::serializedSize() const
{
    return std::min(m_name.size(), kMaxNameLength) + 23;
}

unsigned char* LoopRegion::writeTo(unsigned char* target) const
{
    trackdata::ByteWriter out(target, trackdata::ByteCursor::Order::LittleEndian);
    const std::size_t length = std::min(m_name.size(), kMaxNameLength);
    out.writeUInt8(static_cast<std::uint8_t>(length));
    out.writeBytes(m_name.data(), length);
    out.writeDouble(m_loopIn);
    out.writeDouble(m_loopOut);
    out.writeUInt8(m_loopInSet ? 1 : 0);
    out.writeUInt8(m_loopOutSet ? 1 : 0);
    out.writeBytes(m_color.data(), m_color.size());
    return out.position();
}

std::vector<unsigned char> LoopRegion::serialize() const
{
    std::vector<unsigned char> part(serializedSize());
    writeTo(part.data());
    return part;
}

bool LoopRegion::deserialize(const unsigned char*& cursor, const unsigned char* end)
{
    trackdata::ByteCursor in(cursor, end, trackdata::ByteCursor::Order::LittleEndian);
    std::uint8_t length = 0;
    std::string name;
    double loopIn = 0.0;
    double loopOut = 0.0;
    std::uint8_t inSet = 0;
    std::uint8_t outSet = 0;
    std::array<unsigned char, 4> color {};
    if (!in.readUInt8(length) || !in.readString(name, length) || !in.readDouble(loopIn) || !in.readDouble(loopOut)
        || !in.readUInt8(inSet) || !in.readUInt8(outSet) || !in.readBytes(color.data(), color.size()))
        return false;
    cursor = in.position();

    m_name = std::move(name);
    m_loopIn = loopIn;
    m_loopOut = loopOut;
    m_loopInSet = inSet != 0;
    m_loopOutSet = outSet != 0;
    m_color = color;
    emit nameChanged();
    emit inPositionChanged();
    emit outPositionChanged();
    emit isFilledChanged();
    return true;
}
