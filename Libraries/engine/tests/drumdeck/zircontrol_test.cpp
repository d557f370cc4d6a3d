// The drum deck over its real drum patch: its own properties (the table), the
// patch text and slots, the data it sends the parts (traced by recording
// subclasses of the real parts), the wrapped sequencer parameters, its tempo
// range, key names, loading, sync and activation.
#include "drumdeckrecording.h"
#include "drumdecktestsupport.h"

#include "engine/paddecks/padkeys.h"
#include "engine/paddecks/zqvantorinstance.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/synths/drummodule.h"
#include "soundengine/parts/sequencers/zirsequencer.h"
#include "state/redirectproperty.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using drumdecktest::DrumDeckRig;
using namespace drumdecktest::recording;

namespace
{

QStringList entries(const DrumDeckRig& rig, const char* leaf)
{
    if (const ulvo::refptr<StringListTranslator> list = rig.at<StringListTranslator>(leaf))
        return list->getQStringList();
    if (const ulvo::refptr<TwoStateTranslator> onOff = rig.at<TwoStateTranslator>(leaf))
        return onOff->getQStringList();
    return {};
}

// Captures the warnings logged while it lives.
class WarningLog
{
public:
    WarningLog() { s_previous = qInstallMessageHandler(&WarningLog::handle); }
    ~WarningLog() { qInstallMessageHandler(s_previous); }
    static bool saw(const QString& part)
    {
        const std::lock_guard<std::mutex> guard(lock());
        for (const QString& line : lines())
            if (line.contains(part))
                return true;
        return false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtWarningMsg)
            return;
        const std::lock_guard<std::mutex> guard(lock());
        lines().append(message);
    }
    static std::mutex& lock()
    {
        static std::mutex mutex;
        return mutex;
    }
    static QStringList& lines()
    {
        static QStringList all;
        return all;
    }
    static QtMessageHandler s_previous;
};
QtMessageHandler WarningLog::s_previous = nullptr;

