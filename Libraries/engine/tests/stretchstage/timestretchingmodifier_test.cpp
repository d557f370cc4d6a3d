// The time-stretching stage over a real stack, beat reader and stretch fader
// (Rubber Band) on an in-memory track.

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/events/timestretchingevents.h"
#include "playback/deck/position/beataudioreader.h"
#include "playback/deck/position/positionmodifierstack.h"
#include "playback/deck/position/timestretchingmodifier.h"
#include "playback/deck/source/memorysampleprovider.h"
#include "playback/deck/stretch/elastiquefader.h"

#include "trackdata/beatgrid/beatgrid.h"

#include "testsupport/realtimecounts.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

constexpr double kRate = 44100.0;
constexpr long kFrames = 44100 * 20;
constexpr double kFramesPerBeat = kRate * 60.0 / 120.0; // at the grid's 120 BPM

template <class E> void send(PositionModifierStack& stack, E e)
{
    stack.eventManager()->executeEventInAudio(&e);
}
template <class E> void sendValue(PositionModifierStack& stack, double v)
{
    E e;
    ASSERT_TRUE(e.setValue(v));
    stack.eventManager()->executeEventInAudio(&e);
}
void sendPitch(PositionModifierStack& stack, double factor)
{
    auto e = TimeStretchingEvents::PitchChanged::create(factor);
    ASSERT_TRUE(e);
    stack.eventManager()->executeEventInAudio(e.get());
}

// Counts the stage's threshold reports.
struct ThresholdListener {
    explicit ThresholdListener(EventManager* m)
        : manager(m)
    {
        manager->subscribe(this, &ThresholdListener::on, EventManager::Side::Audio);
    }
    ~ThresholdListener() { manager->unsubscribe(this, &ThresholdListener::on, EventManager::Side::Audio); }
    void on(TimeStretchingEvents::BelowSpeedThresholdChanged* e) { values.push_back(e->value); }
    EventManager* manager;
    std::vector<bool> values;
};

std::shared_ptr<MemorySampleProvider> track()
{
    std::vector<float> l(static_cast<std::size_t>(kFrames));
    for (std::size_t i = 0; i < l.size(); ++i)
        l[i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / kRate));
    return std::make_shared<MemorySampleProvider>(l, l, kRate);
}

// A stack with a stretching reader over a 120 BPM track (or without one).
struct StretchDeck {
    explicit StretchDeck(bool stretching = true)
    {
        stack->setSampleRate(kRate);
        provider = track();
        std::shared_ptr<BeatAudioReaderBase> reader;
        if (stretching) {
            reader = std::make_shared<BeatAudioReader>(provider, true, 0);
            // Its stretcher is built for the rate before it is handed over.
            reader->setSystemSampleRate(kRate);
        } else
            reader = std::make_shared<DummyBeatAudioReader>();
        StackEvents::Start e;
        e.beatGrid = ulvo::refptr<BeatGrid>(new BeatGrid(kRate, static_cast<double>(kFrames), 0.0, 120.0, true));
        e.reader = reader;
        stack->eventManager()->executeEventInAudio(&e);
        // The idle side of the start, as the deck runs it.
        stack->eventManager()->executeEventInIdle(e);
        tempo(120.0);
    }
    void tempo(double bpm) { sendValue<PlaybackEvents::TempoChange>(*stack, bpm); }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            stack->processStackReturnBeat();
    }
    // Frames as the deck renders them: the stack's beat, then the reader.
    void render(int n, std::vector<float>* out = nullptr)
    {
        for (int i = 0; i < n; ++i) {
            const double beat = stack->processStackReturnBeat();
            float f[2] = { 0.0f, 0.0f };
            stack->reader()->audio(beat, 2, f);
            if (out)
                out->push_back(f[0]);
        }
    }
    TimeStretchingModifier& stage() { return *stack->timeStretchingModifier(); }
    ElastiqueFader& fader() { return *stage().fader(); }

    ulvo::refptr<PositionModifierStack> stack { new PositionModifierStack(0, 4) };
    std::shared_ptr<MemorySampleProvider> provider;
};

