// The drum module's voices rendered directly: decay constants, start points,
// reverse and loops, the filter's ring-out, pitch records, the pad's effect
// slots and its half-second tail.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqpatchparameters.h"
#include "soundengine/framework/zqslicenoteon.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/parts/synths/drummodule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr long kBlock = 64;

long padRow(int pad, int row)
{
    return 5 + 81L * pad + row;
}

long layerRow(int pad, int layer, int row)
{
    return 5 + 81L * pad + 43 + 19L * layer + row;
}

std::unique_ptr<DrumModule::PadSample> sampleOf(std::vector<float> data, int channels = 1)
{
    auto sample = std::make_unique<DrumModule::PadSample>();
    sample->channels = channels;
    sample->frames = static_cast<long>(data.size()) / channels;
    sample->data = std::move(data);
    return sample;
}

std::unique_ptr<DrumModule::PadSample> constant(long frames, float value = 0.5f)
{
    return sampleOf(std::vector<float>(static_cast<std::size_t>(frames), value));
}

struct Drums {
    qkStreamInfo stream;
    std::unique_ptr<DrumModule> drums;
    long lastFlags = 0;

    explicit Drums(float rate = 44100.0f)
    {
        stream.setSampleRate(rate);
        drums = std::make_unique<DrumModule>(nullptr, &stream);
        drums->reset(&stream);
    }
    DrumModule* operator->() { return drums.get(); }

    // The left channel of `frames` more frames.
    std::vector<float> render(long frames)
    {
        std::vector<float> out;
        std::vector<float> left(kBlock), right(kBlock);
        for (long done = 0; done < frames; done += kBlock) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* channels[2] = { left.data(), right.data() };
            lastFlags = DrumModule::kFlagOutputSilent;
            drums->render(channels, channels, kBlock, lastFlags, 0);
            out.insert(out.end(), left.begin(), left.end());
        }
        return out;
    }
    void hit(int note = 48, int velocity = 127)
    {
        const unsigned char on[3] = { 0x90, static_cast<unsigned char>(note), static_cast<unsigned char>(velocity) };
        ASSERT_EQ(drums->midi(on), 1);
    }
    float position(int layer)
    {
        long size = 0;
        const char* data = drums->getData(DrumModule::kPlayPositions, size);
        EXPECT_EQ(size, 8);
        float positions[2] = {};
        std::memcpy(positions, data, 8);
        return positions[layer];
    }
};

float peak(const std::vector<float>& samples, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    float most = 0.0f;
    for (std::size_t i = from; i < std::min(to, samples.size()); ++i)
        most = std::max(most, std::fabs(samples[i]));
    return most;
}

// Release 0 decays with a 1 ms time constant, Release 1 with 32 s.
TEST(DrumModuleVoice, ReleaseZeroAndOneGiveTheirTimeConstants)
{
    const struct {
        float release;
        long first, second; // the frames compared
        double seconds;
    } rows[] = { { 0.0f, 112, 304, 0.001 }, { 1.0f, 4416, 48512, 32.0 } };
    for (const auto& row : rows) {
        Drums d;
        ASSERT_TRUE(d->setPadSample(0, constant(100000)));
        d->setParameter(padRow(0, 8), row.release);
        d.hit();
        const std::vector<float> out = d.render(row.second + 2 * kBlock);
        const double tau = static_cast<double>(row.second - row.first) / 44100.0
            / std::log(static_cast<double>(out[static_cast<std::size_t>(row.first)])
                / static_cast<double>(out[static_cast<std::size_t>(row.second)]));
        EXPECT_NEAR(tau / row.seconds, 1.0, 0.05) << row.release;
    }
}

