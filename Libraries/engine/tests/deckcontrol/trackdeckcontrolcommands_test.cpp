// The track deck control's commands over a real state map and deck: what a
// property change sends to the deck's stack, and what it leaves alone.

#include "commandrig.h"

#include "devices/ulvodevicehotplugger.h"
#include "devices/ulvodevicemanager.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/synccontrol.h"
#include "engine/transport/playcuecontrol.h"

#include <QDir>
#include <QThread>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace
{

using namespace deckcontroltest;
using Events = std::vector<std::string>;

// Runs `onChange` on each change of a property, on the thread that made it.
class ChangeHook : public Property::Observer, public ulvo::refcounted
{
public:
    ChangeHook(ulvo::refptr<Property> p, std::function<void(Property*)> onChange)
        : m_property(std::move(p))
        , m_onChange(std::move(onChange))
    {
        m_property->addObserver(this);
    }
    ~ChangeHook() override { m_property->removeObserver(this); }
    void stateChanged(Property* p) override { m_onChange(p); }

private:
    ulvo::refptr<Property> m_property;
    std::function<void(Property*)> m_onChange;
};

TEST(TrackDeckControlCommands, NudgeButtons)
{
    CommandRig rig;
    rig.setOn("NudgeForward", true);
    EXPECT_EQ(rig.events(), (Events { "nudge start", "nudge 1.075" }));
    rig.setOn("NudgeBackward", true);
    EXPECT_EQ(rig.events(), (Events { "nudge start", "nudge 0.925" }));
    // The held button goes on nudging.
    rig.setOn("NudgeBackward", false);
    EXPECT_EQ(rig.events(), (Events { "nudge 1.075" }));
    rig.setOn("NudgeForward", false);
    EXPECT_EQ(rig.events(), (Events { "nudge stop", "nudge 1" }));

    rig.setOn("NudgeBackward", true);
    rig.setOn("NudgeForward", true);
    rig.setOn("NudgeForward", false);
    EXPECT_EQ(rig.events(), (Events { "nudge start", "nudge 0.925", "nudge start", "nudge 1.075", "nudge 0.925" }));
}

TEST(TrackDeckControlCommands, BleepAndDirectionExcludeEachOther)
{
    CommandRig rig;
    rig.setOn("Bleep", true);
    EXPECT_EQ(rig.events(), (Events { "direction backward bleep" }));
    EXPECT_FALSE(rig.editable("Direction"));
    // Backward while bleeping: no effect.
    rig.setOn("Direction", true);
    EXPECT_EQ(rig.events(), Events {});
    rig.setOn("Direction", false);
    rig.setOn("Bleep", false);
    EXPECT_EQ(rig.events(), (Events { "direction forward bleep" }));
    EXPECT_TRUE(rig.editable("Direction"));

    rig.setOn("Direction", true);
    EXPECT_EQ(rig.events(), (Events { "direction backward" }));
    EXPECT_FALSE(rig.editable("Bleep"));
    rig.setOn("Bleep", true);
    EXPECT_EQ(rig.events(), Events {});
    rig.setOn("Bleep", false);
    rig.setOn("Direction", false);
    EXPECT_EQ(rig.events(), (Events { "direction forward" }));
    EXPECT_TRUE(rig.editable("Bleep"));
}

TEST(TrackDeckControlCommands, QuantizeSizes)
{
    const EnginePreference grid = EnginePreference::QuantizeToGrid;
    const EnginePreference enabled = EnginePreference::QuantizeEnabled;
    {
        CommandRig rig(CommandRigOptions { true, nullptr });
        struct Row {
            int index;
            std::string event;
        };
        for (const Row& row :
            { Row { 2, "quantize 2" }, Row { 0, "quantize 0" }, Row { 5, "quantize 32" }, Row { 1, "quantize 1" } }) {
            rig.setListIndex(grid, row.index);
            EXPECT_EQ(rig.events(), (Events { row.event })) << row.index;
        }
        // QuantizeEnabled is not observed with an off entry in the list.
        rig.as<TwoStateTranslator>(rig.property(enabled))->toggle(true);
        EXPECT_EQ(rig.events(), Events {});
    }
    {
        CommandRig rig;
        // QuantizeEnabled makes the list editable, and the list's change
        // applies the grid it shows.
        rig.as<TwoStateTranslator>(rig.property(enabled))->toggle(true);
        EXPECT_EQ(rig.events(), (Events { "quantize 1" }));
        rig.setListIndex(grid, 2);
        EXPECT_EQ(rig.events(), (Events { "quantize 4" }));
        rig.as<TwoStateTranslator>(rig.property(enabled))->toggle(false);
        EXPECT_EQ(rig.events(), (Events { "quantize 0" }));
        rig.setListIndex(grid, 3);
        EXPECT_EQ(rig.events(), (Events { "quantize 0" }));
        ulvo::refptr<Translator> keep = rig.property(grid)->translator();
        EXPECT_FALSE(dynamic_cast<ExternalControllerTranslator*>(keep.get())->editable());
    }
}

TEST(TrackDeckControlCommands, ChangesOfAControllerTypeAboveFourAreIgnored)
{
    CommandRig rig;
    for (unsigned int type : { 5u, 6u, 9u }) {
        rig.as<TwoStateTranslator>(rig.track("NudgeForward"))->setValue(1.0f, TakeOver::kNone, type);
        EXPECT_EQ(rig.events(), Events {}) << type;
        rig.as<TwoStateTranslator>(rig.track("NudgeForward"))->setValue(0.0f, TakeOver::kNone, type);
        (void)rig.events();
    }
    rig.as<TwoStateTranslator>(rig.track("NudgeForward"))->setValue(1.0f, TakeOver::kNone, 4);
    EXPECT_EQ(rig.events(), (Events { "nudge start", "nudge 1.075" }));
}

TEST(TrackDeckControlCommands, TheTempoOfSyncHasAFloor)
{
    CommandRig rig;
    ASSERT_DOUBLE_EQ(rig.control->speedSliderControl()->originalBPM(), 120.0);
    rig.control->tempoChanged(0.0);
    EXPECT_EQ(rig.events(), (Events { "tempo 0.5420256" }));
    rig.control->tempoChanged(126.0);
    EXPECT_EQ(rig.events(), (Events { "tempo 126" }));
}

TEST(TrackDeckControlCommands, PhaseMovesAddUp)
{
    CommandRig rig;
    EXPECT_DOUBLE_EQ(rig.control->phaseMove(0.25), 0.25);
    EXPECT_DOUBLE_EQ(rig.control->phaseMove(0.25), 0.5);
}

TEST(TrackDeckControlCommands, SetTrackNameMarksItsSource)
{
    CommandRig rig;
    rig.control->setTrackName(QString());
    EXPECT_EQ(rig.integer("TrackLoadSource"), 3);
}

TEST(TrackDeckControlCommands, PlatterAndRampDownTime)
{
    CommandRig rig;
    const auto twoState = [] { return TwoStateTranslator::createInitialState(false, false, "Off", "On", false); };
    rig.property(EnginePreference::RampDownTime)
        ->replace(NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 4.0f, 0.0f, "%.1f s", 0), true);
    EXPECT_EQ(rig.events(), (Events { "ramp 2" }));
    for (const char* name :
        { "ExternalPlatterLayerActive", "ExternalPlatterMotorOn", "ExternalPlatterSpeedOutOfRange" })
        rig.map->registerProperty(std::string("/Engine/Deck1/") + name, twoState(), true);
    (void)rig.events();
    const auto set = [&](const char* name, bool on) {
        rig.as<TwoStateTranslator>(rig.property(std::string("/Engine/Deck1/") + name))->toggle(on);
        return rig.events();
    };
    EXPECT_EQ(set("ExternalPlatterLayerActive", true), (Events { "motor off", "ramp 2" }));
    // The motor runs: no brake time.
    EXPECT_EQ(set("ExternalPlatterMotorOn", true), (Events { "motor on", "ramp 0" }));
    EXPECT_EQ(set("ExternalPlatterSpeedOutOfRange", true), (Events { "motor off", "ramp 2" }));
}