TEST(TimeStretchingModifier, SpeedIsTempoOverGridTempoTimesNudgeAndCorrection)
{
    struct Case {
        double tempo, nudge, correction, speed;
    };
    const Case cases[] = {
        { 120.0, 1.0, 1.0, 1.0 },
        { 126.0, 1.0, 1.0, 1.05 },
        { 120.0, 1.1, 1.0, 1.1 },
        { 120.0, 1.0, 0.9, 0.9 },
        { 60.0, 1.1, 1.1, 0.5 * 1.1 * 1.1 },
        { 0.0, 1.0, 1.0, 0.001 },
        { 0.0, 1.1, 1.1, 0.001 * 1.1 * 1.1 },
        { 0.0, 1.0, 0.9, 0.001 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo << " BPM, nudge " << c.nudge << ", correction " << c.correction);
        StretchDeck d;
        d.tempo(c.tempo);
        sendValue<NudgeEvents::Nudge>(*d.stack, c.nudge);
        sendValue<PlaybackEvents::TempoCorrection>(*d.stack, c.correction);
        EXPECT_NEAR(d.stage().speed(), c.speed, 1e-12);
        d.frames(1);
        EXPECT_NEAR(d.fader().requestedSpeed(), c.speed, 1e-12);
        EXPECT_EQ(d.stage().appliedSpeed(), d.stage().speed());
    }
}

TEST(TimeStretchingModifier, TempoZeroReportsBelowTheThresholdOnceAndBackOnce)
{
    StretchDeck d;
    ThresholdListener listener(d.stack->eventManager());
    d.tempo(0.0);
    d.tempo(0.0);
    EXPECT_EQ(d.stage().baseSpeed(), 0.001);
    EXPECT_EQ(d.stage().speed(), 0.001);
    EXPECT_EQ(listener.values, std::vector<bool>({ true }));
    d.tempo(120.0);
    d.tempo(120.0);
    EXPECT_EQ(listener.values, std::vector<bool>({ true, false }));
    EXPECT_EQ(d.stage().speed(), 1.0);
}

TEST(TimeStretchingModifier, NudgeReachesTheFaderAtTheNextFrameAndStopRestores)
{
    StretchDeck d;
    d.frames(1);
    sendValue<NudgeEvents::Nudge>(*d.stack, 1.1);
    EXPECT_EQ(d.fader().requestedSpeed(), 1.0); // only process hands it over
    d.frames(1);
    EXPECT_DOUBLE_EQ(d.fader().requestedSpeed(), 1.1);
    send(*d.stack, NudgeEvents::Stop());
    d.frames(1);
    EXPECT_DOUBLE_EQ(d.fader().requestedSpeed(), 1.0);
}

TEST(TimeStretchingModifier, JumpsLongerThanThreeFramesAtTheAppliedSpeedAreCrossfaded)
{
    struct Case {
        double tempo; // at the grid's 120 BPM
        double frames; // the jump's length in track frames
        bool fromGridStage;
        bool fade;
    };
    const Case cases[] = {
        { 120.0, 2.0, false, false },
        { 120.0, 3.0, false, false },
        { 120.0, 4.0, false, true },
        { 120.0, -4.0, false, true },
        { 60.0, 1.4, false, false },
        { 60.0, 1.6, false, true },
        { 120.0, 44100.0 * 5, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames at " << c.tempo << " BPM"
                                        << (c.fromGridStage ? " from the grid stage" : ""));
        StretchDeck d;
        d.tempo(c.tempo);
        d.stack->setBeat(8.0);
        d.frames(1);
        ASSERT_FALSE(d.fader().jumpFadeRequested());
        PositionModifierBase* origin = c.fromGridStage ? d.stack->modifier(1) : d.stack->modifier(3);
        d.stage().jumpTo(8.0 + c.frames / kFramesPerBeat, origin);
        EXPECT_EQ(d.fader().jumpFadeRequested(), c.fade);
    }
}

