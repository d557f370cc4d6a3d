// The lock-free record ring and its translator.

#include "testsupport/logcapture.h"
#include "translatorfixture.h"

#include "state/translators/lockfreeringbuffertranslator.h"

#include <array>
#include <atomic>
#include <cstring>
#include <thread>

using namespace statetest;

namespace
{

constexpr std::size_t kRecord = 72;
using Record = std::array<std::uint64_t, kRecord / 8>;
static_assert(sizeof(Record) == kRecord);

constexpr std::uint64_t kMix = 0x9e3779b97f4a7c15ull;

// Word 0 is the sequence number; every other word derives from it.
Record record(std::uint64_t sequence)
{
    Record r;
    r[0] = sequence;
    for (std::size_t i = 1; i < r.size(); ++i)
        r[i] = sequence * kMix + i;
    return r;
}

bool intact(const Record& r)
{
    return r == record(r[0]);
}

struct RingTest : ::testing::Test {
    TranslatorFixture<LockFreeRingBufferTranslator> f { LockFreeRingBufferTranslator::createInitialState(3600),
        "/Private/Deck1/SamplePosition" };
    LockFreeRingBufferTranslator* translator() { return f.translator(); }
};

} // namespace

TEST_F(RingTest, TheStateAsksForARingThatTheTranslatorOwns)
{
    ASSERT_NE(translator(), nullptr);
    EXPECT_EQ(f.state().type(), 24);
    EXPECT_EQ(f.state().size(), 8) << "a size, never an address";
    const ulvo::refptr<LockFreeRingBuffer> ring = translator()->buffer();
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->capacity(), 3600u);
    EXPECT_EQ(ring->fill(), 0u);
    EXPECT_EQ(ring->writeOffset(), 0u);
    EXPECT_EQ(ring->readOffset(), 0u);
}

TEST_F(RingTest, HoldsExactlyWhatFitsAndCountsDrops)
{
    const ulvo::refptr<LockFreeRingBuffer> ring = translator()->buffer();
    for (std::uint64_t i = 0; i < 50; ++i) {
        const Record r = record(i);
        EXPECT_TRUE(ring->write(r.data(), kRecord)) << i;
    }
    EXPECT_EQ(ring->fill(), 3600u);
    const Record extra = record(50);
    EXPECT_FALSE(ring->write(extra.data(), kRecord));
    EXPECT_EQ(ring->droppedCount(), 1u);

    Record out {};
    ASSERT_TRUE(ring->read(out.data(), kRecord));
    EXPECT_EQ(out, record(0));
    EXPECT_TRUE(ring->write(extra.data(), kRecord)) << "room again once the consumer read";
    for (std::uint64_t i = 1; i <= 50; ++i) {
        ASSERT_TRUE(ring->read(out.data(), kRecord));
        EXPECT_EQ(out, record(i));
    }
    EXPECT_FALSE(ring->read(out.data(), kRecord)) << "empty";
    EXPECT_EQ(ring->fill(), 0u);
}

TEST(LockFreeRingBuffer, ARecordAcrossTheEndComesBackWhole)
{
    ulvo::refptr<LockFreeRingBuffer> ring(new LockFreeRingBuffer(100));
    Record out {};
    for (std::uint64_t i = 0; i < 5; ++i) {
        const Record r = record(i);
        ASSERT_TRUE(ring->write(r.data(), kRecord));
        EXPECT_EQ(ring->writeOffset(), ((i + 1) * kRecord) % 100);
        ASSERT_TRUE(ring->read(out.data(), kRecord));
        EXPECT_EQ(out, r);
        EXPECT_EQ(ring->readOffset(), ring->writeOffset());
    }
}

TEST(LockFreeRingBuffer, RefusesRecordsItCanNeverHold)
{
    const char bytes[16] = {};
    char out[16];
    ulvo::refptr<LockFreeRingBuffer> empty(new LockFreeRingBuffer(0));
    EXPECT_FALSE(empty->write(bytes, 8));
    EXPECT_FALSE(empty->read(out, 8));
    ulvo::refptr<LockFreeRingBuffer> small(new LockFreeRingBuffer(8));
    EXPECT_FALSE(small->write(bytes, 16));
    EXPECT_FALSE(small->write(bytes, 0));
    EXPECT_EQ(small->droppedCount(), 1u);
    EXPECT_TRUE(small->write(bytes, 8));
    EXPECT_FALSE(small->read(out, 16)) << "never more than was written";
}

TEST(LockFreeRingBuffer, AMillionRecordsWithAConcurrentConsumer)
{
    constexpr std::uint64_t kCount = 1000000;
    ulvo::refptr<LockFreeRingBuffer> ring(new LockFreeRingBuffer(3600));
    std::atomic<bool> producing { true };
    std::uint64_t received = 0;
    std::uint64_t corrupt = 0;
    std::uint64_t outOfOrder = 0;

    std::thread consumer([&] {
        Record r {};
        std::int64_t last = -1;
        for (;;) {
            const bool done = !producing.load(std::memory_order_acquire);
            while (ring->read(r.data(), kRecord)) {
                ++received;
                corrupt += intact(r) ? 0 : 1;
                outOfOrder += static_cast<std::int64_t>(r[0]) > last ? 0 : 1;
                last = static_cast<std::int64_t>(r[0]);
            }
            if (done)
                return;
            std::this_thread::yield();
        }
    });

    std::uint64_t dropped = 0;
    for (std::uint64_t i = 0; i < kCount; ++i) {
        const Record r = record(i);
        dropped += ring->write(r.data(), kRecord) ? 0 : 1;
    }
    producing.store(false, std::memory_order_release);
    consumer.join();

    EXPECT_EQ(corrupt, 0u);
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(received + dropped, kCount);
    EXPECT_EQ(ring->droppedCount(), dropped);
    EXPECT_EQ(ring->fill(), 0u);
}

