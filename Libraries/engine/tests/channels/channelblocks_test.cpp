#include "channeltestsupport.h"

#include "engine/mixer/channelblocks.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using channeltest::run;
using channeltest::sine;
using channeltest::Stereo;
using channeltest::streamAt;
using ulvo::refptr;

TEST(ChannelVolume, AtUnityCopiesBitForBit)
{
    refptr<ChannelVolume> volume(new ChannelVolume);
    qkStreamInfo info = streamAt(44100.0f);
    ASSERT_TRUE(volume->reset(&info));
    Stereo in(512), out(512, 7.0f);
    in.left = sine(440.0, 0.8f, 512, 44100.0);
    in.right = sine(1234.5, 0.3f, 512, 44100.0);
    run(*volume, in, out, 512);
    EXPECT_EQ(std::memcmp(out.left.data(), in.left.data(), 512 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(out.right.data(), in.right.data(), 512 * sizeof(float)), 0);
}

TEST(ChannelVolume, RampsPerFrameToTheTargetThenHoldsIt)
{
    const struct {
        float from, to;
        unsigned int frames;
        std::vector<float> gains;
        std::vector<float> next;
    } rows[] = {
        { 1.0f, 0.0f, 4, { 1.0f, 0.75f, 0.5f, 0.25f }, { 0.0f, 0.0f, 0.0f, 0.0f } },
        { 0.0f, 1.0f, 4, { 0.0f, 0.25f, 0.5f, 0.75f }, { 1.0f, 1.0f, 1.0f, 1.0f } },
        { 1.0f, 0.5f, 2, { 1.0f, 0.75f }, { 0.5f, 0.5f } },
    };
    for (const auto& row : rows) {
        ChannelVolume volume;
        volume.setTargetVolume(row.from);
        Stereo in(row.frames, 1.0f), out(row.frames);
        run(volume, in, out, row.frames);
        volume.setTargetVolume(row.to);
        run(volume, in, out, row.frames);
        for (unsigned int i = 0; i < row.frames; ++i) {
            EXPECT_FLOAT_EQ(out.left[i], row.gains[i]) << row.from << "->" << row.to << " " << i;
            EXPECT_FLOAT_EQ(out.right[i], row.gains[i]);
        }
        EXPECT_EQ(volume.currentVolume(), row.to);
        run(volume, in, out, row.frames);
        for (unsigned int i = 0; i < row.frames; ++i)
            EXPECT_FLOAT_EQ(out.left[i], row.next[i]);
    }
}

TEST(ChannelVolume, WorksFromTheOffsetAndRefusesGainsThatAreNotFinite)
{
    ChannelVolume volume;
    volume.setTargetVolume(0.5f);
    volume.setTargetVolume(NAN);
    volume.setTargetVolume(INFINITY);
    EXPECT_EQ(volume.targetVolume(), 0.5f);
    Stereo in(8, 1.0f), out(8, 9.0f);
    run(volume, in, out, 0);
    EXPECT_EQ(volume.currentVolume(), 0.5f) << "0 frames: only the current gain moves";
    run(volume, in, out, 4, 0, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out.left[static_cast<size_t>(i)], 9.0f);
        EXPECT_EQ(out.left[static_cast<size_t>(i + 4)], 0.5f);
    }
}

TEST(RVM2000ChannelFader, APositionGivenBeforeTheStreamIsTakenAtOnceLaterOnesGlide)
{
    RVM2000ChannelFader fader;
    fader.setTargetVolume(1.0f);
    qkStreamInfo info = streamAt(48000.0f);
    ASSERT_TRUE(fader.reset(&info));
    EXPECT_FLOAT_EQ(fader.targetVolume(), 1.0f);
    Stereo in(64, 0.5f), out(64);
    run(fader, in, out, 64);
    EXPECT_FLOAT_EQ(out.left[0], 0.5f);
    fader.setTargetVolume(0.0f);
    run(fader, in, out, 64);
    EXPECT_LT(out.left[0], 0.5f);
    EXPECT_GT(out.left[63], 0.0f) << "a glide, not a step";
    EXPECT_LT(out.left[63], out.left[0]);
}