TEST(TimeStretchingModifier, LoopsOfAtMostAThirtySecondOfASecondPlayUnstretched)
{
    struct Case {
        double loopBeats;
        double tempo; // applied speed = tempo / 120
        bool shortLoop;
    };
    const Case cases[] = {
        { 1.0 / 32.0, 120.0, true }, // 15.625 ms
        { 1.0 / 32.0, 30.0, false }, // 62.5 ms at 0.25
        { 1.0 / 8.0, 240.0, true }, // exactly 31.25 ms at 2.0
        { 1.0 / 8.0, 120.0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.loopBeats << " beats at " << c.tempo << " BPM");
        StretchDeck d;
        d.tempo(c.tempo);
        d.frames(1);
        send(*d.stack, PlaybackEvents::PlayStateChanged(true));
        LoopEvents::LoopChanged loop;
        loop.loop = ulvoDj::LoopRegion(0.0, c.loopBeats);
        loop.loop.setActive(true);
        d.fader().requestFadeToStretched();
        send(*d.stack, loop);
        EXPECT_EQ(d.stage().shortLoop(), c.shortLoop);
        // Only a change of the flag asks the fader to switch.
        EXPECT_EQ(d.fader().fadeToUnstretchedRequested(), c.shortLoop);
        EXPECT_FALSE(d.fader().speedLocked());
    }
}

TEST(TimeStretchingModifier, AShortLoopEndsWhenTheSpeedDropsBelowItsLimit)
{
    StretchDeck d;
    d.tempo(240.0);
    d.frames(1);
    LoopEvents::LoopChanged loop;
    loop.loop = ulvoDj::LoopRegion(0.0, 0.125);
    loop.loop.setActive(true);
    send(*d.stack, loop);
    EXPECT_TRUE(d.stage().shortLoop());
    d.tempo(120.0);
    d.frames(1);
    EXPECT_FALSE(d.stage().shortLoop());
}

TEST(TimeStretchingModifier, KeyLock)
{
    {
        SCOPED_TRACE("before any fader");
        StretchDeck d(false);
        send(*d.stack, TimeStretchingEvents::KeyLockActive(false));
        EXPECT_TRUE(d.stage().keyLock());
    }
    {
        SCOPED_TRACE("off, then on again");
        StretchDeck d;
        send(*d.stack, TimeStretchingEvents::KeyLockActive(false));
        EXPECT_FALSE(d.stage().keyLock());
        EXPECT_TRUE(d.fader().speedLocked());
        EXPECT_TRUE(d.fader().fadeToUnstretchedRequested());
        send(*d.stack, TimeStretchingEvents::KeyLockActive(true));
        EXPECT_TRUE(d.stage().keyLock());
        EXPECT_FALSE(d.fader().speedLocked());
        EXPECT_TRUE(d.fader().fadeToStretchedRequested());
    }
    {
        SCOPED_TRACE("a repeat that agrees with the fader");
        StretchDeck d;
        send(*d.stack, TimeStretchingEvents::KeyLockActive(true));
        EXPECT_FALSE(d.fader().fadeToStretchedRequested());
        EXPECT_FALSE(d.fader().fadeToUnstretchedRequested());
    }
    {
        SCOPED_TRACE("on during a scratch");
        StretchDeck d;
        send(*d.stack, ScratchEvents::Start());
        EXPECT_TRUE(d.fader().speedLocked());
        EXPECT_TRUE(d.fader().continuousFadeRequested());
        send(*d.stack, TimeStretchingEvents::KeyLockActive(true));
        EXPECT_FALSE(d.fader().speedLocked());
        EXPECT_TRUE(d.fader().fadeToUnstretchedRequested());
    }
}

TEST(TimeStretchingModifier, AScratchEndIsCrossfadedOnlyWhilePlayingInSlipMode)
{
    struct Case {
        bool playing, slip, fade;
    };
    const Case cases[] = { { true, true, true }, { false, true, false }, { true, false, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "playing " << c.playing << ", slip " << c.slip);
        StretchDeck d;
        send(*d.stack, PlaybackEvents::PlayStateChanged(c.playing));
        send(*d.stack, SlipModeEvents::ActiveChangeEvent(c.slip));
        send(*d.stack, ScratchEvents::Start());
        send(*d.stack, ScratchEvents::DirectionChange(ulvoDj::PlayDirection::Backward));
        EXPECT_EQ(d.stage().stretcherDirection(), ulvoDj::PlayDirection::Backward);
        EXPECT_FALSE(d.fader().jumpFadeRequested());
        send(*d.stack, ScratchEvents::Stop());
        EXPECT_EQ(d.stage().stretcherDirection(), ulvoDj::PlayDirection::Forward);
        EXPECT_EQ(d.fader().jumpFadeRequested(), c.fade);
        EXPECT_EQ(d.fader().fadeToStretchedRequested(), c.playing);
    }
}

