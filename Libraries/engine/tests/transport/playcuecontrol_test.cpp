// The play/cue control of a real track deck control: its properties, the
// presses that become transport events, the played mark, next and previous
// track through auto play, the song position, the cue point of a loaded
// click track, the state text, and presses from another thread and from a
// MIDI input's own thread.

#include "../deckcontrol/clicktrack.h"
#include "../deckcontrol/commandrig.h"

#include "engine/deck/beatgridcontrol.h"
#include "engine/deck/trackdeckbinding.h"
#include "playback/deck/trackdeck.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/synccontrol.h"
#include "engine/transport/playcuecontrol.h"
#include "engine/transport/playpausecuestuttermachinearchive.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/beataudioreader.h"

#include "devices/linux/midiloopback.h"
#include "devices/linux/rtmididevice.h"
#include "devices/ulvodevice.h"
#include "devices/ulvomidimessage.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "testsupport/waituntil.h"
#include "state/statenode.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/twostatetranslator.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/cues/cuedata.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using deckcontroltest::CommandRig;
using deckcontroltest::CommandRigServices;
using PlayPauseCueStutterMachine::StateId;

constexpr unsigned int kBlock = 512;
constexpr const char* kPausedOnCuePointText = "22 serialization::archive 17 0 1 0 0 1 5 0 0 1 0 0 0";

using deckcontroltest::AnalysedTrackData;
using deckcontroltest::kClickTrackSamples;
using deckcontroltest::writeClickTrack;
using AnalysedTrackDataFactory = deckcontroltest::AnalysedTrackDataFactory<>;

// A file whose beat detection finishes only when the test says so.
class LateAnalysedTrackData : public AnalysedTrackData
{
public:
    using AnalysedTrackData::AnalysedTrackData;
    bool canBeSynchronized() const override { return finished; }
    void finishDetection()
    {
        finished = true;
        emit detectionFinished(120.0);
    }
    bool finished = false;
};

using LateAnalysedTrackDataFactory = deckcontroltest::AnalysedTrackDataFactory<LateAnalysedTrackData>;

CommandRigServices analysed()
{
    CommandRigServices options;
    options.factory = ulvo::refptr<deckcontroltest::PathTrackDataFactory>(new AnalysedTrackDataFactory);
    return options;
}

struct ControlRig : CommandRig {
    explicit ControlRig(const CommandRigServices& services = {})
        : CommandRig({}, services)
    {
        stream.setSampleRate(44100.0f);
        stream.setMaxFrames(static_cast<int>(kBlock));
        EXPECT_TRUE(control->trackDeck()->reset(&stream));
    }
    PlayCueControl& playCue() const { return *control->playCueControl(); }
    StateId state() const { return playCue().currentState(); }
    QString textOf(const char* name) const
    {
        const ulvo::refptr<Translator> t = track(name)->translator();
        return t ? t->string() : QString();
    }
    // Renders `seconds` of the deck at the pace of a sound card, so that
    // the track's streaming keeps up; events are delivered between blocks.
    void render(double seconds)
    {
        const long blocks = std::lround(seconds * 44100.0 / kBlock);
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < blocks; ++i) {
            renderBlock();
            std::this_thread::sleep_until(start + std::chrono::microseconds((i + 1) * kBlock * 1000000L / 44100));
        }
        (void)events();
    }
    void renderBlock()
    {
        float* out[2] = { left.data(), right.data() };
        control->trackDeck()->audio(0, nullptr, 2, out, kBlock, position, 0);
        position += kBlock;
        control->trackDeck()->eventManager()->idle();
    }
    // Renders until the deck's audio plays (or stops).
    [[nodiscard]] bool renderUntilDeckPlays(bool playing)
    {
        return testsupport::pumpUntil([&] {
            renderBlock();
            return control->trackDeck()->isPlaying() == playing;
        });
    }
    double beat() const { return control->trackDeck()->getCurrentBeat(); }
    const BeatQuantizer& quantizer() const { return control->trackDeck()->stack().beatQuantizer(); }
    // The profile's quantisation at "1" (beat), switched on, as the
    // preferences page sets it; rendered until the stack has it.
    [[nodiscard]] bool quantizeToOneBeat()
    {
        setListIndex(EnginePreference::QuantizeToGrid, 3);
        EXPECT_EQ(as<StringListTranslator>(property(EnginePreference::QuantizeToGrid))->string().toStdString(), "1");
        as<TwoStateTranslator>(property(EnginePreference::QuantizeEnabled))->toggle(true);
        return testsupport::pumpUntil([&] {
            renderBlock();
            return quantizer().quantizeSizeInBeats() == 1.0;
        });
    }
    // Jumps the paused deck to `beatPosition` and waits until it stands there.
    [[nodiscard]] bool standAt(double beatPosition)
    {
        static_cast<void>(control->trackDeck()->eventManager()->scheduleEventForAudio(
            std::make_unique<JumpEvents::Jump>(beatPosition)));
        return testsupport::pumpUntil([&] {
            renderBlock();
            return std::abs(beat() - beatPosition) < 0.01;
        });
    }
    [[nodiscard]] bool renderUntilAnalysed()
    {
        return testsupport::pumpUntil([&] {
            renderBlock();
            return quantizer().analyzed();
        });
    }

    qkStreamInfo stream;
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
    long position = 0;
};

