// The MIDI enumerator: port names from unit and port names, RtMidi's
// sequencer names, the loopback ports it lists, one rebuild after a burst of
// changes with its two events, devices that stay the same objects, follow
// the remaining endpoint of a kept name, and go when their port goes.
#include "miditestsupport.h"

#include "devices/devicelogging.h"
#include "devices/linux/midiportnames.h"
#include "devices/linux/rtmidienumerator.h"

#include "testsupport/pumpuntil.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QStringList>

#include <mutex>

using miditest::Recorder;
using Bytes = std::vector<std::uint8_t>;

namespace
{

class EventRecorder : public ulvoDeviceListObserver
{
public:
    void notifyObserver(ulvoDeviceListObserverEventType event, ulvoDeviceListObservable*) override
    {
        events.push_back(event);
    }
    std::vector<ulvoDeviceListObserverEventType> events;
};

// Keeps the log lines of the test's thread while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        s_lines.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("ulvo.devicemanager.hotplugger.info=true"));
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    static QStringList lines()
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        return s_lines;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        s_lines << text;
    }
    QtMessageHandler m_previous = nullptr;
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
};

RtMidiDeviceEnumerator::Options loopbackOnly(std::chrono::milliseconds delay = std::chrono::milliseconds(300))
{
    RtMidiDeviceEnumerator::Options options;
    options.useSequencer = false;
    options.rescanDelay = delay;
    return options;
}

std::vector<std::string> names(const RtMidiDeviceEnumerator& enumerator)
{
    std::vector<std::string> result;
    for (const ulvo::refptr<ulvoDevice>& device : enumerator.devices())
        result.push_back(device->name());
    return result;
}

bool rebuiltAfter(const RtMidiDeviceEnumerator& enumerator, int rebuilds)
{
    return testsupport::pumpUntil([&] { return enumerator.rebuilds() > rebuilds; }, std::chrono::seconds(10));
}

} // namespace

