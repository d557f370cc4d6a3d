// A drum deck's set saved on one deck and restored on another: the saved pad
// sounds, pattern lengths and sequencer settings reach the restoring deck's
// engine parts; what always starts from the engine does so.
#include "drumdecktestsupport.h"

#include "engine/paddecks/djpaddecksaveandrestore.h"

#include "soundengine/parts/sequencers/zirsequencer.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

using drumdecktest::DrumDeckRig;

namespace
{

std::unique_ptr<DJPadDeckSaveAndRestore> drumSets(const DrumDeckRig& rig, const QTemporaryDir& folder)
{
    return std::make_unique<DJPadDeckSaveAndRestore>(static_cast<int>(rig.deck->index()), ZIRControl::kPads,
        ".jdrumset", ".drumset", "1.0", folder.filePath("DrumDecks"), folder.filePath("ImportedAudio"), "DrumDeck",
        rig.deck.get());
}

TEST(DrumDeckSet, ASavedSetRestoresIntoTheEngineOfAnotherDeck)
{
    QTemporaryDir folder;
    QString file;
    {
        DrumDeckRig source(1);
        source.at<NormalizedFloatTranslator>("Pad3/Level")->setValue(0.25f);
        source.at<StringListTranslator>("Pad3/Steps")->setCurrentIdx(2);
        source.at<NormalizedFloatTranslator>("Swing")->setValue(0.5f);
        source.at<StringListTranslator>("StraightResolution")->setCurrentIdx(0);
        source.at<StringTranslator>("Pad3/Name")->setString(QStringLiteral("Snare"));
        const auto sets = drumSets(source, folder);
        ASSERT_TRUE(sets->saveState(QStringLiteral("Kit")));
        file = sets->saveTarget(QStringLiteral("Kit"));
    }
    DrumDeckRig target(2);
    ZIRControl& deck = *target.deck;
    const auto sets = drumSets(target, folder);
    ASSERT_TRUE(sets->loadState(file));
    EXPECT_EQ(target.text("Pad3/Name"), "Snare");
    EXPECT_FLOAT_EQ(deck.liveDrumModule()->getParameter(ZIRPadControl::drumParameter(2, ZIRPadControl::kLevel)), 0.25f);
    EXPECT_EQ(value2QString(deck.liveSequencer(), ZIRPadControl::kSteps + 2), "4 Bars");
    EXPECT_FLOAT_EQ(deck.liveSequencer()->getParameter(ZIRSequencer::kGrooveDepth), 0.5f);
    EXPECT_EQ(value2QString(deck.liveSequencer(), ZIRSequencer::kResoStraight), "1/32");
    // The others of the target keep their own values.
    EXPECT_FLOAT_EQ(deck.liveDrumModule()->getParameter(ZIRPadControl::drumParameter(3, ZIRPadControl::kLevel)),
        target.at<NormalizedFloatTranslator>("Pad4/Level")->value());
    EXPECT_EQ(target.text("CurrentStep"), "0");
    EXPECT_FALSE(target.at<TwoStateTranslator>("Record")->state());
}

} // namespace
