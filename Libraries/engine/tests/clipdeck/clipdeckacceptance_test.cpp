// Clips loaded onto a clip deck and played by the real sampler and
// stretchers: the first clip's analysed tempo becomes the deck's, a looped
// clip repeats on the deck's tempo, short clips cannot loop, and refused
// files flash and leave the pad as it was.
#include "clipdecktestsupport.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using clipdecktest::ClipDeckRig;

namespace
{

bool flashed(const ClipDeckRig& rig, int pad)
{
    const ulvo::refptr<TwoStateTranslator> flash = rig.atPad<TwoStateTranslator>(pad, "RejectedContentFlash");
    return flash && flash->state();
}

} // namespace

TEST(ClipDeckAcceptance, TheFirstClipOfAnEmptyDeckSetsTheDecksTempo)
{
    QTemporaryDir folder;
    const QString clip = folder.filePath(QStringLiteral("two bars.wav"));
    // Two bars at 100 BPM: 4.8 s.
    ASSERT_TRUE(clipdecktest::writeClip(clip, 4.8, 100.0));
    const ClipDeckRig rig(1);
    rig.deck->idle();
    rig.atPad<StringTranslator>(1, "NewSamplePath")->setString(clip);
    ASSERT_TRUE(rig.deck->pads()[0]->somethingLoaded());
    const float tempo = rig.atPad<NormalizedFloatTranslator>(1, "OriginalTempo")->unnormalized();
    EXPECT_NEAR(tempo, 100.0f, 0.5f) << "the clip's analysed tempo";
    EXPECT_NEAR(rig.at<NormalizedFloatTranslator>("BaseTempo")->unnormalized(), tempo, 1e-3);
    EXPECT_NEAR(rig.deck->zqInstance()->getOriginalBeatsPerMinute(), tempo, 1e-3);
    EXPECT_EQ(rig.atPad<StringTranslator>(1, "Name")->string(), "two bars");
    EXPECT_TRUE(rig.atPad<TwoStateTranslator>(1, "Filled")->state());
    EXPECT_EQ(rig.atPad<StringTranslator>(1, "SamplePathFull")->string(), clip);
    // A second clip leaves the deck's tempo to the first.
    const QString other = folder.filePath(QStringLiteral("other.wav"));
    ASSERT_TRUE(clipdecktest::writeClip(other, 2.0, 120.0));
    rig.atPad<StringTranslator>(2, "NewSamplePath")->setString(other);
    ASSERT_TRUE(rig.deck->pads()[1]->somethingLoaded());
    EXPECT_NEAR(rig.at<NormalizedFloatTranslator>("BaseTempo")->unnormalized(), tempo, 1e-3);
}

TEST(ClipDeckAcceptance, AClipOfAtMostThreeTenthsOfASecondCannotLoop)
{
    QTemporaryDir folder;
    const QString hit = folder.filePath(QStringLiteral("hit.wav"));
    const QString loop = folder.filePath(QStringLiteral("loop.wav"));
    ASSERT_TRUE(clipdecktest::writeClip(hit, 0.25, 120.0));
    ASSERT_TRUE(clipdecktest::writeClip(loop, 2.0, 120.0));
    const ClipDeckRig rig(1);
    rig.atPad<StringTranslator>(1, "NewSamplePath")->setString(hit);
    ASSERT_TRUE(rig.deck->pads()[0]->somethingLoaded());
    const ulvo::refptr<TwoStateTranslator> shortLoop = rig.atPad<TwoStateTranslator>(1, "Loop");
    EXPECT_FALSE(shortLoop->state());
    EXPECT_FALSE(shortLoop->editable());
    rig.atPad<StringTranslator>(2, "NewSamplePath")->setString(loop);
    const ulvo::refptr<TwoStateTranslator> longLoop = rig.atPad<TwoStateTranslator>(2, "Loop");
    EXPECT_TRUE(longLoop->state());
    EXPECT_TRUE(longLoop->editable());
}

