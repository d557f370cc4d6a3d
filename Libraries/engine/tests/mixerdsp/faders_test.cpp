#include "dsptest.h"

#include "playback/mixer/fadercurves.h"

#include <gtest/gtest.h>

namespace
{

using djfx::FaderCurveTable;

double db(float gain)
{
    return 20.0 * std::log10(static_cast<double>(gain));
}

TEST(FaderCurves, TheChannelFaderCurvesHaveTheirFixedShape)
{
    const FaderCurveTable& table = FaderCurveTable::channelFader();
    struct Row {
        int curve;
        double at1, at16, at32, at64, at96;
        int firstUnity;
    };
    const Row rows[] = {
        { 1, -116.8, -114.9, -112.8, -108.6, -102.2, 127 },
        { 5, -113.8, -90.3, -77.2, -51.2, -25.2, 127 },
        { 10, -107.7, -56.9, -33.2, -14.4, -4.7, 127 },
        { 14, -82.2, -21.8, -8.9, -3.0, -0.9, 127 },
        { 15, -72.9, -5.7, -1.1, 0.0, 0.0, 50 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.curve);
        const int points[] = { 1, 16, 32, 64, 96 };
        const double expected[] = { row.at1, row.at16, row.at32, row.at64, row.at96 };
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(db(table.point(row.curve, points[i])), expected[i], 0.06) << points[i];
        EXPECT_EQ(table.point(row.curve, row.firstUnity), 1.0f);
        EXPECT_LT(table.point(row.curve, row.firstUnity - 1), 1.0f);
    }
    for (int p = 0; p < 125; ++p)
        EXPECT_EQ(table.point(0, p), 0.0f) << p;
    EXPECT_EQ(table.point(0, 125), 1.0f);
    EXPECT_EQ(table.point(16, 2), 0.0f);
    EXPECT_EQ(table.point(16, 3), 1.0f);
    for (int c = 0; c < FaderCurveTable::kCurves; ++c) {
        EXPECT_EQ(table.point(c, 0), 0.0f) << c;
        EXPECT_EQ(table.point(c, 127), 1.0f) << c;
        for (int p = 1; p < FaderCurveTable::kPoints; ++p)
            EXPECT_GE(table.point(c, p), table.point(c, p - 1)) << c << " " << p;
        if (c > 1 && c < 16) {
            for (int p = 1; p < FaderCurveTable::kPoints; ++p)
                EXPECT_GE(table.point(c, p), table.point(c - 1, p)) << "curves get steeper: " << c << " " << p;
        }
    }
}

TEST(FaderCurves, TheChannelFaderCurveKnobCountsThresholds)
{
    const FaderCurveTable& table = FaderCurveTable::channelFader();
    struct Row {
        int step;
        int curve;
    };
    const Row rows[] = { { 0, 0 }, { 5, 0 }, { 6, 1 }, { 59, 9 }, { 60, 10 }, { 64, 10 }, { 65, 10 }, { 66, 11 },
        { 75, 11 }, { 76, 12 }, { 115, 15 }, { 116, 16 }, { 127, 16 } };
    for (const Row& row : rows)
        EXPECT_EQ(table.getCurveIndex(static_cast<float>(row.step) / 127.0f), row.curve) << row.step;
    EXPECT_EQ(table.getCurveIndex(-1.0f), 0);
    EXPECT_EQ(table.getCurveIndex(2.0f), 16);
    EXPECT_EQ(table.getCurveIndex(std::nanf("")), 0);
    EXPECT_EQ(FaderCurveTable::crossfader().getCurveIndex(0.5f), 8);
}

TEST(FaderCurves, TheChannelFaderGlidesToItsTableGain)
{
    struct Row {
        float curve, position;
        double gainDb; // NaN: silence
    };
    const Row rows[] = {
        { 0.5f, 0.0f, NAN },
        { 0.5f, 1.0f, 0.0 },
        { 0.5f, 0.5f, -14.4 },
        { 0.0f, 124.4f / 127.0f, NAN },
        { 0.0f, 124.6f / 127.0f, 0.0 },
        { 1.0f, 2.4f / 127.0f, NAN },
        { 1.0f, 2.6f / 127.0f, 0.0 },
        { 0.5f, 2.0f, 0.0 }, // clamped
        { 0.5f, -1.0f, NAN },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.curve << " " << row.position);
        djfx::ChannelFader fader;
        fader.setCurvePosition(row.curve);
        fader.setFaderPosition(row.position);
        fader.setFaderPosition(std::nanf("")); // refused
        const dsptest::Stereo in = dsptest::sine(1000, 0.5, 4096, 44100);
        const dsptest::Stereo out
            = dsptest::render(in, 512, [&](float** i, float** o, std::size_t n) { fader.process(i, o, n); });
        if (std::isnan(row.gainDb)) {
            EXPECT_EQ(fader.getTargetVolume(), 0.0f);
            EXPECT_EQ(out.left[4000], 0.0f);
        } else {
            EXPECT_NEAR(db(fader.getTargetVolume()), row.gainDb, 0.06);
            EXPECT_EQ(out.left[4000], in.left[4000] * fader.getTargetVolume());
        }
    }
}

TEST(FaderCurves, TheCrossfaderMiddleIsAboutSixDecibelsDown)
{
    djfx::Crossfader fader;
    EXPECT_EQ(fader.getVolumeTargetLeft(), 0.0f) << "silent until set";
    fader.updateVolumes();
    EXPECT_NEAR(db(fader.getVolumeTargetLeft()), -5.9, 0.06) << "position 0.5, curve 0";
    fader.setFaderPosition(0.0f);
    EXPECT_EQ(fader.getVolumeTargetLeft(), 0.0f);
    EXPECT_EQ(fader.getVolumeTargetRight(), 1.0f);
    fader.setCurve(1.0f);
    fader.setFaderPosition(0.5f);
    EXPECT_EQ(fader.getVolumeTargetLeft(), 1.0f);
    fader.setCurve(std::nanf(""));
    fader.setCurve(-1.0f);
    EXPECT_NEAR(db(fader.getVolumeTargetLeft()), -5.9, 0.06) << "clamped to curve 0";
}

TEST(TrimTables, TheTrimRisesFromSilenceToItsTop)
{
    const djfx::TrimTableVW38 trim;
    const djfx::TrimTableLineIn lineIn;
    EXPECT_EQ(trim[0], 0.0f);
    EXPECT_NEAR(db(trim[64]), 0.0625, 0.001);
    EXPECT_NEAR(db(trim[127]), 19.5, 0.001);
    EXPECT_NEAR(db(trim[1]), -77.0, 0.001);
    EXPECT_NEAR(db(lineIn[127]), 17.3, 0.001);
    EXPECT_NEAR(db(lineIn[1]), -79.2, 0.001);
    for (std::size_t i = 1; i < trim.size(); ++i)
        EXPECT_GT(trim[i], trim[i - 1]) << i;
    EXPECT_EQ(trim.gain(500), trim[127]);
    EXPECT_EQ(trim.gain(-3), 0.0f);
    EXPECT_NEAR(db(trim[117]), 13.75, 0.001);
}

} // namespace