TEST(MidiPortNames, NamesFromTheUnitAndThePort)
{
    struct Case {
        const char* what;
        ulvoMidi::MidiPortProperties properties;
        const char* model;
        const char* port;
        const char* name;
    };
    const Case cases[] = {
        { "all the same", { "Deck Pro", "Deck Pro", "Deck Pro" }, "Deck Pro", "Deck Pro", "Deck Pro" },
        { "the unit's name dropped", { "Box Port 1", "Box", "Box" }, "Box", " Port 1", "Box  Port 1" },
        { "no common beginning", { "Box Port 1", "My Box", "Box" }, "Box", "Box Port 1", "Box Box Port 1" },
        { "an empty model", { "Pad MIDI", "Pad", "" }, "Pad Pad MIDI", " MIDI", "Pad Pad MIDI  MIDI" },
        { "no model", { "Port", "Unit", std::nullopt }, "", "Port", "" },
        { "no unit", { "Port", std::nullopt, std::nullopt }, "", "Port", "" },
        { "an empty port name", { "", "Unit", "Unit" }, "Unit", "", "Unit" },
        { "a sequencer port", { "Midi Through Port-0", "Midi Through", "Midi Through" }, "Midi Through", " Port-0",
            "Midi Through  Port-0" },
        { "a UTF-8 character is not cut", { "Gr\xc3\xbc\xc3\x9f", "Gr\xc3\xbcn", "Gr\xc3\xbcn" }, "Gr\xc3\xbcn",
            "\xc3\x9f", "Gr\xc3\xbcn \xc3\x9f" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PortInfo info = ulvoMidi::endpointInfo(c.properties);
        EXPECT_EQ(info.modelName, c.model);
        EXPECT_EQ(info.deviceName, c.model);
        EXPECT_EQ(info.portName, c.port);
        EXPECT_EQ(ulvoMidi::namePorts({ info }), std::vector<std::string> { c.name });
    }
    const PortInfo x = ulvoMidi::endpointInfo({ "X", "X", "X" });
    const PortInfo none = ulvoMidi::endpointInfo({ "Y", std::nullopt, std::nullopt });
    EXPECT_EQ(ulvoMidi::namePorts({ x, none, x, x }), (std::vector<std::string> { "X", "", "X_", "X__" }));
}

TEST(MidiPortNames, RtMidiSequencerNames)
{
    struct Case {
        const char* name;
        const char* client;
        const char* port;
        const char* address;
    };
    const Case cases[] = {
        { "Midi Through:Midi Through Port-0 14:0", "Midi Through", "Midi Through Port-0", "14:0" },
        { "Deck Pro:Deck Pro MIDI 1 24:0", "Deck Pro", "Deck Pro MIDI 1", "24:0" },
        { "Odd:Port 2:1 ab:3", "Odd", "Port 2:1 ab:3", "" },
        { "NoColon 128:0", "", "NoColon", "128:0" },
        { "", "", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ulvoMidi::SequencerPortName parsed = ulvoMidi::parseSequencerPortName(c.name);
        EXPECT_EQ(parsed.client, c.client);
        EXPECT_EQ(parsed.port, c.port);
        EXPECT_EQ(parsed.address, c.address);
    }
}

TEST(MidiEnumerator, ListsSequencerPortsByTheirNames)
{
    RtMidiDeviceEnumerator::Options options;
    options.probeSource = [] {
        ulvoMidi::SequencerPorts ports;
        ports.inputs = { "Box:Box Port 1 20:0", "Box:Box Port 2 20:1", "Nameless 21:0" };
        ports.outputs = { "Box:Box Port 1 20:0" };
        return ports;
    };
    const ulvo::refptr<RtMidiDeviceEnumerator> enumerator(new RtMidiDeviceEnumerator(options));
    EXPECT_EQ(names(*enumerator),
        (std::vector<std::string> { "Midi::In::Box  Port 1", "Midi::In::Box  Port 2", "Midi::Out::Box  Port 1" }));
    const PortInfo* info = enumerator->deviceInfo("Midi::In::Box  Port 2");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->modelName, "Box");
    EXPECT_EQ(info->portName, " Port 2");
    enumerator->prepareDestruction();
}

TEST(MidiEnumerator, ListsLoopbackPortsAndHandsOutTheirDevices)
{
    const auto loop = miditest::loopback("X");
    const ulvo::refptr<RtMidiDeviceEnumerator> enumerator(new RtMidiDeviceEnumerator(loopbackOnly()));
    EXPECT_EQ(enumerator->type(), ulvoDeviceEnumerator::kMidi);
    EXPECT_EQ(names(*enumerator), (std::vector<std::string> { "Midi::In::X", "Midi::Out::X" }));
    EXPECT_EQ(enumerator->getDefaultDevice(ulvoDevice::kMidiIn), nullptr);
    struct Case {
        const char* name;
        bool known;
    };
    const Case cases[] = { { "Midi::In::X", true }, { "Midi::Out::X", true }, { "X", false }, { "Midi::X", false },
        { "Audio::In::X", false }, { "Midi::In::Y", false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PortInfo* info = enumerator->deviceInfo(c.name);
        EXPECT_EQ(info != nullptr, c.known);
        if (info) {
            EXPECT_EQ(info->modelName, "X");
            EXPECT_EQ(info->deviceName, "X");
            EXPECT_EQ(info->portName, "X");
        }
        const ulvo::refptr<ulvoDevice> device = enumerator->createDevice(c.name);
        EXPECT_EQ(device != nullptr, c.known);
        if (device) {
            EXPECT_EQ(device.get(), enumerator->createDevice(c.name).get());
        }
    }
    EXPECT_EQ(enumerator->createDevice("Midi::Out::X")->deviceType(), ulvoDevice::kMidiOut);

    // Sending to the output comes back from the input.
    auto* input = dynamic_cast<ulvoMidiInDevice*>(enumerator->createDevice("Midi::In::X").get());
    auto* output = dynamic_cast<ulvoMidiOutDevice*>(enumerator->createDevice("Midi::Out::X").get());
    ASSERT_TRUE(input && output);
    Recorder recorder;
    ASSERT_TRUE(input->start(&recorder));
    output->sendMessage(ulvoMidiMessage::createNoteOn(0, 60, 127));
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.count() == 1; }));
    EXPECT_EQ(ulvoMidiMessage(recorder[0].bytes, recorder[0].length, 0).toString(), "0x90 0x3c 0x7f ");
    input->stop();
    enumerator->prepareDestruction();
}

