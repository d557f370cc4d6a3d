#include "../deck/decktestsupport.h"
#include "../deck/realtimerender.h"

#include "playback/deck/position/rampdownmodifier.h"
#include "playback/deck/position/scratchmodifier.h"
#include "playback/deck/position/slicermodifier.h"
#include "playback/deck/position/slipmodemodifier.h"

#include "playback/deck/source/directaccesssource.h"

#include "trackdata/readers/fileformats.h"

#include "testsupport/waituntil.h"
#include "ulvo/realtimescope.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

using namespace decktest;

constexpr int kDecks = 4;

// Whether the deck announced a brake, heard on the audio side without
// allocating.
struct BrakeListener {
    explicit BrakeListener(EventManager& events)
        : m_events(events)
    {
        m_events.subscribe(this, &BrakeListener::onRampDown, EventManager::Side::Audio);
    }
    ~BrakeListener() { m_events.unsubscribe(this, &BrakeListener::onRampDown, EventManager::Side::Audio); }
    BrakeListener(const BrakeListener&) = delete;
    BrakeListener& operator=(const BrakeListener&) = delete;

    void onRampDown(RampDownEvents::InRampDown* e)
    {
        if (e->value)
            braked = true;
    }
    bool braked = false;

private:
    EventManager& m_events;
};

TEST(DeckPerformanceRealtime, SlipSlicerScratchAndBrakeOnFourDecksAllocateLockAndLogNothing)
{
    std::vector<std::unique_ptr<TrackDeckDriver>> decks;
    std::vector<std::unique_ptr<BrakeListener>> brakes;
    for (int d = 0; d < kDecks; ++d) {
        decks.push_back(std::make_unique<TrackDeckDriver>(d, kDecks));
        decks.back()->setSampleRate(44100.0);
        ASSERT_TRUE(decks.back()->load(positionTrack(44100 * 60, 44100.0), 120.0, 0.0));
        brakes.push_back(std::make_unique<BrakeListener>(*decks.back()->stack().eventManager()));
        ASSERT_TRUE(decks.back()->setBeat(13.0 + d));
        ASSERT_TRUE(decks.back()->play(true));
        ASSERT_TRUE(decks.back()->setSlipMode(true));
        ASSERT_TRUE(decks.back()->setRampDownTime(0.5));
    }
    (void)renderInScope(decks, 2); // the loads; the ramp times reach the idle side
    for (int d = 0; d < kDecks; ++d) {
        TrackDeckDriver& deck = *decks[static_cast<std::size_t>(d)];
        ASSERT_TRUE(deck.setSlicer(true, d % 2 == 0));
        ASSERT_TRUE(deck.playSlice(d + 2));
        ASSERT_TRUE(deck.scratch(true));
        ASSERT_TRUE(deck.turnPlatter(d % 2 ? -1.5 : 2.0, 1.0));
    }
    const ulvo::RealtimeScope::Counts scratched = renderInScope(decks, 100);
    for (auto& deck : decks) {
        EXPECT_TRUE(deck->stack().slipModeModifier()->inSlipModeAction());
        EXPECT_TRUE(deck->stack().slicerModifier()->active());
        EXPECT_TRUE(deck->stack().scratchModifier()->scratching());
        ASSERT_TRUE(deck->scratch(false));
        ASSERT_TRUE(deck->releaseSlice());
    }
    const ulvo::RealtimeScope::Counts played = renderInScope(decks, 100);
    for (auto& deck : decks) {
        ASSERT_TRUE(deck->setSlicer(false, false));
        ASSERT_TRUE(deck->stop());
    }
    const ulvo::RealtimeScope::Counts braked = renderInScope(decks, 100);
    for (int d = 0; d < kDecks; ++d) {
        EXPECT_EQ(decks[static_cast<std::size_t>(d)]->faults(), 0);
        EXPECT_NE(decks[static_cast<std::size_t>(d)]->stack().rampDownModifier()->rampDownTime(), 0.0);
        EXPECT_TRUE(brakes[static_cast<std::size_t>(d)]->braked) << d << ": the stop glided";
    }
    for (const auto& c : { scratched, played, braked }) {
        EXPECT_EQ(c.allocations, 0);
        EXPECT_EQ(c.frees, 0);
        EXPECT_EQ(c.lockWaits, 0);
        EXPECT_EQ(c.logCalls, 0);
    }
}

