// The audio enumerator: what a scan lists from the probes of an API, the null
// device that is always there, rescans after the delay and the events it
// queues to the main thread.
#include "devices/audioformats.h"
#include "devices/linux/audiodevicelisting.h"
#include "devices/linux/linuxaudioenumerator.h"
#include "devices/linux/rtaudiodevice.h"

#include "testsupport/pumpuntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <thread>
#include <vector>

namespace
{

using ulvoAudio::AudioDeviceProbe;
using ulvoAudio::ListedAudioDevice;

AudioDeviceProbe probe(
    unsigned index, std::string name, int outputs, int inputs, std::vector<unsigned> rates = { 44100, 48000 })
{
    AudioDeviceProbe result;
    result.index = index;
    result.probed = true;
    result.name = std::move(name);
    result.outputChannels = outputs;
    result.inputChannels = inputs;
    result.sampleRates = std::move(rates);
    return result;
}

AudioDeviceProbe failedProbe(unsigned index)
{
    AudioDeviceProbe result;
    result.index = index;
    return result;
}

std::vector<std::string> names(const std::vector<ListedAudioDevice>& listed)
{
    std::vector<std::string> result;
    for (const ListedAudioDevice& device : listed)
        result.push_back(device.name);
    return result;
}

class EventRecorder : public ulvoDeviceListObserver
{
public:
    void notifyObserver(ulvoDeviceListObserverEventType event, ulvoDeviceListObservable*) override
    {
        events.push_back(event);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<ulvoDeviceListObserverEventType> events;
    std::vector<std::thread::id> threads;
};

LinuxAudioEnumerator::Options nullOnly(std::chrono::milliseconds delay = std::chrono::milliseconds(300))
{
    LinuxAudioEnumerator::Options options;
    options.useRtAudio = false;
    options.offlineNullDevice = true;
    options.watchSystem = false;
    options.rescanDelay = delay;
    return options;
}

} // namespace

TEST(AudioDeviceListing, AScanListsNamedDevicesWithChannelsOnce)
{
    struct Case {
        const char* what;
        std::vector<AudioDeviceProbe> probes;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "devices in RtAudio's order", { probe(0, "HDA Intel PCH", 2, 2), probe(1, "USB Audio", 4, 0) },
            { "HDA Intel PCH", "USB Audio" } },
        { "an empty name is passed over", { probe(0, "", 2, 2), probe(1, "USB Audio", 2, 0) }, { "USB Audio" } },
        { "a device without channels is passed over", { probe(0, "Modem", 0, 0), probe(1, "USB Audio", 2, 0) },
            { "USB Audio" } },
        { "a device without a usable rate is passed over", { probe(0, "Odd", 2, 0, { 1, 2 }), probe(1, "USB", 2, 0) },
            { "USB" } },
        { "the first device of a name wins", { probe(0, "Twin", 2, 0), probe(1, "Twin", 8, 8) }, { "Twin" } },
        { "an unprobed device is passed over", { failedProbe(0), probe(1, "USB Audio", 2, 0) }, { "USB Audio" } },
        { "nothing", {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names(ulvoAudio::listAudioDevices(c.probes, {}, {})), c.expected);
    }
    const std::vector<ListedAudioDevice> twins
        = ulvoAudio::listAudioDevices({ probe(3, "Twin", 2, 0), probe(4, "Twin", 8, 8) }, {}, {});
    ASSERT_EQ(twins.size(), 1u);
    EXPECT_EQ(twins.front().index, 3);
    EXPECT_EQ(twins.front().outputChannels, 2);
}

TEST(AudioDeviceListing, AHeldDeviceStaysListedWhileItsProbeFails)
{
    ListedAudioDevice held;
    held.name = "USB Audio";
    held.index = 1;
    held.outputChannels = 2;
    held.sampleRates = { 48000 };
    ListedAudioDevice idle = held;
    idle.name = "Idle Card";
    struct Case {
        const char* what;
        std::vector<AudioDeviceProbe> probes;
        std::set<std::string> heldOpen;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "held and its probe failed", { probe(0, "HDA", 2, 2), failedProbe(1) }, { "USB Audio" },
            { "HDA", "USB Audio" } },
        { "not held: gone", { probe(0, "HDA", 2, 2), failedProbe(1) }, {}, { "HDA" } },
        { "held but every probe worked: gone", { probe(0, "HDA", 2, 2) }, { "USB Audio" }, { "HDA" } },
        { "held and probed anew", { probe(0, "USB Audio", 2, 0), failedProbe(1) }, { "USB Audio" }, { "USB Audio" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<ListedAudioDevice> listed = ulvoAudio::listAudioDevices(c.probes, { held, idle }, c.heldOpen);
        EXPECT_EQ(names(listed), c.expected);
        for (const ListedAudioDevice& device : listed)
            EXPECT_EQ(device.probedNow, device.name != "USB Audio" || c.probes.front().name == "USB Audio");
    }

    // Held under a name no listing gives: not kept.
    ListedAudioDevice unnamed = held;
    unnamed.name.clear();
    ListedAudioDevice overlong = held;
    overlong.name.assign(ulvoAudio::kMaxDeviceNameBytes + 1, 'x');
    const std::vector<ListedAudioDevice> listed = ulvoAudio::listAudioDevices(
        { probe(0, "HDA", 2, 2), failedProbe(1) }, { unnamed, overlong }, { unnamed.name, overlong.name });
    EXPECT_EQ(names(listed), std::vector<std::string> { "HDA" });
}

TEST(AudioDeviceListing, ValuesFromTheSystemAreBounded)
{
    std::vector<AudioDeviceProbe> many;
    for (unsigned i = 0; i < 1000; ++i)
        many.push_back(probe(i, "Device " + std::to_string(i), 2, 0));
    EXPECT_EQ(ulvoAudio::listAudioDevices(many, {}, {}).size(), ulvoAudio::kMaxListedDevices);
    const std::vector<ListedAudioDevice> wide = ulvoAudio::listAudioDevices(
        { probe(0, std::string(10000, 'x'), 2, 0), probe(1, "Wide", 100000, -5, { 48000, 0, 4000000000u }) }, {}, {});
    ASSERT_EQ(names(wide), std::vector<std::string> { "Wide" });
    EXPECT_EQ(wide.front().outputChannels, ulvoAudio::kMaxChannels);
    EXPECT_EQ(wide.front().inputChannels, 0);
    EXPECT_EQ(wide.front().sampleRates, std::vector<unsigned> { 48000 });
}

TEST(LinuxAudioEnumerator, TheNullDeviceIsAlwaysListedAndTheDefaultWithoutOthers)
{
    for (bool useRtAudio : { false, true }) {
        SCOPED_TRACE(useRtAudio ? "with RtAudio" : "null device alone");
        LinuxAudioEnumerator::Options options = nullOnly();
        options.useRtAudio = useRtAudio;
        const ulvo::refptr<LinuxAudioEnumerator> enumerator(new LinuxAudioEnumerator(options));
        const std::vector<ulvo::refptr<ulvoDevice>> devices = enumerator->devices();
        ASSERT_FALSE(devices.empty());
        EXPECT_EQ(devices.back()->name(), "Null Output");
        EXPECT_EQ(devices.back().get(), static_cast<ulvoDevice*>(enumerator->nullDevice().get()));
        EXPECT_EQ(enumerator->type(), ulvoDeviceEnumerator::kAudio);
        EXPECT_EQ(enumerator->deviceInfo("Null Output"), nullptr);
        EXPECT_FALSE(enumerator->createDevice("Null Output"));
        EXPECT_TRUE(enumerator->findDevice("Null Output", ulvoDevice::kAudioOut));
        EXPECT_FALSE(enumerator->findDevice("Null Output", ulvoDevice::kAudioIn));
        if (devices.size() == 1) {
            EXPECT_EQ(enumerator->getDefaultDevice(ulvoDevice::kAudioOut), devices.back().get());
            EXPECT_EQ(enumerator->getDefaultDevice(ulvoDevice::kAudioIn), nullptr);
        }
        enumerator->prepareDestruction();
        EXPECT_EQ(enumerator->nullDevice()->observerCount(), 0u);
    }
}

TEST(LinuxAudioEnumerator, ARescanRunsFromIdleOnceTheDelayHasPassed)
{
    const ulvo::refptr<LinuxAudioEnumerator> enumerator(
        new LinuxAudioEnumerator(nullOnly(std::chrono::milliseconds(50))));
    const int scans = enumerator->scans();
    enumerator->scheduleRescan();
    enumerator->idle();
    EXPECT_TRUE(enumerator->rescanPending());
    EXPECT_EQ(enumerator->scans(), scans);
    // Another event restarts the delay.
    enumerator->scheduleRescan();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        enumerator->idle();
        return !enumerator->rescanPending();
    }));
    EXPECT_EQ(enumerator->scans(), scans + 1);
    enumerator->scanDevices();
    EXPECT_EQ(enumerator->scans(), scans + 2);
}

