#include "devices/ulvodevicemanager.h"

#include "devices/ulvodevicehotplugger.h"
#include "devices/ulvonullaudiodevice.h"

ulvoDeviceManager::ulvoDeviceManager(bool offline)
{
    m_audioDevices.push_back(
        ulvo::refptr<ulvoAudioDevice>(new ulvoNullAudioDevice(ulvoNullAudioDevice::kDefaultName, 2, 0, offline)));
}

ulvoDeviceManager::~ulvoDeviceManager()
{
    closeAudioDevice();
}

bool ulvoDeviceManager::addAudioDevice(const ulvo::refptr<ulvoAudioDevice>& device)
{
    if (!device || findAudioDevice(device->name()))
        return false;
    m_audioDevices.push_back(device);
    return true;
}

ulvo::refptr<ulvoAudioDevice> ulvoDeviceManager::findAudioDevice(const std::string& name) const
{
    for (const ulvo::refptr<ulvoAudioDevice>& device : m_audioDevices)
        if (device->name() == name)
            return device;
    return {};
}

bool ulvoDeviceManager::openAudioDevice(
    const std::string& name, unsigned sampleRate, unsigned bufferSize, ulvoAudioIOHandler* handler)
{
    closeAudioDevice();
    const ulvo::refptr<ulvoAudioDevice> device = findAudioDevice(name);
    if (!device)
        return false;
    device->setSampleRate(sampleRate);
    device->setBufferSize(bufferSize);
    m_current = ulvo::refptr<ulvoCombinedDevice>(
        new ulvoCombinedDevice(std::vector<ulvo::refptr<ulvoDevice>> { ulvo::refptr<ulvoDevice>(device.get()) }));
    return m_current->start(handler);
}

void ulvoDeviceManager::closeAudioDevice()
{
    if (m_current)
        m_current->stop();
    m_current = {};
}

std::shared_ptr<ulvoDeviceHotPlugger> ulvoDeviceManager::hotPlugger() const
{
    const std::lock_guard<std::mutex> lock(m_hotPluggerMutex);
    if (!m_hotPlugger)
        m_hotPlugger = std::make_shared<ulvoDeviceHotPlugger>();
    return m_hotPlugger;
}
