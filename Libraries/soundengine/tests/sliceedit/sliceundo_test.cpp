// The slice sequencer's undo as the editor sees it: quick edits merging
// into one step by the history's clock (stepped by the test, never slept),
// the model handed over as data 87 and one history per variation; edits
// that must refuse their input; identical variations from one seed and the
// browser back to the base; and the editor working while the audio thread
// plays.
#include "seqchainrig.h"
#include "soundengine/parts/sequencers/slicesequencer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace sliceundotest
{

using Seq = SliceSequencer;

class Sink : public qkDSP
{
public:
    Sink()
        : qkDSP(nullptr, nullptr)
    {
    }
    using qkDSP::midi;
    long midi(const unsigned char*) override { return 1; }
};

using Rig = seqsupport::ChainRig<Seq, Sink>;

Seq::SlicePhrase phraseOf(std::initializer_list<float> beats, float loopEnd = 4.0f)
{
    Seq::SlicePhrase phrase;
    phrase.loopEnd = loopEnd;
    for (const float beat : beats) {
        Seq::SliceEvent e = Seq::defaultEvent();
        e.position = beat;
        e.slice = phrase.numEvents;
        phrase.events[static_cast<std::size_t>(phrase.numEvents++)] = e;
    }
    return phrase;
}

void load(Seq& seq, const Seq::SlicePhrase& phrase, int variation = 0)
{
    std::vector<unsigned char> chunk(Seq::kMaxVariationChunk);
    chunk.resize(static_cast<std::size_t>(Seq::writeVariationChunk(phrase, chunk.data())));
    ASSERT_TRUE(seq.setData(Seq::kVariation1 + variation, chunk.data(), static_cast<long>(chunk.size())));
}

std::vector<unsigned char> record(
    std::int32_t command, std::int32_t index, float value, float second, std::int32_t flags)
{
    std::vector<unsigned char> out(Seq::kEditRecordBytes);
    std::memcpy(out.data(), &command, 4);
    std::memcpy(out.data() + 4, &index, 4);
    std::memcpy(out.data() + 8, &value, 4);
    std::memcpy(out.data() + 12, &second, 4);
    std::memcpy(out.data() + 16, &flags, 4);
    return out;
}

bool edit(
    Seq& seq, std::int32_t command, std::int32_t index, float value = 0.0f, float second = 0.0f, std::int32_t flags = 0)
{
    const auto bytes = record(command, index, value, second, flags);
    return seq.setData(Seq::kEditRecord, bytes.data(), static_cast<long>(bytes.size()));
}

std::vector<float> positions(const Seq::SlicePhrase& v)
{
    std::vector<float> out;
    for (int i = 0; i < v.numEvents; ++i)
        out.push_back(v.events[static_cast<std::size_t>(i)].position);
    return out;
}

std::vector<int> slices(const Seq::SlicePhrase& v)
{
    std::vector<int> out;
    for (int i = 0; i < v.numEvents; ++i)
        out.push_back(v.events[static_cast<std::size_t>(i)].slice);
    return out;
}

bool sameBytes(const Seq::SlicePhrase& a, const Seq::SlicePhrase& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A clock the test steps by hand, handed to every variation's history.
struct SteppedClock {
    explicit SteppedClock(Seq& seq)
    {
        seq.setUndoClock([this] { return now; });
    }
    double now = 1000.0;
};

constexpr int kGrid16th = 3;

void setGrid(Seq& seq, int choice)
{
    seq.setParameter(Seq::kAutoGrid, static_cast<float>(choice) / 6.0f);
}

TEST(SliceSeqUndo, EditsMergeWithinTwoSecondsAndStepApartAfterThem)
{
    // Two new events (each its own tag) d seconds apart: apart by 3 s two undo steps, by 1 s one.
    for (const double gap : { 3.0, 1.0 }) {
        SCOPED_TRACE(gap);
        Rig rig;
        Seq& seq = rig.seq();
        SteppedClock clock(seq);
        setGrid(seq, kGrid16th);
        load(seq, phraseOf({ 0.0f, 1.0f, 2.0f }));
        ASSERT_TRUE(edit(seq, Seq::kEditNewEvent, 0, 3.0f, 7.0f));
        clock.now += gap;
        ASSERT_TRUE(edit(seq, Seq::kEditNewEvent, 0, 0.5f, 8.0f));
        EXPECT_EQ(positions(seq.variation(0)), (std::vector<float> { 0.0f, 0.5f, 1.0f, 2.0f, 3.0f }));
        seq.doUndoStep();
        if (gap > 2.0) {
            EXPECT_EQ(positions(seq.variation(0)), (std::vector<float> { 0.0f, 1.0f, 2.0f, 3.0f }));
            ASSERT_TRUE(seq.undoAvailable());
            seq.doUndoStep();
        }
        EXPECT_EQ(positions(seq.variation(0)), (std::vector<float> { 0.0f, 1.0f, 2.0f }));
        EXPECT_FALSE(seq.undoAvailable());
        EXPECT_TRUE(seq.redoAvailable());
    }
}

TEST(SliceSeqUndo, ADragLongAfterTheLastEditUndoesToTheStateBeforeIt)
{
    Rig rig;
    Seq& seq = rig.seq();
    SteppedClock clock(seq);
    setGrid(seq, kGrid16th);
    load(seq, phraseOf({ 0.0f, 1.0f, 2.0f }));
    ASSERT_TRUE(edit(seq, Seq::kEditNewEvent, 0, 3.0f, 3.0f));
    clock.now += 5.0;
    ASSERT_TRUE(edit(seq, Seq::kEditSelect, 0));
    for (int k = 1; k <= 10; ++k) {
        clock.now += 0.4; // the drag itself lasts four seconds: its moves share one tag
        ASSERT_TRUE(edit(seq, Seq::kEditMove, seq.selectedEvent(), 0.05f * static_cast<float>(k), 0.0f));
    }
    ASSERT_TRUE(edit(seq, Seq::kEditEndGesture, 0));
    EXPECT_EQ(positions(seq.variation(0)), (std::vector<float> { 0.5f, 1.0f, 2.0f, 3.0f }));
    seq.doUndoStep();
    EXPECT_EQ(positions(seq.variation(0)), (std::vector<float> { 0.0f, 1.0f, 2.0f, 3.0f }));
    seq.doRedoStep();
    EXPECT_EQ(positions(seq.variation(0)), (std::vector<float> { 0.5f, 1.0f, 2.0f, 3.0f }));
}

TEST(SliceSeqUndo, TheModelOfData87UndoesTheEditVariationOnly)
{
    Rig rig;
    Seq& seq = rig.seq();
    SteppedClock clock(seq);
    load(seq, phraseOf({ 0.0f, 1.0f, 2.0f }), 0);
    load(seq, phraseOf({ 0.0f, 2.0f }), 2);
    long size = 0;
    const char* answer = seq.getData(Seq::kUndoModel, size);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(size, 16);
    auto& model = *reinterpret_cast<NewUndoableSequencerDataModel*>(const_cast<char*>(answer));
    EXPECT_FALSE(model.undoAvailable());

    ASSERT_TRUE(edit(seq, Seq::kEditDelete, 1)); // variation 0
    clock.now += 10.0;
    seq.setParameter(Seq::kViewVari, 2.0f / 11.0f);
    EXPECT_FALSE(model.undoAvailable()); // variation 2 has no history yet
    ASSERT_TRUE(edit(seq, Seq::kEditDelete, 0));
    EXPECT_EQ(positions(seq.variation(2)), (std::vector<float> { 2.0f }));
    ASSERT_TRUE(model.undoAvailable());
    model.doUndoStep();
    EXPECT_EQ(positions(seq.variation(2)), (std::vector<float> { 0.0f, 2.0f }));
    EXPECT_EQ(positions(seq.variation(0)), (std::vector<float> { 0.0f, 2.0f })); // untouched
    EXPECT_FALSE(model.undoAvailable());
    model.doUndoStep(); // nothing left: nothing changes
    EXPECT_EQ(positions(seq.variation(2)), (std::vector<float> { 0.0f, 2.0f }));

    seq.setParameter(Seq::kViewVari, 0.0f);
    ASSERT_TRUE(model.undoAvailable());
    model.doUndoStep();
    EXPECT_EQ(positions(seq.variation(0)), (std::vector<float> { 0.0f, 1.0f, 2.0f }));
}

TEST(SliceSeqUndo, AnEditThatChangesNothingLeavesNoUndoStep)
{
    Rig rig;
    Seq& seq = rig.seq();
    SteppedClock clock(seq);
    load(seq, phraseOf({ 0.0f, 1.0f }));
    for (const std::int32_t command : { Seq::kEditDelete, Seq::kEditMove, Seq::kEditMute, Seq::kEditAttribute }) {
        clock.now += 5.0;
        ASSERT_TRUE(edit(seq, command, 500, 0.5f, 1.0f));
    }
    clock.now += 5.0;
    ASSERT_TRUE(edit(seq, Seq::kEditNewEvent, 0, -1.0f, 1.0f)); // before the loop: refused
    ASSERT_TRUE(edit(seq, Seq::kEditReset, 9)); // two events over 4 beats double to 8
    clock.now += 5.0;
    ASSERT_TRUE(edit(seq, Seq::kEditReset, 2)); // no such selector
    EXPECT_EQ(seq.variation(0).numEvents, 4);
    ASSERT_TRUE(seq.undoAvailable());
    seq.doUndoStep();
    EXPECT_EQ(positions(seq.variation(0)), (std::vector<float> { 0.0f, 1.0f }));
    EXPECT_FALSE(seq.undoAvailable());
}

TEST(SliceSeqEditVariation, StoppedTheViewedVariationIsTheOnePlayStarts)
{
    Rig rig;
    Seq& seq = rig.seq();
    load(seq, phraseOf({ 0.0f, 1.0f }), 0);
    load(seq, phraseOf({ 0.5f }), 2);
    load(seq, phraseOf({ 0.25f, 2.0f }), 5);
    seq.setParameter(Seq::kViewVari, 2.0f / 11.0f);
    EXPECT_EQ(seq.playingVariation(), 2);
    rig.note(Seq::kBaseKey + 5); // a variation key plays and shows variation 5
    rig.render(256);
    ASSERT_TRUE(seq.playing());
    EXPECT_EQ(seq.playingVariation(), 5);
    seq.setParameter(Seq::kViewVari, 2.0f / 11.0f); // while it plays, viewing another keeps what plays
    EXPECT_EQ(seq.playingVariation(), 5);
}

TEST(SliceSeqBounds, RefusedRecordsAndNotices)
{
    const auto floats = [](float a, float b) {
        std::vector<unsigned char> out(8);
        std::memcpy(out.data(), &a, 4);
        std::memcpy(out.data() + 4, &b, 4);
        return out;
    };
    const auto word = [](std::int32_t a) {
        std::vector<unsigned char> out(4);
        std::memcpy(out.data(), &a, 4);
        return out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        long id;
        std::vector<unsigned char> payload;
        bool accepted;
    };
    const Case cases[] = {
        { "adds of slice 300", Seq::kSliceAdded, floats(300.0f, 1.0f), true },
        { "adds above the event count", Seq::kSliceAdded, floats(9.0f, 1.0f), true },
        { "adds of a negative slice", Seq::kSliceAdded, floats(-1.0f, 1.0f), true },
        { "adds of a NaN slice", Seq::kSliceAdded, floats(nan, 1.0f), true },
        { "movs of slice 300", Seq::kSliceMoved, floats(300.0f, 1.0f), true },
        { "movs to a NaN position", Seq::kSliceMoved, floats(1.0f, nan), true },
        { "dels of slice 500", Seq::kSliceDeleted, word(500), true },
        { "dels of slice -1", Seq::kSliceDeleted, word(-1), true },
        { "an edit record of 15 bytes", Seq::kEditRecord, std::vector<unsigned char>(15, 0), false },
        { "a move of event 500", Seq::kEditRecord, record(Seq::kEditMove, 500, 1.0f, 1.0f, 0), true },
        { "a move by NaN", Seq::kEditRecord, record(Seq::kEditMove, 1, nan, 1.0f, 0), true },
        { "a move by 1e6", Seq::kEditRecord, record(Seq::kEditMove, 1, 1.0e6f, 1.0f, 0), true },
        { "an attribute of event -1", Seq::kEditRecord, record(Seq::kEditAttribute, -1, 0.2f, 1.0f, 0), true },
        { "a new event at NaN", Seq::kEditRecord, record(Seq::kEditNewEvent, 0, nan, 1.0f, 0), true },
        { "a new event at 1e6", Seq::kEditRecord, record(Seq::kEditNewEvent, 0, 1.0e6f, 1.0f, 0), true },
        { "a loop end of NaN", Seq::kEditRecord, record(Seq::kEditLoopEnd, 0, nan, 0.0f, 0), true },
    };
    const Seq::SlicePhrase base = phraseOf({ 0.0f, 1.0f, 2.0f, 3.0f });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Seq& seq = rig.seq();
        load(seq, base);
        EXPECT_EQ(seq.setData(c.id, c.payload.data(), static_cast<long>(c.payload.size())), c.accepted);
        const Seq::SlicePhrase& v = seq.variation(0);
        ASSERT_LE(v.numEvents, Seq::kMaxEvents);
        if (std::string(c.name) == "a move by 1e6") {
            // Clamped to the latest place on the time line, snapped to the grid.
            EXPECT_EQ(positions(v), (std::vector<float> { 0.0f, 2.0f, 3.0f, 16.0f }));
            continue;
        }
        EXPECT_TRUE(sameBytes(v, base)) << "positions " << ::testing::PrintToString(positions(v)) << " slices "
                                        << ::testing::PrintToString(slices(v));
    }
}

TEST(SliceSeqBounds, AFullUneditedVariationTakesNoAddedSlice)
{
    Rig rig;
    Seq& seq = rig.seq();
    Seq::SlicePhrase full = phraseOf({}, 16.0f);
    for (int i = 0; i < Seq::kMaxEvents; ++i) {
        full.events[static_cast<std::size_t>(i)] = Seq::defaultEvent();
        full.events[static_cast<std::size_t>(i)].position = 0.05f * static_cast<float>(i);
        full.events[static_cast<std::size_t>(i)].slice = i;
    }
    full.numEvents = Seq::kMaxEvents;
    load(seq, full);
    const float notice[2] = { 3.0f, 0.12f };
    ASSERT_TRUE(seq.setData(Seq::kSliceAdded, notice, sizeof notice));
    EXPECT_TRUE(sameBytes(seq.variation(0), full)); // a 209th event is refused
    // Doubling a variation of more than 104 events does nothing either.
    ASSERT_TRUE(edit(seq, Seq::kEditReset, 9));
    EXPECT_TRUE(sameBytes(seq.variation(0), full));
}

void setRandom(Seq& seq, float depth)
{
    seq.setParameter(Seq::kRandParamDepth, depth);
    for (long p = Seq::kRandParamReorder; p <= Seq::kRandParamRev; ++p)
        seq.setParameter(p, 1.0f);
}

Seq::SlicePhrase sixteenEvents()
{
    Seq::SlicePhrase phrase = phraseOf({}, 8.0f);
    for (int i = 0; i < 16; ++i) {
        Seq::SliceEvent e = Seq::defaultEvent();
        e.position = 0.5f * static_cast<float>(i);
        e.slice = i;
        e.level = 0.05f * static_cast<float>(i + 2);
        e.pitch = -0.4f + 0.05f * static_cast<float>(i);
        phrase.events[static_cast<std::size_t>(phrase.numEvents++)] = e;
    }
    return phrase;
}

TEST(SliceSeqRandom, TheSameSeedGivesTheSameRunAndBrowsingBackGivesTheBase)
{
    Rig first;
    Rig second;
    const Seq::SlicePhrase base = sixteenEvents();
    for (Rig* rig : { &first, &second }) {
        rig->seq().setRandomSeed(1234);
        load(rig->seq(), base);
        setRandom(rig->seq(), 0.8f);
    }
    std::vector<Seq::SlicePhrase> results;
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(first.seq().setData(Seq::kRandomise, nullptr, 0));
        ASSERT_TRUE(second.seq().setData(Seq::kRandomise, nullptr, 0));
        EXPECT_TRUE(sameBytes(first.seq().variation(0), second.seq().variation(0))) << k;
        EXPECT_FALSE(sameBytes(first.seq().variation(0), base)) << k;
        results.push_back(first.seq().variation(0));
    }
    Seq& seq = first.seq();
    for (int k = 1; k >= 0; --k) {
        ASSERT_TRUE(seq.setData(Seq::kBrowseBack, nullptr, 0));
        EXPECT_TRUE(sameBytes(seq.variation(0), results[static_cast<std::size_t>(k)])) << k;
    }
    ASSERT_TRUE(seq.setData(Seq::kBrowseBack, nullptr, 0));
    EXPECT_TRUE(sameBytes(seq.variation(0), base));
    ASSERT_TRUE(seq.setData(Seq::kBrowseForward, nullptr, 0));
    EXPECT_TRUE(sameBytes(seq.variation(0), results[0]));
}