TEST(LinuxAudioEnumerator, EventsAreQueuedToTheMainThreadAndSentOnlyForAChange)
{
    const ulvo::refptr<LinuxAudioEnumerator> enumerator(new LinuxAudioEnumerator(nullOnly()));
    EventRecorder recorder;
    enumerator->addObserver(&recorder);
    // A scan that changes nothing sends nothing.
    enumerator->scanDevices();
    enumerator->scanDevices();
    testsupport::pumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(recorder.events.empty());

    // A device's rate changing reaches the observers later, on the main thread.
    std::thread other([&] { ASSERT_TRUE(enumerator->nullDevice()->setSampleRate(48000)); });
    other.join();
    EXPECT_TRUE(recorder.events.empty());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !recorder.events.empty(); }));
    EXPECT_EQ(recorder.events, std::vector<ulvoDeviceListObserverEventType> { kAudioDevicesChanged });
    EXPECT_EQ(recorder.threads.front(), std::this_thread::get_id());
    ASSERT_TRUE(enumerator->nullDevice()->setBufferSize(256));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return recorder.events.size() == 2; }));
    enumerator->removeObserver(&recorder);
}

TEST(LinuxAudioEnumerator, AnEventQueuedForAnEnumeratorThatIsGoneIsDropped)
{
    EventRecorder recorder;
    {
        ulvo::refptr<LinuxAudioEnumerator> enumerator(new LinuxAudioEnumerator(nullOnly()));
        enumerator->addObserver(&recorder);
        ASSERT_TRUE(enumerator->nullDevice()->setSampleRate(96000));
        enumerator.reset();
    }
    testsupport::pumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(recorder.events.empty());
}

