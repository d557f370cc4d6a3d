// A key-locked deck keeps its level across a jump: a steady tone after the
// jump plays as loud as the tone before it and as a deck that starts at the
// jump's target, second after second, and a loop keeps it at every wrap. The
// stretcher restarts at the target having played other audio at another
// tempo before, which must not carry into what it plays next; nor may
// silence it lands on before the tone.

#include "trackdecktestsupport.h"

#include "playback/deck/position/loopmodifier.h"
#include "playback/deck/position/positionmodifierstack.h"
#include "playback/deck/stretch/elastiquefader.h"
#include "playback/deck/stretch/elastiquestreamer.h"

#include "testsupport/realtimecounts.h"
#include "testsupport/signallevel.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace trackdecktest;
using testsupport::rms;

namespace
{

// The file: 10 s of 330 Hz, then 20 s of 440 Hz, both at half scale. At the
// grid's 120 BPM beat 24 is 12 s in, inside the second tone.
constexpr double kTarget = 24.0;

double decibels(double level, double reference)
{
    return 20.0 * std::log10(level / reference);
}

// The file: 10 s of 330 Hz, `gap` seconds of silence (or of white noise
// peaking at `noise`), then 20 s of 440 Hz.
QString twoToneFile(const QTemporaryDir& folder, double gap = 0.0, double noise = 0.0)
{
    const QString first = makeFile(folder, "first.wav", 2, 10.0, { "sine", "330", "sine", "330" }, { "vol", "0.5" });
    const QString second = makeFile(folder, "second.wav", 2, 20.0, { "sine", "440", "sine", "440" }, { "vol", "0.5" });
    const QStringList gapSynth
        = noise > 0.0 ? QStringList { "whitenoise", "whitenoise" } : QStringList { "sine", "440", "sine", "440" };
    const QString silence
        = gap > 0.0 ? makeFile(folder, "gap.wav", 2, gap, gapSynth, { "vol", QString::number(noise) }) : QString();
    const QString both = folder.filePath("both.wav");
    QStringList parts { first };
    if (gap > 0.0)
        parts << silence;
    parts << second << both;
    if (first.isEmpty() || second.isEmpty() || (gap > 0.0 && silence.isEmpty()) || QProcess::execute("sox", parts) != 0)
        return {};
    return both;
}

// Renders at least `seconds` into `out` (left channel), under a realtime
// scope when `counts` is given; the idle steps run outside it. A primer
// with a thread is waited for before each block, as an offline render does.
void render(DeckRig& rig, double seconds, std::vector<float>& out, ulvo::RealtimeScope::Counts* counts = nullptr,
    StretchPrimer* primer = nullptr)
{
    const int blocks = static_cast<int>(std::ceil(seconds * kRate / kBlock));
    for (int b = 0; b < blocks; ++b) {
        if (primer) {
            ASSERT_TRUE(primer->waitUntilIdle(60000));
        }
        if (counts) {
            ulvo::RealtimeScope scope;
            rig.block();
            testsupport::addCounts(*counts, scope.counts());
        } else {
            rig.block();
        }
        out.insert(out.end(), rig.left.begin(), rig.left.end());
        if (b % 4 == 3)
            rig.deck->idle();
    }
}

} // namespace