// Velocity 127 starts at Start; softer hits later by StartVel · (End − Start) · (1 − vel)².
TEST(DrumModuleVoice, StartPointsMoveWithVelocityAndTheRandomStartIsSeeded)
{
    const long frames = 44100;
    for (const int velocity : { 127, 64, 1 }) {
        Drums d;
        ASSERT_TRUE(d->setPadSample(0, constant(frames)));
        d->setParameter(layerRow(0, 0, 0), 0.25f); // Start
        d->setParameter(layerRow(0, 0, 1), 1.0f); // StartVel
        d.hit(48, velocity);
        (void)d.render(kBlock);
        const double vel = velocity / 127.0;
        const double start = 0.25 + 0.75 * (1.0 - vel) * (1.0 - vel);
        EXPECT_NEAR(d.position(0), start + static_cast<double>(kBlock) / (frames - 1), 2.0 / frames) << velocity;
        EXPECT_EQ(d.position(1), -1.0f) << "layer B has no sample";
    }
    // Random start: the same seed, the same start; another seed, another start.
    float starts[3] = {};
    for (int i = 0; i < 3; ++i) {
        Drums d;
        d->seedRandom(i < 2 ? 7u : 8u);
        ASSERT_TRUE(d->setPadSample(0, constant(frames)));
        d->setParameter(layerRow(0, 0, 1), 1.0f);
        d->setParameter(layerRow(0, 0, 2), 1.0f); // StartRnd
        d.hit();
        (void)d.render(kBlock);
        starts[i] = d.position(0);
    }
    EXPECT_FLOAT_EQ(starts[0], starts[1]);
    EXPECT_NE(starts[0], starts[2]);
}

TEST(DrumModuleVoice, StartBeyondEndIsSilentForwardAndPlaysEndToStartInReverse)
{
    Drums d;
    ASSERT_TRUE(d->setPadSample(0, constant(44100)));
    d->setParameter(layerRow(0, 0, 0), 0.8f);
    d->setParameter(layerRow(0, 0, 3), 0.2f);
    d.hit();
    EXPECT_EQ(peak(d.render(kBlock)), 0.0f);
    EXPECT_EQ(d->activeVoices(), 0);

    d->setParameter(layerRow(0, 0, 0), 0.2f);
    d->setParameter(layerRow(0, 0, 3), 0.8f);
    d->setParameter(layerRow(0, 0, 4), 1.0f); // Reverse
    d.hit();
    (void)d.render(kBlock);
    const float first = d.position(0);
    EXPECT_NEAR(first, 0.8f - static_cast<float>(kBlock) / 44099.0f, 1e-3f);
    (void)d.render(10 * kBlock);
    EXPECT_LT(d.position(0), first) << "backwards";
    // It ends at the start point: 0.6 of a second after it began.
    (void)d.render(26460);
    EXPECT_EQ(d->activeVoices(), 0);
}

TEST(DrumModuleVoice, ASliceRecordWithAPositiveGateFloatPlaysReversed)
{
    Drums d;
    ASSERT_TRUE(d->setPadSample(0, constant(44100)));
    ZqSliceNoteOn record;
    record.note = 48;
    record.velocity = 127;
    record.afterLevel = 1.0f;
    ASSERT_EQ(d->midi(record.bytes()), 1);
    (void)d.render(kBlock);
    EXPECT_NEAR(d.position(0), 1.0f - static_cast<float>(kBlock) / 44099.0f, 1e-3f);
}

TEST(DrumModuleVoice, ALoopEndingBeforeTheLayerEndLoopsWhileTheDecayLastsButNeverInReverse)
{
    for (const bool reverse : { false, true }) {
        Drums d;
        auto sample = constant(4410);
        sample->loopEnd = 2000; // frames 1000..2000 loop
        sample->loopLength = 1000;
        ASSERT_TRUE(d->setPadSample(0, std::move(sample)));
        d->setParameter(layerRow(0, 0, 4), reverse ? 1.0f : 0.0f);
        d.hit();
        (void)d.render(8832);
        // The 0.1 s sample has ended after 0.2 s unless it loops.
        EXPECT_EQ(d->activeVoices(), reverse ? 0 : 1) << reverse;
        if (!reverse) {
            const float at = d.position(0) * 4410.0f;
            EXPECT_GE(at, 1000.0f);
            EXPECT_LE(at, 2001.0f);
            // Killed, it fades out and ends.
            const unsigned char off[3] = { 0x80, 48, 0x80 };
            (void)d->midi(off);
            (void)d.render(12000);
            EXPECT_EQ(d->activeVoices(), 0);
        }
    }
}

