// What a drum pad does when its properties change, traced by recording
// subclasses of the real drum parts: pattern lengths bracketed by the
// sequencer's copy-bars flag, the lane exchange and its edit flag, pattern
// starts and stops, sample requests and their names, colours, clearing,
// ejecting and the offline render's copy.
#include "drumdeckrecording.h"
#include "drumdecktestsupport.h"

#include "engine/paddecks/zqvantorinstance.h"

#include "playback/sync/syncgroup.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "playback/sync/syncinfo.h"
#include "state/redirectproperty.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/colortranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"
#include "state/translators/zirlanetranslator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using drumdecktest::DrumDeckRig;
using drumdecktest::writeTone;
using namespace drumdecktest::recording;

namespace
{

QByteArray byte(int value)
{
    return QByteArray(1, static_cast<char>(value));
}

QByteArray int32(std::int32_t value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), 4);
}

QByteArray zeroTerminated(const char* text)
{
    return QByteArray(text, static_cast<int>(std::strlen(text)) + 1);
}

Sent data(const char* part, long id, const QByteArray& payload)
{
    return { part, id, payload, false };
}

Sent parameter(const char* part, long index, double value)
{
    return { std::string(part) + ".param", index, QByteArray::number(value, 'g', 7), false };
}

// The trace of what `action` sent, parameters included.
template <class Action> std::vector<Sent> traced(Action&& action)
{
    trace().clear();
    recordParameters() = true;
    action();
    recordParameters() = false;
    return trace();
}

// Only the entries of `part` (data and, with ".param", parameters).
std::vector<Sent> only(const std::vector<Sent>& sent, const std::string& part)
{
    std::vector<Sent> kept;
    for (const Sent& entry : sent) {
        if (entry.part == part)
            kept.push_back(entry);
    }
    return kept;
}

std::string describe(const std::vector<Sent>& sent)
{
    std::string text;
    for (const Sent& entry : sent)
        text += entry.part + " " + std::to_string(entry.id) + " [" + entry.payload.toHex().toStdString() + "]\n";
    return text;
}

struct RecordingRig {
    explicit RecordingRig(int number, const std::function<void(StateMap&)>& before = {})
        : rig((partsMade() = 0, trace().clear(), number), 60.0f, 180.0f, &factory, before)
    {
    }
    ~RecordingRig() { recordParameters() = false; }
    RecordingFactory factory;
    DrumDeckRig rig;
};

// A pattern length set by hand goes to the sequencer between data 146 = 1
// and 146 = 0, so the sequencer fills new bars with copies; a restored length
// goes without the bracket.
TEST(DrumPadPlay, HandMadeLengthsAreBracketedByTheCopyBarsFlagRestoredOnesAreNot)
{
    RecordingRig recording(1);
    DrumDeckRig& rig = recording.rig;
    const std::vector<Sent> byHand = traced([&] { rig.at<StringListTranslator>("Pad2/Steps")->setCurrentIdx(1); });
    const std::vector<Sent> sequencer = only(byHand, "seq1");
    ASSERT_EQ(only(byHand, "seq1.param").size(), 1u) << describe(byHand);
    EXPECT_EQ(only(byHand, "seq1.param").front().id, ZIRSequencer::kSteps1 + 1);
    ASSERT_GE(sequencer.size(), 2u) << describe(byHand);
    EXPECT_EQ(sequencer.front(), data("seq1", ZIRSequencer::kCopyBarsOnLengthen, byte(1)));
    EXPECT_EQ(sequencer.back(), data("seq1", ZIRSequencer::kCopyBarsOnLengthen, byte(0)));
    // The length parameter lies between the two.
    std::size_t first = 0, length = 0, last = 0;
    for (std::size_t i = 0; i < byHand.size(); ++i) {
        if (byHand[i] == data("seq1", ZIRSequencer::kCopyBarsOnLengthen, byte(1)))
            first = i;
        else if (byHand[i].part == "seq1.param" && byHand[i].id == ZIRSequencer::kSteps1 + 1)
            length = i;
        else if (byHand[i] == data("seq1", ZIRSequencer::kCopyBarsOnLengthen, byte(0)))
            last = i;
    }
    EXPECT_LT(first, length);
    EXPECT_LT(length, last);
    EXPECT_EQ(value2QString(rig.deck->liveSequencer(), ZIRSequencer::kSteps1 + 1), "2 Bars");

    // During a set load the length reaches the sequencer unbracketed.
    QTemporaryDir folder;
    QFile set(folder.filePath("kit.jdrumset"));
    const QByteArray content(R"({"info": {"version": ""}, "data": {"ZIR": {"childorder": [], "children": {}}}})");
    ASSERT_TRUE(set.open(QIODevice::WriteOnly) && set.write(content) == content.size());
    set.close();
    rig.at<StringTranslator>("LoadAll")->setString(set.fileName());
    ASSERT_TRUE(rig.deck->inLoad());
    const std::vector<Sent> restored = traced([&] { rig.at<StringListTranslator>("Pad2/Steps")->setCurrentIdx(2); });
    for (const Sent& sent : restored)
        EXPECT_NE(sent.id, ZIRSequencer::kCopyBarsOnLengthen) << describe(restored);
    EXPECT_EQ(value2QString(rig.deck->liveSequencer(), ZIRSequencer::kSteps1 + 1), "4 Bars");
}

