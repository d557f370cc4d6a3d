#include "PositionAnimationNode.h"

#include "WaveFormPositionItem.h"

#include "state/statemap.h"
#include "state/translators/lockfreeringbuffertranslator.h"

PositionAnimationNode::PositionAnimationNode()
{
    setFlag(UsePreprocess);
    m_records.reserve(kMaxRecords);
}

PositionAnimationNode::~PositionAnimationNode()
{
    if (!m_link)
        return;
    const std::lock_guard<std::mutex> lock(m_link->mutex);
    if (m_link->item)
        m_link->item->nodeDestroyed(this);
}

ulvo::refptr<LockFreeRingBuffer> PositionAnimationNode::ringOf(Property* property)
{
    if (!property)
        return {};
    const ulvo::refptr<Translator> translator = property->translator();
    auto* ring = qobject_cast<LockFreeRingBufferTranslator*>(translator.get());
    return ring ? ring->buffer() : ulvo::refptr<LockFreeRingBuffer>();
}

void PositionAnimationNode::preprocess()
{
    const bool moved = preprocessAt(m_clock.getAbsoluteTime());
    if (!moved || !m_link)
        return;
    const std::lock_guard<std::mutex> lock(m_link->mutex);
    if (m_link->item)
        m_link->item->nodeMoved();
}

bool PositionAnimationNode::drain()
{
    LockFreeRingBuffer* const buffer = m_ring.get();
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
