#include "soundengine/parts/dj/djsampler.h"

#include "padsupport.h"
#include "soundengine/parts/dj/djdualfilter.h"
#include "soundengine/parts/dj/djstretcher.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace
{

constexpr int kBlock = 512;

// A sampler with its sixteen pads and four buses over one content cache.
struct Deck {
    padtest::Rig rig;
    std::vector<std::unique_ptr<DJStretcher>> pads;
    std::vector<std::unique_ptr<DJDualFilter>> buses;
    DJSampler sampler { rig.patch.get(), &rig.info };
    std::array<std::vector<float>, 6> out;

    Deck()
    {
        rig.info.setMaxFrames(kBlock);
        std::array<qkDSP*, 16> padPointers {};
        std::array<qkDSP*, 4> busPointers {};
        for (int k = 0; k < 16; ++k) {
            pads.push_back(std::make_unique<DJStretcher>(rig.patch.get(), &rig.info));
            pads.back()->reset(&rig.info);
            padPointers[static_cast<std::size_t>(k)] = pads.back().get();
        }
        for (int b = 0; b < 4; ++b) {
            buses.push_back(std::make_unique<DJDualFilter>(rig.patch.get(), &rig.info));
            buses.back()->reset(&rig.info);
            busPointers[static_cast<std::size_t>(b)] = buses.back().get();
        }
        sampler.setChildren(padPointers, busPointers);
        sampler.reset(&rig.info);
        for (auto& channel : out)
            channel.assign(kBlock, 0.0f);
    }
    bool loadFresh(int pad, const std::string& path)
    {
        const bool loaded
            = sampler.setData(DJSampler::kIdLoadFresh + pad, path.c_str(), static_cast<long>(path.size() + 1));
        idle();
        return loaded;
    }
    void idle()
    {
        for (auto& pad : pads)
            pad->idle();
        sampler.idle();
    }
    long block()
    {
        for (auto& channel : out)
            std::fill(channel.begin(), channel.end(), 0.0f);
        float* channels[6]
            = { out[0].data(), out[1].data(), out[2].data(), out[3].data(), out[4].data(), out[5].data() };
        long flags = 0;
        sampler.render(channels, channels, kBlock, flags, 0);
        rig.info.updateCurrentBeat(kBlock);
        return flags;
    }
};

float peak(const std::vector<float>& channel, int from = 0, int to = kBlock)
{
    float p = 0.0f;
    for (int i = from; i < to; ++i)
        p = std::max(p, std::fabs(channel[static_cast<std::size_t>(i)]));
    return p;
}

} // namespace

TEST(DJSampler, ParameterTable)
{
    DJSampler sampler;
    EXPECT_EQ(sampler.getNumParameters(true), 299);
    const struct {
        long index;
        const char* name;
        const char* display;
        float value;
    } rows[] = { { 0, "GlobalPlay", "Play", 0.0f }, { 1, "Bus1Level", "Bus 1 Level", 1.0f },
        { 8, "Bus4Cutoff", "Bus 4 Cutoff", 0.5f }, { 9, "Bus1Reso", "Bus 1 Reso", 0.6f },
        { 20, "Bus4FXOn", "Bus 4 FX On", 1.0f }, { 25, "BusExclusive", "Bus Mode", 1.0f },
        { 26, "GlobalQuantize", "Global Quantize", 1.0f }, { 27, "Play1", "Sample 1 Play", 0.0f },
        { 42, "Play16", "Sample 16 Play", 0.0f }, { 43, "Level1", "Sample 1 Level", 0.501187f },
        { 155, "VeloSens1", "Sample 1 Velo Sensivity", 0.0f }, { 219, "Tempo1", "Sample 1 Original Tempo", 0.12f },
        { 235, "BarLength1", "Sample 1 BarLength", 0.015625f }, { 283, "PlayPos1", "Sample 1 Playing Position", 0.0f },
        { 298, "PlayPos16", "Sample 16 Playing Position", 0.0f } };
    for (const auto& r : rows) {
        const qkParameterInfo* info = sampler.getParameterInfo(r.index);
        ASSERT_NE(info, nullptr) << r.index;
        EXPECT_STREQ(info->name, r.name);
        EXPECT_STREQ(info->displayName, r.display);
        EXPECT_FLOAT_EQ(info->defaultValue, r.value) << r.name;
    }
    char text[kParameterTextSize] = {};
    sampler.getParameterInfo(187)->type->value2string(text, 0.5f);
    EXPECT_STREQ(text, "Stop At Downbeat");
    EXPECT_NEAR(sampler.meterDecay(), std::exp(-1000.0f / (150.0f * 44100.0f)), 1e-9f);
}