TEST(ClipDeckAcceptance, MissingOrNonAudioClipsAreRefusedAndThePadKeepsWhatItHad)
{
    QTemporaryDir folder;
    const QString good = folder.filePath(QStringLiteral("good.wav"));
    ASSERT_TRUE(clipdecktest::writeClip(good, 1.0, 120.0));
    const QString text = folder.filePath(QStringLiteral("notes.wav"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is not audio at all, only words\n");
    }
    const ClipDeckRig rig(1);
    rig.atPad<StringTranslator>(1, "NewSamplePath")->setString(good);
    ASSERT_TRUE(rig.deck->pads()[0]->somethingLoaded());
    for (const QString& bad : { folder.filePath(QStringLiteral("missing.wav")), text }) {
        SCOPED_TRACE(bad.toStdString());
        rig.deck->idle();
        rig.atPad<ActionTriggerTranslator>(1, "RejectedContentFlash")->toggle(false);
        rig.atPad<StringTranslator>(1, "NewSamplePath")->setString(bad);
        EXPECT_TRUE(flashed(rig, 1));
        EXPECT_EQ(rig.atPad<StringTranslator>(1, "NewSamplePath")->string(), QString());
        EXPECT_EQ(rig.atPad<StringTranslator>(1, "SamplePath")->string(), good);
        EXPECT_EQ(rig.atPad<StringTranslator>(1, "Name")->string(), "good");
    }
    // A stored path the engine cannot load empties the pad's path.
    rig.atPad<StringTranslator>(3, "SamplePath")->setString(folder.filePath(QStringLiteral("gone.wav")));
    EXPECT_EQ(rig.atPad<StringTranslator>(3, "SamplePath")->string(), QString());
    EXPECT_FALSE(rig.atPad<TwoStateTranslator>(3, "Filled")->state());
    EXPECT_FALSE(rig.deck->pads()[2]->somethingLoaded());
}

TEST(ClipDeckAcceptance, ATwoBarClipAtAHundredLoopsEveryFourSecondsAtTheDecksHundredAndTwenty)
{
    QTemporaryDir folder;
    const QString clip = folder.filePath(QStringLiteral("two bars.wav"));
    // Two bars at 100 BPM (4.8 s), a click on every beat.
    ASSERT_TRUE(clipdecktest::writeClip(clip, 4.8, 100.0));
    const ClipDeckRig rig(1);
    constexpr int kRate = 44100;
    constexpr int kBlock = 512;
    clipdecktest::InstancePlayer player(*rig.deck->zqInstance(), kRate, kBlock);
    ASSERT_TRUE(player.reset());
    rig.atPad<StringTranslator>(1, "NewSamplePath")->setString(clip);
    ASSERT_TRUE(rig.deck->pads()[0]->somethingLoaded());
    EXPECT_NEAR(rig.at<NormalizedFloatTranslator>("BaseTempo")->unnormalized(), 100.0f, 0.5f);
    EXPECT_NEAR(rig.atPad<NormalizedFloatTranslator>(1, "OriginalTempo")->unnormalized(), 100.0f, 0.5f);
    // The pad takes up its clip and builds its stretch kit over two idle passes.
    (void)player.peakOver(1);
    rig.deck->idle();
    (void)player.peakOver(1);
    rig.deck->idle();
    // The deck plays at the instance's tempo, 120 BPM.
    ASSERT_DOUBLE_EQ(rig.deck->zqInstance()->getBeatsPerMinute(), 120.0);
    ASSERT_TRUE(rig.atPad<TwoStateTranslator>(1, "Loop")->state());
    ASSERT_TRUE(rig.atPad<TwoStateTranslator>(1, "Keylock")->state());
    rig.atPad<IntegerTranslator>(1, "Play")->setUnnormalized(127);
    rig.atPad<IntegerTranslator>(1, "Play")->setUnnormalized(0);
    // The pad's play position (0 to 1 over the clip) wraps each time the loop starts again.
    const int blocks = static_cast<int>(14.0 * kRate / kBlock);
    std::vector<double> wraps;
    double loudest = 0.0;
    float previous = 0.0f;
    for (int b = 0; b < blocks; ++b) {
        loudest = std::max(loudest, player.peakOver(1));
        rig.deck->zqInstance()->postAudioSync(ulvo::refptr<ulvo::SyncInfo>(), false, kBlock);
        if (b % 8 == 0)
            rig.deck->idle();
        const float position = rig.deck->sampler()->getParameter(283);
        if (position < previous - 0.5f)
            wraps.push_back(static_cast<double>(b + 1) * kBlock / kRate);
        previous = position;
    }
    EXPECT_GT(loudest, 0.1) << "the loop sounds";
    ASSERT_GE(wraps.size(), 2u);
    for (std::size_t k = 1; k < wraps.size(); ++k)
        EXPECT_NEAR(wraps[k] - wraps[k - 1], 4.0, 0.04) << "two bars of 100 BPM at 120 BPM: 4 s ± 1 %";
}
