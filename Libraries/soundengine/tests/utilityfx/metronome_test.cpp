// The metronome and the tuning reference in process: click timing and accents
// in 4/4 and 7/8 against the stream's beat, the derived values, turning off,
// the reference tone's pitch after rate changes, 'Zqzz' and the render path.
#include "../effectparts1/fx1realtime.h"
#include "../effectparts1/fx1rig.h"

#include "soundengine/parts/effects/utility/metronome.h"
#include "soundengine/parts/effects/utility/tuningreference.h"

#include <gtest/gtest.h>

#include <cmath>

// A named namespace: the program is built in batches.
namespace metronometest
{

using fx1::Stereo;

struct Onset {
    std::size_t frame;
    float magnitude;
    int flips; // sign changes in its first 1000 frames
};

// The first frame of each burst after at least 1000 silent frames.
std::vector<Onset> onsets(const std::vector<float>& x)
{
    std::vector<Onset> found;
    std::size_t quiet = 1000;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] == 0.0f) {
            ++quiet;
            continue;
        }
        if (quiet >= 1000) {
            int flips = 0;
            for (std::size_t j = i + 1; j < std::min(x.size(), i + 1000); ++j)
                flips += (x[j] < 0.0f) != (x[j - 1] < 0.0f) ? 1 : 0;
            found.push_back({ i, std::fabs(x[i]), flips });
        }
        quiet = 0;
    }
    return found;
}

// Rising zero crossings, interpolated: their count less one over the time they span.
double frequency(const std::vector<float>& x, std::size_t start, double rate)
{
    std::vector<double> crossings;
    for (std::size_t i = std::max<std::size_t>(start, 1); i < x.size(); ++i) {
        if (x[i - 1] <= 0.0f && x[i] > 0.0f)
            crossings.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    }
    if (crossings.size() < 2)
        return 0.0;
    return static_cast<double>(crossings.size() - 1) * rate / (crossings.back() - crossings.front());
}

TEST(MetronomePart, DerivesItsClickFromTheTable)
{
    fx1::Rig<Metronome> rig;
    EXPECT_EQ(rig.part.level(), 0.0f); // off at the defaults
    EXPECT_NEAR(rig.part.normalHalfPeriod(), 44.1f, 1e-3f); // 1000 Hz
    EXPECT_NEAR(rig.part.accentHalfPeriod(), 22.05f, 1e-2f); // twice the pitch
    EXPECT_NEAR(rig.part.accentAmount(), 0.14f, 1e-6f);
    EXPECT_NEAR(rig.part.decayFactor(), std::exp(-std::exp(4.75f) / 44100.0f), 1e-7f);
    EXPECT_EQ(rig.text(Metronome::kPitch), "1000");
    EXPECT_EQ(rig.text(Metronome::kOutputBus), "Patch");
    rig.set(Metronome::kOn, 1.0f);
    EXPECT_NEAR(rig.part.level(), 0.25f, 1e-7f);
    rig.set(Metronome::kOutputBus, 3.0f / 16.0f);
    EXPECT_EQ(rig.part.outputBus(), 3);
    EXPECT_EQ(rig.text(Metronome::kOutputBus), "3");
    // The rate of the stream it is reset to.
    rig.stream.setSampleRate(96000.0f);
    rig.part.reset(&rig.stream);
    EXPECT_NEAR(rig.part.normalHalfPeriod(), 96.0f, 1e-3f);
}

TEST(MetronomePart, ClicksOnTheBeatsWithTheAccentOnTheBarLine)
{
    struct Case {
        double beatsPerBar;
        std::size_t spacing; // frames between clicks at 120 BPM, 44.1 kHz
        std::size_t accentEvery;
    };
    for (const Case c : { Case { 4.0, 22050, 4 }, Case { 3.5, 11025, 7 } }) {
        SCOPED_TRACE(c.beatsPerBar);
        fx1::Rig<Metronome> rig;
        rig.stream.setBeatsPerBar(c.beatsPerBar);
        rig.part.reset(&rig.stream);
        rig.set(Metronome::kOn, 1.0f);
        const Stereo out = rig.render(Stereo(3 * 44100), 512);
        EXPECT_EQ(out.left, out.right);
        const std::vector<Onset> found = onsets(out.left);
        ASSERT_EQ(found.size(), 3 * 44100 / c.spacing);
        EXPECT_LE(found[0].frame, 1u);
        const float decay = rig.part.decayFactor();
        for (std::size_t k = 0; k < found.size(); ++k) {
            SCOPED_TRACE(k);
            if (k > 0) {
                EXPECT_NEAR(static_cast<double>(found[k].frame - found[k - 1].frame), c.spacing, 1.0);
            }
            const bool accent = k % c.accentEvery == 0;
            EXPECT_NEAR(found[k].magnitude, (accent ? 1.14f : 0.86f) * 0.25f * decay, 1e-6f);
            // A half-period of 44.1 frames (22.05 on the accent): 22 or 45 changes of sign.
            EXPECT_NEAR(found[k].flips, accent ? 45 : 22, 1);
        }
    }
}

