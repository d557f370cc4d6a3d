#include "../deck/decktestsupport.h"

#include "playback/deck/position/playbackmodifier.h"
#include "playback/deck/position/quickcuemodifier.h"

#include <gtest/gtest.h>

namespace
{

using namespace decktest;
using Side = EventManager::Side;

// The preview notices and the frame the stop fade ended on.
class CueListener
{
public:
    explicit CueListener(PositionModifierStack* stack)
        : m_stack(stack)
    {
        m_stack->eventManager()->subscribe(this, &CueListener::onState, Side::Audio);
        m_stack->eventManager()->subscribe(this, &CueListener::onFadeEnd, Side::Audio);
    }
    ~CueListener()
    {
        m_stack->eventManager()->unsubscribe(this, &CueListener::onState, Side::Audio);
        m_stack->eventManager()->unsubscribe(this, &CueListener::onFadeEnd, Side::Audio);
    }
    void onState(CueEvents::StateChanged* e) { states.push_back(e->value); }
    void onFadeEnd(MuteFadeOutEvents::Stop*) { ++fadeEnds; }
    std::vector<bool> states;
    int fadeEnds = 0;

private:
    PositionModifierStack* m_stack;
};

constexpr double kIncrement = 1.0 / 22050.0;

struct HotCueDeck {
    PositionModifierStack stack { 0, 4 };
    std::shared_ptr<BeatAudioReader> reader;
    CueListener listener { &stack };
    HotCueDeck(double quantiseBeats, bool playing, double at)
    {
        stack.setSampleRate(44100.0);
        reader = start(stack, positionTrack(44100 * 40, 44100.0), 120.0);
        stack.beatQuantizer().setThirtysecondToQuantizeTo(static_cast<int>(quantiseBeats * 8.0));
        stack.beatQuantizer().setAnalyzed(true);
        if (playing) {
            send(stack, PlaybackEvents::Play(true));
            run(100);
        }
        stack.setBeat(at);
    }
    void run(long n)
    {
        for (long i = 0; i < n; ++i)
            frame(stack);
    }
    void press(double beat) { send(stack, CueEvents::TriggerQuickCue(beat)); }
    void release(double beat)
    {
        auto e = CueEvents::ReleaseQuickCue::create(beat);
        stack.eventManager()->executeEventInAudio(e.get());
    }
    QuickCueModifier& cue() { return *stack.quickCueModifier(); }
};

TEST(QuickCueModifier, APressOnAStoppedDeckJumpsAtOnceAndPreviewsWhileHeld)
{
    HotCueDeck d(1.0, false, 40.0);
    d.press(16.0);
    EXPECT_EQ(d.stack.beat(), 16.0);
    EXPECT_FALSE(d.cue().isActive());
    EXPECT_TRUE(d.cue().cueing());
    EXPECT_EQ(d.listener.states, std::vector<bool> { true });
    d.run(1000);
    EXPECT_NEAR(d.stack.beat(), 16.0 + 1000 * kIncrement, 1e-9);
}

TEST(QuickCueModifier, APressOnAPlayingDeckJumpsAtOnceWithoutAPreview)
{
    HotCueDeck d(0.0, true, 10.3);
    d.press(16.0);
    EXPECT_EQ(d.stack.beat(), 16.0);
    EXPECT_FALSE(d.cue().cueing());
    EXPECT_TRUE(d.listener.states.empty());
}

TEST(QuickCueModifier, AQuantisedPressLandsWithThePhaseAtTheNextBeat)
{
    HotCueDeck d(1.0, true, 10.3);
    d.press(16.0);
    ASSERT_TRUE(d.cue().isActive());
    EXPECT_EQ(d.cue().beatToJumpFrom(), 11.0);
    double before = d.stack.beat();
    for (int i = 0; i < 22050 && d.cue().isActive(); ++i) {
        before = d.stack.beat();
        frame(d.stack);
    }
    ASSERT_FALSE(d.cue().isActive());
    // The frame started below 11 and its slip-mode beat p reached 11: it lands at 16 + (p - 11).
    const double p = before + kIncrement;
    EXPECT_NEAR(d.stack.beat(), 16.0 + (p - 11.0), 1e-9);
}

TEST(QuickCueModifier, APressDuringAPreviewIsQuantised)
{
    HotCueDeck d(1.0, false, 40.0);
    d.press(16.0);
    d.run(100);
    d.press(24.0);
    EXPECT_TRUE(d.cue().isActive());
    EXPECT_EQ(d.cue().beatToJumpFrom(), 17.0);
}

TEST(QuickCueModifier, StopAndReleaseAfterAPreviewReturnToTheCueAfterTheFade)
{
    HotCueDeck d(0.0, false, 40.0);
    d.press(16.0);
    d.run(5000);
    send(d.stack, PlaybackEvents::Stop());
    d.release(16.0);
    EXPECT_FALSE(d.cue().cueing());
    EXPECT_TRUE(d.cue().returnPending());
    const double moving = d.stack.beat();
    for (int i = 0; i < 44100 && d.listener.fadeEnds == 0; ++i)
        d.run(1);
    ASSERT_EQ(d.listener.fadeEnds, 1);
    EXPECT_GT(d.stack.beat() + 1e-12, 16.0);
    d.run(10);
    EXPECT_EQ(d.stack.beat(), 16.0);
    EXPECT_GT(moving, 16.0);
    EXPECT_EQ(d.listener.states, (std::vector<bool> { true, false }));
}

TEST(QuickCueModifier, PlayDuringAPreviewEndsItAndTheReleaseRecordsNoReturn)
{
    HotCueDeck d(0.0, false, 40.0);
    d.press(16.0);
    d.run(1000);
    send(d.stack, PlaybackEvents::Play(true));
    EXPECT_FALSE(d.cue().cueing());
    EXPECT_EQ(d.listener.states, (std::vector<bool> { true, false }));
    const double from = d.stack.beat();
    d.release(16.0);
    EXPECT_FALSE(d.cue().held());
    EXPECT_FALSE(d.cue().returnPending());
    d.run(1000);
    EXPECT_NEAR(d.stack.beat(), from + 1000 * kIncrement, 1e-9);
}

TEST(QuickCueModifier, AnyJumpDropsAnArmedPressAndRequestsAnswerTheGridPoint)
{
    HotCueDeck d(1.0, true, 10.3);
    d.press(16.0);
    ASSERT_TRUE(d.cue().isActive());
    d.stack.jump(1.0, d.stack.playbackModifier());
    EXPECT_FALSE(d.cue().isActive());

    CueEvents::RequestQuickCue request;
    d.stack.setBeat(10.4);
    d.stack.eventManager()->executeEventInAudio(&request);
    EXPECT_EQ(request.value, 10.0);
    d.stack.beatQuantizer().setThirtysecondToQuantizeTo(0);
    d.stack.eventManager()->executeEventInAudio(&request);
    EXPECT_EQ(request.value, 10.4);
    EXPECT_FALSE(CueEvents::ReleaseQuickCue::create(std::nan("")));
}

} // namespace
