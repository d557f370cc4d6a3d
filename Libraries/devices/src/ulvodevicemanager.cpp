#include "devices/ulvodevicemanager.h"

#include "devices/devicelogging.h"
#include "devices/ulvodevicehotplugger.h"

#include <QString>

namespace
{

LinuxAudioEnumerator::Options enumeratorOptions(bool offline)
{
    LinuxAudioEnumerator::Options options;
    options.useRtAudio = !offline;
    options.offlineNullDevice = offline;
    options.watchSystem = !offline;
    return options;
}

} // namespace

ulvoDeviceManager::ulvoDeviceManager(ulvoDeviceCallback* callback, bool offline)
{
    ulvo::announceDeviceLoggingCategories();
    m_audioEnumerator = ulvo::refptr<LinuxAudioEnumerator>(new LinuxAudioEnumerator(enumeratorOptions(offline)));
    m_audioEnumerator->addObserver(this);
    m_combined = ulvo::refptr<LinuxCombinedDevice>(new LinuxCombinedDevice(callback));
}

ulvoDeviceManager::~ulvoDeviceManager()
{
    closeAudioDevice();
    m_audioEnumerator->removeObserver(this);
    m_audioEnumerator->prepareDestruction();
    for (const ulvo::refptr<ulvoAudioDevice>& device : m_addedDevices)
        device->stop();
}

std::vector<ulvo::refptr<ulvoAudioDevice>> ulvoDeviceManager::audioDevices() const
{
    std::vector<ulvo::refptr<ulvoAudioDevice>> outputs;
    for (const ulvo::refptr<ulvoDevice>& device : m_audioEnumerator->devices())
        if (device->deviceType() == ulvoDevice::kAudioOut)
            if (auto* audio = dynamic_cast<ulvoAudioDevice*>(device.get()))
                outputs.emplace_back(audio);
    outputs.insert(outputs.end(), m_addedDevices.begin(), m_addedDevices.end());
    return outputs;
}

bool ulvoDeviceManager::addAudioDevice(const ulvo::refptr<ulvoAudioDevice>& device)
{
    if (!device || findAudioDevice(device->name()))
        return false;
    m_addedDevices.push_back(device);
    return true;
}

ulvo::refptr<ulvoAudioDevice> ulvoDeviceManager::findAudioDevice(const std::string& name) const
{
    for (const ulvo::refptr<ulvoAudioDevice>& device : audioDevices())
        if (device->name() == name)
            return device;
    return {};
}

ulvo::refptr<ulvoAudioDevice> ulvoDeviceManager::defaultOutputDevice() const
{
    ulvoDevice* device = m_audioEnumerator->getDefaultDevice(ulvoDevice::kAudioOut);
    auto* audio = device ? dynamic_cast<ulvoAudioDevice*>(device) : nullptr;
    return audio ? ulvo::refptr<ulvoAudioDevice>(audio)
                 : ulvo::refptr<ulvoAudioDevice>(m_audioEnumerator->nullDevice().get());
}

bool ulvoDeviceManager::openAudioDevice(const std::string& name, unsigned sampleRate, unsigned bufferSize)
{
    m_combined->stop();
    const ulvo::refptr<ulvoAudioDevice> device = findAudioDevice(name);
    if (!device)
        return false;
    const ulvo::refptr<LinuxAudioDevice> chosen = m_combined->chosenDevice(ulvoDevice::kAudioOut);
    const bool alreadyChosen = chosen && static_cast<ulvoAudioDevice*>(chosen.get()) == device.get();
    if (!m_combined->addDevice(device.get(), true) && !alreadyChosen)
        return false;
    if (!m_combined->setBufferSize(bufferSize))
        ULVO_AUDIO_WARNING("ulvoDeviceManager") << "device " << QString::fromStdString(name) << " does not take "
                                                << bufferSize << " frames; it keeps " << m_combined->bufferSize();
    if (!m_combined->setSampleRate(sampleRate))
        ULVO_AUDIO_WARNING("ulvoDeviceManager") << "device " << QString::fromStdString(name) << " does not take "
                                                << sampleRate << " Hz; it keeps " << m_combined->sampleRate();
    return m_combined->start();
}

void ulvoDeviceManager::closeAudioDevice()
{
    m_combined->stop();
}

std::shared_ptr<ulvoDeviceHotPlugger> ulvoDeviceManager::hotPlugger() const
{
    const std::lock_guard<std::mutex> lock(m_hotPluggerMutex);
    if (!m_hotPlugger)
        m_hotPlugger = std::make_shared<ulvoDeviceHotPlugger>();
    return m_hotPlugger;
}

void ulvoDeviceManager::idle()
{
    m_audioEnumerator->idle();
    m_combined->idle();
}

void ulvoDeviceManager::notifyObserver(ulvoDeviceListObserverEventType event, ulvoDeviceListObservable*)
{
    notifyObservers(event);
}
