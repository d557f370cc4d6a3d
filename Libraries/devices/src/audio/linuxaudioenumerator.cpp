#include "devices/linux/linuxaudioenumerator.h"

#include "jackserver.h"
#include "rtaudiodevicesetup.h"
#include "rtaudiostream.h"
#include "udevsoundmonitor.h"

#include "devices/audioformats.h"
#include "devices/devicelogging.h"
#include "devices/linux/audiodevicelisting.h"
#include "devices/linux/rtaudiodevice.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace
{

using Clock = std::chrono::steady_clock;

// What the idle check compares: a change means the list is worth scanning.
struct Snapshot {
    unsigned count = 0;
    unsigned defaultOutput = 0;
    unsigned defaultInput = 0;

    bool operator==(const Snapshot& other) const
    {
        return count == other.count && defaultOutput == other.defaultOutput && defaultInput == other.defaultInput;
    }
    bool operator!=(const Snapshot& other) const { return !(*this == other); }
};

// An RtAudio instance of one API used for probing only.
struct Prober {
    explicit Prober(RtAudio::Api api)
        : stream(api, adapter)
    {
    }
    ulvoAudio::RtAudioCallbackAdapter adapter;
    ulvoAudio::RtAudioStream stream;
};

struct Entry {
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    ulvoAudio::ListedAudioDevice listed;
    std::shared_ptr<ulvoAudio::RtAudioBinding> output;
    std::shared_ptr<ulvoAudio::RtAudioBinding> input;
    ulvo::refptr<RtAudioDevice> device;
    ulvo::refptr<RtAudioInDevice> in;
    ulvo::refptr<RtAudioOutDevice> out;

    bool heldOpen() const { return (output && output->openStreams > 0) || (input && input->openStreams > 0); }
};

} // namespace

struct LinuxAudioEnumerator::Private {
    Options options;
    ulvo::refptr<ulvoNullAudioDevice> nullDevice;
    std::vector<Entry> entries;
    std::vector<ulvo::refptr<ulvoDevice>> list;
    std::vector<RtAudio::Api> apis;
    std::map<RtAudio::Api, std::unique_ptr<Prober>> probers;
    std::map<RtAudio::Api, Snapshot> snapshots;
    std::optional<RtAudio::Api> api;
    std::unique_ptr<ulvoAudio::UdevSoundMonitor> udev;
    std::optional<Clock::time_point> rescanAt;
    Clock::time_point nextCheck;
    std::string defaultOutput;
    std::string defaultInput;
    int scans = 0;
    bool prepared = false;

    Prober& prober(RtAudio::Api api)
    {
        std::unique_ptr<Prober>& prober = probers[api];
        if (!prober)
            prober = std::make_unique<Prober>(api);
        return *prober;
    }

    Snapshot snapshot(RtAudio::Api api)
    {
        if (options.probeSource) {
            Snapshot snapshot;
            const std::vector<ulvoAudio::AudioDeviceProbe> probes = options.probeSource();
            snapshot.count = static_cast<unsigned>(std::min(probes.size(), ulvoAudio::kMaxListedDevices));
            for (const ulvoAudio::AudioDeviceProbe& probe : probes) {
                if (probe.isDefaultOutput)
                    snapshot.defaultOutput = probe.index;
                if (probe.isDefaultInput)
                    snapshot.defaultInput = probe.index;
            }
            return snapshot;
        }
        Prober& probe = prober(api);
        Snapshot snapshot;
        snapshot.count = probe.stream.deviceCount();
        if (snapshot.count > 0) {
            snapshot.defaultOutput = probe.stream.defaultOutputDevice();
            snapshot.defaultInput = probe.stream.defaultInputDevice();
        }
        return snapshot;
    }