TEST(TrackDeckControlCommands, SeekButtons)
{
    CommandRig rig;
    rig.setOn("SeekForward", true);
    rig.setOn("SeekForward", false);
    EXPECT_EQ(rig.events(), (Events { "seek forward start", "seek forward stop" }));
}

TEST(TrackDeckControlCommands, BecomingActiveSwitchesSyncOff)
{
    CommandRig rig;
    const ulvo::refptr<DeckSyncControl> sync(new DeckSyncControl(ulvo::refptr<SyncControl>(), 0));
    rig.control->setDeckSyncControl(sync);
    sync->enableSync();
    // Going inactive touches neither sync nor the transport.
    EXPECT_TRUE(rig.control->activeStateChanged(false));
    EXPECT_TRUE(sync->syncEnabled());
    rig.control->activeStateChanged(true);
    EXPECT_FALSE(sync->syncEnabled());
    EXPECT_FALSE(rig.control->playCueControl()->buttonsEnabled()) << "nothing named, nothing to play";
}

TEST(TrackDeckControlCommands, AChangeFromAnotherThreadIsCarriedOutOnTheMainThread)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = writeSine(folder.filePath("tone.wav"), 2.0);
    ASSERT_FALSE(path.isEmpty());
    CommandRig rig;
    ASSERT_TRUE(rig.load(path));
    std::atomic<QThread*> tunedOn { nullptr };
    const ulvo::refptr<ChangeHook> hook(
        new ChangeHook(rig.track("Tune"), [&](Property*) { tunedOn = QThread::currentThread(); }));
    // A press and release on a controller's thread: the key step still
    // happens, though the button is up again when the main thread gets to it.
    std::thread controller([&] { rig.press("IncrementKey"); });
    controller.join();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return std::fabs(rig.unnormalized("Tune") - 1.0f) < 1e-3f; }));
    EXPECT_EQ(tunedOn.load(), QThread::currentThread());
}

TEST(TrackDeckControlCommands, AnEditDuringTheHandOverDoesNotReachTheNewTrack)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString first = writeSine(folder.filePath("first.wav"), 2.0);
    const QString second = writeSine(folder.filePath("second.wav"), 3.0);
    ASSERT_FALSE(first.isEmpty() || second.isEmpty());
    CommandRig rig;
    ASSERT_TRUE(rig.load(first));
    // The reader's answer for the second track switches Direction off before
    // the old track's unload step runs: a rating edit lands in that gap.
    rig.setOn("Direction", true);
    bool edited = false;
    const ulvo::refptr<ChangeHook> hook(new ChangeHook(rig.track("Direction"), [&](Property*) {
        if (edited || rig.isOn("Direction"))
            return;
        edited = true;
        rig.as<IntegerTranslator>(rig.track("Rating"))->setUnnormalized(77);
    }));
    ASSERT_TRUE(rig.load(second));
    ASSERT_TRUE(edited);
    ASSERT_TRUE(rig.control->trackData());
    EXPECT_EQ(rig.control->trackData()->path(), second);
    EXPECT_EQ(rig.control->trackData()->rating(), 0) << "the edit was meant for the track on show";
    EXPECT_EQ(rig.integer("Rating"), 0);
}

} // namespace
