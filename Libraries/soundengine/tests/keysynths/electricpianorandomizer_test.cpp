// The electric piano's randomizer, handed out through 'rand': its five
// targets, Polyphony never changed, the switch rows kept as switches, a
// disabled target left alone, a hand edit starting anew, and browsing.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/synths/electricpianomodel.h"
#include "soundengine/parts/synths/electricpianorandomizer.h"

#include <gtest/gtest.h>

#include <array>

namespace
{

using EPM = ElectricPianoModel;

std::array<float, EPM::kParameters> pianoValues(const EPM& part)
{
    std::array<float, EPM::kParameters> values {};
    for (long i = 0; i < EPM::kParameters; ++i)
        values[static_cast<std::size_t>(i)] = part.getParameter(i);
    return values;
}

TEST(ElectricPianoRandomizer, IsHandedOutThroughRandWithItsFiveTargets)
{
    qkStreamInfo stream;
    EPM part(nullptr, &stream);
    long size = 0;
    const char* data = part.getData(EPM::kRandomizer, size);
    ASSERT_EQ(data, reinterpret_cast<const char*>(part.randomizer()));
    EXPECT_EQ(size, static_cast<long>(sizeof(ElectricPianoRandomizer)));
    const std::vector<AbstractRandomizerModel::Target> targets = part.randomizer()->getTargets();
    ASSERT_EQ(targets.size(), 5u);
    const char* names[] = { "Pickup/Model", "Shape", "Bell", "Noise", "Tremolo" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(targets[static_cast<std::size_t>(i)].name, names[i]);
    struct Row {
        long index;
        int target;
    };
    for (const Row r : { Row { 0, 0 }, Row { 6, 0 }, Row { 7, 1 }, Row { 12, 1 }, Row { 13, 2 }, Row { 19, 2 },
             Row { 20, 3 }, Row { 26, 3 }, Row { 27, 4 }, Row { 31, 4 }, Row { 32, -1 } })
        EXPECT_EQ(ElectricPianoRandomizer::targetOf(r.index), r.target) << r.index;
}

TEST(ElectricPianoRandomizer, VariesFromTheFirstSoundAndKeepsSwitchesPolyphonyAndDisabledTargets)
{
    qkStreamInfo stream;
    EPM part(nullptr, &stream);
    ElectricPianoRandomizer& randomizer = *part.randomizer();
    randomizer.seed(11);
    randomizer.setTarget(ElectricPianoRandomizer::kShape, 0);
    const auto initial = pianoValues(part);
    for (int n = 0; n < 30; ++n) {
        randomizer.randomize();
        const auto now = pianoValues(part);
        for (long i : { EPM::PickupOn, EPM::TremoloSync, EPM::TremoloMode })
            EXPECT_TRUE(now[static_cast<std::size_t>(i)] == 0.0f || now[static_cast<std::size_t>(i)] == 1.0f) << i;
        for (long i : { EPM::BellOn, EPM::NoiseOn, EPM::TremoloOn })
            EXPECT_EQ(now[static_cast<std::size_t>(i)], 1.0f) << i;
        for (long i = EPM::Decay; i <= EPM::Release; ++i)
            EXPECT_EQ(now[static_cast<std::size_t>(i)], initial[static_cast<std::size_t>(i)]) << "disabled row " << i;
        EXPECT_EQ(now[EPM::Polyphony], initial[EPM::Polyphony]);
        EXPECT_EQ(part.voiceCount(), 13);
        for (float v : now)
            EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
    }
    EXPECT_NE(pianoValues(part), initial);
    EXPECT_TRUE(randomizer.browsing());
    EXPECT_TRUE(randomizer.browseBack());
    EXPECT_TRUE(randomizer.browsing());
    // A hand edit ends the series: the next variation starts from it.
    part.setParameter(EPM::Decay, 0.9f);
    EXPECT_FALSE(randomizer.browsing());
    randomizer.setAllTargets(0);
    randomizer.randomize();
    EXPECT_FLOAT_EQ(part.getParameter(EPM::Decay), 0.9f);
    EXPECT_TRUE(randomizer.browseBack());
    EXPECT_FLOAT_EQ(part.getParameter(EPM::Decay), 0.9f) << "the edited sound was the new start";
}

} // namespace
