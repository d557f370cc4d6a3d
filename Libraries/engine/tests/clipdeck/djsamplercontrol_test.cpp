// The clip deck over its real clip patch: its properties, the sampler's
// wrapped deck parameters and what they send, global play and stop-all, row
// launches, bus stop, solo and mute, meters, clearing and pad copies, traced
// by a recording sampler; the clips are generated WAVs played by the real
// sampler and stretchers.
#include "clipdecktestsupport.h"

#include "engine/mixer/metercontrol.h"
#include "engine/preferences/enginepreferences.h"

#include "soundengine/framework/qkparametertype.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/metertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using clipdecktest::ClipDeckRig;
using clipdecktest::data;
using clipdecktest::InstancePlayer;
using clipdecktest::parameter;
using clipdecktest::RecordingFactory;
using clipdecktest::Sent;
using clipdecktest::sentIn;
using clipdecktest::trace;

namespace
{

bool on(const ClipDeckRig& rig, const std::string& leaf)
{
    const ulvo::refptr<TwoStateTranslator> state = rig.at<TwoStateTranslator>(leaf);
    return state && state->state();
}

// A clip deck with clips on some pads, rendered by the real parts.
struct PlayingRig {
    explicit PlayingRig(const std::vector<int>& loaded)
        : rig(1, &factory)
        , player(*rig.deck->zqInstance(), 44100, 512)
    {
        clip = folder.filePath(QStringLiteral("loop.wav"));
        EXPECT_TRUE(clipdecktest::writeClip(clip, 2.4, 100.0));
        EXPECT_TRUE(player.reset());
        for (const int pad : loaded) {
            rig.atPad<StringTranslator>(pad + 1, "NewSamplePath")->setString(clip);
            EXPECT_TRUE(rig.deck->pads()[static_cast<std::size_t>(pad)]->somethingLoaded()) << pad;
        }
        settle();
    }
    // Blocks, the deck's idle pass, and a block: the sampler's play state follows its pads.
    void settle()
    {
        (void)player.peakOver(2);
        rig.deck->idle();
        (void)player.peakOver(1);
        rig.deck->idle();
    }
    void press(int pad)
    {
        rig.atPad<IntegerTranslator>(pad + 1, "Play")->setUnnormalized(127);
        rig.atPad<IntegerTranslator>(pad + 1, "Play")->setUnnormalized(0);
    }
    bool plays(int pad) const { return rig.deck->sampler()->getParameter(27 + pad) > 0.5f; }

    QTemporaryDir folder;
    QString clip;
    const RecordingFactory factory;
    ClipDeckRig rig;
    InstancePlayer player;
};

} // namespace

TEST(DJSamplerControl, ANewDeckHasItsSetNameTempoPatchAndSamplerDefaults)
{
    const ClipDeckRig rig(2);
    EXPECT_EQ(rig.deck->path(), "/Engine/Deck2/Sampler");
    EXPECT_EQ(rig.text("SetName"), "Clip Launch Set 2");
    EXPECT_EQ(rig.text("UniqueStateID"), "0");
    const ulvo::refptr<NormalizedFloatTranslator> base = rig.at<NormalizedFloatTranslator>("BaseTempo");
    EXPECT_NEAR(base->value(), 90.0f / 220.0f, 1e-6);
    EXPECT_EQ(base->getText(), "120.00");
    EXPECT_DOUBLE_EQ(rig.deck->zqInstance()->getOriginalBeatsPerMinute(), 120.0);
    EXPECT_EQ(std::strlen(DJSamplerControl::kPatchText), 1034u);
    ASSERT_NE(rig.deck->sampler(), nullptr);
    EXPECT_NE(dynamic_cast<DJSampler*>(rig.deck->sampler()), nullptr);
    EXPECT_TRUE(rig.deck->somethingLoaded());
    EXPECT_FALSE(rig.deck->isPlaying());
    EXPECT_FALSE(rig.deck->deckSyncControl());

    // The sampler's deck parameters as the deck shows them.
    EXPECT_FALSE(on(rig, "GlobalPlayState"));
    EXPECT_TRUE(on(rig, "BusExclusive"));
    EXPECT_TRUE(on(rig, "DeckQuantize"));
    for (int b = 1; b <= 4; ++b) {
        const std::string bus = "Bus" + std::to_string(b);
        SCOPED_TRACE(bus);
        EXPECT_FLOAT_EQ(rig.at<NormalizedFloatTranslator>(bus + "Level")->value(), 1.0f);
        EXPECT_FLOAT_EQ(rig.at<NormalizedFloatTranslator>(bus + "Cutoff")->value(), 0.5f);
        EXPECT_NEAR(rig.at<NormalizedFloatTranslator>(bus + "Reso")->value(), 0.6f, 1e-6);
        EXPECT_EQ(rig.at<StringListTranslator>(bus + "Order")->string(), "2 Poles");
        EXPECT_TRUE(on(rig, bus + "ToFX"));
        EXPECT_FALSE(on(rig, bus + "Cue"));
    }
    // The controls mapping threads write tell their observers on the idle thread.
    for (const char* control :
        { "GlobalPlay", "GlobalStop", "ClearDeck", "Row1Play", "Row4Play", "Bus1Solo", "Bus2Mute", "Bus3Stop" }) {
        SCOPED_TRACE(control);
        ASSERT_TRUE(rig.property(control));
        EXPECT_TRUE(rig.property(control)->notifyInIdle());
    }
    // The keys of the list: (index, key, chord).
    struct Row {
        int index, key, chord;
    };
    for (const Row& row : { Row { 0, 0, 0 }, Row { 12, 12, 1 }, Row { 13, 1, 2 }, Row { 24, 12, 2 } }) {
        rig.at<StringListTranslator>("Key")->setCurrentIdx(row.index);
        int chord = -1;
        double ratio = 0.0;
        EXPECT_EQ(rig.deck->getKeyInfo(chord, ratio), row.key) << row.index;
        EXPECT_EQ(chord, row.chord) << row.index;
        EXPECT_DOUBLE_EQ(ratio, 1.0);
    }
}

