// The stream description: defaults, the tempo values and the bar phase.
#include "soundengine/framework/qkstreaminfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace
{

TEST(StreamInfo, DefaultsAndDerivedTempoValues)
{
    qkStreamInfo info;
    EXPECT_EQ(info.getSampleRate(), 44100.0f);
    EXPECT_EQ(info.getMaxFrames(), 1024);
    EXPECT_EQ(info.getNumInputChannels(), 2);
    EXPECT_EQ(info.getNumOutputChannels(), 2);
    EXPECT_EQ(info.getBeatsPerMinute(), 120.0);
    EXPECT_DOUBLE_EQ(info.getFramesPerBeat(), 22050.0);
    EXPECT_DOUBLE_EQ(info.getBeatsPerFrame(), 120.0 / (44100.0 * 60.0));
    EXPECT_EQ(info.getBeatsPerBar(), 4.0);
    EXPECT_EQ(info.getSignatureNominator(), 4.0);
    EXPECT_EQ(info.getSignatureDenominator(), 4.0);
    EXPECT_EQ(info.getBeatPhase(), 0.0);
    EXPECT_FALSE(info.isTransportRunning());
    EXPECT_EQ(info.getKey(), qkStreamInfo::kNoKey);
    EXPECT_EQ(info.getTuningCorrection(), 1.0);

    info.setSampleRate(48000.0f);
    EXPECT_DOUBLE_EQ(info.getFramesPerBeat(), 24000.0);
    EXPECT_FALSE(info.setTempo(120.0));
    EXPECT_TRUE(info.setTempo(0.0));
    EXPECT_EQ(info.getBeatsPerFrame(), 0.0);
    EXPECT_TRUE(std::isinf(info.getFramesPerBeat()) && info.getFramesPerBeat() > 0.0);

    // The copy is a stream of its own with the same values.
    qkStreamInfo copy(info);
    EXPECT_TRUE(std::isinf(copy.getFramesPerBeat()));
    EXPECT_EQ(copy.getSampleRate(), 48000.0f);
}

TEST(StreamInfo, BeatPhaseFollowsTheTimeSignature)
{
    struct Row {
        double numerator;
        double denominator;
        double startBeat;
        double phase;
    };
    const Row rows[] = {
        { 4, 4, 3.5, 0.5 }, // 4.5 in 4/4
        { 3, 4, 3.5, 1.5 }, // 4.5 in 3/4
        { 6, 8, 3.5, 1.5 }, // 6/8 bars are 3 beats
        { 7, 8, 3.5, 1.0 }, // 7/8: 3.5
        { 4, 4, -2.5, -1.5 }, // fmod keeps the sign
    };
    for (const Row& row : rows) {
        qkStreamInfo info;
        info.setSignatureNominator(row.numerator);
        info.setSignatureDenominator(row.denominator);
        info.setCurrentBeat(row.startBeat);
        EXPECT_DOUBLE_EQ(info.updateCurrentBeat(22050), row.phase) << row.numerator << "/" << row.denominator;
        EXPECT_DOUBLE_EQ(info.getCurrentBeat(), row.startBeat + 1.0);
    }
    qkStreamInfo info;
    info.setSignatureDenominator(0.0); // refused: a bar would have no length
    EXPECT_EQ(info.getSignatureDenominator(), 4.0);
}

TEST(StreamInfo, BarLengthRefusesWhatIsNotPositive)
{
    qkStreamInfo info;
    info.setBeatsPerBar(3.0);
    for (const double bad : { 0.0, -1.0, std::nan("") }) {
        try {
            info.setBeatsPerBar(bad);
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Bad Value!");
        }
        EXPECT_EQ(info.getBeatsPerBar(), 3.0);
    }
    info.setBeatsPerFrame(0.5);
    EXPECT_DOUBLE_EQ(info.getFramesPerBeat(), 22050.0) << "each setter stores only its own value";
}

} // namespace