TEST(ZIRControl, ItsOwnPropertiesAsTheTableHasThem)
{
    DrumDeckRig rig(1, 60.0f, 180.0f);
    ZIRControl& deck = *rig.deck;
    EXPECT_EQ(deck.path(), "/Engine/Deck1/ZIR");
    struct Row {
        const char* name;
        const char* type; // the translator's type name
        const char* shown; // the initial text
        QStringList texts; // list entries, or (off, on); empty for a text
        bool observed;
        bool saved;
    };
    const QStringList none;
    const Row rows[] = {
        { "Play", "ActionTrigger", "Stop", { "Stop", "Play" }, true, false },
        { "PlayState", "TwoState", "Stop", { "Stop", "Play" }, true, false },
        { "Stop", "ActionTrigger", "NOOP", { "NOOP", "Stop" }, true, false },
        { "UniqueStateID", "String", "0", none, false, true },
        { "SaveAll", "String", "", none, true, false },
        { "SaveToLibrarian", "ActionTrigger", "Yes", { "Yes", "No" }, false, false },
        { "ZIRFilename", "String", "", none, false, true },
        { "LoadAll", "String", "", none, true, false },
        { "ExportDrumDeck", "String", "", none, true, false },
        { "SetName", "String", "Drum Deck Set 1", none, true, true },
        { "SetArtist", "String", "", none, true, true },
        { "EditBar1", "TwoState", "Off", { "Off", "On" }, true, false },
        { "EditBar2", "TwoState", "Off", { "Off", "On" }, true, false },
        { "EditBar3", "TwoState", "Off", { "Off", "On" }, true, false },
        { "EditBar4", "TwoState", "Off", { "Off", "On" }, true, false },
        { "EditBar", "StringList", "Auto", { "1", "2", "3", "4", "Auto" }, true, false },
        { "ShowPads", "ActionTrigger", "No", { "Yes", "No" }, false, false },
        { "ShowAlternativeMixerView", "TwoState", "Visible", { "Visible", "Invisible" }, false, true },
        { "AlternativeMixerViews", "StringList", "Level", { "Level", "Pitch", "Decay" }, false, true },
        { "ClearDeck", "ActionTrigger", "Off", { "Off", "Clear" }, true, false },
        { "PadMode", "StringList", "TriggerSample", { "TriggerSample", "Mute", "Repeat" }, true, false },
        { "PadPatternMode", "StringList", "Triggers", { "Triggers", "Patterns" }, true, false },
        { "CopyPatternSource", "String", "", none, false, false },
        { "CopyPatternDestination", "String", "", none, false, false },
        { "CopyPattern", "ActionTrigger", "Off", { "Off", "Triggered" }, true, false },
        { "BaseTempo", "NormalizedFloat", "120.00", none, true, true },
        { "Key", "StringList", "-", none, true, true },
        { "RenderTempo", "Double", "", none, false, false },
    };
    ASSERT_EQ(std::size(rows), 28u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ulvo::refptr<Property> property = rig.property(row.name);
        ASSERT_TRUE(property);
        const ulvo::refptr<Translator> translator = property->translator();
        ASSERT_TRUE(translator);
        EXPECT_EQ(
            QString::fromLatin1(translator->metaObject()->className()), QString::fromLatin1(row.type) + "Translator");
        EXPECT_EQ(translator->string(), QString::fromLatin1(row.shown));
        if (!row.texts.isEmpty()) {
            EXPECT_EQ(entries(rig, row.name), row.texts);
        }
        EXPECT_EQ(DrumDeckRig::observes(&deck, property), row.observed);
        EXPECT_EQ(DrumDeckRig::lists(&deck, property), row.saved);
    }
    for (const char* locked : { "ZIRFilename", "LoadAll", "ExportDrumDeck", "SetName", "SetArtist" })
        EXPECT_FALSE(rig.at<StringTranslator>(locked)->editable()) << locked;
    for (const char* open : { "UniqueStateID", "SaveAll" })
        EXPECT_TRUE(rig.at<StringTranslator>(open)->editable()) << open;
    EXPECT_TRUE(rig.property("LoadAll")->notifyInIdle());
    EXPECT_TRUE(rig.at<ActionTriggerTranslator>("ShowPads")->state());

    // The base tempo spans the preferences' limits and starts at 120 BPM.
    const ulvo::refptr<NormalizedFloatTranslator> base = rig.at<NormalizedFloatTranslator>("BaseTempo");
    EXPECT_FLOAT_EQ(base->value(), 0.5f);
    EXPECT_FLOAT_EQ(base->defaultValue(), 0.5f);
    EXPECT_DOUBLE_EQ(deck.baseTempo(), 120.0);
    EXPECT_DOUBLE_EQ(deck.zqInstance()->beatsPerMinute(), 120.0);
    EXPECT_DOUBLE_EQ(DoubleTranslator::valueFromState(rig.property("RenderTempo")->state()), 120.0);

    // The keys.
    const QStringList keys = entries(rig, "Key");
    ASSERT_EQ(keys.size(), 25);
    EXPECT_EQ(keys.mid(0, 3), (QStringList { "-", "C", "Db" }));
    EXPECT_EQ(keys[7], "F#");
    EXPECT_EQ(keys[12], "B");
    EXPECT_EQ(keys[13], "Cm");
    EXPECT_EQ(keys[14], "C#m");
    EXPECT_EQ(keys[23], "Bbm");
    EXPECT_EQ(keys[24], "Bm");

    // Redirects and the properties of others the deck holds.
    for (const char* redirect : { "CurrentPatternSteps", "ClearCurrentPattern", "CurrentPatternResolution" })
        EXPECT_TRUE(rig.map->getRedirectProperty(rig.path(redirect))) << redirect;
    for (const EnginePreference preference :
        { EnginePreference::DrumDeckQuantTolerance, EnginePreference::LockPlayingDeck })
        EXPECT_TRUE(DrumDeckRig::observes(&deck, rig.preferences.property(preference))) << static_cast<int>(preference);
    for (const char* other : { "/Engine/Sync/KeySync/ManualKeyMasterDeck", "/Engine/Deck1/Pads/View",
             "/Engine/Deck1/ZIR/Pad1/Steps", "/Engine/Deck1/ZIR/Pad8/Steps" })
        EXPECT_TRUE(DrumDeckRig::observes(&deck, rig.map->findProperty(other))) << other;
}

TEST(ZIRControl, KeysMapToKeyAndChord)
{
    struct Row {
        int index;
        int key;
        int chord;
    };
    for (const Row& row : { Row { 0, 0, 0 }, Row { 1, 1, 1 }, Row { 12, 12, 1 }, Row { 13, 1, 2 }, Row { 24, 12, 2 },
             Row { 25, 0, 0 }, Row { -1, 0, 0 } }) {
        EXPECT_EQ(PadKeys::keyOf(row.index), row.key) << row.index;
        EXPECT_EQ(PadKeys::chordOf(row.index), row.chord) << row.index;
    }
    DrumDeckRig rig(1);
    int chord = -1;
    double ratio = 0.0;
    EXPECT_EQ(rig.deck->getKeyInfo(chord, ratio), 0);
    EXPECT_EQ(chord, 0);
    EXPECT_DOUBLE_EQ(ratio, 1.0);
}

