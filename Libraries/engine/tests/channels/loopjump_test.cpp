// Loops and jumps of a track deck rendered offline over the position-encoding
// track (frame k of the file encodes k), 120 BPM at 44.1 kHz: 22050 frames
// a beat. The deck leaves out its DC filter, so that each output frame is
// the file frame the deck read.
#include "../deck/decktestsupport.h"

#include "playback/deck/position/jumpmodifier.h"
#include "playback/deck/position/leaststages.h"
#include "playback/deck/position/loopmodifier.h"
#include "playback/deck/position/quickcuemodifier.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <gtest/gtest.h>

#include <vector>

using decktest::decodeFrame;
using decktest::positionTrack;

namespace
{

constexpr double kRate = 44100.0;
constexpr long kFramesPerBeat = 22050;
constexpr unsigned int kBlock = 512;

class DeckRig
{
public:
    explicit DeckRig(double beats = 40.0)
        : m_deck(0, 1, exactFrames())
    {
        m_deck.setSampleRate(kRate);
        m_info.setSampleRate(static_cast<float>(kRate));
        m_info.setMaxFrames(1024);
        (void)m_deck.deck().reset(&m_info);
        m_track = positionTrack(static_cast<long>(beats * kFramesPerBeat), kRate);
        m_ok = m_deck.load(m_track, 120.0, 0.0) && m_deck.setTempo(120.0);
    }
    bool ok() const { return m_ok; }
    TrackDeckDriver& deck() { return m_deck; }
    MemorySampleProvider& track() { return *m_track; }
    // Renders blocks, appending each frame's decoded file frame.
    void render(int blocks)
    {
        std::vector<float> l(kBlock), r(kBlock);
        float* out[2] = { l.data(), r.data() };
        for (int b = 0; b < blocks; ++b) {
            long status = 0;
            m_deck.deck().audio(0, nullptr, 2, out, kBlock, status, 0);
            for (unsigned int i = 0; i < kBlock; ++i)
                frames.push_back(decodeFrame(l[i], r[i]));
        }
    }
    // Renders until the deck's beat passes `beat` (at most `limit` blocks).
    void renderTo(double beat, int limit = 4000)
    {
        for (int b = 0; b < limit && m_deck.stack().beat() < beat; ++b)
            render(1);
    }
    // The index of the first frame at or after `from` whose successor is not the next file frame.
    std::size_t firstDiscontinuity(std::size_t from) const
    {
        for (std::size_t i = from; i + 1 < frames.size(); ++i) {
            if (frames[i + 1] != frames[i] + 1)
                return i;
        }
        return frames.size();
    }

    std::vector<long> frames;

private:
    static TrackDeckDriver::Setup exactFrames()
    {
        TrackDeckDriver::Setup setup;
        setup.settings.dcFilter = false;
        return setup;
    }

    TrackDeckDriver m_deck;
    qkStreamInfo m_info;
    std::shared_ptr<MemorySampleProvider> m_track;
    bool m_ok = false;
};

} // namespace

TEST(DeckLoop, AFourToEightLoopWrapsExactlyAtItsEnd)
{
    DeckRig rig;
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig.deck().play(true));
    ASSERT_TRUE(rig.deck().createLoop(4.0, 8.0));
    // Two wraps (at 8 beats and 4 beats later), not yet the third.
    rig.render(530);
    // Past the fade-in the file plays on to the loop end, then from its start.
    const std::size_t i = rig.firstDiscontinuity(2000);
    ASSERT_LT(i + 1, rig.frames.size());
    EXPECT_EQ(rig.frames[i], 8 * kFramesPerBeat - 1);
    EXPECT_EQ(rig.frames[i + 1], 4 * kFramesPerBeat);
    // And again one loop later.
    const std::size_t j = rig.firstDiscontinuity(i + 1);
    ASSERT_LT(j + 1, rig.frames.size());
    EXPECT_EQ(j - i, static_cast<std::size_t>(4 * kFramesPerBeat));
    EXPECT_EQ(rig.frames[j + 1], 4 * kFramesPerBeat);
    EXPECT_EQ(rig.deck().stack().loopModifier()->wraps(), 2);
}