TEST(DrumModuleVoice, AResonantFilterRingsOnAfterTheSampleEnds)
{
    std::vector<float> click(64, 0.0f);
    click[0] = 1.0f;
    long lastSounding[2] = {};
    for (const bool resonant : { false, true }) {
        Drums d;
        ASSERT_TRUE(d->setPadSample(0, sampleOf(click)));
        d->setParameter(padRow(0, 6), resonant ? 0.97f : 0.0f); // Reso
        d->setParameter(padRow(0, 5), 0.5f); // Cutoff, about 900 Hz
        d.hit();
        long frames = 0;
        while (d->activeVoices() > 0 && frames < 44100) {
            (void)d.render(kBlock);
            frames += kBlock;
        }
        lastSounding[resonant] = frames;
    }
    EXPECT_LE(lastSounding[0], 2 * kBlock) << "ends with its sample";
    EXPECT_GT(lastSounding[1], 8 * kBlock) << "rings while the state is loud";
    EXPECT_LT(lastSounding[1], 44100) << "then ends";
}

TEST(DrumModuleVoice, APadWithBothLayersEmptyEndsInItsFirstRender)
{
    Drums d;
    d.hit();
    EXPECT_EQ(d->activeVoices(), 1);
    (void)d.render(kBlock);
    EXPECT_EQ(d->activeVoices(), 0);
}

// Pitch records: ±12 semitones on the first float plus the offset; a raw note-on is a record at level 1.
TEST(DrumModuleVoice, PitchRecordsTransposeAndARawNoteOnIsARecordAtLevelOne)
{
    Drums d;
    unsigned char bend[20] = { 0x30 };
    const float up = 1.0f;
    const float offset = -12.0f;
    std::memcpy(bend + 4, &up, 4);
    EXPECT_EQ(d->midi(bend), 1);
    EXPECT_NEAR(d->transposition(), std::log(2.0f), 1e-5f);
    std::memcpy(bend + 8, &offset, 4);
    (void)d->midi(bend);
    EXPECT_NEAR(d->transposition(), 0.0f, 1e-6f);
    std::memcpy(bend + 8, &up, 4);
    std::memset(bend + 4, 0, 4);
    (void)d->midi(bend);
    ASSERT_TRUE(d->setPadSample(0, constant(44100)));
    d.hit();
    (void)d.render(44 * kBlock);
    const float semitoneUp = d.position(0);
    EXPECT_NEAR(semitoneUp, 44.0f * kBlock * std::pow(2.0f, 1.0f / 12.0f) / 44099.0f, 2e-3f);

    // The same hit as a raw note-on and as a record with gain 1.
    std::vector<float> outs[2];
    for (int i = 0; i < 2; ++i) {
        Drums e;
        ASSERT_TRUE(e->setPadSample(0, constant(44100)));
        if (i == 0) {
            e.hit(48, 100);
        } else {
            unsigned char record[32] = { 0x10, 48, 100 };
            const float gain = 1.0f;
            std::memcpy(record + 12, &gain, 4);
            ASSERT_EQ(e->midi(record), 1);
        }
        outs[i] = e.render(4 * kBlock);
    }
    EXPECT_EQ(outs[0], outs[1]);
    EXPECT_GT(peak(outs[0]), 0.1f);
}

// The pad's output runs half a second past its last voice, then the pad costs nothing.
TEST(DrumModuleVoice, ThePadRunsItsEffectsAndOutputHalfASecondAfterItsLastVoice)
{
    Drums d;
    ASSERT_TRUE(d->setPadSample(0, constant(441)));
    d.hit();
    long frames = 0;
    while (d->activeVoices() > 0) {
        (void)d.render(kBlock);
        frames += kBlock;
    }
    const long ended = frames;
    long lastMixed = frames;
    while (frames < ended + 30000) {
        (void)d.render(kBlock);
        frames += kBlock;
        if ((d.lastFlags & DrumModule::kFlagOutputSilent) == 0)
            lastMixed = frames;
    }
    EXPECT_NEAR(static_cast<double>(lastMixed - ended), 22050.0, 2.0 * kBlock);

    // An effect slot changes the sound; switched off it does not.
    std::vector<float> outs[3];
    for (int i = 0; i < 3; ++i) {
        Drums e;
        std::vector<float> tone(44100);
        for (std::size_t k = 0; k < tone.size(); ++k)
            tone[k] = 0.9f * std::sin(0.05f * static_cast<float>(k));
        ASSERT_TRUE(e->setPadSample(0, sampleOf(tone)));
        if (i > 0) {
            e->setParameter(padRow(0, 11), 9.0f / 12.0f); // FX1 type: Clip
            e->setParameter(padRow(0, 12), 1.0f); // its drive
        }
        if (i == 2)
            e->setParameter(padRow(0, 10), 0.0f); // FX1 off
        e.hit();
        outs[i] = e.render(16 * kBlock);
    }
    EXPECT_NE(outs[0], outs[1]);
    EXPECT_EQ(outs[0], outs[2]);
}

