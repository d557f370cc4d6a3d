// A clip pad pressed at once after its clip was loaded, before the pad's
// stretcher has taken the clip up (and, for Elastique, built its stretch
// kit): the press is kept and the pad sounds as soon as the clip is ready;
// a stop made meanwhile cancels it.
#include "clipdecktestsupport.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

using clipdecktest::ClipDeckRig;

namespace earlypress
{

constexpr int kRate = 44100;
constexpr int kBlock = 512;
// Blocks the pad needs to take a clip up: a block, the deck's idle pass, a
// block, the idle pass (as the acceptance tests play it).
constexpr int kReadyBlocks = 2;

struct PadSetup {
    const char* name;
    bool loop;
    int loopTriggerMode; // "Toggle", "Hold"
    int algorithm; // "Elastique", "Drums/Perc", "Vocals/Solo"
};

// A deck with a click loop (two bars at 120 BPM, a click on every beat) on pad 1, set up as `setup` asks.
struct EarlyPressRig {
    EarlyPressRig()
        : player(*rig.deck->zqInstance(), kRate, kBlock)
    {
        clip = folder.filePath(QStringLiteral("loop.wav"));
        ready = clipdecktest::writeClip(clip, 4.0, 120.0) && player.reset();
    }
    // The clip is loaded, then the pad set up (a load sets the clip's own play mode).
    void load(const PadSetup& setup) const
    {
        rig.atPad<StringTranslator>(1, "NewSamplePath")->setString(clip);
        rig.atPad<TwoStateTranslator>(1, "Loop")->toggle(setup.loop);
        rig.atPad<StringListTranslator>(1, "LoopTriggerMode")->setCurrentIdx(setup.loopTriggerMode);
        rig.atPad<StringListTranslator>(1, "TimeStretchAlgorithm")->setCurrentIdx(setup.algorithm);
    }
    void press(int velocity) const { rig.atPad<IntegerTranslator>(1, "Play")->setUnnormalized(velocity); }
    // One block on the audio side, then the deck's idle pass.
    double block()
    {
        const double peak = player.peakOver(1);
        rig.deck->zqInstance()->postAudioSync(ulvo::refptr<ulvo::SyncInfo>(), false, kBlock);
        rig.deck->idle();
        return peak;
    }
    // The first of `blocks` blocks that sounds, -1 for none.
    int firstSounding(int blocks)
    {
        for (int b = 0; b < blocks; ++b)
            if (block() > 0.1)
                return b;
        return -1;
    }

    QTemporaryDir folder;
    QString clip;
    bool ready = false;
    const ClipDeckRig rig { 1 };
    clipdecktest::InstancePlayer player;
};

const PadSetup kSetups[] = {
    { "one-shot", false, 0, 1 },
    { "loop, toggled", true, 0, 1 },
    { "loop, held", true, 1, 1 },
    { "loop, toggled, Elastique", true, 0, 0 },
    { "loop, held, Elastique", true, 1, 0 },
};

} // namespace earlypress

using earlypress::EarlyPressRig;
using earlypress::kBlock;
using earlypress::kRate;
using earlypress::kReadyBlocks;
using earlypress::kSetups;
using earlypress::PadSetup;

TEST(ClipDeckEarlyPress, APadPressedRightAfterItsLoadSoundsOnceTheClipIsReady)
{
    for (const PadSetup& setup : kSetups) {
        SCOPED_TRACE(setup.name);
        // Pressed once the pad has its clip: the reference.
        EarlyPressRig late;
        ASSERT_TRUE(late.ready);
        late.load(setup);
        for (int b = 0; b < kReadyBlocks; ++b)
            (void)late.block();
        late.press(127);
        const int lateStart = late.firstSounding(250);
        ASSERT_GE(lateStart, 0) << "a press on a ready pad sounds";
        // Pressed right after the load, before any block.
        EarlyPressRig early;
        ASSERT_TRUE(early.ready);
        early.load(setup);
        early.press(127);
        const int earlyStart = early.firstSounding(250);
        ASSERT_GE(earlyStart, 0) << "the press was dropped";
        EXPECT_LE(earlyStart, kReadyBlocks + lateStart + 1) << "sounds within the ready time and a block";
        EXPECT_GT(early.rig.deck->sampler()->getParameter(DJSampler::kRunning1), 0.5f);
    }
}

TEST(ClipDeckEarlyPress, AStopBeforeTheClipIsReadyCancelsThePress)
{
    for (const PadSetup& setup : kSetups) {
        SCOPED_TRACE(setup.name);
        EarlyPressRig early;
        ASSERT_TRUE(early.ready);
        early.load(setup);
        early.press(127);
        if (setup.loop && setup.loopTriggerMode == 1) {
            early.press(0); // "Hold": let go
        } else {
            early.press(0);
            early.rig.atPad<ActionTriggerTranslator>(1, "Stop")->toggle(true);
        }
        EXPECT_EQ(early.firstSounding(static_cast<int>(3.0 * kRate / kBlock)), -1);
        EXPECT_LT(early.rig.deck->sampler()->getParameter(DJSampler::kRunning1), 0.5f);
    }
}