    std::vector<ulvoAudio::AudioDeviceProbe> probeAll(RtAudio::Api api)
    {
        const Snapshot now = snapshot(api);
        snapshots[api] = now;
        if (options.probeSource)
            return options.probeSource();
        Prober& probe = prober(api);
        std::vector<ulvoAudio::AudioDeviceProbe> probes;
        const unsigned count = std::min<unsigned>(now.count, ulvoAudio::kMaxListedDevices);
        for (unsigned index = 0; index < count; ++index) {
            ulvoAudio::AudioDeviceProbe result;
            result.index = index;
            if (const std::optional<RtAudio::DeviceInfo> info = probe.stream.probe(index)) {
                result.probed = info->probed;
                result.name = info->name;
                result.outputChannels = static_cast<int>(std::min<unsigned>(info->outputChannels, 0x7fffffffu));
                result.inputChannels = static_cast<int>(std::min<unsigned>(info->inputChannels, 0x7fffffffu));
                result.isDefaultOutput = info->isDefaultOutput;
                result.isDefaultInput = info->isDefaultInput;
                result.sampleRates = info->sampleRates;
                result.preferredSampleRate = info->preferredSampleRate;
            }
            probes.push_back(std::move(result));
        }
        return probes;
    }

    std::vector<ulvoAudio::ListedAudioDevice> previousListing(RtAudio::Api api) const
    {
        std::vector<ulvoAudio::ListedAudioDevice> listing;
        for (const Entry& entry : entries)
            if (entry.api == api)
                listing.push_back(entry.listed);
        return listing;
    }

    std::set<std::string> heldOpen(RtAudio::Api api) const
    {
        std::set<std::string> names;
        for (const Entry& entry : entries)
            if (entry.api == api && entry.heldOpen())
                names.insert(entry.listed.name);
        return names;
    }

    static std::vector<unsigned> bufferSizes(RtAudio::Api api)
    {
        // A JACK server runs at its own size alone.
        if (api == RtAudio::UNIX_JACK)
            if (const unsigned frames = ulvoAudio::jackServerBufferSize(); frames > 0)
                return { frames };
        unsigned largest = 0;
        return ulvoAudio::bufferSizesFromRange(ulvoAudio::kSmallestBufferSize, ulvoAudio::kLargestBufferSize, largest);
    }
};

LinuxAudioEnumerator::LinuxAudioEnumerator()
    : LinuxAudioEnumerator(Options())
{
}

LinuxAudioEnumerator::LinuxAudioEnumerator(Options options)
    : d(std::make_unique<Private>())
{
    d->options = options;
    d->nullDevice = ulvo::refptr<ulvoNullAudioDevice>(
        new ulvoNullAudioDevice(ulvoNullAudioDevice::kDefaultName, 2, 0, options.offlineNullDevice));
    d->nullDevice->addObserver(this);
    if (options.probeSource)
        d->apis = { RtAudio::LINUX_ALSA };
    else if (options.useRtAudio)
        d->apis = ulvoAudio::preferredRtAudioApis();
    if (options.useRtAudio && options.watchSystem)
        d->udev = std::make_unique<ulvoAudio::UdevSoundMonitor>();
    d->nextCheck = Clock::now() + options.checkInterval;
    updateDevices();
}

LinuxAudioEnumerator::~LinuxAudioEnumerator()
{
    prepareDestruction();
}

void LinuxAudioEnumerator::prepareDestruction()
{
    if (d->prepared)
        return;
    d->prepared = true;
    d->udev.reset();
    d->rescanAt.reset();
    // Streams are closed here, on the main thread, before anything is freed.
    for (Entry& entry : d->entries) {
        entry.device->stop();
        entry.device->removeObserver(this);
    }
    d->nullDevice->stop();
    d->nullDevice->removeObserver(this);
    d->probers.clear();
}

std::vector<ulvo::refptr<ulvoDevice>> LinuxAudioEnumerator::devices() const
{
    return d->list;
}

ulvoDevice* LinuxAudioEnumerator::getDefaultDevice(ulvoDevice::Type type) const
{
    for (const ulvo::refptr<ulvoDevice>& device : d->list)
        if (device->deviceType() == type)
            if (auto* audio = dynamic_cast<ulvoAudioDevice*>(device.get()); audio && audio->isDefaultDevice())
                return device.get();
    return nullptr;
}

