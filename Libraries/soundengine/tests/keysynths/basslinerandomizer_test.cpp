// The vintage bassline's randomizer, handed out through 'rand': its five
// targets, variations that start from the sound before the first, the two
// switch rows kept at 0 or 1, a disabled target left alone, a hand edit
// starting anew, and browsing the history.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/synths/randomizers.h"
#include "soundengine/parts/synths/vintagebassline.h"

#include <gtest/gtest.h>

#include <array>

namespace
{

using VB = VintageBassline;

std::array<float, VB::kParameters> valuesOf(const VB& part)
{
    std::array<float, VB::kParameters> values {};
    for (long i = 0; i < VB::kParameters; ++i)
        values[static_cast<std::size_t>(i)] = part.getParameter(i);
    return values;
}

TEST(VintageBasslineRandomizer, IsHandedOutThroughRandWithItsFiveTargets)
{
    qkStreamInfo stream;
    VB part(nullptr, &stream);
    long size = 0;
    const char* data = part.getData(VB::kRandomizer, size);
    ASSERT_EQ(data, reinterpret_cast<const char*>(part.randomizer()));
    EXPECT_EQ(size, static_cast<long>(sizeof(VintageBasslineRandomizer)));
    const std::vector<AbstractRandomizerModel::Target> targets = part.randomizer()->getTargets();
    ASSERT_EQ(targets.size(), 5u);
    const char* names[] = { "Oscillator", "Filter", "Envelope", "Accent", "Distortion" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(targets[static_cast<std::size_t>(i)].name, names[i]);
    EXPECT_EQ(VintageBasslineRandomizer::targetOf(2), 0);
    EXPECT_EQ(VintageBasslineRandomizer::targetOf(5), 1);
    EXPECT_EQ(VintageBasslineRandomizer::targetOf(7), 2);
    EXPECT_EQ(VintageBasslineRandomizer::targetOf(9), 3);
    EXPECT_EQ(VintageBasslineRandomizer::targetOf(12), 4);
    EXPECT_EQ(VintageBasslineRandomizer::targetOf(13), -1);
}

TEST(VintageBasslineRandomizer, VariesFromTheFirstSoundAndKeepsSwitchesAndDisabledTargets)
{
    qkStreamInfo stream;
    VB part(nullptr, &stream);
    VintageBasslineRandomizer& randomizer = *part.randomizer();
    randomizer.seed(7);
    randomizer.setTarget(VintageBasslineRandomizer::kAccent, 0);
    const auto initial = valuesOf(part);
    for (int n = 0; n < 20; ++n) {
        randomizer.randomize();
        const auto now = valuesOf(part);
        EXPECT_TRUE(now[VB::Invert] == 0.0f || now[VB::Invert] == 1.0f);
        EXPECT_TRUE(now[VB::DriveType] == 0.0f || now[VB::DriveType] == 1.0f);
        EXPECT_EQ(now[VB::AccentDecay], initial[VB::AccentDecay]) << "a disabled target keeps its rows";
        EXPECT_EQ(now[VB::AccentLevel], initial[VB::AccentLevel]);
        for (float v : now)
            EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
    }
    EXPECT_NE(valuesOf(part), initial);
    EXPECT_TRUE(randomizer.browsing());
    // Each variation blends from the first sound: the sub row's (0 at first) is r · d, at most 1.
    EXPECT_TRUE(randomizer.canBrowseBack());
    EXPECT_TRUE(randomizer.browseBack());
    EXPECT_TRUE(randomizer.browsing());
    // A hand edit ends the series: the next variation starts from it.
    part.setParameter(VB::Cutoff, 0.9f);
    EXPECT_FALSE(randomizer.browsing());
    randomizer.setAllTargets(0);
    randomizer.randomize();
    EXPECT_FLOAT_EQ(part.getParameter(VB::Cutoff), 0.9f);
    EXPECT_TRUE(randomizer.browseBack());
    EXPECT_FLOAT_EQ(part.getParameter(VB::Cutoff), 0.9f) << "the edited sound was the new start";
}

} // namespace