TEST(ZIRControl, MissingTempoLimitsSpan30To250WithAWarning)
{
    const WarningLog warnings;
    DrumDeckRig rig(2, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(rig.deck->tempoMinimum(), 30.0f);
    EXPECT_FLOAT_EQ(rig.deck->tempoMaximum(), 250.0f);
    EXPECT_FLOAT_EQ(rig.at<NormalizedFloatTranslator>("BaseTempo")->value(), 90.0f / 220.0f);
    EXPECT_DOUBLE_EQ(rig.deck->baseTempo(), 120.0);
    EXPECT_TRUE(WarningLog::saw("TempoMinLimit"));
    EXPECT_EQ(rig.text("SetName"), "Drum Deck Set 2");
}

TEST(ZIRControl, ThePatchIsBuiltTwiceIntoSlotsZeroAndOne)
{
    trace().clear();
    partsMade() = 0;
    const RecordingFactory factory;
    DrumDeckRig rig(1, 60.0f, 180.0f, &factory);
    ZIRControl& deck = *rig.deck;

    // The text, its terminating zero included.
    EXPECT_EQ(std::strlen(ZIRControl::kPatchText), 188u);
    EXPECT_EQ(ZIRControl::kPatchText[188], '\0');
    EXPECT_EQ(ZIRControl::kPatchTextSize, 189);
    EXPECT_EQ(std::string(ZIRControl::kPatchText),
        "<?xml version='1.0'?><ZqPatch><LevelTrim>0.618685</LevelTrim><ZqPart Type='ZIRSequencer' Name='ZIR Seq' "
        "Children='1'></ZqPart><ZqPart Type='DrumModule' Name='ZIR Synth'></ZqPart></ZqPatch>");

    ZqVantorInstance* const instance = deck.zqInstance();
    ZqPatch* const live = instance->patchSlot(0);
    ZqPatch* const offline = instance->patchSlot(1);
    ASSERT_TRUE(live && offline);
    EXPECT_NE(live, offline);
    EXPECT_EQ(instance->zqPatch(), live);
    EXPECT_EQ(instance->usedSlots(), 2);
    for (ZqPatch* patch : { live, offline }) {
        EXPECT_NEAR(patch->levelTrim(), 0.618685f, 1e-6f);
        EXPECT_NE(dynamic_cast<ZIRSequencer*>(patch->getPartPointer(0)), nullptr);
        EXPECT_NE(dynamic_cast<DrumModule*>(patch->getPartPointer(1)), nullptr);
    }
    // The loop's offline render takes its voices from a pool of its own, never from the deck's.
    EXPECT_EQ(live->getVoiceManager(), instance->getVoiceManager());
    ASSERT_NE(offline->getVoiceManager(), nullptr);
    EXPECT_NE(offline->getVoiceManager(), live->getVoiceManager());
    // Nor does it write the live streams' part sends and outputs.
    EXPECT_EQ(offline->getParameter(ZqPatchParameters::PartSends), 0.0f);
    EXPECT_EQ(offline->getParameter(ZqPatchParameters::PartOutputs), 0.0f);
    EXPECT_EQ(live->getParameter(ZqPatchParameters::PartSends), 1.0f);
    EXPECT_EQ(deck.liveSequencer(), live->getPartPointer(0));
    EXPECT_EQ(deck.liveDrumModule(), live->getPartPointer(1));
    EXPECT_EQ(deck.offlineSequencer(), offline->getPartPointer(0));
    EXPECT_EQ(deck.offlineDrumModule(), offline->getPartPointer(1));
    EXPECT_EQ(instance->sequencer(), deck.liveSequencer());
    for (const ulvo::refptr<ZIRPadControl>& pad : deck.pads()) {
        EXPECT_EQ(pad->liveSequencer(), deck.liveSequencer());
        EXPECT_EQ(pad->liveDrumModule(), deck.liveDrumModule());
        EXPECT_EQ(pad->offlineSequencer(), deck.offlineSequencer());
        EXPECT_EQ(pad->offlineDrumModule(), deck.offlineDrumModule());
    }

    // The data the deck sent, in order, before anything else reached the parts.
    const float seconds = 30.0f;
    const std::uint8_t one = 1;
    const std::vector<Sent> expected {
        { "drums1", DrumModule::kIgnoreLoops, QByteArray(), true },
        { "drums1", DrumModule::kKeepNoPath, QByteArray(), true },
        { "drums1", DrumModule::kMaxSampleSeconds, QByteArray(reinterpret_cast<const char*>(&seconds), sizeof seconds),
            false },
        { "seq2", ZIRSequencer::kOfflineOnly, QByteArray(reinterpret_cast<const char*>(&one), 1), false },
    };
    std::vector<Sent> deckData;
    for (const Sent& sent : trace()) {
        if (sent.id == DrumModule::kIgnoreLoops || sent.id == DrumModule::kKeepNoPath
            || sent.id == DrumModule::kMaxSampleSeconds || sent.id == ZIRSequencer::kOfflineOnly)
            deckData.push_back(sent);
    }
    // Nothing else of these: the offline drum module and the live sequencer get none.
    EXPECT_EQ(deckData, expected);
}

TEST(ZIRControl, SequencerParametersAreWrappedOnTheDeckNode)
{
    DrumDeckRig rig(1);
    ZIRControl& deck = *rig.deck;
    struct Row {
        const char* name;
        const char* shown;
        bool saved;
    };
    const Row rows[] = { { "CurrentPattern", "Pattern 1", true }, { "CurrentBar", "1", false },
        { "CurrentStep", "0", false }, { "Record", "Off", false }, { "LiveQuantize", "On", true },
        { "StraightResolution", "1/16", true }, { "TripletResolution", "1/8T", true }, { "Swing", "0 %", true },
        { "VeloResolution", "3-Stage", true }, { "PatternChangeQuant", "On", true },
        { "PendingPattern", "None", false }, { "PatternTriggerMode", "Toggle", false },
        { "RenderProgress", "0.00 %", false }, { "RenderedDrumLoopPath", "", false } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ulvo::refptr<Property> property = rig.property(row.name);
        ASSERT_TRUE(property);
        EXPECT_EQ(rig.text(row.name), QString::fromLatin1(row.shown));
        EXPECT_TRUE(DrumDeckRig::observes(&deck, property));
        EXPECT_EQ(DrumDeckRig::lists(&deck, property), row.saved);
    }
    const QStringList steps = entries(rig, "CurrentStep");
    ASSERT_EQ(steps.size(), 128);
    EXPECT_EQ(steps.first(), "0");
    EXPECT_EQ(steps.last(), "127");
    EXPECT_EQ(entries(rig, "StraightResolution"), (QStringList { "1/32", "1/16", "1/8", "1/4" }));
    EXPECT_EQ(entries(rig, "TripletResolution"), (QStringList { "1/16T", "1/8T", "1/4" }));
    EXPECT_EQ(entries(rig, "PendingPattern").size(), 9);
    EXPECT_TRUE(rig.property("RenderedDrumLoopPath")->notifyInIdle());

    // A change reaches the live sequencer; the render progress set from
    // outside never reaches the offline one.
    rig.at<StringListTranslator>("StraightResolution")->setCurrentIdx(3);
    EXPECT_EQ(value2QString(deck.liveSequencer(), ZIRSequencer::kResoStraight), "1/4");
    rig.at<TwoStateTranslator>("PatternChangeQuant")->toggle(false);
    EXPECT_EQ(value2QString(deck.liveSequencer(), ZIRSequencer::kPatternChangeQuant), "Beat");
    rig.at<NormalizedFloatTranslator>("RenderProgress")->setValue(0.5f);
    EXPECT_FLOAT_EQ(deck.offlineSequencer()->getParameter(ZIRSequencer::kRenderProgress), 0.0f);
    // The part's own step advance is followed.
    deck.liveSequencer()->setParameter(ZIRSequencer::kCurrentStep,
        deck.liveSequencer()->getParameterInfo(ZIRSequencer::kCurrentStep)->type->int2value(5));
    EXPECT_EQ(rig.text("CurrentStep"), "5");
}

TEST(ZIRControl, LoadsUnlessPlayingUnderTheLockAndSwitchesSyncWithActivation)
{
    DrumDeckRig rig(1);
    ZIRControl& deck = *rig.deck;
    const ulvo::refptr<Property> lock = rig.preferences.property(EnginePreference::LockPlayingDeck);
    ASSERT_TRUE(lock->replace(StringListTranslator::createInitialStateCStr(0, 0, { "On", "Off" }, 0, false), true));
    EXPECT_TRUE(deck.canLoad()) << "stopped, lock on";
    QTemporaryDir folder;
    // A set state file holding an empty drum-deck subtree.
    QFile set(folder.filePath("kit.jdrumset"));
    const QByteArray content(R"({"info": {"version": ""}, "data": {"ZIR": {"childorder": [], "children": {}}}})");
    ASSERT_TRUE(set.open(QIODevice::WriteOnly) && set.write(content) == content.size());
    set.close();
    rig.at<StringTranslator>("LoadAll")->setString(set.fileName());
    rig.at<ActionTriggerTranslator>("Play")->trigger();
    ASSERT_TRUE(deck.isPlaying());
    EXPECT_FALSE(deck.canLoad()) << "playing under the lock";
    translatorOf<StringListTranslator>(lock)->setCurrentIdx(1);
    EXPECT_TRUE(deck.canLoad()) << "playing, lock off";
    rig.at<ActionTriggerTranslator>("Stop")->trigger();
    EXPECT_FALSE(deck.isPlaying());

    // "Sync" is editable only while the deck is shown; without a sync control nothing else happens.
    const ulvo::refptr<Property> sync = rig.map->registerProperty(
        "/Engine/Deck1/Sync", ActionTriggerTranslator::createInitialState(false, false, "Off", "On"), true);
    EXPECT_TRUE(deck.activeStateChanged(true));
    EXPECT_TRUE(translatorOf<ActionTriggerTranslator>(sync)->editable());
    (void)deck.activeStateChanged(false);
    EXPECT_FALSE(translatorOf<ActionTriggerTranslator>(sync)->editable());
    deck.updateSyncState(true);
    EXPECT_FALSE(deck.deckSyncControl());
    EXPECT_FALSE(deck.sequencerPlaying()) << "the sequencer is stopped";
}

// A pad hit is a 4-byte event to the live sequencer (note 84 + pad, the
// erase byte for "ClearLane"); "Repeat" and "ShiftRepeat" set the lane's
// repeat parameters; a change that only presents a value sends nothing.
TEST(ZIRPadControl, HitsAndRepeatsReachTheLiveSequencer)
{
    trace().clear();
    partsMade() = 0;
    const RecordingFactory factory;
    DrumDeckRig rig(1, 60.0f, 180.0f, &factory);
    qkDSP* const sequencer = rig.deck->liveSequencer();
    ASSERT_TRUE(sequencer);
    const auto hit = [](std::initializer_list<int> bytes) {
        QByteArray event;
        for (const int byte : bytes)
            event.append(static_cast<char>(byte));
        return Sent { "seq1", kMidiHit, event, false };
    };
    struct Row {
        const char* leaf;
        int velocity;
        Sent sent;
    };
    const Row rows[] = {
        { "Pad3/TriggerPad", 100, hit({ 0x90, 86, 100, 0 }) },
        { "Pad3/TriggerPad", 0, hit({ 0x80, 86, 0, 0 }) },
        { "Pad1/ClearLane", 100, hit({ 0x90, 84, 100, 1 }) },
        { "Pad1/ClearLane", 0, hit({ 0x80, 84, 0, 1 }) },
        { "Pad8/TriggerPad", 127, hit({ 0x90, 91, 127, 0 }) },
    };
    for (const Row& row : rows) {
        trace().clear();
        rig.at<IntegerTranslator>(row.leaf)->setUnnormalized(row.velocity);
        ASSERT_EQ(trace().size(), 1u) << row.leaf << " " << row.velocity;
        EXPECT_EQ(trace().front(), row.sent) << row.leaf << " " << row.velocity;
    }
    trace().clear();
    rig.at<IntegerTranslator>("Pad3/TriggerPad")->setValue(0.5f, 0, 5);
    EXPECT_TRUE(trace().empty()) << "a presentation-only change is no hit";

    const auto parameter = [&](int index) { return sequencer->getParameter(index); };
    rig.at<IntegerTranslator>("Pad2/Repeat")->setUnnormalized(127);
    EXPECT_FLOAT_EQ(parameter(ZIRSequencer::kRepeat1 + 1), 1.0f);
    rig.at<IntegerTranslator>("Pad2/ShiftRepeat")->setUnnormalized(100);
    EXPECT_FLOAT_EQ(parameter(ZIRSequencer::kDeleteWhileRepeat1 + 1), 1.0f);
    EXPECT_NEAR(parameter(ZIRSequencer::kRepeat1 + 1), 100.0f / 127.0f, 1e-6);
    rig.at<IntegerTranslator>("Pad2/ShiftRepeat")->setUnnormalized(50);
    EXPECT_FLOAT_EQ(parameter(ZIRSequencer::kDeleteWhileRepeat1 + 1), 0.0f);
    EXPECT_NEAR(parameter(ZIRSequencer::kRepeat1 + 1), 50.0f / 127.0f, 1e-6);
    EXPECT_FLOAT_EQ(parameter(ZIRSequencer::kRepeat1), 0.0f) << "other lanes keep theirs";
}

// The deck's "PadMode" points each pad's combined controls at its hits, its
// mute or its repeats; leaving "Repeat" ends a held repeat.
TEST(ZIRPadControl, PadModesRedirectTheCombinedControlsAndLeavingRepeatEndsIt)
{
    DrumDeckRig rig(1);
    qkDSP* const sequencer = rig.deck->liveSequencer();
    ASSERT_TRUE(sequencer);
    const auto target = [&](const char* combined) {
        const ulvo::refptr<RedirectProperty> redirect
            = rig.map->getRedirectProperty(rig.path(std::string("Pad3/") + combined));
        const ulvo::refptr<Property> to = redirect ? redirect->target() : ulvo::refptr<Property>();
        return to ? to->path() : std::string();
    };
    struct Row {
        int mode;
        const char* trigger;
        const char* shift;
        const char* state;
    };
    for (const Row& row : { Row { 2, "Repeat", "ShiftRepeat", "Repeat" }, Row { 1, "Mute", "Mute", "Mute" },
             Row { 0, "TriggerPad", "ClearLane", "SampleTriggered" } }) {
        rig.at<StringListTranslator>("PadMode")->setCurrentIdx(row.mode);
        EXPECT_EQ(target("CombinedPadTrigger"), rig.path(std::string("Pad3/") + row.trigger)) << row.mode;
        EXPECT_EQ(target("CombinedShiftPadTrigger"), rig.path(std::string("Pad3/") + row.shift)) << row.mode;
        EXPECT_EQ(target("CombinedPadState"), rig.path(std::string("Pad3/") + row.state)) << row.mode;
    }

    rig.at<StringListTranslator>("PadMode")->setCurrentIdx(2);
    rig.at<IntegerTranslator>("Pad3/Repeat")->setUnnormalized(127);
    rig.at<IntegerTranslator>("Pad3/ShiftRepeat")->setUnnormalized(100);
    ASSERT_FLOAT_EQ(sequencer->getParameter(ZIRSequencer::kDeleteWhileRepeat1 + 2), 1.0f);
    rig.at<StringListTranslator>("PadMode")->setCurrentIdx(0);
    EXPECT_EQ(rig.at<IntegerTranslator>("Pad3/Repeat")->getUnnormalized(), 0);
    EXPECT_EQ(rig.at<IntegerTranslator>("Pad3/ShiftRepeat")->getUnnormalized(), 0);
    EXPECT_FLOAT_EQ(sequencer->getParameter(ZIRSequencer::kRepeat1 + 2), 0.0f);
    EXPECT_FLOAT_EQ(sequencer->getParameter(ZIRSequencer::kDeleteWhileRepeat1 + 2), 0.0f);
}

// "BaseTempo" sets the instance's original tempo, "Key" its key and chord,
// the quantise tolerance the sequencer's;
// "ClearDeck" names the set afresh, ends recording and silences the parts.
TEST(ZIRControl, BaseTempoKeyAndClearReachTheInstanceAndTheParts)
{
    trace().clear();
    partsMade() = 0;
    const RecordingFactory factory;
    DrumDeckRig rig(2, 60.0f, 180.0f, &factory);
    ZIRControl& deck = *rig.deck;

    rig.at<NormalizedFloatTranslator>("BaseTempo")->setUnnormalized(100.0f);
    EXPECT_NEAR(deck.zqInstance()->getOriginalBeatsPerMinute(), 100.0, 1e-4);

    // The quantise tolerance preference is the sequencer's lateness tolerance.
    const ulvo::refptr<Property> tolerance = rig.preferences.property(EnginePreference::DrumDeckQuantTolerance);
    ASSERT_TRUE(tolerance->replace(
        NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 1.0f, 0.0f, "%.2f", 0), true));
    translatorOf<NormalizedFloatTranslator>(tolerance)->setValue(0.25f);
    EXPECT_FLOAT_EQ(deck.liveSequencer()->getParameter(ZIRSequencer::kQuantizeLatenessTolerance), 0.25f);

    rig.at<StringListTranslator>("Key")->setCurrentIdx(13); // "Cm"
    EXPECT_EQ(deck.zqInstance()->keyInfo().key, 1);
    EXPECT_EQ(deck.zqInstance()->keyInfo().chord, 2);
    int chord = 0;
    double ratio = 0.0;
    EXPECT_EQ(deck.getKeyInfo(chord, ratio), 1);
    EXPECT_EQ(chord, 2);
    rig.at<StringListTranslator>("Key")->setCurrentIdx(0);
    EXPECT_EQ(deck.zqInstance()->keyInfo().key, 0);
    EXPECT_EQ(deck.zqInstance()->keyInfo().chord, 0);

    rig.at<StringTranslator>("SetName")->setString("Breaks");
    rig.at<TwoStateTranslator>("Record")->toggle(true);
    ASSERT_TRUE(deck.isPlaying());
    trace().clear();
    rig.at<ActionTriggerTranslator>("ClearDeck")->trigger();
    EXPECT_FALSE(deck.isPlaying());
    EXPECT_EQ(rig.text("SetName"), "Drum Deck Set 2");
    EXPECT_FALSE(rig.at<TwoStateTranslator>("Record")->state());
    const auto sent = [](const char* part, long id) {
        return std::count(trace().begin(), trace().end(), Sent { part, id, QByteArray(), true });
    };
    EXPECT_EQ(sent("seq1", ZIRSequencer::kStopRequest), 1);
    EXPECT_EQ(sent("drums1", DrumModule::kStopAll), 1);
}

