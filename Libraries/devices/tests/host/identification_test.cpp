#include "devices/linux/midiloopback.h"
#include "devices/ulvodeviceidentifier.h"
#include "devices/ulvodevicemanager.h"
#include "devices/ulvodevicemanagerlegacyhelper.h"
#include "devices/ulvonullaudiodevice.h"

#include "testsupport/logcapture.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <memory>
#include <mutex>

namespace
{

// A known-devices list for the loopback units of these tests.
QByteArray knownList(bool withRequest)
{
    QByteArray xml = "<KnownDevices>";
    if (withRequest)
        xml += "<IdRequest message=\"7E 7F 06 01\"/>";
    xml += R"(<Device vendorId="17cc" deviceId="1500" type="usb" realName="Pad Pro">
      <class name="midi"><property name="DeviceInquiryResponse" value="7E ?? 06 02 00 20 6B"/>
        <property name="AssignmentFileName" value="PadPro"/></class>
      <class name="audio"><property name="macOSXDriverNamePattern" value="Pad Pro Audio"/></class>
      <info><property name="Vendor" value="Acme"/></info>
    </Device>
    <Device realName="Later Pad"><class name="midi"><property name="DeviceInquiryResponse" value="7E ?? 06 02"/></class></Device>
    <Device realName="Twin Deck"><class name="midi"><property name="driverNamePattern" value="Twin"/></class></Device>
    </KnownDevices>)";
    return xml;
}

const std::vector<std::uint8_t> kPadReply { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x6B, 0x02, 0x00, 0xF7 };

std::shared_ptr<ulvoMidi::MidiLoopback> loopback(const std::string& name, const std::vector<std::uint8_t>& reply = {},
    const std::string& model = std::string(), const std::string& port = std::string())
{
    ulvoMidi::MidiLoopback::Options options;
    options.name = name;
    options.identityResponse = reply;
    options.ignoresIdentityRequests = reply.empty();
    if (!model.empty()) {
        options.deviceName = model;
        options.modelName = model;
        options.portName = port;
    }
    return ulvoMidi::MidiLoopback::create(options);
}

struct Identification {
    explicit Identification(bool withRequest)
    {
        folder.write(QStringLiteral("KnownDevices.xml"), knownList(withRequest));
        manager = ulvo::refptr<ulvoDeviceManager>(new ulvoDeviceManager(nullptr, true));
        identifier = std::make_unique<ulvoDeviceIdentifier>(
            manager.get(), folder.file(QStringLiteral("KnownDevices.xml")).toStdString());
    }
    ~Identification()
    {
        identifier.reset();
        manager = {};
    }
    ulvo::refptr<ulvoIdentifiedDevice> entry(const std::string& name) const
    {
        for (const ulvo::refptr<ulvoIdentifiedDevice>& device : entries)
            if (device->name() == name)
                return device;
        return {};
    }

    testsupport::TempFolder folder;
    ulvo::refptr<ulvoDeviceManager> manager;
    std::unique_ptr<ulvoDeviceIdentifier> identifier;
    ulvoIdentifiedDevices entries;
};

TEST(DeviceIdentification, AUnitThatAnswersTheInquiryIsOneEntryWithBothPorts)
{
    const auto pad = loopback("Pad", kPadReply);
    Identification run(true);
    run.entries = run.identifier->devices();
    const ulvo::refptr<ulvoIdentifiedDevice> unit = run.entry("Pad Pro");
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->key, "Pad");
    ASSERT_EQ(unit->inputs.size(), 1u);
    ASSERT_EQ(unit->outputs.size(), 1u);
    EXPECT_EQ(unit->inputs[0]->name, "Midi::In::Pad");
    EXPECT_EQ(unit->outputs[0]->name, "Midi::Out::Pad");
    EXPECT_TRUE(unit->inputs[0]->device.lock());
    const std::string reply = ulvoMidiMessage(kPadReply.data(), 11, 0).toString();
    EXPECT_EQ(unit->info.at("InquiryResponse"), reply);
    EXPECT_EQ(unit->info.at("Vendor"), "Acme");
    EXPECT_EQ(unit->classes.at(1).at("InquiryResponse"), reply);
    EXPECT_EQ(unit->classes.at(1).at("AssignmentFileName"), "PadPro");
    EXPECT_FALSE(unit->audio);
    EXPECT_EQ(run.identifier->probedOutputs(), 1);
    // The input is back where it was: not taken.
    EXPECT_EQ(run.manager->midiInDevice("Midi::In::Pad")->currentCallback(), nullptr);
}

