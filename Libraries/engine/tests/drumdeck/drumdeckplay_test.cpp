// What the drum deck does when its properties change and on its idle ticks:
// the edit-bar rules, the pads view held in step with the pad modes, the
// current pattern's redirects, set names to the offline sequencer, pattern
// copies, the rendered loop's tempo, following the sequencer's transport and
// the mixer channel's deck type.
#include "drumdeckrecording.h"
#include "drumdecktestsupport.h"

#include "engine/mixer/decktypechecker.h"
#include "engine/paddecks/djpaddecksaveandrestore.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/synccontrol.h"

#include "playback/dsp/sidechaindsp.h"

#include "state/redirectproperty.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"
#include "state/translators/zirlanetranslator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include <string>
#include <thread>
#include <vector>

using drumdecktest::DrumDeckRig;
using namespace drumdecktest::recording;

namespace
{

// A list choice made with change kind `kind` (setCurrentIdx keeps the last kind).
void choose(const ulvo::refptr<StringListTranslator>& list, int index, unsigned kind)
{
    const int count = list->getQStringList().size();
    list->setValue(count > 1 ? static_cast<float>(index) / static_cast<float>(count - 1) : 0.0f, 0, kind);
}

std::string redirectTarget(const DrumDeckRig& rig, const std::string& leaf)
{
    const ulvo::refptr<RedirectProperty> redirect = rig.map->getRedirectProperty(rig.path(leaf));
    const ulvo::refptr<Property> to = redirect ? redirect->target() : ulvo::refptr<Property>();
    return to ? to->path() : std::string();
}

// "EditBar1" to "EditBar4" as a text such as "-X--", then "EditBar"'s entry.
std::string editBars(const DrumDeckRig& rig)
{
    std::string shown;
    for (int bar = 1; bar <= 4; ++bar)
        shown += rig.at<TwoStateTranslator>("EditBar" + std::to_string(bar))->state() ? 'X' : '-';
    return shown + " " + rig.text("EditBar").toStdString();
}

// The edit bar stays inside the current pattern: a bar beyond it brings
// back the one chosen before, or the first, or (change kind 1) "Auto".
TEST(DrumDeckPlay, TheEditBarStaysInsideTheCurrentPattern)
{
    DrumDeckRig rig(1);
    const auto editBarSwitch = [&](int bar) { return rig.at<TwoStateTranslator>("EditBar" + std::to_string(bar)); };
    const auto list = rig.at<StringListTranslator>("EditBar");
    const auto steps = [&](int pad) { return rig.at<StringListTranslator>("Pad" + std::to_string(pad) + "/Steps"); };
    const auto current = rig.at<StringListTranslator>("CurrentPattern");
    ASSERT_TRUE(list && current && editBarSwitch(1));
    EXPECT_EQ(editBars(rig), "---- Auto");

    // Selecting in the list switches one on and the others off; "Auto" switches it off.
    steps(1)->setCurrentIdx(2); // 4 bars
    list->setCurrentIdx(1);
    EXPECT_EQ(editBars(rig), "-X-- 2");
    editBarSwitch(4)->toggle(true);
    EXPECT_EQ(editBars(rig), "---X 4");
    list->setCurrentIdx(4);
    EXPECT_EQ(editBars(rig), "---- Auto");

    // Pattern 1 of 2 bars: "EditBar3" brings back the bar chosen before it.
    list->setCurrentIdx(1);
    steps(1)->setCurrentIdx(1);
    EXPECT_EQ(editBars(rig), "-X-- 2");
    editBarSwitch(3)->toggle(true);
    EXPECT_EQ(editBars(rig), "-X-- 2");
    // With change kind 1 the out-of-range choice is undone, leaving "Auto".
    editBarSwitch(3)->setValue(1.0f, 0, 1);
    EXPECT_EQ(editBars(rig), "---- Auto");
    // From "Auto" a bar beyond the pattern falls back to "Auto" too.
    editBarSwitch(4)->setValue(1.0f, 0, 0);
    EXPECT_EQ(editBars(rig), "---- Auto");

    // A 1-bar current pattern while "EditBar2" is chosen chooses "EditBar1".
    steps(2)->setCurrentIdx(0);
    list->setCurrentIdx(0);
    list->setCurrentIdx(1);
    EXPECT_EQ(editBars(rig), "-X-- 2");
    choose(current, 1, 0);
    EXPECT_EQ(editBars(rig), "X--- 1");
    // With change kind 1: "Auto".
    choose(current, 0, 0);
    list->setCurrentIdx(1);
    ASSERT_EQ(editBars(rig), "-X-- 2");
    choose(current, 1, 1);
    EXPECT_EQ(editBars(rig), "---- Auto");
    // "Auto" is never changed by a pattern's length.
    choose(current, 0, 0);
    steps(1)->setCurrentIdx(0);
    steps(1)->setCurrentIdx(2);
    EXPECT_EQ(editBars(rig), "---- Auto");
}

// The pads view and the two mode lists say the same thing: view 0 pairs with
// "TriggerSample", 1 with the patterns, 2 with "Mute", 3 with "Repeat".
TEST(DrumDeckPlay, ThePadsViewAndThePadModesFollowEachOther)
{
    DrumDeckRig rig(1);
    const ulvo::refptr<Property> view = rig.map->registerProperty("/Engine/Deck1/Pads/View",
        StringListTranslator::createInitialStateCStr(0, 0, { "Pads", "Patterns", "Mute", "Repeat" }, 0, false), true);
    const auto viewList = translatorOf<StringListTranslator>(view);
    const auto padMode = rig.at<StringListTranslator>("PadMode");
    const auto patternMode = rig.at<StringListTranslator>("PadPatternMode");
    ASSERT_TRUE(viewList && padMode && patternMode);
    struct ViewRow {
        int view;
        int patternMode;
        int padMode;
    };
    for (const ViewRow& row : { ViewRow { 2, 0, 1 }, ViewRow { 1, 1, 1 }, ViewRow { 3, 0, 2 }, ViewRow { 0, 0, 0 } }) {
        viewList->setCurrentIdx(row.view);
        EXPECT_EQ(patternMode->currentIdx(), row.patternMode) << "view " << row.view;
        EXPECT_EQ(padMode->currentIdx(), row.padMode) << "view " << row.view;
        EXPECT_EQ(rig.deck->viewState(), 1);
    }
    struct ModeRow {
        int patternMode;
        int padMode;
        int view;
    };
    for (const ModeRow& row :
        { ModeRow { 0, 2, 3 }, ModeRow { 0, 1, 2 }, ModeRow { 1, 1, 1 }, ModeRow { 1, 0, 1 }, ModeRow { 0, 0, 0 } }) {
        padMode->setCurrentIdx(row.padMode);
        patternMode->setCurrentIdx(row.patternMode);
        EXPECT_EQ(viewList->currentIdx(), row.view) << row.patternMode << " " << row.padMode;
    }

    // While the channel plays another deck type nothing follows.
    const ulvo::refptr<Property> type = rig.map->registerProperty("/Engine/Mixer/Channel1/DSPType",
        StringListTranslator::createInitialStateCStr(0, 0, { "Track", "DivirOdodaz", "ZIR" }, 0, false), true);
    rig.deck->setDeckTypeQuery(ulvo::refptr<DeckTypeQuery>(new DeckTypeChecker(rig.map.get(), 0)));
    EXPECT_FALSE(rig.deck->runsDrumDeck());
    viewList->setCurrentIdx(2);
    EXPECT_EQ(padMode->currentIdx(), 0);
    EXPECT_EQ(rig.deck->viewState(), 1);
    // Becoming the channel's drum deck, the view follows the pad modes.
    translatorOf<StringListTranslator>(type)->setCurrentIdx(2);
    padMode->setCurrentIdx(2);
    viewList->setCurrentIdx(0);
    padMode->setCurrentIdx(1); // view 2 now; the view follows
    EXPECT_EQ(viewList->currentIdx(), 2);
}

// "CurrentPattern" points the current-pattern controls at its pad, and the
// resolution control at the triplet or straight resolution its length needs.
TEST(DrumDeckPlay, TheCurrentPatternsControlsPointAtItsPad)
{
    DrumDeckRig rig(2);
    EXPECT_EQ(redirectTarget(rig, "CurrentPatternSteps"), "/Engine/Deck2/ZIR/Pad1/Steps");
    EXPECT_EQ(redirectTarget(rig, "ClearCurrentPattern"), "/Engine/Deck2/ZIR/Pad1/ClearPattern");
    EXPECT_EQ(redirectTarget(rig, "CurrentPatternResolution"), "/Engine/Deck2/ZIR/StraightResolution");
    rig.at<StringListTranslator>("CurrentPattern")->setCurrentIdx(2);
    EXPECT_EQ(redirectTarget(rig, "CurrentPatternSteps"), "/Engine/Deck2/ZIR/Pad3/Steps");
    EXPECT_EQ(redirectTarget(rig, "ClearCurrentPattern"), "/Engine/Deck2/ZIR/Pad3/ClearPattern");
    EXPECT_EQ(value2QString(rig.deck->liveSequencer(), ZIRSequencer::kCurrentPattern), "Pattern 3") << "passed on";
    struct Row {
        int length;
        const char* resolution;
    };
    for (const Row& row : { Row { 3, "TripletResolution" }, Row { 2, "StraightResolution" },
             Row { 5, "TripletResolution" }, Row { 0, "StraightResolution" } }) {
        rig.at<StringListTranslator>("Pad3/Steps")->setCurrentIdx(row.length);
        EXPECT_EQ(redirectTarget(rig, "CurrentPatternResolution"), std::string("/Engine/Deck2/ZIR/") + row.resolution)
            << row.length;
    }
    // Another pattern's length does not move it.
    rig.at<StringListTranslator>("Pad5/Steps")->setCurrentIdx(4);
    EXPECT_EQ(redirectTarget(rig, "CurrentPatternResolution"), "/Engine/Deck2/ZIR/StraightResolution");
}

// The set name goes whole to the offline sequencer (data 150), however long;
// "ZIRFilename" follows it unless a set is loading.
TEST(DrumDeckPlay, TheSetNameReachesTheOfflineSequencerWhole)
{
    QTemporaryDir folder;
    const QString sets = folder.filePath("DrumDecks");
    partsMade() = 0;
    const RecordingFactory factory;
    DrumDeckRig rig(1, 60.0f, 180.0f, &factory, [&](StateMap& map) {
        map.registerProperty(
            "/Client/Locations/DrumDecksPath", StringTranslator::createInitialState(sets.toStdString(), false), true);
    });
    QString longName;
    while (longName.toUtf8().size() < 700)
        longName += QString::fromUtf8("Grüße/");
    for (const QString& name : { QStringLiteral("Breaks"), longName }) {
        trace().clear();
        rig.at<StringTranslator>("SetName")->setString(name);
        const QByteArray sent = (name.toUtf8() + '\0');
        ASSERT_EQ(trace().size(), 1u);
        EXPECT_EQ(trace().front(), (Sent { "seq2", ZIRSequencer::kKitName, sent, false }));
    }
    EXPECT_EQ(rig.text("ZIRFilename"), QFileInfo(sets + "/" + longName + ".jdrumset").absoluteFilePath());
    rig.at<StringTranslator>("SetName")->setString("Breaks");
    EXPECT_EQ(rig.text("ZIRFilename"), sets + "/Breaks.jdrumset");

    // During a load the file name stays.
    QFile set(folder.filePath("kit.jdrumset"));
    const QByteArray content(R"({"info": {"version": ""}, "data": {"ZIR": {"childorder": [], "children": {}}}})");
    ASSERT_TRUE(set.open(QIODevice::WriteOnly) && set.write(content) == content.size());
    set.close();
    rig.at<StringTranslator>("LoadAll")->setString(set.fileName());
    ASSERT_TRUE(rig.deck->inLoad());
    rig.at<StringTranslator>("SetName")->setString("Other");
    EXPECT_EQ(rig.text("ZIRFilename"), set.fileName());
}

// "CopyPattern" copies a pattern's length and lanes between pads of drum
// decks (the sequencer gets them through the pads); other paths are ignored.
TEST(DrumDeckPlay, CopyPatternCopiesBetweenDrumPadsOnly)
{
    DrumDeckRig rig(1);
    std::vector<char> steps(1024, 0);
    steps[0] = 1;
    steps[4] = 120;
    (void)rig.property("Pad1/Lane3")->replace(ZIRLaneTranslator::createInitialState(steps.data()), true);
    rig.at<StringListTranslator>("Pad1/Steps")->setCurrentIdx(1);
    const auto copy = [&](const QString& source, const QString& destination) {
        rig.at<StringTranslator>("CopyPatternSource")->setString(source);
        rig.at<StringTranslator>("CopyPatternDestination")->setString(destination);
        rig.at<ActionTriggerTranslator>("CopyPattern")->toggle(true);
        EXPECT_FALSE(rig.at<ActionTriggerTranslator>("CopyPattern")->state()) << "released";
    };
    copy("/Engine/Deck1/ZIR/Pad1", "/Engine/Deck1/ZIR/Pad4");
    EXPECT_EQ(rig.text("Pad4/Steps"), "2 Bars");
    EXPECT_EQ(QByteArray(rig.property("Pad4/Lane3")->state().data(), 1024), QByteArray(steps.data(), 1024));
    EXPECT_TRUE(rig.at<TwoStateTranslator>("Pad4/PatternHasSteps")->state());
    long size = 0;
    const char* lane = rig.deck->liveSequencer()->getData(ZIRPadControl::laneData(3, 2), size);
    ASSERT_EQ(size, 1024);
    EXPECT_EQ(QByteArray(lane, 1024), QByteArray(steps.data(), 1024));
    EXPECT_EQ(value2QString(rig.deck->liveSequencer(), ZIRSequencer::kSteps1 + 3), "2 Bars");
    // Onto itself nothing changes.
    copy("/Engine/Deck1/ZIR/Pad4", "/Engine/Deck1/ZIR/Pad4");
    EXPECT_EQ(rig.text("Pad4/Steps"), "2 Bars");
    // Paths that are not drum pads make nothing and change nothing.
    for (const char* elsewhere : { "/Engine/Deck1/Sampler/Pad1", "/Engine/Deck1/ZIR/Pad9", "/Client/Elsewhere",
             "/Engine/Deck1/ZIR/Pad1/../Pad2" }) {
        copy("/Engine/Deck1/ZIR/Pad1", elsewhere);
        EXPECT_FALSE(rig.map->findProperty(std::string(elsewhere) + "/Steps")) << elsewhere;
        copy(elsewhere, "/Engine/Deck1/ZIR/Pad4");
        EXPECT_EQ(rig.text("Pad4/Steps"), "2 Bars") << elsewhere;
    }
}

// A rendered loop's tempo is the offline sequencer's answer to data 153,
// 120 BPM when it has none.
TEST(DrumDeckPlay, ARenderedLoopTakesTheSequencersTempo)
{
    partsMade() = 0;
    const RecordingFactory factory;
    DrumDeckRig rig(1, 60.0f, 180.0f, &factory);
    const auto tempo = [&] { return rig.at<DoubleTranslator>("RenderTempo")->value(); };
    const auto rendered = [&](const char* path) {
        (void)rig.deck->offlineSequencer()->setData(
            ZIRSequencer::kRenderedPath, path, static_cast<long>(std::strlen(path)) + 1);
        rig.deck->offlineSequencer()->idle();
    };
    renderTempoAnswer() = 96.5f;
    rendered("/tmp/loop1.wav");
    EXPECT_EQ(rig.text("RenderedDrumLoopPath"), "/tmp/loop1.wav");
    EXPECT_DOUBLE_EQ(tempo(), 96.5);
    renderTempoAnswer() = -1.0f;
    rendered("/tmp/loop2.wav");
    EXPECT_EQ(rig.text("RenderedDrumLoopPath"), "/tmp/loop2.wav");
    EXPECT_DOUBLE_EQ(tempo(), 120.0);
    renderTempoAnswer() = 0.0f;
}

// The idle pass: the deck follows its sequencer's transport (a pattern pad's
// start, a quantised stop), a stop ends recording, and leaving the drum
// deck type stops and silences the parts and hands back the key master.
TEST(DrumDeckPlay, IdleTicksFollowTheTransportAndTheChannelsDeckType)
{
    partsMade() = 0;
    const RecordingFactory factory;
    DrumDeckRig rig(2, 60.0f, 180.0f, &factory);
    ZIRControl& deck = *rig.deck;
    qkDSP* const sequencer = deck.liveSequencer();
    ASSERT_TRUE(sequencer);
    const ulvo::refptr<Property> type = rig.map->registerProperty("/Engine/Mixer/Channel2/DSPType",
        StringListTranslator::createInitialStateCStr(2, 0, { "Track", "DivirOdodaz", "ZIR" }, 0, false), true);
    const ulvo::refptr<Property> keyMaster = rig.map->registerProperty("/Engine/Sync/KeySync/ManualKeyMasterDeck",
        StringListTranslator::createInitialStateCStr(
            0, 0, { "Auto", "Deck 1", "Deck 2", "Deck 3", "Deck 4" }, 0, false),
        true);
    deck.setDeckTypeQuery(ulvo::refptr<DeckTypeQuery>(new DeckTypeChecker(rig.map.get(), 1)));
    ASSERT_TRUE(deck.runsDrumDeck());
    deck.idle();

    // A pattern pad starts the sequencer; the next tick shows it.
    rig.at<ActionHoldTranslator>("Pad2/PlayPattern")->toggle(true);
    rig.at<ActionHoldTranslator>("Pad2/PlayPattern")->toggle(false);
    ASSERT_GT(sequencer->getParameter(ZIRSequencer::kPlay), 0.5f);
    EXPECT_FALSE(deck.isPlaying());
    deck.idle();
    EXPECT_TRUE(deck.isPlaying());
    EXPECT_TRUE(rig.at<TwoStateTranslator>("PlayState")->state());
    // A stop of its own while recording: the tick shows it and ends recording.
    rig.at<TwoStateTranslator>("Record")->toggle(true);
    sequencer->setParameter(ZIRSequencer::kPlay, 0.0f);
    deck.idle();
    EXPECT_FALSE(deck.isPlaying());
    EXPECT_FALSE(rig.at<TwoStateTranslator>("PlayState")->state());
    EXPECT_FALSE(rig.at<TwoStateTranslator>("Record")->state());

    // The key master choice counts only while the channel plays the drum deck.
    translatorOf<StringListTranslator>(type)->setCurrentIdx(0);
    translatorOf<StringListTranslator>(keyMaster)->setCurrentIdx(2);
    EXPECT_FALSE(deck.isManualKeyMaster());
    translatorOf<StringListTranslator>(type)->setCurrentIdx(2);
    translatorOf<StringListTranslator>(keyMaster)->setCurrentIdx(0);
    translatorOf<StringListTranslator>(keyMaster)->setCurrentIdx(2);
    EXPECT_TRUE(deck.isManualKeyMaster());

    // Leaving the drum deck type: recording ends, both parts get 'Zqzz', the key master goes back to "Auto".
    rig.at<TwoStateTranslator>("Record")->toggle(true);
    deck.idle();
    trace().clear();
    translatorOf<StringListTranslator>(type)->setCurrentIdx(1);
    deck.idle();
    EXPECT_FALSE(rig.at<TwoStateTranslator>("Record")->state());
    EXPECT_EQ(
        std::count(trace().begin(), trace().end(), Sent { "seq1", ZIRSequencer::kStopRequest, QByteArray(), true }), 1);
    EXPECT_EQ(
        std::count(trace().begin(), trace().end(), Sent { "drums1", DrumModule::kStopAll, QByteArray(), true }), 1);
    EXPECT_EQ(translatorOf<StringListTranslator>(keyMaster)->currentIdx(), 0);
    // Once per edge.
    trace().clear();
    deck.idle();
    EXPECT_TRUE(trace().empty());
}

// A receiver of the instance's effect-bypass output that counts its own end.
class MortalReceiver : public ulvo::SideChainDsp
{
public:
    explicit MortalReceiver(int& deaths)
        : ulvo::SideChainDsp(1)
        , m_deaths(deaths)
    {
    }
    ~MortalReceiver() override { ++m_deaths; }

private:
    int& m_deaths;
};

// The deck's idle tick runs its instance's idle pass: what the blocks have
// let go of (here a replaced effect-bypass receiver) is released there.
TEST(DrumDeckPlay, IdleTicksRunTheInstancesIdlePass)
{
    DrumDeckRig rig(1);
    ZIRControl& deck = *rig.deck;
    ZqVantorInstance& instance = *deck.zqInstance();
    constexpr int kBlock = 256;
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.setMaxFrames(kBlock);
    stream.setNumInputChannels(2);
    stream.setNumOutputChannels(2);
    ASSERT_TRUE(instance.resetBlock(&stream));
    std::vector<float> left(kBlock), right(kBlock), in(kBlock);
    const auto block = [&] {
        float* outputs[] = { left.data(), right.data() };
        float* inputs[] = { in.data(), in.data() };
        long status = 0;
        instance.audio(2, inputs, 2, outputs, kBlock, status, 0);
    };
    int deaths = 0;
    const auto receiver = [&] {
        ulvo::refptr<MortalReceiver> made(new MortalReceiver(deaths));
        (void)made->reset(&stream);
        return made;
    };
    instance.setFxBypassReceiver(receiver().get());
    block();
    instance.setFxBypassReceiver(receiver().get());
    block();
    EXPECT_EQ(deaths, 0) << "the first waits for the control side once the block has left it";
    deck.idle();
    EXPECT_EQ(deaths, 1) << "released by the deck's idle tick";
    instance.setFxBypassReceiver(nullptr);
    block();
    deck.idle();
    EXPECT_EQ(deaths, 2);
}

// "PlayState" drives the sync state whoever changes it: a press, a stop, a
// write from outside, and the idle tick that follows the sequencer's own
// transport. The instance's master phase runs exactly while it shows on.
TEST(DrumDeckPlay, PlayStateDrivesTheSyncState)
{
    DrumDeckRig rig(1);
    ZIRControl& deck = *rig.deck;
    qkDSP* const sequencer = deck.liveSequencer();
    ASSERT_TRUE(sequencer);
    const ulvo::refptr<DeckSyncControl> sync(new DeckSyncControl(ulvo::refptr<SyncControl>(), 0));
    deck.setDeckSyncControl(sync);
    const ZqVantorInstance& instance = *deck.zqInstance();
    const ulvo::refptr<TwoStateTranslator> playState = rig.at<TwoStateTranslator>("PlayState");
    ASSERT_TRUE(instance.masterPhaseStopped());

    rig.at<ActionTriggerTranslator>("Play")->trigger();
    ASSERT_TRUE(deck.isPlaying());
    EXPECT_FALSE(instance.masterPhaseStopped()) << "at the press, not at the next idle tick";
    deck.idle();
    EXPECT_FALSE(instance.masterPhaseStopped());
    rig.at<ActionTriggerTranslator>("Stop")->trigger();
    EXPECT_TRUE(instance.masterPhaseStopped());

    playState->toggle(true);
    EXPECT_FALSE(instance.masterPhaseStopped()) << "a write from outside";
    playState->toggle(false);
    EXPECT_TRUE(instance.masterPhaseStopped());

    // The sequencer starts and stops by itself: the tick shows it and the sync follows.
    sequencer->setParameter(ZIRSequencer::kPlay, 1.0f);
    EXPECT_TRUE(instance.masterPhaseStopped());
    deck.idle();
    EXPECT_TRUE(playState->state());
    EXPECT_FALSE(instance.masterPhaseStopped());
    sequencer->setParameter(ZIRSequencer::kPlay, 0.0f);
    deck.idle();
    EXPECT_FALSE(playState->state());
    EXPECT_TRUE(instance.masterPhaseStopped());
}

// Clearing the deck resets it and its pads to their defaults (hiding it does not).
TEST(DrumDeckPlay, ClearDeckResetsTheDeckAndItsPads)
{
    DrumDeckRig rig(1);
    rig.at<StringTranslator>("Pad2/PatternName")->setString("Verse");
    rig.at<NormalizedFloatTranslator>("Swing")->setValue(0.5f);
    std::vector<char> steps(1024, 0);
    steps[0] = 1;
    (void)rig.property("Pad2/Lane1")->replace(ZIRLaneTranslator::createInitialState(steps.data()), true);
    rig.at<ActionTriggerTranslator>("ClearDeck")->trigger();
    EXPECT_EQ(rig.text("Pad2/PatternName"), "Pattern 2");
    EXPECT_EQ(QByteArray(rig.property("Pad2/Lane1")->state().data(), 1024), QByteArray(1024, 0));
    EXPECT_FLOAT_EQ(rig.at<NormalizedFloatTranslator>("Swing")->value(), 0.0f);
    EXPECT_EQ(rig.text("SetName"), "Drum Deck Set 1");
}

// Mapping threads may write the transport: "Play", "Stop", "Record" and
// "ClearDeck" are handled on the idle thread, never on the writer's.
TEST(DrumDeckPlay, TransportWrittenOffTheIdleThreadIsHandledOnIt)
{
    DrumDeckRig rig(1, 60.0f, 180.0f, nullptr, {}, true);
    ZIRControl& deck = *rig.deck;
    qkDSP* const sequencer = deck.liveSequencer();
    ASSERT_TRUE(sequencer);
    for (const char* leaf : { "Play", "Stop", "Record", "ClearDeck" })
        EXPECT_TRUE(rig.property(leaf)->notifyInIdle()) << leaf;
    const auto fromMappingThread = [&](const std::function<void()>& write) {
        std::thread mapping(write);
        mapping.join();
    };
    fromMappingThread([&] { rig.at<ActionTriggerTranslator>("Play")->toggle(true); });
    EXPECT_FALSE(deck.isPlaying()) << "not on the writer's thread";
    EXPECT_FLOAT_EQ(sequencer->getParameter(ZIRSequencer::kPlay), 0.0f);
    rig.map->sendQueuedStateChanges();
    EXPECT_TRUE(deck.isPlaying());
    EXPECT_FLOAT_EQ(sequencer->getParameter(ZIRSequencer::kPlay), 1.0f);

    fromMappingThread([&] { rig.at<ActionTriggerTranslator>("Stop")->toggle(true); });
    EXPECT_TRUE(deck.isPlaying());
    rig.map->sendQueuedStateChanges();
    EXPECT_FALSE(deck.isPlaying());

    fromMappingThread([&] { rig.at<TwoStateTranslator>("Record")->toggle(true); });
    rig.map->sendQueuedStateChanges();
    EXPECT_TRUE(deck.isPlaying()) << "recording from a stop starts playback";
    EXPECT_FLOAT_EQ(sequencer->getParameter(ZIRSequencer::kRecord), 1.0f);

    rig.at<StringTranslator>("SetName")->setString("Breaks");
    fromMappingThread([&] { rig.at<ActionTriggerTranslator>("ClearDeck")->toggle(true); });
    EXPECT_EQ(rig.text("SetName"), "Breaks");
    rig.map->sendQueuedStateChanges();
    EXPECT_FALSE(deck.isPlaying());
    EXPECT_EQ(rig.text("SetName"), "Drum Deck Set 1");
}

// Sets that are not the drum deck's are refused with a flash and the loaded
// set stays: a set file without the drum deck's node, a clip set package, a
// file that is no JSON, a missing file.
TEST(DrumDeckPlay, SetsThatAreNotTheDrumDecksAreRefused)
{
    QTemporaryDir folder;
    DrumDeckRig rig(1);
    ZIRControl& deck = *rig.deck;
    const ulvo::refptr<Property> flash = rig.map->registerProperty("/Engine/Deck1/RejectedContentFlash",
        ActionTriggerTranslator::createInitialState(false, false, "Off", "On"), true);
    int flashes = 0;
    QObject::connect(translatorOf<ActionTriggerTranslator>(flash).get(), &TwoStateTranslator::toggled,
        [&] { flashes += translatorOf<ActionTriggerTranslator>(flash)->state() ? 1 : 0; });
    const auto write = [&](const char* name, const QByteArray& content) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        return file.fileName();
    };
    const QString good
        = write("good.jdrumset", R"({"info": {"version": ""}, "data": {"ZIR": {"childorder": [], "children": {}}}})");
    rig.at<StringTranslator>("LoadAll")->setString(good);
    ASSERT_EQ(deck.loadedSet(), good);
    for (int tick = 0; tick < DJPadDeckSaveAndRestore::kLoadCountdownTicks; ++tick)
        deck.idle();
    struct Row {
        const char* name;
        QByteArray content; // empty: no file
    };
    const Row rows[] = {
        { "noZIR.jdrumset", R"({"info": {"version": ""}, "data": {"Sampler": {"childorder": [], "children": {}}}})" },
        { "clips.clipset", "drdk" },
        { "broken.jdrumset", "{ not json" },
        { "missing.jdrumset", QByteArray() },
    };
    int expected = 0;
    for (const Row& row : rows) {
        const QString path = row.content.isEmpty() ? folder.filePath(row.name) : write(row.name, row.content);
        rig.at<StringTranslator>("LoadAll")->setString(path);
        EXPECT_EQ(flashes, ++expected) << row.name;
        EXPECT_EQ(deck.loadedSet(), good) << row.name;
        EXPECT_EQ(rig.text("LoadAll"), "") << row.name;
        for (int tick = 0; tick < DJPadDeckSaveAndRestore::kLoadCountdownTicks; ++tick)
            deck.idle();
    }
}

} // namespace