// A lane edit raises the sequencer's lane-edit flag (data 147) and sends the
// 1024-byte lane; the flag drops on the first tick more than 2 s after the
// last edit. A lane the sequencer changed is not sent back.
TEST(DrumPadPlay, LaneEditsHoldTheEditFlagUntilTwoSecondsAfterTheLast)
{
    RecordingRig recording(1);
    DrumDeckRig& rig = recording.rig;
    ZIRPadControl& pad = *rig.deck->pads()[2];
    const ulvo::refptr<Property> lane2 = rig.property("Pad3/Lane2");
    ASSERT_TRUE(lane2);
    std::vector<char> steps(1024, 0);
    steps[0] = 1; // step 1 on
    steps[4] = 100;
    const long laneId = ZIRPadControl::laneData(2, 1);
    EXPECT_EQ(laneId, 96);

    pad.timeUpdate(10.0, 0.035, nullptr);
    std::vector<Sent> sent
        = traced([&] { (void)lane2->replace(ZIRLaneTranslator::createInitialState(steps.data()), true); });
    ASSERT_EQ(only(sent, "seq1").size(), 2u) << describe(sent);
    EXPECT_EQ(only(sent, "seq1")[0], data("seq1", ZIRSequencer::kFreezeBarReport, byte(1)));
    EXPECT_EQ(only(sent, "seq1")[1], data("seq1", laneId, QByteArray(steps.data(), 1024)));
    EXPECT_TRUE(pad.laneEditPending());

    // A second edit 1.5 s later keeps the flag up until 2 s after it.
    steps[8] = 1;
    pad.timeUpdate(11.5, 0.035, nullptr);
    (void)lane2->replace(ZIRLaneTranslator::createInitialState(steps.data()), true);
    struct Tick {
        double time;
        bool drops;
    };
    for (const Tick tick : { Tick { 12.1, false }, Tick { 13.4, false }, Tick { 13.5, false }, Tick { 13.6, true },
             Tick { 14.0, false } }) {
        sent = traced([&] { pad.timeUpdate(tick.time, 0.035, nullptr); });
        if (tick.drops) {
            EXPECT_EQ(sent, (std::vector<Sent> { data("seq1", ZIRSequencer::kFreezeBarReport, byte(0)) })) << tick.time;
        } else {
            EXPECT_TRUE(sent.empty()) << tick.time << "\n" << describe(sent);
        }
    }

    // A lane block of another size raises the flag only.
    sent = traced([&] { (void)lane2->replace(State(ZIRLaneTranslator::kStateType, 100), true); });
    EXPECT_EQ(only(sent, "seq1"), (std::vector<Sent> { data("seq1", ZIRSequencer::kFreezeBarReport, byte(1)) }));
    pad.timeUpdate(20.0, 0.035, nullptr);

    // The sequencer's own change (here a clear of the pattern) reaches the
    // lane and is not sent back; the flag still drops 2 s later.
    (void)lane2->replace(ZIRLaneTranslator::createInitialState(steps.data()), true);
    ASSERT_NE(QByteArray(lane2->state().data(), 1024), QByteArray(1024, 0));
    pad.timeUpdate(30.0, 0.035, nullptr);
    const std::int32_t pattern = 2;
    (void)rig.deck->liveSequencer()->setData(ZIRSequencer::kClearPattern, &pattern, 4);
    sent = traced([&] { rig.deck->liveSequencer()->idle(); });
    for (const Sent& entry : only(sent, "seq1")) {
        EXPECT_NE(entry.id, laneId) << describe(sent);
        EXPECT_NE(entry.id, ZIRSequencer::kFreezeBarReport) << describe(sent);
    }
    long size = 0;
    const char* cleared = rig.deck->liveSequencer()->getData(laneId, size);
    ASSERT_EQ(size, 1024);
    EXPECT_EQ(QByteArray(lane2->state().data(), lane2->state().size()), QByteArray(cleared, 1024));
    EXPECT_EQ(lane2->state().data()[0], 0) << "step 1 is off";
    EXPECT_TRUE(pad.laneEditPending());
    sent = traced([&] { pad.timeUpdate(32.1, 0.035, nullptr); });
    EXPECT_EQ(sent, (std::vector<Sent> { data("seq1", ZIRSequencer::kFreezeBarReport, byte(0)) }));
}

