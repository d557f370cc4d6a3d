#include "../deck/decktestsupport.h"

#include "playback/deck/position/cuemodifier.h"
#include "playback/deck/position/instantdoublemodifier.h"
#include "playback/deck/position/leaststages.h"
#include "playback/deck/position/playbackmodifier.h"
#include "playback/deck/position/timestretchingmodifier.h"

#include <gtest/gtest.h>

namespace
{

using namespace decktest;
using Side = EventManager::Side;

template <class E> void sendValue(PositionModifierStack& stack, double v)
{
    std::unique_ptr<E> e = E::create(v);
    ASSERT_TRUE(e);
    stack.eventManager()->executeEventInAudio(e.get());
}

double requestCue(PositionModifierStack& stack)
{
    CueEvents::RequestCue e;
    stack.eventManager()->executeEventInAudio(&e);
    return e.value;
}

// Notes the frame on which the stop fade ended.
class FadeEnd
{
public:
    explicit FadeEnd(PositionModifierStack* stack)
        : m_stack(stack)
    {
        m_stack->eventManager()->subscribe(this, &FadeEnd::onStop, Side::Audio);
    }
    ~FadeEnd() { m_stack->eventManager()->unsubscribe(this, &FadeEnd::onStop, Side::Audio); }
    void onStop(MuteFadeOutEvents::Stop*) { ended = frame; }
    long frame = 0;
    long ended = -1;

private:
    PositionModifierStack* m_stack;
};

struct CueDeck {
    PositionModifierStack stack { 0, 4 };
    std::shared_ptr<BeatAudioReader> reader;
    FadeEnd fade { &stack };
    explicit CueDeck(bool playing)
    {
        stack.setSampleRate(44100.0);
        reader = start(stack, positionTrack(44100 * 20, 44100.0), 120.0);
        stack.setBeat(10.0);
        if (playing) {
            send(stack, PlaybackEvents::Play(true));
            run(100);
        }
    }
    void run(long n)
    {
        for (long i = 0; i < n; ++i) {
            ++fade.frame;
            frame(stack);
        }
    }
    CueModifier& cue() { return *stack.cueModifier(); }
    TimeStretchingModifier& stretch() { return *stack.timeStretchingModifier(); }
};

constexpr double kIncrement = 1.0 / 22050.0;

struct QuantiseCase {
    double beat;
    int thirtyseconds;
    bool analysed;
    double answer;
};

TEST(CueModifier, RequestAnswersTheQuantisedPositionAndPreBuffersThere)
{
    const QuantiseCase cases[] = {
        { 10.4, 8, true, 10.0 },
        { 10.5, 8, true, 11.0 },
        { 10.3, 2, true, 10.25 },
        { 10.4, 0, true, 10.4 },
        { 10.4, 8, false, 10.4 },
    };
    for (const QuantiseCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.beat << " at " << c.thirtyseconds << "/32");
        CueDeck d(false);
        d.stack.beatQuantizer().setThirtysecondToQuantizeTo(c.thirtyseconds);
        d.stack.beatQuantizer().setAnalyzed(c.analysed);
        d.stack.setBeat(c.beat);
        EXPECT_DOUBLE_EQ(requestCue(d.stack), c.answer);
        EXPECT_EQ(d.stretch().preBuffers(), 1);
        EXPECT_DOUBLE_EQ(d.stretch().lastPreBuffer().beat, c.answer);
        EXPECT_EQ(d.stretch().lastPreBuffer().purpose, 3);
    }
}

TEST(CueModifier, TriggerOnAQuietStoppedDeckJumpsAtOnce)
{
    CueDeck d(false);
    sendValue<CueEvents::TriggerCue>(d.stack, 16.0);
    EXPECT_EQ(d.stack.beat(), 16.0);
    d.run(10);
    EXPECT_EQ(d.stack.beat(), 16.0);
    EXPECT_FALSE(d.cue().cueJumpPending());
}

TEST(CueModifier, StopThenTriggerRunsOutThroughTheFadeThenReturns)
{
    CueDeck d(true);
    const double before = d.stack.beat();
    send(d.stack, PlaybackEvents::Stop());
    sendValue<CueEvents::TriggerCue>(d.stack, 16.0);
    EXPECT_TRUE(d.cue().cueJumpPending());
    // A second trigger while one is held is ignored.
    sendValue<CueEvents::TriggerCue>(d.stack, 4.0);
    EXPECT_DOUBLE_EQ(d.cue().pendingCueBeat(), 16.0);
    // A request while held answers the held target and prepares nothing.
    EXPECT_EQ(requestCue(d.stack), 16.0);
    EXPECT_EQ(d.stretch().preBuffers(), 0);
    double last = before;
    while (d.fade.ended < 0 && d.fade.frame < 44100) {
        d.run(1);
        if (d.fade.ended < 0) {
            EXPECT_GT(d.stack.beat(), last); // running out
            last = d.stack.beat();
        }
    }
    ASSERT_GT(d.fade.ended, 0);
    EXPECT_EQ(d.stack.beat(), 16.0);
    d.run(1000);
    EXPECT_EQ(d.stack.beat(), 16.0);
}

