// The eight-tap filtered delay: its table and texts, the synced and free
// delays (linked feedback delay included), the tap layout and pan law, a
// tap's polarity, switching off and filter change, the delay-modulation
// depth and pitch sweep, the 'Zqzz' feedback hold and bad input.
#include "corefxrig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/filtertapdelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using FilterTapRig = corefx::Rig<FilterTapDelay>;
using Ftd = FilterTapDelay;

long at(int tap, Ftd::TapEntry entry)
{
    return Ftd::tapIndex(tap, entry);
}

// Only `tap` sounds, dry and feedback off.
void soloTap(FilterTapRig& rig, int tap)
{
    rig.set(Ftd::kMix, 1.0f);
    rig.set(Ftd::kFeedback, 0.0f);
    for (int k = 0; k < Ftd::kTaps; ++k)
        rig.set(at(k, Ftd::kOn), k == tap ? 1.0f : 0.0f);
}

// An impulse 0.1 s in (after the input fade-in), `seconds` long in all.
std::vector<float> impulse(double seconds, float rate = 44100.0f)
{
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    x[static_cast<std::size_t>(0.1 * rate)] = 1.0f;
    return x;
}

TEST(FilterTapDelay, HasItsSeventyEightParametersAndIsMadeByTheFactory)
{
    FilterTapRig rig;
    ASSERT_EQ(rig.part.numParameters(), 78);
    EXPECT_STREQ(rig.part.getParameterInfo(Ftd::kModDepth)->name, "ModDepth");
    EXPECT_STREQ(rig.part.getParameterInfo(at(1, Ftd::kDelay))->name, "Tap2Delay");
    EXPECT_STREQ(rig.part.getParameterInfo(at(7, Ftd::kReso))->displayName, "Tap 8 Resonance");
    EXPECT_STREQ(rig.part.getParameterInfo(77)->name, "Tap8Reso");
    EXPECT_EQ(rig.part.getParameterInfo(Ftd::kModMode)->flags, 2);
    EXPECT_EQ(rig.part.getParameterInfo(at(4, Ftd::kFilter))->flags, 2);
    EXPECT_EQ(rig.part.getParameterInfo(at(4, Ftd::kCutoff))->flags, 0);
    EXPECT_EQ(rig.text(Ftd::kMasterDelay), "2");
    EXPECT_EQ(rig.text(Ftd::kFeedbackDelay), "Linked");
    EXPECT_EQ(rig.text(Ftd::kModMode), "Off");
    EXPECT_EQ(rig.text(at(0, Ftd::kFilter)), "Bandpass");
    EXPECT_EQ(rig.text(at(0, Ftd::kPhase)), "+");
    // Sync off: seconds, the feedback delay "Linked" above 0.99.
    const qkParameterType* notes = rig.part.getParameterInfo(Ftd::kMasterDelay)->type;
    rig.set(Ftd::kSync, 0.0f);
    EXPECT_NE(rig.part.getParameterInfo(Ftd::kMasterDelay)->type, notes);
    EXPECT_NE(rig.text(Ftd::kMasterDelay), "2");
    EXPECT_EQ(rig.text(Ftd::kFeedbackDelay), "Linked");
    rig.set(Ftd::kFeedbackDelay, 0.5f);
    EXPECT_NE(rig.text(Ftd::kFeedbackDelay), "Linked");
    // The depth shows semitones in mode Pitch.
    rig.set(Ftd::kModMode, 1.0f);
    rig.set(Ftd::kModDepth, 0.75f);
    EXPECT_NE(rig.text(Ftd::kModDepth).find("6.00"), std::string::npos);
    EXPECT_NE(ZqPartFactory::builtIn().create("FilterTapDelay", nullptr, &rig.stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("FilterTapDelay"), 4);
}

TEST(FilterTapDelay, TheDefaultsLayEightBandpassTapsAtEighthsOfTwoBeats)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        FilterTapRig rig(rate);
        const float m = rate; // two beats at 120 BPM
        EXPECT_FLOAT_EQ(rig.part.masterDelay(), m);
        EXPECT_EQ(rig.part.feedbackDelayTarget(), static_cast<long>(m));
        const float pans[8] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.75f, 0.5f, 0.25f };
        const float hz[8] = { 132.6f, 241.4f, 439.4f, 800.0f, 1456.5f, 2651.6f, 4827.3f, 8788.5f };
        const float wet = 4.0f * (0.66f - 0.33f * 0.33f) * 0.25f; // Mix 0.33, level 0 dB
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(rig.part.tapDelayTarget(k), static_cast<int>(m * static_cast<float>(k + 1) / 8.0f)) << k;
            EXPECT_FLOAT_EQ(rig.part.getParameter(at(k, Ftd::kPan)), pans[k]);
            EXPECT_EQ(rig.part.tapFilterTarget(k), Ftd::kBandpass);
            EXPECT_NEAR(rig.part.tapCutoffHz(k) / hz[k], 1.0f, 1e-3f) << k;
            const float p = pans[k] - 0.5f;
            EXPECT_NEAR(rig.part.tapAmplitudeTarget(k), wet * (1.0f - 1.1716f * p * p), 1e-6f) << k;
        }
    }
}