TEST(ChannelEqualizer, FreshIsolatorStaysASwitchCrossFadesUntilSettled)
{
    refptr<ChannelEqualizer> eq(new ChannelEqualizer(new ChannelEqualizerISO, new ChannelEqualizerNorm));
    qkStreamInfo info = streamAt(44100.0f);
    ASSERT_TRUE(eq->reset(&info));
    Stereo in(512, 0.25f), out(512);
    eq->setEqType(false);
    run(*eq, in, out, 512);
    EXPECT_EQ(eq->path(), ChannelEqualizer::Path::ISO);
    eq->setEqType(true);
    int transitionBlocks = 0;
    for (; transitionBlocks < 100 && eq->path() != ChannelEqualizer::Path::Normal; ++transitionBlocks)
        run(*eq, in, out, 512);
    // 10 ms counted at 44.1 kHz settles within 1 % after about 46 ms: a few blocks.
    EXPECT_GE(transitionBlocks, 2);
    EXPECT_LE(transitionBlocks, 8);
    EXPECT_FLOAT_EQ(eq->transitionPosition(), 1.0f);
    EXPECT_FLOAT_EQ(out.left[511], 0.25f);
}

TEST(ChannelEqualizer, TheCrossFadeLastsTheSameTimeAtEveryRate)
{
    // Frames of 64 until a switch to the shelving character has settled.
    const auto settleFrames = [](float rate) {
        refptr<ChannelEqualizer> eq(new ChannelEqualizer(new ChannelEqualizerISO, new ChannelEqualizerNorm));
        qkStreamInfo info = streamAt(rate);
        EXPECT_TRUE(eq->reset(&info));
        Stereo in(64, 0.25f), out(64);
        eq->setEqType(true);
        int frames = 0;
        for (; frames < 100000 && eq->path() != ChannelEqualizer::Path::Normal; frames += 64)
            run(*eq, in, out, 64);
        return frames;
    };
    const int at48 = settleFrames(48000.0f);
    const int at96 = settleFrames(96000.0f);
    EXPECT_GT(at48, 64);
    EXPECT_NEAR(static_cast<double>(at96) / at48, 2.0, 0.1) << at48 << " " << at96;
}

TEST(ChannelEqualizer, ACharacterChosenBeforeTheStreamIsTakenWithoutAFade)
{
    for (const bool normal : { true, false }) {
        refptr<ChannelEqualizer> eq(new ChannelEqualizer(new ChannelEqualizerISO, new ChannelEqualizerNorm));
        eq->setEqType(normal);
        qkStreamInfo info = streamAt(44100.0f);
        ASSERT_TRUE(eq->reset(&info));
        const ChannelEqualizer::Path path = normal ? ChannelEqualizer::Path::Normal : ChannelEqualizer::Path::ISO;
        EXPECT_EQ(eq->path(), path) << normal;
        EXPECT_FLOAT_EQ(eq->transitionPosition(), normal ? 1.0f : 0.0f);
        Stereo in(512, 0.25f), out(512);
        run(*eq, in, out, 512);
        EXPECT_EQ(eq->path(), path) << normal;
    }
}

TEST(ChannelEqualizer, TransitionBlocksOfTheLargestSizeStayInsideTheirBuffers)
{
    refptr<ChannelEqualizer> eq(new ChannelEqualizer(new ChannelEqualizerISO, new ChannelEqualizerNorm));
    eq->setLowGain(0.5f);
    eq->setMidGain(0.5f);
    eq->setHighGain(0.5f);
    qkStreamInfo info = streamAt(48000.0f, 2048);
    ASSERT_TRUE(eq->reset(&info));
    for (const unsigned int frames : { 1024u, 2048u, 1500u }) {
        Stereo out(frames, 3.0f);
        Stereo in(frames);
        in.left = in.right = sine(440.0, 0.5f, frames, 48000.0);
        eq->setEqType(!eq->eqType());
        run(*eq, in, out, frames);
        // Every frame written, from both characters' buffers, and none blown up.
        for (unsigned int i = 0; i < frames; ++i) {
            ASSERT_NE(out.left[i], 3.0f) << frames << " " << i;
            ASSERT_LT(std::fabs(out.left[i]), 1.0f) << frames << " " << i;
        }
    }
}

