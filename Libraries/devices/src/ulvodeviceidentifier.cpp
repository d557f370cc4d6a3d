#include "devices/ulvodeviceidentifier.h"

#include "devices/devicelogging.h"
#include "devices/ulvodevicemanager.h"
#include "devices/ulvodevicemanagerlegacyhelper.h"

#include <semaphore.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <map>
#include <thread>

namespace
{

constexpr const char* kMidiInPrefix = "Midi::In::";
constexpr const char* kMidiOutPrefix = "Midi::Out::";
constexpr std::size_t kMidiInPrefixLength = 10;

bool beginsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Collects the first SysEx reply of a probe. Its midi() runs on an input's
// delivering thread and neither allocates, locks nor waits: the first SysEx
// claims the slot, copies its bytes into room made ahead and wakes the
// prober through a semaphore.
class MidiReceiver : public ulvoDeviceCallback
{
public:
    static constexpr std::size_t kCapacity = 512;

    MidiReceiver() { sem_init(&m_wake, 0, 0); }
    ~MidiReceiver() override { sem_destroy(&m_wake); }
    MidiReceiver(const MidiReceiver&) = delete;
    MidiReceiver& operator=(const MidiReceiver&) = delete;

    void audio(ulvoAudioDevice*, int, float**, int, float**, int) override { }
    void midi(ulvoMidiInDevice* device, int count, ulvoMidiMessage* messages) override
    {
        for (int i = 0; i < count; ++i) {
            const ulvoMidiMessage& message = messages[i];
            if (message.length() == 0 || message.data()[0] != ulvoMidiMessage::kSysEx)
                continue;
            int expected = kEmpty;
            if (!m_state.compare_exchange_strong(expected, kWriting, std::memory_order_acq_rel))
                return;
            m_length = std::min<std::size_t>(message.length(), kCapacity);
            std::copy_n(message.data(), m_length, m_bytes.begin());
            m_timestamp = message.timestamp();
            m_device = device;
            m_state.store(kFull, std::memory_order_release);
            sem_post(&m_wake);
            return;
        }
    }

    // Forgets the last reply and any wake-up left from it.
    void clear()
    {
        // A late reply still being copied finishes first; no writer enters
        // while the slot is full.
        while (m_state.load(std::memory_order_acquire) == kWriting)
            std::this_thread::yield();
        m_state.store(kEmpty, std::memory_order_release);
        while (sem_trywait(&m_wake) == 0) { }
    }

    // Waits up to `timeout` for a reply; the answering device (null when none) and the reply.
    ulvoMidiInDevice* wait(std::chrono::milliseconds timeout, ulvoMidiMessage& reply)
    {
        if (m_state.load(std::memory_order_acquire) != kFull) {
            timespec deadline {};
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            const long long ns = static_cast<long long>(deadline.tv_nsec)
                + std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
            deadline.tv_sec += static_cast<time_t>(ns / 1000000000LL);
            deadline.tv_nsec = static_cast<long>(ns % 1000000000LL);
            while (m_state.load(std::memory_order_acquire) != kFull) {
                if (sem_clockwait(&m_wake, CLOCK_MONOTONIC, &deadline) != 0 && errno != EINTR)
                    break;
            }
        }
        if (m_state.load(std::memory_order_acquire) != kFull)
            return nullptr;
        reply = ulvoMidiMessage(m_bytes.data(), static_cast<std::uint32_t>(m_length), m_timestamp);
        return m_device;
    }

private:
    enum : int { kEmpty = 0, kWriting = 1, kFull = 2 };

    std::atomic<int> m_state { kEmpty };
    std::array<std::uint8_t, kCapacity> m_bytes {};
    std::size_t m_length = 0;
    double m_timestamp = 0;
    ulvoMidiInDevice* m_device = nullptr;
    sem_t m_wake {};
};

// An input taken over for listening, with the callback it had.
struct SavedInput {
    ulvo::refptr<ulvoMidiInDevice> device;
    ulvoDeviceCallback* callback = nullptr;
};

void restore(const SavedInput& saved)
{
    saved.device->stop();
    if (saved.callback && !saved.device->start(saved.callback))
        qCWarning(log_deviceidentifier_midi)
            << "Could not hand" << QString::fromStdString(saved.device->name()) << "back to its receiver";
}

void removeFirst(std::list<std::string>& names, const std::string& name)
{
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end())
        names.erase(found);
}

