#include "../deck/decktestsupport.h"

#include "playback/deck/position/beatgridmodifier.h"
#include "playback/deck/position/playbackmodifier.h"

#include "trackdata/beatgrid/beatgrid.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

using namespace decktest;
using Side = EventManager::Side;
using ulvoDj::PlayDirection;

// Counts the announced discontinuities and the frame of each.
class Discontinuities
{
public:
    explicit Discontinuities(PositionModifierStack* stack)
        : m_stack(stack)
    {
        m_stack->eventManager()->subscribe(this, &Discontinuities::on, Side::Audio);
    }
    ~Discontinuities() { m_stack->eventManager()->unsubscribe(this, &Discontinuities::on, Side::Audio); }
    void on(BeatGridEvents::BeatGridDiscontinuity*) { beats.push_back(m_stack->beat()); }
    std::vector<double> beats;

private:
    PositionModifierStack* m_stack;
};

constexpr double kRate = 44100.0;

ulvo::refptr<BeatGrid> grid(double bpm, double seconds, double downbeat = 0.0)
{
    return ulvo::refptr<BeatGrid>(new BeatGrid(kRate, kRate * seconds, downbeat, bpm, true));
}

struct GridDeck {
    // On the heap: a deck that follows another is referenced by it.
    const ulvo::refptr<PositionModifierStack> owner { new PositionModifierStack(0, 4) };
    PositionModifierStack& stack = *owner;
    std::shared_ptr<BeatAudioReader> reader;
    Discontinuities heard { &stack };
    explicit GridDeck(ulvo::refptr<BeatGrid> g, long frames = static_cast<long>(kRate) * 70)
    {
        stack.setSampleRate(kRate);
        StackEvents::SetDeckIndex index(0);
        stack.eventManager()->executeEventInIdle(index);
        auto provider = positionTrack(frames, kRate);
        reader = std::make_shared<BeatAudioReader>(provider, false, 0);
        StackEvents::Start e;
        e.beatGrid = g;
        e.reader = reader;
        stack.eventManager()->executeEventInAudio(&e);
        heard.beats.clear();
    }
    BeatGridModifier& modifier() { return *stack.beatGridModifier(); }
    std::unique_ptr<BeatGridEvents::BeatGridUpdated> update(
        ulvo::refptr<BeatGrid> g, double multiplier, int options, unsigned int deck = 0)
    {
        auto e = BeatGridEvents::BeatGridUpdated::create(std::move(g), multiplier, options, deck);
        EXPECT_TRUE(e);
        stack.eventManager()->executeEventInAudio(e.get());
        return e;
    }
};

struct CrossingCase {
    const char* name;
    double start;
    PlayDirection direction;
    double jumpTo; // NaN: no jump; a jump is announced once, at once
    double until; // plays until the beat passes it
    std::vector<double> announced; // after the jump, each in the first frame at or past it
};