TEST(DeckLoop, BackwardTheLoopWrapsAtItsStartToItsEnd)
{
    DeckRig rig;
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig.deck().setBeat(7.0));
    ASSERT_TRUE(rig.deck().setDirection(ulvoDj::PlayDirection::Backward));
    ASSERT_TRUE(rig.deck().play(true));
    ASSERT_TRUE(rig.deck().createLoop(4.0, 8.0));
    rig.render(300);
    const std::size_t i = rig.firstDiscontinuity(0);
    // Backward the frames count down; the first break in counting up is the start.
    std::size_t wrap = rig.frames.size();
    for (std::size_t k = 2000; k + 1 < rig.frames.size(); ++k) {
        if (rig.frames[k + 1] != rig.frames[k] - 1) {
            wrap = k;
            break;
        }
    }
    (void)i;
    ASSERT_LT(wrap + 1, rig.frames.size());
    EXPECT_EQ(rig.frames[wrap], 4 * kFramesPerBeat + 1);
    EXPECT_EQ(rig.frames[wrap + 1], 8 * kFramesPerBeat);
}

TEST(DeckLoop, LeavingTheLoopPlaysOnAndARefusedLoopChangesNothing)
{
    DeckRig rig;
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig.deck().play(true));
    EXPECT_FALSE(rig.deck().createLoop(8.0, 4.0));
    EXPECT_FALSE(rig.deck().createLoop(4.0, NAN));
    EXPECT_FALSE(rig.deck().createLoop(4.0, 4.0));
    ASSERT_TRUE(rig.deck().createLoop(1.0, 2.0));
    rig.renderTo(1.5);
    ASSERT_TRUE(rig.deck().exitLoop());
    rig.renderTo(3.0);
    EXPECT_GE(rig.deck().stack().beat(), 3.0);
    EXPECT_EQ(rig.deck().stack().loopModifier()->wraps(), 0);
    EXPECT_FALSE(rig.deck().stack().loopModifier()->active());
}

TEST(DeckLoop, DuringABleepBackwardTheLoopWrapsAtItsStart)
{
    DeckRig rig;
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig.deck().setBeat(5.0));
    ASSERT_TRUE(rig.deck().play(true));
    ASSERT_TRUE(rig.deck().createLoop(4.0, 8.0));
    rig.render(2);
    ASSERT_TRUE(rig.deck().eventManager()->scheduleEventForAudio(
        std::make_unique<PlaybackEvents::DirectionChange>(ulvoDj::PlayDirection::Backward, true)));
    // Two and a half beats backward: past the loop start, which wraps to its end.
    for (int b = 0; b < 110; ++b) {
        rig.render(1);
        const double beat = rig.deck().stack().beat();
        ASSERT_GE(beat, 4.0) << "block " << b;
        ASSERT_LE(beat, 8.0) << "block " << b;
    }
    EXPECT_EQ(rig.deck().stack().loopModifier()->wraps(), 1);
    EXPECT_TRUE(rig.deck().stack().loopModifier()->active());
}

TEST(DeckJump, AJumpToABeatLandsThereWithoutTheNextAdvance)
{
    DeckRig rig;
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig.deck().setBeat(3.0));
    rig.render(1);
    ASSERT_TRUE(rig.deck().jumpTo(32.5));
    rig.render(1);
    EXPECT_EQ(rig.deck().stack().beat(), 32.5);
    EXPECT_FALSE(rig.deck().jumpTo(NAN));
}

TEST(DeckJump, TwoBeatJumpsBeforeTheTargetIsBufferedAreMadeAsOne)
{
    DeckRig rig;
    ASSERT_TRUE(rig.ok());
    rig.track().setStreamedFrames(5 * kFramesPerBeat);
    ASSERT_TRUE(rig.deck().play(true));
    rig.renderTo(1.0);
    ASSERT_TRUE(rig.deck().jumpBy(4.0));
    ASSERT_TRUE(rig.deck().jumpBy(4.0));
    rig.render(2);
    JumpModifier* jump = rig.deck().stack().jumpModifier();
    EXPECT_TRUE(jump->jumpPending());
    EXPECT_EQ(jump->pendingJump(), 8.0);
    const std::size_t before = rig.frames.size();
    rig.track().setStreamedFrames(40 * kFramesPerBeat);
    rig.render(1);
    EXPECT_FALSE(jump->jumpPending());
    // Made at the block's start: its first frame is 8 beats on from the last one.
    EXPECT_EQ(rig.frames[before] - rig.frames[before - 1], 8 * kFramesPerBeat);
    EXPECT_EQ(rig.firstDiscontinuity(before), rig.frames.size());
}