TEST(TimeStretchingModifier, ReversePlayTurnsTheStretcherWithACrossfade)
{
    StretchDeck d;
    d.stack->setBeat(4.0);
    send(*d.stack, PlaybackEvents::DirectionChange(ulvoDj::PlayDirection::Backward, false));
    EXPECT_EQ(d.stage().stretcherDirection(), ulvoDj::PlayDirection::Backward);
    EXPECT_TRUE(d.fader().jumpFadeRequested());
    EXPECT_EQ(d.provider->directionTranslator()->direction(), ulvoDj::PlayDirection::Backward);
}

TEST(TimeStretchingModifier, AfterResetTheNextFrameHandsTheSpeedOverAgain)
{
    StretchDeck d;
    d.tempo(126.0);
    d.frames(1);
    EXPECT_DOUBLE_EQ(d.stage().appliedSpeed(), 1.05);
    d.stage().reset();
    EXPECT_EQ(d.stage().appliedSpeed(), 1.0);
    d.fader().setSpeed(1.0);
    d.frames(1);
    EXPECT_DOUBLE_EQ(d.fader().requestedSpeed(), 1.05);
}

TEST(TimeStretchingModifier, APitchSetWithoutAFaderReachesTheNextFader)
{
    StretchDeck d(false);
    sendPitch(*d.stack, 1.122);
    d.frames(1);
    EXPECT_EQ(d.stage().pitch(), 1.122);
    const auto reader = std::make_shared<BeatAudioReader>(d.provider, true, 0);
    reader->setSystemSampleRate(kRate);
    d.stack->setBeatAudioReader(reader);
    d.stage().setIdleSideReader(reader);
    ASSERT_TRUE(d.stage().fader());
    // Not reconfigured on the audio thread: the idle step builds a stretcher
    // at the pitch for the new fader.
    EXPECT_EQ(d.fader().pitch(), 1.0);
    d.stage().idle();
    d.stack->eventManager()->processAudioEvents();
    d.frames(1);
    EXPECT_EQ(d.fader().pitch(), 1.122);
    // With a fader, a key change without its stretcher waits for the idle
    // step to build one: the audio thread never reconfigures the pitch.
    sendPitch(*d.stack, 0.9);
    d.frames(1);
    EXPECT_EQ(d.fader().pitch(), 1.122);
    d.stage().idle();
    d.stack->eventManager()->processAudioEvents();
    d.frames(1);
    EXPECT_EQ(d.fader().pitch(), 0.9);
    EXPECT_EQ(d.stage().appliedPitch(), 0.9);
}

TEST(TimeStretchingModifier, RefusedEventValues)
{
    EXPECT_FALSE(TimeStretchingEvents::PitchChanged::create(0.0));
    EXPECT_FALSE(TimeStretchingEvents::PitchChanged::create(-1.0));
    EXPECT_FALSE(TimeStretchingEvents::PitchChanged::create(std::nan("")));
    EXPECT_FALSE(TimeStretchingEvents::CreatePreBufferAt::create(INFINITY, 2));
}

TEST(TimeStretchingModifier, PreBuffersFromTheIdleSideGoToTheReader)
{
    StretchDeck d;
    d.stack->setBeatAudioReader(std::make_shared<BeatAudioReader>(d.provider, true, 0));
    auto e = TimeStretchingEvents::CreatePreBufferAt::create(12.5, 3);
    ASSERT_TRUE(e);
    d.stack->eventManager()->executeEventInIdle(*e);
    EXPECT_EQ(d.stage().preBuffers(), 1);
    EXPECT_EQ(d.stage().lastPreBuffer().beat, 12.5);
    EXPECT_EQ(d.stage().lastPreBuffer().purpose, 3);
}

