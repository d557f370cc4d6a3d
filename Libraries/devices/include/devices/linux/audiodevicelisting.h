#pragma once
// What one scan of an audio API lists, from what probing its devices gave:
// devices with a name, some channels and a usable rate, each name once (the
// first device of a name wins). A device that is held open cannot be probed
// by another client on most systems, so one that the probes missed stays
// listed, as it was, while some probe failed.
//
// Pure: the probes come from the system and are bounded here (names,
// channels, rates, devices), which is what the fuzz target exercises.

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace ulvoAudio
{

inline constexpr std::size_t kMaxListedDevices = 256;
inline constexpr std::size_t kMaxDeviceNameBytes = 512;

// What probing one device number gave.
struct AudioDeviceProbe {
    unsigned index = 0;
    // False: the device could not be opened for probing (busy, gone).
    bool probed = false;
    std::string name;
    int outputChannels = 0;
    int inputChannels = 0;
    bool isDefaultOutput = false;
    bool isDefaultInput = false;
    std::vector<unsigned> sampleRates;
    unsigned preferredSampleRate = 0;
};

struct ListedAudioDevice {
    std::string name;
    int index = -1;
    int outputChannels = 0;
    int inputChannels = 0;
    bool isDefaultOutput = false;
    bool isDefaultInput = false;
    // Ascending, bounded.
    std::vector<unsigned> sampleRates;
    unsigned preferredSampleRate = 0;
    // False for a held-open device kept from the previous listing.
    bool probedNow = true;
};

// `previous`: the last listing of the same API; `heldOpen`: the names of the
// devices that streams hold open.
std::vector<ListedAudioDevice> listAudioDevices(const std::vector<AudioDeviceProbe>& probes,
    const std::vector<ListedAudioDevice>& previous, const std::set<std::string>& heldOpen);

} // namespace ulvoAudio