TEST(DeviceIdentification, TwoSilentIdenticalUnitsShareOneEntryWithoutAProbe)
{
    const auto first = loopback("Twin 1", {}, "Twin Deck MK2", "One");
    const auto second = loopback("Twin 2", {}, "Twin Deck MK2", "Two");
    Identification run(false);
    run.entries = run.identifier->devices();
    const ulvo::refptr<ulvoIdentifiedDevice> unit = run.entry("Twin Deck");
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->key, "Twin Deck MK2");
    EXPECT_EQ(unit->inputs.size(), 2u);
    EXPECT_EQ(unit->outputs.size(), 2u);
    EXPECT_EQ(run.identifier->probedOutputs(), 0);
}

TEST(DeviceIdentification, OnePassOfProbingServesUntilTheMidiDevicesChange)
{
    const auto silent = loopback("Quiet Box");
    Identification run(true);
    testsupport::LogCapture log;
    const auto begin = std::chrono::steady_clock::now();
    run.entries = run.identifier->devices();
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(900));
    EXPECT_EQ(run.identifier->probedOutputs(), 1);
    const ulvo::refptr<ulvoIdentifiedDevice> box = run.entry("Quiet Box");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->inputs.size(), 1u);
    EXPECT_EQ(box->outputs.size(), 1u);
    // The host's and the mappings' calls after one change probe once.
    run.entries = run.identifier->devices();
    EXPECT_EQ(run.identifier->probedOutputs(), 1);

    const auto pad = loopback("Pad", kPadReply);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return bool(run.manager->midiInDevice("Midi::In::Pad")); }));
    run.entries = run.identifier->devices();
    EXPECT_EQ(run.identifier->probedOutputs(), 3);
    EXPECT_TRUE(run.entry("Pad Pro"));
    EXPECT_TRUE(run.entry("Quiet Box"));
}

TEST(DeviceIdentification, AudioOutputsTakeTheNameOfTheirPatternAndJoinTheirUnit)
{
    const auto pad = loopback("Pad", kPadReply);
    Identification run(true);
    run.manager->addAudioDevice(
        ulvo::refptr<ulvoAudioDevice>(new ulvoNullAudioDevice("Pad Pro Audio 4x4", 4, 0, true)));
    run.entries = run.identifier->devices();
    const ulvo::refptr<ulvoIdentifiedDevice> unit = run.entry("Pad Pro");
    ASSERT_TRUE(unit);
    ASSERT_TRUE(unit->audio);
    EXPECT_EQ(unit->audio->audioDeviceName(), "Pad Pro Audio 4x4");
    EXPECT_EQ(unit->inputs.size(), 1u);
    const ulvo::refptr<ulvoIdentifiedDevice> null = run.entry(ulvoNullAudioDevice::kDefaultName);
    ASSERT_TRUE(null);
    EXPECT_TRUE(null->audio);
    EXPECT_TRUE(null->info.empty());
    EXPECT_EQ(run.identifier->originalName("Pad Pro"), "Pad Pro Audio 4x4");

    // The audio part answers for the combined device that plays now.
    EXPECT_EQ(null->audio->name(), ulvoNullAudioDevice::kDefaultName);
    EXPECT_EQ(null->audio->numberOfOutputChannels(), 2);
    EXPECT_EQ(null->audio->numberOfInputChannels(), 0);
    EXPECT_TRUE(null->audio->inChannels().empty());
    EXPECT_EQ(unit->audio->name(), ulvoNullAudioDevice::kDefaultName);
    // Only an audio part can be chosen.
    EXPECT_FALSE(run.identifier->changeAudioDevice(unit.get()));
    EXPECT_FALSE(run.identifier->changeAudioDevice(nullptr));
}

TEST(DeviceIdentification, PairsByNameWhenAskedTo)
{
    const auto out = loopback("Unit 1");
    const auto in = loopback("Unit 12");
    Identification run(false);
    std::list<std::string> names { "Midi::Out::Unit 1", "Midi::In::Unit 1", "Midi::In::Unit 12" };
    ulvoIdentifiedDevices result;
    CoreMidiDeviceIdentifier midi(run.manager.get(), run.identifier.get());
    midi.pairDevicesBySameName(names, result);
    ASSERT_EQ(result.size(), 2u);
    for (const auto& unit : result) {
        EXPECT_EQ(unit->inputs.size(), 1u);
        ASSERT_EQ(unit->outputs.size(), 1u);
        EXPECT_EQ(unit->outputs[0]->name, "Midi::Out::Unit 1");
    }
    EXPECT_EQ(names.size(), 3u);
}

TEST(DeviceIdentification, PortsOfADroppedDeviceExpire)
{
    auto pad = loopback("Gone Pad");
    Identification run(false);
    run.entries = run.identifier->devices();
    ASSERT_TRUE(run.entry("Gone Pad"));
    const ulvo::refptr<ulvoIdentifiedMidiInPort> port = run.entry("Gone Pad")->inputs.at(0);
    EXPECT_TRUE(port->device.lock());
    pad.reset();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !run.manager->midiInDevice("Midi::In::Gone Pad"); }));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return port->device.expired(); }));
}

