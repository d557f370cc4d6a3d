// The vintage tremolo against a double-precision model of its gain laws,
// its Pan and Sync behaviour, its own Rate record and its silent path.
#include "fx1rig.h"

#include "soundengine/parts/effects/vintagetremolo.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

namespace
{

using fx1::Rig;
using fx1::Stereo;

// The left gain frame by frame on a constant input of 1, free running from a reset.
std::vector<double> tremoloModel(double rate, double depth, double rateValue, bool square, std::size_t frames)
{
    const double hz = 0.25 * std::pow(13.0 / 0.25, rateValue);
    const double increment = hz / rate;
    const double attack = 1.0 - std::exp(-60.3 / rate);
    const double release = 1.0 - std::exp(-16.4 / rate);
    const double floor = std::max(1e-8, 1.0 - depth * depth);
    double phase = 1.0, gain = 1.0;
    std::vector<double> out;
    for (std::size_t i = 0; i < frames; ++i) {
        phase += increment;
        if (phase > 1.0)
            phase -= 1.0;
        if (square) {
            gain += phase < 0.58 ? (1.0 - gain) * attack : (floor - gain) * release;
            out.push_back(gain * gain);
        } else {
            const double x = 2.0 * phase - 1.0;
            gain += (1.0 - (x - x * x * x + 0.3849) * depth * 1.3 - gain) * 0.003;
            out.push_back(gain);
        }
    }
    return out;
}

TEST(VintageTremoloFx, GainsFollowTheirClosedForms)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        for (const bool square : { true, false }) {
            Rig<VintageTremolo> rig(rate);
            rig.set(VintageTremolo::kShape, square ? 1.0f : 0.0f);
            rig.set(VintageTremolo::kRate, 0.5f);
            rig.part.reset(&rig.stream);
            const std::size_t frames = static_cast<std::size_t>(rate);
            const Stereo out = rig.render(Stereo(frames, 1.0f), 256);
            const std::vector<double> model = tremoloModel(rate, 0.75, 0.5, square, frames);
            double worst = 0.0;
            for (std::size_t i = 0; i < frames; ++i)
                worst = std::max(worst, std::fabs(static_cast<double>(out.left[i]) - model[i]));
            // The square's edges may fall a frame apart in single precision: one attack step.
            EXPECT_LT(worst, square ? 4e-3 : 1e-3) << rate << (square ? " square" : " sine");
            EXPECT_EQ(out.left, out.right); // Trem: both channels together
        }
    }
}

TEST(VintageTremoloFx, DepthZeroIsUnity)
{
    Stereo in(30000);
    for (std::size_t i = 0; i < in.left.size(); ++i)
        in.left[i] = in.right[i] = std::sin(0.03f * static_cast<float>(i));
    Rig<VintageTremolo> square;
    square.set(VintageTremolo::kDepth, 0.0f);
    EXPECT_EQ(square.render(in).left, in.left);
    Rig<VintageTremolo> sine;
    sine.set(VintageTremolo::kDepth, 0.0f);
    sine.set(VintageTremolo::kShape, 0.0f);
    // Once settled (the depth glides to 0, the gain follows at 0.003 a frame).
    for (int i = 0; i < 4; ++i)
        (void)sine.render(in);
    const Stereo settled = sine.render(in);
    // In single precision the 0.003 glide stops within 1e-5 of 1.
    EXPECT_NEAR(sine.part.leftGain(), 1.0f, 2e-5f);
    for (std::size_t i = 0; i < in.left.size(); ++i)
        ASSERT_NEAR(settled.left[i], in.left[i], 2e-5f * std::fabs(in.left[i])) << i;
}

TEST(VintageTremoloFx, PanPutsTheRightChannelHalfACycleAhead)
{
    Rig<VintageTremolo> rig;
    rig.set(VintageTremolo::kMode, 1.0f);
    rig.set(VintageTremolo::kDepth, 1.0f);
    rig.set(VintageTremolo::kRate, 0.0f); // 0.25 Hz: 176400 frames a cycle
    rig.part.reset(&rig.stream);
    const Stereo out = rig.render(Stereo(176400 * 2, 1.0f));
    // The square's left high half is the right's low half.
    EXPECT_GT(out.left[176400 + 40000], 0.9f);
    EXPECT_LT(out.right[176400 + 40000], 0.1f);
    EXPECT_LT(out.left[176400 + 40000 + 88200], 0.1f);
    EXPECT_GT(out.right[176400 + 40000 + 88200], 0.9f);
}

