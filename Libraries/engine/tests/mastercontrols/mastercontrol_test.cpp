// The master node "/Engine/Master" in a real engine: what is kept over a
// restart, the tempo hand-over, the zoom actions on the engine's own timer,
// and the reactions to the mixer mode, the visible deck count and bad input.
#include "masterhost.h"

#include "engine/deck/mastercontrol.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <limits>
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
    const char* others[] = { "PhaseAlignmentDeck34", "PhaseAlignmentDeckSwitch", "MasterPhase", "SendMidiDownBeat",
        "SendMidiStop", "WaitingForDownbeat", "AnchorEditMode", "IncrementWaveformZoom", "DecrementWaveformZoom",
        "DefaultWaveformZoom", "TapMasterTempo", "IncrementMasterTempo", "DecrementMasterTempo", "VantorRunning",
        "BlankNumber", "BlankText", "BlankTime", "LowKillAttenuation", "MediumKillAttenuation", "CueLimiter",
        "MasterLimiter", "TripletMode", "Metronome", "ChangedMetaDataFile" };
    for (const char* name : others)
        EXPECT_NE(host.translator(kMaster + name), nullptr) << name;
    EXPECT_EQ(std::size(rows) + std::size(others), 40u) << "with the master deck index: 41";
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
    master->setMasterTempo(-5.0);
    host.engine->idle();
    EXPECT_NEAR(master->masterTempo(), 0.0, 1e-3);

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
    host.toggle(kMaster + "IncrementWaveformZoom", true);
    host.engine->idle();
    EXPECT_NEAR(host.unnormalized(zoom), 7.0f, 1e-4) << "a step at once";
    runFor(host, 0.95);
    EXPECT_NEAR(host.unnormalized(zoom), 7.0f, 1e-4) << "none before a second";
    // Then steps at least 0.05 s apart, at most one per tick.
    std::vector<double> stepTimes;
    float last = host.unnormalized(zoom);
    while (host.timer->engineTime() < 1.6) {
        host.timer->updateTime(0.01);
        host.engine->idle();
        const float now = host.unnormalized(zoom);
        if (now > last + 0.5f)
            stepTimes.push_back(host.timer->engineTime());
        last = now;
    }
    ASSERT_GE(stepTimes.size(), 5u);
    EXPECT_GE(stepTimes.front(), 0.99);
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

// The configuration's name is read once a process: the KS05 rows run in a
// process of their own.
void visibleDeckCountInKs05(bool withDeck2Play)
{
    const QTemporaryDir folder;
    // With one deck there is no second deck's play action.
    EngineHost host(folder.path(), { { "Name", "KS05" }, { "NumberOfDecks", withDeck2Play ? "2" : "1" } });
    host.init();
    if ((host.map->findProperty("/Engine/Deck2/Play") != nullptr) != withDeck2Play)
        std::exit(3);
    host.toggle("/Engine/Deck2/Play", true);
    host.setValue("/Engine/Mixer/Crossfader/Position", 0.9f);
    host.toggle(kMaster + "VisibleDeckCount", true);
    host.toggle(kMaster + "VisibleDeckCount", false);
    const bool created = !withDeck2Play && host.map->findProperty("/Engine/Deck2/Play") != nullptr;
    if (created)
        std::exit(4);
    const float position = host.value("/Engine/Mixer/Crossfader/Position");
    if (withDeck2Play)
        std::exit(!host.state("/Engine/Deck2/Play") && std::fabs(position - 0.5f) < 1e-4 ? 0 : 1);
    std::exit(std::fabs(position - 0.9f) < 1e-4 ? 0 : 2);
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
