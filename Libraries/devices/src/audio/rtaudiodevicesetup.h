#pragma once
// How an RtAudioDevice is made: by the enumerator for one hardware device,
// or by an output device for a duplex stream with another device's input.

#include "devices/linux/rtaudiodevice.h"

#include <rtaudio/RtAudio.h>

#include <memory>
#include <string>
#include <vector>

class ulvoDeviceCallback;

namespace ulvoAudio
{

struct RtAudioDeviceSetup {
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    // Either may be null (that direction is not used), not both.
    std::shared_ptr<RtAudioBinding> output;
    std::shared_ptr<RtAudioBinding> input;
    std::vector<unsigned> sampleRates;
    std::vector<unsigned> bufferSizes;
    // The rate to open at until one is set (0: one of the offered rates).
    unsigned preferredRate = 0;
    // Empty: the output's name (else the input's).
    std::string name;
    // True for a stream over two devices: both directions must open.
    bool joinsTwoDevices = false;
    ulvoDeviceCallback* callback = nullptr;
};

} // namespace ulvoAudio