TEST(FilterTapDelay, TheLinkedFeedbackDelayFollowsTheMasterDelay)
{
    FilterTapRig rig;
    rig.set(Ftd::kMasterDelay, 6.0f / 16.0f); // "4": one beat
    EXPECT_FLOAT_EQ(rig.part.masterDelay(), 22050.0f);
    EXPECT_EQ(rig.part.feedbackDelayTarget(), 22050);
    EXPECT_EQ(rig.part.tapDelayTarget(3), 11025);
    rig.set(Ftd::kFeedbackDelay, 3.0f / 17.0f); // "8": half a beat, no longer linked
    rig.set(Ftd::kMasterDelay, 12.0f / 16.0f); // "4/4"
    EXPECT_EQ(rig.part.feedbackDelayTarget(), 11025);
    // Sync off: 0.05 × 80^v seconds; above 0.99 the feedback delay is linked again.
    rig.set(Ftd::kSync, 0.0f);
    rig.set(Ftd::kFeedbackDelay, 1.0f);
    rig.set(Ftd::kMasterDelay, 0.5f);
    EXPECT_NEAR(rig.part.masterDelay() / 44100.0f, 0.05f * std::sqrt(80.0f), 1e-5f);
    EXPECT_EQ(rig.part.feedbackDelayTarget(), static_cast<long>(rig.part.masterDelay()));
    rig.set(Ftd::kFeedbackDelay, 0.0f);
    EXPECT_EQ(rig.part.feedbackDelayTarget(), static_cast<long>(0.05f * 44100.0f));
    // 8/4 at 20 BPM is 24 s: halved until it fits in four seconds.
    FilterTapRig slow(44100.0f, 20.0);
    slow.set(Ftd::kMasterDelay, 1.0f);
    EXPECT_FLOAT_EQ(slow.part.masterDelay(), 3.0f * 44100.0f);
    EXPECT_EQ(slow.part.feedbackDelayTarget(), 3 * 44100);
}

TEST(FilterTapDelay, TheFeedbackRepeatsTheEchoOneFeedbackDelayLaterAtItsGain)
{
    // Tap 8 unfiltered at the master delay, the feedback linked to it: each
    // echo is the one before times the feedback (the cuts at their widest).
    for (const float feedback : { 0.5f, 0.8f }) {
        FilterTapRig rig;
        soloTap(rig, 7);
        rig.set(at(7, Ftd::kFilter), 0.0f);
        rig.set(Ftd::kFeedback, feedback);
        std::vector<float> l = impulse(3.2), r = l;
        rig.render(l, r);
        const std::size_t first = 4410 + 44100;
        const double one = corefx::peak(l, first - 10, first + 10) + corefx::peak(r, first - 10, first + 10);
        const double two
            = corefx::peak(l, first + 44090, first + 44110) + corefx::peak(r, first + 44090, first + 44110);
        const double three
            = corefx::peak(l, first + 88190, first + 88210) + corefx::peak(r, first + 88190, first + 88210);
        ASSERT_GT(one, 0.1);
        EXPECT_NEAR(two / one, feedback, 0.01 * feedback) << feedback;
        EXPECT_NEAR(three / two, feedback, 0.01 * feedback) << feedback;
    }
}

