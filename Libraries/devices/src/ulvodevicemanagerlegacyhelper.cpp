#include "devices/ulvodevicemanagerlegacyhelper.h"

#include "devices/ulvodevicemanager.h"

namespace
{

void appendNames(std::list<std::string>& names, const ulvoDeviceManager* manager, ulvoDevice::Type type)
{
    for (const ulvo::refptr<ulvoDevice>& device : manager->devices(type))
        names.push_back(device->name());
}

bool beginsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

} // namespace

std::list<std::string> ulvoDeviceManagerLegacyHelper::getAudioDeviceNameListFromDeviceManager(
    const ulvoDeviceManager* manager)
{
    std::list<std::string> names;
    if (manager)
        appendNames(names, manager, ulvoDevice::kAudioOut);
    return names;
}

std::list<std::string> ulvoDeviceManagerLegacyHelper::getMIDIDeviceNameListFromDeviceManager(
    const ulvoDeviceManager* manager)
{
    std::list<std::string> names;
    if (!manager)
        return names;
    appendNames(names, manager, ulvoDevice::kMidiIn);
    appendNames(names, manager, ulvoDevice::kMidiOut);
    return names;
}

std::list<std::string> ulvoDeviceManagerLegacyHelper::getMIDIInDeviceNameListFromDeviceManager(
    const ulvoDeviceManager* manager)
{
    std::list<std::string> names = getMIDIDeviceNameListFromDeviceManager(manager);
    names.remove_if(&isNotMidiIn);
    return names;
}

std::list<std::string> ulvoDeviceManagerLegacyHelper::getMIDIOutDeviceNameListFromDeviceManager(
    const ulvoDeviceManager* manager)
{
    std::list<std::string> names = getMIDIDeviceNameListFromDeviceManager(manager);
    names.remove_if(&isNotMidiOut);
    return names;
}

bool ulvoDeviceManagerLegacyHelper::isNotMidiIn(const std::string& name)
{
    return !beginsWith(name, "Midi::In");
}

bool ulvoDeviceManagerLegacyHelper::isNotMidiOut(const std::string& name)
{
    return !beginsWith(name, "Midi::Out");
}

ulvo::refptr<ulvoAudioDevice> ulvoDeviceManagerLegacyHelper::getAudioDeviceByNameFromDeviceManager(
    const ulvoDeviceManager* manager, const std::string& name)
{
    if (!manager)
        return {};
    for (const ulvo::refptr<ulvoDevice>& device : manager->devices(ulvoDevice::kAudioOut))
        if (device->name() == name)
            return ulvo::refptr<ulvoAudioDevice>(dynamic_cast<ulvoAudioDevice*>(device.get()));
    return {};
}

int ulvoDeviceManagerLegacyHelper::getNumberOfInputChannelsFromAudioDevice(const ulvoAudioDevice& device)
{
    return device.deviceType() == ulvoDevice::kAudioIn ? device.numberOfChannels() : 0;
}

int ulvoDeviceManagerLegacyHelper::getNumberOfOutputChannelsFromAudioDevice(const ulvoAudioDevice& device)
{
    return device.deviceType() == ulvoDevice::kAudioOut ? device.numberOfChannels() : 0;
}