ulvo::refptr<ulvoIdentifiedDevice> unitFor(std::map<std::string, ulvo::refptr<ulvoIdentifiedDevice>>& units,
    std::vector<std::string>& order, const std::string& inputName, const std::string& key)
{
    auto found = units.find(inputName);
    if (found != units.end())
        return found->second;
    ulvo::refptr<ulvoIdentifiedDevice> unit(new ulvoIdentifiedDevice(key, key));
    units.emplace(inputName, unit);
    order.push_back(inputName);
    return unit;
}

} // namespace

midiDeviceIdentifier::midiDeviceIdentifier(ulvoDeviceManager* manager, ulvoDeviceIdentifier* owner)
    : m_manager(manager)
    , m_owner(owner)
    , m_requests(owner ? owner->idRequests() : std::vector<std::string>())
{
}

midiDeviceIdentifier::~midiDeviceIdentifier() = default;

std::vector<std::pair<std::string, const void*>> midiDeviceIdentifier::midiDeviceSet() const
{
    std::vector<std::pair<std::string, const void*>> set;
    for (ulvoDevice::Type type : { ulvoDevice::kMidiIn, ulvoDevice::kMidiOut })
        for (const ulvo::refptr<ulvoDevice>& device : m_manager->devices(type))
            set.emplace_back(device->name(), static_cast<const void*>(device.get()));
    return set;
}

std::vector<midiDeviceIdentifier::Answer> midiDeviceIdentifier::probe(const std::list<std::string>& names)
{
    std::vector<Answer> answers;
    // Without identity requests there is nothing to ask.
    if (m_requests.empty())
        return answers;
    std::vector<ulvoMidiMessage> requests;
    for (const std::string& text : m_requests)
        requests.push_back(ulvoMidiMessage::messageFromSysExString(text));

    MidiReceiver receiver;
    std::vector<SavedInput> saved;
    for (const std::string& name : names) {
        if (!beginsWith(name, kMidiInPrefix))
            continue;
        const ulvo::refptr<ulvoMidiInDevice> input = m_manager->midiInDevice(name);
        if (!input)
            continue;
        qCInfo(log_deviceidentifier_midi) << "Starting Midi IN Device: " << QString::fromStdString(input->name())
                                          << "internal name: " << QString::fromStdString(input->internalName());
        saved.push_back({ input, input->currentCallback() });
        input->stop();
        if (!input->start(&receiver))
            qCWarning(log_deviceidentifier_midi) << "Could not listen on" << QString::fromStdString(name);
    }

    for (const std::string& name : names) {
        if (!beginsWith(name, kMidiOutPrefix))
            continue;
        const ulvo::refptr<ulvoMidiOutDevice> output = m_manager->midiOutDevice(name);
        if (!output)
            continue;
        qCInfo(log_deviceidentifier_midi) << "Started Midi OUT Device: " << QString::fromStdString(output->name())
                                          << "internal name: " << QString::fromStdString(output->internalName());
        receiver.clear();
        ++m_probedOutputs;
        (void)output->start();
        for (const ulvoMidiMessage& request : requests)
            output->sendMessage(request);
        ulvoMidiMessage reply;
        ulvoMidiInDevice* const answering = receiver.wait(kProbeTimeout, reply);
        output->stop();
        if (!answering)
            continue;
        qCInfo(log_deviceidentifier_midi) << QString::fromStdString(answering->name())
                                          << "answered with:" << QString::fromStdString(reply.toString());
        answers.push_back({ output->name(), answering->name(), reply });
        // An input that answered goes back to its receiver at once, so it
        // pairs with one output only.
        const auto found = std::find_if(
            saved.begin(), saved.end(), [&](const SavedInput& input) { return input.device.get() == answering; });
        if (found != saved.end()) {
            restore(*found);
            saved.erase(found);
        }
    }
    for (const SavedInput& input : saved)
        restore(input);
    return answers;
}