void LinuxAudioEnumerator::idle()
{
    if (d->prepared)
        return;
    const Clock::time_point now = Clock::now();
    if (d->options.watchSystem && !d->apis.empty()) {
        if (d->udev && d->udev->takeEvents())
            scheduleRescan();
        if (now >= d->nextCheck) {
            d->nextCheck = now + d->options.checkInterval;
            // The API in use and those before it (a JACK server that started).
            for (RtAudio::Api api : d->apis) {
                const auto known = d->snapshots.find(api);
                const Snapshot current = d->snapshot(api);
                if (known == d->snapshots.end() ? current.count > 0 : current != known->second) {
                    // Noted as seen: a later check that finds the same does
                    // not put the pending rescan off again.
                    d->snapshots[api] = current;
                    scheduleRescan();
                    break;
                }
                if (d->api && api == *d->api)
                    break;
            }
        }
    }
    if (d->rescanAt && now >= *d->rescanAt)
        updateDevices();
    for (const Entry& entry : d->entries)
        entry.device->idle();
    d->nullDevice->idle();
}

void LinuxAudioEnumerator::scanDevices()
{
    updateDevices();
}

void LinuxAudioEnumerator::scheduleRescan()
{
    d->rescanAt = Clock::now() + d->options.rescanDelay;
}

bool LinuxAudioEnumerator::rescanPending() const
{
    return d->rescanAt.has_value();
}

int LinuxAudioEnumerator::scans() const
{
    return d->scans;
}

std::string LinuxAudioEnumerator::apiName() const
{
    return d->api ? ulvoAudio::rtAudioApiName(*d->api) : std::string();
}

ulvo::refptr<ulvoNullAudioDevice> LinuxAudioEnumerator::nullDevice() const
{
    return d->nullDevice;
}

ulvo::refptr<ulvoAudioDevice> LinuxAudioEnumerator::findDevice(const std::string& name, ulvoDevice::Type type) const
{
    for (const ulvo::refptr<ulvoDevice>& device : d->list)
        if (device->deviceType() == type && device->name() == name)
            return ulvo::refptr<ulvoAudioDevice>(dynamic_cast<ulvoAudioDevice*>(device.get()));
    return {};
}

