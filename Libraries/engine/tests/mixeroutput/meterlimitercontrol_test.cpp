#include "mixeroutputtestsupport.h"

#include "engine/mixer/limitercontrol.h"
#include "engine/mixer/metercontrol.h"

#include <cmath>

namespace
{

using namespace mixeroutputtest;

// The linear level that the meter shows as `value`.
float levelFor(float value)
{
    return std::pow(10.0f, (40.0f * value - 40.0f) / 20.0f);
}

struct MeterRig : ControlRig {
    ulvo::refptr<ChannelMeter> block { new ChannelMeter };
    ulvo::refptr<MeterControl> control;
    MeterRig()
    {
        qkStreamInfo info = streamAt(44100.0f);
        block->reset(&info);
        control = ulvo::refptr<MeterControl>(new MeterControl(mixer.get(), map.get(), block.get()));
        mixer->addChildNode(control.get());
    }
    // The level as the block's only peak so far (the follower falls slowly).
    void show(float level)
    {
        qkStreamInfo info = streamAt(44100.0f);
        block->reset(&info);
        runConstant(*block, level);
        control->idle();
    }
};

TEST(MeterControl, MapsLevelsOntoFortyDecibels)
{
    const struct {
        float level;
        float value;
    } rows[] = { { 0.0f, 0.0f }, { 0.005f, 0.0f }, { MeterControl::kMeterLowerBound, 0.0f }, { 0.1f, 0.5f },
        { 1.0f, 1.0f }, { 2.0f, 1.0f }, { std::nanf(""), 0.0f } };
    for (const auto& row : rows)
        EXPECT_NEAR(MeterControl::calculateMeterValue(row.level), row.value, 1e-6f) << row.level;
}

TEST(MeterControl, PublishesTheLouderSideWithBothSides)
{
    MeterRig rig;
    rig.show(0.1f);
    EXPECT_NEAR(rig.meter("/Engine/Mixer/Meter/VolumeMeter"), 0.5f, 1.0f / 255.0f);
    EXPECT_NEAR(rig.meter("/Engine/Mixer/Meter/VolumeMeterCombined"), 0.5f, 1.0f / 255.0f);
    EXPECT_FALSE(rig.state("/Engine/Mixer/Meter/VolumeClipped"));
}

TEST(MeterControl, ClipsFromTheShownValueOf241Over255)
{
    MeterRig rig;
    EXPECT_NEAR(rig.control->clipThreshold(), 0.944061f, 1e-5f);
    const struct {
        int step;
        bool clipped;
    } rows[] = { { 241, true }, { 240, false }, { 255, true }, { 128, false }, { 242, true }, { 0, false } };
    for (const auto& row : rows) {
        rig.show(row.step == 0 ? 0.0f : levelFor(static_cast<float>(row.step) / 255.0f));
        EXPECT_NEAR(rig.meter("/Engine/Mixer/Meter/VolumeMeter"), static_cast<float>(row.step) / 255.0f, 1e-6f);
        EXPECT_EQ(rig.state("/Engine/Mixer/Meter/VolumeClipped"), row.clipped) << row.step;
    }
}

TEST(MeterControl, TheMastersMeterModeFreezesTheMeters)
{
    MeterRig rig;
    rig.map->registerProperty(MeterControl::kMeterModePath,
        TwoStateTranslator::createInitialState(false, false, "Deck Volume", "Master Volume", false), true);
    rig.show(1.0f);
    ASSERT_TRUE(rig.state("/Engine/Mixer/Meter/VolumeClipped"));
    rig.setState(MeterControl::kMeterModePath, true);
    EXPECT_TRUE(rig.control->frozen());
    rig.show(0.1f);
    EXPECT_NEAR(rig.meter("/Engine/Mixer/Meter/VolumeMeter"), 1.0f, 1e-6f);
    EXPECT_TRUE(rig.state("/Engine/Mixer/Meter/VolumeClipped"));
    rig.setState(MeterControl::kMeterModePath, false);
    rig.show(0.1f);
    EXPECT_LT(rig.meter("/Engine/Mixer/Meter/VolumeMeter"), 0.9f);
}

TEST(MeterControl, ASteadyLevelKeepsItsReadingAndTheNextChangeIsShown)
{
    MeterRig rig;
    rig.show(1.0f);
    for (int tick = 0; tick < 3; ++tick)
        rig.control->idle();
    EXPECT_NEAR(rig.meter("/Engine/Mixer/Meter/VolumeMeter"), 1.0f, 1e-6f);
    EXPECT_TRUE(rig.state("/Engine/Mixer/Meter/VolumeClipped"));
    rig.show(0.1f);
    EXPECT_NEAR(rig.meter("/Engine/Mixer/Meter/VolumeMeter"), 0.5f, 1.0f / 255.0f);
    EXPECT_FALSE(rig.state("/Engine/Mixer/Meter/VolumeClipped"));
    rig.show(0.0f);
    rig.control->idle();
    EXPECT_NEAR(rig.meter("/Engine/Mixer/Meter/VolumeMeterCombined"), 0.0f, 1e-6f);
}

TEST(MeterControl, StartsUnfrozenWhateverTheMode)
{
    ControlRig rig;
    rig.map->registerProperty(MeterControl::kMeterModePath,
        TwoStateTranslator::createInitialState(true, false, "Deck Volume", "Master Volume", false), true);
    const ulvo::refptr<ChannelMeter> block(new ChannelMeter);
    const ulvo::refptr<MeterControl> control(new MeterControl(rig.mixer.get(), rig.map.get(), block.get()));
    EXPECT_FALSE(control->frozen());
}

struct LimiterRig : ControlRig {
    ulvo::refptr<ChannelLimiter> block { new ChannelLimiter };
    ulvo::refptr<LimiterControl> control;
    LimiterRig()
    {
        qkStreamInfo info = streamAt(44100.0f);
        block->reset(&info);
        control = ulvo::refptr<LimiterControl>(new LimiterControl(mixer.get(), map.get(), block.get()));
        mixer->addChildNode(control.get());
    }
    std::string at(const char* name) const { return std::string("/Engine/Mixer/Limiter/") + name; }
};

TEST(LimiterControl, AppliesItsSettingsAtConstruction)
{
    LimiterRig rig;
    EXPECT_NEAR(rig.block->getThresh(), 0.9975f, 1e-5f);
    EXPECT_NEAR(rig.block->getSoftKnee(), 0.075f, 1e-5f);
    EXPECT_TRUE(rig.block->limitingOn());
    EXPECT_EQ(rig.text(rig.at("Threshold")), QStringLiteral("-0.1 dB"));
    EXPECT_EQ(rig.text(rig.at("SoftKnee")), QStringLiteral("1.6 dB"));
    EXPECT_EQ(rig.text(rig.at("MakeUpGain")), QStringLiteral("0.0 dB"));
    EXPECT_EQ(rig.text(rig.at("Release")), QStringLiteral("30 ms"));
    EXPECT_FLOAT_EQ(rig.meter(rig.at("GainReduction")), 0.0f);
}

TEST(LimiterControl, ChangesReachTheBlockUnlessAControllerTypeAboveFour)
{
    LimiterRig rig;
    rig.setValue(rig.at("Threshold"), 0.5f);
    EXPECT_NEAR(rig.block->getThresh(), 0.5f, 1e-5f);
    rig.setValue(rig.at("Threshold"), 0.25f, 6);
    EXPECT_NEAR(rig.block->getThresh(), 0.5f, 1e-5f);
    rig.setState(rig.at("Activation"), false);
    EXPECT_FALSE(rig.block->limitingOn());
    rig.setState(rig.at("Activation"), true, 6);
    EXPECT_FALSE(rig.block->limitingOn());
}

TEST(LimiterControl, TheShownReductionFallsByEightHundredthsPerIdle)
{
    const float expected[] = { 0.42f, 0.34f, 0.26f, 0.18f, 0.10f, 0.02f, 0.0f, 0.0f };
    float held = LimiterControl::nextDisplayed(0.0f, 0.5f);
    EXPECT_FLOAT_EQ(held, 0.5f);
    for (float want : expected) {
        held = LimiterControl::nextDisplayed(held, 0.0f);
        EXPECT_NEAR(held, want, 1e-5f);
    }
    EXPECT_FLOAT_EQ(LimiterControl::gainReductionShown(0.5f), 0.75f);
    EXPECT_FLOAT_EQ(LimiterControl::gainReductionShown(1.0f), 1.0f);
}

TEST(LimiterControl, ALoudBlockShowsAReductionThatThenFalls)
{
    LimiterRig rig;
    for (int i = 0; i < 20; ++i)
        runConstant(*rig.block, 4.0f);
    rig.control->idle();
    const float held = rig.control->displayedGainReduction();
    ASSERT_GT(held, 0.3f);
    EXPECT_NEAR(rig.meter(rig.at("GainReduction")), LimiterControl::gainReductionShown(held), 1.0f / 255.0f);
    for (int i = 0; i < 200; ++i)
        runConstant(*rig.block, 0.0f);
    rig.control->idle();
    EXPECT_NEAR(rig.control->displayedGainReduction(), held - LimiterControl::kGainReductionFall, 1e-5f);
}

} // namespace