TEST(BeatGridModifier, AnnouncesEachAnchorAndBeatZeroOnceWhenCrossedInThePlayDirection)
{
    // Anchors at beats 4 and 8 (and the grid's own, a bar before the track
    // and past its end); 120 BPM at 44.1 kHz is 1/22050 beat a frame.
    const ulvo::refptr<BeatGrid> g = grid(120.0, 16.0);
    ASSERT_TRUE(g->insertAnchorAtBeatPosition(4.0));
    ASSERT_TRUE(g->insertAnchorAtBeatPosition(8.0));
    constexpr double kStep = 1.0 / 22050.0;
    const double none = std::nan("");
    const CrossingCase cases[] = {
        { "forward over two anchors", 3.0, PlayDirection::Forward, none, 9.0, { 4.0, 8.0 } },
        { "forward from the lead-in passes beat 0 unannounced", -1.0, PlayDirection::Forward, none, 5.0, { 4.0 } },
        { "forward in the last stretch", 8.5, PlayDirection::Forward, none, 10.0, {} },
        { "forward jump onto an anchor", 2.0, PlayDirection::Forward, 4.0, 9.0, { 8.0 } },
        { "backward over two anchors and beat 0", 9.0, PlayDirection::Backward, none, -0.5, { 8.0, 4.0, 0.0 } },
        { "backward in the first stretch", 2.0, PlayDirection::Backward, none, -0.5, { 0.0 } },
        { "backward before the track start", -0.25, PlayDirection::Backward, none, -1.0, {} },
        { "backward jump onto an anchor", 6.0, PlayDirection::Backward, 4.0, -0.5, { 0.0 } },
        { "backward jump onto beat 0", 2.0, PlayDirection::Backward, 0.0, -0.5, {} },
    };
    for (const CrossingCase& c : cases) {
        SCOPED_TRACE(c.name);
        GridDeck d(g);
        d.stack.setBeat(c.start);
        send(d.stack, PlaybackEvents::DirectionChange(c.direction, false));
        send(d.stack, PlaybackEvents::Play(true));
        d.heard.beats.clear();
        if (!std::isnan(c.jumpTo)) {
            d.stack.jump(c.jumpTo - c.start, d.stack.playbackModifier());
            ASSERT_EQ(d.stack.beat(), c.jumpTo);
            ASSERT_EQ(d.heard.beats.size(), 1u);
            d.heard.beats.clear();
        }
        const double sign = c.direction == PlayDirection::Forward ? 1.0 : -1.0;
        const long most = static_cast<long>(std::abs(c.until - d.stack.beat()) * 2.0 / kStep);
        for (long i = 0; i < most && sign * (c.until - d.stack.beat()) > 0.0; ++i)
            frame(d.stack);
        ASSERT_LE(sign * (c.until - d.stack.beat()), 0.0) << "the deck did not get there";
        ASSERT_EQ(d.heard.beats.size(), c.announced.size());
        for (std::size_t i = 0; i < c.announced.size(); ++i) {
            const double past = sign * (d.heard.beats[i] - c.announced[i]);
            EXPECT_GE(past, 0.0) << i << ": " << d.heard.beats[i];
            EXPECT_LT(past, kStep) << i << ": " << d.heard.beats[i];
        }
    }
}

TEST(BeatGridModifier, TwoAnchorsNeverAnnounceWhilePlayingButJumpsScratchEndsAndTurnsDo)
{
    GridDeck d(grid(120.0, 60.0));
    send(d.stack, PlaybackEvents::Play(true));
    for (int i = 0; i < 22050 * 4; ++i)
        frame(d.stack);
    EXPECT_TRUE(d.heard.beats.empty());
    d.stack.jump(4.0, d.stack.playbackModifier());
    EXPECT_EQ(d.heard.beats.size(), 1u);
    send(d.stack, ScratchEvents::Stop());
    EXPECT_EQ(d.heard.beats.size(), 2u);
    send(d.stack, PlaybackEvents::DirectionChange(PlayDirection::Backward, true));
    EXPECT_EQ(d.heard.beats.size(), 3u);
    EXPECT_EQ(d.modifier().direction(), PlayDirection::Backward);
    // Not a direction: refused where it enters, nothing announced.
    send(d.stack, PlaybackEvents::DirectionChange(static_cast<PlayDirection>(7), false));
    EXPECT_EQ(d.heard.beats.size(), 3u);
    EXPECT_EQ(d.modifier().direction(), PlayDirection::Backward);
}

struct TempoCase {
    const char* name;
    double oldBpm;
    double playing;
    double newBpm;
    double multiplier;
    int options;
    double tempo;
};

