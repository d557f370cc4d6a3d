// The master node "/Engine/Master" in a real engine: what is kept over a
// restart, the tempo hand-over, the zoom actions on the engine's own timer,
// and the reactions to the mixer mode, the visible deck count and bad input.
#include "masterhost.h"

#include "engine/deck/deckcontrol.h"
#include "engine/deck/mastercontrol.h"

#include "testsupport/logcapture.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

using mastertest::EngineHost;

namespace
{

const std::string kMaster = "/Engine/Master/";

// Advances engine time as audio blocks would, running an engine tick at every step.
void runFor(EngineHost& host, double seconds, double step = 0.01)
{
    const double end = host.timer->engineTime() + seconds;
    while (host.timer->engineTime() < end - 1e-9) {
        host.timer->updateTime(step);
        host.engine->idle();
    }
}

// The names of the properties a master node registers, built alone over a
// map of its own, where nobody else registers under "/Engine/Master".
std::set<std::string> registeredByTheNode()
{
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    for (const char* key : { "MinimumWaveformZoomInSeconds", "DefaultWaveformZoomInSeconds",
             "MaximumWaveformZoomInSeconds", "NumberOfDecks" })
        map->registerProperty(
            "/Configuration/" + std::string(key), StringTranslator::createInitialState("4", false), true);
    const ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
    const ulvo::refptr<MasterControl> master(new MasterControl(engine.get(), map.get(), nullptr, {}));
    std::set<std::string> names;
    for (const auto& [path, property] : *map) {
        if (path.rfind(kMaster, 0) != 0 || !property || !property->translator())
            continue;
        const std::string name = path.substr(kMaster.size());
        if (name != "children")
            names.insert(name);
    }
    master->cleanForDestruction(true);
    engine->cleanForDestruction(true);
    return names;
}

} // namespace

TEST(MasterControl, RestartKeepsRestoredPropertiesAndResetsTheOthers)
{
    const QTemporaryDir folder;
    {
        EngineHost first(folder.path(), {});
        first.init();
        first.toggle(kMaster + "DrawPhaseGrid", false);
        first.setIndex(kMaster + "TimeStretchMode", 0);
        first.toggle(kMaster + "VisibleDeckCount", true);
        first.toggle(kMaster + "TripletMode", true);
        first.toggle(kMaster + "MeterMode", true);
        first.toggle(kMaster + "MasterTempoLock", true);
        first.setValue(kMaster + "WaveformZoom", 0.5f);
        first.setValue(kMaster + "HighEqFrequency", 1.0f);
        // Listed but reset at every start.
        first.toggle(kMaster + "AutoMasterDeck", false);
        first.toggle(kMaster + "Metronome", true);
        first.setIndex(kMaster + "MasterDeck", 2);
        // Not listed at all.
        first.setIndex(kMaster + "MasterPhase", 3);
        first.setValue(kMaster + "PhaseAlignmentDeck12", 0.9f);
    }
    EngineHost second(folder.path(), {});
    second.init();
    EXPECT_FALSE(second.state(kMaster + "DrawPhaseGrid"));
    EXPECT_EQ(second.index(kMaster + "TimeStretchMode"), 0);
    EXPECT_TRUE(second.state(kMaster + "VisibleDeckCount"));
    EXPECT_TRUE(second.state(kMaster + "TripletMode"));
    EXPECT_TRUE(second.state(kMaster + "MeterMode"));
    EXPECT_TRUE(second.state(kMaster + "MasterTempoLock"));
    EXPECT_FLOAT_EQ(second.value(kMaster + "WaveformZoom"), 0.5f);
    EXPECT_EQ(second.text(kMaster + "HighEqFrequency"), "10000.0 Hz");

    EXPECT_TRUE(second.state(kMaster + "AutoMasterDeck"));
    EXPECT_FALSE(second.state(kMaster + "Metronome"));
    EXPECT_EQ(second.index(kMaster + "MasterDeck"), 0);
    EXPECT_EQ(second.index(kMaster + "MasterPhase"), 0);
    EXPECT_FLOAT_EQ(second.value(kMaster + "PhaseAlignmentDeck12"), 0.5f);
}