TEST(TrackDeckJumpLevel, AKeyLockedDeckPlaysAsLoudAfterAJumpAsBefore)
{
    ASSERT_TRUE(haveSox());
    const QTemporaryDir folder;
    const QString file = twoToneFile(folder);
    ASSERT_FALSE(file.isEmpty());
    struct Case {
        const char* name;
        double semitones;
        double bpmBefore;
        double bpmAfter;
    };
    const Case cases[] = {
        { "from the grid's tempo to a faster one", 0.0, 120.0, 131.0 },
        { "at one faster tempo", 0.0, 131.0, 131.0 },
        { "from a slower tempo to a faster one", 0.0, 110.0, 131.0 },
        { "from a faster tempo to a slower one", 0.0, 131.0, 108.0 },
        { "transposed, faster", 3.0, 127.0, 127.0 },
    };
    const std::size_t second = static_cast<std::size_t>(kRate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double pitch = std::pow(2.0, c.semitones / 12.0);
        DeckRig rig;
        ASSERT_TRUE(rig.deck->setKeyLock(true));
        ASSERT_TRUE(rig.deck->setPitch(pitch));
        ASSERT_TRUE(rig.load(trackOf(file, rig.formats)));
        ASSERT_TRUE(rig.play(c.bpmBefore));
        std::vector<float> before;
        render(rig, 3.0, before);
        const double levelBefore = rms(before, 2 * second, 3 * second);
        ASSERT_TRUE(rig.queue(PlaybackEvents::TempoChange::create(c.bpmAfter)));
        render(rig, 0.5, before);
        ASSERT_TRUE(rig.queue(std::make_unique<JumpEvents::Jump>(kTarget)));
        std::vector<float> after;
        ulvo::RealtimeScope::Counts counts;
        render(rig, 4.0, after, &counts);
        EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                    << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
        const std::shared_ptr<ElastiqueFader> fader = rig.deck->beatAudioReader()->elastique();
        ASSERT_TRUE(fader);
        EXPECT_EQ(fader->state(), ElastiqueFader::State::Stretched);

        // A deck that starts at the target, at the tempo after the jump.
        DeckRig fresh;
        ASSERT_TRUE(fresh.deck->setKeyLock(true));
        ASSERT_TRUE(fresh.deck->setPitch(pitch));
        ASSERT_TRUE(fresh.load(trackOf(file, fresh.formats)));
        ASSERT_TRUE(fresh.queue(std::make_unique<JumpEvents::Jump>(kTarget)));
        ASSERT_TRUE(fresh.play(c.bpmAfter));
        std::vector<float> started;
        render(fresh, 4.0, started);

        // The tone is at half scale in the file: 0.354 RMS.
        EXPECT_NEAR(decibels(levelBefore, 0.5 / std::sqrt(2.0)), 0.0, 0.5);
        // Half-second windows from 0.25 s after the jump, past its fade and
        // the stretcher's first block.
        const std::size_t half = second / 2;
        for (std::size_t from = second / 4; from + half <= after.size(); from += half) {
            const double level = rms(after, from, from + half);
            const double reference = rms(started, from, from + half);
            EXPECT_NEAR(decibels(level, levelBefore), 0.0, 0.5) << "at " << from / kRate << " s after the jump";
            EXPECT_NEAR(decibels(level, reference), 0.0, 0.5) << "at " << from / kRate << " s after the jump";
        }
    }
}

// Entered by a jump from the first tone, a four-beat loop in the second
// restarts the stretcher at every wrap: the level holds through each.
TEST(TrackDeckJumpLevel, AKeyLockedLoopPlaysAsLoudAtEveryWrap)
{
    ASSERT_TRUE(haveSox());
    const QTemporaryDir folder;
    const QString file = twoToneFile(folder);
    ASSERT_FALSE(file.isEmpty());
    DeckRig rig;
    ASSERT_TRUE(rig.deck->setKeyLock(true));
    ASSERT_TRUE(rig.load(trackOf(file, rig.formats)));
    ASSERT_TRUE(rig.play(110.0));
    std::vector<float> before;
    render(rig, 2.0, before);
    const double levelBefore = rms(before, before.size() / 2, before.size());
    ASSERT_TRUE(rig.queue(PlaybackEvents::TempoChange::create(131.0)));
    render(rig, 0.5, before);
    const std::shared_ptr<ElastiqueFader> fader = rig.deck->beatAudioReader()->elastique();
    ASSERT_TRUE(fader);
    const long restarts = fader->streamer().restarts();
    std::unique_ptr<LoopEvents::CreateLoopAt> loop = LoopEvents::CreateLoopAt::create(kTarget, kTarget + 4.0);
    ASSERT_TRUE(loop);
    loop->jump = true;
    ASSERT_TRUE(rig.queue(std::move(loop)));
    std::vector<float> looped;
    ulvo::RealtimeScope::Counts counts;
    // Four beats at 131 BPM are 1.83 s: three wraps.
    render(rig, 6.0, looped, &counts);
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
    EXPECT_TRUE(rig.deck->stack().loopModifier()->active());
    EXPECT_GE(fader->streamer().restarts() - restarts, 4);
    EXPECT_EQ(fader->state(), ElastiqueFader::State::Stretched);
    EXPECT_NEAR(decibels(levelBefore, 0.5 / std::sqrt(2.0)), 0.0, 0.5);
    const std::size_t half = static_cast<std::size_t>(kRate / 2);
    for (std::size_t from = half / 2; from + half <= looped.size(); from += half)
        EXPECT_NEAR(decibels(rms(looped, from, from + half), levelBefore), 0.0, 0.5)
            << "at " << from / kRate << " s into the loop";
}