// "Play" toggles the live sequencer and the deck's play state together;
// stopping ends recording unless a pattern change is pending; recording from
// a stop starts playback first; "Stop" never touches "Record".
TEST(ZIRControl, PlayTogglesTheSequencerAndStoppingEndsRecording)
{
    DrumDeckRig rig(1);
    ZIRControl& deck = *rig.deck;
    qkDSP* const sequencer = deck.liveSequencer();
    ASSERT_TRUE(sequencer);
    const auto playing = [&] { return sequencer->getParameter(ZIRSequencer::kPlay) > 0.5f; };
    const auto recording = [&] { return sequencer->getParameter(ZIRSequencer::kRecord) > 0.5f; };
    const auto press = [&](const char* leaf) { rig.at<ActionTriggerTranslator>(leaf)->trigger(); };

    press("Play");
    EXPECT_TRUE(playing());
    EXPECT_TRUE(deck.isPlaying());
    EXPECT_TRUE(rig.at<TwoStateTranslator>("PlayState")->state());
    press("Play");
    EXPECT_FALSE(playing());
    EXPECT_FALSE(deck.isPlaying());

    // Record from a stop: playback first, then the sequencer records.
    rig.at<TwoStateTranslator>("Record")->toggle(true);
    EXPECT_TRUE(deck.isPlaying());
    EXPECT_TRUE(playing());
    EXPECT_TRUE(recording());
    // Stopping through "Play" ends the recording.
    press("Play");
    EXPECT_FALSE(playing());
    EXPECT_FALSE(rig.at<TwoStateTranslator>("Record")->state());
    EXPECT_FALSE(recording());

    // Not while a pattern change is pending.
    rig.at<TwoStateTranslator>("Record")->toggle(true);
    ASSERT_TRUE(playing());
    sequencer->setParameter(
        ZIRSequencer::kPendingPattern, sequencer->getParameterInfo(ZIRSequencer::kPendingPattern)->type->int2value(2));
    press("Play");
    EXPECT_FALSE(playing());
    EXPECT_TRUE(rig.at<TwoStateTranslator>("Record")->state()) << "a pattern is pending";
    sequencer->setParameter(ZIRSequencer::kPendingPattern, 0.0f);

    // "Stop" stops and leaves "Record" as it is.
    press("Play");
    ASSERT_TRUE(playing());
    press("Stop");
    EXPECT_FALSE(playing());
    EXPECT_FALSE(deck.isPlaying());
    EXPECT_TRUE(rig.at<TwoStateTranslator>("Record")->state());

    // A deck left while it plays stops its sequencer too.
    press("Play");
    ASSERT_TRUE(playing());
    (void)deck.activeStateChanged(false);
    EXPECT_FALSE(playing());
}