TEST(TimeStretchingModifier, AQueuedTrackStartHandsItsReaderToTheIdleSide)
{
    StretchDeck d(false);
    // A pre-buffer provider that counts what reaches it.
    struct CountingProvider : MemorySampleProvider {
        using MemorySampleProvider::MemorySampleProvider;
        void createSpecialBufferAt(int position, int purpose) override
        {
            lastPosition = position;
            lastPurpose = purpose;
            ++count;
        }
        int lastPosition = -1, lastPurpose = -1, count = 0;
    };
    std::vector<float> l(static_cast<std::size_t>(kFrames), 0.0f);
    auto provider = std::make_shared<CountingProvider>(l, l, kRate);
    auto start = std::make_unique<StackEvents::Start>();
    start->beatGrid = ulvo::refptr<BeatGrid>(new BeatGrid(kRate, static_cast<double>(kFrames), 0.0, 120.0, true));
    start->reader = std::make_shared<BeatAudioReader>(provider, false, 0);
    ASSERT_TRUE(d.stack->eventManager()->scheduleEventForAudio(std::move(start)));
    d.stack->eventManager()->processAudioEvents();
    d.stack->idle();
    auto e = TimeStretchingEvents::CreatePreBufferAt::create(8.0, 5);
    ASSERT_TRUE(e);
    d.stack->eventManager()->executeEventInIdle(*e);
    EXPECT_EQ(provider->count, 1);
    EXPECT_EQ(provider->lastPosition, static_cast<int>(8.0 * kFramesPerBeat));
    EXPECT_EQ(provider->lastPurpose, 5);
}

TEST(TimeStretchingModifier, SpeedChangesJumpsAndFadesAllocateNothing)
{
    StretchDeck d;
    send(*d.stack, PlaybackEvents::Play(true));
    d.frames(64);
    ulvo::RealtimeScope scope;
    for (int i = 0; i < 200; ++i) {
        sendValue<NudgeEvents::Nudge>(*d.stack, 1.0 + 0.001 * (i % 10));
        d.frames(16);
        d.stack->jump(i % 2 ? 1.0 : -1.0, d.stack->modifier(2));
        send(*d.stack, TimeStretchingEvents::KeyLockActive(i % 3 != 0));
        LoopEvents::LoopChanged loop;
        loop.loop = ulvoDj::LoopRegion(d.stack->beat(), d.stack->beat() + 1.0 / 64.0);
        loop.loop.setActive(i % 2 == 0);
        send(*d.stack, loop);
    }
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_EQ(scope.counts().allocations, 0);
        EXPECT_EQ(scope.counts().frees, 0);
    }
    EXPECT_EQ(scope.counts().lockWaits, 0);
    EXPECT_EQ(scope.counts().logCalls, 0);
}

// Frequency from the rising zero crossings, interpolated.
double frequency(const std::vector<float>& x, double rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

// A playing, key-locked deck reading stretched.
void playStretched(StretchDeck& d)
{
    send(*d.stack, PlaybackEvents::Play(true));
    send(*d.stack, PlaybackEvents::PlayStateChanged(true));
    d.render(static_cast<int>(kRate));
    ASSERT_TRUE(d.fader().stretched());
}

TEST(TimeStretchingModifier, AKeyChangeFromTheIdleSideSwapsAStretcherBuiltAtThePitch)
{
    StretchDeck d;
    d.stack->setSampleRate(kRate);
    playStretched(d);
    ulvo::RealtimeScope::Counts counts;
    const double pitches[] = { 0.94, 1.06, 1.0, 1.122 };
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(kRate));
    for (const double p : pitches) {
        // Built where a control would build it.
        auto e = TimeStretchingEvents::PitchChanged::create(p, d.stage().fader(), kRate);
        ASSERT_TRUE(e && e->prepared);
        out.clear();
        {
            ulvo::RealtimeScope scope;
            d.stack->eventManager()->executeEventInAudio(e.get());
            d.render(static_cast<int>(kRate / 2), &out);
            testsupport::addCounts(counts, scope.counts());
        }
        EXPECT_EQ(d.fader().pitch(), p);
        // The old stretcher came back in the event, to be released here.
        EXPECT_TRUE(e->prepared->streamer);
        e.reset();
        d.stack->idle(); // drains the new stretcher's log
        const std::vector<float> tail(out.begin() + static_cast<long>(out.size() / 2), out.end());
        EXPECT_NEAR(frequency(tail, kRate), 440.0 * p, 2.0) << "pitch " << p;
    }
    // Nothing is reconfigured on the audio thread any more. What is left is
    // Rubber Band's output resampler building its filter in the first block a
    // stretcher below pitch 1 plays (two small blocks; one such start here).
    std::printf("key changes: %ld allocations, %ld frees on the audio side\n", counts.allocations, counts.frees);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_LE(counts.allocations, 2);
        EXPECT_LE(counts.frees, 2);
    }
}