// A minute of a stereo sine at 44.1 kHz made by sox, streamed from disk as
// a deck plays it, its start loaded as a controller loads it.
std::shared_ptr<DirectAccessSource> streamedTrack(const QTemporaryDir& folder, int n)
{
    const QString path = folder.filePath(QStringLiteral("track%1.wav").arg(n));
    const QStringList args { "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "60", "sine",
        QString::number(220 * (n + 1)), "vol", "0.5" };
    if (QProcess::execute("sox", args) != 0)
        return nullptr;
    const ulvoFileFormats formats;
    std::shared_ptr<ulvoAudioFormatReader> reader(formats.createAudioReaderFor(path));
    if (!reader)
        return nullptr;
    auto source = std::make_shared<DirectAccessSource>(reader, false, formats.fileFactory());
    if (!testsupport::waitUntil([&] { return source->isMarkerReadyAndRequestIfNeeded(0, 1); }))
        return nullptr;
    return source;
}

TEST(DeckPerformanceRealtime, StreamedDecksPreBufferSlicesAndBrakeWithoutLockingOrAllocating)
{
    if (QStandardPaths::findExecutable("sox").isEmpty())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::vector<std::unique_ptr<TrackDeckDriver>> decks;
    std::vector<std::unique_ptr<BrakeListener>> brakes;
    for (int d = 0; d < kDecks; ++d) {
        const std::shared_ptr<DirectAccessSource> track = streamedTrack(folder, d);
        ASSERT_TRUE(track);
        decks.push_back(std::make_unique<TrackDeckDriver>(d, kDecks));
        decks.back()->setSampleRate(44100.0);
        ASSERT_TRUE(decks.back()->load(track, 120.0, 0.0));
        brakes.push_back(std::make_unique<BrakeListener>(*decks.back()->stack().eventManager()));
        ASSERT_TRUE(decks.back()->setBeat(13.0 + 8 * d));
        ASSERT_TRUE(decks.back()->play(true));
        ASSERT_TRUE(decks.back()->setSlipMode(true));
        ASSERT_TRUE(decks.back()->setRampDownTime(0.5));
    }
    (void)renderInScope(decks, 2); // the loads; the ramp times reach the idle side
    // Running slicers (16 slice starts each) and fixed ones (8), a pad each.
    for (int d = 0; d < kDecks; ++d) {
        TrackDeckDriver& deck = *decks[static_cast<std::size_t>(d)];
        ASSERT_TRUE(deck.setSlicer(true, d % 2 == 0));
        ASSERT_TRUE(deck.playSlice(d + 2));
    }
    const ulvo::RealtimeScope::Counts sliced = renderInScope(decks, 200);
    for (auto& deck : decks) {
        EXPECT_TRUE(deck->stack().slicerModifier()->active());
        ASSERT_TRUE(deck->releaseSlice());
        ASSERT_TRUE(deck->scratch(true));
        ASSERT_TRUE(deck->turnPlatter(1.5, 1.0));
    }
    const ulvo::RealtimeScope::Counts scratched = renderInScope(decks, 100);
    for (auto& deck : decks) {
        ASSERT_TRUE(deck->scratch(false));
        ASSERT_TRUE(deck->setSlicer(false, false));
    }
    const ulvo::RealtimeScope::Counts played = renderInScope(decks, 50);
    for (auto& deck : decks)
        ASSERT_TRUE(deck->stop());
    const ulvo::RealtimeScope::Counts braked = renderInScope(decks, 100);
    for (int d = 0; d < kDecks; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(decks[static_cast<std::size_t>(d)]->faults(), 0);
        EXPECT_TRUE(brakes[static_cast<std::size_t>(d)]->braked) << "the stop glided";
    }
    const bool hooked = ulvo::RealtimeScope::hooksInstalled(
        ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook | ulvo::RealtimeScope::LogHook);
    EXPECT_TRUE(hooked) << "the test build counts allocations, locks and logs";
    for (const auto& c : { sliced, scratched, played, braked }) {
        EXPECT_EQ(c.allocations, 0);
        EXPECT_EQ(c.frees, 0);
        EXPECT_EQ(c.lockWaits, 0);
        EXPECT_EQ(c.logCalls, 0);
    }
    brakes.clear();
}

} // namespace
