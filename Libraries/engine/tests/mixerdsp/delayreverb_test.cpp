#include "dsptest.h"

#include "playback/djfx/delayreverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{

using namespace dsptest;

TEST(Delay, TheFirstProcessTakesHalfASecondAtOnce)
{
    auto delay = std::make_unique<djfx::Delay>();
    const Stereo in = impulse(30000, 0);
    const Stereo out = render(in, 512, [&](float** i, float** o, std::size_t n) { delay->process(i, o, n); });
    EXPECT_EQ(firstNonZero(out), 22050);
    EXPECT_EQ(out.left[22050], 1.0f);
    EXPECT_EQ(delay->currentDelay(), 22050);
}

TEST(Delay, ATempoSetsTheLengthAndAChangeCrossFades)
{
    auto delay = std::make_unique<djfx::Delay>();
    delay->setTempo(120, 0.25f);
    EXPECT_EQ(delay->targetDelay(), 5513);
    const Stereo in = impulse(8000, 0);
    const Stereo out = render(in, 64, [&](float** i, float** o, std::size_t n) { delay->process(i, o, n); });
    EXPECT_EQ(firstNonZero(out), 5513);
    EXPECT_EQ(out.left[5513], 1.0f);

    delay->setTempo(120, 0.5f);
    EXPECT_EQ(delay->targetDelay(), 11025);
}

TEST(Delay, CrossFadesOverFortyFourFrames)
{
    auto delay = std::make_unique<djfx::Delay>();
    delay->setTempo(120, 0.25f); // 5513
    // The memory holds 1 for the newest 5600 frames and 0 before them.
    Stereo ones(5600);
    std::fill(ones.left.begin(), ones.left.end(), 1.0f);
    std::fill(ones.right.begin(), ones.right.end(), 1.0f);
    render(ones, 5600, [&](float** i, float** o, std::size_t n) { delay->process(i, o, n); });
    delay->setTempo(120, 0.5f); // 11025: reads fall into the zeros
    Stereo more(100);
    std::fill(more.left.begin(), more.left.end(), 1.0f);
    std::fill(more.right.begin(), more.right.end(), 1.0f);
    const Stereo out = render(more, 1, [&](float** i, float** o, std::size_t n) { delay->process(i, o, n); });
    // Frame 0 still reads the old delay and starts the fade; 44 blended frames follow.
    EXPECT_EQ(out.left[0], 1.0f);
    int blended = 0;
    for (std::size_t i = 1; i < out.frames(); ++i)
        blended += (out.left[i] > 0.0f && out.left[i] < 1.0f) ? 1 : 0;
    EXPECT_EQ(blended, 44);
    EXPECT_EQ(out.left[50], 0.0f);
    EXPECT_EQ(delay->currentDelay(), 11025);
}

TEST(Delay, ResetKeepsTheMemoryAndTheMixReturnsToWet)
{
    auto delay = std::make_unique<djfx::Delay>();
    const Stereo in = impulse(1000, 0);
    render(in, 1000, [&](float** i, float** o, std::size_t n) { delay->process(i, o, n); });
    delay->setMix(0.0f);
    delay->reset(44100);
    EXPECT_EQ(delay->mix().getValue(), 1.0f);
    // The impulse written 1000 frames before the reset comes back 22050 after it was written.
    const Stereo silence(30000);
    const Stereo out = render(silence, 512, [&](float** i, float** o, std::size_t n) { delay->process(i, o, n); });
    EXPECT_EQ(firstNonZero(out), 22050 - 1000);
}

TEST(Delay, TheMixGoesDryAndBadSettingsAreRefusedOrClamped)
{
    auto delay = std::make_unique<djfx::Delay>();
    delay->setMix(0.0f);
    const Stereo in = noise(4096, 2);
    const Stereo out = render(in, 256, [&](float** i, float** o, std::size_t n) { delay->process(i, o, n); });
    for (std::size_t i = 1000; i < in.frames(); ++i)
        ASSERT_EQ(out.left[i], in.left[i]) << i;

    delay->setTempo(0.0f, 1.0f);
    delay->setTempo(-120.0f, 1.0f);
    delay->setTempo(std::nanf(""), 1.0f);
    delay->setTime(std::nanf(""));
    EXPECT_EQ(delay->targetDelay(), 22050) << "refused";
    delay->reset(96000);
    delay->setTempo(60.0f, 32.0f); // 3 072 000 frames
    EXPECT_EQ(delay->targetDelay(), djfx::Delay::kMaxDelay);
    delay->setMix(2.0f);
    EXPECT_EQ(delay->mix().getTarget(), 1.0f);
    const Stereo out2 = render(in, 512, [&](float** i, float** o, std::size_t n) { delay->process(i, o, n); });
    EXPECT_TRUE(allFinite(out2));
}

