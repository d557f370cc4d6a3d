// The stereo reverb: dry and wet ends of its mix, the per-type Mix default
// of 'DVCC', the decay cap of 'Zqzz', its buffers and its silent tail.
#include "fx1rig.h"

#include "soundengine/parts/effects/stereoreverb.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

using fx1::Rig;
using fx1::Stereo;

Stereo reverbNoise(std::size_t frames)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    Stereo s(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        s.left[i] = uniform(random);
        s.right[i] = uniform(random);
    }
    return s;
}

double energy(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to && i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return sum;
}

TEST(StereoReverbFx, MixZeroIsTheInputBitForBitAndMixOneIsWetOnly)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        const Stereo in = reverbNoise(static_cast<std::size_t>(rate));
        {
            Rig<StereoReverb> rig(rate);
            rig.set(StereoReverb::kMix, 0.0f);
            rig.part.reset(&rig.stream);
            const Stereo out = rig.render(in, 333);
            EXPECT_EQ(out.left, in.left) << rate;
            EXPECT_EQ(out.right, in.right) << rate;
        }
        // Wet only: nothing before the predelay (0.2² × 0.249 s), then the room.
        Rig<StereoReverb> wet(rate);
        wet.set(StereoReverb::kMix, 1.0f);
        wet.set(StereoReverb::kPreDelay, 0.2f);
        wet.part.reset(&wet.stream);
        Stereo impulse(static_cast<std::size_t>(rate));
        impulse.left[0] = impulse.right[0] = 1.0f;
        const Stereo out = wet.render(impulse, 256);
        const auto predelay = static_cast<std::size_t>(rate * 0.249f * 0.04f);
        EXPECT_LT(energy(out.left, 0, predelay - 2), 1e-12) << rate;
        EXPECT_GT(energy(out.left, predelay, out.left.size()), 1e-3) << rate;
        EXPECT_TRUE(fx1::allFinite(out));
    }
}

TEST(StereoReverbFx, ABlockSizeChangesNothing)
{
    const Stereo in = reverbNoise(30000);
    std::vector<float> reference;
    for (const long block : { 512L, 1L, 64L, 511L, 1024L }) {
        Rig<StereoReverb> rig;
        rig.set(StereoReverb::kERType, 0.74333334f);
        rig.part.reset(&rig.stream);
        const Stereo out = rig.render(in, block);
        if (reference.empty())
            reference = out.left;
        for (std::size_t i = 0; i < reference.size(); ++i)
            ASSERT_NEAR(out.left[i], reference[i], 1e-5f) << block << " frame " << i;
    }
}

TEST(StereoReverbFx, AfterDvccNewReverbsStartFullyWet)
{
    StereoReverb before;
    EXPECT_FLOAT_EQ(before.getParameter(StereoReverb::kMix), StereoReverb::mixDefaultForNewParts());
    EXPECT_TRUE(before.setData(StereoReverb::kFullyWetId, nullptr, 0));
    StereoReverb after;
    EXPECT_FLOAT_EQ(after.getParameter(StereoReverb::kMix), 1.0f);
    EXPECT_FLOAT_EQ(after.getParameterInfo(StereoReverb::kMix)->defaultValue, 1.0f);
    EXPECT_FLOAT_EQ(after.dryTarget(), 0.0f);
    after.resetParameters();
    EXPECT_FLOAT_EQ(after.getParameter(StereoReverb::kMix), 1.0f);
}

