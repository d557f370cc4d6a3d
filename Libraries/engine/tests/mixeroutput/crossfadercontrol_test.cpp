#include "mixeroutputtestsupport.h"

#include "engine/mixer/crossfadercontrol.h"

namespace
{

using namespace mixeroutputtest;

const std::string kNode = "/Engine/Mixer/Crossfader/";

struct CrossfaderRig : ControlRig {
    ulvo::refptr<CrossfaderControl> control;
    explicit CrossfaderRig(bool embedded = false)
    {
        if (embedded) {
            setConfiguration("Player", true);
            setConfiguration("CrossFader", true);
        }
        control = ulvo::refptr<CrossfaderControl>(new CrossfaderControl(mixer.get(), map.get()));
        mixer->addChildNode(control.get());
    }
    std::string at(const char* name) const { return kNode + name; }
    Crossfader& main() const { return *control->mainCrossfader(); }
    Crossfader& cue() const { return *control->cueCrossfader(); }
};

TEST(CrossfaderControl, PublishesItsTwelvePropertiesWithTheirStartingValues)
{
    CrossfaderRig rig;
    for (const char* name : { "Position", "TransformLeft", "TransformRight", "Invert", "PFL", "Curve", "StyleEnabled",
             "StyleSelect", "StyleInverted", "MasterValue", "VolumeLeft", "VolumeRight" })
        EXPECT_TRUE(rig.exists(rig.at(name))) << name;
    EXPECT_FLOAT_EQ(rig.value(rig.at("Position")), 0.5f);
    EXPECT_EQ(rig.text(rig.at("Position")), QStringLiteral("50.00 %"));
    EXPECT_EQ(rig.text(rig.at("StyleSelect")), QStringLiteral("Filter"));
    EXPECT_FLOAT_EQ(rig.value(rig.at("MasterValue")), 0.5f);
    EXPECT_EQ(rig.main().algorithm(), 0);
    EXPECT_EQ(rig.cue().algorithm(), 0);
    EXPECT_EQ(rig.control->crossfaderAlgorithm(), 0);
}

TEST(CrossfaderControl, AnEmbeddedMixerStartsWithThePlainCurve)
{
    CrossfaderRig rig(true);
    EXPECT_EQ(rig.main().algorithm(), CrossfaderControl::kPlainAlgorithm);
    EXPECT_EQ(rig.cue().algorithm(), CrossfaderControl::kPlainAlgorithm);
}

TEST(CrossfaderControl, PositionSetsBothSidesOfBothCrossfadersAndPublishesTheVolumes)
{
    CrossfaderRig rig;
    rig.setValue(rig.at("Position"), 0.8f);
    for (Crossfader* fader : { &rig.main(), &rig.cue() }) {
        EXPECT_FLOAT_EQ(fader->getFadeA(), 1.0f - 0.8f);
        EXPECT_FLOAT_EQ(fader->getFadeB(), 0.8f);
    }
    EXPECT_NEAR(rig.value(rig.at("VolumeLeft")), rig.main().getVolumeLeft(), 1e-6f);
    EXPECT_NEAR(rig.value(rig.at("VolumeRight")), rig.main().getVolumeRight(), 1e-6f);
}

TEST(CrossfaderControl, PflIsEditableOnlyWithTheFaderAtOneEnd)
{
    CrossfaderRig rig;
    const struct {
        float position;
        bool editable;
    } rows[] = { { 0.01f, true }, { 0.5f, false }, { 0.99f, true }, { 0.02f, false }, { 0.0f, true }, { 0.98f, false },
        { 1.0f, true } };
    for (const auto& row : rows) {
        rig.setValue(rig.at("Position"), row.position);
        EXPECT_EQ(rig.editable(rig.at("PFL")), row.editable) << row.position;
    }
}

TEST(CrossfaderControl, PflFreezesTheMainCrossfaderAndRestoresThePosition)
{
    CrossfaderRig rig;
    rig.setValue(rig.at("Position"), 1.0f);
    rig.setState(rig.at("PFL"), true);
    EXPECT_TRUE(rig.control->pflActive());
    EXPECT_FLOAT_EQ(rig.value(rig.at("MasterValue")), 1.0f);
    EXPECT_FALSE(rig.editable(rig.at("Curve")));

    rig.setValue(rig.at("Position"), 0.3f);
    EXPECT_FLOAT_EQ(rig.main().getFadeB(), 1.0f) << "the main crossfader stays";
    EXPECT_FLOAT_EQ(rig.cue().getFadeB(), 0.3f);

    rig.setState(rig.at("PFL"), false);
    EXPECT_FALSE(rig.control->pflActive());
    EXPECT_FLOAT_EQ(rig.value(rig.at("Position")), 1.0f);
    EXPECT_FLOAT_EQ(rig.main().getFadeB(), 1.0f);
    EXPECT_FLOAT_EQ(rig.cue().getFadeB(), 1.0f);
    EXPECT_FLOAT_EQ(rig.cue().getFadeA(), 0.0f);
    EXPECT_FALSE(rig.editable(rig.at("PFL"))) << "0.3 lay in the middle";
    EXPECT_TRUE(rig.editable(rig.at("Curve")));
}

TEST(CrossfaderControl, WithPflOnStyleAndInversionReachOnlyTheCueCrossfaderUntilItEnds)
{
    CrossfaderRig rig;
    rig.setValue(rig.at("Position"), 0.0f);
    rig.setState(rig.at("PFL"), true);
    rig.setEntry(rig.at("StyleSelect"), QStringLiteral("Duck"));
    rig.setState(rig.at("StyleEnabled"), true);
    rig.setState(rig.at("StyleInverted"), true);
    EXPECT_EQ(rig.cue().algorithm(), 8);
    EXPECT_TRUE(rig.cue().inverted());
    EXPECT_EQ(rig.main().algorithm(), 0);
    EXPECT_FALSE(rig.main().inverted());
    rig.setState(rig.at("PFL"), false);
    EXPECT_EQ(rig.main().algorithm(), 8);
    EXPECT_TRUE(rig.main().inverted());
}

TEST(CrossfaderControl, TransformsHoldOneSideOpenWhileHeld)
{
    CrossfaderRig rig;
    rig.setValue(rig.at("Position"), 0.8f);
    const auto fades = [&rig]() { return std::make_pair(rig.main().getFadeA(), rig.main().getFadeB()); };

    rig.setState(rig.at("TransformLeft"), true);
    EXPECT_FLOAT_EQ(fades().first, 1.0f);
    EXPECT_FLOAT_EQ(fades().second, 0.8f);
    rig.setState(rig.at("TransformLeft"), false);
    EXPECT_FLOAT_EQ(fades().first, 0.2f);
    EXPECT_FLOAT_EQ(fades().second, 0.8f);

    rig.setState(rig.at("TransformLeft"), true);
    rig.setState(rig.at("TransformRight"), true);
    EXPECT_FLOAT_EQ(fades().first, 0.2f) << "right replaces left";
    EXPECT_FLOAT_EQ(fades().second, 1.0f);
    rig.setState(rig.at("TransformLeft"), false);
    EXPECT_FLOAT_EQ(fades().first, 0.2f) << "releasing either ends both";
    EXPECT_FLOAT_EQ(fades().second, 0.8f);
}

TEST(CrossfaderControl, StylesSelectTheirAlgorithmsAndLockTheCurve)
{
    CrossfaderRig rig;
    const struct {
        const char* style;
        int algorithm;
    } rows[] = { { "Filter", 1 }, { "Filter Band Pass", 2 }, { "Duck", 8 }, { "Band Duck", 9 }, { "Strong Morph", 3 },
        { "Gentle Morph", 4 } };
    rig.setState(rig.at("StyleEnabled"), true);
    for (const auto& row : rows) {
        rig.setEntry(rig.at("StyleSelect"), QString::fromLatin1(row.style));
        EXPECT_EQ(rig.main().algorithm(), row.algorithm) << row.style;
        EXPECT_EQ(rig.cue().algorithm(), row.algorithm) << row.style;
        EXPECT_EQ(rig.text(rig.at("StyleSelect")), QString::fromLatin1(row.style));
        EXPECT_FALSE(rig.editable(rig.at("Curve"))) << row.style;
    }
    rig.setState(rig.at("StyleEnabled"), false);
    EXPECT_EQ(rig.main().algorithm(), CrossfaderControl::kPlainAlgorithm);
    EXPECT_TRUE(rig.editable(rig.at("Curve")));
    EXPECT_EQ(CrossfaderControl::kStyles.size(), 6);
}

TEST(CrossfaderControl, InvertFiredTwiceRestoresTheDirection)
{
    CrossfaderRig rig;
    rig.setState(rig.at("Invert"), true);
    rig.setState(rig.at("Invert"), false);
    EXPECT_TRUE(rig.state(rig.at("StyleInverted")));
    EXPECT_TRUE(rig.main().inverted());
    EXPECT_TRUE(rig.cue().inverted());
    rig.setState(rig.at("Invert"), true);
    rig.setState(rig.at("Invert"), false);
    EXPECT_FALSE(rig.state(rig.at("StyleInverted")));
    EXPECT_FALSE(rig.main().inverted());
    EXPECT_FALSE(rig.cue().inverted());
}

TEST(CrossfaderControl, ChangesOfTypeFiveOrMoreAreIgnored)
{
    CrossfaderRig rig;
    for (unsigned int type : { 5u, 6u, 9u }) {
        rig.setValue(rig.at("Position"), 0.9f, type);
        EXPECT_FLOAT_EQ(rig.main().getFadeB(), 0.5f) << type;
        rig.setState(rig.at("StyleEnabled"), true, type);
        EXPECT_EQ(rig.main().algorithm(), 0) << type;
        rig.setState(rig.at("PFL"), true, type);
        EXPECT_FALSE(rig.control->pflActive()) << type;
        rig.setState(rig.at("StyleEnabled"), false, type);
    }
    rig.setValue(rig.at("Position"), 0.9f, 4);
    EXPECT_FLOAT_EQ(rig.main().getFadeB(), 0.9f);
}

TEST(CrossfaderControl, CurveShapesThePlainCurve)
{
    CrossfaderRig rig;
    rig.setState(rig.at("StyleEnabled"), true);
    rig.setState(rig.at("StyleEnabled"), false);
    ASSERT_EQ(rig.main().algorithm(), CrossfaderControl::kPlainAlgorithm);
    rig.setValue(rig.at("Position"), 0.25f);
    const float before = rig.value(rig.at("VolumeRight"));
    rig.setValue(rig.at("Curve"), 1.0f);
    EXPECT_NE(rig.value(rig.at("VolumeRight")), before);
}

} // namespace
