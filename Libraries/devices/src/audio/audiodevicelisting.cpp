#include "devices/linux/audiodevicelisting.h"

#include "devices/audioformats.h"

#include <algorithm>

namespace ulvoAudio
{

std::vector<ListedAudioDevice> listAudioDevices(const std::vector<AudioDeviceProbe>& probes,
    const std::vector<ListedAudioDevice>& previous, const std::set<std::string>& heldOpen)
{
    std::vector<ListedAudioDevice> listed;
    std::set<std::string> names;
    bool someProbeFailed = false;
    const std::size_t count = std::min(probes.size(), kMaxListedDevices);
    for (std::size_t i = 0; i < count; ++i) {
        const AudioDeviceProbe& probe = probes[i];
        if (!probe.probed) {
            someProbeFailed = true;
            continue;
        }
        if (probe.name.empty() || probe.name.size() > kMaxDeviceNameBytes || names.count(probe.name))
            continue;
        ListedAudioDevice device;
        device.name = probe.name;
        device.index = static_cast<int>(std::min<unsigned>(probe.index, 0x7fffffffu));
        device.outputChannels = std::clamp(probe.outputChannels, 0, kMaxChannels);
        device.inputChannels = std::clamp(probe.inputChannels, 0, kMaxChannels);
        device.sampleRates = boundedSampleRates(probe.sampleRates);
        if (device.outputChannels == 0 && device.inputChannels == 0)
            continue;
        // A device without a rate it can run at cannot be opened.
        if (device.sampleRates.empty())
            continue;
        device.isDefaultOutput = probe.isDefaultOutput && device.outputChannels > 0;
        device.isDefaultInput = probe.isDefaultInput && device.inputChannels > 0;
        device.preferredSampleRate
            = contains(device.sampleRates, probe.preferredSampleRate) ? probe.preferredSampleRate : 0;
        names.insert(device.name);
        listed.push_back(std::move(device));
    }
    if (!someProbeFailed)
        return listed;
    for (const ListedAudioDevice& before : previous) {
        if (listed.size() >= kMaxListedDevices)
            break;
        // Held under a name no listing can give (none, or too long): not kept.
        if (before.name.empty() || before.name.size() > kMaxDeviceNameBytes || !heldOpen.count(before.name)
            || names.count(before.name))
            continue;
        ListedAudioDevice kept = before;
        kept.probedNow = false;
        names.insert(kept.name);
        listed.push_back(std::move(kept));
    }
    return listed;
}

} // namespace ulvoAudio