// With the engine's primer started, as in the program, a key-locked deck's
// restarts are primed on the primer's thread: the jump's block plays the
// track unstretched from the target (unless the primer was quicker), the
// stretcher then takes over, and
// the level holds after the jump and at every wrap of a loop, wraps primed
// ahead, the render thread clean.
TEST(TrackDeckJumpLevel, WithTheEnginesPrimerThreadAJumpAndALoopKeepTheLevel)
{
    ASSERT_TRUE(haveSox());
    const QTemporaryDir folder;
    const QString file = twoToneFile(folder);
    ASSERT_FALSE(file.isEmpty());
    VantorTimer timer;
    timer.stretchPrimer()->start();
    StretchPrimer* const primer = timer.stretchPrimer().get();
    DeckRig rig(0, 1, &timer);
    ASSERT_TRUE(rig.deck->setKeyLock(true));
    ASSERT_TRUE(rig.load(trackOf(file, rig.formats)));
    ASSERT_TRUE(rig.play(131.0));
    std::vector<float> before;
    render(rig, 3.0, before, nullptr, primer);
    const double levelBefore = rms(before, 2 * static_cast<std::size_t>(kRate), before.size());
    const std::shared_ptr<ElastiqueFader> fader = rig.deck->beatAudioReader()->elastique();
    ASSERT_TRUE(fader);
    const long unstretchedBefore = fader->fallbackFrames();
    const long restartsBefore = fader->stretcherRestarts();
    ASSERT_TRUE(rig.queue(std::make_unique<JumpEvents::Jump>(kTarget)));
    std::vector<float> after;
    ulvo::RealtimeScope::Counts counts;
    render(rig, 2.0, after, &counts, primer);
    // The jump's block plays unstretched while the primer works, or not at
    // all where the primer was done first (a render thread taken off its
    // processor between the request and the read): never more than a block.
    EXPECT_LE(fader->fallbackFrames() - unstretchedBefore, static_cast<long>(kBlock)) << "for that block only";
    // A loop from a beat on: its wraps are foreseen.
    std::unique_ptr<LoopEvents::CreateLoopAt> loop = LoopEvents::CreateLoopAt::create(kTarget + 8.0, kTarget + 12.0);
    ASSERT_TRUE(loop);
    loop->jump = true;
    ASSERT_TRUE(rig.queue(std::move(loop)));
    std::vector<float> looped;
    render(rig, 6.0, looped, &counts, primer);
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
    EXPECT_EQ(fader->state(), ElastiqueFader::State::Stretched);
    // Four beats at 131 BPM are 1.83 s: three wraps.
    EXPECT_GE(fader->stretcherRestarts() - restartsBefore, 4) << "the jumps and three wraps";
    EXPECT_GE(fader->primedRestarts(), 3) << "the wraps primed ahead";
    EXPECT_GE(primer->primed(), static_cast<std::uint64_t>(fader->stretcherRestarts()));
    EXPECT_NEAR(decibels(levelBefore, 0.5 / std::sqrt(2.0)), 0.0, 0.5);
    const std::size_t half = static_cast<std::size_t>(kRate / 2);
    for (const std::vector<float>* played : { &after, &looped }) {
        for (std::size_t from = half / 2; from + half <= played->size(); from += half)
            EXPECT_NEAR(decibels(rms(*played, from, from + half), levelBefore), 0.0, 0.5)
                << "at " << from / kRate << " s after the " << (played == &after ? "jump" : "loop's start");
    }
}

// Past a second of silence between the tones, the second starts at 11 s (beat
// 22). A restart that lands in the silence has nothing to reset its phases to
// until the tone comes, and nor has a deck that plays into the tone through
// the silence: the tone plays at its level all the same, after a jump, at
// every wrap of a loop that starts in the silence, on a deck started there,
// and after the silence on a deck that plays on. So also where the gap holds
// faint noise (about the level of dither) or hiss instead of silence, which
// could keep the stretcher from taking the tone's onset as a new start.
namespace
{

// What the second between the tones holds.
struct Gap {
    const char* name; // the test's suffix
    double noise; // white noise's peak (0: silence)
};

} // namespace

class TrackDeckGapLevel : public ::testing::TestWithParam<Gap>
{
};