TEST(DeckJump, BeatJumpsPastTheTrackEndsStopThereAndLaterOnesCountFromThere)
{
    const struct {
        double from;
        double first, second;
    } rows[] = {
        { 2.0, -16.0, 4.0 },
        { 38.0, 16.0, -4.0 },
        { 10.0, -4.0, 4.0 },
    };
    for (const auto& row : rows) {
        DeckRig rig;
        ASSERT_TRUE(rig.ok());
        ASSERT_TRUE(rig.deck().setBeat(row.from));
        rig.render(1);
        PositionModifierStack& stack = rig.deck().stack();
        JumpModifier* jump = stack.jumpModifier();
        ASSERT_TRUE(rig.deck().jumpBy(row.first));
        rig.render(1);
        const double landed = stack.limitToValidBeatPosition(row.from + row.first);
        EXPECT_FALSE(jump->jumpPending()) << row.from << " " << row.first;
        EXPECT_EQ(stack.beat(), landed) << row.from << " " << row.first;
        ASSERT_TRUE(rig.deck().jumpBy(row.second));
        rig.render(1);
        EXPECT_FALSE(jump->jumpPending());
        EXPECT_EQ(stack.beat(), stack.limitToValidBeatPosition(landed + row.second)) << row.from << " " << row.first;
    }
}

TEST(DeckJump, AJumpToABeatDropsAWaitingBeatJump)
{
    DeckRig rig;
    ASSERT_TRUE(rig.ok());
    rig.track().setStreamedFrames(5 * kFramesPerBeat);
    ASSERT_TRUE(rig.deck().setBeat(1.0));
    rig.render(1);
    ASSERT_TRUE(rig.deck().jumpBy(8.0));
    rig.render(2);
    JumpModifier* jump = rig.deck().stack().jumpModifier();
    ASSERT_TRUE(jump->jumpPending());
    ASSERT_TRUE(rig.deck().jumpTo(3.0));
    rig.render(1);
    EXPECT_FALSE(jump->jumpPending());
    EXPECT_EQ(jump->pendingJump(), 0.0);
    rig.track().setStreamedFrames(40 * kFramesPerBeat);
    rig.render(2);
    EXPECT_EQ(rig.deck().stack().beat(), 3.0) << "the dropped beat jump stays dropped";
}

TEST(DeckJump, AQuantisedJumpFiresAtTheNextGridPointAndKeepsThePhase)
{
    DeckRig rig;
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig.deck().setQuantize(1.0));
    ASSERT_TRUE(rig.deck().setBeat(10.3));
    ASSERT_TRUE(rig.deck().play(true));
    ASSERT_TRUE(rig.deck().jumpQuantized(20.0));
    rig.render(1);
    QuickCueModifier* cue = rig.deck().stack().quickCueModifier();
    EXPECT_TRUE(cue->isActive());
    EXPECT_EQ(cue->beatToJumpFrom(), 11.0);
    rig.renderTo(20.5);
    const std::size_t i = rig.firstDiscontinuity(2000);
    ASSERT_LT(i + 1, rig.frames.size());
    // The jump frame is the first whose beat p reached 11; it lands at 20 + (p - 11).
    const long p = rig.frames[i] + 1;
    EXPECT_GE(p, 11 * kFramesPerBeat);
    EXPECT_LE(p, 11 * kFramesPerBeat + 1);
    EXPECT_EQ(rig.frames[i + 1], 20 * kFramesPerBeat + (p - 11 * kFramesPerBeat));
}

TEST(DeckJump, AQuantisedJumpPastTheLoopEndIsMadeAtOnce)
{
    DeckRig rig;
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig.deck().setQuantize(1.0));
    ASSERT_TRUE(rig.deck().setBeat(11.9));
    ASSERT_TRUE(rig.deck().play(true));
    ASSERT_TRUE(rig.deck().createLoop(8.0, 12.0));
    // Past the start's fade-in, still before the loop end.
    rig.render(2);
    ASSERT_LT(rig.deck().stack().beat(), 12.0);
    ASSERT_TRUE(rig.deck().stack().loopModifier()->active());
    ASSERT_TRUE(rig.deck().jumpQuantized(20.0));
    const std::size_t before = rig.frames.size();
    rig.render(1);
    EXPECT_FALSE(rig.deck().stack().quickCueModifier()->isActive());
    EXPECT_EQ(rig.frames[before], 20 * kFramesPerBeat);
    EXPECT_FALSE(rig.deck().stack().loopModifier()->active()) << "the jump left the loop";
}