namespace
{

// The gain in dB of a character at `hz`, its mid knob fully up and the
// others at unity, prepared for `rate` by its reset.
template <typename Block> double midBoostGainDb(float rate, double hz)
{
    refptr<Block> block(new Block);
    block->setLowGain(0.5f);
    block->setMidGain(1.0f);
    block->setHighGain(0.5f);
    constexpr std::size_t kFrames = 16384;
    qkStreamInfo info = streamAt(rate, static_cast<int>(kFrames));
    EXPECT_TRUE(block->reset(&info));
    Stereo in(kFrames), out(kFrames);
    in.left = in.right = sine(hz, 0.1f, kFrames, rate);
    run(*block, in, out, kFrames);
    // Whole periods at the end, past the glides and the filters' onset.
    const double period = rate / hz;
    const auto window = static_cast<std::size_t>(std::round(std::floor(8192.0 / period) * period));
    double a = 0.0, b = 0.0;
    for (std::size_t i = kFrames - window; i < kFrames; ++i) {
        a += static_cast<double>(in.left[i]) * in.left[i];
        b += static_cast<double>(out.left[i]) * out.left[i];
    }
    return 10.0 * std::log10(b / a);
}

// The lower and upper frequencies where the mid boost is half its peak in dB.
template <typename Block> std::pair<double, double> midBandEdges(float rate)
{
    std::vector<std::pair<double, double>> grid;
    for (double hz = 40.0; hz < 16000.0; hz *= 1.08)
        grid.emplace_back(hz, midBoostGainDb<Block>(rate, hz));
    double peak = 0.0;
    std::size_t top = 0;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        if (grid[i].second > peak) {
            peak = grid[i].second;
            top = i;
        }
    }
    const double half = peak / 2.0;
    // Bisection on a log scale between two grid points that straddle `half`.
    const auto edge = [&](double lo, double hi, bool rising) {
        for (int k = 0; k < 24; ++k) {
            const double mid = std::sqrt(lo * hi);
            const bool above = midBoostGainDb<Block>(rate, mid) >= half;
            (above == rising ? hi : lo) = mid;
        }
        return std::sqrt(lo * hi);
    };
    std::size_t i = top;
    while (i > 0 && grid[i - 1].second >= half)
        --i;
    std::size_t j = top;
    while (j + 1 < grid.size() && grid[j + 1].second >= half)
        ++j;
    const double lower = i > 0 ? edge(grid[i - 1].first, grid[i].first, true) : grid.front().first;
    const double upper = j + 1 < grid.size() ? edge(grid[j].first, grid[j + 1].first, false) : grid.back().first;
    return { lower, upper };
}

template <typename Block> void expectTheSameBandsAt48kHz(const char* name)
{
    const std::pair<double, double> at44 = midBandEdges<Block>(44100.0f);
    const std::pair<double, double> at48 = midBandEdges<Block>(48000.0f);
    const double centre44 = std::sqrt(at44.first * at44.second);
    const double centre48 = std::sqrt(at48.first * at48.second);
    EXPECT_NEAR(at48.first / at44.first, 1.0, 0.01) << name << " lower edge " << at44.first << " " << at48.first;
    EXPECT_NEAR(at48.second / at44.second, 1.0, 0.01) << name << " upper edge " << at44.second << " " << at48.second;
    EXPECT_NEAR(centre48 / centre44, 1.0, 0.01) << name << " centre " << centre44 << " " << centre48;
    ::testing::Test::RecordProperty(std::string(name) + "Centre44", std::to_string(centre44));
    ::testing::Test::RecordProperty(std::string(name) + "Centre48", std::to_string(centre48));
}

} // namespace

