// A MIDI message into the program's sound engine the way its controllers
// reach it: a note from a loopback MIDI input, through the mapping root's
// MIDI thread and a mapping script that presses a drum pad ("TriggerPad"),
// which hands the hit to the drum deck's live sequencer; the deck's instance
// renders it into its drum module, one of the instance's parts.
#include "assignments/assignmentspreferences.h"
#include "assignments/controller.h"
#include "devices/linux/midiloopback.h"
#include "devices/ulvodeviceidentifier.h"
#include "devices/ulvodevicemanager.h"
#include "engine/paddecks/zircontrol.h"
#include "engine/preferences/enginepreferences.h"
#include "engine/paddecks/zqvantorinstance.h"
#include "engine/timer/vantortimer.h"
#include "library/analysis/analysispreferenceproperties.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/synths/drummodule.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translator.h"

#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace
{

constexpr const char* kPadMapping = R"(import ulvoAssignments 1.0
import InputAssignment 0.1
import QtQuick 2.0
MidiAssignment {
    ValueNoteAssignment {
        channel: 0
        note: 36
        output: SetToValueOutput {
            unnormalized: true
            valueToSet: 100
            minimumValue: 0.5
            target: PropertyTarget { path: "/Engine/Deck1/ZIR/Pad1/TriggerPad" }
        }
    }
}
)";

} // namespace

TEST(MappedPad, ANoteFromAMidiInputPlaysADrumPadThroughItsMapping)
{
    testsupport::TempFolder presets;
    testsupport::TempFolder user;
    presets.write("KnownDevices.xml", "<KnownDevices></KnownDevices>");
    presets.write("Pads_Assignments.qml", kPadMapping);
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    // The deck's preferences by key, as the program hands them (tempo limits 60 to 180).
    const EnginePreferences preferences(map.get());
    (void)preferences.property(EnginePreference::TempoMinLimit)
        ->replace(AnalysisPreferenceProperties::tempoLimitState(60.0f), false);
    (void)preferences.property(EnginePreference::TempoMaxLimit)
        ->replace(AnalysisPreferenceProperties::tempoLimitState(180.0f), false);

    // The drum deck of deck 1, its instance prepared for 512-frame blocks.
    const ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), true));
    const ulvo::refptr<RefcountedStateNode> deckNode(new RefcountedStateNode(engine.get(), "Deck1", map.get(), true));
    VantorTimer timer(map.get());
    const ulvo::refptr<ZIRControl> deck(
        new ZIRControl(0, &timer, nullptr, deckNode.get(), map.get(), preferences, nullptr));
    deckNode->addChildNode(deck.get());
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.setMaxFrames(512);
    stream.setNumInputChannels(2);
    stream.setNumOutputChannels(2);
    (void)deck->zqInstance()->resetBlock(&stream);
    auto* drums = dynamic_cast<DrumModule*>(deck->liveDrumModule());
    ASSERT_NE(drums, nullptr);
    std::vector<float> left(512), right(512);
    const auto block = [&] {
        float* pair[2] = { left.data(), right.data() };
        long status = 0;
        deck->zqInstance()->audio(2, pair, 2, pair, 512, status, 0);
    };
    block();
    ASSERT_EQ(drums->lastHitPad(), -1);

    // The mapping root over a loopback MIDI input named after the mapping.
    const ulvo::refptr<ulvoDeviceManager> manager(new ulvoDeviceManager(nullptr, true));
    ulvoDeviceIdentifier identifier(manager.get(), presets.file("KnownDevices.xml").toStdString());
    const ulvo::refptr<RefcountedStateNode> client(new RefcountedStateNode(nullptr, "Client", map.get(), false));
    ulvo::refptr<ulvoAssignments::Controller> controller(
        new ulvoAssignments::Controller(&identifier, { presets.path() }, user.path(), client.get(), "Assignments",
            map.get(), true, AssignmentsPreferences(map.get())));
    const std::shared_ptr<ulvoMidi::MidiLoopback> loopback = ulvoMidi::MidiLoopback::create("Pads");
    ulvoAssignments::Midi::DeviceAdapter* adapter = nullptr;
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return (adapter = controller->adapter("Pads")) != nullptr; }, std::chrono::seconds(10)));
    ASSERT_TRUE(testsupport::pumpUntil(
        [adapter] { return adapter->thread() && adapter->thread()->waitForQueued(); }, std::chrono::seconds(10)));

    ASSERT_TRUE(loopback->inject({ 0x90, 36, 0x7F, 0x80, 36, 0x00 }));
    // The pad's hit reaches the live sequencer; the next blocks play it on the drum module.
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] {
            block();
            return drums->lastHitPad() == 0;
        },
        std::chrono::seconds(10)));

    controller->prepareExit();
    controller->cleanForDestruction(true);
    controller = {};
    deck->prepareExit();
}
