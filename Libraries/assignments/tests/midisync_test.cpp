// The MIDI clock output over a real clock sender on a loopback port: the
// phase offset of the start, arming and the start at the bar line, tempo
// changes by the fuzzy comparison, the master tempo lock, sample rates that
// are no number, the device and port lists, and the audio thread's guard.
#include "assignmentstestsupport.h"

#include "assignments/midisyncoutput.h"

#include "devices/linux/midiloopback.h"
#include "devices/linux/miditime.h"
#include "devices/linux/rtmididevice.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include "testsupport/realtimehooks.h"
#include "testsupport/waituntil.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

using namespace ulvoAssignments;
using SyncState = Midi::MidiSyncOutput::SyncState;

namespace
{

ulvoMidi::MidiEndpoint endpointOf(const std::shared_ptr<ulvoMidi::MidiLoopback>& loopback)
{
    ulvoMidi::MidiEndpoint endpoint;
    endpoint.kind = ulvoMidi::MidiEndpoint::Kind::kLoopback;
    endpoint.loopback = loopback;
    endpoint.loopbackId = loopback->id();
    return endpoint;
}

// What comes back on the loopback, kept in room made ahead.
class Received : public ulvoDeviceCallback
{
public:
    struct Message {
        std::uint8_t status = 0;
        double seconds = 0;
    };
    void audio(ulvoAudioDevice*, int, float**, int, float**, int) override { }
    void midi(ulvoMidiInDevice*, int count, ulvoMidiMessage* messages) override
    {
        for (int i = 0; i < count; ++i) {
            const std::size_t at = m_count.load(std::memory_order_relaxed);
            if (at >= m_slots.size() || messages[i].length() == 0)
                return;
            m_slots[at] = { messages[i].data()[0], messages[i].timestamp() };
            m_count.store(at + 1, std::memory_order_release);
        }
    }
    std::vector<Message> all() const
    {
        return std::vector<Message>(m_slots.begin(), m_slots.begin() + m_count.load(std::memory_order_acquire));
    }
    std::size_t countOf(std::uint8_t status) const
    {
        std::size_t n = 0;
        for (const Message& m : all())
            n += m.status == status;
        return n;
    }

private:
    std::array<Message, 8192> m_slots {};
    std::atomic<std::size_t> m_count { 0 };
};

// A real output that also counts the clock requests it gets.
class CountingOutput : public RtMidiOutDevice
{
public:
    using RtMidiOutDevice::RtMidiOutDevice;
    void startSync(double tempo) override
    {
        starts.fetch_add(1, std::memory_order_relaxed);
        RtMidiOutDevice::startSync(tempo);
    }
    void updateSync(double tempo) override
    {
        updates.fetch_add(1, std::memory_order_relaxed);
        RtMidiOutDevice::updateSync(tempo);
    }
    std::atomic<int> starts { 0 };
    std::atomic<int> updates { 0 };
};

struct ClockRig {
    explicit ClockRig(const char* rate = "44100", const char* size = "512", int manualMs = 0, int ports = 1)
        : map(assignmentstest::makeMap())
        , preferences(map.get())
    {
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        map->registerProperty("/Host/AudioDeviceSampleRates",
            StringListTranslator::createInitialState(0, 0, QStringList { rate }, 0, false), true);
        map->registerProperty("/Host/AudioDeviceBufferSizes",
            StringListTranslator::createInitialState(0, 0, QStringList { size }, 0, false), true);
        EXPECT_TRUE(preferences.property(AssignmentsPreference::MidiClockOutputCompensation)
                        ->replace(IntegerTranslator::createInitialState(manualMs, -300, 300), true));
        map->registerProperty("/Engine/Master/MasterTempoLock",
            TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        loop = ulvoMidi::MidiLoopback::create("SyncClock");
        input = ulvo::refptr<RtMidiInDevice>(new RtMidiInDevice(endpointOf(loop), "Midi::In::SyncClock"));
        EXPECT_TRUE(input->start(&received));
        device = ulvo::refptr<ulvoIdentifiedDevice>(new ulvoIdentifiedDevice("SyncBox", "syncbox"));
        for (int i = 0; i < ports; ++i) {
            outputs.push_back(
                ulvo::refptr<CountingOutput>(new CountingOutput(endpointOf(loop), "Midi::Out::SyncClock")));
            device->outputs.push_back(ulvo::refptr<ulvoIdentifiedMidiOutPort>(
                new ulvoIdentifiedMidiOutPort("Port " + std::to_string(i + 1), outputs.back().get())));
        }
        sync = ulvo::refptr<Midi::MidiSyncOutput>(new Midi::MidiSyncOutput(client.get(), map.get(), preferences));
        sync->setMidiDeviceAdapters({ { device, {} } });
    }
    ~ClockRig()
    {
        sync->cleanForDestruction(true);
        sync = {};
        client->cleanForDestruction(true);
        outputs.clear();
        input->stop();
    }
    template <class T> T* node(const char* name) const
    {
        return dynamic_cast<T*>(map->getProperty(std::string("/Client/MidiSync/") + name)->translator().get());
    }
    bool on(const char* path) const { return TwoStateTranslator::getStateFromState(map->getProperty(path)->state()); }
    void chooseMaster()
    {
        node<StringListTranslator>("State")->setCurrentIdx(1);
        node<StringListTranslator>("Devices")->setCurrentIdx(1);
    }
    void press(const char* name) { node<TwoStateTranslator>(name)->toggle(true); }
    CountingOutput& output() { return *outputs.front(); }

    ulvo::refptr<StateMap> map;
    // The clock output's preferences, handed over by key.
    const AssignmentsPreferences preferences;
    ulvo::refptr<RefcountedStateNode> client;
    std::shared_ptr<ulvoMidi::MidiLoopback> loop;
    Received received;
    ulvo::refptr<RtMidiInDevice> input;
    ulvo::refptr<ulvoIdentifiedDevice> device;
    std::vector<ulvo::refptr<CountingOutput>> outputs;
    ulvo::refptr<Midi::MidiSyncOutput> sync;
};

} // namespace

TEST(MidiSync, ThePhaseOffsetCoversStartLatencyAndBufferLessTheManualCompensation)
{
    struct Case {
        const char* rate;
        const char* size;
        int manualMs;
        double tempo;
        double offset;
    };
    for (const Case& c :
        { Case { "44100", "512", 0, 120.0, 0.1065533 }, Case { "48000", "512", 20, 128.0, 0.0634222 } }) {
        SCOPED_TRACE(c.tempo);
        ClockRig rig(c.rate, c.size, c.manualMs);
        rig.chooseMaster();
        rig.press("Start");
        rig.sync->setPhaseAndTempo(1.0, c.tempo);
        EXPECT_NEAR(rig.sync->phaseOffset(), c.offset, 1e-7);
    }
}

TEST(MidiSync, TheListsOfferDevicesWithOutputsAndALonePortIsTakenAtOnce)
{
    ClockRig rig;
    EXPECT_EQ(rig.node<StringListTranslator>("Devices")->getQStringList(), QStringList { "NONE" });
    rig.chooseMaster();
    EXPECT_EQ(rig.node<StringListTranslator>("Devices")->getQStringList(), (QStringList { "NONE", "SyncBox" }));
    EXPECT_EQ(rig.node<StringListTranslator>("Ports")->getQStringList(), QStringList { "Port 1" });
    rig.press("Start");
    rig.sync->setPhaseAndTempo(3.5, 120.0);
    rig.sync->setPhaseAndTempo(3.99, 120.0);
    EXPECT_TRUE(rig.sync->isSyncStarted());

    // Two ports: "NONE" first and no output until one is chosen.
    ClockRig two("44100", "512", 0, 2);
    two.chooseMaster();
    EXPECT_EQ(two.node<StringListTranslator>("Ports")->getQStringList(), (QStringList { "NONE", "Port 1", "Port 2" }));
    two.press("Start");
    two.sync->setPhaseAndTempo(3.5, 120.0);
    two.sync->setPhaseAndTempo(3.99, 120.0);
    EXPECT_FALSE(two.sync->isSyncStarted());
    two.node<StringListTranslator>("Ports")->setCurrentIdx(2);
    two.sync->setPhaseAndTempo(3.5, 120.0);
    two.sync->setPhaseAndTempo(3.99, 120.0);
    EXPECT_TRUE(two.outputs[1]->isSyncStarted());
    EXPECT_FALSE(two.outputs[0]->isSyncStarted());

    // A new device map: back to "NONE", the clock stopped, Active kept.
    two.sync->setMidiDeviceAdapters({ { two.device, {} } });
    EXPECT_EQ(two.node<StringListTranslator>("Devices")->string(), "NONE");
    EXPECT_FALSE(two.outputs[1]->isSyncStarted());
    EXPECT_TRUE(two.on("/Client/MidiSync/Active"));
}

TEST(MidiSync, ArmedItStartsAtTheBarLineAndFollowsTempoChangesBeyondTheFuzzyComparison)
{
    ClockRig rig;
    rig.chooseMaster();
    rig.press("Start");
    EXPECT_TRUE(rig.on("/Client/MidiSync/Active"));
    EXPECT_TRUE(rig.on("/Client/MidiSync/WaitingForDownBeat"));
    EXPECT_TRUE(rig.on("/Engine/Master/MasterTempoLock"));

    // Armed: nothing before 4 − phaseOffset, the start as it is passed.
    rig.sync->setPhaseAndTempo(3.0, 120.0);
    rig.sync->setPhaseAndTempo(3.89, 120.0);
    EXPECT_EQ(rig.output().starts.load(), 0);
    rig.sync->setPhaseAndTempo(3.90, 120.0);
    EXPECT_EQ(rig.output().starts.load(), 1);
    EXPECT_TRUE(rig.sync->isSyncStarted());
    EXPECT_FALSE(rig.sync->waitingForDownBeat());
    EXPECT_TRUE(rig.on("/Client/MidiSync/WaitingForDownBeat")); // until the main thread mirrors it
    rig.sync->idle();
    EXPECT_FALSE(rig.on("/Client/MidiSync/WaitingForDownBeat"));

    rig.sync->setPhaseAndTempo(4.0, 120.0 + 1e-13);
    EXPECT_EQ(rig.output().updates.load(), 0);
    rig.sync->setPhaseAndTempo(4.1, 128.0);
    rig.sync->setPhaseAndTempo(4.2, 128.0);
    EXPECT_EQ(rig.output().updates.load(), 1);

    // A sample rate that is no number, or 0, keeps the last one; the clock runs on.
    for (const char* rate : { "0", "-1", "nan", "abc" }) {
        rig.map->getProperty("/Host/AudioDeviceSampleRates")
            ->replace(StringListTranslator::createInitialState(0, 0, QStringList { rate }, 0, false), true);
        EXPECT_EQ(rig.sync->sampleRate(), 44100.0) << rate;
    }
    rig.sync->setPhaseAndTempo(4.3, 128.0);
    EXPECT_TRUE(rig.sync->isSyncStarted());

    // Restart while running: a fresh start at the next bar line.
    rig.press("Restart");
    EXPECT_TRUE(rig.sync->waitingForDownBeat());
    rig.sync->setPhaseAndTempo(7.5, 128.0);
    rig.sync->setPhaseAndTempo(7.99, 128.0);
    EXPECT_EQ(rig.output().starts.load(), 2);

    // The master tempo lock changed: stopped (FC), Active off.
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.received.countOf(0xF8) > 2; }));
    const std::size_t stops = rig.received.countOf(0xFC);
    dynamic_cast<TwoStateTranslator*>(rig.map->getProperty("/Engine/Master/MasterTempoLock")->translator().get())
        ->toggle(false);
    EXPECT_FALSE(rig.on("/Client/MidiSync/Active"));
    EXPECT_FALSE(rig.sync->isSyncStarted());
    EXPECT_TRUE(testsupport::waitUntil([&] { return rig.received.countOf(0xFC) > stops; }));
}

