#include "devices/ulvodevicemanager.h"

#include "devices/devicelogging.h"
#include "devices/ulvodevicehotplugger.h"

#include <QString>

#include <algorithm>

namespace
{

LinuxAudioEnumerator::Options audioOptions(bool offline)
{
    LinuxAudioEnumerator::Options options;
    options.useRtAudio = !offline;
    options.offlineNullDevice = offline;
    options.watchSystem = !offline;
    return options;
}

ulvoDeviceHotPlugger::Options hotPluggerOptions(bool offline)
{
    ulvoDeviceHotPlugger::Options options;
    options.watchSystem = !offline;
    return options;
}

} // namespace

ulvoDeviceManager::ulvoDeviceManager(ulvoDeviceCallback* callback, bool offline)
    : ulvoDeviceManager(callback, Options { offline, !offline })
{
}

ulvoDeviceManager::ulvoDeviceManager(ulvoDeviceCallback* callback, const Options& options)
    : m_callback(callback)
{
    ulvo::announceDeviceLoggingCategories();
    m_hotPlugger = std::make_shared<ulvoDeviceHotPlugger>(hotPluggerOptions(options.offline));

    m_audioEnumerator = ulvo::refptr<LinuxAudioEnumerator>(new LinuxAudioEnumerator(audioOptions(options.offline)));
    addEnumerator(m_audioEnumerator.get());
    m_combined = ulvo::refptr<LinuxCombinedDevice>(new LinuxCombinedDevice(m_callback));
    if (ulvoDevice* output = m_audioEnumerator->getDefaultDevice(ulvoDevice::kAudioOut))
        (void)m_combined->addDevice(output, true);
    // The enumerator knows the system's defaults; the combined device only
    // knows those it holds.
    m_defaultInput = ulvo::refptr<ulvoDevice>(m_audioEnumerator->getDefaultDevice(ulvoDevice::kAudioIn));
    m_defaultOutput = ulvo::refptr<ulvoDevice>(m_audioEnumerator->getDefaultDevice(ulvoDevice::kAudioOut));

    RtMidiDeviceEnumerator::Options midiOptions;
    midiOptions.useSequencer = options.useSequencer;
    m_midiEnumerator = ulvo::refptr<RtMidiDeviceEnumerator>(new RtMidiDeviceEnumerator(midiOptions));
    addEnumerator(m_midiEnumerator.get());
}

ulvoDeviceManager::~ulvoDeviceManager()
{
    if (m_combined)
        m_combined->stop();
    for (const ulvo::refptr<ulvoDeviceEnumerator>& enumerator : m_enumerators) {
        enumerator->removeObserver(this);
        enumerator->prepareDestruction();
    }
    for (const ulvo::refptr<ulvoAudioDevice>& device : m_addedDevices)
        device->stop();
    m_hotPlugger.reset();
    m_defaultInput = {};
    m_defaultOutput = {};
}

void ulvoDeviceManager::addEnumerator(ulvoDeviceEnumerator* enumerator)
{
    if (!enumerator)
        return;
    enumerator->addObserver(this);
    m_enumerators.emplace_back(enumerator);
}

void ulvoDeviceManager::scanDevices()
{
    for (const ulvo::refptr<ulvoDeviceEnumerator>& enumerator : m_enumerators)
        enumerator->scanDevices();
}

void ulvoDeviceManager::scanDevices(const ulvoDeviceEnumerator::Type& type)
{
    for (const ulvo::refptr<ulvoDeviceEnumerator>& enumerator : m_enumerators)
        if (enumerator->type() == type) {
            enumerator->scanDevices();
            return;
        }
}

void ulvoDeviceManager::setUpdatingFirmware(const bool& updating)
{
    for (const ulvo::refptr<ulvoDeviceEnumerator>& enumerator : m_enumerators)
        enumerator->setUpdatingFirmware(updating);
}

void ulvoDeviceManager::idle()
{
    for (const ulvo::refptr<ulvoDeviceEnumerator>& enumerator : m_enumerators)
        enumerator->idle();
    m_combined->idle();
}