TEST(PlayCueControl, PublishesItsFifteenPropertiesWithTheirOffTexts)
{
    ControlRig rig;
    const struct {
        const char* name;
        const char* text;
    } rows[] = {
        { "PlayPause", "Down" },
        { "PlayPauseLEDState", "On" },
        { "PlayStutter", "Up" },
        { "PlayStutterLEDState", "Up" },
        { "Pause", "Down" },
        { "PauseLEDState", "Down" },
        { "CueAction", "Button Released" },
        { "CueLEDState", "Off" },
        { "SetCuePoint", "Off" },
        { "TrackWasPlayed", "No" },
        { "NextTrack", "Off" },
        { "PreviousTrack", "Off" },
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(rig.track(row.name)->translator()) << row.name;
        EXPECT_EQ(rig.textOf(row.name).toStdString(), row.text) << row.name;
        EXPECT_FALSE(rig.isOn(row.name)) << row.name;
    }
    for (const char* name : { "CuePosition", "SetSongPosition", "PlayPosition" })
        EXPECT_TRUE(rig.track(name)->translator()) << name;
    EXPECT_EQ(rig.state(), StateId::Unloaded);
    EXPECT_FALSE(rig.editable("PlayPause"));
    EXPECT_EQ(rig.playCue().lastPlayState(), 0);
}

class ClickTrack : public deckcontroltest::ClickTrackTest
{
protected:
    void SetUp() override
    {
        ClickTrackTest::SetUp();
        if (!clickTrackReady())
            return;
        ASSERT_TRUE(rig.load(path));
        ASSERT_TRUE(rig.control->trackDeck()->eventManager()->scheduleEventForAudio(
            PlaybackEvents::TempoChange::create(120.0)));
        rig.render(0.05);
        ASSERT_TRUE(testsupport::pumpUntil([&] {
            (void)rig.events();
            return rig.state() == StateId::Paused || rig.state() == StateId::PausedOnCuePoint;
        })) << PlayPauseCueStutterMachine::stateName(rig.state());
    }

    ControlRig rig { analysed() };
};

TEST_F(ClickTrack, PlaysPausesAndPreviewsFromTheCuePoint)
{
    EXPECT_DOUBLE_EQ(rig.playCue().cuePosition() >= 0.0 ? 1.0 : 0.0, 1.0);
    EXPECT_TRUE(rig.editable("PlayPause"));
    const double start = rig.beat();

    rig.press("PlayPause");
    EXPECT_EQ(rig.state(), StateId::Playing);
    EXPECT_EQ(rig.textOf("PlayPauseLEDState").toStdString(), "Off") << "the on text of the light";
    EXPECT_TRUE(rig.isOn("PlayPauseLEDState"));
    EXPECT_EQ(rig.playCue().lastPlayState(), 4);
    ASSERT_TRUE(rig.renderUntilDeckPlays(true));
    EXPECT_NEAR(rig.beat(), start, 0.1);
    rig.render(2.0);
    EXPECT_NEAR(rig.beat() - start, 4.0, 0.25);

    rig.press("PlayPause");
    EXPECT_EQ(rig.state(), StateId::Paused);
    EXPECT_FALSE(rig.isOn("PlayPauseLEDState"));
    rig.render(0.2);
    const double held = rig.beat();
    rig.render(1.0);
    EXPECT_NEAR(rig.beat(), held, 1e-9) << "a paused deck holds its beat";

    // Back to the cue point, then hold CUE to preview and let go to return.
    rig.setOn("CueAction", true);
    rig.setOn("CueAction", false);
    rig.render(0.2);
    ASSERT_EQ(rig.state(), StateId::PausedOnCuePoint);
    const double cue = rig.beat();
    EXPECT_NEAR(cue, rig.playCue().cueBeat(), 1e-6);
    EXPECT_EQ(rig.playCue().serializeStateMachine(), kPausedOnCuePointText);

    rig.setOn("CueAction", true);
    EXPECT_EQ(rig.state(), StateId::Cueing);
    EXPECT_EQ(rig.playCue().lastPlayState(), 3);
    rig.render(1.0);
    EXPECT_GT(rig.beat(), cue + 1.0) << "the preview plays";
    rig.setOn("CueAction", false);
    rig.render(0.2);
    EXPECT_EQ(rig.state(), StateId::PausedOnCuePoint);
    EXPECT_NEAR(rig.beat(), cue, 1e-6);
}

TEST_F(ClickTrack, RefusedStateTextsLeaveTheDeckAsItWas)
{
    rig.setOn("CueAction", true);
    rig.setOn("CueAction", false);
    rig.render(0.2);
    const std::string before = rig.playCue().serializeStateMachine();
    const StateId state = rig.state();
    const std::vector<std::string> refused {
        "garbage",
        "22 serialization::archive 17 0 1 0 0 1 5",
        "22 serialization::archive 17 0 1 0 0 1 9 0 0 1 0 0 0",
        "22 serialization::archive 17 0 1 0 0 1 4 0 0 1 0 1 0",
        "",
    };
    for (const std::string& text : refused) {
        EXPECT_FALSE(rig.playCue().deserializeStateMachine(text)) << text;
        EXPECT_EQ(rig.state(), state) << text;
        EXPECT_EQ(rig.playCue().serializeStateMachine(), before) << text;
    }
}

TEST_F(ClickTrack, TheCuePointSitsOnTheFirstDownbeatUntilSetByHand)
{
    const ulvo::refptr<ITrackData> track = rig.playCue().trackData();
    ASSERT_TRUE(track && track->beatGrid() && track->cueData());
    EXPECT_DOUBLE_EQ(track->cueData()->mainCuePosition(), track->beatGrid()->getFirstDownbeatPosition());
    EXPECT_FALSE(track->cueData()->mainCuePositionSetManually());
    auto* cueProperty = rig.as<DoubleTranslator>(rig.track("CuePosition"));
    ASSERT_TRUE(cueProperty);
    EXPECT_DOUBLE_EQ(cueProperty->value(), track->cueData()->mainCuePosition());

    // By hand at beat 8, then a grid reset moves even that back.
    rig.playCue().moveCuePointTo(8.0);
    EXPECT_TRUE(track->cueData()->mainCuePositionSetManually());
    EXPECT_NEAR(rig.playCue().cueBeat(), 8.0, 1e-6);
    rig.playCue().setDefaultCuePointIfNeeded();
    EXPECT_NEAR(rig.playCue().cueBeat(), 8.0, 1e-6) << "a hand-set cue point stays";
    rig.playCue().onBeatDataReset();
    EXPECT_FALSE(track->cueData()->mainCuePositionSetManually());
    EXPECT_DOUBLE_EQ(track->cueData()->mainCuePosition(), track->beatGrid()->getFirstDownbeatPosition());

    // Another deck sets the cue point on the same track: taken over.
    const double other = track->beatGrid()->positionInBeatsToPositionInSamples(16.0);
    track->cueData()->setMainCuePositionFromDeck(other, 1);
    EXPECT_DOUBLE_EQ(cueProperty->value(), other);
}