void LinuxAudioEnumerator::updateDevices()
{
    if (d->prepared)
        return;
    d->rescanAt.reset();
    const bool firstScan = d->scans++ == 0;

    // The first API with a device to list.
    std::optional<RtAudio::Api> chosen;
    std::vector<ulvoAudio::ListedAudioDevice> listing;
    for (RtAudio::Api api : d->apis) {
        listing = ulvoAudio::listAudioDevices(d->probeAll(api), d->previousListing(api), d->heldOpen(api));
        if (!listing.empty()) {
            chosen = api;
            break;
        }
    }
    if (chosen != d->api && (chosen || d->api))
        qCInfo(log_devicemanager).noquote()
            << "audio devices of" << QString::fromStdString(chosen ? ulvoAudio::rtAudioApiName(*chosen) : "no API");
    d->api = chosen;

    std::vector<Entry> kept;
    std::vector<Entry> dropped;
    for (Entry& entry : d->entries) {
        const auto found = std::find_if(listing.begin(), listing.end(), [&](const ulvoAudio::ListedAudioDevice& l) {
            return chosen && entry.api == *chosen && l.name == entry.listed.name
                && l.outputChannels == entry.listed.outputChannels && l.inputChannels == entry.listed.inputChannels;
        });
        if (found != listing.end()) {
            // The same device, perhaps under another number now.
            entry.listed = *found;
            if (entry.output)
                entry.output->index = found->index;
            if (entry.input)
                entry.input->index = found->index;
            entry.device->updateOffer(found->sampleRates, Private::bufferSizes(entry.api));
            kept.push_back(std::move(entry));
            listing.erase(found);
        } else if ((!chosen || entry.api != *chosen) && entry.heldOpen()) {
            // A device of the API left behind stays while a stream holds it.
            kept.push_back(std::move(entry));
        } else {
            dropped.push_back(std::move(entry));
        }
    }
    for (ulvoAudio::ListedAudioDevice& listed : listing) {
        Entry entry;
        entry.api = *chosen;
        entry.listed = listed;
        ulvoAudio::RtAudioDeviceSetup setup;
        setup.api = entry.api;
        if (listed.outputChannels > 0)
            setup.output = entry.output = std::make_shared<ulvoAudio::RtAudioBinding>(
                ulvoAudio::RtAudioBinding { listed.name, listed.index, listed.outputChannels, 0 });
        if (listed.inputChannels > 0)
            setup.input = entry.input = std::make_shared<ulvoAudio::RtAudioBinding>(
                ulvoAudio::RtAudioBinding { listed.name, listed.index, listed.inputChannels, 0 });
        setup.sampleRates = listed.sampleRates;
        setup.bufferSizes = Private::bufferSizes(entry.api);
        setup.preferredRate = listed.preferredSampleRate;
        entry.device = ulvo::refptr<RtAudioDevice>(new RtAudioDevice(setup));
        entry.device->addObserver(this);
        if (entry.input)
            entry.in = ulvo::refptr<RtAudioInDevice>(new RtAudioInDevice(entry.device));
        if (entry.output)
            entry.out = ulvo::refptr<RtAudioOutDevice>(new RtAudioOutDevice(entry.device));
        kept.push_back(std::move(entry));
    }
    for (Entry& entry : dropped) {
        // Gone: closed now, and no stream opens it under a stale number.
        entry.device->removeObserver(this);
        entry.device->stop();
        if (entry.output)
            entry.output->index = -1;
        if (entry.input)
            entry.input->index = -1;
    }
    d->entries = std::move(kept);

    std::vector<ulvo::refptr<ulvoDevice>> list;
    for (const Entry& entry : d->entries) {
        if (entry.in)
            list.emplace_back(entry.in.get());
        if (entry.out)
            list.emplace_back(entry.out.get());
    }
    list.emplace_back(d->nullDevice.get());
    const bool changed = list != d->list;
    d->list = std::move(list);

    // The defaults: the devices RtAudio marks, else the first of each
    // direction; the null device when there is no other output.
    const auto pickDefault = [this](bool output) -> ulvoAudioDevice* {
        ulvoAudioDevice* first = nullptr;
        for (const Entry& entry : d->entries) {
            ulvoAudioDevice* object = output ? static_cast<ulvoAudioDevice*>(entry.out.get())
                                             : static_cast<ulvoAudioDevice*>(entry.in.get());
            if (!object)
                continue;
            if (output ? entry.listed.isDefaultOutput : entry.listed.isDefaultInput)
                return object;
            if (!first)
                first = object;
        }
        return first;
    };
    ulvoAudioDevice* defaultOutput = pickDefault(true);
    ulvoAudioDevice* defaultInput = pickDefault(false);
    if (!defaultOutput)
        defaultOutput = d->nullDevice.get();
    for (const ulvo::refptr<ulvoDevice>& device : d->list)
        if (auto* audio = dynamic_cast<ulvoAudioDevice*>(device.get()))
            audio->setIsDefaultDevice(audio == defaultOutput || audio == defaultInput);
    const std::string outputName = defaultOutput->name();
    const std::string inputName = defaultInput ? defaultInput->name() : std::string();

    for (const Entry& entry : d->entries)
        entry.device->devicesChanged();

    if (!firstScan && outputName != d->defaultOutput)
        queueEvent(kDefaultOutputDeviceChanged);
    if (!firstScan && inputName != d->defaultInput)
        queueEvent(kDefaultInputDeviceChanged);
    d->defaultOutput = outputName;
    d->defaultInput = inputName;
    if (changed && !firstScan)
        notifyObservers(kAudioDevicesChanged);
}

void LinuxAudioEnumerator::notifyObserver(ulvoDeviceObserverEventType event, ulvoDeviceObservable*)
{
    if (event == kDeviceFormatChanged)
        queueEvent(kAudioDevicesChanged);
}

void LinuxAudioEnumerator::queueEvent(ulvoDeviceListObserverEventType event)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        notifyObservers(event);
        return;
    }
    const ulvo::weakptr<LinuxAudioEnumerator> self(this);
    QMetaObject::invokeMethod(
        application,
        [self, event] {
            if (const ulvo::refptr<LinuxAudioEnumerator> enumerator = self.lock())
                enumerator->notifyObservers(event);
        },
        Qt::QueuedConnection);
}