TEST(DJSampler, DataIdsLoadStartStopAndReport)
{
    Deck deck;
    ASSERT_TRUE(padtest::writeWav(deck.rig.dir.filePath("loop.wav"), padtest::clickLoop(100.0, 8, 44100), 1, 44100));
    const std::string path = deck.rig.file("loop.wav");
    EXPECT_TRUE(deck.sampler.setData(DJSampler::kIdLoadFresh, "x", 2)); // too short: nothing happens
    EXPECT_FALSE(deck.pads[0]->hasSample());
    deck.sampler.setParameter(DJSampler::kLevel1, 0.9f);
    ASSERT_TRUE(deck.loadFresh(0, path));
    EXPECT_FLOAT_EQ(deck.pads[0]->getParameter(DJStretcher::kLevel), 0.501187f);
    EXPECT_FLOAT_EQ(deck.pads[0]->getParameter(DJStretcher::kPitch), 0.5f);
    EXPECT_FLOAT_EQ(deck.sampler.getParameter(DJSampler::kTempo1), deck.pads[0]->getParameter(DJStretcher::kTempo));
    long length = 0;
    const char* loaded = deck.sampler.getData(DJSampler::kIdLoad, length);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(std::string(loaded), path);
    EXPECT_EQ(*deck.sampler.getData(DJSampler::kIdHasSample, length), 1);
    EXPECT_EQ(*deck.sampler.getData(DJSampler::kIdHasSample + 1, length), 0);

    // 'crPs' is −1 while the deck is not playing.
    float position = 0.0f;
    std::memcpy(&position, deck.sampler.getData(qkFourCC("crPs"), length), 4);
    EXPECT_EQ(position, -1.0f);

    deck.sampler.setParameter(DJSampler::kPlay1, 1.0f);
    const long flags = deck.block();
    EXPECT_TRUE(flags & DJSampler::kFlagSixChannels);
    EXPECT_TRUE(deck.pads[0]->playing());
    EXPECT_GT(peak(deck.out[0]), 0.1f);
    EXPECT_EQ(peak(deck.out[2]), 0.0f);
    deck.idle();
    deck.block();
    std::memcpy(&position, deck.sampler.getData(qkFourCC("crPs"), length), 4);
    EXPECT_GE(position, 0.0f);

    // "Bus1FXOn" off moves the column to the dry pair; cue adds half before the filter.
    deck.sampler.setParameter(DJSampler::kBus1FXOn, 0.0f);
    deck.sampler.setParameter(DJSampler::kBus1Cue, 1.0f);
    deck.block();
    EXPECT_EQ(peak(deck.out[0]), 0.0f);
    EXPECT_GT(peak(deck.out[2]), 0.001f);
    EXPECT_GT(peak(deck.out[4]), 0.0f);

    EXPECT_FALSE(deck.sampler.setData(DJSampler::kIdStop, nullptr, 0));
    deck.block();
    deck.block();
    EXPECT_FALSE(deck.pads[0]->playing());
}

TEST(DJSampler, RowStartBeginsItsFourPadsInOneBlock)
{
    Deck deck;
    ASSERT_TRUE(padtest::writeWav(deck.rig.dir.filePath("loop.wav"), padtest::clickLoop(100.0, 8, 44100), 1, 44100));
    for (int k = 4; k < 8; ++k)
        ASSERT_TRUE(deck.loadFresh(k, deck.rig.file("loop.wav")));
    EXPECT_TRUE(deck.sampler.setData(DJSampler::kIdRowStart + 1, nullptr, 0));
    long length = 0;
    EXPECT_EQ(*deck.sampler.getData(qkFourCC("pdpl"), length), 1);
    EXPECT_FLOAT_EQ(deck.sampler.getParameter(DJSampler::kPlay1 + 4), 1.0f);
    deck.block();
    for (int k = 4; k < 8; ++k)
        EXPECT_TRUE(deck.pads[static_cast<std::size_t>(k)]->playing()) << k;
    EXPECT_FALSE(deck.pads[0]->playing());
    EXPECT_EQ(*deck.sampler.getData(qkFourCC("pdpl"), length), 0);
}