std::vector<ulvo::refptr<ulvoDevice>> ulvoDeviceManager::devices(ulvoDevice::Type type) const
{
    std::vector<ulvo::refptr<ulvoDevice>> result;
    for (const ulvo::refptr<ulvoDeviceEnumerator>& enumerator : m_enumerators)
        for (const ulvo::refptr<ulvoDevice>& device : enumerator->devices())
            if (device->deviceType() == type)
                result.push_back(device);
    if (type == ulvoDevice::kAudioOut)
        result.insert(result.end(), m_addedDevices.begin(), m_addedDevices.end());
    return result;
}

ulvo::refptr<ulvoMidiInDevice> ulvoDeviceManager::midiInDevice(const std::string& name) const
{
    for (const ulvo::refptr<ulvoDeviceEnumerator>& enumerator : m_enumerators)
        if (enumerator->type() == ulvoDeviceEnumerator::kMidi) {
            const ulvo::refptr<ulvoDevice> device = enumerator->createDevice(name);
            return ulvo::refptr<ulvoMidiInDevice>(dynamic_cast<ulvoMidiInDevice*>(device.get()));
        }
    return {};
}

ulvo::refptr<ulvoMidiOutDevice> ulvoDeviceManager::midiOutDevice(const std::string& name) const
{
    for (const ulvo::refptr<ulvoDeviceEnumerator>& enumerator : m_enumerators)
        if (enumerator->type() == ulvoDeviceEnumerator::kMidi) {
            const ulvo::refptr<ulvoDevice> device = enumerator->createDevice(name);
            return ulvo::refptr<ulvoMidiOutDevice>(dynamic_cast<ulvoMidiOutDevice*>(device.get()));
        }
    return {};
}

PortInfo ulvoDeviceManager::deviceInfo(const std::string& name) const
{
    for (const ulvo::refptr<ulvoDeviceEnumerator>& enumerator : m_enumerators)
        if (const PortInfo* info = enumerator->deviceInfo(name))
            return *info;
    return {};
}

ulvoDevice* ulvoDeviceManager::defaultDevice(ulvoDevice::Type type) const
{
    if (type == ulvoDevice::kAudioIn)
        return m_defaultInput.get();
    if (type == ulvoDevice::kAudioOut)
        return m_defaultOutput.get();
    return nullptr;
}

bool ulvoDeviceManager::addDevice(ulvoDevice* device, bool master)
{
    return m_combined->addDevice(device, master);
}

bool ulvoDeviceManager::addAudioDevice(const ulvo::refptr<ulvoAudioDevice>& device)
{
    if (!device)
        return false;
    for (const ulvo::refptr<ulvoDevice>& listed : devices(ulvoDevice::kAudioOut))
        if (listed->name() == device->name())
            return false;
    m_addedDevices.push_back(device);
    return true;
}

bool ulvoDeviceManager::removeAudioDevice(const std::string& name)
{
    const auto found = std::find_if(m_addedDevices.begin(), m_addedDevices.end(),
        [&](const ulvo::refptr<ulvoAudioDevice>& device) { return device->name() == name; });
    if (found == m_addedDevices.end())
        return false;
    m_addedDevices.erase(found);
    notifyObservers(kAudioDevicesChanged);
    return true;
}

std::shared_ptr<ulvoDeviceHotPlugger> ulvoDeviceManager::hotPlugger() const
{
    return m_hotPlugger;
}

void ulvoDeviceManager::notifyObserver(ulvoDeviceListObserverEventType event, ulvoDeviceListObservable* source)
{
    if (event < kAudioDevicesChanged)
        if (auto* enumerator = dynamic_cast<ulvoDeviceEnumerator*>(source)) {
            m_defaultOutput = ulvo::refptr<ulvoDevice>(enumerator->getDefaultDevice(ulvoDevice::kAudioOut));
            m_defaultInput = ulvo::refptr<ulvoDevice>(enumerator->getDefaultDevice(ulvoDevice::kAudioIn));
        }
    if (event == kMidiDeviceListWillChange)
        qCDebug(log_devicemanager) << "MIDI device list is going to change!";
    notifyObservers(event);
}