TEST(FilterTapDelay, APhaseMinusInvertsOnlyThatTap)
{
    std::vector<float> plus[2], minus[2];
    for (const bool invert : { false, true }) {
        FilterTapRig rig;
        soloTap(rig, 2);
        rig.set(at(3, Ftd::kOn), 1.0f); // a second tap, left as it is
        rig.set(at(2, Ftd::kPhase), invert ? 1.0f : 0.0f);
        auto& out = invert ? minus : plus;
        out[0] = impulse(1.0);
        out[1] = out[0];
        rig.render(out[0], out[1]);
    }
    // Tap 3 sounds from 0.1 + 0.375 s, tap 4 from 0.1 + 0.5 s.
    const std::size_t tap3 = 4410 + 16537, tap4 = 4410 + 22050;
    double three = 0.0, four = 0.0;
    for (int c = 0; c < 2; ++c) {
        for (std::size_t i = tap3; i < tap4; ++i) {
            EXPECT_NEAR(minus[c][i], -plus[c][i], 1e-7f) << i;
            three = std::max(three, static_cast<double>(std::fabs(plus[c][i])));
        }
        for (std::size_t i = tap4 + 2; i < tap4 + 2000; ++i)
            four = std::max(four, static_cast<double>(std::fabs(minus[c][i] - plus[c][i])));
    }
    EXPECT_GT(three, 1e-4);
    EXPECT_LT(four, 1e-3 * three); // tap 4 is the same in both (tap 3's tail aside, long gone)
}

TEST(FilterTapDelay, ATapSwitchedOffFadesOutAndIsSkipped)
{
    FilterTapRig rig;
    std::vector<float> l(corefx::kBlock, 0.1f), r = l;
    rig.render(l, r);
    ASSERT_GT(std::fabs(rig.part.tapAmplitude(4)), 0.01f);
    rig.set(at(4, Ftd::kOn), 0.0f);
    EXPECT_EQ(rig.part.tapAmplitudeTarget(4), 0.0f);
    float last = std::fabs(rig.part.tapAmplitude(4));
    for (int block = 0; block < 200 && rig.part.tapAmplitude(4) != 0.0f; ++block) {
        rig.render(l, r);
        EXPECT_LE(std::fabs(rig.part.tapAmplitude(4)), last); // a fade, no jump up
        last = std::fabs(rig.part.tapAmplitude(4));
    }
    EXPECT_EQ(rig.part.tapAmplitude(4), 0.0f);
    // On again: it fades in from nothing.
    rig.set(at(4, Ftd::kOn), 1.0f);
    rig.render(l, r);
    EXPECT_GT(std::fabs(rig.part.tapAmplitude(4)), 0.0f);
    EXPECT_LT(std::fabs(rig.part.tapAmplitude(4)), std::fabs(rig.part.tapAmplitudeTarget(4)));
}

TEST(FilterTapDelay, AFilterChangeFadesOutSwitchesBelowOnePercentAndFadesIn)
{
    FilterTapRig rig;
    std::vector<float> l(corefx::kBlock, 0.1f), r = l;
    for (int block = 0; block < 100; ++block)
        rig.render(l, r);
    const float sounding = std::fabs(rig.part.tapAmplitude(6));
    ASSERT_GT(sounding, 0.05f);
    rig.set(at(6, Ftd::kFilter), 1.0f); // Highpass
    bool switched = false;
    float atSwitch = 1.0f;
    for (int block = 0; block < 400 && !switched; ++block) {
        const float before = std::fabs(rig.part.tapAmplitude(6));
        rig.render(l, r);
        switched = rig.part.tapFilter(6) == Ftd::kHighpass;
        if (switched)
            atSwitch = before;
        else
            EXPECT_LE(std::fabs(rig.part.tapAmplitude(6)), before);
    }
    ASSERT_TRUE(switched);
    EXPECT_LT(atSwitch, 0.01f);
    for (int block = 0; block < 400; ++block)
        rig.render(l, r);
    EXPECT_GT(std::fabs(rig.part.tapAmplitude(6)), 0.05f); // back up with the new filter's gain
}

TEST(FilterTapDelay, TheModulationDepthIsOneSecondAtEitherEndAndNoneAtTheCentre)
{
    FilterTapRig rig;
    const float depths[][2] = { { 0.5f, 0.0f }, { 0.0f, 44100.0f }, { 1.0f, 44100.0f }, { 0.25f, 2756.25f } };
    for (const auto& d : depths) {
        rig.set(Ftd::kModDepth, d[0]);
        EXPECT_NEAR(rig.part.modDepthTarget(), d[1], 0.01f) << d[0];
    }
}