// Pads of group A cut each other: the cut voice falls by 60 dB in 10 ms
// (at every rate), fading rather than stopping at once; a Poly 3 pad keeps
// the two newest voices beside the new one.
TEST(DrumModuleVoice, GroupAChokesBelowSixtyDecibelsAndPolyThreeKeepsTwoTails)
{
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f }) {
        Drums d(rate);
        ASSERT_TRUE(d->setPadSample(0, constant(88200)));
        ASSERT_TRUE(d->setPadSample(1, constant(88200)));
        d->setParameter(padRow(0, 1), 0.25f); // group A
        d->setParameter(padRow(1, 1), 0.25f);
        Drums reference(rate); // pad 2 alone, hit at the same frame
        ASSERT_TRUE(reference->setPadSample(1, constant(88200)));
        d.hit(48);
        const float alone = peak(d.render(8 * kBlock));
        (void)reference.render(8 * kBlock);
        d.hit(49);
        reference.hit(49);
        const std::vector<float> both = d.render(static_cast<long>(0.03f * rate));
        const std::vector<float> only = reference.render(static_cast<long>(0.03f * rate));
        // What is left of the cut voice, as its level over a control step at `seconds`.
        const auto cutDb = [&](double seconds) {
            const auto at = static_cast<std::size_t>(seconds * rate);
            float level = 0.0f;
            for (std::size_t i = at; i < at + 32; ++i)
                level = std::max(level, std::fabs(both[i] - only[i]));
            return 20.0 * std::log10(level / alone + 1e-30);
        };
        EXPECT_LT(cutDb(0.0105), -60.0) << rate;
        EXPECT_GT(cutDb(0.005), -45.0) << rate << ": faded, not cut at once";
        EXPECT_GT(20.0 * std::log10(peak(both, 0, 64) / alone), -20.0) << rate;
    }

    Drums poly;
    ASSERT_TRUE(poly->setPadSample(0, constant(88200)));
    poly->setParameter(padRow(0, 0), 2.0f / 7.0f); // Poly 3
    for (int i = 0; i < 4; ++i) {
        poly.hit();
        (void)poly.render(kBlock);
    }
    (void)poly.render(12000);
    EXPECT_EQ(poly->activeVoices(), 3) << "the newest three of four";
}

// A group chokes across the parts of one patch: the patch holds every voice its parts start.
TEST(DrumModuleVoice, AGroupChokesTheSameGroupOfAnotherPartInThePatch)
{
    qkStreamInfo stream;
    ZqVoiceManager pool;
    ZqPatch patch(nullptr, &stream, nullptr, &pool);
    DrumModule first(&patch, &stream);
    DrumModule second(&patch, &stream);
    DrumModule ungrouped(&patch, &stream);
    for (DrumModule* drums : { &first, &second, &ungrouped }) {
        ASSERT_TRUE(drums->setPadSample(0, constant(88200)));
        drums->setParameter(padRow(0, 1), drums == &ungrouped ? 0.0f : 0.25f); // group A, or none
    }
    const auto renderPeak = [](DrumModule& drums, long frames) {
        std::vector<float> left(kBlock), right(kBlock);
        float level = 0.0f;
        for (long done = 0; done < frames; done += kBlock) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* channels[2] = { left.data(), right.data() };
            long flags = DrumModule::kFlagOutputSilent;
            drums.render(channels, channels, kBlock, flags, 0);
            level = peak(left);
        }
        return level; // of the last block
    };
    const unsigned char on[3] = { 0x90, 48, 127 };
    ASSERT_EQ(first.midi(on), 1);
    ASSERT_EQ(ungrouped.midi(on), 1);
    const float sounding = renderPeak(first, 8 * kBlock);
    (void)renderPeak(ungrouped, 8 * kBlock);
    EXPECT_EQ(patch.numVoices(), 2);
    ASSERT_EQ(second.midi(on), 1);
    (void)renderPeak(second, 4416);
    EXPECT_LT(20.0 * std::log10(renderPeak(first, 4416) / sounding + 1e-30), -60.0) << "choked by the other part";
    EXPECT_GT(renderPeak(ungrouped, 4416), 0.5f * sounding) << "a voice without a group plays on";
    EXPECT_EQ(first.activeVoices() + second.activeVoices() + ungrouped.activeVoices(), patch.numVoices());
}

} // namespace

