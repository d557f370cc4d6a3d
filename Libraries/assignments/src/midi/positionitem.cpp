#include "assignments/positionitem.h"

#include "state/translators/lockfreeringbuffertranslator.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace ulvoAssignments
{
namespace Midi
{
namespace
{

// The feeds alive in the process, one per ring. A ring has one consumer
// however many devices' threads show its deck.
struct FeedRegistry {
    std::mutex mutex;
    std::map<const LockFreeRingBuffer*, std::weak_ptr<PositionRecordFeed>> feeds;
};

FeedRegistry& registry()
{
    static FeedRegistry instance;
    return instance;
}

} // namespace

void PositionInbox::push(const PositionRecord& record)
{
    if (m_count == kCapacity) {
        m_head = (m_head + 1) % kCapacity;
        --m_count;
    }
    m_records[(m_head + m_count) % kCapacity] = record;
    ++m_count;
}

bool PositionInbox::pop(PositionRecord& record)
{
    if (m_count == 0)
        return false;
    record = m_records[m_head];
    m_head = (m_head + 1) % kCapacity;
    --m_count;
    return true;
}

std::shared_ptr<PositionRecordFeed> PositionRecordFeed::forRing(const ulvo::refptr<LockFreeRingBuffer>& ring)
{
    if (!ring)
        return {};
    FeedRegistry& feeds = registry();
    const std::lock_guard<std::mutex> lock(feeds.mutex);
    std::weak_ptr<PositionRecordFeed>& slot = feeds.feeds[ring.get()];
    std::shared_ptr<PositionRecordFeed> feed = slot.lock();
    if (!feed) {
        feed = std::make_shared<PositionRecordFeed>(ring);
        slot = feed;
    }
    return feed;
}

PositionRecordFeed::PositionRecordFeed(ulvo::refptr<LockFreeRingBuffer> ring)
    : m_ring(std::move(ring))
{
}

PositionRecordFeed::~PositionRecordFeed()
{
    FeedRegistry& feeds = registry();
    const std::lock_guard<std::mutex> lock(feeds.mutex);
    const auto found = feeds.feeds.find(m_ring.get());
    // A newer feed of the same ring may already stand in the slot.
    if (found != feeds.feeds.end() && found->second.expired())
        feeds.feeds.erase(found);
}

void PositionRecordFeed::subscribe(PositionInbox* inbox)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (std::find(m_inboxes.begin(), m_inboxes.end(), inbox) == m_inboxes.end())
        m_inboxes.push_back(inbox);
}

void PositionRecordFeed::unsubscribe(PositionInbox* inbox)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_inboxes.erase(std::remove(m_inboxes.begin(), m_inboxes.end(), inbox), m_inboxes.end());
}

void PositionRecordFeed::fanOut()
{
    PositionRecord record;
    // The ring's fill count is read with acquire and lowered with release
    // after the copy, so a record is whole before the producer reuses it.
    while (m_ring->read(&record, sizeof record))
        for (PositionInbox* inbox : m_inboxes)
            inbox->push(record);
}

PositionItem::PositionItem(ulvo::refptr<Property> property, QObject* parent)
    : QObject(parent)
    , m_property(std::move(property))
    , m_inbox(std::make_unique<PositionInbox>())
{
    m_pending.reserve(kMaxPending + 1);
}

PositionItem::~PositionItem()
{
    if (m_feed)
        m_feed->unsubscribe(m_inbox.get());
}

PositionRecordFeed* PositionItem::feed()
{
    if (!m_property)
        return nullptr;
    const ulvo::refptr<Translator> translator = m_property->translator();
    auto* ringTranslator = dynamic_cast<LockFreeRingBufferTranslator*>(translator.get());
    const ulvo::refptr<LockFreeRingBuffer> ring
        = ringTranslator ? ringTranslator->buffer() : ulvo::refptr<LockFreeRingBuffer>();
    if (!ring) {
        if (m_feed)
            m_feed->unsubscribe(m_inbox.get());
        m_feed.reset();
        return nullptr;
    }
    if (!m_feed || m_feed->ring() != ring.get()) {
        if (m_feed)
            m_feed->unsubscribe(m_inbox.get());
        m_feed = PositionRecordFeed::forRing(ring);
        m_feed->subscribe(m_inbox.get());
    }
    return m_feed.get();
}

void PositionItem::update()
{
    update(m_clock.getAbsoluteTime());
}

void PositionItem::update(double now)
{
    PositionRecordFeed* records = feed();
    if (!records)
        return; // Not a ring: nothing to follow.
    bool complete = true;
    records->drainInto(m_inbox.get(), [&](PositionInbox& inbox) { complete = takeRecords(inbox); });
    if (complete)
        interpolate(now);
}

bool PositionItem::takeRecords(PositionInbox& inbox)
{
    PositionRecord record;
    while (inbox.pop(record)) {
        if (m_pending.size() > kMaxPending) {
            // A script that stopped polling jumps to the newest known place.
            m_pending.clear();
            m_currentPosition = static_cast<float>(m_lastPosition);
            m_currentSlipPosition = static_cast<float>(m_lastSlipPosition);
            return false;
        }
        m_pending.push_back(record);
    }
    return true;
}

void PositionItem::interpolate(double now)
{
    if (m_pending.empty()) {
        m_currentPosition = static_cast<float>(m_lastPosition);
        m_currentSlipPosition = static_cast<float>(m_lastSlipPosition);
        return;
    }
    std::ptrdiff_t lastPassed = -1;
    bool inside = false;
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        const PositionRecord& record = m_pending[i];
        const double start = record.startTime;
        const double end = start + record.duration;
        if (now >= start && now <= end) {
            const double f = end > start ? (now - start) / (end - start) : 1.0;
            m_currentPosition = static_cast<float>(record.startPosition * (1.0 - f) + record.endPosition * f);
            m_currentSlipPosition
                = static_cast<float>(record.startSlipPosition * (1.0 - f) + record.endSlipPosition * f);
            inside = true;
            break;
        }
        m_lastPosition = record.endPosition;
        m_lastSlipPosition = record.endSlipPosition;
        if (end < now)
            lastPassed = static_cast<std::ptrdiff_t>(i);
    }
    if (!inside) {
        m_currentPosition = static_cast<float>(m_lastPosition);
        m_currentSlipPosition = static_cast<float>(m_lastSlipPosition);
    }
    if (lastPassed > 0)
        m_pending.erase(m_pending.begin(), m_pending.begin() + lastPassed);
}

} // namespace Midi
} // namespace ulvoAssignments