TEST(SliceSeqBounds, LoopPointsStayOnTheTimeLineAndRandomisingThemEnds)
{
    Rig rig;
    Seq& seq = rig.seq();
    load(seq, sixteenEvents());
    ASSERT_TRUE(edit(seq, Seq::kEditLoopEnd, 0, 1.0e30f));
    EXPECT_FLOAT_EQ(seq.variation(0).loopEnd, 16.0f);
    ASSERT_TRUE(edit(seq, Seq::kEditLoopStart, 0, -5.0f));
    EXPECT_FLOAT_EQ(seq.variation(0).loopStart, 0.0f);
    setRandom(seq, 1.0f);
    for (int k = 0; k < 10; ++k) // every recipe, the shift step over the loop's four bars among them
        ASSERT_TRUE(seq.setData(Seq::kRandomise, nullptr, 0));
    EXPECT_EQ(seq.variation(0).numEvents, 16);
}

TEST(SliceSeqRandom, TheShiftRecipeMovesEventsByWholeHalfBeats)
{
    for (const std::uint32_t seed : { 1u, 2u, 3u, 4u, 5u }) {
        SCOPED_TRACE(seed);
        Rig rig;
        Seq& seq = rig.seq();
        seq.setRandomSeed(seed);
        Seq::SlicePhrase phrase = sixteenEvents();
        for (int i = 0; i < phrase.numEvents; ++i)
            phrase.events[static_cast<std::size_t>(i)].position += 0.1f;
        load(seq, phrase);
        seq.setParameter(Seq::kRandParamDepth, 1.0f);
        seq.setParameter(Seq::kRandParamReorder, 1.0f);
        for (long p = Seq::kRandParamLev; p <= Seq::kRandParamRev; ++p)
            seq.setParameter(p, 0.0f);
        while (seq.randomCycle() != 3)
            ASSERT_TRUE(seq.setData(Seq::kRandomise, nullptr, 0));
        ASSERT_TRUE(seq.setData(Seq::kRandomise, nullptr, 0)); // the shift step alone
        const Seq::SlicePhrase& v = seq.variation(0);
        ASSERT_EQ(v.numEvents, phrase.numEvents);
        for (int i = 0; i < v.numEvents; ++i) {
            const float p = v.events[static_cast<std::size_t>(i)].position;
            EXPECT_NEAR(std::fmod(p, 0.5f), 0.1f, 1e-4f) << i;
            EXPECT_GE(p, 0.0f);
            EXPECT_LT(p, 16.0f);
            if (i > 0) {
                EXPECT_LE(v.events[static_cast<std::size_t>(i - 1)].position, p);
            }
        }
    }
}