TEST(MidiEnumerator, ABurstOfChangesGivesOneRebuildWithItsTwoEvents)
{
    const ulvo::refptr<RtMidiDeviceEnumerator> enumerator(new RtMidiDeviceEnumerator(loopbackOnly()));
    EventRecorder events;
    enumerator->addObserver(&events);
    const int before = enumerator->rebuilds();
    std::shared_ptr<ulvoMidi::MidiLoopback> kept;
    // Eleven changes (a loopback made, or dropped and made) back to back, so
    // that even a loaded machine makes them well within the 300 ms.
    for (int i = 0; i < 6; ++i) {
        kept.reset();
        kept = miditest::loopback("Burst");
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(rebuiltAfter(*enumerator, before));
    testsupport::pumpFor(std::chrono::milliseconds(500));
    EXPECT_EQ(enumerator->rebuilds(), before + 1);
    EXPECT_EQ(events.events,
        (std::vector<ulvoDeviceListObserverEventType> { kMidiDeviceListWillChange, kMidiDeviceListChanged }));
    EXPECT_EQ(names(*enumerator), (std::vector<std::string> { "Midi::In::Burst", "Midi::Out::Burst" }));
    enumerator->removeObserver(&events);
    enumerator->prepareDestruction();
}

TEST(MidiEnumerator, PluggingInAndOutAddsAndRemovesDevicesAndLogsThem)
{
    const auto stays = miditest::loopback("Stays");
    const ulvo::refptr<RtMidiDeviceEnumerator> enumerator(
        new RtMidiDeviceEnumerator(loopbackOnly(std::chrono::milliseconds(50))));
    const ulvo::refptr<ulvoDevice> staying = enumerator->createDevice("Midi::In::Stays");
    LogCapture log;
    int rebuilds = enumerator->rebuilds();
    auto unit = miditest::loopback("Deck Pro");
    ASSERT_TRUE(rebuiltAfter(*enumerator, rebuilds));
    EXPECT_EQ(names(*enumerator),
        (std::vector<std::string> {
            "Midi::In::Stays", "Midi::Out::Stays", "Midi::In::Deck Pro", "Midi::Out::Deck Pro" }));
    EXPECT_TRUE(LogCapture::lines().contains(QStringLiteral("Adding new Midi::In:: device: Midi::In::Deck Pro")));
    EXPECT_TRUE(LogCapture::lines().contains(QStringLiteral("Adding new Midi::Out:: device: Midi::Out::Deck Pro")));

    rebuilds = enumerator->rebuilds();
    unit.reset();
    ASSERT_TRUE(rebuiltAfter(*enumerator, rebuilds));
    EXPECT_EQ(names(*enumerator), (std::vector<std::string> { "Midi::In::Stays", "Midi::Out::Stays" }));
    EXPECT_EQ(enumerator->createDevice("Midi::In::Stays").get(), staying.get());
    EXPECT_EQ(enumerator->deviceInfo("Midi::In::Deck Pro"), nullptr);
    EXPECT_TRUE(LogCapture::lines().contains(QStringLiteral("Removing : Midi::In::Deck Pro")));
    EXPECT_TRUE(LogCapture::lines().contains(QStringLiteral("Removing : Midi::Out::Deck Pro")));
    enumerator->prepareDestruction();
}

TEST(MidiEnumerator, TwoIdenticalUnitsAndTheFirstUnplugged)
{
    auto first = miditest::loopback("X");
    const auto second = miditest::loopback("X");
    const ulvo::refptr<RtMidiDeviceEnumerator> enumerator(
        new RtMidiDeviceEnumerator(loopbackOnly(std::chrono::milliseconds(50))));
    EXPECT_EQ(names(*enumerator),
        (std::vector<std::string> { "Midi::In::X", "Midi::In::X_", "Midi::Out::X", "Midi::Out::X_" }));
    const ulvo::refptr<ulvoDevice> x = enumerator->createDevice("Midi::In::X");
    auto* input = dynamic_cast<RtMidiInDevice*>(x.get());
    ASSERT_NE(input, nullptr);
    Recorder recorder;
    ASSERT_TRUE(input->start(&recorder));

    const int rebuilds = enumerator->rebuilds();
    first.reset();
    ASSERT_TRUE(rebuiltAfter(*enumerator, rebuilds));
    EXPECT_EQ(names(*enumerator), (std::vector<std::string> { "Midi::In::X", "Midi::Out::X" }));
    // The name's device is the same object, now on the remaining unit, and still started.
    EXPECT_EQ(enumerator->createDevice("Midi::In::X").get(), x.get());
    EXPECT_EQ(input->endpoint().loopbackId, second->id());
    EXPECT_TRUE(input->isStarted());
    // (The removed X_ output may still send its Stop: the messages below are told apart by content.)
    const auto received = [&](const Bytes& bytes) {
        return testsupport::waitUntil([&] {
            for (const miditest::Received& r : recorder.all())
                if (r.vector() == bytes)
                    return true;
            return false;
        });
    };
    ASSERT_TRUE(second->inject({ 0x90, 0x01, 0x01 }));
    EXPECT_TRUE(received({ 0x90, 0x01, 0x01 }));
    auto* output = dynamic_cast<RtMidiOutDevice*>(enumerator->createDevice("Midi::Out::X").get());
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->endpoint().loopbackId, second->id());
    output->sendMessage(ulvoMidiMessage::createNoteOn(0, 2, 2));
    EXPECT_TRUE(received({ 0x90, 0x02, 0x02 }));
    input->stop();
    enumerator->prepareDestruction();
}