void midiDeviceIdentifier::pairDevices(std::list<std::string>& names, ulvoIdentifiedDevices& result)
{
    if (!m_manager)
        return;
    const std::vector<std::pair<std::string, const void*>> set = midiDeviceSet();
    if (!m_haveAnswers || set != m_answeredSet) {
        m_answers = probe(names);
        m_answeredSet = set;
        m_haveAnswers = true;
    }
    const std::vector<ulvo::refptr<ulvoDeviceDescription>> descriptions
        = m_owner ? m_owner->knownDevices() : std::vector<ulvo::refptr<ulvoDeviceDescription>>();

    std::list<std::string> working = names;
    std::map<std::string, ulvo::refptr<ulvoIdentifiedDevice>> units;
    std::vector<std::string> order;
    for (const Answer& answer : m_answers) {
        if (std::find(working.begin(), working.end(), answer.output) == working.end())
            continue;
        const ulvo::refptr<ulvoMidiInDevice> input = m_manager->midiInDevice(answer.input);
        const ulvo::refptr<ulvoMidiOutDevice> output = m_manager->midiOutDevice(answer.output);
        const bool known = units.count(answer.input) != 0;
        const std::string key
            = answer.input.size() > kMidiInPrefixLength ? answer.input.substr(kMidiInPrefixLength) : std::string();
        const ulvo::refptr<ulvoIdentifiedDevice> unit = unitFor(units, order, answer.input, key);
        if (!known) {
            qCInfo(log_deviceidentifier_midi) << "Combining Device: " << QString::fromStdString(key);
            unit->inputs.emplace_back(new ulvoIdentifiedMidiInPort(answer.input, input.get()));
            removeFirst(working, answer.input);
        }
        unit->outputs.emplace_back(new ulvoIdentifiedMidiOutPort(answer.output, output.get()));
        removeFirst(working, answer.output);

        const std::string replyText = answer.reply.toString();
        ulvoIdentifiedDevice::PropertyMap info;
        for (const ulvo::refptr<ulvoDeviceDescription>& description : descriptions) {
            const auto midi = description->classes.find(ulvoDeviceDescription::kMidi);
            if (midi == description->classes.end())
                continue;
            const auto pattern = midi->second.find("DeviceInquiryResponse");
            if (pattern == midi->second.end() || !answer.reply.matchSysExWithString(pattern->second, true))
                continue;
            ulvoIdentifiedDevice::ClassMap classes = description->classes;
            classes[ulvoDeviceDescription::kMidi]["InquiryResponse"] = replyText;
            unit->classes = std::move(classes);
            info = description->info;
            unit->m_name = description->realName;
            break;
        }
        info["InquiryResponse"] = replyText;
        unit->info = std::move(info);
    }
    names = std::move(working);
    for (const std::string& input : order)
        result.push_back(units[input]);
}

void midiDeviceIdentifier::pairDevicesBySameName(std::list<std::string>& names, ulvoIdentifiedDevices& result)
{
    if (!m_manager)
        return;
    std::map<std::string, ulvo::refptr<ulvoIdentifiedDevice>> units;
    std::vector<std::string> order;
    for (const std::string& outputName : names) {
        if (!beginsWith(outputName, kMidiOutPrefix))
            continue;
        const std::string outputKey = outputName.substr(11);
        qCInfo(log_deviceidentifier_midi) << "OUT: look for partner" << QString::fromStdString(outputName);
        for (const std::string& inputName : names) {
            if (!beginsWith(inputName, kMidiInPrefix))
                continue;
            qCDebug(log_deviceidentifier_midi)
                << "Check this in device for partnership" << QString::fromStdString(inputName);
            const std::string inputKey = inputName.substr(kMidiInPrefixLength);
            if (!outputKey.empty() && inputKey.rfind(outputKey, 0) != 0)
                continue;
            const ulvo::refptr<ulvoMidiOutDevice> output = m_manager->midiOutDevice(outputName);
            const ulvo::refptr<ulvoMidiInDevice> input = m_manager->midiInDevice(inputName);
            const ulvo::refptr<ulvoIdentifiedDevice> unit = unitFor(units, order, inputName, inputKey);
            unit->inputs.emplace_back(new ulvoIdentifiedMidiInPort(inputName, input.get()));
            unit->outputs.emplace_back(new ulvoIdentifiedMidiOutPort(outputName, output.get()));
            qCInfo(log_deviceidentifier_midi)
                << "##################### Combined MIDI Device !" << QString::fromStdString(inputKey);
        }
    }
    for (const std::string& input : order)
        result.push_back(units[input]);
}

