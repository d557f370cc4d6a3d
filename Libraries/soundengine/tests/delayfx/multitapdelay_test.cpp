// The five-tap delay: its table, the master delay (synced, halved, free),
// the feedback route and its loop answer, the presets, the pan law and the
// echoes of the taps and of the feedback.
#include "corefxrig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/multitapdelay.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using MultiTapRig = corefx::Rig<MultiTapDelay>;

bool answers(MultiTapDelay& part, long id)
{
    long size = -1;
    const char* data = part.getData(id, size);
    EXPECT_EQ(data == nullptr, size == 0) << id;
    return data != nullptr && size == 8;
}

TEST(MultiTapDelay, HasItsTwentyEightParametersAndThePresetAndIsMadeByTheFactory)
{
    MultiTapRig rig;
    ASSERT_EQ(rig.part.numParameters(), 29);
    EXPECT_EQ(rig.part.getNumParameters(false), 28);
    EXPECT_STREQ(rig.part.getParameterInfo(MultiTapDelay::kPreset)->name, "Preset");
    EXPECT_STREQ(rig.part.getParameterInfo(25)->name, "Tap5Delay");
    EXPECT_STREQ(rig.part.getParameterInfo(27)->displayName, "Tap 5 Pan");
    const float shares[5] = { 0.25f, 0.375f, 0.625f, 0.75f, 1.0f };
    const float pans[5] = { 0.5f, 0.5f, 0.0f, 1.0f, 0.5f };
    for (int k = 0; k < 5; ++k) {
        EXPECT_FLOAT_EQ(rig.part.getParameter(9 + 4 * k), shares[k]);
        EXPECT_FLOAT_EQ(rig.part.getParameter(11 + 4 * k), pans[k]);
    }
    EXPECT_EQ(rig.text(MultiTapDelay::kFrom), "Tap 5");
    EXPECT_EQ(rig.text(MultiTapDelay::kTo), "Input");
    EXPECT_EQ(rig.text(MultiTapDelay::kDelay), "8.00"); // sixteenths: 16 × 0.5
    EXPECT_NE(ZqPartFactory::builtIn().create("MultiTapDelay", nullptr, &rig.stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("MultiTapDelay"), 4);
}

TEST(MultiTapDelay, TheDefaultsLoopTapFiveIntoTheInputEveryTwoBeats)
{
    MultiTapRig rig;
    EXPECT_FLOAT_EQ(rig.part.masterDelay(), 44100.0f); // two beats at 120 BPM
    EXPECT_EQ(rig.part.fromTarget(), 44100);
    EXPECT_EQ(rig.part.toTarget(), 0);
    EXPECT_FLOAT_EQ(rig.part.feedbackTarget(), 0.495f);
    EXPECT_TRUE(answers(rig.part, MultiTapDelay::kLoopId));
    EXPECT_TRUE(answers(rig.part, MultiTapDelay::kHalvedId));
    EXPECT_FALSE(answers(rig.part, 29));
    // From "Tap 2", To "Tap 3": the route goes forward and forms no loop.
    rig.set(MultiTapDelay::kFrom, 0.25f);
    rig.set(MultiTapDelay::kTo, 0.6f);
    EXPECT_LE(rig.part.fromTarget(), rig.part.toTarget());
    EXPECT_FALSE(answers(rig.part, MultiTapDelay::kLoopId));
}

TEST(MultiTapDelay, TheMasterDelayIsSyncedHalvedOrFree)
{
    corefx::Rig<MultiTapDelay> slow(44100.0f, 20.0);
    slow.set(MultiTapDelay::kDelay, 1.0f); // four beats at 20 BPM: 12 s, halved twice
    EXPECT_FLOAT_EQ(slow.part.masterDelay(), 3.0f * 44100.0f);
    EXPECT_FALSE(answers(slow.part, MultiTapDelay::kHalvedId));
    MultiTapRig rig;
    rig.set(MultiTapDelay::kSync, 0.0f);
    rig.set(MultiTapDelay::kDelay, 0.5f);
    EXPECT_FLOAT_EQ(rig.part.masterDelay(), 44100.0f); // 1 s
    EXPECT_EQ(rig.text(MultiTapDelay::kDelay), "1.00");
    rig.set(MultiTapDelay::kDelay, 0.001f);
    EXPECT_NEAR(rig.part.masterDelay() / 44100.0f, 0.0004f, 1e-7f); // 0.4 ms
    EXPECT_EQ(rig.part.tapDelayTarget(4), static_cast<int>(rig.part.masterDelay()));
}

TEST(MultiTapDelay, ThePresetRecordIsReadWithoutChangingTheSound)
{
    MultiTapRig rig;
    const int before = rig.part.tapDelayTarget(0);
    rig.set(MultiTapDelay::kPreset, 1.0f); // "Three Swung"
    EXPECT_EQ(rig.text(MultiTapDelay::kPreset), "Three Swung");
    long size = 0;
    const float* record = reinterpret_cast<const float*>(rig.part.getData(MultiTapDelay::kPresetRecordId, size));
    ASSERT_EQ(size, 80);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(record[i], MultiTapDelay::preset[16][i]) << i;
    EXPECT_FLOAT_EQ(record[1], 0.313f);
    EXPECT_EQ(rig.part.tapDelayTarget(0), before);
}

TEST(MultiTapDelay, ThePanLawSplitsEachTap)
{
    struct Row {
        float pan, left, right;
    };
    for (const Row& row : { Row { 0.5f, 0.70711f, 0.70711f }, Row { 0.0f, 1.0f, 0.0f }, Row { 1.0f, 0.0f, 1.0f },
             Row { 0.25f, 0.90533f, 0.40533f } }) {
        MultiTapRig rig;
        rig.set(MultiTapDelay::kMix, 1.0f); // wet scale 0.6675
        rig.set(11, row.pan);
        EXPECT_NEAR(rig.part.tapLeftTarget(0), 0.6675f * row.left, 1e-5f) << row.pan;
        EXPECT_NEAR(rig.part.tapRightTarget(0), 0.6675f * row.right, 1e-5f) << row.pan;
    }
    MultiTapRig off;
    off.set(8, 0.0f);
    EXPECT_EQ(off.part.tapLeftTarget(0) + off.part.tapRightTarget(0), 0.0f);
}

TEST(MultiTapDelay, TheTapsEchoAndTheFeedbackRepeatsThePatternEachMasterDelay)
{
    MultiTapRig rig;
    const std::size_t at = 22050, length = at + 2 * 44100 + 22050;
    std::vector<float> l(length, 0.0f), r(length, 0.0f);
    l[at] = 0.5f;
    r[at] = 0.5f;
    rig.render(l, r);
    // Tap 1 (a quarter of two beats, centre): the line holds xL + xR = 1.
    const float gain = (2.0f * 0.25f - 0.0625f) * 0.6675f * 0.70711f;
    EXPECT_NEAR(l[at + 11025], gain, 2e-3f);
    EXPECT_NEAR(r[at + 11025], gain, 2e-3f);
    // Tap 3 is hard left.
    EXPECT_NEAR(l[at + 27562], (2.0f * 0.25f - 0.0625f) * 0.6675f, 2e-3f);
    EXPECT_NEAR(r[at + 27562], 0.0f, 1e-4f);
    // The pattern again a master delay later, at the feedback's 49.5 %.
    EXPECT_NEAR(l[at + 44100 + 11025] / l[at + 11025], 0.495f, 0.01f);
}

} // namespace
