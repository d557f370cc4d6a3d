// The deck waveform's position: records drained from the deck's ring and
// interpolated at the host time, the backlog bound, and the item without a
// node; a producer thread writing at the audio block cadence stays clean.

#include "waveform/PositionAnimationNode.h"
#include "waveform/WaveFormPositionItem.h"

#include "positionring.h"

#include "state/bindings/qobjproperty.h"
#include "state/translators/lockfreeringbuffertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>
#include <thread>

namespace
{

bool write(const PositionRing& ring, const WaveformPositionRecord& r)
{
    return ring.buffer()->write(&r, sizeof r);
}

WaveformPositionRecord record(double from, double to, double time, double duration = 0.01)
{
    WaveformPositionRecord r;
    r.fromPosition = from;
    r.toPosition = to;
    r.duration = duration;
    r.slipFrom = from + 10;
    r.slipTo = to + 10;
    r.time = time;
    return r;
}

} // namespace

TEST(WaveformPosition, InterpolatesAtTheHostTime)
{
    constexpr double T = 500.0;
    struct Case {
        const char* what;
        double now;
        float position;
        float slip;
    };
    const Case cases[] = {
        { "half way through the block", T + 0.005, 1220.5f, 1230.5f },
        { "at the block's start", T, 1000.0f, 1010.0f },
        { "at the block's end", T + 0.01, 1441.0f, 1451.0f },
        { "after every record: the newest's end", T + 1.0, 1441.0f, 1451.0f },
        { "before every record: the newest's end too", T - 1.0, 1441.0f, 1451.0f },
    };
    for (const Case& c : cases) {
        PositionRing ring;
        PositionAnimationNode node;
        node.setRing(ring.buffer());
        WaveformPositionRecord r = record(1000, 1441, T);
        r.loopRollEnabled = true;
        r.loopRollStart = 900;
        r.loopRollEnd = 1900;
        r.slipModeActive = true;
        ASSERT_TRUE(write(ring, r));
        EXPECT_TRUE(node.preprocessAt(c.now)) << c.what;
        EXPECT_FLOAT_EQ(node.position(), c.position) << c.what;
        EXPECT_FLOAT_EQ(node.slipPosition(), c.slip) << c.what;
        EXPECT_TRUE(node.loopRollEnabled()) << c.what;
        EXPECT_FLOAT_EQ(node.loopRollEnd(), 1900.0f) << c.what;
        EXPECT_TRUE(node.slipModeActive()) << c.what;
    }
}

TEST(WaveformPosition, WalksSeveralRecordsAndKeepsTheLastElapsed)
{
    PositionRing ring;
    PositionAnimationNode node;
    node.setRing(ring.buffer());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(write(ring, record(1000.0 + 441 * i, 1441.0 + 441 * i, 10.0 + 0.01 * i)));
    node.preprocessAt(10.035);
    EXPECT_FLOAT_EQ(node.position(), 1000.0f + 441 * 3 + 220.5f);
    EXPECT_EQ(node.recordCount(), 3u) << "the last elapsed record stays, older ones go";
    EXPECT_FALSE(node.preprocessAt(10.045)) << "no new records";
    EXPECT_FLOAT_EQ(node.position(), 1000.0f + 441 * 4 + 220.5f);
}

TEST(WaveformPosition, TheItemReadsTruncatedValuesAndZeroWithoutANode)
{
    WaveFormPositionItem item;
    EXPECT_EQ(item.currentPosition(), 0);
    EXPECT_EQ(item.currentSlipPosition(), 0);
    EXPECT_FALSE(item.slipModeActive());
    EXPECT_FALSE(item.isLoopRollEnabled());
    EXPECT_EQ(item.node(), nullptr);
}

TEST(WaveformPosition, NoRecordsEverLeaveEverythingAtZero)
{
    PositionRing ring;
    PositionAnimationNode node;
    node.setRing(ring.buffer());
    node.preprocessAt(1.0);
    EXPECT_EQ(node.position(), 0.0f);
    EXPECT_EQ(node.slipPosition(), 0.0f);
    EXPECT_FALSE(node.loopRollEnabled());
    EXPECT_FALSE(node.slipModeActive());
    EXPECT_FALSE(node.inSliceAction());
}

TEST(WaveformPosition, BadInputsLeaveThePositionAlone)
{
    // A property of another kind, none, and a block of no length.
    ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
    map->captureIdleThreadId();
    ulvo::refptr<Property> other = map->registerProperty(
        "/Private/Deck1/Other", NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0, 1, 0, "%f", 0), false);
    PositionAnimationNode node;
    node.setRing(PositionAnimationNode::ringOf(other.get()));
    EXPECT_FALSE(node.preprocessAt(1.0));
    node.setRing(PositionAnimationNode::ringOf(nullptr));
    EXPECT_FALSE(node.preprocessAt(1.0));
    EXPECT_EQ(node.position(), 0.0f);

    PositionRing ring;
    node.setRing(ring.buffer());
    ASSERT_TRUE(write(ring, record(100, 200, 5.0, 0.0)));
    node.preprocessAt(5.0);
    EXPECT_FLOAT_EQ(node.position(), 200.0f) << "a block of no length is not divided by";
}

TEST(WaveformPosition, ABacklogOf300RecordsIsWorkedOffWithoutGrowing)
{
    PositionRing ring;
    PositionAnimationNode node;
    node.setRing(ring.buffer());
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(write(ring, record(441.0 * i, 441.0 * (i + 1), 0.01 * i)));
    node.preprocessAt(100.0);
    EXPECT_EQ(node.recordCount(), 0u) << "the 102nd record empties the array";
    EXPECT_EQ(ring.buffer()->fill(), (300u - 102u) * sizeof(WaveformPositionRecord));
    node.preprocessAt(100.0);
    node.preprocessAt(100.0);
    EXPECT_EQ(ring.buffer()->fill(), 0u);
    EXPECT_LE(node.recordCount(), PositionAnimationNode::kMaxRecords);
    EXPECT_FLOAT_EQ(node.position(), 441.0f * 300) << "the newest record's end once worked off";
}

TEST(WaveformPosition, AProducerAtTheBlockCadenceStaysRealtimeClean)
{
    ASSERT_TRUE(ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook));
    PositionRing ring(64);
    PositionAnimationNode node;
    node.setRing(ring.buffer());
    QSignalSpy changed(qobject_cast<LockFreeRingBufferTranslator*>(ring.property->translator().get()),
        &LockFreeRingBufferTranslator::changed);
    const ulvo::refptr<LockFreeRingBuffer> buffer = ring.buffer();
    constexpr int kBlocks = 2000;
    std::atomic<int> written { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread producer([&] {
        ulvo::RealtimeScope scope;
        for (int i = 0; i < kBlocks;) {
            const WaveformPositionRecord r
                = record(1024.0 * i, 1024.0 * (i + 1), 1.0 + i * 1024.0 / 44100.0, 1024.0 / 44100.0);
            if (buffer->write(&r, sizeof r)) {
                ++i;
                written.store(i, std::memory_order_release);
            } else {
                std::this_thread::yield();
            }
        }
        counts = scope.counts();
    });
    while (written.load(std::memory_order_acquire) < kBlocks || buffer->fill() > 0)
        node.preprocessAt(1e9);
    producer.join();
    node.preprocessAt(1e9);
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits";
    EXPECT_FLOAT_EQ(node.position(), 1024.0f * kBlocks);
    EXPECT_EQ(changed.count(), 0) << "nothing is signalled per block";
}
