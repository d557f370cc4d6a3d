// The mapping root over real loopback MIDI devices: the device list, one
// adapter per device with its document nodes, the list's updating flag and
// the idle step.
#include "assignmentstestsupport.h"

#include "assignments/controller.h"

#include "devices/linux/midiloopback.h"
#include "devices/ulvodeviceidentifier.h"
#include "devices/ulvodevicemanager.h"

#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include "testsupport/pumpuntil.h"
#include "testsupport/realtimehooks.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ulvoAssignments;

namespace
{

struct ControllerRig {
    ControllerRig()
        : map(assignmentstest::makeMap())
    {
        folder.write("KnownDevices.xml", "<KnownDevices></KnownDevices>");
        manager = ulvo::refptr<ulvoDeviceManager>(new ulvoDeviceManager(nullptr, true));
        identifier
            = std::make_unique<ulvoDeviceIdentifier>(manager.get(), folder.file("KnownDevices.xml").toStdString());
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        controller = ulvo::refptr<Controller>(new Controller(identifier.get(), { folder.path() }, QString(),
            client.get(), "Assignments", map.get(), true, AssignmentsPreferences(map.get())));
    }
    ~ControllerRig()
    {
        controller->prepareExit();
        controller->cleanForDestruction(true);
        controller = {};
        client->cleanForDestruction(true);
        identifier.reset();
        manager = {};
    }
    QStringList devices() const
    {
        auto* list = dynamic_cast<StringListTranslator*>(
            map->getProperty("/Client/Assignments/MidiDevices")->translator().get());
        return list ? list->getQStringList() : QStringList();
    }
    bool on(const char* path) const { return TwoStateTranslator::getStateFromState(map->getProperty(path)->state()); }

    testsupport::TempFolder folder;
    ulvo::refptr<StateMap> map;
    ulvo::refptr<ulvoDeviceManager> manager;
    std::unique_ptr<ulvoDeviceIdentifier> identifier;
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<Controller> controller;
};

} // namespace