namespace
{

// What the system's probes give, changed by the test between scans.
struct ProbedSystem {
    std::vector<AudioDeviceProbe> probes;

    LinuxAudioEnumerator::Options options()
    {
        LinuxAudioEnumerator::Options options = nullOnly();
        options.probeSource = [this] { return probes; };
        options.watchSystem = true;
        options.checkInterval = std::chrono::milliseconds(10);
        options.rescanDelay = std::chrono::milliseconds(20);
        return options;
    }
};

AudioDeviceProbe defaultProbe(unsigned index, std::string name, int outputs, int inputs)
{
    AudioDeviceProbe result = probe(index, std::move(name), outputs, inputs);
    result.isDefaultOutput = outputs > 0;
    result.isDefaultInput = inputs > 0;
    return result;
}

std::vector<std::pair<std::string, ulvoDevice::Type>> listing(const LinuxAudioEnumerator& enumerator)
{
    std::vector<std::pair<std::string, ulvoDevice::Type>> result;
    for (const ulvo::refptr<ulvoDevice>& device : enumerator.devices())
        result.emplace_back(device->name(), device->deviceType());
    return result;
}

} // namespace

TEST(LinuxAudioEnumerator, ADuplexDeviceGivesAnInputAndAnOutputOverOneDevice)
{
    ProbedSystem system;
    system.probes = { defaultProbe(0, "HDA Intel PCH", 2, 2), probe(1, "USB Speakers", 2, 0), probe(2, "", 2, 2),
        probe(3, "Modem", 0, 0), probe(4, "USB Speakers", 6, 0) };
    const ulvo::refptr<LinuxAudioEnumerator> enumerator(new LinuxAudioEnumerator(system.options()));
    EXPECT_EQ(enumerator->apiName(), "alsa");
    using Listing = std::vector<std::pair<std::string, ulvoDevice::Type>>;
    EXPECT_EQ(listing(*enumerator),
        (Listing { { "HDA Intel PCH", ulvoDevice::kAudioIn }, { "HDA Intel PCH", ulvoDevice::kAudioOut },
            { "USB Speakers", ulvoDevice::kAudioOut }, { "Null Output", ulvoDevice::kAudioOut } }));
    const ulvo::refptr<ulvoAudioDevice> in = enumerator->findDevice("HDA Intel PCH", ulvoDevice::kAudioIn);
    const ulvo::refptr<ulvoAudioDevice> out = enumerator->findDevice("HDA Intel PCH", ulvoDevice::kAudioOut);
    ASSERT_TRUE(in && out);
    EXPECT_EQ(dynamic_cast<RtAudioDeviceBase&>(*in).device(), dynamic_cast<RtAudioDeviceBase&>(*out).device());
    EXPECT_EQ(enumerator->getDefaultDevice(ulvoDevice::kAudioOut), out.get());
    EXPECT_EQ(enumerator->getDefaultDevice(ulvoDevice::kAudioIn), in.get());
    EXPECT_FALSE(enumerator->nullDevice()->isDefaultDevice());
    // The first device of a name wins.
    EXPECT_EQ(enumerator->findDevice("USB Speakers", ulvoDevice::kAudioOut)->numberOfChannels(), 2);
    EXPECT_EQ(std::any_cast<std::string>(out->deviceInfo("SUBSYSTEM")), "RtAudio");
    enumerator->prepareDestruction();
}