TEST(BeatGridModifier, UpdateSetsThePlaybackTempoByItsOptions)
{
    const TempoCase cases[] = {
        { "bit 4: grid x speed", 128.0, 128.0, 128.0, 1.05, 4, 128.0 * 1.05 },
        { "bit 2: ratio kept", 120.0, 125.0, 121.0, 1.0, 2, 121.0 * 125.0 / 120.0 },
        { "bits 4 and 2: bit 4 wins", 120.0, 125.0, 121.0, 1.1, 6, 121.0 * 1.1 },
        { "neither: the grid's tempo", 120.0, 125.0, 121.0, 1.0, 1, 121.0 },
    };
    for (const TempoCase& c : cases) {
        SCOPED_TRACE(c.name);
        GridDeck d(grid(c.oldBpm, 60.0));
        auto t = PlaybackEvents::TempoChange::create(c.playing);
        d.stack.eventManager()->executeEventInAudio(t.get());
        const ulvo::refptr<BeatGrid> old = d.stack.beatGrid();
        const auto e = d.update(grid(c.newBpm, 60.0), c.multiplier, c.options);
        EXPECT_DOUBLE_EQ(e->playbackTempo, c.tempo);
        EXPECT_DOUBLE_EQ(d.stack.playbackModifier()->tempo(), c.tempo);
        EXPECT_EQ(e->replacedGrid.get(), old.get());
        EXPECT_EQ(d.stack.beatGrid().get(), e->grid.get());
    }
}