TEST(ChannelEqualizer, BandsSitAtTheSameFrequenciesAt48AndAt441Kilohertz)
{
    expectTheSameBandsAt48kHz<ChannelEqualizerNorm>("shelving");
    expectTheSameBandsAt48kHz<ChannelEqualizerISO>("isolator");
}

TEST(ChannelEqualizer, KnobsGivenBeforeTheStreamSurviveItsPreparation)
{
    // A cut low band given before reset() still cuts afterwards.
    for (const bool iso : { false, true }) {
        refptr<ulvo::Dsp> block;
        if (iso) {
            ChannelEqualizerISO* e = new ChannelEqualizerISO;
            block = e;
            e->setLowGain(0.0f);
            e->setMidGain(0.5f);
            e->setHighGain(0.5f);
        } else {
            ChannelEqualizerNorm* e = new ChannelEqualizerNorm;
            block = e;
            e->setLowGain(0.0f);
        }
        qkStreamInfo info = streamAt(48000.0f, 8192);
        ASSERT_TRUE(block->reset(&info));
        Stereo in(8192), out(8192);
        in.left = in.right = sine(60.0, 0.5f, 8192, 48000.0);
        run(*block, in, out, 8192);
        float peak = 0.0f;
        for (std::size_t i = 4096; i < 8192; ++i)
            peak = std::max(peak, std::fabs(out.left[i]));
        EXPECT_LT(peak, 0.5f * 0.3f) << (iso ? "isolator" : "shelving") << " peak " << peak;
        EXPECT_GT(peak, 0.0f) << (iso ? "isolator" : "shelving") << ": not silenced by the preparation";
    }
}

TEST(ChannelEqualizer, KnobsReachBothCharactersAndFrequenciesOnlyTheIsolator)
{
    ChannelEqualizerISO* iso = new ChannelEqualizerISO;
    refptr<ChannelEqualizer> eq(new ChannelEqualizer(iso, new ChannelEqualizerNorm));
    EXPECT_EQ(iso->lowFrequency(), 250.0f);
    EXPECT_EQ(iso->highFrequency(), 5000.0f);
    eq->setLowFrequency(300.0f);
    eq->setHighFrequency(4000.0f);
    EXPECT_EQ(iso->lowFrequency(), 300.0f);
    EXPECT_EQ(iso->highFrequency(), 4000.0f);
}

TEST(ChannelMeter, ReadsThePeakOfTheLastFrameAndReleasesOver150Ms)
{
    ChannelMeter meter;
    qkStreamInfo info = streamAt(44100.0f);
    ASSERT_TRUE(meter.reset(&info));
    Stereo in(64), out(64);
    in.left[63] = 1.0f;
    in.right[10] = -0.5f;
    run(meter, in, in, 64);
    EXPECT_EQ(meter.left(), 1.0f);
    EXPECT_EQ(meter.lastReadLeft(), 1.0f);
    const float r = static_cast<float>(std::exp(-1000.0 / (44100.0 * 150.0)));
    EXPECT_NEAR(meter.right(), 0.5f * std::pow(r, 53.0f), 1e-6);
    Stereo silence(64);
    run(meter, silence, silence, 64);
    EXPECT_NEAR(meter.left(), std::pow(r, 64.0f), 1e-6);
    meter.silentStep(64);
    EXPECT_NEAR(meter.left(), std::pow(r, 128.0f), 1e-6) << "skipped on silence, it still releases";
    run(meter, in, in, 0);
    EXPECT_EQ(meter.left(), 0.0f) << "a block of 0 frames reads 0";
    EXPECT_EQ(meter.right(), 0.0f);
}