// A stretcher built for another fader is not used: the idle step builds one
// for this fader and hands it over; a newer key change wins over that retry.
TEST(TimeStretchingModifier, AKeyChangePreparedForAnotherFaderIsBuiltAgainOnIdle)
{
    StretchDeck d;
    StretchDeck other;
    auto e = TimeStretchingEvents::PitchChanged::create(1.06, other.stage().fader(), kRate);
    ASSERT_TRUE(e);
    d.stack->eventManager()->executeEventInAudio(e.get());
    EXPECT_EQ(d.stage().pitch(), 1.06);
    EXPECT_EQ(d.fader().pitch(), 1.0);
    d.frames(1);
    EXPECT_EQ(d.fader().pitch(), 1.0) << "not reconfigured on the audio thread";
    d.stage().idle();
    {
        ulvo::RealtimeScope scope;
        d.stack->eventManager()->processAudioEvents();
        d.frames(1);
        const ulvo::RealtimeScope::Counts counts = scope.counts();
        if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
            EXPECT_EQ(counts.allocations, 0);
        }
    }
    EXPECT_EQ(d.fader().pitch(), 1.06);
    EXPECT_EQ(d.stage().appliedPitch(), 1.06);

    // A retry overtaken by a newer key change is dropped.
    auto stale = TimeStretchingEvents::PitchChanged::create(0.9, other.stage().fader(), kRate);
    d.stack->eventManager()->executeEventInAudio(stale.get());
    d.stage().idle(); // queues the retry at 0.9
    auto newer = TimeStretchingEvents::PitchChanged::create(1.2, d.stage().fader(), kRate);
    d.stack->eventManager()->executeEventInAudio(newer.get());
    d.stack->eventManager()->processAudioEvents();
    d.frames(1);
    EXPECT_EQ(d.stage().pitch(), 1.2);
    EXPECT_EQ(d.fader().pitch(), 1.2);
}

TEST(TimeStretchingModifier, ANewRateArrivesByEventWithItsStretcher)
{
    StretchDeck d;
    playStretched(d);
    auto e = TimeStretchingEvents::SampleRateChanged::prepare(d.stage().fader(), 48000.0);
    ASSERT_TRUE(e && e->prepared);
    ASSERT_TRUE(d.fader().stretched());
    const long fadesBefore = d.fader().fades();
    {
        ulvo::RealtimeScope scope;
        d.stack->eventManager()->executeEventInAudio(e.get());
        d.render(4800);
        if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
            EXPECT_EQ(scope.counts().allocations, 0);
            EXPECT_EQ(scope.counts().frees, 0);
        }
    }
    EXPECT_EQ(d.fader().systemSampleRate(), 48000.0);
    EXPECT_EQ(d.stack->sampleRate(), 48000.0);
    EXPECT_GT(d.fader().fades(), fadesBefore) << "the old stretcher fades into the new one, no hard cut";
    EXPECT_TRUE(d.fader().stretched());
    EXPECT_NEAR(d.fader().sampleRateRatio(), kRate / 48000.0, 1e-12);
    EXPECT_FALSE(TimeStretchingEvents::SampleRateChanged::prepare(d.stage().fader(), 0.0));
}