TEST(DJSamplerControl, TheWrappedBusAndDeckParametersSendTheSamplersValues)
{
    const RecordingFactory factory;
    const ClipDeckRig rig(1, &factory);
    // "Bus2Level" on its fader curve: (position, gain sent to parameter 2).
    struct Row {
        float position, gain;
    };
    for (const Row& row : { Row { 0.0f, 0.0f }, Row { 0.25f, 0.1995f }, Row { 1.0f, 1.0f }, Row { 0.0f, 0.0f } }) {
        trace().clear();
        rig.at<NormalizedFloatTranslator>("Bus2Level")->setValue(row.position, 0, 0);
        const std::vector<Sent> sent = sentIn(2, 2);
        ASSERT_EQ(sent.size(), 1u) << row.position;
        EXPECT_NEAR(sent[0].value, row.gain, 2e-4) << row.position;
    }
    // Exclusivity and quantisation send 0 or 1 only.
    trace().clear();
    rig.at<TwoStateTranslator>("BusExclusive")->toggle(false);
    rig.at<TwoStateTranslator>("BusExclusive")->toggle(true);
    rig.at<TwoStateTranslator>("DeckQuantize")->toggle(false);
    EXPECT_EQ(sentIn(25, 26), (std::vector<Sent> { parameter(25, 0.0f), parameter(25, 1.0f), parameter(26, 0.0f) }));
    // "8 Poles" sends the item value of index 3 to parameter 15.
    trace().clear();
    rig.at<StringListTranslator>("Bus3Order")->setCurrentIdx(3);
    const qkParameterInfo* order = rig.deck->sampler()->getParameterInfo(15);
    ASSERT_TRUE(order && order->type);
    EXPECT_EQ(sentIn(15, 15), std::vector<Sent> { parameter(15, order->type->int2value(3)) });
    // The mixer's poles setting goes to all four buses.
    rig.map->registerProperty("/Engine/Mixer/DualFilterPoles",
        StringListTranslator::createInitialStateCStr(0, 0, { "2 Poles", "4 Poles", "6 Poles", "8 Poles" }, 0, false),
        true);
    translatorOf<StringListTranslator>(rig.map->findProperty("/Engine/Mixer/DualFilterPoles"))->setCurrentIdx(1);
    for (int b = 1; b <= 4; ++b)
        EXPECT_EQ(rig.at<StringListTranslator>("Bus" + std::to_string(b) + "Order")->currentIdx(), 1) << b;
}