// Loading and clearing wait while the deck plays under the lock; either one
// on the manual key master deck hands key mastership back to "Auto"; a change
// that only presents a value does nothing.
TEST(ZIRControl, TheLockHoldsLoadAndClearAndTheKeyMasterIsHandedBack)
{
    DrumDeckRig rig(2);
    ZIRControl& deck = *rig.deck;
    const ulvo::refptr<Property> lock = rig.preferences.property(EnginePreference::LockPlayingDeck);
    ASSERT_TRUE(lock->replace(StringListTranslator::createInitialStateCStr(0, 0, { "On", "Off" }, 0, false), true));
    const ulvo::refptr<Property> keyMaster = rig.map->registerProperty("/Engine/Sync/KeySync/ManualKeyMasterDeck",
        StringListTranslator::createInitialStateCStr(
            0, 0, { "Auto", "Deck 1", "Deck 2", "Deck 3", "Deck 4" }, 0, false),
        true);
    const auto keyMasterIndex = [&] { return translatorOf<StringListTranslator>(keyMaster)->currentIdx(); };
    QTemporaryDir folder;
    const auto writeSet = [&](const QString& name) {
        QFile set(folder.filePath(name));
        const QByteArray content(R"({"info": {"version": ""}, "data": {"ZIR": {"childorder": [], "children": {}}}})");
        EXPECT_TRUE(set.open(QIODevice::WriteOnly) && set.write(content) == content.size());
        return set.fileName();
    };
    const QString first = writeSet("first.jdrumset");
    const QString second = writeSet("second.jdrumset");

    // Deck 1 as key master is not this deck: a load leaves the choice.
    translatorOf<StringListTranslator>(keyMaster)->setCurrentIdx(1);
    EXPECT_FALSE(deck.isManualKeyMaster());
    rig.at<StringTranslator>("LoadAll")->setString(first);
    EXPECT_EQ(deck.loadedSet(), first);
    EXPECT_EQ(keyMasterIndex(), 1);

    // A press whose change only presents a value neither starts the deck nor reaches the sequencer.
    rig.at<ActionTriggerTranslator>("Play")->setValue(1.0f, 0, 5);
    EXPECT_FALSE(deck.isPlaying());
    rig.at<ActionTriggerTranslator>("Play")->trigger();
    ASSERT_TRUE(deck.isPlaying());

    // Playing under the lock: the load keeps its text and the set, the clear does nothing.
    translatorOf<StringListTranslator>(keyMaster)->setCurrentIdx(2);
    EXPECT_TRUE(deck.isManualKeyMaster());
    rig.at<StringTranslator>("LoadAll")->setString(second);
    EXPECT_EQ(rig.text("LoadAll"), second);
    EXPECT_EQ(deck.loadedSet(), first);
    rig.at<ActionTriggerTranslator>("ClearDeck")->trigger();
    EXPECT_TRUE(deck.isPlaying());
    EXPECT_TRUE(deck.somethingLoaded());
    EXPECT_EQ(keyMasterIndex(), 2) << "nothing held back touches the key master";

    // Without the lock a load goes through and hands the key master back (the
    // path held back is the same text, so it is written afresh).
    translatorOf<StringListTranslator>(lock)->setCurrentIdx(1);
    rig.at<StringTranslator>("LoadAll")->setString(QString());
    EXPECT_EQ(deck.loadedSet(), first);
    translatorOf<StringListTranslator>(keyMaster)->setCurrentIdx(2);
    for (int tick = 0; tick < 3; ++tick)
        deck.idle(); // the first load's countdown
    rig.at<StringTranslator>("LoadAll")->setString(second);
    EXPECT_EQ(deck.loadedSet(), second);
    EXPECT_EQ(rig.text("LoadAll"), "");
    EXPECT_EQ(keyMasterIndex(), 0);
    EXPECT_FALSE(deck.isManualKeyMaster());

    // So does a clear.
    translatorOf<StringListTranslator>(keyMaster)->setCurrentIdx(2);
    rig.at<ActionTriggerTranslator>("ClearDeck")->trigger();
    EXPECT_FALSE(deck.isPlaying());
    EXPECT_FALSE(deck.somethingLoaded());
    EXPECT_EQ(keyMasterIndex(), 0);
}

} // namespace