TEST(LockFreeRingBuffer, EveryRecordArrivesWhenTheProducerWaitsForRoom)
{
    constexpr std::uint64_t kCount = 200000;
    ulvo::refptr<LockFreeRingBuffer> ring(new LockFreeRingBuffer(3600));
    std::thread consumer([&] {
        Record r {};
        std::uint64_t next = 0;
        while (next < kCount) {
            if (!ring->read(r.data(), kRecord)) {
                std::this_thread::yield();
                continue;
            }
            ASSERT_EQ(r, record(next));
            ++next;
        }
    });
    for (std::uint64_t i = 0; i < kCount; ++i) {
        const Record r = record(i);
        while (!ring->write(r.data(), kRecord))
            std::this_thread::yield();
    }
    consumer.join();
    EXPECT_EQ(ring->fill(), 0u);
}

TEST_F(RingTest, SignalObserversTellsOnceAndKeepsTheRing)
{
    const ulvo::refptr<LockFreeRingBuffer> ring = translator()->buffer();
    const Record r = record(1);
    ring->write(r.data(), kRecord);
    int changed = 0;
    QObject::connect(translator(), &LockFreeRingBufferTranslator::changed, [&] { ++changed; });

    translator()->signalObservers();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(f.sent(), 1) << "observers are told";
    EXPECT_EQ(translator()->buffer().get(), ring.get());
    EXPECT_EQ(ring->fill(), kRecord);
    EXPECT_EQ(ring->writeOffset(), kRecord);
    EXPECT_EQ(ring->readOffset(), 0u);
}

TEST_F(RingTest, ANewRingStateGetsANewRingWhileTheOldOneLivesOnForItsUsers)
{
    const ulvo::refptr<LockFreeRingBuffer> old = translator()->buffer();
    const Record r = record(7);
    old->write(r.data(), kRecord);

    f.property->set(LockFreeRingBufferTranslator::createInitialState(144), true);
    const ulvo::refptr<LockFreeRingBuffer> fresh = translator()->buffer();
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh.get(), old.get());
    EXPECT_EQ(fresh->capacity(), 144u);

    Record out {};
    ASSERT_TRUE(old->read(out.data(), kRecord)) << "the producer's ring is still usable";
    EXPECT_EQ(out, r);

    f.property->replace(State(8, "\0\1", 2), false);
    EXPECT_EQ(f.property->stateType(), 8);
    EXPECT_TRUE(old->write(r.data(), kRecord)) << "a property of another type leaves held rings alone";
}

TEST(LockFreeRingBufferTranslator, BadOrHugeRingStatesGiveSafeRings)
{
    DebugLines debug;
    ulvo::refptr<StateMap> map = makeMap();
    const struct {
        State state;
        std::size_t capacity;
    } cases[] = {
        { State(24, "\1\2", 2), 0 },
        { State(24, 0), 0 },
        { LockFreeRingBufferTranslator::createInitialState(std::size_t(1) << 40),
            LockFreeRingBufferTranslator::kMaxCapacity },
    };
    for (const auto& c : cases) {
        LogCapture log;
        ulvo::refptr<LockFreeRingBufferTranslator> translator
            = detached<LockFreeRingBufferTranslator>(map.get(), c.state);
        ASSERT_TRUE(translator->buffer());
        EXPECT_EQ(translator->buffer()->capacity(), c.capacity);
        const Record r = record(0);
        EXPECT_EQ(translator->buffer()->write(r.data(), kRecord), c.capacity >= kRecord);
    }
}

TEST(LockFreeRingBufferTranslator, PeersCannotHandInRingStates)
{
    CapturingWriter writer;
    ulvo::refptr<StateMap> sender = makeMap(&writer);
    sender->registerProperty("/Private/Ring", LockFreeRingBufferTranslator::createInitialState(3600), false);
    ASSERT_FALSE(writer.messages.empty());

    ulvo::refptr<StateMap> receiver = makeMap();
    MessageHandler handler;
    handler.setProtocol(new MessageHandler::LengthPrefixedProtocol);
    receiver->setMessageHandlers({ &handler });
    LogCapture log;
    for (const QByteArray& message : writer.messages)
        handler.write(message.constData(), message.size());
    receiver->process();

    const ulvo::refptr<Property> received = receiver->findProperty("/Private/Ring");
    EXPECT_TRUE(!received || received->stateType() != 24);
    EXPECT_TRUE(log.contains("Refused a process-local state"));
}

TEST_F(RingTest, JsonIsRefusedWithAWarningAndTheProgramGoesOn)
{
    LogCapture log;
    QJsonObject json;
    translator()->toJson(json, f.state());
    translator()->fromJson(QJsonObject { { "capacity", 5 } });
    EXPECT_TRUE(json.isEmpty());
    EXPECT_EQ(f.sent(), 0);
    EXPECT_EQ(translator()->buffer()->capacity(), 3600u);
    EXPECT_TRUE(log.contains("LockFreeRingBufferTranslator::toJson()  was not implemented properly"));
    EXPECT_TRUE(log.contains("LockFreeRingBufferTranslator::fromJson()  was not implemented properly"));
}
