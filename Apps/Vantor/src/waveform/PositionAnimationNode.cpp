#include "PositionAnimationNode.h"

#include "state/statemap.h"
#include "state/translators/lockfreeringbuffertranslator.h"

PositionAnimationNode::PositionAnimationNode()
{
    setFlag(UsePreprocess);
    m_records.reserve(kMaxRecords);
}

PositionAnimationNode::~PositionAnimationNode()
{
    if (m_onDestroyed)
        m_onDestroyed();
}

void PositionAnimationNode::setProperty(Property* property)
{
    m_property = ulvo::refptr<Property>(property);
}

void PositionAnimationNode::preprocess()
{
    const bool moved = preprocessAt(m_clock.getAbsoluteTime());
    if (moved && m_onMoved)
        m_onMoved();
}

bool PositionAnimationNode::drain()
{
    if (!m_property)
        return false;
    const ulvo::refptr<Translator> translator = m_property->translator();
    auto* ring = qobject_cast<LockFreeRingBufferTranslator*>(translator.get());
    if (!ring)
        return false;
    const ulvo::refptr<LockFreeRingBuffer> buffer = ring->buffer();
    if (!buffer)
        return false;
    bool arrived = false;
    WaveformPositionRecord record;
    while (buffer->read(&record, sizeof record)) {
        arrived = true;
        if (m_records.size() >= kMaxRecords) {
            // A stalled frame left a backlog: drop what is kept and this
            // record, stay at the last known place; the rest of the ring
            // waits for the next frame.
            m_records.clear();
            m_position = static_cast<float>(m_lastPosition);
            m_slipPosition = static_cast<float>(m_lastSlipPosition);
            return arrived;
        }
        m_records.push_back(record);
    }
    return arrived;
}

void PositionAnimationNode::takeFlags(const WaveformPositionRecord& record)
{
    m_loopRollEnabled = record.loopRollEnabled;
    m_loopRollStart = static_cast<float>(record.loopRollStart);
    m_loopRollEnd = static_cast<float>(record.loopRollEnd);
    m_slipModeActive = record.slipModeActive;
    m_inSliceAction = record.inSliceAction;
}

bool PositionAnimationNode::preprocessAt(double now)
{
    const bool arrived = drain();
    std::ptrdiff_t lastElapsed = -1;
    bool inside = false;
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        const WaveformPositionRecord& r = m_records[i];
        const double end = r.time + r.duration;
        if (now > end)
            lastElapsed = static_cast<std::ptrdiff_t>(i);
        if (r.time <= now && now <= end && end > r.time) {
            takeFlags(r);
            const double t = (now - r.time) / (end - r.time);
            m_position = static_cast<float>(r.fromPosition * (1.0 - t) + r.toPosition * t);
            m_slipPosition = static_cast<float>(r.slipFrom * (1.0 - t) + r.slipTo * t);
            inside = true;
            break;
        }
        m_lastPosition = r.toPosition;
        m_lastSlipPosition = r.slipTo;
    }
    if (!inside) {
        if (!m_records.empty())
            takeFlags(m_records.back());
        m_position = static_cast<float>(m_lastPosition);
        m_slipPosition = static_cast<float>(m_lastSlipPosition);
    }
    if (lastElapsed > 0)
        m_records.erase(m_records.begin(), m_records.begin() + lastElapsed);
    return arrived;
}