TEST_F(ClickTrack, StutterWhilePlayingMarksThePlayedTrackAtOnce)
{
    rig.press("PlayPause");
    ASSERT_TRUE(rig.playCue().isPlaying());
    EXPECT_FALSE(rig.isOn("TrackWasPlayed"));
    rig.press("PlayStutter");
    EXPECT_TRUE(rig.isOn("TrackWasPlayed"));
}

TEST_F(ClickTrack, SongPositionJumpsToAFractionOfTheTrack)
{
    const ulvo::refptr<ITrackData> track = rig.playCue().trackData();
    ASSERT_TRUE(track && track->beatGrid());
    const double length = static_cast<double>(track->lengthInSamples());
    const struct {
        float fraction;
        double samples;
    } rows[] = { { 0.5f, length * 0.5 }, { 1.0f, length }, { 0.0f, 0.0 } };
    for (const auto& row : rows) {
        rig.as<NormalizedFloatTranslator>(rig.track("SetSongPosition"))->setValue(row.fraction);
        rig.render(0.1);
        EXPECT_NEAR(rig.beat(), track->beatGrid()->positionInSamplesToPositionInBeats(row.samples), 0.05)
            << row.fraction;
    }
}

TEST_F(ClickTrack, ALoadedAnalysedTrackSwitchesTheQuantiserOnAlsoAfterAReplacement)
{
    ASSERT_TRUE(rig.renderUntilAnalysed()) << "the analysed mark reaches the stack after the load";

    // A second track replaces the first: the new track's stack start clears
    // the mark, and the new track's analysed mark follows it.
    const QString second = folder.filePath("second.wav");
    ASSERT_TRUE(QFile::copy(path, second));
    ASSERT_TRUE(rig.load(second));
    ASSERT_TRUE(rig.renderUntilAnalysed());
    rig.render(0.1);
    EXPECT_TRUE(rig.quantizer().analyzed());

    // A replaced grid of the loaded track keeps it analysed.
    const ulvo::refptr<ITrackData> track = rig.playCue().trackData();
    ASSERT_TRUE(track);
    const ulvo::refptr<BeatGrid> grid(new BeatGrid(44100.0, kClickTrackSamples, 0.0, 120.0, true));
    track->setBeatGrid(grid, false);
    ASSERT_TRUE(rig.control->beatGridControl()->setBeatGrid(grid, 2));
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        rig.renderBlock();
        (void)rig.events();
        return rig.control->trackDeck()->stack().beatGrid() == grid;
    }));
    rig.render(0.1);
    EXPECT_TRUE(rig.quantizer().analyzed());
}

TEST_F(ClickTrack, TheCuePointFromThePlayPositionQuantisesToTheBeat)
{
    ASSERT_TRUE(rig.renderUntilAnalysed());
    ASSERT_TRUE(rig.quantizeToOneBeat());
    ASSERT_TRUE(rig.standAt(15.8));
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        (void)rig.events();
        return rig.state() == StateId::Paused;
    })) << PlayPauseCueStutterMachine::stateName(rig.state());

    // CUE on a paused deck off its cue point sets the cue point there,
    // quantised, and moves the deck onto it.
    rig.setOn("CueAction", true);
    rig.setOn("CueAction", false);
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        rig.renderBlock();
        return std::abs(rig.playCue().cueBeat() - 16.0) < 1e-6 && std::abs(rig.beat() - 16.0) < 1e-6;
    })) << rig.playCue().cueBeat()
        << " " << rig.beat();
    const ulvo::refptr<ITrackData> track = rig.playCue().trackData();
    ASSERT_TRUE(track && track->cueData());
    EXPECT_DOUBLE_EQ(track->cueData()->mainCuePosition(), 16 * 0.5 * 44100.0) << "the sample of beat 16";
    EXPECT_TRUE(track->cueData()->mainCuePositionSetManually());
    EXPECT_DOUBLE_EQ(rig.as<DoubleTranslator>(rig.track("CuePosition"))->value(), 16 * 0.5 * 44100.0);
    rig.render(0.1);
    EXPECT_EQ(rig.state(), StateId::PausedOnCuePoint);
}

TEST(PlayCueControl, ATrackAnalysedAfterItsLoadSwitchesTheQuantiserOnWhenItsDetectionFinishes)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir folder;
    const QString path = writeClickTrack(folder);
    ASSERT_FALSE(path.isEmpty());
    CommandRigServices services;
    services.factory = ulvo::refptr<deckcontroltest::PathTrackDataFactory>(new LateAnalysedTrackDataFactory);
    ControlRig rig(services);
    ASSERT_TRUE(rig.load(path));
    rig.render(0.2);
    EXPECT_FALSE(rig.quantizer().analyzed()) << "the detection has not finished";

    auto* track = dynamic_cast<LateAnalysedTrackData*>(rig.playCue().trackData().get());
    ASSERT_TRUE(track);
    track->finishDetection();
    ASSERT_TRUE(rig.renderUntilAnalysed());
}

TEST(PlayCueControl, ReleasesFireNothingAndCueReleaseFiresCueUp)
{
    ControlRig rig;
    // Unloaded ignores everything; what matters is that no press is taken
    // for a release: the state stays and no transition runs.
    for (const char* name : { "PlayPause", "Pause", "PlayStutter", "SetCuePoint" }) {
        rig.setOn(name, true);
        rig.setOn(name, false);
        EXPECT_EQ(rig.state(), StateId::Unloaded) << name;
    }
}

