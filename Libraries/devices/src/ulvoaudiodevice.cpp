#include "devices/ulvoaudiodevice.h"

#include "devices/ulvoclient.h"
#include "devices/ulvocombineddevice.h"

#include <utility>

ulvoDevice::ulvoDevice(std::string name)
    : m_name(std::move(name))
{
}

ulvoDevice::~ulvoDevice() = default;

ulvoAudioDevice::ulvoAudioDevice(std::string name, int outputChannels, int inputChannels)
    : ulvoDevice(std::move(name))
    , m_outputChannels(outputChannels)
    , m_inputChannels(inputChannels)
{
}

ulvoAudioDevice::~ulvoAudioDevice() = default;

ulvoCombinedDevice::ulvoCombinedDevice(
    std::vector<ulvo::refptr<ulvoDevice>> outputDevices, std::vector<ulvo::refptr<ulvoDevice>> inputDevices)
    : m_outputDevices(std::move(outputDevices))
    , m_inputDevices(std::move(inputDevices))
{
}

ulvoCombinedDevice::~ulvoCombinedDevice()
{
    stop();
}

ulvo::refptr<ulvoAudioDevice> ulvoCombinedDevice::mainAudioDevice() const
{
    if (m_outputDevices.empty() || !m_outputDevices.front() || !m_outputDevices.front()->isAudioDevice())
        return {};
    return ulvo::refptr<ulvoAudioDevice>(static_cast<ulvoAudioDevice*>(m_outputDevices.front().get()));
}

bool ulvoCombinedDevice::start(ulvoAudioIOHandler* handler)
{
    const ulvo::refptr<ulvoAudioDevice> device = mainAudioDevice();
    return device && device->start(handler);
}

void ulvoCombinedDevice::stop()
{
    for (const auto& list : { &m_outputDevices, &m_inputDevices })
        for (const ulvo::refptr<ulvoDevice>& device : *list)
            if (device && device->isAudioDevice())
                static_cast<ulvoAudioDevice*>(device.get())->stop();
}

ulvoClient::ulvoClient(ulvoHost* host)
    : m_host(host)
{
}

ulvoClient::~ulvoClient() = default;
