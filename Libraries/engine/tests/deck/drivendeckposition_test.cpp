// The position records a playing test deck writes for the waveform views:
// one per block in which the position moved, contiguous, none while the deck
// stands, and written without allocating, locking or logging while a reader
// drains them on another thread.

#include "decktestsupport.h"

#include "state/translators/lockfreeringbuffer.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

using namespace decktest;

constexpr unsigned int kBlock = 1024;
constexpr unsigned int kRate = 44100;

} // namespace

TEST(TestDeckPosition, APlayingDeckWritesContiguousRecordsWhileAReaderPolls)
{
    ASSERT_TRUE(ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook));
    ulvoNullAudioDevice device(ulvoNullAudioDevice::kDefaultName, 2, 0, true);
    const ulvo::refptr<TestDeck> deck(new TestDeck(0, 1));
    deck->setSampleRate(kRate);
    const ulvo::refptr<LockFreeRingBuffer> ring(new LockFreeRingBuffer(64 * sizeof(WaveformPositionRecord)));
    deck->setWaveformPositionRing(ring);
    DeckCallback callback({ deck.get() });
    ASSERT_TRUE(device.setSampleRate(kRate) && device.setBufferSize(kBlock));
    device.setCallback(&callback);
    ASSERT_TRUE(device.start());
    ASSERT_TRUE(deck->load(positionTrack(kRate * 30, kRate), 120.0, 0.0));
    ASSERT_TRUE(deck->setTempo(120.0));

    // Standing: one record of where it stands, then none.
    ASSERT_TRUE(device.renderOffline(8));
    deck->idle();
    EXPECT_EQ(ring->fill(), sizeof(WaveformPositionRecord));
    WaveformPositionRecord standing;
    ASSERT_TRUE(ring->read(&standing, sizeof standing));
    EXPECT_EQ(standing.fromPosition, standing.toPosition);

    ASSERT_TRUE(deck->play(true));
    std::atomic<bool> done { false };
    std::vector<WaveformPositionRecord> read;
    read.reserve(4096);
    std::thread reader([&] {
        WaveformPositionRecord r;
        while (!done.load() || ring->fill() > 0) {
            if (ring->read(&r, sizeof r))
                read.push_back(r);
            else
                std::this_thread::yield();
        }
    });
    for (int b = 0; b < 400; ++b) {
        // The reader keeps up: the ring never drops a record.
        while (ring->fill() + sizeof(WaveformPositionRecord) > ring->capacity())
            std::this_thread::yield();
        ASSERT_TRUE(device.renderOffline(1));
        if (b % 3 == 0)
            deck->idle();
    }
    done = true;
    reader.join();
    device.stop();
    device.setCallback(nullptr);

    EXPECT_EQ(ring->droppedCount(), 0u);
    ASSERT_GE(read.size(), 390u);
    long gaps = 0;
    for (std::size_t i = 1; i < read.size(); ++i)
        gaps += read[i].fromPosition != read[i - 1].toPosition ? 1 : 0;
    EXPECT_EQ(gaps, 0) << "each record starts where the last ended";
    const WaveformPositionRecord& last = read.back();
    EXPECT_NEAR(last.toPosition - last.fromPosition, kBlock, 1e-6) << "one file frame per output frame";
    EXPECT_DOUBLE_EQ(last.duration, kBlock / 44100.0);
    EXPECT_GT(last.time, read.front().time);
    const ulvo::RealtimeScope::Counts counts = device.realtimeCounts();
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
}

TEST(TestDeckPosition, ARecordLastsItsFramesAtTheDecksSampleRate)
{
    for (const unsigned int rate : { 44100u, 48000u }) {
        ulvoNullAudioDevice device(ulvoNullAudioDevice::kDefaultName, 2, 0, true);
        const ulvo::refptr<TestDeck> deck(new TestDeck(0, 1));
        deck->setSampleRate(rate);
        const ulvo::refptr<LockFreeRingBuffer> ring(new LockFreeRingBuffer(64 * sizeof(WaveformPositionRecord)));
        deck->setWaveformPositionRing(ring);
        DeckCallback callback({ deck.get() });
        ASSERT_TRUE(device.setSampleRate(rate) && device.setBufferSize(kBlock)) << rate;
        device.setCallback(&callback);
        ASSERT_TRUE(device.start()) << rate;
        ASSERT_TRUE(deck->load(positionTrack(rate * 10, rate), 120.0, 0.0)) << rate;
        ASSERT_TRUE(deck->setTempo(120.0));
        ASSERT_TRUE(deck->play(true));
        ASSERT_TRUE(device.renderOffline(4)) << rate;
        device.stop();
        device.setCallback(nullptr);
        WaveformPositionRecord r;
        WaveformPositionRecord last;
        int records = 0;
        while (ring->read(&r, sizeof r)) {
            last = r;
            ++records;
        }
        ASSERT_GT(records, 0) << rate;
        EXPECT_DOUBLE_EQ(last.duration, static_cast<double>(kBlock) / rate) << rate;
    }
}