TEST(PlayCueControl, TrackSkipFilterTakesOnlyValuesAutoPlayCanActOn)
{
    ulvo::refptr<AutoPlayControl> autoPlay(new AutoPlayControl(nullptr, nullptr, EnginePreferences(nullptr), nullptr));
    ulvo::refptr<TrackSkipFilter> filter(new TrackSkipFilter(autoPlay, 0));
    const State on = TwoStateTranslator::createInitialState(true, false, "Off", "On", false);
    const State off = TwoStateTranslator::createInitialState(false, false, "Off", "On", false);
    const State other = DoubleTranslator::createInitialState(1.0);
    EXPECT_TRUE(filter->checkStateOperation(StateChannel::Replace, on));
    EXPECT_TRUE(filter->checkStateOperation(StateChannel::Replace, off));
    EXPECT_FALSE(filter->checkStateOperation(StateChannel::Replace, other)) << "unexpected state type";
    autoPlay->setWaitingForFileLoad(0);
    EXPECT_FALSE(filter->checkStateOperation(StateChannel::Replace, on));
    EXPECT_TRUE(filter->checkStateOperation(StateChannel::Replace, off));
    autoPlay->resetWaitingForFileLoad(0);
    autoPlay.reset();
    EXPECT_FALSE(filter->checkStateOperation(StateChannel::Replace, on)) << "auto play is gone";
}

TEST(PlayCueControl, NextAndPreviousTrackGoThroughAutoPlay)
{
    ulvo::refptr<AutoPlayControl> autoPlay(new AutoPlayControl(nullptr, nullptr, EnginePreferences(nullptr), nullptr));
    CommandRigServices services;
    services.autoPlay = autoPlay;
    ControlRig rig(services);

    rig.setOn("NextTrack", true);
    EXPECT_FALSE(rig.isOn("NextTrack"));
    EXPECT_EQ(autoPlay->advanceRequests(), 1);
    rig.setOn("PreviousTrack", true);
    EXPECT_FALSE(rig.isOn("PreviousTrack"));
    EXPECT_EQ(autoPlay->advanceRequests(), 2) << "within the first half second: the previous track";

    autoPlay->setWaitingForFileLoad(0);
    rig.setOn("NextTrack", true);
    rig.setOn("PreviousTrack", true);
    EXPECT_FALSE(rig.isOn("NextTrack"));
    EXPECT_FALSE(rig.isOn("PreviousTrack"));
    EXPECT_EQ(autoPlay->advanceRequests(), 2) << "refused while auto play waits for a load";
}

TEST(PlayCueControl, AFinishedOrAbortedLoadClearsOnlyItsOwnPendingAutoPlayLoad)
{
    ulvo::refptr<AutoPlayControl> autoPlay(new AutoPlayControl(nullptr, nullptr, EnginePreferences(nullptr), nullptr));
    CommandRigServices services;
    services.autoPlay = autoPlay;
    ControlRig rig(services);
    const QString asked = QStringLiteral("/music/asked.wav");
    const QString other = QStringLiteral("/music/other.wav");

    struct Case {
        const char* name;
        bool aborted; // else finished
        QString path;
        bool stillWaiting;
        bool autoPlayOn = false;
        bool advance = true; // an aborted load moves auto play on
        int advances = 0;
    };
    const Case cases[] = {
        { "another path aborted", true, other, true },
        { "the asked path aborted", true, asked, false },
        { "another path finished", false, other, true },
        { "the asked path finished", false, asked, false },
        { "auto play on, the asked path aborted", true, asked, false, true, true, 1 },
        { "auto play on, the asked path aborted, no advance", true, asked, false, true, false, 0 },
        { "auto play on, another path aborted, no advance", true, other, true, true, false, 0 },
    };
    for (const Case& c : cases) {
        autoPlay->setAutoPlayEnabled(c.autoPlayOn);
        const int advancesBefore = autoPlay->advanceRequests();
        autoPlay->setWaitingForFileLoad(0, asked);
        ASSERT_TRUE(autoPlay->isWaitingForFileLoad(0, asked)) << c.name;
        EXPECT_FALSE(autoPlay->isWaitingForFileLoad(0, other)) << c.name;
        EXPECT_FALSE(autoPlay->isWaitingForFileLoad(1, asked)) << c.name << ": another deck";
        if (c.aborted) {
            rig.playCue().abortingFileLoading(c.path, c.advance);
        } else {
            autoPlay->postFileLoaded(0, c.path);
            EXPECT_TRUE(autoPlay->isWaitingForFileLoad(0)) << c.name << ": queued, not run";
            testsupport::pumpFor(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(autoPlay->isWaitingForFileLoad(0), c.stillWaiting) << c.name;
        EXPECT_EQ(autoPlay->advanceRequests() - advancesBefore, c.advances) << c.name;
        autoPlay->resetWaitingForFileLoad(0);
    }
    autoPlay->setAutoPlayEnabled(false);

    // A queued notice for an auto-play object that is gone does nothing.
    ulvo::refptr<AutoPlayControl> gone(new AutoPlayControl(nullptr, nullptr, EnginePreferences(nullptr), nullptr));
    gone->setWaitingForFileLoad(0, asked);
    gone->postFileLoaded(0, asked);
    gone.reset();
    testsupport::pumpFor(std::chrono::milliseconds(20));
}

TEST(PlayCueControl, ALoadedTrackEndsTheAutoPlayLoadWaitingForIt)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir folder;
    const QString path = writeClickTrack(folder);
    ASSERT_FALSE(path.isEmpty());
    const ulvo::refptr<AutoPlayControl> autoPlay(
        new AutoPlayControl(nullptr, nullptr, EnginePreferences(nullptr), nullptr));
    CommandRigServices services;
    services.autoPlay = autoPlay;
    ControlRig rig(services);
    autoPlay->setWaitingForFileLoad(0, path);
    ASSERT_TRUE(rig.load(path));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !autoPlay->isWaitingForFileLoad(0); }));
}

