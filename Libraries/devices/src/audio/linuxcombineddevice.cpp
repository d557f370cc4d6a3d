#include "devices/linux/linuxcombineddevice.h"

#include "devices/devicelogging.h"

#include <QString>

namespace
{

ulvoDevice::Type otherDirection(ulvoDevice::Type type)
{
    return type == ulvoDevice::kAudioIn ? ulvoDevice::kAudioOut : ulvoDevice::kAudioIn;
}

QString describe(const LinuxAudioDevice& device)
{
    return QString::fromStdString(device.name()) + " (" + QString::fromStdString(device.apiName()) + ")";
}

} // namespace

LinuxCombinedDevice::LinuxCombinedDevice(ulvoDeviceCallback* callback)
    : ulvoCombinedDevice(callback)
{
}

LinuxCombinedDevice::~LinuxCombinedDevice()
{
    stop();
    for (const auto& [type, device] : m_devicesByType)
        forget(device.get());
}

std::vector<ulvo::refptr<ulvoDevice>> LinuxCombinedDevice::outputDevices() const
{
    std::vector<ulvo::refptr<ulvoDevice>> outputs;
    for (const ulvo::refptr<ulvoDevice>& device : devices())
        if (device->deviceType() == ulvoDevice::kAudioOut)
            outputs.push_back(device);
    return outputs;
}

std::vector<unsigned> LinuxCombinedDevice::supportedSampleRates() const
{
    const auto* first = devices().empty() ? nullptr : dynamic_cast<const ulvoAudioDevice*>(devices().front().get());
    return first ? first->supportedSampleRates() : std::vector<unsigned>();
}

std::vector<unsigned> LinuxCombinedDevice::supportedBufferSizes() const
{
    const auto* first = devices().empty() ? nullptr : dynamic_cast<const ulvoAudioDevice*>(devices().front().get());
    return first ? first->supportedBufferSizes() : std::vector<unsigned>();
}

bool LinuxCombinedDevice::addDevice(ulvoDevice* device, bool master)
{
    auto* linuxDevice = dynamic_cast<LinuxAudioDevice*>(device);
    if (!linuxDevice)
        return false;
    const ulvoDevice::Type type = linuxDevice->deviceType();
    const auto chosen = m_devicesByType.find(type);
    if (chosen != m_devicesByType.end() && chosen->second
        && chosen->second->hardwareIdentity() == linuxDevice->hardwareIdentity())
        return false;
    const auto other = m_devicesByType.find(otherDirection(type));
    if (other != m_devicesByType.end() && other->second && other->second->apiName() != linuxDevice->apiName()) {
        ULVO_AUDIO_WARNING("LinuxCombinedDevice") << "cannot run " << describe(*linuxDevice) << " together with "
                                                  << describe(*other->second) << ": their audio systems differ";
        return false;
    }

    if (chosen != m_devicesByType.end() && chosen->second)
        forget(chosen->second.get());
    m_devicesByType[type] = ulvo::refptr<LinuxAudioDevice>(linuxDevice);
    observe(linuxDevice);

    const bool wasStarted = started();
    if (wasStarted)
        stop();
    rebuildList();
    linuxDevice->setCallback(callback());
    if (wasStarted && !start())
        ULVO_AUDIO_WARNING("LinuxCombinedDevice") << "FAILED to start again after adding " << describe(*linuxDevice);
    if (master)
        setMaster(ulvo::refptr<ulvoDevice>(device));
    return true;
}

bool LinuxCombinedDevice::removeDevice(ulvoDevice* device)
{
    bool removed = false;
    for (auto it = m_devicesByType.begin(); it != m_devicesByType.end();) {
        if (it->second.get() == dynamic_cast<LinuxAudioDevice*>(device)) {
            forget(it->second.get());
            it = m_devicesByType.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (masterDevice().get() == device)
        setMaster({});
    if (!removed)
        return ulvoCombinedDevice::removeDevice(device);
    const bool wasStarted = started();
    stop();
    rebuildList();
    if (wasStarted && !devices().empty() && !start())
        ULVO_AUDIO_WARNING("LinuxCombinedDevice") << "FAILED to start again after a device was removed";
    return true;
}

void LinuxCombinedDevice::rebuildList()
{
    const auto pick = [this](ulvoDevice::Type type) -> ulvo::refptr<LinuxAudioDevice> {
        const auto found = m_devicesByType.find(type);
        return found == m_devicesByType.end() ? ulvo::refptr<LinuxAudioDevice>() : found->second;
    };
    const ulvo::refptr<LinuxAudioDevice> output = pick(ulvoDevice::kAudioOut);
    const ulvo::refptr<LinuxAudioDevice> input = pick(ulvoDevice::kAudioIn);
    m_joined = false;
    std::vector<ulvo::refptr<ulvoDevice>> list;
    if (output && input && output->hardwareIdentity() != input->hardwareIdentity()) {
        if (const ulvo::refptr<LinuxAudioDevice> duplex = output->createDuplexDevice(input.get(), callback())) {
            list.emplace_back(duplex.get());
            m_joined = true;
        } else {
            ULVO_AUDIO_WARNING("LinuxCombinedDevice") << describe(*output) << " and " << describe(*input)
                                                      << " cannot run as one stream; the output runs alone";
            list.emplace_back(output.get());
        }
    } else if (output) {
        list.emplace_back(output.get());
    } else if (input) {
        list.emplace_back(input.get());
    }
    setDevices(std::move(list));
}

ulvoDevice* LinuxCombinedDevice::getDefaultDevice(const ulvoDevice::Type& type) const
{
    if (m_joined)
        return nullptr;
    for (const ulvo::refptr<ulvoDevice>& device : devices())
        if (device->deviceType() == type)
            if (auto* audio = dynamic_cast<ulvoAudioDevice*>(device.get()); audio && audio->isDefaultDevice())
                return device.get();
    return nullptr;
}

ulvo::refptr<LinuxAudioDevice> LinuxCombinedDevice::chosenDevice(ulvoDevice::Type type) const
{
    const auto found = m_devicesByType.find(type);
    return found == m_devicesByType.end() ? ulvo::refptr<LinuxAudioDevice>() : found->second;
}

void LinuxCombinedDevice::idle()
{
    for (const ulvo::refptr<ulvoDevice>& device : devices())
        if (auto* linuxDevice = dynamic_cast<LinuxAudioDevice*>(device.get()))
            linuxDevice->idle();
}