TEST(LinuxAudioEnumerator, ScansFollowTheSystemAndReportRealChangesOnly)
{
    ProbedSystem system;
    system.probes = { defaultProbe(0, "HDA Intel PCH", 2, 2) };
    const ulvo::refptr<LinuxAudioEnumerator> enumerator(new LinuxAudioEnumerator(system.options()));
    EventRecorder recorder;
    enumerator->addObserver(&recorder);
    const ulvo::refptr<ulvoAudioDevice> hda = enumerator->findDevice("HDA Intel PCH", ulvoDevice::kAudioOut);
    const std::shared_ptr<ulvoAudio::RtAudioBinding> binding
        = dynamic_cast<RtAudioDeviceBase&>(*hda).device()->outputBinding();
    ASSERT_EQ(binding->index, 0);

    const auto idleUntil = [&](const std::function<bool()>& condition) {
        return testsupport::pumpUntil([&] {
            enumerator->idle();
            return condition();
        });
    };

    // Nothing changes: the checks find nothing, no scan runs, nothing is sent.
    const int scans = enumerator->scans();
    testsupport::pumpUntil(
        [&] {
            enumerator->idle();
            return false;
        },
        std::chrono::milliseconds(100));
    EXPECT_EQ(enumerator->scans(), scans);
    EXPECT_TRUE(recorder.events.empty());

    // A USB card comes first and takes over the default output: RtAudio's
    // numbers shift, the name keeps its object.
    system.probes = { defaultProbe(0, "USB Audio", 2, 0), probe(1, "HDA Intel PCH", 2, 2) };
    system.probes[1].isDefaultInput = true;
    ASSERT_TRUE(idleUntil([&] { return recorder.events.size() >= 2; }));
    EXPECT_EQ(enumerator->findDevice("HDA Intel PCH", ulvoDevice::kAudioOut), hda);
    EXPECT_EQ(binding->index, 1);
    EXPECT_EQ(recorder.events,
        (std::vector<ulvoDeviceListObserverEventType> { kAudioDevicesChanged, kDefaultOutputDeviceChanged }));
    for (std::thread::id thread : recorder.threads)
        EXPECT_EQ(thread, std::this_thread::get_id());

    // The card goes again: the list shrinks, the default output comes back.
    recorder.events.clear();
    system.probes = { defaultProbe(0, "HDA Intel PCH", 2, 2) };
    ASSERT_TRUE(idleUntil([&] { return recorder.events.size() >= 2; }));
    EXPECT_FALSE(enumerator->findDevice("USB Audio", ulvoDevice::kAudioOut));
    EXPECT_EQ(binding->index, 0);
    EXPECT_EQ(recorder.events,
        (std::vector<ulvoDeviceListObserverEventType> { kAudioDevicesChanged, kDefaultOutputDeviceChanged }));

    // Every device gone: the null device is left, and is the default output.
    recorder.events.clear();
    system.probes.clear();
    ASSERT_TRUE(idleUntil([&] { return recorder.events.size() >= 3; }));
    EXPECT_EQ(listing(*enumerator).size(), 1u);
    EXPECT_EQ(enumerator->getDefaultDevice(ulvoDevice::kAudioOut), enumerator->nullDevice().get());
    EXPECT_EQ(binding->index, -1);
    EXPECT_EQ(recorder.events,
        (std::vector<ulvoDeviceListObserverEventType> {
            kAudioDevicesChanged, kDefaultOutputDeviceChanged, kDefaultInputDeviceChanged }));
    EXPECT_EQ(hda->observerCount(), 0u);
    enumerator->removeObserver(&recorder);
    enumerator->prepareDestruction();
}