TEST(DJSamplerControl, GlobalPlayStopsAllAndBringsBackOnlyTheLoopsThatPlayed)
{
    PlayingRig playing({ 0, 1 });
    ClipDeckRig& rig = playing.rig;
    rig.atPad<TwoStateTranslator>(2, "Loop")->toggle(false);
    playing.press(0);
    playing.press(1);
    playing.settle();
    ASSERT_TRUE(playing.plays(0));
    ASSERT_TRUE(playing.plays(1));
    ASSERT_TRUE(rig.deck->isPlaying());

    // A stop: every pad gets its stop message, the deck reports stopped at once.
    trace().clear();
    rig.at<ActionTriggerTranslator>("GlobalPlay")->trigger();
    EXPECT_TRUE(rig.deck->stopPending());
    EXPECT_FALSE(rig.deck->isPlaying());
    std::vector<Sent> stops;
    for (int pad = 0; pad < 16; ++pad)
        stops.push_back(data(348 + pad));
    EXPECT_EQ(sentIn(348, 363, true), stops);
    EXPECT_TRUE(rig.deck->pads()[0]->padWasPlaying()) << "the looping pad is remembered";
    EXPECT_FALSE(rig.deck->pads()[1]->padWasPlaying()) << "the one-shot is not";
    // A second press before the sampler has stopped does nothing.
    trace().clear();
    rig.at<ActionTriggerTranslator>("GlobalPlay")->trigger();
    EXPECT_TRUE(sentIn(0, 400).empty());
    EXPECT_TRUE(sentIn(0, 500, true).empty());

    playing.settle();
    EXPECT_FALSE(rig.deck->stopPending());
    ASSERT_FALSE(playing.plays(0));
    // A start: only the remembered loop comes back.
    trace().clear();
    rig.at<ActionTriggerTranslator>("GlobalPlay")->trigger();
    const std::vector<Sent> starts = sentIn(27, 28);
    ASSERT_GE(starts.size(), 2u);
    EXPECT_EQ(starts[0], parameter(27, 1.0f));
    EXPECT_EQ(starts[1], parameter(28, 0.0f));
    playing.settle();
    EXPECT_TRUE(playing.plays(0));
    EXPECT_FALSE(playing.plays(1));
    EXPECT_TRUE(rig.deck->isPlaying());
    EXPECT_FALSE(rig.deck->pads()[0]->padWasPlaying()) << "served once the deck plays";
}

TEST(DJSamplerControl, RowsLaunchOnceAndStopAndBusesStopTheirColumn)
{
    PlayingRig playing({ 0, 5 });
    ClipDeckRig& rig = playing.rig;
    playing.press(0);
    playing.settle();
    ASSERT_TRUE(playing.plays(0));

    // Row 2 (pads 5 to 8) from stopped: one launch, its state on, its loaded pad armed,
    // and with exclusivity the other rows' playing pads stop.
    trace().clear();
    rig.at<ActionTriggerTranslator>("Row2Play")->toggle(true);
    EXPECT_EQ(sentIn(448, 451, true), std::vector<Sent> { data(449) });
    EXPECT_TRUE(on(rig, "Row2PlayState"));
    EXPECT_TRUE(rig.deck->pads()[5]->padWasPlaying());
    EXPECT_FALSE(rig.deck->pads()[4]->padWasPlaying()) << "nothing loaded";
    EXPECT_EQ(sentIn(27, 27), std::vector<Sent> { parameter(27, 0.0f) });
    rig.at<ActionTriggerTranslator>("Row2Play")->toggle(false);
    playing.settle();
    EXPECT_TRUE(playing.plays(5));
    EXPECT_TRUE(on(rig, "Row2PlayState"));

    // Again while the row plays: the row stops.
    trace().clear();
    rig.at<ActionTriggerTranslator>("Row2Play")->toggle(true);
    EXPECT_FALSE(on(rig, "Row2PlayState"));
    EXPECT_EQ(sentIn(32, 32), std::vector<Sent> { parameter(32, 0.0f) });
    EXPECT_FALSE(rig.deck->pads()[5]->padWasPlaying());
    rig.at<ActionTriggerTranslator>("Row2Play")->toggle(false);

    // "Bus3Stop" either way stops pads 3, 7, 11 and 15.
    for (const bool state : { true, false }) {
        trace().clear();
        rig.at<TwoStateTranslator>("Bus3Stop")->toggle(state);
        EXPECT_EQ(sentIn(27, 42),
            (std::vector<Sent> { parameter(29, 0.0f), parameter(33, 0.0f), parameter(37, 0.0f), parameter(41, 0.0f) }));
    }
}

