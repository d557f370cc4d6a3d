// The audio input: nothing written without host inputs (the meter at its
// floor), the host signal added to the channel's own and high-passed with it
// (against a double model), five host inputs marking eight channels, the
// meter notice delivered by idle only, never a write past the eight buffers,
// and a render that allocates, locks and logs nothing.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqstreammanager.h"
#include "soundengine/parts/effects/surround/audioinput.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace audioinputtest
{

constexpr int kBlock = 256;

struct Rig {
    explicit Rig(int hostChannels)
    {
        stream.setSampleRate(44100.0f);
        stream.setMaxFrames(kBlock);
        EXPECT_TRUE(streams.reset(kBlock, hostChannels, 0));
        for (int c = 0; c < 8; ++c) {
            host[static_cast<size_t>(c)].assign(kBlock, 0.0f);
            own[static_cast<size_t>(c)].assign(kBlock, 0.0f);
            hostSlots[c] = host[static_cast<size_t>(c)].data();
            ownSlots[c] = own[static_cast<size_t>(c)].data();
        }
        streams.setInputBuffers(hostSlots);
        part.reset(&stream);
    }
    long render(long flags = qkDSP::kFlagOutputSilent)
    {
        part.render(ownSlots, ownSlots, kBlock, flags, 0);
        return flags;
    }
    float meter()
    {
        long size = 0;
        const char* data = part.getData(AudioInput::kMeterData, size);
        EXPECT_EQ(size, 4);
        float v = 0.0f;
        std::memcpy(&v, data, sizeof v);
        return v;
    }

    qkStreamInfo stream;
    ZqStreamManager streams;
    std::vector<float> host[8];
    std::vector<float> own[8];
    float* hostSlots[8] = {};
    float* ownSlots[8] = {};
    AudioInput part { nullptr, &stream, &streams };
};

struct CountingObserver : qkObserver {
    void notify(qkDSP*, int code, int index, float, const void*, int) override
    {
        if (code == kDataChanged && index == AudioInput::kMeterData)
            ++meterNotices;
    }
    int meterNotices = 0;
};

TEST(AudioInput, WithoutHostInputsNothingIsWrittenAndTheMeterFalls)
{
    Rig rig(0);
    for (auto& ch : rig.own)
        std::fill(ch.begin(), ch.end(), 0.3f);
    const long flags = rig.render(qkDSP::kFlagInputsSilent | qkDSP::kFlagOutputSilent);
    for (const auto& ch : rig.own)
        EXPECT_EQ(ch[kBlock / 2], 0.3f);
    EXPECT_TRUE(flags & qkDSP::kFlagOutputSilent);
    EXPECT_NEAR(rig.meter(), std::log(1e-8) * 0.15 + 1.0, 1e-3); // about -1.763
    // Read once: a second read keeps the value until a new block.
    EXPECT_NEAR(rig.meter(), -1.763, 1e-3);
    long size = 7;
    EXPECT_EQ(rig.part.getData(3, size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(AudioInput, AddsTheHostSignalAndHighPassesTheSumLikeTheModel)
{
    Rig rig(2);
    rig.part.setParameter(AudioInput::kLevel, 0.5f); // gain 1, no glide
    double state[2] = { 1e-8, 1e-8 };
    const double k = 125.0 / 44100.0;
    double worst = 0.0, lastMean = 0.0;
    long at = 0;
    for (int b = 0; b < 400; ++b) {
        double sum = 0.0;
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < kBlock; ++i) {
                const double t = static_cast<double>(at + i) / 44100.0;
                rig.host[static_cast<size_t>(c)][static_cast<size_t>(i)]
                    = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 440.0 * t));
                rig.own[static_cast<size_t>(c)][static_cast<size_t>(i)] = 0.5f; // a constant offset on the channel
            }
        }
        const long flags = rig.render();
        EXPECT_FALSE(flags & qkDSP::kFlagOutputSilent);
        EXPECT_FALSE(flags & ZqPatch::kLayoutMask) << "two host inputs keep the layout";
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < kBlock; ++i) {
                const double t = static_cast<double>(at + i) / 44100.0;
                const double m = 0.25 * std::sin(2.0 * M_PI * 440.0 * t) + 0.5 + 1e-8;
                state[c] += (m - state[c]) * k;
                const double y = rig.own[static_cast<size_t>(c)][static_cast<size_t>(i)];
                worst = std::max(worst, std::fabs(y - (m - state[c])));
                sum += y - 0.25 * std::sin(2.0 * M_PI * 440.0 * t);
            }
        }
        lastMean = sum / (2.0 * kBlock);
        at += kBlock;
    }
    EXPECT_LT(worst, 1e-4);
    EXPECT_LT(std::fabs(lastMean), 5e-3) << "the channel's own offset is removed too";
    EXPECT_NEAR(rig.meter(), std::min(1.0, std::log(0.25) * 0.15 + 1.0), 2e-3);
}

TEST(AudioInput, FiveHostInputsMarkEightChannelsAndNothingPastTheContract)
{
    for (const int hostChannels : { 2, 3, 5, 8 }) {
        Rig rig(hostChannels);
        for (auto& ch : rig.host)
            std::fill(ch.begin(), ch.end(), 0.1f);
        for (auto& ch : rig.own)
            std::fill(ch.begin(), ch.end(), 0.7f);
        const long flags = rig.render();
        const long layout = flags & ZqPatch::kLayoutMask;
        EXPECT_EQ(layout, hostChannels >= 3 ? 0xF00000L : 0L) << hostChannels;
        int stream = 0;
        (void)rig.streams.getInputBuffers(stream);
        for (int c = 0; c < 8; ++c) {
            const bool written = rig.own[static_cast<size_t>(c)][0] != 0.7f;
            EXPECT_EQ(written, c < stream) << hostChannels << " channel " << c;
        }
    }
    // Silent host inputs leave the layout alone.
    Rig quiet(5);
    EXPECT_FALSE(quiet.render() & ZqPatch::kLayoutMask);
}

TEST(AudioInput, TheMeterNoticeComesFromIdleOnlyAndRenderIsRealtimeSafe)
{
    Rig rig(2);
    auto* observer = new CountingObserver;
    rig.part.setObserver(observer); // the part owns it
    std::fill(rig.host[0].begin(), rig.host[0].end(), 0.5f);
    (void)rig.render();
    (void)rig.render();
    EXPECT_EQ(observer->meterNotices, 0);
    rig.part.idle();
    EXPECT_EQ(observer->meterNotices, 1);
    rig.part.idle();
    EXPECT_EQ(observer->meterNotices, 1) << "one notice per rendered stretch";
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks";
    rig.part.setParameter(AudioInput::kLevel, 0.9f);
    const ulvo::RealtimeScope scope;
    for (int b = 0; b < 10; ++b)
        (void)rig.render();
    EXPECT_TRUE(scope.counts().clean());
}

} // namespace audioinputtest