TEST(ChannelCrossfadeSender, AssignedSendsToItsSidesAndSilencesItsOwnOutput)
{
    const struct {
        bool left, right, receiver;
        float sideA, sideB, output;
    } rows[] = {
        { false, false, true, 0.0f, 0.0f, 0.5f },
        { true, false, true, 0.5f, 0.0f, 0.0f },
        { false, true, true, 0.0f, 0.5f, 0.0f },
        { true, true, true, 0.5f, 0.5f, 0.0f },
        { true, false, false, 0.0f, 0.0f, 0.0f },
    };
    for (const auto& row : rows) {
        refptr<Crossfader> crossfader(new Crossfader);
        qkStreamInfo info = streamAt(44100.0f);
        (void)crossfader->reset(&info);
        refptr<ChannelCrossfadeSender> sender(new ChannelCrossfadeSender);
        if (row.receiver)
            sender->setReceiver(crossfader.get());
        sender->sendLeft(row.left);
        sender->sendRight(row.right);
        Stereo signal(32, 0.5f);
        run(*sender, signal, signal, 32);
        EXPECT_EQ(signal.left[31], row.output) << row.left << row.right << row.receiver;
        EXPECT_EQ(crossfader->sidechainBuffer(0)->data()[0][31], row.sideA);
        EXPECT_EQ(crossfader->sidechainBuffer(1)->data()[1][31], row.sideB);
    }
}

TEST(ChannelCrossfadeSender, FeedsTheCueCrossfaderOnlyWhenAsked)
{
    refptr<Crossfader> main(new Crossfader), cue(new Crossfader);
    qkStreamInfo info = streamAt(44100.0f);
    (void)main->reset(&info);
    (void)cue->reset(&info);
    refptr<ChannelCrossfadeSender> sender(new ChannelCrossfadeSender);
    sender->setReceiver(main.get());
    sender->setCueCrossfader(cue.get());
    sender->sendRight(true);
    Stereo signal(16, 0.25f);
    run(*sender, signal, signal, 16);
    EXPECT_EQ(cue->sidechainBuffer(1)->data()[0][0], 0.0f);
    sender->sendToCueCrossfader(true);
    Stereo again(16, 0.25f);
    run(*sender, again, again, 16);
    EXPECT_EQ(cue->sidechainBuffer(1)->data()[0][0], 0.25f);
    sender->setCueCrossfader(nullptr);
    EXPECT_EQ(sender->cueCrossfader(), nullptr);
}

TEST(ChannelBlocks, RenderWithoutAllocatingLockingOrLogging)
{
    refptr<ChannelVolume> volume(new ChannelVolume);
    refptr<RVM2000ChannelFader> fader(new RVM2000ChannelFader);
    refptr<ChannelEqualizer> eq(new ChannelEqualizer(new ChannelEqualizerISO, new ChannelEqualizerNorm));
    refptr<ChannelDualFilter> filter(new ChannelDualFilter);
    refptr<ChannelMeter> meter(new ChannelMeter);
    refptr<ChannelLimiter> limiter(new ChannelLimiter);
    refptr<CueMix> cueMix(new CueMix(1));
    ulvo::Dsp* blocks[]
        = { volume.get(), fader.get(), eq.get(), filter.get(), meter.get(), limiter.get(), cueMix.get() };
    qkStreamInfo info = streamAt(48000.0f);
    for (ulvo::Dsp* b : blocks)
        ASSERT_TRUE(b->reset(&info));
    Stereo signal(1024);
    signal.left = sine(100.0, 1.0f, 1024, 48000.0);
    signal.right = signal.left;
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        for (int block = 0; block < 50; ++block) {
            volume->setTargetVolume(block % 2 ? 0.5f : 1.0f);
            fader->setTargetVolume(block % 3 ? 1.0f : 0.2f);
            eq->setEqType(block % 7 < 3);
            limiter->setThresh(block % 5 ? 0.5f : 0.1f);
            cueMix->setBlend(block % 4 * 0.25f);
            for (ulvo::Dsp* b : blocks) {
                long status = 0;
                b->audio(2, signal.data(), 2, signal.data(), 1024, status, 0);
            }
        }
        counts = scope.counts();
    }
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks in this build";
    EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.frees << " " << counts.lockWaits << " "
                                << counts.logCalls;
}