TEST(DJSamplerControl, SoloAndMuteExcludeEachOtherAndASoloedBusAlwaysSounds)
{
    const RecordingFactory factory;
    const ClipDeckRig rig(1, &factory);
    const auto silent = [&rig](int pad) { return rig.deck->sampler()->getParameter(59 + pad); };
    rig.at<TwoStateTranslator>("Bus1Mute")->toggle(true);
    for (int pad = 0; pad < 16; ++pad)
        EXPECT_FLOAT_EQ(silent(pad), pad % 4 == 0 ? 1.0f : 0.0f) << pad;
    rig.at<TwoStateTranslator>("Bus1Solo")->toggle(true);
    EXPECT_FALSE(on(rig, "Bus1Mute")) << "the later switch wins";
    for (int pad = 0; pad < 16; ++pad)
        EXPECT_FLOAT_EQ(silent(pad), pad % 4 == 0 ? 0.0f : 1.0f) << pad;
    rig.at<TwoStateTranslator>("Bus1Mute")->toggle(true);
    EXPECT_FALSE(on(rig, "Bus1Solo"));
    for (int b = 1; b <= 4; ++b)
        rig.at<TwoStateTranslator>("Bus" + std::to_string(b) + "Solo")->toggle(true);
    for (int pad = 0; pad < 16; ++pad)
        EXPECT_FLOAT_EQ(silent(pad), 0.0f) << pad;
}

TEST(DJSamplerControl, TheIdlePassMetersTheBusesAndSeesTheDeckTypeLeave)
{
    PlayingRig playing({ 0 });
    ClipDeckRig& rig = playing.rig;
    playing.press(0);
    playing.settle();
    (void)playing.player.peakOver(4);
    rig.deck->idle();
    long size = 0;
    const char* peak = rig.deck->sampler()->getData(444, size);
    ASSERT_TRUE(peak && size == 4);
    float level = 0.0f;
    std::memcpy(&level, peak, sizeof level);
    EXPECT_GT(level, 0.0f);
    EXPECT_GT(rig.deck->sampler()->getParameter(267), 0.5f) << "the pad reports it sounds";
    // The meter keeps its value in steps of 1/255.
    EXPECT_NEAR(rig.at<MeterTranslator>("Bus1Meter")->value(), MeterControl::calculateMeterValue(level), 0.5 / 255.0);

    // The channel leaves the clip deck: the sampler silences its pads once.
    trace().clear();
    rig.setChannelType(0);
    rig.deck->idle();
    rig.deck->idle();
    EXPECT_EQ(sentIn(qkFourCC("Zqzz"), qkFourCC("Zqzz"), true), std::vector<Sent> { data(qkFourCC("Zqzz")) });
    // Outside the clip deck type rows and saves do nothing.
    trace().clear();
    rig.at<ActionTriggerTranslator>("Row1Play")->toggle(true);
    EXPECT_TRUE(sentIn(448, 451, true).empty());
    EXPECT_FALSE(on(rig, "Row1PlayState"));
}

TEST(DJSamplerControl, ClearingEmptiesThePadsAndRenamesTheSet)
{
    PlayingRig playing({ 2 });
    ClipDeckRig& rig = playing.rig;
    rig.at<StringTranslator>("SetName")->setString(QStringLiteral("Mine"));
    rig.at<ActionTriggerTranslator>("ClearDeck")->toggle(true);
    EXPECT_FALSE(rig.deck->pads()[2]->somethingLoaded());
    EXPECT_EQ(rig.atPad<StringTranslator>(3, "SamplePath")->string(), QString());
    EXPECT_EQ(rig.text("SetName"), "Clip Launch Set 1");
    EXPECT_TRUE(rig.text("SamplerFilename").endsWith(QStringLiteral("Clip Launch Set 1.jclipset")));
    EXPECT_TRUE(QFileInfo(rig.text("SamplerFilename")).isAbsolute());
    EXPECT_FALSE(on(rig, "ClearDeck"));
    EXPECT_TRUE(rig.deck->isEmptyDeck(-1));
}

