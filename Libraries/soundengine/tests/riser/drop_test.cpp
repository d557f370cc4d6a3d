// The drop: passing through, the tape-stop tail, the end and its answer,
// the decay factors, and a render that allocates and locks nothing.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/riser/drop.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

struct DropRig {
    explicit DropRig(float rate)
    {
        info.setSampleRate(rate);
        drop.reset(&info);
    }
    // Renders `frames` of a constant 0.5 in blocks of 512; answers the last left sample.
    float render(long frames)
    {
        float last = 0.0f;
        for (long done = 0; done < frames; done += 512) {
            const long n = std::min(512L, frames - done);
            std::fill(left.begin(), left.end(), 0.5f);
            std::fill(right.begin(), right.end(), 0.5f);
            float* channels[2] = { left.data(), right.data() };
            long flags = 0;
            drop.render(channels, channels, n, flags, 0);
            last = left[static_cast<std::size_t>(n - 1)];
        }
        return last;
    }
    bool finished()
    {
        long size = 0;
        const char* answer = drop.getData(Drop::kDataFinished, size);
        return size == 1 && answer && *answer == 1;
    }
    void note(unsigned char status, unsigned char velocity)
    {
        const unsigned char message[4] = { status, 60, velocity, 0 };
        (void)drop.midi(message);
    }
    qkStreamInfo info;
    Drop drop;
    std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);
};

} // namespace

TEST(Drop, DecayFactors)
{
    EXPECT_NEAR(Drop::volumeDecayFor(0.7f, 44100.0f), 0.9999624f, 2e-7f);
    EXPECT_NEAR(Drop::volumeDecayFor(0.7f, 44100.0f), std::exp(-0.5 * std::exp(1.2) / 44100.0), 1e-7);
    EXPECT_EQ(Drop::filterDecayFor(1.0f, 44100.0f), 1.0f);
    EXPECT_EQ(Drop::pitchDecayFor(1.0f, 44100.0f), 1.0f);
    EXPECT_EQ(Drop::pitchDecayFor(0.0f, 44100.0f), 0.0f);
    // PitchDropSpeed 0.5 halves the speed every 12.5 s.
    EXPECT_NEAR(std::pow(static_cast<double>(Drop::pitchDecayFor(0.5f, 44100.0f)), 44100.0 * 12.5), 0.5, 5e-3);
}

TEST(Drop, PassesThroughThenFinishesAboutEightPointThreeSecondsAfterItsNote)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        DropRig rig(rate);
        EXPECT_FLOAT_EQ(rig.render(1024), 0.5f);
        EXPECT_EQ(rig.drop.state(), Drop::kThrough);
        rig.note(0x90, 100);
        EXPECT_EQ(rig.drop.state(), Drop::kPlaying);
        long frames = 0;
        ulvo::RealtimeScope::Counts counts;
        {
            ulvo::RealtimeScope scope;
            while (!rig.finished() && frames < static_cast<long>(rate * 20.0f)) {
                (void)rig.render(512);
                frames += 512;
            }
            counts = scope.counts();
        }
        EXPECT_NEAR(frames / rate, 8.3, 0.1) << rate;
        EXPECT_EQ(rig.render(512), 0.0f);
        if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
            EXPECT_TRUE(counts.clean());
        }
        // A finished drop ignores note-ons until a note-off.
        rig.note(0x90, 100);
        EXPECT_EQ(rig.drop.state(), Drop::kFinished);
        rig.note(0x80, 0);
        EXPECT_EQ(rig.drop.state(), Drop::kThrough);
        EXPECT_FALSE(rig.finished());
        rig.note(0x10, 100);
        EXPECT_EQ(rig.drop.state(), Drop::kPlaying);
    }
}

TEST(Drop, TailStartsWithoutAJumpAndFadesAtFullSpeed)
{
    DropRig rig(44100.0f);
    (void)rig.render(512);
    rig.note(0x90, 100);
    const float first = rig.render(1);
    EXPECT_NEAR(first, 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(rig.drop.speed(), 1.0f); // pitch decay 1.0: no slowing down
    (void)rig.render(44100);
    EXPECT_NEAR(rig.drop.gain(), std::pow(0.9999624, 44101.0), 2e-3);
    long size = 0;
    EXPECT_EQ(rig.drop.getData(5, size), nullptr);
    EXPECT_EQ(size, 0);
}