TEST(MidiSync, StartTwiceArmsThenStopsAndTheLockStaysOn)
{
    ClockRig rig;
    rig.chooseMaster();
    rig.press("Start");
    rig.press("Start");
    EXPECT_FALSE(rig.on("/Client/MidiSync/Active"));
    EXPECT_FALSE(rig.on("/Client/MidiSync/WaitingForDownBeat"));
    EXPECT_TRUE(rig.on("/Engine/Master/MasterTempoLock"));
    rig.sync->setPhaseAndTempo(3.5, 120.0);
    rig.sync->setPhaseAndTempo(3.99, 120.0);
    EXPECT_EQ(rig.output().starts.load(), 0);
}

TEST(MidiSync, TheAudioThreadAllocatesNothingAndTakesNoLock)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook))
        GTEST_SKIP() << "this build counts no allocations or locks";
    ClockRig rig;
    rig.chooseMaster();
    rig.press("Start");
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        // Through the bar line (startSync) and tempo changes (updateSync).
        for (int i = 0; i < 2000; ++i)
            rig.sync->setPhaseAndTempo(3.0 + i * 0.01, 120.0 + (i / 100) % 4);
        counts = scope.counts();
    }
    EXPECT_GE(rig.output().starts.load(), 1);
    EXPECT_GE(rig.output().updates.load(), 1);
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits, "
                                << counts.logCalls << " log calls";
}