ulvoIdentifiedDevices CoreMidiDeviceIdentifier::devices()
{
    ulvoIdentifiedDevices result;
    if (!m_manager)
        return result;
    const std::vector<ulvo::refptr<ulvoDeviceDescription>> descriptions
        = m_owner ? m_owner->knownDevices() : std::vector<ulvo::refptr<ulvoDeviceDescription>>();
    std::list<std::string> names
        = ulvoDeviceManagerLegacyHelper::getMIDIDeviceNameListFromDeviceManager(m_manager.get());
    result.reserve(names.size());
    pairDevices(names, result);

    for (const std::string& name : names) {
        const PortInfo info = m_manager->deviceInfo(name);
        std::string entryName = info.modelName;
        const ulvoDeviceDescription* matched = nullptr;
        for (const ulvo::refptr<ulvoDeviceDescription>& description : descriptions) {
            std::string pattern = description->realName;
            const auto midi = description->classes.find(ulvoDeviceDescription::kMidi);
            if (midi != description->classes.end()) {
                const auto driver = midi->second.find("driverNamePattern");
                if (driver != midi->second.end())
                    pattern = driver->second;
            }
            if (pattern.empty() || info.modelName.find(pattern) != std::string::npos) {
                entryName = description->realName;
                matched = description.get();
                break;
            }
        }
        const auto existing = std::find_if(result.begin(), result.end(),
            [&](const ulvo::refptr<ulvoIdentifiedDevice>& entry) { return entry->key == info.deviceName; });
        ulvo::refptr<ulvoIdentifiedDevice> entry;
        if (existing != result.end()) {
            entry = *existing;
        } else {
            entry = ulvo::refptr<ulvoIdentifiedDevice>(new ulvoIdentifiedDevice(entryName, info.deviceName));
            if (matched) {
                entry->info = matched->info;
                entry->classes = matched->classes;
            }
            result.push_back(entry);
        }
        if (beginsWith(name, kMidiOutPrefix))
            entry->outputs.emplace_back(
                new ulvoIdentifiedMidiOutPort(info.portName, m_manager->midiOutDevice(name).get()));
        else
            entry->inputs.emplace_back(
                new ulvoIdentifiedMidiInPort(info.portName, m_manager->midiInDevice(name).get()));
    }

    for (const ulvo::refptr<ulvoIdentifiedDevice>& entry : result) {
        qCInfo(log_deviceidentifier_midi) << "Identified Device:" << QString::fromStdString(entry->name());
        for (const auto& port : entry->inputs)
            qCInfo(log_deviceidentifier_midi) << "\tIn:" << QString::fromStdString(port->name);
        for (const auto& port : entry->outputs)
            qCInfo(log_deviceidentifier_midi) << "\tOut:" << QString::fromStdString(port->name);
    }
    return result;
}

ulvoDeviceIdentifierPrivate::ulvoDeviceIdentifierPrivate(
    ulvoDeviceManager* deviceManager, const QString& path, ulvoDeviceIdentifier* identifier)
    : known(deviceManager)
    , manager(deviceManager)
    , owner(identifier)
{
    known.parseKnownDevices(path);
}

ulvoIdentifiedDevices ulvoDeviceIdentifierPrivate::identifyAudioDevices(ulvoDeviceManager* deviceManager)
{
    return identifyAudioDevicesFromNamesList(
        ulvoDeviceManagerLegacyHelper::getAudioDeviceNameListFromDeviceManager(deviceManager), deviceManager);
}

ulvoIdentifiedDevices ulvoDeviceIdentifierPrivate::identifyAudioDevicesFromNamesList(
    std::list<std::string> names, ulvoDeviceManager* deviceManager)
{
    ulvoIdentifiedDevices result;
    result.reserve(names.size());
    ulvoCombinedDevice* const combined = deviceManager ? deviceManager->currentAudioDevice().get() : nullptr;
    for (const std::string& name : names) {
        std::string display = name;
        const ulvoDeviceDescription* matched = nullptr;
        for (const ulvo::refptr<ulvoDeviceDescription>& description : known.descriptions()) {
            const std::string pattern = get_macOSX_driver_name_pattern(description);
            if (!pattern.empty() && name.find(pattern) != std::string::npos) {
                known.setNameMapEntry(description->realName, name);
                display = description->realName;
                matched = description.get();
                break;
            }
        }
        ulvo::refptr<ulvoIdentifiedDevice> entry(new ulvoIdentifiedDevice(display, name));
        entry->audio = ulvo::refptr<ulvoIdentifiedAudioDevice>(new ulvoIdentifiedAudioDevice(combined, name));
        if (matched) {
            entry->info = matched->info;
            entry->classes = matched->classes;
        }
        result.push_back(entry);
    }
    return result;
}