namespace
{

// The voice record must fit the pool's blocks; a module whose record does not plays nothing.
TEST(DrumModuleVoice, AVoiceRecordLargerThanThePoolsBlocksPlaysNothing)
{
    const int standard = ZqVoiceManager::maxVoiceBytes();
    ASSERT_TRUE(ZqVoiceManager::setMaxVoiceBytes(256));
    ZqVoiceManager small;
    ASSERT_TRUE(ZqVoiceManager::setMaxVoiceBytes(standard));
    qkStreamInfo stream;
    DrumModule drums(nullptr, &stream, &small);
    EXPECT_FALSE(drums.voicesFit());
    ASSERT_TRUE(drums.setPadSample(0, constant(4410)));
    const unsigned char on[3] = { 0x90, 48, 127 };
    EXPECT_EQ(drums.midi(on), 1);
    EXPECT_EQ(drums.activeVoices(), 0);

    ZqVoiceManager pool;
    DrumModule fits(nullptr, &stream, &pool);
    EXPECT_TRUE(fits.voicesFit());
    ASSERT_TRUE(fits.setPadSample(0, constant(4410)));
    EXPECT_EQ(fits.midi(on), 1);
    EXPECT_EQ(fits.activeVoices(), 1);
    EXPECT_EQ(pool.getCurrentPolyphony(), 1) << "taken from the pool";
}

} // namespace

#include "soundengine/framework/zqstreammanager.h"