TEST(BeatGridModifier, UpdateRefusesWhatCannotMakeATempoWhenMade)
{
    QString error;
    EXPECT_FALSE(BeatGridEvents::BeatGridUpdated::create(ulvo::refptr<BeatGrid>(), 1.0, 4, 0, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(BeatGridEvents::BeatGridUpdated::create(grid(120.0, 10.0), std::nan(""), 4, 0));
    EXPECT_FALSE(BeatGridEvents::BeatGridUpdated::create(grid(120.0, 10.0), 0.0, 4, 0));
    EXPECT_TRUE(BeatGridEvents::BeatGridUpdated::create(grid(120.0, 10.0), 1.0, 4, 0));
}

TEST(BeatGridModifier, UpdateForADeckNotFollowedChangesNothing)
{
    GridDeck d(grid(120.0, 60.0));
    d.stack.setBeat(10.0);
    const ulvo::refptr<BeatGrid> old = d.stack.beatGrid();
    const auto e = d.update(grid(100.0, 60.0), 1.0, 2, 3);
    EXPECT_EQ(d.stack.beatGrid().get(), old.get());
    EXPECT_FALSE(e->replacedGrid);
    EXPECT_EQ(d.stack.beat(), 10.0);
    EXPECT_EQ(e->playbackTempo, 120.0);
}

TEST(BeatGridModifier, AnchorRequestsAnswerTheValidPlayPosition)
{
    GridDeck d(grid(120.0, 60.0));
    d.stack.setBeat(12.5);
    BeatGridEvents::InsertAnchorAtPlayPosition insert(-1.0);
    d.stack.eventManager()->executeEventInAudio(&insert);
    EXPECT_TRUE(insert.accepted);
    EXPECT_EQ(insert.value, 12.5);
    BeatGridEvents::DeleteAnchorAtPlayPosition remove(-1.0);
    d.stack.eventManager()->executeEventInAudio(&remove);
    EXPECT_TRUE(remove.accepted);

    // Without a track no beat is valid.
    PositionModifierStack empty(0, 4);
    BeatGridEvents::InsertAnchorAtPlayPosition refused(-1.0);
    empty.eventManager()->executeEventInAudio(&refused);
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(refused.value, -1.0);
}

TEST(BeatGridModifier, AnalysedMarksTheQuantiser)
{
    GridDeck d(grid(120.0, 60.0));
    EXPECT_FALSE(d.stack.beatQuantizer().analyzed());
    send(d.stack, BeatGridEvents::Analyzed());
    EXPECT_TRUE(d.stack.beatQuantizer().analyzed());
}

TEST(BeatGridModifier, FollowersTakeTheUpdateInsideTheSendersBlock)
{
    GridDeck a(grid(120.0, 60.0));
    GridDeck b(grid(120.0, 60.0));
    StackEvents::SetDeckIndex bIndex(1);
    b.stack.eventManager()->executeEventInIdle(bIndex);
    StackEvents::StartListeningToOtherDeck listen(0);
    b.stack.eventManager()->executeEventInIdle(listen);
    b.stack.registerToOtherStack(a.stack.eventManager());
    EXPECT_EQ(a.modifier().followers(), 0u); // queued, not yet applied
    a.stack.eventManager()->processAudioEvents();
    EXPECT_EQ(a.modifier().followers(), 1u);

    const ulvo::refptr<BeatGrid> bOld = b.stack.beatGrid();
    auto e = a.update(grid(125.0, 60.0), 1.0, 2, 0);
    EXPECT_EQ(b.stack.beatGrid().get(), e->grid.get());
    EXPECT_EQ(e->followerReplacedGrids[0].get(), bOld.get());

    b.stack.unregisterFromOtherStack(a.stack.eventManager());
    a.stack.eventManager()->processAudioEvents();
    EXPECT_EQ(a.modifier().followers(), 0u);
    a.stack.eventManager()->idle();
}

TEST(BeatGridModifier, AFollowedStackOutlivesItsDeckUntilItStopsFollowing)
{
    GridDeck a(grid(120.0, 60.0));
    ulvo::refptr<PositionModifierStack> follower;
    {
        auto b = std::make_unique<GridDeck>(grid(120.0, 60.0));
        StackEvents::StartListeningToOtherDeck listen(0);
        b->stack.eventManager()->executeEventInIdle(listen);
        b->stack.registerToOtherStack(a.stack.eventManager());
        a.stack.eventManager()->processAudioEvents();
        a.stack.eventManager()->idle();
        follower = b->owner;
    }
    // The deck let go of its stack; the followed deck's slot keeps it.
    EXPECT_EQ(follower->refCount(), 2);
    auto e = a.update(grid(125.0, 60.0), 1.0, 2, 0);
    EXPECT_EQ(follower->beatGrid().get(), e->grid.get());

    follower->unregisterFromOtherStack(a.stack.eventManager());
    a.stack.eventManager()->processAudioEvents();
    EXPECT_EQ(a.modifier().followers(), 0u);
    EXPECT_EQ(follower->refCount(), 2) << "the slot's reference waits in the event";
    a.stack.eventManager()->idle();
    EXPECT_EQ(follower->refCount(), 1);
}

TEST(BeatGridModifier, AFollowerPastTheLastSlotIsRefused)
{
    GridDeck a(grid(120.0, 60.0));
    std::vector<std::unique_ptr<GridDeck>> followers;
    std::vector<std::unique_ptr<BeatGridEvents::Follow>> follows;
    for (std::size_t i = 0; i <= BeatGridEvents::BeatGridUpdated::kMaxFollowers; ++i) {
        followers.push_back(std::make_unique<GridDeck>(grid(120.0, 60.0)));
        follows.push_back(std::make_unique<BeatGridEvents::Follow>(followers.back()->owner, true));
        a.stack.eventManager()->executeEventInAudio(follows.back().get());
    }
    EXPECT_EQ(a.modifier().followers(), BeatGridEvents::BeatGridUpdated::kMaxFollowers);
    for (std::size_t i = 0; i < follows.size(); ++i)
        EXPECT_EQ(follows[i]->accepted, i < BeatGridEvents::BeatGridUpdated::kMaxFollowers) << i;
    for (auto& f : followers) {
        BeatGridEvents::Follow off(f->owner, false);
        a.stack.eventManager()->executeEventInAudio(&off);
    }
    EXPECT_EQ(a.modifier().followers(), 0u);
}

TEST(BeatGridModifier, AnUpdateIsAnnouncedOnceAtTheBeatInTheNewGrid)
{
    GridDeck d(grid(120.0, 60.0));
    d.stack.setBeat(10.0);
    frame(d.stack); // reads at beat 10: sample 220500
    const double samples = d.reader->lastSamplePosition();
    const ulvo::refptr<BeatGrid> g = grid(100.0, 60.0, 0.25 * kRate);
    const double expected = g->positionInSamplesToPositionInBeats(samples);
    d.heard.beats.clear();
    (void)d.update(g, 1.0, 4);
    EXPECT_EQ(d.heard.beats.size(), 1u);
    EXPECT_NEAR(d.modifier().lastCall().value, expected, 1e-9) << "the checker is armed from the new beat";
    EXPECT_NEAR(d.stack.beat(), expected, 1e-9);
}

TEST(BeatGridModifier, TheStageKeepsNoGridReferenceOfItsOwn)
{
    const ulvo::refptr<BeatGrid> g = grid(120.0, 60.0);
    GridDeck d(g);
    send(d.stack, PlaybackEvents::DirectionChange(PlayDirection::Backward, false));
    // The test, the stack and the reader hold the grid; nothing else.
    ASSERT_EQ(d.stack.beatGrid().get(), g.get());
    ASSERT_EQ(d.reader->beatGrid().get(), g.get());
    EXPECT_EQ(g->refCount(), 3);
}

// The idle side reads the reader's grid while the audio thread sets new
// ones: the audio side neither allocates, locks nor frees (the events keep
// the grids they replaced until the idle side deletes them), and what the
// idle side reads is always one whole grid of those set.
TEST(BeatGridModifier, TheIdleSideReadsTheReadersGridWhileTheAudioThreadSetsNewOnes)
{
    const ulvo::refptr<BeatGrid> first = grid(120.0, 60.0);
    GridDeck d(first);
    constexpr int kUpdates = 200;
    std::vector<std::unique_ptr<BeatGridEvents::BeatGridUpdated>> updates;
    for (int i = 0; i < kUpdates; ++i)
        updates.push_back(BeatGridEvents::BeatGridUpdated::create(grid(i % 2 ? 100.0 : 150.0, 60.0), 1.0, 4, 0));
    const auto beatsOf = [](const ulvo::refptr<BeatGrid>& g) { return g->getNumberOfFullBeatsInTrack(); };
    const auto known = { beatsOf(first), beatsOf(updates[0]->grid), beatsOf(updates[1]->grid) };
    // The test's own listener records each announcement.
    d.heard.beats.reserve(2 * kUpdates);
    std::atomic<bool> reading { false };
    std::atomic<bool> done { false };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        // The updates begin once the idle side reads.
        while (!reading)
            std::this_thread::yield();
        ulvo::RealtimeScope scope;
        for (const auto& e : updates)
            d.stack.eventManager()->executeEventInAudio(e.get());
        counts = scope.counts();
        done = true;
    });
    long reads = 0;
    reading = true;
    do {
        const ulvo::refptr<BeatGrid> shown = d.reader->beatGrid();
        if (!shown) {
            ADD_FAILURE() << "no grid";
            break;
        }
        const auto beats = beatsOf(shown);
        EXPECT_NE(std::find(known.begin(), known.end(), beats), known.end()) << beats;
        EXPECT_GT(d.reader->lengthInBeats(), 0.0);
        ++reads;
    } while (!done);
    audio.join();
    EXPECT_GT(reads, 0);
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.lockWaits << " lock waits";
    EXPECT_EQ(d.reader->beatGrid().get(), updates.back()->grid.get());
    updates.clear();
}

TEST(BeatGridRender, AGridChangeKeepsTheSamplePositionToTheFrame)
{
    GridDeck d(grid(120.0, 60.0));
    send(d.stack, PlaybackEvents::Play(true));
    for (int i = 0; i < 2000; ++i) // past the fade-in
        frame(d.stack);
    d.stack.setBeat(10.0);
    float f[2];
    long last = 0;
    for (int i = 0; i < 1000; ++i) {
        frame(d.stack, f);
        last = decodeFrame(f[0], f[1]);
    }
    EXPECT_EQ(last, 220500 + 1000);
    // A new grid: another tempo, the downbeat a quarter second later.
    const ulvo::refptr<BeatGrid> g = grid(100.0, 60.0, 0.25 * kRate);
    (void)d.update(g, 1.0, 4);
    EXPECT_NEAR(d.stack.beat(), g->positionInSamplesToPositionInBeats(221500.0), 1e-9);
    // The tempo followed the grid, so playback goes on one file frame per frame.
    for (int i = 0; i < 100; ++i) {
        frame(d.stack, f);
        const long now = decodeFrame(f[0], f[1]);
        ASSERT_EQ(now, last + 1) << i;
        last = now;
    }
}

} // namespace