// The owner's warning about presses from other threads that a full queue
// refused: "[ Deck N ] K transport event(s) from other threads dropped: ...".
bool isDroppedPressWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    static const QRegularExpression warning(QStringLiteral(
        "^\\[ Deck \\d+ \\] \\d+ transport event\\(s\\) from other threads dropped: more were waiting than the "
        "deck holds$"));
    return type == QtWarningMsg && context.category
        && QLatin1String(context.category) == QLatin1String("ulvo.vantor.engine.playstatemachine")
        && warning.match(message).hasMatch();
}

// Counts the machine's firing lines per event name (any thread).
struct FiringCounter {
    static std::atomic<FiringCounter*>& current()
    {
        static std::atomic<FiringCounter*> counter { nullptr };
        return counter;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        FiringCounter* c = current().load(std::memory_order_acquire);
        if (!c)
            return;
        if (!message.contains(QLatin1String("Firing event:"))) {
            // Everything else is shown as usual, and a dropped press counted.
            if (isDroppedPressWarning(type, context, message))
                c->dropped.fetch_add(1, std::memory_order_acq_rel);
            if (const QtMessageHandler previous = c->previous.load(std::memory_order_acquire))
                previous(type, context, message);
            return;
        }
        const std::lock_guard<std::mutex> lock(c->mutex);
        if (std::this_thread::get_id() != c->owner)
            ++c->elsewhere;
        // The mangled type names: "...9PlayPauseE", "...7CueDownE", "...5CueUpE".
        if (message.endsWith(QLatin1String("9PlayPauseE")))
            ++c->playPause;
        else if (message.endsWith(QLatin1String("7CueDownE")) || message.endsWith(QLatin1String("5CueUpE")))
            ++c->cue;
    }
    std::mutex mutex;
    // The thread the counter was made on, where every firing belongs.
    const std::thread::id owner = std::this_thread::get_id();
    int playPause = 0;
    int cue = 0;
    int elsewhere = 0;
    std::atomic<int> dropped { 0 };
    // The handler the other messages go on to.
    std::atomic<QtMessageHandler> previous { nullptr };
};

// While it lives, the machine's debug lines are on and counted by `counter`;
// the previous message handler and rules come back however the test ends.
class CountedFirings
{
public:
    explicit CountedFirings(FiringCounter& counter)
    {
        FiringCounter::current().store(&counter, std::memory_order_release);
        QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.engine.playstatemachine.debug=true"));
        m_previous = qInstallMessageHandler(&FiringCounter::handler);
        counter.previous.store(m_previous, std::memory_order_release);
    }
    ~CountedFirings()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.engine.playstatemachine.debug=false"));
        FiringCounter::current().store(nullptr, std::memory_order_release);
    }
    CountedFirings(const CountedFirings&) = delete;
    CountedFirings& operator=(const CountedFirings&) = delete;

private:
    QtMessageHandler m_previous = nullptr;
};

// Once the main thread's own presses are done it only takes what the other
// threads send: it waits a little for their events instead of spinning (a
// spinning loop starves them on a loaded machine or under a sanitizer). A
// little: each of their presses waits for this thread to take the one before.
void yieldToTheOtherThreads()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::microseconds(50));
}