TEST_P(TrackDeckGapLevel, AKeyLockedDeckLandingInTheGapOrPlayingThroughItPlaysTheToneAfterItAsLoud)
{
    ASSERT_TRUE(haveSox());
    const Gap& gap = GetParam();
    enum class Way { Jump, Loop, Start, PlayOn };
    struct Case {
        const char* name;
        Way way;
        double target;
    };
    const Case cases[] = {
        { "a jump 0.1 s ahead of the tone", Way::Jump, 21.8 },
        { "a jump 0.5 s ahead of the tone", Way::Jump, 21.0 },
        { "a loop from 0.1 s ahead of the tone", Way::Loop, 21.8 },
        { "a deck started 0.1 s ahead of the tone", Way::Start, 21.8 },
        { "a deck started 0.9 s ahead of the tone", Way::Start, 20.2 },
        { "a deck started 0.5 s ahead of the gap, playing on", Way::PlayOn, 19.0 },
    };
    constexpr double kBpm = 131.0;
    constexpr double kLoopBeats = 4.0;
    const double tone = 0.5 / std::sqrt(2.0);
    const std::size_t second = static_cast<std::size_t>(kRate);
    const QTemporaryDir folder;
    const QString file = twoToneFile(folder, 1.0, gap.noise);
    ASSERT_FALSE(file.isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeckRig rig;
        ASSERT_TRUE(rig.deck->setKeyLock(true));
        ASSERT_TRUE(rig.load(trackOf(file, rig.formats)));
        if (c.way == Way::Start || c.way == Way::PlayOn) {
            ASSERT_TRUE(rig.queue(std::make_unique<JumpEvents::Jump>(c.target)));
            ASSERT_TRUE(rig.play(kBpm));
        } else {
            ASSERT_TRUE(rig.play(110.0));
            std::vector<float> before;
            render(rig, 2.5, before);
            ASSERT_TRUE(rig.queue(PlaybackEvents::TempoChange::create(kBpm)));
            render(rig, 0.5, before);
            if (c.way == Way::Jump) {
                ASSERT_TRUE(rig.queue(std::make_unique<JumpEvents::Jump>(c.target)));
            } else {
                std::unique_ptr<LoopEvents::CreateLoopAt> loop
                    = LoopEvents::CreateLoopAt::create(c.target, c.target + kLoopBeats);
                ASSERT_TRUE(loop);
                loop->jump = true;
                ASSERT_TRUE(rig.queue(std::move(loop)));
            }
        }
        std::vector<float> after;
        ulvo::RealtimeScope::Counts counts;
        render(rig, 6.0, after, &counts);
        EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                    << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
        const std::shared_ptr<ElastiqueFader> fader = rig.deck->beatAudioReader()->elastique();
        ASSERT_TRUE(fader);
        EXPECT_EQ(fader->state(), ElastiqueFader::State::Stretched);
        if (c.way == Way::Loop) {
            // Each wrap: the silence, then the tone up to the loop's end.
            // Windows inside the tone, clear of the wraps' fades.
            EXPECT_TRUE(rig.deck->stack().loopModifier()->active());
            const std::size_t wrap = static_cast<std::size_t>(kLoopBeats * 60.0 / kBpm * kRate);
            for (std::size_t start = 0; start + wrap <= after.size(); start += wrap)
                EXPECT_NEAR(decibels(rms(after, start + second / 4, start + wrap - second / 12), tone), 0.0, 0.5)
                    << "in the wrap at " << start / kRate << " s";
        } else {
            // Half-second windows from 1 s on, past the silence (from 2 s
            // on for a deck that plays through the first tone's end and
            // the gap, 1.4 s at this tempo).
            const std::size_t half = second / 2;
            const std::size_t first = c.way == Way::PlayOn ? 2 * second : second;
            for (std::size_t from = first; from + half <= after.size(); from += half)
                EXPECT_NEAR(decibels(rms(after, from, from + half), tone), 0.0, 0.5)
                    << "at " << from / kRate << " s after the restart";
        }
    }
}

// The silence is dithered when the file is written; the noise peaks at about
// -84 dBFS before that, the hiss at -50 dBFS.
INSTANTIATE_TEST_SUITE_P(Gaps, TrackDeckGapLevel,
    ::testing::Values(Gap { "Silence", 0.0 }, Gap { "FaintNoise", 0.00006 }, Gap { "Hiss", 0.003 }),
    [](const ::testing::TestParamInfo<Gap>& info) { return std::string(info.param.name); });

// The stretched output after a jump is the deck's own doing: two decks
// given the same file and the same events play the same samples, also after
// a jump that lands half a second ahead of the tone.
TEST(TrackDeckJumpLevel, TwoKeyLockedDecksGivenTheSameJumpPlayTheSameSamples)
{
    ASSERT_TRUE(haveSox());
    const QTemporaryDir folder;
    const QString file = twoToneFile(folder, 1.0);
    ASSERT_FALSE(file.isEmpty());
    const auto played = [&file](std::vector<float>& out) {
        DeckRig rig;
        ASSERT_TRUE(rig.deck->setKeyLock(true));
        ASSERT_TRUE(rig.load(trackOf(file, rig.formats)));
        ASSERT_TRUE(rig.play(110.0));
        render(rig, 1.0, out);
        ASSERT_TRUE(rig.queue(PlaybackEvents::TempoChange::create(131.0)));
        ASSERT_TRUE(rig.queue(std::make_unique<JumpEvents::Jump>(21.0)));
        render(rig, 2.0, out);
    };
    std::vector<float> first;
    std::vector<float> second;
    played(first);
    played(second);
    ASSERT_EQ(first.size(), second.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < first.size(); ++i)
        differing += first[i] != second[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "of " << first.size() << " samples";
}
