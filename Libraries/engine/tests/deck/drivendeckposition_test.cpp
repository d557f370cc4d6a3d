// The position records a playing track deck writes for the waveform views
// ("/Private/Deck1/SamplePosition"): one per block in which the position
// moved, contiguous, none while the deck stands, and written without
// allocating, locking or logging while a reader drains them on another
// thread.

#include "decktestsupport.h"

#include "engine/deck/waveformpositionrecord.h"
#include "engine/timer/vantortimer.h"

#include "state/statemap.h"
#include "ulvo/lockfreeringbuffer.h"
#include "state/translators/lockfreeringbuffertranslator.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

using namespace decktest;

constexpr unsigned int kBlock = 1024;
constexpr unsigned int kRate = 44100;

static_assert(sizeof(WaveformPositionRecord) == TrackDeckPositionRecord::kSize, "the views read the deck's records");

// One driven deck over a state map that holds its position ring (64
// records), the ring handed to the deck's audio side, and the host clock
// stamped at each block's start as the engine stamps it.
class PositionRig : public ulvoDeviceCallback
{
public:
    explicit PositionRig(unsigned int rate)
    {
        map->captureIdleThreadId();
        map->registerProperty("/Private/Deck1/SamplePosition",
            LockFreeRingBufferTranslator::createInitialState(64 * sizeof(WaveformPositionRecord)), false);
        TrackDeckDriver::Setup setup;
        setup.map = map;
        setup.timer = &timer;
        driver = std::make_unique<TrackDeckDriver>(0, 1, setup);
        driver->setSampleRate(rate);
        // The idle step hands the ring to the audio side.
        driver->idle();
        const ulvo::refptr<Translator> t = map->getProperty("/Private/Deck1/SamplePosition")->translator();
        auto* translator = qobject_cast<LockFreeRingBufferTranslator*>(t.get());
        ring = translator ? translator->buffer() : ulvo::refptr<LockFreeRingBuffer>();
        m_callback = std::make_unique<DeckCallback>(std::vector<TrackDeck*> { &driver->deck() });
    }
    void audio(ulvoAudioDevice* device, int inputs, float** in, int outputs, float** buffers, int frames) override
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        timer.setAbsoluteTimeAtRenderStartInNanoSeconds(
            std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        m_callback->audio(device, inputs, in, outputs, buffers, frames);
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }

    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    VantorTimer timer;
    std::unique_ptr<TrackDeckDriver> driver;
    ulvo::refptr<LockFreeRingBuffer> ring;

private:
    std::unique_ptr<DeckCallback> m_callback;
};

} // namespace

TEST(DrivenDeckPosition, APlayingDeckWritesContiguousRecordsWhileAReaderPolls)
{
    ASSERT_TRUE(ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook));
    ulvoNullAudioDevice device(ulvoNullAudioDevice::kDefaultName, 2, 0, true);
    PositionRig rig(kRate);
    TrackDeckDriver* const deck = rig.driver.get();
    const ulvo::refptr<LockFreeRingBuffer> ring = rig.ring;
    ASSERT_TRUE(ring);
    ASSERT_TRUE(device.setSampleRate(kRate) && device.setBufferSize(kBlock));
    device.setCallback(&rig);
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

// The views count a record's frames at 44.1 kHz whatever the deck's rate
// (its duration is frames / 44100 s), as the program's deck writes it.
TEST(DrivenDeckPosition, ARecordCountsItsFramesAt44100HzWhateverTheDecksRate)
{
    for (const unsigned int rate : { 44100u, 48000u }) {
        ulvoNullAudioDevice device(ulvoNullAudioDevice::kDefaultName, 2, 0, true);
        PositionRig rig(rate);
        TrackDeckDriver* const deck = rig.driver.get();
        const ulvo::refptr<LockFreeRingBuffer> ring = rig.ring;
        ASSERT_TRUE(ring) << rate;
        ASSERT_TRUE(device.setSampleRate(rate) && device.setBufferSize(kBlock)) << rate;
        device.setCallback(&rig);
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
        EXPECT_DOUBLE_EQ(last.duration, static_cast<double>(kBlock) / 44100.0) << rate;
    }
}