TEST(ReverbinGate, AnImpulseReachesTheWetOutputAfterThePreDelay)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        auto reverb = std::make_unique<djfx::ReverbinGate>();
        reverb->reset(rate);
        reverb->setMix(1.0f);
        const Stereo in = impulse(20000, 100);
        Stereo out = render(in, 512, [&](float** i, float** o, std::size_t n) { reverb->process(i, o, n); });
        out.left[100] -= 1.0f; // the dry impulse
        out.right[100] -= 1.0f;
        EXPECT_EQ(firstNonZero(out), 100 + 4096) << rate;
        EXPECT_TRUE(allFinite(out));
    }
}

TEST(ReverbinGate, SilenceGivesExactZerosAndANewReverbIsDry)
{
    auto reverb = std::make_unique<djfx::ReverbinGate>();
    reverb->setMix(1.0f);
    reverb->setDecay(1.0f);
    const Stereo silence(50000);
    const Stereo out = render(silence, 512, [&](float** i, float** o, std::size_t n) { reverb->process(i, o, n); });
    EXPECT_EQ(firstNonZero(out), -1);

    auto fresh = std::make_unique<djfx::ReverbinGate>();
    const Stereo in = noise(10000, 8);
    const Stereo dry = render(in, 512, [&](float** i, float** o, std::size_t n) { fresh->process(i, o, n); });
    EXPECT_TRUE(in == dry);
}

TEST(ReverbinGate, TheDecayKnobSpansItsRange)
{
    struct Row {
        float knob, decay;
    };
    const Row rows[] = { { 0.0f, 0.1f }, { 1.0f, 1.895f }, { -1.0f, 0.1f }, { 2.0f, 1.895f } };
    for (const Row& row : rows) {
        auto reverb = std::make_unique<djfx::ReverbinGate>();
        reverb->setDecay(row.knob);
        reverb->setDecay(std::nanf(""));
        const Stereo silence(2000);
        render(silence, 512, [&](float** i, float** o, std::size_t n) { reverb->process(i, o, n); });
        EXPECT_NEAR(reverb->decay().getValue(), row.decay, 1e-6f) << row.knob;
    }
}

TEST(ReverbinGate, TheLimiterHoldsALoudWetSignalDown)
{
    auto reverb = std::make_unique<djfx::ReverbinGate>();
    reverb->setMix(1.0f);
    reverb->setDecay(1.0f);
    const Stereo in = noise(88200, 6, 1.0f);
    const Stereo out = render(in, 512, [&](float** i, float** o, std::size_t n) { reverb->process(i, o, n); });
    EXPECT_TRUE(allFinite(out));
    EXPECT_LT(reverb->limiterGain(), 1.0f);
}

TEST(Delay, FullFeedbackIsHeldBelowOneSoRepeatsDieAway)
{
    for (const float feedback : { 1.0f, -1.0f, 5.0f }) {
        auto delay = std::make_unique<djfx::Delay>();
        delay->setTime(10.0f); // 441 frames
        delay->setFeedback(feedback);
        EXPECT_EQ(std::fabs(delay->feedback()), djfx::Delay::kMaxFeedback) << feedback;
        // A burst, then ten seconds of its repeats.
        Stereo in = noise(441, 4, 1.0f);
        in.left.resize(441000, 0.0f);
        in.right.resize(441000, 0.0f);
        const Stereo out = render(in, 512, [&](float** i, float** o, std::size_t n) { delay->process(i, o, n); });
        float first = 0.0f, last = 0.0f;
        for (std::size_t i = 441; i < 882; ++i)
            first = std::max(first, std::fabs(out.left[i]));
        for (std::size_t i = out.frames() - 441; i < out.frames(); ++i)
            last = std::max(last, std::fabs(out.left[i]));
        EXPECT_LT(last, first * 0.1f) << feedback;
    }
}