// The tone a sine comes back with on tap 8 (filter off) in mode Pitch with
// the sweep held (ModRate 0 holds the LFO at its top).
double pitchRatio(float depth)
{
    FilterTapRig rig;
    soloTap(rig, 7);
    rig.set(at(7, Ftd::kFilter), 0.0f);
    rig.set(Ftd::kModMode, 1.0f);
    rig.set(Ftd::kModRate, 0.0f);
    rig.set(Ftd::kModDepth, depth);
    std::vector<float> l = corefx::sine(88200, 440.0, 0.25, 44100.0), r = l;
    rig.render(l, r);
    double best = 0.0, ratio = 0.0;
    for (const double candidate : { 0.5, 1.0, 2.0 }) {
        const double a = corefx::goertzel(l, 53000, 88200, 440.0 * candidate, 44100.0)
            + corefx::goertzel(r, 53000, 88200, 440.0 * candidate, 44100.0);
        if (a > best) {
            best = a;
            ratio = candidate;
        }
    }
    return ratio;
}

TEST(FilterTapDelay, ModePitchShiftsByTheDepthsRatio)
{
    EXPECT_EQ(pitchRatio(0.0f), 0.5); // r = 2: the sweep's top reads at 1/r
    EXPECT_EQ(pitchRatio(0.5f), 1.0);
    EXPECT_EQ(pitchRatio(1.0f), 2.0); // r = 1/2
}

TEST(FilterTapDelay, ModulatedModesStoreTheOppositeSign)
{
    std::vector<float> off[2], sine[2];
    for (const bool modulated : { false, true }) {
        FilterTapRig rig;
        soloTap(rig, 0);
        rig.set(Ftd::kModMode, modulated ? 0.2f : 0.0f); // Sine at depth 0.5: no delay change
        auto& out = modulated ? sine : off;
        out[0] = impulse(0.5);
        out[1] = out[0];
        rig.render(out[0], out[1]);
    }
    double level = 0.0;
    for (std::size_t i = 4411; i < off[0].size(); ++i) { // the dry impulse aside
        EXPECT_NEAR(sine[0][i], -off[0][i], 1e-6f) << i;
        level = std::max(level, static_cast<double>(std::fabs(off[0][i])));
    }
    EXPECT_GT(level, 1e-4);
}

TEST(FilterTapDelay, ZqzzHoldsFullFeedbackAtNinetyPercentUntilFeedbackIsSet)
{
    FilterTapRig rig;
    rig.set(Ftd::kFeedback, 1.0f);
    EXPECT_TRUE(rig.part.setData(Ftd::kShortenTailId, nullptr, 0));
    EXPECT_FLOAT_EQ(rig.part.feedbackTarget(), 0.9f);
    EXPECT_FLOAT_EQ(rig.part.getParameter(Ftd::kFeedback), 1.0f); // the stored value stays
    rig.set(Ftd::kFeedback, 1.0f);
    EXPECT_FLOAT_EQ(rig.part.feedbackTarget(), 1.0f);
    rig.set(Ftd::kFeedback, 0.5f);
    EXPECT_TRUE(rig.part.setData(Ftd::kShortenTailId, nullptr, 0));
    EXPECT_FLOAT_EQ(rig.part.feedbackTarget(), 0.5f);
    for (const long id : { 0L, static_cast<long>(qkFourCC("DVCC")), 28L, 30L })
        EXPECT_FALSE(rig.part.setData(id, nullptr, 0)) << id;
}

TEST(FilterTapDelay, BadInputStaysFiniteAndABigBlockRenders)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float mode : { 0.0f, 0.4f, 0.6f, 1.0f }) {
        corefx::Rig<FilterTapDelay> rig;
        for (long i = 0; i < 78; ++i)
            rig.set(i, nan);
        rig.set(Ftd::kModMode, mode);
        rig.set(Ftd::kFeedback, 1.0f);
        rig.set(Ftd::kCutoffDepth, 1.0f);
        rig.set(Ftd::kModDepth, 0.0f);
        // A 4096-frame block after the rig prepared 512 frames, with a NaN sample in it.
        std::vector<float> l = corefx::sine(4096, 330.0, 0.5, 44100.0), r = l;
        l[100] = nan;
        for (int block = 0; block < 30; ++block) {
            float* io[2] = { l.data(), r.data() };
            long flags = 0;
            rig.part.render(io, io, 4096, flags, 0);
            for (std::size_t i = 0; i < l.size(); ++i) {
                if (block > 0 || i != 100) { // the dry copy of the NaN sample itself aside
                    ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << mode << " " << block << " " << i;
                }
            }
            l = corefx::sine(4096, 330.0, 0.5, 44100.0);
            r = l;
        }
    }
}

} // namespace