// The editor drags, pastes, undoes, redoes and randomises the variation the
// audio thread plays: nothing on the audio thread allocates, waits on a lock or logs.
TEST(SliceSeqThreads, EditsUndoAndRandomiseWhileItPlays)
{
    Rig rig;
    Seq& seq = rig.seq();
    load(seq, sixteenEvents());
    load(seq, phraseOf({ 0.0f, 1.0f, 2.5f }), 1);
    setRandom(seq, 0.6f);
    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio = seqsupport::playOnAudioThread(seq, rig.stream, 50, 1, running, blocks, counts);
    const long twoSeconds = 48000L * 2 / 128;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    const auto cap = until + std::chrono::seconds(60);
    int step = 0;
    while (std::chrono::steady_clock::now() < until
        || (blocks.load() <= twoSeconds && std::chrono::steady_clock::now() < cap)) {
        const int n = step++;
        switch (n % 9) {
        case 0:
            (void)edit(seq, Seq::kEditSelect, n % 16);
            for (int k = 1; k <= 4; ++k)
                (void)edit(seq, Seq::kEditMove, seq.selectedEvent(), 0.25f * static_cast<float>(k), 1.0f);
            (void)edit(seq, Seq::kEditEndGesture, 0);
            break;
        case 1:
            (void)edit(seq, Seq::kEditAttribute, 0, static_cast<float>(n % 10) / 10.0f, 1.0f);
            (void)edit(seq, Seq::kEditEndGesture, 0);
            break;
        case 2:
            (void)seq.setData(Seq::kCopy, nullptr, 0);
            (void)seq.setData(Seq::kPaste, nullptr, 0);
            break;
        case 3:
            seq.undoModel().doUndoStep();
            break;
        case 4:
            seq.undoModel().doRedoStep();
            break;
        case 5:
            (void)seq.setData(Seq::kRandomise, nullptr, 0);
            (void)seq.setData(n % 2 ? Seq::kBrowseBack : Seq::kBrowseForward, nullptr, 0);
            break;
        case 6:
            (void)edit(seq, Seq::kEditNewEvent, 0, static_cast<float>(n % 32) * 0.25f, static_cast<float>(n % 5));
            (void)edit(seq, Seq::kEditDelete, n % 20);
            break;
        case 7:
            (void)edit(seq, Seq::kEditReset, n % 2 ? 9 : 1);
            (void)seq.setData(Seq::kRevert, nullptr, 0);
            break;
        default:
            seq.idle();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    running.store(false);
    audio.join();
    EXPECT_GT(blocks.load(), twoSeconds);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.lockWaits, 0);
        EXPECT_EQ(counts.logCalls, 0);
    }
}

} // namespace sliceundotest