// A clip deck hidden by its host (the deck filter on, the deck inactive)
// keeps its clips and set name, and refuses changes until it is shown again.
TEST(DJSamplerControl, AHiddenClipDeckKeepsItsClipsAndRefusesChanges)
{
    PlayingRig playing({ 2 });
    ClipDeckRig& rig = playing.rig;
    DJSamplerControl& deck = *rig.deck;
    rig.at<StringTranslator>("SetName")->setString(QStringLiteral("Mine"));
    EXPECT_TRUE(deck.activeStateChanged(true));
    deck.setPropertyFilterState(true);
    EXPECT_FALSE(deck.activeStateChanged(false)) << "the filter closes";
    (void)deck.activeStateChanged(false);
    EXPECT_TRUE(deck.pads()[2]->somethingLoaded());
    EXPECT_EQ(rig.atPad<StringTranslator>(3, "SamplePath")->string(), playing.clip);
    EXPECT_EQ(rig.text("SetName"), "Mine");
    rig.at<StringTranslator>("SetName")->setString(QStringLiteral("Other"));
    EXPECT_EQ(rig.text("SetName"), "Mine") << "refused while hidden";
    EXPECT_TRUE(deck.activeStateChanged(true));
    rig.at<StringTranslator>("SetName")->setString(QStringLiteral("Other"));
    EXPECT_EQ(rig.text("SetName"), "Other");
}

TEST(DJSamplerControl, CopyingAPadSwapsOrMovesItAndRefusesOtherPaths)
{
    PlayingRig playing({ 0 });
    ClipDeckRig& rig = playing.rig;
    rig.atPad<StringListTranslator>(1, "LoopTriggerMode")->setCurrentIdx(1);
    EXPECT_TRUE(rig.deck->isEmptyDeck(0));
    EXPECT_FALSE(rig.deck->isEmptyDeck(-1));
    // Onto an empty pad with replace: the clip and its settings move.
    rig.deck->copyPad(QString::fromStdString(rig.path("Pad1")), QString::fromStdString(rig.path("Pad4")), true);
    rig.deck->idle();
    EXPECT_TRUE(rig.deck->pads()[3]->somethingLoaded());
    EXPECT_EQ(rig.atPad<StringTranslator>(4, "SamplePath")->string(), playing.clip);
    EXPECT_EQ(rig.atPad<StringListTranslator>(4, "LoopTriggerMode")->currentIdx(), 1);
    EXPECT_FALSE(rig.deck->pads()[0]->somethingLoaded()) << "the source was ejected";
    EXPECT_EQ(rig.atPad<StringTranslator>(1, "SamplePath")->string(), QString());
    // A copy without replace through the deck's own actions keeps the source.
    rig.at<StringTranslator>("CopyReplacementSource")->setString(QString::fromStdString(rig.path("Pad4")));
    rig.at<StringTranslator>("CopyReplacementDestination")->setString(QString::fromStdString(rig.path("Pad9")));
    rig.at<ActionTriggerTranslator>("Copy")->toggle(true);
    rig.deck->idle();
    EXPECT_TRUE(rig.deck->pads()[8]->somethingLoaded());
    EXPECT_TRUE(rig.deck->pads()[3]->somethingLoaded());
    EXPECT_FALSE(on(rig, "Copy"));
    // Paths that are not clip pads are left alone, and nothing is made there.
    rig.deck->copyPad(QStringLiteral("/Engine/Deck1/ZIR/Pad1"), QString::fromStdString(rig.path("Pad2")), false);
    rig.deck->copyPad(QString::fromStdString(rig.path("Pad4")), QStringLiteral("/Elsewhere/Pad1"), true);
    EXPECT_FALSE(rig.map->findProperty("/Elsewhere/Pad1/NewSamplePath"));
    EXPECT_FALSE(rig.deck->pads()[1]->somethingLoaded());
    EXPECT_TRUE(rig.deck->pads()[3]->somethingLoaded());
}

TEST(DJSamplerControl, GlobalPlayWrittenOnAnotherThreadIsHandledOnTheIdleThread)
{
    const RecordingFactory factory;
    const ClipDeckRig rig(1, &factory);
    trace().clear();
    std::thread writer([&rig] { rig.at<ActionTriggerTranslator>("GlobalPlay")->toggle(true); });
    writer.join();
    EXPECT_TRUE(sentIn(27, 42).empty()) << "nothing on the writer's thread";
    rig.map->sendQueuedStateChanges();
    EXPECT_EQ(sentIn(27, 42).size(), 16u) << "the start, on the idle thread";
}