TEST(CueModifier, StutterJumpsAtOnceInEveryStateAndKeepsAHeldTrigger)
{
    {
        CueDeck d(true);
        sendValue<CueEvents::PlayStutter>(d.stack, 4.0);
        EXPECT_EQ(d.stack.beat(), 4.0);
        d.run(1); // the playback stage skips this frame's advance
        EXPECT_EQ(d.stack.beat(), 4.0);
        d.run(1);
        EXPECT_NEAR(d.stack.beat(), 4.0 + kIncrement, 1e-12);
    }
    {
        CueDeck d(true);
        send(d.stack, PlaybackEvents::Stop());
        sendValue<CueEvents::TriggerCue>(d.stack, 16.0);
        sendValue<CueEvents::PlayStutter>(d.stack, 4.0);
        EXPECT_EQ(d.stack.beat(), 4.0);
        EXPECT_TRUE(d.cue().cueJumpPending());
    }
}

TEST(CueModifier, PlayAfterAHeldTriggerDiscardsIt)
{
    CueDeck d(true);
    send(d.stack, PlaybackEvents::Stop());
    sendValue<CueEvents::TriggerCue>(d.stack, 16.0);
    send(d.stack, PlaybackEvents::Play(true));
    EXPECT_FALSE(d.cue().cueJumpPending());
    d.run(100);
    send(d.stack, PlaybackEvents::Stop());
    d.run(44100);
    EXPECT_GT(d.fade.ended, 0);
    EXPECT_LT(d.stack.beat(), 16.0);
}

TEST(CueRender, ACueSetAt10Point4ReturnsToFileFrame220500AfterAPreview)
{
    CueDeck d(false);
    d.stack.beatQuantizer().setThirtysecondToQuantizeTo(8);
    d.stack.beatQuantizer().setAnalyzed(true);
    d.stack.setBeat(10.4);
    const double cue = requestCue(d.stack);
    sendValue<CueEvents::TriggerCue>(d.stack, cue);
    d.run(1);
    // A stopped deck is silent: where it reads is the reader's last position.
    EXPECT_EQ(d.reader->lastSamplePosition(), 220500.0);
    // A preview: play (heard from the cue on), stop, the cue is triggered and taken at the fade's end.
    send(d.stack, PlaybackEvents::Play(true));
    std::vector<long> heard;
    for (int i = 0; i < 30000; ++i) {
        float f[2];
        frame(d.stack, f);
        heard.push_back(decodeFrame(f[0], f[1]));
    }
    EXPECT_EQ(heard.back(), 220500 + 30000);
    send(d.stack, PlaybackEvents::Stop());
    sendValue<CueEvents::TriggerCue>(d.stack, cue);
    while (d.fade.ended < 0 && d.fade.frame < 100000)
        d.run(1);
    ASSERT_GT(d.fade.ended, 0);
    d.run(1);
    EXPECT_EQ(d.reader->lastSamplePosition(), 220500.0);
}

struct DoubleCase {
    const char* name;
    double target;
    bool beyond;
};

TEST(InstantDoubleModifier, JumpsToTheTargetClampedAndSkipsTheNextAdvance)
{
    const DoubleCase cases[] = { { "inside", 32.5, false }, { "beyond the end", 1e6, true } };
    for (const DoubleCase& c : cases) {
        SCOPED_TRACE(c.name);
        CueDeck d(true);
        d.stack.setBeat(3.0);
        sendValue<InstantDoubleEvents::Jump>(d.stack, c.target);
        const double expected = c.beyond ? d.stack.highestValidBeat() : c.target;
        EXPECT_EQ(d.stack.beat(), expected);
        d.run(1);
        EXPECT_EQ(d.stack.beat(), expected);
    }
    // With the forced play that follows it, a stopped deck plays on from the target at once.
    CueDeck d(false);
    sendValue<InstantDoubleEvents::Jump>(d.stack, 32.5);
    send(d.stack, PlaybackEvents::Play(true));
    d.run(2);
    EXPECT_NEAR(d.stack.beat(), 32.5 + kIncrement, 1e-12);
    EXPECT_FALSE(InstantDoubleEvents::Jump::create(std::nan("")));
}

} // namespace