TEST(MidiSync, OverALoopbackTheFirstClockFallsOnTheBarLineAndTheGridHolds)
{
    ClockRig rig;
    rig.chooseMaster();
    rig.press("Start");
    // An audio thread of 512-frame blocks at 44.1 kHz, 120 BPM, on absolute
    // deadlines; the bar line comes after half a second.
    constexpr double kBlock = 512.0 / 44100.0;
    const double begin = ulvoMidi::nowSeconds();
    const double barLine = begin + 0.5;
    std::atomic<bool> running { true };
    std::thread audio([&] {
        for (int block = 0; running.load(); ++block) {
            const double at = begin + block * kBlock;
            while (ulvoMidi::nowSeconds() < at)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            rig.sync->setPhaseAndTempo(3.0 + (at - begin) * 2.0, 120.0);
        }
    });
    const bool enough = testsupport::waitUntil([&] { return rig.received.countOf(0xF8) >= 60; });
    running = false;
    audio.join();
    ASSERT_TRUE(enough);
    std::vector<double> clocks;
    bool startFirst = false;
    for (const Received::Message& m : rig.received.all()) {
        if (m.status == 0xFA && clocks.empty())
            startFirst = true;
        if (m.status == 0xF8)
            clocks.push_back(m.seconds);
    }
    EXPECT_TRUE(startFirst);
    // The first clock at the bar line less the audio buffer, up to a block
    // late (bar lines are seen once per block), with room for a loaded machine.
    const double expected = barLine - kBlock;
    EXPECT_GT(clocks.front(), expected - 0.005) << (clocks.front() - barLine) * 1000.0 << " ms after the bar line";
    EXPECT_LT(clocks.front(), expected + kBlock + 0.030)
        << (clocks.front() - barLine) * 1000.0 << " ms after the bar line";
    const double mean = (clocks.back() - clocks.front()) / double(clocks.size() - 1);
    EXPECT_NEAR(mean * 1000.0, 60000.0 / 120.0 / 24.0, 0.5); // 118 BPM would be 21.19 ms
}