ulvoIdentifiedDevices ulvoDeviceIdentifierPrivate::aggregateDevices(
    ulvoIdentifiedDevices& midiEntries, ulvoIdentifiedDevices& audioEntries)
{
    for (const ulvo::refptr<ulvoIdentifiedDevice>& entry : midiEntries) {
        const auto audio = std::find_if(audioEntries.begin(), audioEntries.end(),
            [&](const ulvo::refptr<ulvoIdentifiedDevice>& candidate) { return candidate->name() == entry->name(); });
        if (audio == audioEntries.end())
            continue;
        entry->audio = (*audio)->audio;
        audioEntries.erase(audio);
    }
    ulvoIdentifiedDevices result = midiEntries;
    result.insert(result.end(), audioEntries.begin(), audioEntries.end());
    return result;
}

ulvoDeviceIdentifier::ulvoDeviceIdentifier(ulvoDeviceManager* manager, const std::string& path)
    : d(std::make_unique<ulvoDeviceIdentifierPrivate>(manager, QString::fromStdString(path), this))
{
    d->midi = std::make_unique<CoreMidiDeviceIdentifier>(manager, this);
}

ulvoDeviceIdentifier::~ulvoDeviceIdentifier()
{
    d.reset();
    m_entries.clear();
}

std::vector<ulvo::refptr<ulvoDeviceDescription>> ulvoDeviceIdentifier::knownDevices() const
{
    return d->known.knownMidiDeviceDescription();
}

std::vector<std::string> ulvoDeviceIdentifier::idRequests() const
{
    return d->known.idRequestList();
}

std::string ulvoDeviceIdentifier::originalName(const std::string& name) const
{
    return d->known.oldName(name);
}

ulvoIdentifiedDevices ulvoDeviceIdentifier::devices()
{
    ulvoIdentifiedDevices midi = d->midi->devices();
    ulvoIdentifiedDevices audio = d->identifyAudioDevices(d->manager);
    m_entries = d->aggregateDevices(midi, audio);
    return m_entries;
}

ulvoIdentifiedDevices ulvoDeviceIdentifier::audioDevices()
{
    return d->identifyAudioDevices(d->manager);
}

ulvoIdentifiedDevices ulvoDeviceIdentifier::midiDevices()
{
    return d->midi->devices();
}

ulvoIdentifiedDevices ulvoDeviceIdentifier::identifyByNames(std::vector<std::string> names)
{
    return d->identifyAudioDevicesFromNamesList(std::list<std::string>(names.begin(), names.end()), d->manager);
}

ulvoIdentifiedDevice* ulvoDeviceIdentifier::currentAudioDevice()
{
    ulvoDevice* const output = d->manager ? d->manager->defaultDevice(ulvoDevice::kAudioOut) : nullptr;
    if (!output)
        return nullptr;
    devices();
    for (const ulvo::refptr<ulvoIdentifiedDevice>& entry : m_entries) {
        if (!entry->audio || !entry->audio->combinedDevice())
            continue;
        const std::vector<ulvo::refptr<ulvoDevice>> outputs = entry->audio->combinedDevice()->outputDevices();
        if (!outputs.empty() && outputs.front()->name() == output->name())
            return entry.get();
    }
    return nullptr;
}

bool ulvoDeviceIdentifier::changeAudioDevice(ulvo::refcounted* entry)
{
    auto* audio = entry ? dynamic_cast<ulvoIdentifiedAudioDevice*>(entry) : nullptr;
    if (!audio || !d->manager)
        return false;
    const ulvo::refptr<ulvoAudioDevice> device
        = ulvoDeviceManagerLegacyHelper::getAudioDeviceByNameFromDeviceManager(d->manager, audio->name());
    return device && d->manager->addDevice(device.get(), true);
}

void ulvoDeviceIdentifier::stopCurrentAudioDevice()
{
    if (d->manager && d->manager->currentAudioDevice())
        d->manager->currentAudioDevice()->stop();
}

void ulvoDeviceIdentifier::setUpdatingFirmware(bool updating)
{
    d->midi->setUpdatingFirmware(updating);
}