namespace
{

// A pad's sends add its sum to the send buses; output 1 takes it off the part's own output.
TEST(DrumModuleVoice, SendsAndOutputsRouteThePadsSum)
{
    ZqStreamManager streams;
    ASSERT_TRUE(streams.reset(1024, 2, 2));
    // The host's outputs, which an unconnected output bus borrows.
    std::vector<float> host[2] = { std::vector<float>(kBlock), std::vector<float>(kBlock) };
    float* hostOut[2] = { host[0].data(), host[1].data() };
    streams.preRender(hostOut, hostOut, kBlock, 0);
    const auto bus = [&](bool send, int index) {
        float** buffers = send ? streams.getSendBuffers(index, 2) : streams.getOutputBuffers(index, 2);
        return buffers && buffers[0] ? buffers[0] : nullptr;
    };
    const auto clear = [&] {
        for (int i = 0; i < 2; ++i) {
            for (float* b : { bus(true, i), bus(false, i + 1) }) {
                if (b)
                    std::fill(b, b + kBlock, 0.0f);
            }
        }
    };
    ASSERT_NE(bus(true, 0), nullptr);
    ASSERT_NE(bus(false, 1), nullptr);
    const auto level = [](const float* b) { return b ? peak(std::vector<float>(b, b + kBlock)) : 0.0f; };

    Drums d;
    d->setStreamManager(&streams);
    ASSERT_TRUE(d->setPadSample(0, constant(44100)));
    d->setParameter(padRow(0, 37), 1.0f); // Send1 at 0 dB
    clear();
    (void)d.render(kBlock); // an idle pad takes its gains at once
    d.hit();
    clear();
    const float own = peak(d.render(kBlock));
    EXPECT_GT(own, 0.01f);
    EXPECT_NEAR(level(bus(true, 0)) / own, 1.0f / 1.005f, 0.02f) << "the send beside the pad level";
    EXPECT_EQ(level(bus(true, 1)), 0.0f);

    d->setParameter(padRow(0, 36), 1.0f / 8.0f); // Output 1
    clear();
    (void)d.render(kBlock);
    clear();
    std::fill(host[0].begin(), host[0].end(), 0.0f);
    EXPECT_EQ(peak(d.render(kBlock)), 0.0f) << "off the part's own output";
    EXPECT_GT(level(host[0].data()), 0.01f) << "output 1 borrows the host's main outputs";

    // The patch's settings switch part sends and outputs off.
    unsigned char settings[256] = {};
    float off[2] = { 0.0f, 0.0f };
    std::memcpy(settings + 32, off, 8);
    ASSERT_TRUE(d->setData(DrumModule::kPatchSettings, settings, sizeof settings));
    for (int i = 0; i < 300; ++i) {
        clear();
        std::fill(host[0].begin(), host[0].end(), 0.0f);
        (void)d.render(kBlock);
    }
    EXPECT_LT(level(host[0].data()), 1e-4f);
    EXPECT_LT(level(bus(true, 0)), 1e-4f);

    // A module made in a patch whose part sends are off starts with them off.
    for (const float sends : { 1.0f, 0.0f }) {
        ZqPatch patch(nullptr, &d.stream, nullptr, nullptr, &streams);
        patch.setParameter(ZqPatchParameters::PartSends, sends);
        DrumModule made(&patch, &d.stream);
        ASSERT_TRUE(made.setPadSample(0, constant(44100)));
        made.setParameter(padRow(0, 37), 1.0f);
        std::vector<float> left(kBlock), right(kBlock);
        float* channels[2] = { left.data(), right.data() };
        long flags = 0;
        clear();
        made.render(channels, channels, kBlock, flags, 0);
        const unsigned char on[3] = { 0x90, 48, 127 };
        ASSERT_EQ(made.midi(on), 1);
        clear();
        made.render(channels, channels, kBlock, flags, 0);
        EXPECT_GT(peak(left), 0.01f);
        EXPECT_EQ(level(bus(true, 0)) > 0.0f, sends > 0.5f) << "Enable Part Sends " << sends;
    }
}

} // namespace

namespace
{

// With the pool's polyphony used up a new hit takes the quietest voice.
TEST(DrumModuleVoice, APoolRunningShortTakesTheQuietestVoice)
{
    for (const bool loudFirst : { true, false }) {
        ZqVoiceManager pool;
        pool.setMaxPolyphony(2);
        qkStreamInfo stream;
        DrumModule drums(nullptr, &stream, &pool);
        for (int pad = 0; pad < 3; ++pad)
            ASSERT_TRUE(drums.setPadSample(pad, constant(44100)));
        std::vector<float> left(kBlock), right(kBlock);
        float* out[2] = { left.data(), right.data() };
        long flags = 0;
        const unsigned char loud[3] = { 0x90, 48, 127 };
        const unsigned char quiet[3] = { 0x90, 49, 20 };
        const unsigned char third[3] = { 0x90, 50, 100 };
        (void)drums.midi(loudFirst ? loud : quiet);
        (void)drums.midi(loudFirst ? quiet : loud);
        drums.render(out, out, kBlock, flags, 0);
        (void)drums.midi(third);
        EXPECT_EQ(drums.activeVoices(), 2);
        // Which pads still play: the selected pad's play position is positive while it sounds.
        const auto sounds = [&](std::int32_t pad) {
            EXPECT_TRUE(drums.setData(DrumModule::kSelectPad, &pad, 4));
            drums.render(out, out, kBlock, flags, 0);
            long size = 0;
            const char* data = drums.getData(DrumModule::kPlayPositions, size);
            float positions[2] = {};
            std::memcpy(positions, data, 8);
            return positions[0] > 0.0f;
        };
        EXPECT_TRUE(sounds(0)) << "the loud voice was kept " << loudFirst;
        EXPECT_FALSE(sounds(1)) << "the quiet one was taken " << loudFirst;
        EXPECT_TRUE(sounds(2));
    }
}

} // namespace