TEST(MasterControl, InitialValuesAndTexts)
{
    const QTemporaryDir folder;
    EngineHost host(folder.path(), {});
    host.init();
    struct Row {
        const char* name;
        const char* text;
    };
    const Row rows[] = {
        { "MasterTempo", "120.00" },
        { "MasterTempoProxy", "120.00" },
        { "WaveformZoom", "6s" },
        { "TimeStretchMode", "Elastique Transient" },
        { "HighEqFrequency", "5000.0 Hz" },
        { "LowEqFrequency", "250.0 Hz" },
        { "HighKillAttenuation", "70.00 %" },
        { "MeterMode", "Deck Volume" },
        { "VisibleDeckCount", "2" },
        { "InstantDoublingAvailable", "Disabled" },
        { "MasterTempoLock", "Off" },
        { "AutoMasterDeck", "On" },
        { "DrawPhaseGrid", "On" },
        { "MasterDeck", "Deck A" },
        { "MasterDeckSet", "Deck A" },
        { "NoOperation", "-" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(host.text(kMaster + row.name), row.text) << row.name;
    const char* others[] = { "PhaseAlignmentDeck12", "PhaseAlignmentDeck34", "PhaseAlignmentDeckSwitch", "MasterPhase",
        "SendMidiDownBeat", "SendMidiStop", "WaitingForDownbeat", "AnchorEditMode", "IncrementWaveformZoom",
        "DecrementWaveformZoom", "DefaultWaveformZoom", "TapMasterTempo", "IncrementMasterTempo",
        "DecrementMasterTempo", "VantorRunning", "BlankNumber", "BlankText", "BlankTime", "LowKillAttenuation",
        "MediumKillAttenuation", "CueLimiter", "MasterLimiter", "TripletMode", "Metronome", "ChangedMetaDataFile" };
    for (const char* name : others)
        EXPECT_NE(host.translator(kMaster + name), nullptr) << name;
    std::set<std::string> named;
    for (const Row& row : rows)
        named.insert(row.name);
    for (const char* name : others)
        named.insert(name);
    EXPECT_EQ(named.size(), 41u);
    EXPECT_EQ(named, registeredByTheNode()) << "every property the node registers is named above";
}

TEST(MasterControl, ForcedGlobalMasterStartsTheLockOnWhateverWasSaved)
{
    const QTemporaryDir folder;
    {
        EngineHost first(folder.path(), {});
        first.init();
        EXPECT_FALSE(first.state(kMaster + "MasterTempoLock"));
        first.toggle(kMaster + "MasterTempoLock", false);
    }
    EngineHost forced(folder.path(), { { "ForceGlobalMaster", "True" } });
    forced.init();
    EXPECT_TRUE(forced.state(kMaster + "MasterTempoLock"));
}

TEST(MasterControl, TheTempoArrivesAtTheNextIdleAndIsClamped)
{
    const QTemporaryDir folder;
    EngineHost host(folder.path(), {});
    host.init();
    MasterControl* master = host.engine->masterControl();
    ASSERT_NE(master, nullptr);
    host.engine->idle();
    master->setMasterTempo(130.0);
    EXPECT_DOUBLE_EQ(master->masterTempo(), 120.0);
    host.engine->idle();
    EXPECT_NEAR(master->masterTempo(), 130.0, 1e-3);

    master->setMasterTempo(1500.0);
    host.engine->idle();
    EXPECT_NEAR(master->masterTempo(), 1000.0, 1e-3);
    // Clamped to 0, which the sync clock refuses (a tempo at or below 0 has
    // no beat): the tempo stays.
    master->setMasterTempo(-5.0);
    host.engine->idle();
    EXPECT_NEAR(master->masterTempo(), 1000.0, 1e-3);

    master->setMasterTempo(128.0);
    master->setMasterTempo(std::numeric_limits<double>::quiet_NaN());
    master->setMasterTempo(std::numeric_limits<double>::infinity());
    host.engine->idle();
    EXPECT_NEAR(master->masterTempo(), 128.0, 1e-3) << "the refused tempi leave the last good one";
}

TEST(MasterControl, MasterDeckAndDownbeatActions)
{
    const QTemporaryDir folder;
    EngineHost host(folder.path(), {});
    host.init();
    MasterControl* master = host.engine->masterControl();
    master->setMasterDeck(1);
    EXPECT_EQ(host.text(kMaster + "MasterDeck"), "Deck B");
    // No master deck: the index past the configured decks, with two decks a real deck's name.
    master->setMasterDeck(-1);
    EXPECT_EQ(master->masterDeckIndex(), 2);
    EXPECT_EQ(host.text(kMaster + "MasterDeck"), "Deck C");

    ulvo::refptr<Translator> holder;
    auto* downBeat = host.as<ActionTriggerTranslator>(kMaster + "SendMidiDownBeat", holder);
    ASSERT_NE(downBeat, nullptr);
    downBeat->trigger();
    EXPECT_TRUE(host.state(kMaster + "WaitingForDownbeat"));
    ulvo::refptr<Translator> stopHolder;
    auto* stop = host.as<ActionTriggerTranslator>(kMaster + "SendMidiStop", stopHolder);
    ASSERT_NE(stop, nullptr);
    stop->trigger();
    EXPECT_FALSE(host.state(kMaster + "WaitingForDownbeat"));
    master->waitingForDownbeat(true);
    EXPECT_TRUE(host.state(kMaster + "WaitingForDownbeat"));
}

TEST(MasterControl, HeldZoomStepsAtOnceThenAfterASecondThenEveryTwentiethAndClamps)
{
    const QTemporaryDir folder;
    EngineHost host(folder.path(), {});
    host.init();
    const std::string zoom = kMaster + "WaveformZoom";
    EXPECT_NEAR(host.unnormalized(zoom), 6.0f, 1e-4);
    // The hold is timed from the press: the time since the engine was built
    // (long under load) must not count.
    host.timer->updateTime(0.0);
    const double pressed = host.timer->engineTime();
    host.toggle(kMaster + "IncrementWaveformZoom", true);
    host.engine->idle();
    EXPECT_NEAR(host.unnormalized(zoom), 7.0f, 1e-4) << "a step at once";
    runFor(host, 0.95);
    EXPECT_NEAR(host.unnormalized(zoom), 7.0f, 1e-4) << "none before a second";
    // Then steps at least 0.05 s apart, at most one per tick.
    std::vector<double> stepTimes;
    float last = host.unnormalized(zoom);
    while (stepTimes.size() < 5 && host.timer->engineTime() - pressed < 60.0) {
        host.timer->updateTime(0.01);
        host.engine->idle();
        const float now = host.unnormalized(zoom);
        if (now > last + 0.5f)
            stepTimes.push_back(host.timer->engineTime() - pressed);
        last = now;
    }
    ASSERT_EQ(stepTimes.size(), 5u);
    EXPECT_GE(stepTimes.front(), 1.0 - 1e-9) << "no earlier than a second after the press";
    for (size_t i = 1; i < stepTimes.size(); ++i)
        EXPECT_GE(stepTimes[i] - stepTimes[i - 1], 0.05 - 1e-6) << i;
    runFor(host, 3.0);
    EXPECT_NEAR(host.unnormalized(zoom), 30.0f, 1e-4) << "clamped at the maximum";
    host.toggle(kMaster + "IncrementWaveformZoom", false);
    EXPECT_FALSE(host.engine->masterControl()->zoomInRunning());

    host.toggle(kMaster + "DecrementWaveformZoom", true);
    runFor(host, 3.0);
    host.toggle(kMaster + "DecrementWaveformZoom", false);
    EXPECT_NEAR(host.unnormalized(zoom), 3.0f, 1e-4) << "clamped at the minimum";

    ulvo::refptr<Translator> holder;
    auto* standard = host.as<ActionTriggerTranslator>(kMaster + "DefaultWaveformZoom", holder);
    ASSERT_NE(standard, nullptr);
    standard->trigger();
    host.engine->idle();
    EXPECT_NEAR(host.unnormalized(zoom), 6.0f, 1e-4);

    // Not editable: the actions change nothing.
    ulvo::refptr<Translator> zoomHolder;
    host.as<NormalizedFloatTranslator>(zoom, zoomHolder)->setEditable(false);
    host.toggle(kMaster + "IncrementWaveformZoom", true);
    runFor(host, 1.5);
    host.toggle(kMaster + "IncrementWaveformZoom", false);
    EXPECT_NEAR(host.unnormalized(zoom), 6.0f, 1e-4);
}

TEST(MasterControl, ExternalMixerModeSwitchesAutoMasterOffAndLocksIt)
{
    const QTemporaryDir folder;
    EngineHost host(folder.path(), {});
    host.init();
    ASSERT_TRUE(host.state(kMaster + "AutoMasterDeck"));
    host.toggle("/Engine/MixerMode", false);
    ulvo::refptr<Translator> holder;
    auto* autoMaster = host.as<TwoStateTranslator>(kMaster + "AutoMasterDeck", holder);
    ASSERT_NE(autoMaster, nullptr);
    EXPECT_FALSE(autoMaster->state());
    EXPECT_FALSE(autoMaster->editable());
    host.toggle("/Engine/MixerMode", true);
    EXPECT_TRUE(autoMaster->editable());
    EXPECT_FALSE(autoMaster->state());
}

TEST(MasterControl, BadInputsChangeNothingAndNeverThrow)
{
    const QTemporaryDir folder;
    EngineHost host(folder.path(), {});
    host.init();
    // Refused with a warning and switched back off; nothing reaches the changer.
    EXPECT_NO_THROW(host.toggle(kMaster + "AnchorEditMode", true));
    EXPECT_FALSE(host.state(kMaster + "AnchorEditMode"));
    // A change that leaves the value alone (type 5 and up) is ignored.
    ulvo::refptr<Translator> holder;
    auto* zoomIn = host.as<TwoStateTranslator>(kMaster + "IncrementWaveformZoom", holder);
    ASSERT_NE(zoomIn, nullptr);
    zoomIn->setValue(1.0f, 0, 5);
    EXPECT_FALSE(host.engine->masterControl()->zoomInRunning());
    zoomIn->setValue(1.0f, 0, 4);
    EXPECT_TRUE(host.engine->masterControl()->zoomInRunning());
    zoomIn->setValue(0.0f, 0, 0);
    EXPECT_FALSE(host.engine->masterControl()->zoomInRunning());
}

TEST(MasterControl, ChangesFromAControllerThreadWaitForTheNextTickAndNeitherLogNorStepThere)
{
    const QTemporaryDir folder;
    EngineHost host(folder.path(), {});
    host.init();
    const std::string zoom = kMaster + "WaveformZoom";
    MasterControl* master = host.engine->masterControl();
    auto onControllerThread = [&](const std::function<void()>& change) {
        ulvo::RealtimeScope::Counts counts;
        std::thread midi([&] {
            const ulvo::RealtimeScope scope;
            change();
            counts = scope.counts();
        });
        midi.join();
        return counts;
    };
    const testsupport::LogCapture log;
    const ulvo::RealtimeScope::Counts anchor
        = onControllerThread([&] { host.toggle(kMaster + "AnchorEditMode", true); });
    EXPECT_FALSE(host.state(kMaster + "AnchorEditMode")) << "switched back at once";
    const ulvo::RealtimeScope::Counts press
        = onControllerThread([&] { host.toggle(kMaster + "IncrementWaveformZoom", true); });
    EXPECT_NEAR(host.unnormalized(zoom), 6.0f, 1e-4) << "no step on the controller thread";
    EXPECT_FALSE(master->zoomInRunning());
    EXPECT_FALSE(log.contains(QString::fromLatin1(MasterControl::kAnchorEditRefused)));
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::LogHook)) {
        EXPECT_EQ(anchor.logCalls, 0);
        EXPECT_EQ(press.logCalls, 0);
    }

    host.engine->idle();
    EXPECT_EQ(log.count(QString::fromLatin1(MasterControl::kAnchorEditRefused)), 1);
    EXPECT_NEAR(host.unnormalized(zoom), 7.0f, 1e-4) << "the press steps at the next tick";
    EXPECT_TRUE(master->zoomInRunning());
    host.engine->idle();
    EXPECT_EQ(log.count(QString::fromLatin1(MasterControl::kAnchorEditRefused)), 1) << "logged once";
    EXPECT_NEAR(host.unnormalized(zoom), 7.0f, 1e-4);
    (void)onControllerThread([&] { host.toggle(kMaster + "IncrementWaveformZoom", false); });
    host.engine->idle();
    EXPECT_FALSE(master->zoomInRunning());

    // A tap between two ticks still steps once.
    (void)onControllerThread([&] {
        host.toggle(kMaster + "DecrementWaveformZoom", true);
        host.toggle(kMaster + "DecrementWaveformZoom", false);
    });
    host.engine->idle();
    EXPECT_NEAR(host.unnormalized(zoom), 6.0f, 1e-4) << "one step down";
    EXPECT_FALSE(master->zoomOutRunning());
    // A press waiting from another thread is overtaken by a release here.
    (void)onControllerThread([&] { host.toggle(kMaster + "DecrementWaveformZoom", true); });
    host.toggle(kMaster + "DecrementWaveformZoom", false);
    host.engine->idle();
    EXPECT_NEAR(host.unnormalized(zoom), 6.0f, 1e-4) << "no step after the release";
    EXPECT_FALSE(master->zoomOutRunning());
}

