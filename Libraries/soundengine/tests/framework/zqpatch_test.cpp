#include "soundengine/framework/zqinstance.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/riser/djriser.h"
#include "soundengine/parts/effects/stereoreverb.h"
#include "soundengine/parts/effects/vacuumdelay.h"
#include "soundengine/parts/riser/drop.h"
#include "soundengine/parts/riser/risersynth.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

const std::string kRiserPatch
    = "<?xml version='1.0'?><ZqPatch><LevelTrim>0.32</LevelTrim><ZqPart id='DJRiser' Type='DJRiser'  "
      "Children='4' /><ZqPart id='Riser1' Type='RiserSynth'/><ZqPart id='Drop1' Type='Drop'/><ZqPart "
      "id='Delay' Type='VacuumDelay'/><ZqPart id='Reverb' Type='StereoReverb'/></ZqPatch>";

std::unique_ptr<ZqPatch> read(const std::string& text, ZqInstance& instance)
{
    return instance.createPatch(text.c_str(), static_cast<long>(text.size() + 1));
}

TEST(ZqPatch, TheRiserPatchListsItsFivePartsInTextOrder)
{
    ZqInstance instance(ZqStreamInfo { 2, 2 });
    const std::unique_ptr<ZqPatch> patch = read(kRiserPatch, instance);
    ASSERT_TRUE(patch);
    ASSERT_EQ(patch->numParts(), 5);
    EXPECT_FLOAT_EQ(patch->levelTrim(), 0.32f);
    const char* const ids[] = { "DJRiser", "Riser1", "Drop1", "Delay", "Reverb" };
    const char* const types[] = { "DJRiser", "RiserSynth", "Drop", "VacuumDelay", "StereoReverb" };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(patch->getPartId(i), ids[i]);
        EXPECT_EQ(patch->getPartName(i), "");
        EXPECT_EQ(patch->getPartType(i), types[i]);
    }
    EXPECT_EQ(patch->getPartChildren(0), 4);
    EXPECT_NE(dynamic_cast<DJRiser*>(patch->getPartPointer(0)), nullptr);
    EXPECT_NE(dynamic_cast<RiserSynth*>(patch->getPartPointer(1)), nullptr);
    EXPECT_NE(dynamic_cast<Drop*>(patch->getPartPointer(2)), nullptr);
    EXPECT_NE(dynamic_cast<VacuumDelay*>(patch->getPartPointer(3)), nullptr);
    EXPECT_NE(dynamic_cast<StereoReverb*>(patch->getPartPointer(4)), nullptr);
    EXPECT_EQ(patch->getPartPointer(5), nullptr);
    EXPECT_EQ(patch->getPartPointer(-1), nullptr);
}

TEST(ZqPatch, TextsThatDoNotFitAreRefused)
{
    ZqInstance instance(ZqStreamInfo { 2, 2 });
    std::string deep = "<ZqPatch>";
    for (int i = 0; i < ZqPatch::kMaxDepth; ++i)
        deep += "<a>";
    std::string many = "<ZqPatch>";
    for (int i = 0; i <= ZqPatch::kMaxParts; ++i)
        many += "<ZqPart id='x' Type='Drop'/>";
    many += "</ZqPatch>";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        { "empty", "" },
        { "not XML", "garbage" },
        { "another top element", "<Patch><ZqPart Type='Drop'/></Patch>" },
        { "too deep", deep },
        { "too many parts", many },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(read(c.text, instance)) << c.what;
    // What the reader mends: children counts are clamped to the array, a
    // value that is no number takes its default, a cut-off text keeps what
    // was complete, and an unknown part is left out.
    const struct {
        const char* what;
        std::string text;
        int parts;
        int children;
        float levelTrim;
    } mended[] = {
        { "more children than follow", "<ZqPatch><ZqPart id='a' Type='Drop' Children='1'/></ZqPatch>", 1, 0, 0.5f },
        { "negative children", "<ZqPatch><ZqPart id='a' Type='Drop' Children='-1'/></ZqPatch>", 1, 0, 0.5f },
        { "bad children", "<ZqPatch><ZqPart id='a' Type='Drop' Children='x'/></ZqPatch>", 1, 0, 0.5f },
        { "bad level trim", "<ZqPatch><LevelTrim>loud</LevelTrim></ZqPatch>", 0, 0, 0.5f },
        { "cut off", kRiserPatch.substr(0, 120), 1, 0, 0.32f },
        { "unknown part type", "<ZqPatch><ZqPart id='a' Type='Nothing'/><ZqPart Type='Drop'/></ZqPatch>", 1, 0, 0.5f },
    };
    for (const auto& c : mended) {
        const std::unique_ptr<ZqPatch> patch = read(c.text, instance);
        ASSERT_TRUE(patch) << c.what;
        EXPECT_EQ(patch->numParts(), c.parts) << c.what;
        EXPECT_EQ(patch->getPartChildren(0), c.children) << c.what;
        EXPECT_FLOAT_EQ(patch->levelTrim(), c.levelTrim) << c.what;
    }
    EXPECT_FALSE(instance.createPatch(nullptr, 10));
    EXPECT_FALSE(instance.createPatch(kRiserPatch.c_str(), ZqPatch::kMaxTextSize + 1));
}