TEST(MetronomePart, TurningItOffStopsTheClickAtOnce)
{
    fx1::Rig<Metronome> rig;
    rig.set(Metronome::kOn, 1.0f);
    Stereo io(4096);
    float* p[2] = { io.left.data(), io.right.data() };
    long flags = ZqEffect::kOutputSilent;
    rig.part.render(p, p, 512, flags, 0); // the click of beat 0 starts
    EXPECT_EQ(flags & ZqEffect::kOutputSilent, 0);
    EXPECT_GT(std::fabs(io.left[511]), 0.01f);
    rig.set(Metronome::kOn, 0.0f);
    flags = ZqEffect::kOutputSilent;
    rig.part.render(p, p, 512, flags, 512);
    EXPECT_EQ(flags, ZqEffect::kOutputSilent);
    for (std::size_t i = 512; i < 1024; ++i)
        ASSERT_EQ(io.left[i], 0.0f) << i;
    // Back on, it waits for the next beat instead of ringing the old click on.
    rig.set(Metronome::kOn, 1.0f);
    (void)rig.stream.updateCurrentBeat(1024);
    rig.part.render(p, p, 512, flags, 1024);
    for (std::size_t i = 1024; i < 1536; ++i)
        ASSERT_EQ(io.left[i], 0.0f) << i;
}

TEST(MetronomePart, RendersWithoutAllocatingOrLocking)
{
    fx1::Rig<Metronome> rig;
    rig.set(Metronome::kOn, 1.0f);
    Stereo io(512);
    const auto counts = fx1::countSilentTailBlocks(rig, io, [&](int block) {
        (void)rig.stream.updateCurrentBeat(512);
        if (block == 100)
            rig.set(Metronome::kOn, 0.0f);
    });
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits";
}

TEST(TuningReferencePart, PlaysTheReferenceAtTheRateOfEveryReset)
{
    // Made for one rate and reset to another: the pitch follows the stream's rate.
    fx1::Rig<TuningReference> rig(44100.0f);
    EXPECT_EQ(rig.text(TuningReference::kReference), "440");
    EXPECT_EQ(rig.text(TuningReference::kNote), "A3");
    for (const float rate : { 48000.0f, 96000.0f, 44100.0f }) {
        SCOPED_TRACE(rate);
        rig.stream.setSampleRate(rate);
        rig.part.reset(&rig.stream);
        rig.set(TuningReference::kOn, 1.0f);
        const auto frames = static_cast<std::size_t>(rate) * 2;
        const Stereo out = rig.render(Stereo(frames), 512);
        EXPECT_EQ(rig.lastFlags & ZqEffect::kOutputSilent, 0);
        EXPECT_NEAR(frequency(out.left, frames / 2, rate), 440.0, 0.1);
        float peak = 0.0f;
        for (std::size_t i = frames / 2; i < frames; ++i)
            peak = std::max(peak, std::fabs(out.left[i]));
        EXPECT_NEAR(peak, 1.3f * 0.25f * 0.385f, 2e-3f); // about 0.125
        EXPECT_EQ(out.left, out.right);
    }
    // A semitone up and another reference.
    rig.set(TuningReference::kNote, 70.0f / 127.0f);
    rig.set(TuningReference::kReference, 42.0f / 80.0f); // 442 Hz
    const Stereo out = rig.render(Stereo(88200), 512);
    EXPECT_NEAR(frequency(out.left, 44100, 44100.0), 442.0 * std::pow(2.0, 1.0 / 12.0), 0.1);
}

TEST(TuningReferencePart, ZqzzTurnsTheToneOffAndOtherIdsAreRefused)
{
    fx1::Rig<TuningReference> rig;
    rig.set(TuningReference::kOn, 1.0f);
    EXPECT_NEAR(rig.part.amplitudeTarget(), 0.325f, 1e-6f);
    EXPECT_FALSE(rig.part.setData(qkFourCC("Zqzy"), nullptr, 0));
    EXPECT_GT(rig.part.amplitudeTarget(), 0.0f);
    EXPECT_TRUE(rig.part.setData(qkFourCC("Zqzz"), nullptr, 0));
    EXPECT_EQ(rig.part.amplitudeTarget(), 0.0f);
    EXPECT_EQ(rig.part.getParameter(TuningReference::kOn), 0.0f);
    // Faded out, it adds nothing and leaves a silent input's flags alone.
    (void)rig.render(Stereo(44100), 512);
    const Stereo silence = rig.render(Stereo(512), 512, ZqEffect::kInputSilent | ZqEffect::kOutputSilent);
    EXPECT_EQ(silence.left, std::vector<float>(512, 0.0f));
    EXPECT_EQ(rig.lastFlags, ZqEffect::kInputSilent | ZqEffect::kOutputSilent);
}

TEST(TuningReferencePart, RendersWithoutAllocatingOrLocking)
{
    fx1::Rig<TuningReference> rig;
    rig.set(TuningReference::kOn, 1.0f);
    Stereo io(512);
    const auto counts = fx1::countSilentTailBlocks(rig, io, [&](int block) {
        if (block == 100)
            rig.set(TuningReference::kLevel, 0.3f);
    });
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits";
}

} // namespace metronometest
