#pragma once
// A deck's playback position as a mapping script polls it. The track deck
// appends one 48-byte record per rendered block to the lock-free ring of
// "/Private/Deck<n>/MidiSamplePosition"; a PositionItem drains the records
// and interpolates the position for "now" on the host's monotonic clock.
//
// The ring has exactly one consumer: a PositionRecordFeed per ring, shared
// by every item over it (in any device's MIDI thread), reads the ring and
// fans each record out to every item's inbox, so two items never split the
// stream between them.

#include "state/property.h"
#include "state/statemap.h"

#include "ulvo/lockfreeringbuffer.h"
#include "ulvo/refcounted.h"
#include "ulvo/timing.h"

#include <QObject>

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace ulvoAssignments
{
namespace Midi
{

// Six doubles in host byte order, no padding.
struct PositionRecord {
    double startPosition = 0.0;
    double endPosition = 0.0;
    double startSlipPosition = 0.0;
    double endSlipPosition = 0.0;
    double duration = 0.0; // seconds
    double startTime = 0.0; // host monotonic seconds
};
static_assert(sizeof(PositionRecord) == 48, "the deck writes 48-byte records");

class PositionRecordFeed;

// One reader's records as the feed hands them on; bounded, the oldest go
// first when a reader falls behind.
class PositionInbox
{
public:
    static constexpr std::size_t kCapacity = 1024;

    void push(const PositionRecord& record);
    bool pop(PositionRecord& record);
    std::size_t size() const { return m_count; }

private:
    std::array<PositionRecord, kCapacity> m_records {};
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};

// The one consumer of one ring. Readers of any thread call drainInto, which
// takes every record now in the ring and hands it to every subscribed inbox.
class PositionRecordFeed
{
public:
    // The feed of the ring, made on first request; the same feed for every
    // caller while any holds it.
    static std::shared_ptr<PositionRecordFeed> forRing(const ulvo::refptr<LockFreeRingBuffer>& ring);

    explicit PositionRecordFeed(ulvo::refptr<LockFreeRingBuffer> ring);
    ~PositionRecordFeed();
    PositionRecordFeed(const PositionRecordFeed&) = delete;
    PositionRecordFeed& operator=(const PositionRecordFeed&) = delete;

    const LockFreeRingBuffer* ring() const { return m_ring.get(); }
    void subscribe(PositionInbox* inbox);
    void unsubscribe(PositionInbox* inbox);
    // Moves the ring's records into every inbox, then `take` pops the
    // caller's own under the same lock.
    template <class Take> void drainInto(PositionInbox* inbox, Take&& take)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        fanOut();
        take(*inbox);
    }

private:
    void fanOut();

    const ulvo::refptr<LockFreeRingBuffer> m_ring;
    std::mutex m_mutex;
    std::vector<PositionInbox*> m_inboxes;
};

class PositionItem : public QObject
{
    Q_OBJECT
public:
    static constexpr std::size_t kMaxPending = 100;

    // `property` may be null; the item then keeps its positions.
    explicit PositionItem(ulvo::refptr<Property> property, QObject* parent = nullptr);
    ~PositionItem() override;

    // update for a given "now" in host seconds (the slot reads the clock).
    void update(double now);
    std::size_t pendingCount() const { return m_pending.size(); }

public slots:
    void update();
    float currentPosition() const { return m_currentPosition; }
    float currentSlipPosition() const { return m_currentSlipPosition; }

private:
    // The feed of the property's current ring; null without a ring.
    PositionRecordFeed* feed();
    // Takes records from the inbox by the 100-record rule; false when the
    // backlog was dropped and update must end.
    bool takeRecords(PositionInbox& inbox);
    void interpolate(double now);

    const ulvo::refptr<Property> m_property;
    std::shared_ptr<PositionRecordFeed> m_feed;
    std::unique_ptr<PositionInbox> m_inbox;
    float m_currentPosition = 0.0f;
    float m_currentSlipPosition = 0.0f;
    double m_lastPosition = 0.0;
    double m_lastSlipPosition = 0.0;
    HighPerformanceTimer m_clock;
    std::vector<PositionRecord> m_pending;
};

} // namespace Midi
} // namespace ulvoAssignments