TEST(StereoReverbFx, ZqzzCapsTheDecayAndKeepsTheStoredTimes)
{
    const auto tail = [](bool capped) {
        Rig<StereoReverb> rig;
        rig.set(StereoReverb::kMix, 1.0f);
        rig.set(StereoReverb::kRTimeMain, 0.995f);
        rig.set(StereoReverb::kRTimeLow, 1.0f);
        rig.set(StereoReverb::kRTimeHigh, 1.0f);
        rig.part.reset(&rig.stream);
        if (capped) {
            EXPECT_TRUE(rig.part.setData(StereoReverb::kDisableId, nullptr, 0));
        }
        EXPECT_EQ(rig.text(StereoReverb::kRTimeMain), "+inf");
        Stereo impulse(44100 * 4);
        impulse.left[0] = impulse.right[0] = 1.0f;
        const Stereo out = rig.render(impulse);
        EXPECT_FLOAT_EQ(rig.part.getParameter(StereoReverb::kRTimeMain), 0.995f);
        EXPECT_TRUE(fx1::allFinite(out));
        return energy(out.left, 44100 * 3, 44100 * 4);
    };
    const double open = tail(false);
    const double capped = tail(true);
    EXPECT_GT(open, 1e-4);
    EXPECT_LT(capped, open * 1e-3);
}

TEST(StereoReverbFx, BuffersComeFromResetAndALongerBlockIsSilent)
{
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.setMaxFrames(256);
    StereoReverb reverb;
    EXPECT_EQ(reverb.allocatedFrames(), 0);
    // Not reset: the input passes.
    Stereo s = reverbNoise(512);
    const Stereo in = s;
    float* io[2] = { s.left.data(), s.right.data() };
    long flags = 0;
    reverb.render(io, io, 512, flags, 0);
    EXPECT_EQ(s.left, in.left);
    reverb.reset(&stream);
    EXPECT_EQ(reverb.allocatedFrames(), 256);
    reverb.render(io, io, 512, flags, 0);
    EXPECT_EQ(*std::max_element(s.left.begin(), s.left.end()), 0.0f);
    EXPECT_EQ(*std::min_element(s.right.begin(), s.right.end()), 0.0f);
    // A smaller stream keeps the buffers.
    stream.setMaxFrames(64);
    reverb.reset(&stream);
    EXPECT_EQ(reverb.allocatedFrames(), 256);
    // NaN parameters are refused.
    reverb.setParameter(StereoReverb::kRoomSize, std::nanf(""));
    EXPECT_FLOAT_EQ(reverb.getParameter(StereoReverb::kRoomSize), 1.0f);
}

TEST(StereoReverbFx, SilentInputRendersUntilTheTailHasBeenQuietForAFifthOfASecond)
{
    Rig<StereoReverb> rig;
    Stereo impulse(512);
    impulse.left[0] = impulse.right[0] = 1.0f;
    (void)rig.render(impulse);
    // Silent blocks: the output is written until it has been under 1e-6 for 0.2 s.
    constexpr long kBlock = 512;
    std::vector<float> written;
    written.reserve(44100 * 60);
    long silentAt = -1;
    Stereo s(kBlock);
    ulvo::RealtimeScope scope;
    for (long block = 0; block < 44100 * 60 / kBlock && silentAt < 0; ++block) {
        std::fill(s.left.begin(), s.left.end(), 0.0f);
        std::fill(s.right.begin(), s.right.end(), 0.0f);
        float* io[2] = { s.left.data(), s.right.data() };
        long flags = ZqEffect::kInputSilent;
        rig.part.render(io, io, kBlock, flags, 0);
        if (flags & ZqEffect::kOutputSilent)
            silentAt = block;
        else
            written.insert(written.end(), s.left.begin(), s.left.end());
    }
    EXPECT_TRUE(scope.counts().clean());
    ASSERT_GT(silentAt, 0);
    ASSERT_GT(written.size(), 8820u);
    double loud = 0.0;
    for (std::size_t i = written.size() - 8820; i < written.size(); ++i)
        loud = std::max(loud, static_cast<double>(std::fabs(written[i])));
    EXPECT_LT(loud, 1e-6);
    // Answered silent, the buffers stay as they are.
    Stereo marked(kBlock, 9.0f);
    float* io[2] = { marked.left.data(), marked.right.data() };
    long flags = ZqEffect::kInputSilent;
    rig.part.render(io, io, kBlock, flags, 0);
    EXPECT_TRUE(flags & ZqEffect::kOutputSilent);
    EXPECT_EQ(marked.left.front(), 9.0f);
}

} // namespace
