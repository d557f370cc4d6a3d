// The five-channel reverb cores: line lengths, the measured type-1 room, our
// own rooms within the measured bounds, and channel 4's line outside the
// feedback network.
#include "soundengine/dsp/reverb/surroundreverbcores.h"

#include "dsptestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(SurroundReverb, LinesAndRooms)
{
    ReverbAlgoW5eco late;
    late.reset(48000.0f);
    const int lengths[] = { 3409, 3609, 4605, 5181, 5229 };
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(late.lineLength(n), lengths[n]);
    EXPECT_EQ(late.delay(4, 5), 5228);
    late.reset(22050.0f);
    EXPECT_EQ(late.lineLength(0), 2273);

    ReverbERdelayW5 er;
    er.reset(48000.0f);
    EXPECT_EQ(er.lineLength(), 24002);
    EXPECT_FLOAT_EQ(ReverbERdelayW5::room(1, 4).gain[1], 0.9963819f);
    for (int type = 1; type <= 15; ++type) {
        for (int c = 0; c < 5; ++c) {
            const auto& room = ReverbERdelayW5::room(type, c);
            for (int k = 0; k < 8; ++k) {
                EXPECT_GE(room.time[k], 0.007833f);
                EXPECT_LE(room.time[k], 0.109771f);
                EXPECT_GE(room.gain[k], -0.753963f);
                EXPECT_LE(room.gain[k], 1.3879f);
                EXPECT_NE(room.gain[k], 0.0f) << "eight taps in every room";
            }
        }
    }
    for (int type : { 4, 11 })
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(ReverbERdelayW5::room(type, c).time, ReverbERdelayW2::room(type, c).time);

    er.setDezipEnabled(false);
    er.setERType(1);
    EXPECT_EQ(er.tapOffset(3, 0), static_cast<int>(0.008452f * 48000.0f * 1.0f));
    er.setERType(99);
    EXPECT_EQ(er.tapGain(2, 0), 0.0f);
}

TEST(SurroundReverb, ChannelFourIsOnePassThroughItsLine)
{
    ReverbAlgoW5eco late;
    late.reset(44100.0f);
    std::vector<std::vector<float>> c(5, std::vector<float>(44100, 0.0f));
    c[4][0] = 1.0f;
    bool clean = true;
    const auto counts = dsptest::realtimeCounts([&] {
        for (long at = 0; at < 44100; at += 441)
            late.render(c[0].data() + at, c[1].data() + at, c[2].data() + at, c[3].data() + at, c[4].data() + at, 441);
    });
    EXPECT_TRUE(counts.clean());
    for (int k = 0; k < 4; ++k)
        for (float v : c[static_cast<std::size_t>(k)])
            clean = clean && std::fabs(v) < 1e-12f;
    EXPECT_TRUE(clean) << "the other channels stay silent";
    double energy = 0.0;
    for (float v : c[4])
        energy += static_cast<double>(v) * v;
    EXPECT_GT(energy, 0.01);
}