// "PlayPattern" in the two pattern trigger modes: Toggle starts on a press
// and stops quantised on a press while the pattern plays; Hold starts on a
// press and stops quantised on the release.
TEST(DrumPadPlay, PatternTriggerModesStartAndStopThePattern)
{
    RecordingRig recording(1);
    DrumDeckRig& rig = recording.rig;
    qkDSP* const sequencer = rig.deck->liveSequencer();
    ASSERT_TRUE(sequencer);
    const auto playing
        = [&](int pattern, bool on) { sequencer->setParameter(ZIRSequencer::kPlaying1 + pattern, on ? 1.0f : 0.0f); };
    const ulvo::refptr<ActionHoldTranslator> play = rig.at<ActionHoldTranslator>("Pad4/PlayPattern");
    ASSERT_TRUE(play);
    const double pattern4 = static_cast<double>(3.0f / 7.0f);
    struct Row {
        int mode; // 0 Toggle, 1 Hold
        bool patternPlays;
        bool press;
        std::vector<Sent> sent; // the sequencer's parameters
    };
    const Row rows[] = {
        { 0, false, true,
            { parameter("seq1", ZIRSequencer::kCurrentPattern, pattern4),
                parameter("seq1", ZIRSequencer::kPlay, 1.0) } },
        { 0, false, false, {} },
        { 0, true, true, { parameter("seq1", ZIRSequencer::kStopQuantized, 1.0) } },
        { 0, true, false, {} },
        { 1, false, true,
            { parameter("seq1", ZIRSequencer::kCurrentPattern, pattern4),
                parameter("seq1", ZIRSequencer::kPlay, 1.0) } },
        { 1, true, true, {} },
        { 1, true, false, { parameter("seq1", ZIRSequencer::kStopQuantized, 1.0) } },
        { 1, false, false, {} },
    };
    for (const Row& row : rows) {
        // Choosing "Hold" stops the sequencer (every pad does so).
        sequencer->setParameter(ZIRSequencer::kPlay, 1.0f);
        rig.at<StringListTranslator>("PatternTriggerMode")->setCurrentIdx(row.mode);
        EXPECT_EQ(rig.deck->pads()[3]->patternTriggerMode(), row.mode);
        if (row.mode == 1) {
            EXPECT_FLOAT_EQ(sequencer->getParameter(ZIRSequencer::kPlay), 0.0f);
        }
        sequencer->setParameter(ZIRSequencer::kPlay, 0.0f);
        playing(3, row.patternPlays);
        if (!row.press)
            play->toggle(true);
        const std::vector<Sent> sent = traced([&] { play->toggle(row.press); });
        EXPECT_EQ(only(sent, "seq1.param"), row.sent)
            << "mode " << row.mode << " plays " << row.patternPlays << " press " << row.press << "\n"
            << describe(sent);
        play->toggle(false);
        playing(3, false);
    }
    (void)pattern4;
}