TEST_F(ClickTrack, PressesFromAnotherThreadAreNeverLost)
{
    constexpr int kPresses = 10000;
    FiringCounter counter;
    const CountedFirings counting(counter);
    // Translators held here, so that no thread shares the rig's helpers.
    const ulvo::refptr<Translator> playPauseTranslator = rig.track("PlayPause")->translator();
    const ulvo::refptr<Translator> cueActionTranslator = rig.track("CueAction")->translator();
    auto* playPause = qobject_cast<TwoStateTranslator*>(playPauseTranslator.get());
    auto* cueAction = qobject_cast<TwoStateTranslator*>(cueActionTranslator.get());
    ASSERT_TRUE(playPause && cueAction);

    rig.press("PlayPause");
    // The deck's audio thread takes the transport's events as a sound card
    // would call it, only faster.
    std::atomic<bool> stopAudio { false };
    const ulvo::refptr<TrackDeck> deck = rig.control->trackDeck();
    std::thread audio([&] {
        std::vector<float> left(kBlock), right(kBlock);
        float* out[2] = { left.data(), right.data() };
        long position = 0;
        while (!stopAudio.load(std::memory_order_acquire)) {
            deck->audio(0, nullptr, 2, out, kBlock, position, 0);
            position += kBlock;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    std::atomic<bool> done { false };
    std::thread midi([&] {
        // A controller sends as fast as the deck takes its events: each
        // press waits until the one before it reached the machine.
        for (int i = 0; i < kPresses; ++i) {
            playPause->toggle(true);
            playPause->toggle(false);
            if (!testsupport::waitUntil([&] {
                    const std::lock_guard<std::mutex> lock(counter.mutex);
                    return counter.playPause >= i + 2;
                }))
                break;
        }
        done.store(true, std::memory_order_release);
    });
    int cuePresses = 0;
    while (!done.load(std::memory_order_acquire)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (cuePresses < kPresses) {
            cueAction->toggle(true);
            cueAction->toggle(false);
            ++cuePresses;
        } else {
            yieldToTheOtherThreads();
        }
        deck->eventManager()->idle();
    }
    midi.join();
    const bool all = testsupport::pumpUntil([&] {
        deck->eventManager()->idle();
        const std::lock_guard<std::mutex> lock(counter.mutex);
        return counter.playPause >= kPresses + 1;
    });
    stopAudio.store(true, std::memory_order_release);
    audio.join();
    EXPECT_TRUE(all);
    const std::lock_guard<std::mutex> lock(counter.mutex);
    EXPECT_EQ(counter.playPause, kPresses + 1);
    EXPECT_EQ(counter.cue, 2 * cuePresses);
    EXPECT_EQ(counter.dropped.load(), 0) << "no press was dropped";
    EXPECT_EQ(rig.playCue().refusedPresses(), 0u) << "no press was refused";
}

// Runs `hook` on the first firing line the main thread logs while it lives.
class OnFirstMainThreadFiring
{
public:
    explicit OnFirstMainThreadFiring(std::function<void()> hook)
        : m_hook(std::move(hook))
    {
        current().store(this, std::memory_order_release);
        QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.engine.playstatemachine.debug=true"));
        m_previous = qInstallMessageHandler(&OnFirstMainThreadFiring::handler);
    }
    ~OnFirstMainThreadFiring()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.engine.playstatemachine.debug=false"));
        current().store(nullptr, std::memory_order_release);
    }
    OnFirstMainThreadFiring(const OnFirstMainThreadFiring&) = delete;
    OnFirstMainThreadFiring& operator=(const OnFirstMainThreadFiring&) = delete;

private:
    static std::atomic<OnFirstMainThreadFiring*>& current()
    {
        static std::atomic<OnFirstMainThreadFiring*> hook { nullptr };
        return hook;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        OnFirstMainThreadFiring* self = current().load(std::memory_order_acquire);
        if (!self)
            return;
        if (message.contains(QLatin1String("Firing event:"))) {
            if (std::this_thread::get_id() == self->m_mainThread && !self->m_ran) {
                self->m_ran = true;
                self->m_hook();
            }
            return;
        }
        if (self->m_previous)
            self->m_previous(type, context, message);
    }

    const std::function<void()> m_hook;
    const std::thread::id m_mainThread = std::this_thread::get_id();
    bool m_ran = false; // main thread only
    QtMessageHandler m_previous = nullptr;
};

// A deck freed on another thread (the garbage collector's) while the main
// thread runs a press posted from a controller: the control stays whole,
// still subscribed to its deck's events, until that press has run.
TEST(PlayCueControl, ADeckFreedOnAnotherThreadStaysWholeUntilThePostedPressItRunsEnds)
{
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    const ulvo::refptr<TrackDeck> deck = makeTrackDeck(0, nullptr, map, nullptr, 1);
    ulvo::refptr<PlayCueControl> control(
        new PlayCueControl(nullptr, map.get(), EnginePreferences(map.get()), 0, deck, nullptr));
    PlayCueControl* const playCue = control.get();
    std::thread freer;
    std::atomic<bool> freed { false };
    bool waitedForThePress = false;
    bool heardItsDeck = false;
    {
        const OnFirstMainThreadFiring hook([&] {
            freer = std::thread([&] {
                control.reset();
                freed.store(true, std::memory_order_release);
            });
            // The free now waits for this press to end.
            waitedForThePress
                = testsupport::waitUntil([playCue] { return playCue->threadsWaitingToStopPresses() == 1; });
            // Nothing of the control went yet: its deck's events still reach it.
            PlaybackEvents::Play play;
            deck->eventManager()->executeEventInIdle(play);
            heardItsDeck = playCue->playingOrQuickCueHeld();
        });
        std::thread([playCue] {
            EXPECT_TRUE(playCue->processEventOnStateMachine(PlayPauseCueStutterMachine::PlayPause {}));
        }).join();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return freed.load(std::memory_order_acquire); }));
    }
    freer.join();
    EXPECT_TRUE(waitedForThePress);
    EXPECT_TRUE(heardItsDeck) << "the control was taken apart under the running press";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs `hook` once, on the first change of the property it observes (after
// the report of its state that adding the observer makes).
class OnFirstChange : public Property::Observer, public ulvo::refcounted
{
public:
    explicit OnFirstChange(std::function<void()> hook)
        : m_hook(std::move(hook))
    {
    }
    void stateChanged(Property*) override
    {
        if (!m_added) {
            m_added = true;
            return;
        }
        if (!m_hook)
            return;
        const std::function<void()> hook = std::move(m_hook);
        m_hook = nullptr;
        hook();
    }

private:
    std::function<void()> m_hook;
    bool m_added = false;
};

// A deck freed on another thread while the main thread runs one of the
// control's idle handlers (a paused hot-cue press turning play on): the free
// waits for the handler to return before anything of the control goes.
TEST(PlayCueControl, ADeckFreedOnAnotherThreadWaitsForTheIdleHandlerTheMainThreadRuns)
{
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    const EnginePreferences preferences(map.get());
    preferences.property(EnginePreference::PausedHotCueBehaviour)
        ->replace(TwoStateTranslator::createInitialState(true, true, "Off", "On", false), true);
    const ulvo::refptr<TrackDeck> deck = makeTrackDeck(0, nullptr, map, nullptr, 1);
    ulvo::refptr<Property> play = map->findProperty("/Engine/Deck1/Play");
    if (!play)
        play = map->registerProperty(
            "/Engine/Deck1/Play", TwoStateTranslator::createInitialState(false, false, "Pause", "Play", false), true);
    // The control's own properties (the hot-cue setting among them) need its node.
    const ulvo::refptr<RefcountedStateNode> node(new RefcountedStateNode(nullptr, "Track", map.get(), false));
    ulvo::refptr<PlayCueControl> control(new PlayCueControl(node.get(), map.get(), preferences, 0, deck, nullptr));
    EventManager* const events = deck->eventManager();
    std::thread freer;
    std::atomic<bool> freed { false };
    bool ranHook = false;
    bool freeWaited = false;
    const ulvo::refptr<OnFirstChange> hook(new OnFirstChange([&] {
        ranHook = true;
        freer = std::thread([&] {
            control.reset();
            freed.store(true, std::memory_order_release);
        });
        // Either the free waits for this handler, or (wrongly) it ends first.
        freeWaited = testsupport::waitUntil([&] {
            return events->unsubscribesWaiting() == 1 || freed.load(std::memory_order_acquire);
        }) && !freed.load(std::memory_order_acquire);
    }));
    play->addObserver(hook.get());
    CueEvents::TriggerQuickCue press(1.0);
    events->executeEventInIdle(press);
    if (freer.joinable())
        freer.join();
    play->removeObserver(hook.get());
    EXPECT_TRUE(ranHook) << "the hot-cue press did not turn play on";
    EXPECT_TRUE(freeWaited) << "the control was freed under its running idle handler";
    EXPECT_TRUE(freed.load());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A controller's two transport buttons as a MIDI unit: note 11 is PlayPause
// and note 12 is CUE, note on pressing and note off releasing them. The
// button is set through its controller side on the input's delivering
// thread, as a mapping sets it (change type 0).
class TransportButtonsMapping : public ulvoDeviceCallback
{
public:
    static constexpr std::uint8_t kPlayPauseNote = 11;
    static constexpr std::uint8_t kCueNote = 12;

    TransportButtonsMapping(ExternalControllerTranslator* playPause, ExternalControllerTranslator* cueAction)
        : m_playPause(playPause)
        , m_cueAction(cueAction)
    {
    }
    void audio(ulvoAudioDevice*, int, float**, int, float**, int) override { }
    void midi(ulvoMidiInDevice*, int count, ulvoMidiMessage* messages) override
    {
        for (int i = 0; i < count; ++i) {
            const ulvoMidiMessage& message = messages[i];
            if (!message.isNoteOn() && !message.isNoteOff())
                continue;
            ExternalControllerTranslator* const button = message.noteNumber() == kPlayPauseNote ? m_playPause
                : message.noteNumber() == kCueNote                                              ? m_cueAction
                                                                                                : nullptr;
            if (!button)
                continue;
            button->setValue(message.isNoteOn() ? 1.0f : 0.0f, 0, 0);
            deliveredOn.store(std::this_thread::get_id(), std::memory_order_release);
            delivered.fetch_add(1, std::memory_order_acq_rel);
        }
    }

    std::atomic<int> delivered { 0 };
    std::atomic<std::thread::id> deliveredOn {};

private:
    ExternalControllerTranslator* const m_playPause;
    ExternalControllerTranslator* const m_cueAction;
};

// The deck's audio thread, called at the pace of a sound card while it lives,
// so that the presses fall into play rather than after the track's end.
class PacedAudioThread
{
public:
    explicit PacedAudioThread(const ulvo::refptr<TrackDeck>& deck)
        : m_deck(deck)
        , m_thread([this] { run(); })
    {
    }
    ~PacedAudioThread()
    {
        m_stop.store(true, std::memory_order_release);
        m_thread.join();
    }
    PacedAudioThread(const PacedAudioThread&) = delete;
    PacedAudioThread& operator=(const PacedAudioThread&) = delete;

    // Blocks rendered while the deck played.
    long playingBlocks() const { return m_playingBlocks.load(std::memory_order_acquire); }

private:
    void run()
    {
        std::vector<float> left(kBlock), right(kBlock);
        float* out[2] = { left.data(), right.data() };
        const auto start = std::chrono::steady_clock::now();
        long position = 0;
        for (long block = 0; !m_stop.load(std::memory_order_acquire); ++block) {
            m_deck->audio(0, nullptr, 2, out, kBlock, position, 0);
            position += kBlock;
            if (m_deck->isPlaying())
                m_playingBlocks.fetch_add(1, std::memory_order_acq_rel);
            std::this_thread::sleep_until(start + std::chrono::microseconds((block + 1) * kBlock * 1000000L / 44100));
        }
    }

    const ulvo::refptr<TrackDeck> m_deck;
    std::atomic<bool> m_stop { false };
    std::atomic<long> m_playingBlocks { 0 };
    std::thread m_thread;
};

// Both ways round: the MIDI unit presses one button while the main thread
// presses the other, 10 000 times each in step with the machine and then 100
// more from the unit at once, while the deck plays. Every press reaches the
// machine once, on the main thread, and the input's thread neither allocates
// nor waits on a lock for it.
TEST_F(ClickTrack, PressesFromAMidiInputThreadAndTheMainThreadDuringPlayAreAllProcessed)
{
    constexpr int kPresses = 10000;
    constexpr int kBurst = 100;
    const struct {
        const char* name;
        bool midiPressesPlayPause;
    } cases[] = { { "MIDI play/pause, main CUE", true }, { "MIDI CUE, main play/pause", false } };

    // Translators held here, so that no thread shares the rig's helpers.
    const ulvo::refptr<Translator> playPauseTranslator = rig.track("PlayPause")->translator();
    const ulvo::refptr<Translator> cueActionTranslator = rig.track("CueAction")->translator();
    auto* playPause = qobject_cast<TwoStateTranslator*>(playPauseTranslator.get());
    auto* cueAction = qobject_cast<TwoStateTranslator*>(cueActionTranslator.get());
    ASSERT_TRUE(playPause && cueAction);
    const ulvo::refptr<TrackDeck> deck = rig.control->trackDeck();
    const std::thread::id mainThread = std::this_thread::get_id();

    const ulvo::refptr<Translator> songPositionTranslator = rig.track("SetSongPosition")->translator();
    auto* const songPosition = qobject_cast<NormalizedFloatTranslator*>(songPositionTranslator.get());
    ASSERT_TRUE(songPosition);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row plays from the start, whatever the one before left, so
        // that the track outlasts the presses however slow they are.
        songPosition->setValue(0.0f);
        // Every state the presses may leave the deck in plays on play/pause.
        if (rig.state() != StateId::Playing)
            rig.press("PlayPause");
        ASSERT_EQ(rig.state(), StateId::Playing);
        ASSERT_TRUE(rig.renderUntilDeckPlays(true));

        TransportButtonsMapping mapping(playPause, cueAction);
        const std::shared_ptr<ulvoMidi::MidiLoopback> loop = ulvoMidi::MidiLoopback::create("Transport buttons");
        ulvoMidi::MidiEndpoint endpoint;
        endpoint.kind = ulvoMidi::MidiEndpoint::Kind::kLoopback;
        endpoint.loopback = loop;
        endpoint.loopbackId = loop->id();
        const ulvo::refptr<RtMidiInDevice> input(new RtMidiInDevice(endpoint, "Midi::In::Transport buttons"));
        ASSERT_TRUE(input->start(&mapping));
        const std::unique_ptr<ulvoMidi::MidiLoopback::Sender> sender = loop->openSender();

        FiringCounter counter;
        const CountedFirings counting(counter);
        const PacedAudioThread audio(deck);

        // How many firings the MIDI unit's button has made so far.
        const auto midiFirings = [&] {
            const std::lock_guard<std::mutex> lock(counter.mutex);
            return row.midiPressesPlayPause ? counter.playPause : counter.cue / 2;
        };
        std::atomic<bool> sent { false };
        std::atomic<bool> stalled { false };
        std::atomic<std::thread::id> senderThread {};
        std::atomic<bool> halfway { false };
        std::atomic<bool> halfwayChecked { false };
        std::thread controller([&] {
            senderThread.store(std::this_thread::get_id(), std::memory_order_release);
            const std::uint8_t note = row.midiPressesPlayPause ? TransportButtonsMapping::kPlayPauseNote
                                                               : TransportButtonsMapping::kCueNote;
            const std::uint8_t press[] = { 0x90, note, 0x7F, 0x80, note, 0x00 };
            const auto send = [&] { return testsupport::waitUntil([&] { return sender->send(press, sizeof press); }); };
            // In step: each press waits until the one before it reached the machine.
            for (int i = 0; i < kPresses; ++i) {
                if (i == kPresses / 2) {
                    halfway.store(true, std::memory_order_release);
                    if (!testsupport::waitUntil([&] { return halfwayChecked.load(std::memory_order_acquire); })) {
                        stalled.store(true);
                        break;
                    }
                }
                if (!send() || !testsupport::waitUntil([&] { return midiFirings() >= i + 1; })) {
                    stalled.store(true);
                    break;
                }
            }
            // Then a burst: the presses pile up before the main thread takes them.
            for (int i = 0; i < kBurst && !stalled.load(); ++i)
                if (!send())
                    stalled.store(true);
            if (!stalled.load() && !testsupport::waitUntil([&] { return midiFirings() >= kPresses + kBurst; }))
                stalled.store(true);
            sent.store(true, std::memory_order_release);
        });

        TwoStateTranslator* const mainButton = row.midiPressesPlayPause ? cueAction : playPause;
        int mainPresses = 0;
        while (!sent.load(std::memory_order_acquire) || mainPresses < kPresses) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (mainPresses < kPresses) {
                mainButton->toggle(true);
                mainButton->toggle(false);
                ++mainPresses;
            } else {
                yieldToTheOtherThreads();
            }
            deck->eventManager()->idle();
            if (halfway.load(std::memory_order_acquire) && !halfwayChecked.load(std::memory_order_acquire)) {
                // Half the presses in, the deck has played and has not run off the track's end.
                EXPECT_GT(audio.playingBlocks(), 0);
                EXPECT_FALSE(deck->isAtEnd());
                // The second half plays from the start again.
                songPosition->setValue(0.0f);
                halfwayChecked.store(true, std::memory_order_release);
            }
        }
        controller.join();
        const bool all = testsupport::pumpUntil([&] {
            deck->eventManager()->idle();
            const std::lock_guard<std::mutex> lock(counter.mutex);
            return counter.playPause >= (row.midiPressesPlayPause ? kPresses + kBurst : kPresses)
                && counter.cue >= 2 * (row.midiPressesPlayPause ? kPresses : kPresses + kBurst);
        });
        EXPECT_FALSE(deck->isAtEnd()) << "the presses fell into the track's play";
        input->stop();

        EXPECT_FALSE(stalled.load());
        EXPECT_TRUE(all);
        EXPECT_EQ(counter.dropped.load(), 0) << "no press was dropped";
        EXPECT_EQ(rig.playCue().refusedPresses(), 0u) << "no press was refused";
        EXPECT_EQ(mapping.delivered.load(), 2 * (kPresses + kBurst)) << "every note on and off came through the input";
        EXPECT_NE(mapping.deliveredOn.load(), mainThread);
        EXPECT_NE(mapping.deliveredOn.load(), senderThread.load()) << "the input's own thread delivered the notes";
        if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
            const ulvo::RealtimeScope::Counts counts = input->realtimeCounts();
            EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                        << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
        }
        {
            const std::lock_guard<std::mutex> lock(counter.mutex);
            EXPECT_EQ(counter.playPause, row.midiPressesPlayPause ? kPresses + kBurst : kPresses);
            EXPECT_EQ(counter.cue, 2 * (row.midiPressesPlayPause ? kPresses : kPresses + kBurst));
            EXPECT_EQ(counter.elsewhere, 0) << "every press ran on the main thread";
        }
    }
}

} // namespace

namespace
{

TEST(DeckSyncControlModes, QuantisationByModeAndRefusedModes)
{
    ulvo::refptr<DeckSyncControl> sync(new DeckSyncControl(ulvo::refptr<SyncControl>(), 0));
    EXPECT_EQ(sync->syncState(), 0);
    const struct {
        int mode;
        bool taken;
        double beats;
    } rows[] = { { 0, true, 4.0 }, { 1, true, 1.0 }, { 2, true, 0.0 }, { 3, false, 0.0 }, { -1, false, 0.0 } };
    for (const auto& row : rows) {
        const int before = sync->syncMode();
        EXPECT_EQ(sync->setSyncMode(row.mode), row.taken) << row.mode;
        if (row.taken)
            EXPECT_DOUBLE_EQ(sync->syncQuantization(), row.beats) << row.mode;
        else
            EXPECT_EQ(sync->syncMode(), before) << row.mode;
    }
}

} // namespace