// A reader whose stretcher was built for another rate than the stack's, and
// a change prepared for a fader that is gone: neither rebuilds the stretcher
// on the audio thread. The fader plays unstretched until the idle step's
// stretcher for the rate arrives, built at the fader's pitch.
TEST(TimeStretchingModifier, ARateTheStretcherWasNotBuiltForWaitsForTheIdleStep)
{
    struct Case {
        const char* what;
        bool staleEvent;
    };
    const Case cases[] = { { "stack start at another rate", false }, { "change for another fader", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StretchDeck d;
        playStretched(d);
        const auto reader = std::make_shared<BeatAudioReader>(d.provider, true, 0);
        reader->elastique()->setPitch(1.06);
        reader->setSystemSampleRate(c.staleEvent ? kRate : 32000.0);
        auto start = std::make_unique<StackEvents::Start>();
        start->beatGrid = ulvo::refptr<BeatGrid>(new BeatGrid(kRate, static_cast<double>(kFrames), 0.0, 120.0, true));
        start->reader = reader;
        auto stale = TimeStretchingEvents::SampleRateChanged::prepare(d.stage().fader(), 48000.0);
        ASSERT_TRUE(stale);
        {
            ulvo::RealtimeScope scope;
            d.stack->eventManager()->executeEventInAudio(start.get());
            if (c.staleEvent)
                d.stack->eventManager()->executeEventInAudio(stale.get());
            d.render(256);
            if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
                EXPECT_EQ(scope.counts().allocations, 0);
                EXPECT_EQ(scope.counts().frees, 0);
            }
        }
        const double rate = c.staleEvent ? 48000.0 : kRate;
        ElastiqueFader& fader = *reader->elastique();
        EXPECT_EQ(d.stack->sampleRate(), rate);
        EXPECT_EQ(fader.pendingRate(), rate);
        EXPECT_FALSE(fader.stretched());
        d.stack->eventManager()->executeEventInIdle(*start);
        d.stage().idle();
        d.stage().idle(); // one change prepared once
        {
            ulvo::RealtimeScope scope;
            d.stack->eventManager()->processAudioEvents();
            send(*d.stack, PlaybackEvents::Play(true));
            d.render(static_cast<int>(kRate / 4));
            if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
                EXPECT_EQ(scope.counts().allocations, 0);
                EXPECT_EQ(scope.counts().frees, 0);
            }
        }
        EXPECT_EQ(fader.systemSampleRate(), rate);
        EXPECT_EQ(fader.pendingRate(), 0.0);
        EXPECT_EQ(fader.pitch(), 1.06);
        EXPECT_TRUE(fader.stretched());
    }
}

} // namespace

namespace
{

// A deck loaded while transposed (its stretcher built at the pitch on the
// idle side) starts, plays and jumps with nothing reconfigured on the audio
// thread. Known and bounded: a stretcher restarted at a pitch other than 1
// (its start, each jump) has Rubber Band's output resampler rebuild its
// filter state, one small block allocated and one freed; at pitch 1 none.
TEST(TimeStretchingModifier, ATransposedDeckPlaysAndJumpsWithBoundedAllocations)
{
    constexpr int kJumps = 12;
    const double pitches[] = { 1.0, 0.94, 0.5, 1.06, 1.5 };
    for (const double p : pitches) {
        SCOPED_TRACE(p);
        StretchDeck d;
        const auto reader = std::make_shared<BeatAudioReader>(d.provider, true, 0);
        reader->elastique()->setPitch(p);
        reader->setSystemSampleRate(kRate);
        auto start = std::make_unique<StackEvents::Start>();
        start->beatGrid = ulvo::refptr<BeatGrid>(new BeatGrid(kRate, static_cast<double>(kFrames), 0.0, 120.0, true));
        start->reader = reader;
        sendPitch(*d.stack, p);
        ulvo::RealtimeScope::Counts counts;
        {
            ulvo::RealtimeScope scope;
            d.stack->eventManager()->executeEventInAudio(start.get());
            send(*d.stack, PlaybackEvents::Play(true));
            send(*d.stack, PlaybackEvents::PlayStateChanged(true));
            d.render(static_cast<int>(kRate / 2));
            for (int i = 0; i < kJumps; ++i) {
                d.stack->jump(i % 2 ? 3.0 : -2.0, d.stack->modifier(2));
                d.render(2048);
            }
            counts = scope.counts();
        }
        EXPECT_TRUE(reader->elastique()->stretched());
        EXPECT_EQ(reader->elastique()->pitch(), p);
        std::printf("pitch %.2f: %ld allocations, %ld frees on the audio side\n", p, counts.allocations, counts.frees);
        if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
            const long bound = p == 1.0 ? 0 : 2 * (1 + kJumps);
            EXPECT_LE(counts.allocations, bound);
            EXPECT_LE(counts.frees, bound);
        }
        d.stack->eventManager()->executeEventInIdle(*start);
    }
}

} // namespace