// The ring's first recirculation shows where a reverb with a long decay
// parts from one with a short decay: the shortest ring delay after the
// pre-delay, at every rate up to 192 kHz.
TEST(ReverbinGate, TheRingDelaysHoldAtHighRates)
{
    struct Row {
        float rate;
        long shortestRing;
    };
    const Row rows[] = { { 44100.0f, 2984 }, { 48000.0f, 3248 }, { 96000.0f, 6496 }, { 192000.0f, 12992 } };
    for (const Row& row : rows) {
        Stereo outs[2];
        const float knobs[2] = { 0.0f, 1.0f };
        for (int k = 0; k < 2; ++k) {
            auto reverb = std::make_unique<djfx::ReverbinGate>();
            reverb->reset(row.rate);
            reverb->setMix(1.0f);
            reverb->setDecay(knobs[k]);
            const Stereo settle(static_cast<std::size_t>(row.rate));
            render(settle, 512, [&](float** i, float** o, std::size_t n) { reverb->process(i, o, n); });
            const Stereo in = impulse(30000, 0);
            outs[k] = render(in, 512, [&](float** i, float** o, std::size_t n) { reverb->process(i, o, n); });
        }
        long parted = -1;
        for (std::size_t i = 0; i < outs[0].frames() && parted < 0; ++i)
            if (outs[0].left[i] != outs[1].left[i] || outs[0].right[i] != outs[1].right[i])
                parted = static_cast<long>(i);
        EXPECT_EQ(parted, djfx::ReverbinGate::kPreDelay + row.shortestRing) << row.rate;
    }
}

// Noise, then a minute of silence at the longest decay: the tail dies away.
TEST(ReverbinGate, TheLongestDecayStillDiesAway)
{
    auto reverb = std::make_unique<djfx::ReverbinGate>();
    reverb->setMix(1.0f);
    reverb->setDecay(1.0f);
    const std::size_t second = 44100;
    Stereo in = noise(2 * second, 12, 0.5f);
    in.left.resize(62 * second, 0.0f);
    in.right.resize(62 * second, 0.0f);
    const Stereo out = render(in, 512, [&](float** i, float** o, std::size_t n) { reverb->process(i, o, n); });
    const auto rms = [&](std::size_t from) {
        double sum = 0.0;
        for (std::size_t i = from; i < from + second; ++i)
            sum += static_cast<double>(out.left[i]) * out.left[i] + static_cast<double>(out.right[i]) * out.right[i];
        return std::sqrt(sum / (2.0 * second));
    };
    const double early = rms(3 * second);
    const double late = rms(61 * second);
    EXPECT_GT(early, 0.0);
    EXPECT_LT(late, early * 0.5);
    EXPECT_TRUE(allFinite(out));
}

// The limiter acts on peaks of either sign: a burst and its negative are
// held down alike, and give exactly opposite outputs.
TEST(ReverbinGate, TheLimiterHearsNegativePeaks)
{
    const Stereo burst = noise(88200, 6, 1.0f);
    Stereo negative = burst;
    for (std::size_t i = 0; i < burst.frames(); ++i) {
        negative.left[i] = -burst.left[i];
        negative.right[i] = -burst.right[i];
    }
    auto a = std::make_unique<djfx::ReverbinGate>();
    auto b = std::make_unique<djfx::ReverbinGate>();
    for (auto* reverb : { a.get(), b.get() }) {
        reverb->setMix(1.0f);
        reverb->setDecay(1.0f);
    }
    const Stereo outA = render(burst, 512, [&](float** i, float** o, std::size_t n) { a->process(i, o, n); });
    const Stereo outB = render(negative, 512, [&](float** i, float** o, std::size_t n) { b->process(i, o, n); });
    EXPECT_LT(a->limiterGain(), 1.0f);
    EXPECT_EQ(a->limiterGain(), b->limiterGain());
    for (std::size_t i = 0; i < outA.frames(); ++i)
        ASSERT_EQ(outA.left[i], -outB.left[i]) << i;
}

} // namespace