TEST(DJSamplerControl, PreparePlayArmsAStoppedPadAndClearsItsColumnWhenExclusive)
{
    PlayingRig playing({ 0, 4, 8, 12 });
    ClipDeckRig& rig = playing.rig;
    SamplerPadControl& pad5 = *rig.deck->pads()[4];
    // Stopped: a prepare inverts the pad's flag; with exclusivity the column's others lose theirs.
    rig.deck->pads()[0]->setPadWasPlaying(true);
    rig.deck->pads()[8]->setPadWasPlaying(true);
    rig.atPad<ActionTriggerTranslator>(5, "PreparePlay")->trigger();
    EXPECT_TRUE(pad5.padWasPlaying());
    EXPECT_FALSE(rig.deck->pads()[0]->padWasPlaying());
    EXPECT_FALSE(rig.deck->pads()[8]->padWasPlaying());
    rig.atPad<ActionTriggerTranslator>(5, "PreparePlay")->trigger();
    EXPECT_FALSE(pad5.padWasPlaying()) << "removed again";
    // An empty pad is never armed.
    rig.atPad<ActionTriggerTranslator>(6, "PreparePlay")->trigger();
    EXPECT_FALSE(rig.deck->pads()[5]->padWasPlaying());
}

TEST(DJSamplerControl, ALockedPlayingDeckDropsALoadAndKeyMastershipIsHandedBack)
{
    PlayingRig playing({ 0 });
    ClipDeckRig& rig = playing.rig;
    ASSERT_TRUE(rig.preferences.property(EnginePreference::LockPlayingDeck)
                    ->replace(StringListTranslator::createInitialStateCStr(1, 0, { "Off", "On" }, 0, false), true));
    rig.map->registerProperty("/Engine/Sync/KeySync/ManualKeyMasterDeck",
        StringListTranslator::createInitialStateCStr(1, 0, { "Auto", "Deck 1", "Deck 2" }, 0, false), true);
    translatorOf<StringListTranslator>(rig.map->findProperty("/Engine/Sync/KeySync/ManualKeyMasterDeck"))
        ->setCurrentIdx(1);
    ASSERT_TRUE(rig.deck->isManualKeyMaster());
    playing.press(0);
    playing.settle();
    ASSERT_TRUE(rig.deck->isPlaying());
    // Playing under the lock: the load request is emptied and nothing else changes.
    rig.at<StringTranslator>("LoadAll")->setString(QStringLiteral("/nowhere/set.jclipset"));
    EXPECT_EQ(rig.text("LoadAll"), QString());
    EXPECT_TRUE(rig.deck->pads()[0]->somethingLoaded());
    EXPECT_EQ(rig.text("SamplerFilename"), QString());
    EXPECT_TRUE(rig.deck->isManualKeyMaster());
    // Clearing is held back too.
    rig.at<ActionTriggerTranslator>("ClearDeck")->toggle(true);
    EXPECT_TRUE(rig.deck->pads()[0]->somethingLoaded());
    // The channel leaving the clip deck hands key mastership back to "Auto".
    rig.setChannelType(0);
    rig.deck->idle();
    EXPECT_EQ(translatorOf<StringListTranslator>(rig.map->findProperty("/Engine/Sync/KeySync/ManualKeyMasterDeck"))
                  ->currentIdx(),
        0);
}

TEST(DJSamplerControl, TheBaseTempoReachesTheSpeedSliderUnlessItIsTheSameWithinTolerance)
{
    const ulvo::refptr<StateMap> sliderMap(new StateMap(new TranslatorFactory, nullptr, true));
    sliderMap->captureIdleThreadId();
    const EnginePreferences preferences(sliderMap.get());
    const ulvo::refptr<SpeedSliderControl> slider(
        new SpeedSliderControl(nullptr, sliderMap.get(), preferences, 0, nullptr));
    slider->setOriginalBPM(120.0);
    {
        const ClipDeckRig rig(1, nullptr, true, slider);
        const auto base = rig.at<NormalizedFloatTranslator>("BaseTempo");
        // (tempo written, the slider's original tempo after)
        struct Row {
            float written;
            double slider;
        };
        for (const Row& row : { Row { 120.001f, 120.0 }, Row { 120.01f, 120.01 }, Row { 96.0f, 96.0 } }) {
            base->setUnnormalized(row.written);
            EXPECT_NEAR(slider->originalBPM(), row.slider, 1e-3) << row.written;
            EXPECT_NEAR(rig.deck->zqInstance()->getOriginalBeatsPerMinute(), base->unnormalized(), 1e-3);
        }
        // Showing the deck hands the slider the instance's original tempo.
        slider->setOriginalBPM(120.0);
        (void)rig.deck->activeStateChanged(true);
        EXPECT_NEAR(slider->originalBPM(), 96.0, 1e-3);
    }
    slider->prepareExit();
}