TEST(MidiSync, PortsChangeAndGoWhileTheAudioThreadRuns)
{
    ClockRig rig("44100", "512", 0, 2);
    rig.chooseMaster();
    rig.node<StringListTranslator>("Ports")->setCurrentIdx(1);
    rig.press("Start");
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio([&] {
        for (double phase = 3.0; running.load(); phase += 0.0232) {
            rig.sync->setPhaseAndTempo(phase, 120.0 + std::fmod(phase, 3.0));
            (void)rig.sync->isSyncStarted();
            blocks.fetch_add(1);
        }
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.outputs[0]->isSyncStarted(); }));
    // The output handed over back and forth under the running audio thread.
    for (int i = 0; i < 200; ++i)
        rig.node<StringListTranslator>("Ports")->setCurrentIdx(1 + i % 2);
    // Unplugged while running: the port goes and the mapping root hands
    // over a map without the device; the clock stops, the blocks go on.
    rig.loop.reset();
    rig.sync->setMidiDeviceAdapters({});
    const int before = blocks.load();
    ASSERT_TRUE(testsupport::waitUntil([&] { return blocks.load() > before + 100; }));
    running = false;
    audio.join();
    EXPECT_FALSE(rig.sync->isSyncStarted());
    EXPECT_FALSE(rig.outputs[0]->isSyncStarted());
    EXPECT_FALSE(rig.outputs[1]->isSyncStarted());
    EXPECT_EQ(rig.node<StringListTranslator>("Devices")->getQStringList(), QStringList { "NONE" });
    EXPECT_TRUE(rig.on("/Client/MidiSync/Active"));
}