TEST(DeckJump, AStopOrARealDirectionChangeDropsAnArmedJumpABleepDoesNot)
{
    const struct {
        const char* what;
        bool dropped;
    } rows[] = { { "stop", true }, { "direction", true }, { "bleep", false } };
    for (const auto& row : rows) {
        DeckRig rig;
        ASSERT_TRUE(rig.ok());
        ASSERT_TRUE(rig.deck().setQuantize(4.0));
        ASSERT_TRUE(rig.deck().setBeat(1.2));
        ASSERT_TRUE(rig.deck().play(true));
        ASSERT_TRUE(rig.deck().jumpQuantized(20.0));
        rig.render(1);
        ASSERT_TRUE(rig.deck().stack().quickCueModifier()->isActive());
        std::unique_ptr<Event> e;
        if (std::string(row.what) == "stop")
            e = std::make_unique<PlaybackEvents::Stop>();
        else
            e = std::make_unique<PlaybackEvents::DirectionChange>(
                ulvoDj::PlayDirection::Backward, std::string(row.what) == "bleep");
        ASSERT_TRUE(rig.deck().eventManager()->scheduleEventForAudio(std::move(e)));
        rig.render(1);
        EXPECT_EQ(rig.deck().stack().quickCueModifier()->isActive(), !row.dropped) << row.what;
    }
}

TEST(DeckJump, TheGridPointFollowsTheDirectionAndNoGridJumpsAtOnce)
{
    const struct {
        double quantize;
        ulvoDj::PlayDirection direction;
        bool armed;
        double from;
    } rows[] = {
        { 1.0, ulvoDj::PlayDirection::Forward, true, 11.0 },
        { 1.0, ulvoDj::PlayDirection::Backward, true, 10.0 },
        { 0.0, ulvoDj::PlayDirection::Forward, false, 0.0 },
    };
    for (const auto& row : rows) {
        DeckRig rig;
        ASSERT_TRUE(rig.ok());
        ASSERT_TRUE(rig.deck().setQuantize(row.quantize));
        ASSERT_TRUE(rig.deck().setBeat(10.3));
        ASSERT_TRUE(rig.deck().setDirection(row.direction));
        ASSERT_TRUE(rig.deck().play(true));
        rig.render(1);
        ASSERT_TRUE(rig.deck().jumpQuantized(20.0));
        rig.render(1);
        QuickCueModifier* cue = rig.deck().stack().quickCueModifier();
        EXPECT_EQ(cue->isActive(), row.armed) << row.quantize;
        if (row.armed) {
            EXPECT_EQ(cue->beatToJumpFrom(), row.from);
        } else {
            EXPECT_NEAR(rig.deck().stack().beat(), 20.0 + 511.0 / 22050.0, 1e-9) << "jumped at the block's start";
        }
    }
}

TEST(DeckJump, AStoppedDeckJumpsAtOnceAndAScratchDropsAnArmedJump)
{
    DeckRig rig;
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig.deck().setQuantize(1.0));
    ASSERT_TRUE(rig.deck().setBeat(10.3));
    ASSERT_TRUE(rig.deck().jumpQuantized(20.0));
    rig.render(1);
    EXPECT_FALSE(rig.deck().stack().quickCueModifier()->isActive());
    // At once, and the stopped deck previews from there while the pad is held.
    EXPECT_TRUE(rig.deck().stack().quickCueModifier()->cueing());
    // The preview moves the deck from the block's first frame on (the jump
    // skips only the playback stage's advance).
    EXPECT_NEAR(rig.deck().stack().beat(), 20.0 + 512.0 / 22050.0, 1e-9);
    ASSERT_TRUE(rig.deck().play(true));
    rig.render(1); // off the grid point it stood on
    ASSERT_TRUE(rig.deck().jumpQuantized(30.0));
    rig.render(1);
    ASSERT_TRUE(rig.deck().stack().quickCueModifier()->isActive());
    ASSERT_TRUE(rig.deck().eventManager()->scheduleEventForAudio(std::make_unique<ScratchEvents::Start>()));
    rig.render(1);
    EXPECT_FALSE(rig.deck().stack().quickCueModifier()->isActive());
}