TEST(MappingRoot, LoopbackDevicesComeAndGoWithTheirAdapters)
{
    ControllerRig rig;
    EXPECT_TRUE(rig.devices().isEmpty());
    EXPECT_TRUE(rig.controller->adapters().empty());
    rig.controller->idle();
    EXPECT_FALSE(rig.on("/Client/Assignments/MidiSendState"));
    EXPECT_FALSE(rig.on("/Client/Assignments/MidiReceiveState"));

    rig.folder.write("Looper_Assignments.qml", assignmentstest::canonical(assignmentstest::kAssignments));
    std::shared_ptr<ulvoMidi::MidiLoopback> looper = ulvoMidi::MidiLoopback::create("Looper");
    ASSERT_TRUE(testsupport::pumpUntil([&rig] { return !rig.devices().isEmpty(); }, std::chrono::seconds(10)));
    ASSERT_EQ(rig.devices().size(), 1);
    const std::string name = rig.devices().front().toStdString();
    Midi::DeviceAdapter* adapter = rig.controller->adapter(name);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->absolutePropertyPath(""), "/Client/Assignments/" + name);
    EXPECT_FALSE(rig.on("/Client/Assignments/MidiListIsUpdating"));
    auto* mode = dynamic_cast<StringListTranslator*>(
        rig.map->getProperty("/Client/Assignments/MidiSync/State")->translator().get());
    ASSERT_NE(mode, nullptr);
    mode->setCurrentIdx(1);
    auto* clockDevices = dynamic_cast<StringListTranslator*>(
        rig.map->getProperty("/Client/Assignments/MidiSync/Devices")->translator().get());
    ASSERT_NE(clockDevices, nullptr);
    EXPECT_EQ(clockDevices->getQStringList(), QStringList { "NONE" } + rig.devices());
    if (name == "Looper") {
        ASSERT_TRUE(testsupport::pumpUntil(
            [&rig] { return rig.map->propertyExists("/Client/Assignments/Looper/Assignment/Root/Child-3/Type"); },
            std::chrono::seconds(10)));
    }

    // The clock goes out on the chosen device's lone output from the bar
    // line after Start, and stops at the next Start.
    Midi::MidiSyncOutput* clock = rig.controller->midiSyncOutput();
    clockDevices->setCurrentIdx(1);
    auto* start = dynamic_cast<TwoStateTranslator*>(
        rig.map->getProperty("/Client/Assignments/MidiSync/Start")->translator().get());
    ASSERT_NE(start, nullptr);
    start->toggle(true);
    clock->setPhaseAndTempo(3.5, 120.0);
    clock->setPhaseAndTempo(3.99, 120.0);
    EXPECT_TRUE(clock->isSyncStarted());
    start->toggle(true);
    EXPECT_FALSE(clock->isSyncStarted());

    // What the device sends is counted and shows in the next idle step.
    ASSERT_TRUE(looper->inject({ 0x90, 0x24, 0x7F }));
    ASSERT_TRUE(
        testsupport::pumpUntil([adapter] { return adapter->numberOfReceivedMessages() > 0; }, std::chrono::seconds(5)));
    // The MIDI thread has taken it too, so nothing of it is still to be counted after the first idle step.
    ASSERT_TRUE(adapter->thread()->waitForQueued());
    rig.controller->idle();
    EXPECT_TRUE(rig.on("/Client/Assignments/MidiReceiveState"));
    rig.controller->idle();
    EXPECT_FALSE(rig.on("/Client/Assignments/MidiReceiveState"));

    // Re-plugged before the list is read again: a new device object of the
    // same name, whose adapter is made anew for the new ports.
    const ulvo::refptr<ulvoIdentifiedDevice> before = adapter->device();
    looper.reset();
    looper = ulvoMidi::MidiLoopback::create("Looper");
    ASSERT_TRUE(testsupport::pumpUntil(
        [&rig, &name, &before] {
            Midi::DeviceAdapter* current = rig.controller->adapter(name);
            return current && current->device() != before;
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(rig.controller->adapters().size(), 1u);
    EXPECT_EQ(rig.devices().size(), 1);

    looper.reset();
    ASSERT_TRUE(testsupport::pumpUntil([&rig] { return rig.devices().isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(rig.controller->adapters().empty());
    EXPECT_EQ(rig.controller->firstChildNode(name), nullptr);
}

TEST(MappingRoot, TheUpdatingFlagFollowsTheListEvents)
{
    ControllerRig rig;
    rig.controller->notifyObserver(kMidiDeviceListWillChange, nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.on("/Client/Assignments/MidiListIsUpdating"));
    rig.controller->notifyObserver(kAudioOutputDevicesChanged, nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.on("/Client/Assignments/MidiListIsUpdating"));
    rig.controller->notifyObserver(kMidiDeviceListChanged, nullptr);
    QCoreApplication::processEvents();
    EXPECT_FALSE(rig.on("/Client/Assignments/MidiListIsUpdating"));
    auto* queue = dynamic_cast<NormalizedFloatTranslator*>(
        rig.map->getProperty("/Client/Assignments/MidiQueueStatus")->translator().get());
    ASSERT_NE(queue, nullptr);
    rig.controller->idle();
    EXPECT_EQ(queue->value(), 0.0f);
}

TEST(MappingRoot, TheClockTakesTheTempoOnTheAudioThreadWithoutAllocating)
{
    ControllerRig rig;
    const ulvo::refptr<Midi::MidiSync> clock = rig.controller->midiSync();
    ASSERT_TRUE(clock);
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        for (int i = 0; i < 1000; ++i)
            clock->setPhaseAndTempo(i * 0.01, 120.0 + i % 8);
        clock->setPhaseAndTempo(0.0, std::nan(""));
        clock->setPhaseAndTempo(0.0, -1.0);
        counts = scope.counts();
    }
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits";
    EXPECT_EQ(rig.controller->midiSyncOutput()->lastTempo(), -1.0);
    EXPECT_FALSE(clock->isSyncStarted());
}