TEST(VintageTremoloFx, SyncAlignsTheCycleToTheReferenceBeat)
{
    Rig<VintageTremolo> rig(44100.0f, 120.0, 0.0);
    rig.set(VintageTremolo::kSync, 1.0f);
    rig.set(VintageTremolo::kRate, 9.0f / 15.0f); // "4": a cycle a beat
    EXPECT_EQ(rig.text(VintageTremolo::kRate), "4");
    (void)rig.render(Stereo(441, 1.0f), 441);
    // From the reference beat (SyncPhase 0 degrees), 441 frames on.
    EXPECT_NEAR(rig.part.phase(), 441.0f / 22050.0f, 1e-5f);
    // A block starting half a beat on starts half a cycle on, wherever the phase was.
    rig.stream.setCurrentBeat(2.5);
    (void)rig.render(Stereo(1, 1.0f), 1);
    EXPECT_NEAR(rig.part.phase(), 0.5f + 1.0f / 22050.0f, 1e-5f);
    // SyncPhase +90 degrees: the cycle starts a quarter earlier.
    rig.set(VintageTremolo::kSyncPhase, 0.75f);
    rig.stream.setCurrentBeat(3.0);
    (void)rig.render(Stereo(1, 1.0f), 1);
    EXPECT_NEAR(rig.part.phase(), 0.75f + 1.0f / 22050.0f, 1e-5f);
    // Tempo 0: no movement, nothing non-finite.
    (void)rig.stream.setTempo(0.0);
    EXPECT_TRUE(fx1::allFinite(rig.render(Stereo(2048, 1.0f))));
}

TEST(VintageTremoloFx, TheRateRecordFollowsThisPartsSync)
{
    VintageTremolo synced;
    VintageTremolo free;
    synced.setParameter(VintageTremolo::kSync, 1.0f);
    int items = 0;
    EXPECT_NE(synced.getParameterInfo(VintageTremolo::kRate)->type->getItemText(items), nullptr);
    EXPECT_EQ(items, 16);
    EXPECT_EQ(free.getParameterInfo(VintageTremolo::kRate)->type->getItemText(items), nullptr);
    char text[kParameterTextSize] = {};
    free.getParameterInfo(VintageTremolo::kRate)->type->value2string(text, 0.0f);
    EXPECT_STREQ(text, "0.25");
    EXPECT_STREQ(free.getParameterInfo(VintageTremolo::kRate)->name, "Rate");
}

TEST(VintageTremoloFx, InPlaceEqualsSeparateBuffersAndBlocksChangeNothing)
{
    Stereo in(20000);
    for (std::size_t i = 0; i < in.left.size(); ++i) {
        in.left[i] = std::sin(0.02f * static_cast<float>(i));
        in.right[i] = std::cos(0.013f * static_cast<float>(i));
    }
    for (const bool square : { true, false }) {
        Rig<VintageTremolo> inPlace;
        Rig<VintageTremolo> apart;
        for (auto* rig : { &inPlace, &apart }) {
            rig->set(VintageTremolo::kShape, square ? 1.0f : 0.0f);
            rig->set(VintageTremolo::kMode, 1.0f);
            rig->part.reset(&rig->stream);
        }
        const Stereo a = inPlace.render(in, 64);
        Stereo b(in.left.size());
        Stereo source = in;
        for (std::size_t at = 0; at < in.left.size(); at += 1024) {
            const long n = static_cast<long>(std::min<std::size_t>(1024, in.left.size() - at));
            float* i[2] = { source.left.data() + at, source.right.data() + at };
            float* o[2] = { b.left.data() + at, b.right.data() + at };
            long flags = 0;
            apart.part.render(i, o, n, flags, 0);
        }
        EXPECT_EQ(source.left, in.left);
        for (std::size_t i = 0; i < a.left.size(); ++i) {
            ASSERT_NEAR(a.left[i], b.left[i], 1e-5f) << i;
            ASSERT_NEAR(a.right[i], b.right[i], 1e-5f) << i;
        }
    }
}

TEST(VintageTremoloFx, AfterAFifthOfASecondOfSilenceTheOutputIsSilentAndTheGainsOne)
{
    Rig<VintageTremolo> rig;
    (void)rig.render(Stereo(44100, 1.0f));
    EXPECT_NE(rig.part.leftGain(), 1.0f);
    long blocks = 0;
    Stereo marked(512, 5.0f);
    ulvo::RealtimeScope scope;
    for (; blocks < 100; ++blocks) {
        float* io[2] = { marked.left.data(), marked.right.data() };
        long flags = ZqEffect::kInputSilent;
        rig.part.render(io, io, 512, flags, 0);
        if (flags & ZqEffect::kOutputSilent)
            break;
        std::fill(marked.left.begin(), marked.left.end(), 5.0f);
        std::fill(marked.right.begin(), marked.right.end(), 5.0f);
    }
    EXPECT_TRUE(scope.counts().clean());
    EXPECT_EQ(blocks, 18); // 8820 frames of tail: 18 blocks of 512 counted down
    EXPECT_EQ(marked.left.front(), 5.0f);
    EXPECT_EQ(rig.part.leftGain(), 1.0f);
    EXPECT_EQ(rig.part.rightGain(), 1.0f);
}

} // namespace
