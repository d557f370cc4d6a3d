#include "devices/ulvoaudiodevice.h"

#include "devices/ulvoclient.h"
#include "devices/ulvomididevice.h"

#include <map>
#include <utility>

struct ulvoDevice::Private {
    std::map<std::string, std::any> information;
};

ulvoDevice::ulvoDevice()
    : d(std::make_unique<Private>())
{
}

ulvoDevice::~ulvoDevice() = default;

std::any ulvoDevice::deviceInfo(const std::string& key) const
{
    const auto found = d->information.find(key);
    return found == d->information.end() ? std::any() : found->second;
}

void ulvoDevice::setDeviceInfo(const std::string& key, std::any value)
{
    d->information[key] = std::move(value);
}

ulvoAudioDevice::ulvoAudioDevice() = default;

ulvoAudioDevice::~ulvoAudioDevice() = default;

bool ulvoAudioDevice::isDefaultDevice() const
{
    return false;
}

void ulvoAudioDevice::setIsDefaultDevice(bool) { }

ulvoDevice* ulvoDeviceEnumerator::getDefaultDevice(ulvoDevice::Type) const
{
    return nullptr;
}

const PortInfo* ulvoDeviceEnumerator::deviceInfo(const std::string&) const
{
    return nullptr;
}

ulvo::refptr<ulvoDevice> ulvoDeviceEnumerator::createDevice(const std::string&)
{
    return {};
}

ulvoClient::ulvoClient(ulvoHost* host)
    : m_host(host)
{
}

ulvoClient::~ulvoClient() = default;