TEST(ZqPatch, AnInstanceWithoutTheRiserTypeCreatesTheRiserPatchWithoutItsParts)
{
    ZqPartFactory empty;
    ZqInstance instance(ZqStreamInfo { 2, 2 }, &empty);
    const std::unique_ptr<ZqPatch> patch = read(kRiserPatch, instance);
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->numParts(), 0);
    EXPECT_EQ(patch->getPartPointer(0), nullptr);
}

TEST(ZqPatch, MuteAndSoloAreSetByTheirIdsOnly)
{
    ZqInstance instance(ZqStreamInfo { 2, 2 });
    const std::unique_ptr<ZqPatch> patch = read(kRiserPatch, instance);
    ASSERT_TRUE(patch);
    patch->setPartParameter(0, ZqPatch::kPartMute, 1.0f);
    patch->setPartParameter(1, ZqPatch::kPartSolo, 1.0f);
    patch->setPartParameter(2, qkFourCC("othr"), 1.0f);
    patch->setPartParameter(9, ZqPatch::kPartMute, 1.0f);
    EXPECT_TRUE(patch->partMuted(0));
    EXPECT_FALSE(patch->partSoloed(0));
    EXPECT_TRUE(patch->partSoloed(1));
    EXPECT_FALSE(patch->partMuted(2));
    patch->setParameter(ZqPatch::kMuteParameter, 1.0f);
    patch->setParameter(ZqPatch::kNumParameters, 1.0f);
    EXPECT_EQ(patch->getParameter(ZqPatch::kMuteParameter), 1.0f);
    EXPECT_EQ(patch->getParameter(ZqPatch::kNumParameters), 0.0f);
}

TEST(ZqInstance, APatchSlotCarriesTheListedPatchParametersFromThePreviousPatch)
{
    ZqInstance instance(ZqStreamInfo { 2, 2 });
    std::unique_ptr<ZqPatch> first = read(kRiserPatch, instance);
    ASSERT_TRUE(first);
    for (int p = 0; p < 120; ++p)
        first->setParameter(p, 0.5f);
    ASSERT_TRUE(instance.setPatchSlot(0, std::move(first), true, false));
    std::unique_ptr<ZqPatch> second = read(kRiserPatch, instance);
    ZqPatch* secondPatch = second.get();
    ASSERT_TRUE(instance.setPatchSlot(0, std::move(second), true, false));
    EXPECT_EQ(instance.patchSlot(0), secondPatch);
    for (int p : { 0, 1, 3, 4, 5, 20, 21, 76, 112 })
        EXPECT_EQ(secondPatch->getParameter(p), 0.5f) << p;
    EXPECT_FLOAT_EQ(secondPatch->getParameter(2), 0.32f); // the text's own level trim
    for (int p : { 6, 19, 77, 111 })
        EXPECT_EQ(secondPatch->getParameter(p), ZqPatch::s_getParameterInfo(p)->defaultValue) << p;
    EXPECT_FALSE(instance.setPatchSlot(ZqInstance::kMaxPatchSlots, read(kRiserPatch, instance), true, false));
    EXPECT_EQ(instance.patchSlot(ZqInstance::kMaxPatchSlots), nullptr);
}

} // namespace