TEST(DJSampler, ExclusiveColumnCutsAtTheStartFrame)
{
    Deck deck;
    ASSERT_TRUE(padtest::writeWav(deck.rig.dir.filePath("loop.wav"), padtest::clickLoop(100.0, 8, 44100), 1, 44100));
    ASSERT_TRUE(deck.loadFresh(0, deck.rig.file("loop.wav")));
    ASSERT_TRUE(deck.loadFresh(4, deck.rig.file("loop.wav")));
    deck.sampler.setParameter(DJSampler::kPlay1, 1.0f);
    deck.block();
    ASSERT_TRUE(deck.pads[0]->playing());
    // Pad 5 (same column) scheduled from the start on the next beat, inside the coming block.
    deck.sampler.setParameter(DJSampler::kStartMode1 + 4, 1.0f);
    deck.sampler.setParameter(DJSampler::kBeatAlign1 + 4, 0.25f); // 1/16
    deck.sampler.setParameter(DJSampler::kPlay1 + 4, 1.0f);
    for (int i = 0; i < 20 && !deck.pads[4]->playing(); ++i)
        deck.block();
    deck.block();
    EXPECT_TRUE(deck.pads[4]->playing());
    EXPECT_FALSE(deck.pads[0]->playing());

    deck.sampler.setParameter(DJSampler::kBusExclusive, 0.0f);
    deck.sampler.setParameter(DJSampler::kPlay1, 1.0f);
    deck.block();
    EXPECT_TRUE(deck.pads[0]->playing());
    EXPECT_TRUE(deck.pads[4]->playing());
}

TEST(DJSampler, BusLevelRampsAndMeterDecays)
{
    Deck deck;
    ASSERT_TRUE(padtest::writeWav(deck.rig.dir.filePath("loop.wav"), padtest::clickLoop(100.0, 8, 44100), 1, 44100));
    ASSERT_TRUE(deck.loadFresh(0, deck.rig.file("loop.wav")));
    EXPECT_FLOAT_EQ(deck.sampler.levelRampRate(), 32.0f / 44100.0f);
    deck.sampler.setParameter(DJSampler::kBus1Level, 0.0f);
    deck.block();
    // Each block covers 32 · 512 / 44100 ≈ 37 % of the way.
    EXPECT_NEAR(deck.sampler.currentBusLevel(0), 1.0f - 32.0f * 512.0f / 44100.0f, 1e-4f);
    deck.block();
    const float r = 1.0f - 32.0f * 512.0f / 44100.0f;
    EXPECT_NEAR(deck.sampler.currentBusLevel(0), r * r, 1e-4f);

    deck.sampler.setParameter(DJSampler::kBus1Level, 1.0f);
    deck.sampler.setParameter(DJSampler::kPlay1, 1.0f);
    long length = 0;
    float before = 0.0f;
    for (int i = 0; i < 8; ++i)
        deck.block();
    std::memcpy(&before, deck.sampler.getData(DJSampler::kIdBusMeter, length), 4);
    EXPECT_GT(before, 0.0f);
    // Stopped at once: after the release the meter falls by the decay factor per frame.
    deck.sampler.setParameter(DJSampler::kStopMode1, 0.0f);
    deck.sampler.setParameter(DJSampler::kPlay1, 0.0f);
    for (int i = 0; i < 3; ++i)
        deck.block();
    float m0 = 0.0f;
    float m1 = 0.0f;
    std::memcpy(&m0, deck.sampler.getData(DJSampler::kIdBusMeter, length), 4);
    deck.block();
    std::memcpy(&m1, deck.sampler.getData(DJSampler::kIdBusMeter, length), 4);
    ASSERT_GT(m0, 0.0f);
    EXPECT_NEAR(m1 / m0, std::pow(deck.sampler.meterDecay(), 512.0f), 1e-3f);
}

