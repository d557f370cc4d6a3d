#include "devices/linux/midiportnames.h"

#include <algorithm>

namespace ulvoMidi
{

namespace
{

// The length of the common beginning of `a` and `b`, not cutting a UTF-8 character.
std::size_t commonPrefixLength(const std::string& a, const std::string& b)
{
    std::size_t length = 0;
    const std::size_t limit = std::min(a.size(), b.size());
    while (length < limit && a[length] == b[length])
        ++length;
    while (length > 0 && length < b.size() && (static_cast<unsigned char>(b[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

} // namespace

PortInfo endpointInfo(const MidiPortProperties& properties)
{
    PortInfo info;
    info.portName = properties.endpointName;
    if (!properties.deviceName || properties.deviceName->empty() || !properties.model)
        return info;
    const std::string& deviceName = *properties.deviceName;
    std::string model = *properties.model;
    if (model.empty())
        model = deviceName + " " + info.portName;
    info.modelName = model;
    if (!properties.endpointName.empty()) {
        const std::size_t common = commonPrefixLength(deviceName, properties.endpointName);
        if (common > 0 && common < properties.endpointName.size())
            info.portName = properties.endpointName.substr(common);
    }
    info.deviceName = model;
    return info;
}

std::string generateWindowsStyleDeviceName(const PortInfo& info)
{
    if (info.portName.empty() || info.portName == info.deviceName)
        return info.deviceName;
    return info.deviceName + " " + info.portName;
}

std::vector<std::string> namePorts(const std::vector<PortInfo>& ports)
{
    std::vector<std::string> names;
    names.reserve(ports.size());
    for (const PortInfo& info : ports) {
        if (info.deviceName.empty()) {
            names.emplace_back();
            continue;
        }
        std::string name = generateWindowsStyleDeviceName(info);
        while (std::find(names.begin(), names.end(), name) != names.end())
            name += '_';
        names.push_back(std::move(name));
    }
    return names;
}

} // namespace ulvoMidi
