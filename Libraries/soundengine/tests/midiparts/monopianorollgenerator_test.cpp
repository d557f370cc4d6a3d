// The piano roll's phrase generator: bounds of its variations, the scatter
// of note parameters, and browsing back through the variations.
#include "arprig.h"

#include "soundengine/parts/midi/monopianoroll.h"

#include <cstring>
#include <vector>

using namespace midiparts;
using Roll = MonoPianoRoll;

// Named, not anonymous: the unity build puts this file beside the other piano-roll tests.
namespace rollgenerator
{

void generate(Roll& roll, int command = 18)
{
    const std::int32_t words[4] = { command, 0, 0, 0 };
    EXPECT_TRUE(roll.setData(Roll::kGesture, words, sizeof words));
}

Roll::Phrase melody(int count, float end)
{
    Roll::Phrase p;
    p.loopEnd = end;
    p.count = count;
    for (int i = 0; i < count; ++i) {
        Roll::PhraseEvent& e = p.events[static_cast<std::size_t>(i)];
        e = Roll::templateEvent();
        e.position = 0.5f * static_cast<float>(i);
        e.length = 0.25f;
        e.note = 12 + (i * 5) % 12;
        e.velocity = 0.3f + 0.01f * static_cast<float>(i);
    }
    return p;
}

TEST(MonoPianoRollGenerator, VariationsStayWithinTheirSource)
{
    {
        Rig<Roll> rig;
        generate(rig.part());
        EXPECT_EQ(rig.part().phrase(0).count, 0);
    }
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        Rig<Roll> rig;
        rig.part().setEditSeed(seed);
        rig.part().setParameter(Roll::kRandDepth, static_cast<float>(seed % 3) * 0.45f);
        const Roll::Phrase source = melody(static_cast<int>(4 + seed % 13), seed % 2 ? 8.0f : 4.0f);
        ASSERT_TRUE(rig.part().setData(Roll::kPhrase1, &source, sizeof source));
        generate(rig.part());
        const Roll::Phrase p = rig.part().phrase(0);
        EXPECT_LE(p.count, source.count) << seed;
        EXPECT_EQ(p.loopEnd, source.loopEnd);
        for (int i = 0; i < p.count; ++i) {
            EXPECT_LT(p.events[static_cast<std::size_t>(i)].position, p.loopEnd) << seed;
            if (i > 0) {
                EXPECT_LE(
                    p.events[static_cast<std::size_t>(i - 1)].position, p.events[static_cast<std::size_t>(i)].position);
            }
        }
    }
}

TEST(MonoPianoRollGenerator, LevelScatterAtDepthZeroKeepsVelocities)
{
    Rig<Roll> rig;
    Roll& roll = rig.part();
    roll.setParameter(Roll::kRandDepth, 0.0f);
    roll.setParameter(Roll::kRandParamReorder, 0.0f);
    roll.setParameter(Roll::kRandParamLev, 1.0f);
    const Roll::Phrase source = melody(8, 8.0f);
    ASSERT_TRUE(roll.setData(Roll::kPhrase1, &source, sizeof source));
    generate(roll);
    const Roll::Phrase p = roll.phrase(0);
    ASSERT_EQ(p.count, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(p.events[static_cast<std::size_t>(i)].velocity, source.events[static_cast<std::size_t>(i)].velocity);

    // At full depth the glide switch sets some events and clears others.
    roll.setParameter(Roll::kRandDepth, 1.0f);
    roll.setParameter(Roll::kRandParamLev, 0.0f);
    roll.setParameter(Roll::kRandParamGlide, 1.0f);
    const Roll::Phrase many = melody(32, 16.0f);
    ASSERT_TRUE(roll.setData(Roll::kPhrase1, &many, sizeof many));
    generate(roll);
    int glides = 0;
    for (int i = 0; i < 32; ++i)
        glides += (roll.phrase(0).events[static_cast<std::size_t>(i)].flags & Roll::kGlide) ? 1 : 0;
    EXPECT_GT(glides, 4);
    EXPECT_LT(glides, 28);
}

TEST(MonoPianoRollGenerator, BrowsingBackReachesTheFirstVariation)
{
    Rig<Roll> rig;
    Roll& roll = rig.part();
    roll.setParameter(Roll::kRandParamLev, 1.0f);
    const Roll::Phrase source = melody(12, 8.0f);
    ASSERT_TRUE(roll.setData(Roll::kPhrase1, &source, sizeof source));
    std::vector<Roll::Phrase> variations;
    for (int k = 0; k < 3; ++k) {
        generate(roll);
        variations.push_back(roll.phrase(0));
    }
    long size = 0;
    std::int32_t bits = 0;
    std::memcpy(&bits, roll.getData(Roll::kBrowseDirections, size), 4);
    EXPECT_EQ(bits, 1);
    generate(roll, 19);
    generate(roll, 19);
    const Roll::Phrase back = roll.phrase(0);
    EXPECT_EQ(std::memcmp(&back, &variations[0], sizeof back), 0);
    std::memcpy(&bits, roll.getData(Roll::kBrowseDirections, size), 4);
    EXPECT_EQ(bits, 3);
    generate(roll, 20);
    const Roll::Phrase forward = roll.phrase(0);
    EXPECT_EQ(std::memcmp(&forward, &variations[1], sizeof forward), 0);
}

} // namespace rollgenerator
