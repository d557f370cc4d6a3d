// The analogue poly synth's randomizer: fresh variations of one starting
// sound, the history and its browsing, hand edits, disabled targets and the
// Fine rows' preference for the centre.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/synths/analoguepoly.h"
#include "soundengine/parts/synths/randomizers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using P = AnaloguePoly;
using R = AnalogueRandomizer;

std::vector<float> valuesOf(const P& part)
{
    std::vector<float> values;
    for (long i = 0; i < P::kParameters; ++i)
        values.push_back(part.getParameter(i));
    return values;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(AnalogueRandomizer, ThreeVariationsOfOneStartAndTheirHistory)
{
    qkStreamInfo stream;
    P part(nullptr, &stream);
    R& randomizer = *part.randomizer();
    const std::vector<AbstractRandomizerModel::Target> targets = randomizer.getTargets();
    ASSERT_EQ(targets.size(), 6u);
    EXPECT_EQ(targets[0].name, "Easy Edit");
    EXPECT_EQ(targets[5].name, "Amp");
    for (const auto& target : targets)
        EXPECT_EQ(target.enabled, 1);

    part.setParameter(P::Osc2Quad, 1.0f);
    part.setParameter(P::Osc2QuadDetune, 0.3f);
    const std::vector<float> start = valuesOf(part);
    randomizer.seed(11);
    std::vector<std::vector<float>> variations;
    for (int i = 0; i < 3; ++i) {
        randomizer.randomize();
        EXPECT_TRUE(randomizer.browsing());
        variations.push_back(valuesOf(part));
        // Each starts from the same sound: rows no target holds keep it.
        EXPECT_EQ(variations.back()[P::Polyphony], start[P::Polyphony]);
        EXPECT_EQ(variations.back()[P::Osc2Quad], start[P::Osc2Quad]);
        EXPECT_EQ(variations.back()[P::Osc2QuadDetune], start[P::Osc2QuadDetune]);
        EXPECT_FALSE(sameBits(variations.back(), start));
    }
    EXPECT_FALSE(sameBits(variations[0], variations[1]));

    // Four states: the start and three variations.
    EXPECT_FALSE(randomizer.canBrowseForward());
    ASSERT_TRUE(randomizer.browseBack());
    EXPECT_TRUE(sameBits(valuesOf(part), variations[1]));
    EXPECT_TRUE(randomizer.canBrowseForward());
    ASSERT_TRUE(randomizer.browseBack());
    ASSERT_TRUE(randomizer.browseBack());
    EXPECT_TRUE(sameBits(valuesOf(part), start)) << "bit-exact";
    EXPECT_FALSE(randomizer.canBrowseBack());
    EXPECT_FALSE(randomizer.browseBack());
    ASSERT_TRUE(randomizer.browseForward());
    EXPECT_TRUE(sameBits(valuesOf(part), variations[0]));

    // A new randomization clears the forward states.
    randomizer.randomize();
    EXPECT_FALSE(randomizer.canBrowseForward());
}

TEST(AnalogueRandomizer, AHandEditBecomesTheNextStart)
{
    qkStreamInfo stream;
    P part(nullptr, &stream);
    R& randomizer = *part.randomizer();
    randomizer.setAllTargets(0);
    randomizer.setTarget(R::kAmp, 1);
    randomizer.randomize();
    part.setParameter(P::LpfCutoff, 0.25f); // not a target now
    EXPECT_FALSE(randomizer.browsing());
    randomizer.randomize();
    EXPECT_FLOAT_EQ(part.getParameter(P::LpfCutoff), 0.25f);
    randomizer.randomize();
    EXPECT_FLOAT_EQ(part.getParameter(P::LpfCutoff), 0.25f) << "still from the edited sound";
}

TEST(AnalogueRandomizer, WithEveryTargetOffNothingChangesYetAStateIsRecorded)
{
    qkStreamInfo stream;
    P part(nullptr, &stream);
    R& randomizer = *part.randomizer();
    randomizer.setAllTargets(0);
    randomizer.setTarget(99, 1);
    randomizer.setTarget(R::kFilter, 5);
    const std::vector<float> start = valuesOf(part);
    randomizer.randomize();
    EXPECT_TRUE(sameBits(valuesOf(part), start));
    EXPECT_TRUE(randomizer.canBrowseBack());
    randomizer.setTarget(R::kFilter, 2);
    EXPECT_EQ(randomizer.getTargets()[R::kFilter].enabled, 1);
}

TEST(AnalogueRandomizer, TheFineRowsTakeTheCentreInSixtyPercent)
{
    qkStreamInfo stream;
    P part(nullptr, &stream);
    R& randomizer = *part.randomizer();
    randomizer.seed(7);
    randomizer.setAllTargets(0);
    randomizer.setTarget(R::kOscillators, 1);
    int centred = 0;
    constexpr int kRuns = 2000;
    for (int i = 0; i < kRuns; ++i) {
        randomizer.randomize();
        centred += part.getParameter(P::Osc1Fine) == 0.5f;
        // Choice rows land on their steps.
        const float range = part.getParameter(P::Osc1Range);
        EXPECT_FLOAT_EQ(range * 4.0f, std::round(range * 4.0f));
    }
    EXPECT_NEAR(static_cast<double>(centred) / kRuns, 0.6, 0.04);
}

} // namespace
