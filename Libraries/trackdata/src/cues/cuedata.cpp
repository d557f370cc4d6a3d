#include "trackdata/cues/cuedata.h"

#include "support/bytecursor.h"
#include "support/colorbytes.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{

constexpr const char* kWrongCount = "Wrong number of quick cues in database";
constexpr std::size_t kMaxNameLength = 255;
// Length byte, position and colour of an unnamed cue.
constexpr std::size_t kMinimumCueSize = 1 + 8 + 4;

} // namespace

CueData::CueData(unsigned long count, QObject* parent)
    : QObject(parent)
    , m_quickCues(count)
{
}

CueData::~CueData() = default;

QuickCue& CueData::cueAt(unsigned int index)
{
    if (index >= m_quickCues.size())
        throw std::out_of_range("quick cue index out of range");
    return m_quickCues[index];
}

const QuickCue& CueData::cueAt(unsigned int index) const
{
    if (index >= m_quickCues.size())
        throw std::out_of_range("quick cue index out of range");
    return m_quickCues[index];
}

double CueData::quickCuePosition(unsigned int index) const
{
    return cueAt(index).position;
}

std::string CueData::quickCueName(unsigned int index) const
{
    return cueAt(index).name;
}

QColor CueData::quickCueColor(unsigned int index) const
{
    return trackdata::colorFromBytes(cueAt(index).color);
}

bool CueData::exists(unsigned int index) const
{
    return cueAt(index).isValid();
}

void CueData::setQuickCuePosition(unsigned int index, double position)
{
    QuickCue& cue = cueAt(index);
    // Qt's fuzzy comparison, written out so that 0 and NaN behave the same everywhere.
    const double old = cue.position;
    if (std::fabs(position - old) * 1000000000000.0 <= std::min(std::fabs(position), std::fabs(old)))
        return;
    cue.position = position;
    emit changed();
}

void CueData::setQuickCueName(unsigned int index, const std::string& name)
{
    QuickCue& cue = cueAt(index);
    if (cue.name == name)
        return;
    cue.name = name;
    emit nameChanged();
}

void CueData::setQuickCueColor(unsigned int index, const QColor& color)
{
    QuickCue& cue = cueAt(index);
    if (trackdata::colorFromBytes(cue.color) == color)
        return;
    cue.color = trackdata::bytesFromColor(color);
    emit colorChanged();
}

void CueData::removeQuickCue(unsigned int index)
{
    QuickCue& cue = cueAt(index);
    if (!cue.isValid())
        return;
    cue.name.clear();
    emit nameChanged();
    cue.invalidate();
    emit changed();
}

void CueData::clearQuickCues()
{
    for (QuickCue& cue : m_quickCues)
        cue = QuickCue();
    emit nameChanged();
    emit changed();
}

bool CueData::mainCuePositionsAlmostEqual(double a, double b)
{
    if (std::fabs(a - b) < std::numeric_limits<double>::epsilon())
        return true;
    double divisor = 0.0;
    if (b != 0.0 && std::fabs(b) > std::fabs(a))
        divisor = b;
    else if (a != 0.0 && std::fabs(a) > std::fabs(b))
        divisor = a;
    else
        return a == b;
    return std::fabs((a - b) / divisor) <= 0.00001;
}

void CueData::setMainCuePositionFromDeck(double position, int sourceIndex)
{
    if (mainCuePositionsAlmostEqual(position, m_mainCuePosition))
        return;
    m_mainCuePosition = position;
    emit mainCueChanged(sourceIndex);
}

void CueData::resetToInitialMainCue()
{
    if (!mainCuePositionsAlmostEqual(m_initialMainCuePosition, m_mainCuePosition)) {
        m_mainCuePosition = m_initialMainCuePosition;
        emit mainCueChanged(-1);
    }
    m_mainCuePositionSetManually = false;
}

QByteArray CueData::serialize() const
{
    std::size_t size = 8 + m_quickCues.size() * kMinimumCueSize + 17;
    for (const QuickCue& cue : m_quickCues)
        size += std::min(cue.name.size(), kMaxNameLength);
    QByteArray blob(static_cast<int>(size), Qt::Uninitialized);
    trackdata::ByteWriter out(blob, trackdata::ByteCursor::Order::BigEndian);
    out.writeInt64(static_cast<std::int64_t>(m_quickCues.size()));
    for (const QuickCue& cue : m_quickCues) {
        const std::size_t length = std::min(cue.name.size(), kMaxNameLength);
        out.writeUInt8(static_cast<std::uint8_t>(length));
        out.writeBytes(cue.name.data(), length);
        out.writeDouble(cue.position);
        out.writeBytes(cue.color.data(), cue.color.size());
    }
    out.writeDouble(m_mainCuePosition);
    out.writeUInt8(m_mainCuePositionSetManually ? 1 : 0);
    out.writeDouble(m_initialMainCuePosition);
    return blob;
}

void CueData::deserialize(const QByteArray& blob, int expectedCount)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(blob.constData());
    trackdata::ByteCursor in(begin, begin + blob.size(), trackdata::ByteCursor::Order::BigEndian);
    std::int64_t count = 0;
    if (!in.readInt64(count) || count != static_cast<std::int64_t>(expectedCount))
        throw std::length_error(kWrongCount);

    // Read into a new list first, so that a blob that ends early changes nothing.
    std::vector<QuickCue> cues;
    cues.reserve(std::min<std::size_t>(static_cast<std::size_t>(count), in.remaining() / kMinimumCueSize));
    for (std::int64_t i = 0; i < count; ++i) {
        QuickCue cue;
        std::uint8_t length = 0;
        if (!in.readUInt8(length) || !in.readString(cue.name, length) || !in.readDouble(cue.position)
            || !in.readBytes(cue.color.data(), cue.color.size()))
            throw std::length_error(kWrongCount);
        cues.push_back(std::move(cue));
    }
    double mainCue = 0.0;
    std::uint8_t manually = 0;
    double initialMainCue = 0.0;
    if (!in.readDouble(mainCue) || !in.readUInt8(manually) || !in.readDouble(initialMainCue))
        throw std::length_error(kWrongCount);

    m_quickCues.swap(cues);
    m_mainCuePosition = mainCue;
    m_mainCuePositionSetManually = manually != 0;
    m_initialMainCuePosition = initialMainCue;
}