class EventRecorder : public ulvoDeviceListObserver
{
public:
    void notifyObserver(ulvoDeviceListObserverEventType event, ulvoDeviceListObservable*) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    std::vector<int> seen() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

    mutable std::mutex mutex;
    std::vector<int> events;
};

TEST(DeviceManager, OwnsTheDevicesAndAnswersQueries)
{
    const auto pad = loopback("Query Pad");
    const ulvo::refptr<ulvoDeviceManager> manager(new ulvoDeviceManager(nullptr, true));
    ASSERT_TRUE(manager->currentAudioDevice());
    EXPECT_TRUE(manager->hotPlugger());
    ASSERT_TRUE(manager->defaultDevice(ulvoDevice::kAudioOut));
    EXPECT_EQ(manager->defaultDevice(ulvoDevice::kAudioOut)->name(), ulvoNullAudioDevice::kDefaultName);
    EXPECT_TRUE(manager->currentAudioDevice()->containsDevice(manager->defaultDevice(ulvoDevice::kAudioOut)));
    EXPECT_EQ(manager->defaultDevice(ulvoDevice::kMidiIn), nullptr);
    for (const auto& device : manager->devices(ulvoDevice::kMidiIn))
        EXPECT_EQ(device->deviceType(), ulvoDevice::kMidiIn);
    EXPECT_TRUE(manager->devices(ulvoDevice::kAudioIn).empty());
    EXPECT_TRUE(manager->midiInDevice("Midi::In::Query Pad"));
    EXPECT_FALSE(manager->midiInDevice("Midi::Out::Query Pad"));
    EXPECT_TRUE(manager->midiOutDevice("Midi::Out::Query Pad"));
    const PortInfo unknown = manager->deviceInfo("Midi::In::Nobody");
    EXPECT_TRUE(unknown.modelName.empty() && unknown.deviceName.empty() && unknown.portName.empty());
    EXPECT_EQ(manager->deviceInfo("Midi::In::Query Pad").modelName, "Query Pad");

    const auto names = ulvoDeviceManagerLegacyHelper::getMIDIDeviceNameListFromDeviceManager(manager.get());
    const auto inputs = ulvoDeviceManagerLegacyHelper::getMIDIInDeviceNameListFromDeviceManager(manager.get());
    const auto outputs = ulvoDeviceManagerLegacyHelper::getMIDIOutDeviceNameListFromDeviceManager(manager.get());
    EXPECT_EQ(names.size(), inputs.size() + outputs.size());
    EXPECT_EQ(ulvoDeviceManagerLegacyHelper::isNotMidiIn(names.front()), false);
    EXPECT_EQ(ulvoDeviceManagerLegacyHelper::isNotMidiOut(names.back()), false);
    EXPECT_TRUE(ulvoDeviceManagerLegacyHelper::getAudioDeviceByNameFromDeviceManager(manager.get(), "Null Output"));
    EXPECT_FALSE(ulvoDeviceManagerLegacyHelper::getAudioDeviceByNameFromDeviceManager(manager.get(), "null output"));
    const ulvo::refptr<ulvoAudioDevice> null
        = ulvoDeviceManagerLegacyHelper::getAudioDeviceByNameFromDeviceManager(manager.get(), "Null Output");
    EXPECT_EQ(ulvoDeviceManagerLegacyHelper::getNumberOfInputChannelsFromAudioDevice(*null), 0);
    EXPECT_EQ(ulvoDeviceManagerLegacyHelper::getNumberOfOutputChannelsFromAudioDevice(*null), 2);
}

TEST(DeviceManager, RelaysTheEnumeratorsEventsUntilAnObserverLeaves)
{
    const ulvo::refptr<ulvoDeviceManager> manager(new ulvoDeviceManager(nullptr, true));
    EventRecorder recorder;
    manager->addObserver(&recorder);
    testsupport::LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.devicemanager.debug=true"));
    auto pad = loopback("Event Pad");
    EXPECT_TRUE(testsupport::pumpUntil([&] { return bool(manager->midiInDevice("Midi::In::Event Pad")); }));
    QLoggingCategory::setFilterRules(QString());
    const std::vector<int> seen = recorder.seen();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2], kMidiDeviceListWillChange);
    EXPECT_EQ(seen.back(), kMidiDeviceListChanged);
    EXPECT_TRUE(log.contains(QStringLiteral("MIDI device list is going to change!")));

    manager->removeObserver(&recorder);
    const std::size_t before = recorder.seen().size();
    pad.reset();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !manager->midiInDevice("Midi::In::Event Pad"); }));
    EXPECT_EQ(recorder.seen().size(), before);
}

} // namespace