TEST(MidiEnumerator, AfterPrepareDestructionNothingChanges)
{
    const auto loop = miditest::loopback("Late");
    const ulvo::refptr<RtMidiDeviceEnumerator> enumerator(
        new RtMidiDeviceEnumerator(loopbackOnly(std::chrono::milliseconds(20))));
    EXPECT_FALSE(enumerator->devices().empty());
    enumerator->prepareDestruction();
    EXPECT_TRUE(enumerator->devices().empty());
    const int rebuilds = enumerator->rebuilds();
    const auto another = miditest::loopback("Later");
    testsupport::pumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(enumerator->devices().empty());
    EXPECT_EQ(enumerator->rebuilds(), rebuilds);
}

TEST(MidiEnumerator, CheckErrorLogsTheStatusAndTheCallSite)
{
    LogCapture log;
    EXPECT_TRUE(RtMidiDeviceEnumerator::checkError(0, 158));
    EXPECT_TRUE(LogCapture::lines().isEmpty());
    EXPECT_FALSE(RtMidiDeviceEnumerator::checkError(-10830, 158));
    EXPECT_EQ(LogCapture::lines(), QStringList { QStringLiteral("CoreMidi error occured: ffffd5b2 on line: 158") });
}

TEST(MidiEnumerator, WithoutTheSequencerOnlyLoopbackPortsExist)
{
    if (ulvoMidi::sequencerAvailable())
        GTEST_SKIP() << "this machine has /dev/snd/seq";
    const auto loop = miditest::loopback("Only");
    LogCapture log;
    const ulvo::refptr<RtMidiDeviceEnumerator> enumerator(new RtMidiDeviceEnumerator());
    EXPECT_FALSE(enumerator->sequencerInUse());
    EXPECT_EQ(names(*enumerator), (std::vector<std::string> { "Midi::In::Only", "Midi::Out::Only" }));
    EXPECT_EQ(LogCapture::lines().filter(QStringLiteral("/dev/snd/seq")).size(), 1);
    enumerator->prepareDestruction();
}

TEST(MidiEnumerator, SequencerPortsComeAndGo)
{
    if (!ulvoMidi::sequencerAvailable())
        GTEST_SKIP() << "no ALSA sequencer here (/dev/snd/seq cannot be opened): the sequencer path is not tested";
    const ulvo::refptr<RtMidiDeviceEnumerator> enumerator(new RtMidiDeviceEnumerator());
    EXPECT_TRUE(enumerator->sequencerInUse());
    for (const ulvo::refptr<ulvoDevice>& device : enumerator->devices())
        EXPECT_EQ(device->name().rfind("Midi::", 0), 0u) << device->name();
    enumerator->prepareDestruction();
}

TEST(MidiEnumerator, TheSequencersThroughPortLoopsBack)
{
    if (!ulvoMidi::sequencerAvailable())
        GTEST_SKIP() << "no ALSA sequencer here (/dev/snd/seq cannot be opened): the sequencer path is not tested";
    const ulvo::refptr<RtMidiDeviceEnumerator> enumerator(new RtMidiDeviceEnumerator());
    const std::string through = "Midi Through  Port-0";
    auto* input = dynamic_cast<ulvoMidiInDevice*>(enumerator->createDevice("Midi::In::" + through).get());
    auto* output = dynamic_cast<ulvoMidiOutDevice*>(enumerator->createDevice("Midi::Out::" + through).get());
    if (!input || !output) {
        enumerator->prepareDestruction();
        GTEST_SKIP() << "the sequencer has no \"Midi Through\" port (snd-seq-dummy is not loaded)";
    }
    Recorder recorder;
    ASSERT_TRUE(input->start(&recorder));
    output->sendMessage(ulvoMidiMessage::createNoteOn(0, 60, 127));
    output->sendMessage(ulvoMidiMessage::createMidiClock());
    EXPECT_TRUE(testsupport::waitUntil([&] { return recorder.count() >= 2; }, std::chrono::seconds(5)));
    input->stop();
    enumerator->prepareDestruction();
}