// The configuration's name is read once a process: the KS05 rows run in a
// process of their own. The exit code of a row: 0 when it holds.
int visibleDeckCountInKs05Result(bool withDeck2Play)
{
    const QTemporaryDir folder;
    // With one deck there is no second deck's play action.
    EngineHost host(folder.path(), { { "Name", "KS05" }, { "NumberOfDecks", withDeck2Play ? "2" : "1" } });
    host.init();
    if ((host.map->findProperty("/Engine/Deck2/Play") != nullptr) != withDeck2Play)
        return 3;
    host.toggle("/Engine/Deck2/Play", true);
    host.setValue("/Engine/Mixer/Crossfader/Position", 0.9f);
    host.toggle(kMaster + "VisibleDeckCount", true);
    host.toggle(kMaster + "VisibleDeckCount", false);
    const bool created = !withDeck2Play && host.map->findProperty("/Engine/Deck2/Play") != nullptr;
    if (created)
        return 4;
    const float position = host.value("/Engine/Mixer/Crossfader/Position");
    if (withDeck2Play)
        return !host.state("/Engine/Deck2/Play") && std::fabs(position - 0.5f) < 1e-4 ? 0 : 1;
    return std::fabs(position - 0.9f) < 1e-4 ? 0 : 2;
}

// std::exit skips the destructors of locals: the folder goes before it.
void visibleDeckCountInKs05(bool withDeck2Play)
{
    std::exit(visibleDeckCountInKs05Result(withDeck2Play));
}

TEST(MasterControl, TwoVisibleDecksOnKs05StopDeckTwoAndCentreTheCrossfader)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(visibleDeckCountInKs05(true), testing::ExitedWithCode(0), "");
}

TEST(MasterControl, TwoVisibleDecksWithoutDeckTwoPlayDoNothingAndMakeNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(visibleDeckCountInKs05(false), testing::ExitedWithCode(0), "");
}

TEST(MasterControl, VisibleDeckCountElsewhereChangesNothing)
{
    const QTemporaryDir folder;
    EngineHost host(folder.path(), {});
    host.init();
    host.setValue("/Engine/Mixer/Crossfader/Position", 0.9f);
    host.toggle(kMaster + "VisibleDeckCount", true);
    host.toggle(kMaster + "VisibleDeckCount", false);
    EXPECT_NEAR(host.value("/Engine/Mixer/Crossfader/Position"), 0.9f, 1e-4);
}
