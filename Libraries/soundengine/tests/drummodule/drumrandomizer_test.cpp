// The drum module's randomizer: targets, fresh variations of one starting
// sound, the history and its browsing, hand edits.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/synths/drummodule.h"
#include "soundengine/parts/synths/randomizers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using R = DrumModuleRandomizer;

std::vector<float> rows(DrumModule& drums)
{
    std::vector<float> values;
    for (long i = R::kFirstRow; i < R::kFirstRow + R::kRows; ++i)
        values.push_back(drums.getParameter(i));
    return values;
}

TEST(DrumRandomizer, TargetsCoupleAndRandomizeVariesOneStartingSound)
{
    qkStreamInfo stream;
    DrumModule drums(nullptr, &stream);
    long size = 0;
    auto* randomizer = reinterpret_cast<R*>(const_cast<char*>(drums.getData(DrumModule::kRandomizer, size)));
    ASSERT_EQ(randomizer, drums.randomizer());
    EXPECT_EQ(size, static_cast<long>(sizeof(R)));
    std::vector<AbstractRandomizerModel::Target> targets = randomizer->getTargets();
    ASSERT_EQ(targets.size(), 14u);
    EXPECT_EQ(targets[0].name, "Presets");
    EXPECT_EQ(targets[0].enabled, 1);
    EXPECT_EQ(targets[1].name, "Parameters");
    EXPECT_EQ(targets[1].enabled, 0);
    EXPECT_EQ(targets[13].name, "Pad 12");

    // With "Presets" on nothing changes.
    const std::vector<float> start = rows(drums);
    randomizer->seed(3);
    randomizer->randomize();
    EXPECT_EQ(rows(drums), start);

    randomizer->setTarget(R::kParameters, 1);
    EXPECT_EQ(randomizer->getTargets()[R::kPresets].enabled, 0) << "kept opposite";
    randomizer->setAllTargets(0);
    EXPECT_EQ(randomizer->getTargets()[R::kParameters].enabled, 1) << "left as it was";
    randomizer->setAllTargets(1);
    randomizer->setTarget(99, 1); // ignored
    randomizer->setTarget(R::kFirstPad + 1, 7); // ignored

    std::vector<std::vector<float>> variations;
    for (int i = 0; i < 3; ++i) {
        randomizer->randomize();
        EXPECT_TRUE(randomizer->browsing());
        variations.push_back(rows(drums));
        randomizer->additionalRandomizingFinnished();
    }
    for (const std::vector<float>& variation : variations) {
        int changed = 0;
        for (std::size_t i = 0; i < start.size(); ++i) {
            if (variation[i] != start[i]) {
                ++changed;
                const long row = static_cast<long>(i) + R::kFirstRow;
                long folded = row;
                const int pad = DrumModule::padIndex(folded);
                EXPECT_LT(pad, 12) << row;
                EXPECT_TRUE(folded >= 9 && folded != 44 + 0 && folded != 41 && folded != 42 && folded != 43) << row;
            }
        }
        EXPECT_GT(changed, 12 * 20);
    }
    EXPECT_NE(variations[0], variations[1]);
    // Each started from the same sound: a pad-13 row and every Poly row are as they were.
    EXPECT_EQ(variations[2][static_cast<std::size_t>(5 + 81 * 12 + 9 - R::kFirstRow)], start[5 + 81 * 12 + 9 - 5]);

    // The history: back through the variations to the start, forward again.
    EXPECT_FALSE(randomizer->canBrowseForward());
    ASSERT_TRUE(randomizer->canBrowseBack());
    ASSERT_TRUE(randomizer->browseBack());
    EXPECT_EQ(rows(drums), variations[1]);
    EXPECT_TRUE(randomizer->canBrowseForward());
    ASSERT_TRUE(randomizer->browseForward());
    EXPECT_EQ(rows(drums), variations[2]);

    // A hand edit ends browsing; the next randomize starts from the edit.
    drums.setParameter(5 + 81 * 15 + 34, 0.9f); // pad 16 Level: never randomized
    EXPECT_FALSE(randomizer->browsing());
    randomizer->randomize();
    EXPECT_FLOAT_EQ(drums.getParameter(5 + 81 * 15 + 34), 0.9f);
}

// Data entries longer than a small fixed slot (long names and paths, curve
// blocks) come back whole when browsing, and the payload store stays bounded
// however many distinct payloads pass through it.
TEST(DrumRandomizer, KeepsLongDataEntriesWholeAndItsStoreBounded)
{
    qkStreamInfo stream;
    DrumModule drums(nullptr, &stream);
    R& randomizer = *drums.randomizer();
    const long name = DrumModule::dataEntry(0, 0, DrumModule::kName);
    const std::string longName(3000, 'n');
    ASSERT_TRUE(drums.setData(name, longName.c_str(), static_cast<long>(longName.size()) + 1));
    randomizer.randomize();
    randomizer.additionalRandomizingFinnished();
    ASSERT_TRUE(drums.setData(name, "short", 6));
    randomizer.randomize();
    randomizer.additionalRandomizingFinnished();
    ASSERT_TRUE(randomizer.browseBack());
    long size = 0;
    const char* restored = drums.getData(name, size);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(std::string(restored), longName);

    for (int i = 0; i < 3 * static_cast<int>(R::kCollectAt); ++i) {
        const std::string distinct = "kit " + std::to_string(i);
        ASSERT_TRUE(drums.setData(name, distinct.c_str(), static_cast<long>(distinct.size()) + 1));
        randomizer.additionalRandomizingFinnished();
    }
    EXPECT_LE(randomizer.storedPayloads(), R::kCollectAt + static_cast<std::size_t>(R::kEntries));
    // What the history still holds survives the collections.
    ASSERT_TRUE(randomizer.browseBack());
    restored = drums.getData(name, size);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(std::string(restored), "kit " + std::to_string(3 * static_cast<int>(R::kCollectAt) - 2));
}

} // namespace
