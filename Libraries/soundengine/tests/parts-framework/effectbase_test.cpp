// The effect base's constants and shared parameter types.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqeffect.h"
#include "soundengine/framework/zqparametertypes.h"

#include <gtest/gtest.h>

namespace
{

class BareEffect : public ZqEffect
{
public:
    explicit BareEffect(qkStreamInfo* info)
        : ZqEffect({}, nullptr, info)
    {
    }
    using ZqEffect::render;
    void render(float**, float**, long, long&, long) noexcept override { }
};

TEST(EffectBase, TailAndDezipFollowTheRateAndTheLargestBlock)
{
    struct Row {
        float rate;
        int maxFrames;
        float dezip;
        std::int64_t tail;
    };
    const Row rows[] = {
        { 44100.0f, 1024, 32.0f / 44100.0f, 8820 },
        { 44100.0f, 2048, 1.0f / 2048.0f, 8820 },
        { 48000.0f, 512, 32.0f / 48000.0f, 9600 },
    };
    for (const Row& row : rows) {
        qkStreamInfo info;
        info.setSampleRate(row.rate);
        info.setMaxFrames(row.maxFrames);
        BareEffect effect(&info);
        effect.reset(&info);
        EXPECT_FLOAT_EQ(effect.dezipStep(), row.dezip) << row.maxFrames;
        EXPECT_EQ(effect.tailLength(), row.tail) << row.rate;
    }
}

TEST(EffectBase, OnePoleCoefficientAndSilenceTest)
{
    EXPECT_FLOAT_EQ(ZqEffect::onePoleCoeff(0.0f), 0.0f);
    EXPECT_NEAR(ZqEffect::onePoleCoeff(0.01f), 0.0611f, 1e-4);
    EXPECT_NEAR(ZqEffect::onePoleCoeff(0.5f), 0.929f, 1e-3);
    float samples[4] = { 0.0f, ZqEffect::SILENT, 0.0f, 0.0f };
    float* channels[2] = { samples, samples };
    EXPECT_TRUE(ZqEffect::outputIsSilent(channels, 0, 0, 2, ZqEffect::SILENT));
    EXPECT_TRUE(ZqEffect::outputIsSilent(channels, 4, 0, 2, ZqEffect::SILENT));
    samples[2] = 2.0f * ZqEffect::SILENT;
    EXPECT_FALSE(ZqEffect::outputIsSilent(channels, 4, 0, 2, ZqEffect::SILENT));
}

TEST(EffectBase, DelayRatioAndLfoRateTexts)
{
    const qkParameterTypeDelayRatio& ratio = ZqEffect::P_DelayRatio();
    struct Read {
        const char* text;
        float value;
    };
    for (const Read& read : { Read { "100:80", 0.7f }, Read { "80:100", 0.3f }, Read { "80", 0.3f },
             Read { "0:0", 0.0f }, Read { "none", 0.42f } })
        EXPECT_NEAR(ratio.string2value(read.text, 0.42f), read.value, 1e-5) << read.text;
    char text[kParameterTextSize];
    ratio.value2string(text, 0.0f);
    EXPECT_STREQ(text, "50:100");
    ratio.value2string(text, 0.5f);
    EXPECT_STREQ(text, "100:100");
    ratio.value2string(text, 1.0f);
    EXPECT_STREQ(text, "100:50");

    const qkParameterTypeLfoRate& rate = ZqEffect::P_LfoRate();
    for (const Read& read :
        { Read { "0.5", 0.2475f }, Read { "20", 1.0f }, Read { "1", 0.5001f }, Read { "Hz", 0.3f } })
        EXPECT_NEAR(rate.string2value(read.text, 0.3f), read.value, 1e-4) << read.text;
    rate.value2string(text, 0.5f);
    EXPECT_STREQ(text, "1.00");
    rate.value2string(text, 1.0f);
    EXPECT_STREQ(text, "10.0");
}

TEST(EffectBase, SharedTypesOfEffectsAndParts)
{
    char text[kParameterTextSize];
    struct Row {
        const qkParameterType& type;
        float value;
        const char* text;
    };
    const Row rows[] = {
        { ZqEffect::P_OutIn(), 1.0f, "In" },
        { ZqEffect::P_Percent200(), 0.5f, "100" },
        { ZqEffect::P_dB_12(), 1.0f, "+12.0" },
        { ZqEffect::P_Pan(), 0.5f, "<C>" },
        { ZqParameterTypes::P_Transpose(), 1.0f, "+12" },
        { ZqParameterTypes::P_Bipolar(), 0.75f, "+50" },
        { ZqParameterTypes::P_KeyRange(), 0.0f, "C-2" },
    };
    for (const Row& row : rows) {
        row.type.value2string(text, row.value);
        EXPECT_STREQ(text, row.text);
    }
}

} // namespace