namespace
{

// A drum deck hidden by its host (the deck filter on, the deck inactive)
// keeps its set and refuses changes until it is shown again.
TEST(ZIRControl, AHiddenDrumDeckKeepsItsSetAndRefusesChanges)
{
    DrumDeckRig rig(1);
    ZIRControl& deck = *rig.deck;
    rig.at<NormalizedFloatTranslator>("Swing")->setValue(0.5f);
    rig.at<NormalizedFloatTranslator>("Pad2/Pitch")->setValue(0.9f);
    rig.at<StringTranslator>("Pad3/Name")->setString(QStringLiteral("Kick"));
    EXPECT_TRUE(deck.activeStateChanged(true));
    deck.setPropertyFilterState(true);
    EXPECT_FALSE(deck.activeStateChanged(false)) << "the filter closes";
    for (int round = 0; round < 3; ++round) {
        (void)deck.activeStateChanged(round % 2 == 0);
        (void)deck.activeStateChanged(false);
    }
    EXPECT_FLOAT_EQ(rig.at<NormalizedFloatTranslator>("Swing")->value(), 0.5f);
    EXPECT_FLOAT_EQ(rig.at<NormalizedFloatTranslator>("Pad2/Pitch")->value(), 0.9f);
    EXPECT_EQ(rig.text("Pad3/Name"), "Kick");
    EXPECT_EQ(rig.text("SetName"), "Drum Deck Set 1");
    rig.at<NormalizedFloatTranslator>("Swing")->setValue(0.25f);
    EXPECT_FLOAT_EQ(rig.at<NormalizedFloatTranslator>("Swing")->value(), 0.5f) << "refused while hidden";
    EXPECT_TRUE(deck.activeStateChanged(true));
    rig.at<NormalizedFloatTranslator>("Swing")->setValue(0.25f);
    EXPECT_FLOAT_EQ(rig.at<NormalizedFloatTranslator>("Swing")->value(), 0.25f);
}

} // namespace