// A requested sample is taken when the drum module holds exactly that path:
// the pad's name from the file name, the default pitch, level and decay, the
// scheme's colour unless one was chosen; a refused one flashes and clears
// the request.
TEST(DrumPadPlay, ASampleIsTakenWhenTheDrumModuleHoldsItsPath)
{
    QTemporaryDir folder;
    const QString imported = folder.filePath("Imported");
    DrumDeckRig rig(1, 60.0f, 180.0f, nullptr, [&](StateMap& map) {
        map.registerProperty("/Client/Locations/ImportedAudioPath",
            StringTranslator::createInitialState(imported.toStdString(), false), true);
    });
    const ulvo::refptr<Property> schemeColour = rig.map->registerProperty(
        "/Scheme/Decks/DrumDeck/PadArea/Pad/Color2", ColorTranslator::createInitialState(QColor("#ff8000")), true);
    struct Row {
        const char* file;
        const char* name;
    };
    for (const Row& row : { Row { "kick.wav", "kick" }, Row { "my.loop.wav", "my.loop" }, Row { "noext", "noext" },
             Row { "kick.", "kick" } }) {
        const QString path = folder.filePath(row.file);
        ASSERT_TRUE(writeTone(path, 4410, 44100));
        // The sound settings go back to the drum module's defaults even over another sample.
        rig.at<NormalizedFloatTranslator>("Pad2/Pitch")->setValue(0.9f);
        rig.at<NormalizedFloatTranslator>("Pad2/Level")->setValue(0.2f);
        rig.at<NormalizedFloatTranslator>("Pad2/Decay")->setValue(0.3f);
        rig.at<StringTranslator>("Pad2/NewSamplePath")->setString(path);
        EXPECT_EQ(rig.text("Pad2/Name"), row.name) << row.file;
        EXPECT_EQ(rig.text("Pad2/SamplePath"), path);
        EXPECT_EQ(rig.text("Pad2/SamplePathFull"), path);
        EXPECT_EQ(rig.text("Pad2/NewSamplePath"), path) << "an accepted request keeps its text";
        EXPECT_TRUE(rig.at<TwoStateTranslator>("Pad2/SampleLoaded")->state());
        EXPECT_TRUE(rig.deck->pads()[1]->somethingLoaded());
        EXPECT_TRUE(rig.at<TwoStateTranslator>("Pad2/Mute")->editable());
        EXPECT_FLOAT_EQ(rig.at<NormalizedFloatTranslator>("Pad2/Pitch")->value(), 0.5f);
        EXPECT_FLOAT_EQ(rig.at<NormalizedFloatTranslator>("Pad2/Level")->value(), 0.501187f);
        EXPECT_FLOAT_EQ(rig.at<NormalizedFloatTranslator>("Pad2/Decay")->value(), 1.0f);
        EXPECT_EQ(rig.at<ColorTranslator>("Pad2/PadColor")->color(), QColor("#ff8000"));
    }
    // A colour the user chose stays; opaque black counts as unset.
    rig.at<ColorTranslator>("Pad2/PadColor")->setColor(QColor("#123456"));
    rig.at<StringTranslator>("Pad2/NewSamplePath")->setString(folder.filePath("kick.wav"));
    EXPECT_EQ(rig.at<ColorTranslator>("Pad2/PadColor")->color(), QColor("#123456"));
    rig.at<ColorTranslator>("Pad2/PadColor")->setColor(QColor("#000000"));
    rig.at<StringTranslator>("Pad2/NewSamplePath")->setString(folder.filePath("my.loop.wav"));
    EXPECT_EQ(rig.at<ColorTranslator>("Pad2/PadColor")->color(), QColor("#ff8000"));

    // Refused: a missing file, a file that is no audio, a sample longer than 30 s.
    QFile text(folder.filePath("notes.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly) && text.write("not audio") > 0);
    text.close();
    ASSERT_TRUE(writeTone(folder.filePath("long.wav"), 8000 * 31, 8000));
    for (const char* refused : { "missing.wav", "notes.wav", "long.wav" }) {
        rig.at<StringTranslator>("Pad2/NewSamplePath")->setString(QString());
        rig.at<StringTranslator>("Pad5/NewSamplePath")->setString(folder.filePath(refused));
        EXPECT_TRUE(rig.at<ActionTriggerTranslator>("Pad5/RejectedContentFlash")->state()) << refused;
        rig.at<ActionTriggerTranslator>("Pad5/RejectedContentFlash")->toggle(false);
        EXPECT_EQ(rig.text("Pad5/NewSamplePath"), "") << refused;
        EXPECT_EQ(rig.text("Pad5/SamplePath"), "") << refused;
        EXPECT_FALSE(rig.at<TwoStateTranslator>("Pad5/SampleLoaded")->state()) << refused;
        EXPECT_EQ(rig.text("Pad5/Name"), "Pad 5") << refused;
        EXPECT_FALSE(rig.at<TwoStateTranslator>("Pad5/Mute")->editable()) << refused;
    }
    // An empty request changes nothing.
    rig.at<StringTranslator>("Pad2/NewSamplePath")->setString(QString());
    EXPECT_EQ(rig.text("Pad2/SamplePath"), folder.filePath("my.loop.wav"));

    // A restored path the drum module refuses is cleared; "SamplePathFull" keeps it, expanded.
    rig.at<StringTranslator>("Pad6/SamplePath")->setString("$ImportedAudio/DrumDeck/gone.wav");
    EXPECT_EQ(rig.text("Pad6/SamplePath"), "");
    EXPECT_FALSE(rig.at<TwoStateTranslator>("Pad6/SampleLoaded")->state());
    EXPECT_EQ(rig.text("Pad6/Name"), "Pad 6");
    EXPECT_EQ(rig.at<ColorTranslator>("Pad6/PadColor")->color(), ZIRPadControl::kInitPadColor);
    EXPECT_EQ(rig.text("Pad6/SamplePathFull"), imported + "/DrumDeck/gone.wav");
    // Only a leading token is the imported-audio folder.
    ASSERT_TRUE(QDir().mkpath(imported + "/DrumDeck"));
    ASSERT_TRUE(writeTone(imported + "/DrumDeck/snare.wav", 4410, 44100));
    rig.at<StringTranslator>("Pad6/SamplePath")->setString("$ImportedAudio/DrumDeck/snare.wav");
    EXPECT_EQ(rig.text("Pad6/SamplePathFull"), imported + "/DrumDeck/snare.wav");
    const QString later = folder.filePath("x/$ImportedAudio/DrumDeck/snare.wav");
    rig.at<StringTranslator>("Pad7/SamplePath")->setString(later);
    EXPECT_EQ(rig.text("Pad7/SamplePathFull"), later);
}

// "ClearPattern" clears the pattern in the sequencer, names it afresh (which
// reaches the offline sequencer) and makes it one bar long; "Eject" keeps the
// pattern's lanes and unloads the sample; a reset empties the lanes too.
TEST(DrumPadPlay, ClearPatternEjectAndResetTraces)
{
    QTemporaryDir folder;
    RecordingRig recording(1);
    DrumDeckRig& rig = recording.rig;
    rig.at<StringListTranslator>("Pad2/Steps")->setCurrentIdx(2);
    rig.at<StringTranslator>("Pad2/PatternName")->setString("Verse");
    std::vector<Sent> sent = traced([&] { rig.at<ActionTriggerTranslator>("Pad2/ClearPattern")->toggle(true); });
    const std::vector<Sent> sequencer = only(sent, "seq1");
    ASSERT_FALSE(sequencer.empty());
    EXPECT_EQ(sequencer.front(), data("seq1", ZIRSequencer::kClearPattern, int32(1))) << describe(sent);
    EXPECT_EQ(only(sent, "seq2"),
        (std::vector<Sent> { data("seq2", ZIRSequencer::kPatternName + 1, zeroTerminated("Pattern 2")) }));
    EXPECT_EQ(rig.text("Pad2/PatternName"), "Pattern 2");
    EXPECT_EQ(rig.text("Pad2/Steps"), "1 Bar");
    EXPECT_FALSE(rig.at<ActionTriggerTranslator>("Pad2/ClearPattern")->state()) << "released";

    // Eject keeps the lanes and unloads pad 3's sample (data 26 = 2).
    ASSERT_TRUE(writeTone(folder.filePath("kick.wav"), 4410, 44100));
    rig.at<StringTranslator>("Pad3/NewSamplePath")->setString(folder.filePath("kick.wav"));
    ASSERT_TRUE(rig.at<TwoStateTranslator>("Pad3/SampleLoaded")->state());
    std::vector<char> steps(1024, 0);
    steps[0] = 1;
    (void)rig.property("Pad3/Lane1")->replace(ZIRLaneTranslator::createInitialState(steps.data()), true);
    rig.at<StringTranslator>("Pad3/PatternName")->setString("Fill");
    sent = traced([&] { rig.at<ActionTriggerTranslator>("Pad3/Eject")->toggle(true); });
    EXPECT_EQ(only(sent, "drums1").back(), data("drums1", DrumModule::kStopPad, int32(2))) << describe(sent);
    EXPECT_EQ(rig.text("Pad3/Name"), "Pad 3");
    EXPECT_EQ(rig.text("Pad3/PatternName"), "Pattern 3");
    EXPECT_EQ(rig.text("Pad3/SamplePath"), "");
    EXPECT_FALSE(rig.deck->pads()[2]->somethingLoaded());
    EXPECT_EQ(rig.at<ColorTranslator>("Pad3/PadColor")->color(), ZIRPadControl::kInitPadColor);
    EXPECT_FALSE(rig.at<ActionTriggerTranslator>("Pad3/Eject")->state());
    EXPECT_EQ(QByteArray(rig.property("Pad3/Lane1")->state().data(), 1024), QByteArray(steps.data(), 1024));
    // A reset empties them, and the empty lanes reach the sequencer.
    sent = traced([&] { rig.deck->pads()[2]->setToDefaultIfPossible(true); });
    EXPECT_EQ(QByteArray(rig.property("Pad3/Lane1")->state().data(), 1024), QByteArray(1024, 0));
    EXPECT_TRUE(std::count(sent.begin(), sent.end(), data("seq1", ZIRSequencer::kLaneData + 16, QByteArray(1024, 0))))
        << describe(sent);
    long size = 0;
    const char* lane = rig.deck->liveSequencer()->getData(ZIRSequencer::kLaneData + 16, size);
    ASSERT_EQ(size, 1024);
    EXPECT_EQ(QByteArray(lane, 1024), QByteArray(1024, 0));
}

// The offline render copies pattern p, every pad's sample and sound and the
// groove to the offline patch in a fixed order, then asks for pattern p
// (data 149); while a render runs the request waits and nothing is copied.
TEST(DrumPadPlay, TheOfflineRenderCopiesInOrderThenStartsThePattern)
{
    RecordingRig recording(1);
    DrumDeckRig& rig = recording.rig;
    const ulvo::refptr<ActionTriggerTranslator> render = rig.at<ActionTriggerTranslator>("Pad4/OfflineRenderPattern");
    ASSERT_TRUE(render);
    renderBusy() = true;
    std::vector<Sent> sent = traced([&] { render->toggle(true); });
    renderBusy() = false;
    EXPECT_TRUE(only(sent, "seq2").empty() && only(sent, "drums2").empty()) << describe(sent);
    EXPECT_TRUE(render->state()) << "the request stays";
    render->toggle(false);

    sent = traced([&] { render->toggle(true); });
    std::vector<std::pair<std::string, long>> order;
    for (const Sent& entry : sent) {
        if (entry.part.rfind("seq2", 0) == 0 || entry.part.rfind("drums2", 0) == 0)
            order.emplace_back(entry.part, entry.id);
    }
    std::vector<std::pair<std::string, long>> expected;
    for (int lane = 0; lane < 8; ++lane) {
        expected.emplace_back("seq2", ZIRPadControl::laneData(3, lane));
        expected.emplace_back("seq2.param", ZIRSequencer::kMute1 + lane);
    }
    for (int pad = 0; pad < 8; ++pad) {
        expected.emplace_back("drums2", ZIRPadControl::kSampleData + 15 * pad);
        for (int offset :
            { ZIRPadControl::kPitch, ZIRPadControl::kLevel, ZIRPadControl::kDecay, ZIRPadControl::kMuteGroup })
            expected.emplace_back("drums2.param", ZIRPadControl::drumParameter(pad, offset));
    }
    expected.emplace_back("seq2.param", ZIRSequencer::kSteps1 + 3);
    expected.emplace_back("seq2.param", ZIRSequencer::kGrooveDepth);
    expected.emplace_back("seq2", ZIRSequencer::kRenderPattern);
    // The parts' own reactions (the render's progress) come after the request.
    ASSERT_GE(order.size(), expected.size()) << describe(sent);
    order.resize(expected.size());
    EXPECT_EQ(order, expected) << describe(sent);
    for (const Sent& entry : sent) {
        if (entry.part == "seq2" && entry.id == ZIRSequencer::kRenderPattern) {
            EXPECT_EQ(entry.payload, int32(3));
        }
    }
    EXPECT_FALSE(render->state()) << "released";
}

// Colours: "PatternColor" from the scheme as "PatternActive" and
// "PatternHasSteps" select it; "CombinedPadColor" follows "Mute"; the deck's
// current and pending patterns light and flash their pads.
TEST(DrumPadPlay, PatternColoursFollowTheSchemeAndTheDeck)
{
    DrumDeckRig rig(1);
    const auto scheme = [&](const char* leaf, const char* colour) {
        return rig.map->registerProperty(std::string("/Scheme/Decks/DrumDeck/PadArea/Pad/") + leaf,
            ColorTranslator::createInitialState(QColor(colour)), true);
    };
    const ulvo::refptr<Property> muted = scheme("Muted", "#101010");
    const ulvo::refptr<Property> patternColour = scheme("Pattern", "#202020");
    const ulvo::refptr<Property> activeColour = scheme("PatternActive", "#303030");
    const auto colourOf = [&](int pad) {
        return rig.at<ColorTranslator>("Pad" + std::to_string(pad) + "/PatternColor")->color().name();
    };
    // Pad 1 is the current pattern at the start; pad 2 is neither active nor filled.
    rig.at<StringListTranslator>("CurrentPattern")->setCurrentIdx(1);
    EXPECT_TRUE(rig.at<TwoStateTranslator>("Pad2/PatternActive")->state());
    EXPECT_FALSE(rig.at<TwoStateTranslator>("Pad1/PatternActive")->state());
    EXPECT_EQ(colourOf(2), "#303030");
    EXPECT_EQ(colourOf(1), "#101010");
    // A scheme colour not selected now leaves the pattern colour alone.
    translatorOf<ColorTranslator>(patternColour)->setColor(QColor("#222222"));
    EXPECT_EQ(colourOf(2), "#303030");
    translatorOf<ColorTranslator>(activeColour)->setColor(QColor("#333333"));
    EXPECT_EQ(colourOf(2), "#333333");
    translatorOf<ColorTranslator>(muted)->setColor(QColor("#111111"));
    EXPECT_EQ(colourOf(1), "#111111");
    // A step makes pad 1's pattern "Pattern" coloured.
    std::vector<char> steps(1024, 0);
    steps[0] = 1;
    (void)rig.property("Pad1/Lane1")->replace(ZIRLaneTranslator::createInitialState(steps.data()), true);
    EXPECT_TRUE(rig.at<TwoStateTranslator>("Pad1/PatternHasSteps")->state());
    EXPECT_EQ(colourOf(1), "#222222");

    // Pending pattern "3" flashes pad 3 only; "None" flashes none.
    rig.at<StringListTranslator>("PendingPattern")->setCurrentIdx(3);
    EXPECT_TRUE(rig.at<TwoStateTranslator>("Pad3/PatternActive")->flashing());
    EXPECT_FALSE(rig.at<TwoStateTranslator>("Pad2/PatternActive")->flashing());
    rig.at<StringListTranslator>("PendingPattern")->setCurrentIdx(0);
    EXPECT_FALSE(rig.at<TwoStateTranslator>("Pad3/PatternActive")->flashing());

    // "CombinedPadColor" is the scheme's muted colour while muted, else the pad's colour.
    const auto combined = [&] {
        const ulvo::refptr<RedirectProperty> redirect = rig.map->getRedirectProperty(rig.path("Pad4/CombinedPadColor"));
        const ulvo::refptr<Property> to = redirect ? redirect->target() : ulvo::refptr<Property>();
        return to ? to->path() : std::string();
    };
    rig.at<TwoStateTranslator>("Pad4/Mute")->setEditable(true);
    rig.at<TwoStateTranslator>("Pad4/Mute")->toggle(true);
    EXPECT_EQ(combined(), "/Scheme/Decks/DrumDeck/PadArea/Pad/Muted");
    rig.at<TwoStateTranslator>("Pad4/Mute")->toggle(false);
    EXPECT_EQ(combined(), rig.path("Pad4/PadColor"));
}

// "LoadSomething" loads a "*.wav" of the automatic-test folder in the home
// folder; a single file is always the one loaded; no folder, no load.
TEST(DrumPadPlay, LoadSomethingTakesTheAutomaticTestFoldersWave)
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    {
        DrumDeckRig rig(1);
        rig.at<ActionTriggerTranslator>("Pad1/LoadSomething")->toggle(true);
        EXPECT_EQ(rig.text("Pad1/SamplePath"), "");
        EXPECT_FALSE(rig.at<ActionTriggerTranslator>("Pad1/LoadSomething")->state());
        const QString folder = home.path() + ZIRPadControl::kAutoTestFolder;
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(writeTone(folder + "/only.wav", 4410, 44100));
        QFile other(folder + "/readme.txt");
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.close();
        for (int round = 0; round < 3; ++round) {
            rig.at<ActionTriggerTranslator>("Pad1/LoadSomething")->toggle(true);
            EXPECT_EQ(rig.text("Pad1/SamplePath"), folder + "/only.wav");
            EXPECT_EQ(rig.text("Pad1/Name"), "only");
        }
    }
    qputenv("HOME", oldHome);
}

// A Toggle-mode start with the sequencer stopped and no other synced deck
// (here: no sync control at all) starts the pattern from beat 0 of the
// deck's sync group; a Hold-mode start does not move the phase.
TEST(DrumPadPlay, AToggleStartAloneResetsThePhaseToTheBar)
{
    DrumDeckRig rig(1);
    ZqVantorInstance& instance = *rig.deck->zqInstance();
    const ulvo::refptr<ulvo::SyncGroup> group(new ulvo::SyncGroup);
    instance.setParentGroup(group);
    group->setMaster(ulvo::refptr<ulvo::Syncable>(&instance));
    group->publishOccupancy();
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.setMaxFrames(512);
    stream.setNumInputChannels(2);
    stream.setNumOutputChannels(2);
    ASSERT_TRUE(instance.resetBlock(&stream));
    instance.setBeatsPerMinute(120.0);
    instance.setMasterPhaseStopped(false);
    const ulvo::refptr<ulvo::SyncInfo>& info = group->syncInfo();
    // The instance leads the group block by block.
    const auto block = [&] {
        group->updateSync(512, 44100.0f);
        group->updatePostAudioSync(512);
    };
    struct Row {
        int mode;
        bool reset;
    };
    for (const Row row : { Row { 1, false }, Row { 0, true } }) {
        rig.at<StringListTranslator>("PatternTriggerMode")->setCurrentIdx(row.mode);
        rig.deck->liveSequencer()->setParameter(ZIRSequencer::kPlay, 0.0f);
        for (int n = 0; n < 200; ++n)
            block();
        const double before = info->getCurrentBeat();
        ASSERT_GT(before, 1.0);
        rig.at<ActionHoldTranslator>("Pad3/PlayPattern")->toggle(true);
        rig.at<ActionHoldTranslator>("Pad3/PlayPattern")->toggle(false);
        EXPECT_GT(rig.deck->liveSequencer()->getParameter(ZIRSequencer::kPlay), 0.5f) << row.mode;
        // The group hands a requested reset to its master in its next block.
        block();
        if (row.reset)
            EXPECT_LT(info->getCurrentBeat(), 0.05) << "from the bar";
        else
            EXPECT_GT(info->getCurrentBeat(), before) << "the phase runs on";
    }
    group->removeMasterIfIsMaster(ulvo::refptr<ulvo::Syncable>(&instance));
    instance.setParentGroup({});
}

} // namespace