TEST(DJSampler, SixteenPadsRenderWhileTheControlSideLoadsStartsAndStops)
{
    Deck deck;
    ASSERT_TRUE(padtest::writeWav(deck.rig.dir.filePath("a.wav"), padtest::clickLoop(100.0, 8, 44100), 1, 44100));
    ASSERT_TRUE(padtest::writeWav(deck.rig.dir.filePath("b.wav"), padtest::clickLoop(120.0, 4, 44100), 1, 44100));
    // The pads in turn Repitch, the kit's mode, Drum/Perc and Solo/Vocals:
    // each load rebuilds a kit pad's instance on the control side.
    for (int k = 0; k < 16; ++k) {
        deck.pads[static_cast<std::size_t>(k)]->setParameter(DJStretcher::kUserMode, static_cast<float>(k % 4) / 3.0f);
        ASSERT_TRUE(deck.loadFresh(k, deck.rig.file(k % 2 ? "a.wav" : "b.wav")));
        deck.sampler.setParameter(DJSampler::kPitch1 + k, 0.5f + 0.01f * static_cast<float>(k));
        deck.sampler.setParameter(DJSampler::kPlay1 + k, 1.0f);
    }
    std::atomic<bool> done { false };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        for (int i = 0; i < 400; ++i) {
            for (int b = 0; b < 4; ++b)
                deck.sampler.setParameter(DJSampler::kBus1Cutoff + b, static_cast<float>((i + 25 * b) % 100) / 100.0f);
            deck.block();
        }
        counts = scope.counts();
        done = true;
    });
    int round = 0;
    while (!done) {
        const int k = round % 16;
        if (round % 3 == 0) {
            const std::string path = deck.rig.file(round % 2 ? "a.wav" : "b.wav");
            (void)deck.sampler.setData(DJSampler::kIdLoad + k, path.c_str(), static_cast<long>(path.size() + 1));
        }
        deck.sampler.setParameter(DJSampler::kPlay1 + k, round % 2 ? 1.0f : 0.0f);
        deck.idle();
        ++round;
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
    deck.idle();
    EXPECT_TRUE(deck.pads[1]->kitReady());
    EXPECT_FALSE(deck.pads[0]->kitReady());
}

TEST(DJSampler, FirstInItsPatchItStartsTheCarriedBuffersFromSilence)
{
    // The patch hands its first instrument the buffers as the last block left
    // them, with the clear bit: the sampler must not add onto that.
    Deck deck;
    std::vector<float> clicks(static_cast<std::size_t>(8 * 26460), 0.0f);
    for (std::size_t i = 0; i < clicks.size(); ++i)
        if (i % 26460 < 441)
            clicks[i] = 0.5f * std::sin(0.1425f * static_cast<float>(i % 26460));
    ASSERT_TRUE(padtest::writeWav(deck.rig.dir.filePath("clicks.wav"), clicks, 1, 44100));
    ASSERT_TRUE(deck.loadFresh(0, deck.rig.file("clicks.wav")));
    const auto carried = [&deck] {
        float* channels[6] = { deck.out[0].data(), deck.out[1].data(), deck.out[2].data(), deck.out[3].data(),
            deck.out[4].data(), deck.out[5].data() };
        long flags = qkDSP::kFlagInputsSilent | qkDSP::kFlagOutputSilent | qkDSP::kFlagClearOutputs;
        deck.sampler.render(channels, channels, kBlock, flags, 0);
        deck.rig.info.updateCurrentBeat(kBlock);
        EXPECT_EQ(flags & qkDSP::kFlagClearOutputs, 0);
    };
    for (auto& channel : deck.out)
        std::fill(channel.begin(), channel.end(), 0.7f);
    carried();
    for (const auto& channel : deck.out)
        EXPECT_EQ(peak(channel), 0.0f) << "nothing plays: silence, whatever the buffers held";

    deck.sampler.setParameter(DJSampler::kPlay1, 1.0f);
    float loudest = 0.0f;
    int silentFrames = 0;
    ulvo::RealtimeScope scope;
    for (int b = 0; b < 344; ++b) { // 4 s
        carried();
        for (int i = 0; i < kBlock; ++i) {
            const float level = std::max(std::fabs(deck.out[0][static_cast<std::size_t>(i)]),
                std::fabs(deck.out[1][static_cast<std::size_t>(i)]));
            loudest = std::max(loudest, level);
            silentFrames += level < 1e-4f ? 1 : 0;
        }
    }
    EXPECT_TRUE(scope.counts().clean());
    EXPECT_TRUE(deck.pads[0]->playing());
    EXPECT_GT(loudest, 0.05f);
    EXPECT_LT(loudest, 2.0f) << "the clicks stay at their level";
    EXPECT_GT(silentFrames, 344 * kBlock / 2) << "silent between the clicks";
}
