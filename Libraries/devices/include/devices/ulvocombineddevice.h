#pragma once
// The audio device in use: the output devices (and input devices) that run
// together as one. Today one output device makes the whole.

#include "devices/ulvoaudiodevice.h"

#include "ulvo/refcounted.h"

#include <vector>

class ulvoCombinedDevice : public ulvo::refcounted
{
public:
    explicit ulvoCombinedDevice(
        std::vector<ulvo::refptr<ulvoDevice>> outputDevices, std::vector<ulvo::refptr<ulvoDevice>> inputDevices = {});
    ~ulvoCombinedDevice() override;

    const std::vector<ulvo::refptr<ulvoDevice>>& outputDevices() const { return m_outputDevices; }
    const std::vector<ulvo::refptr<ulvoDevice>>& inputDevices() const { return m_inputDevices; }
    // The first output device when it is an audio device, else null.
    ulvo::refptr<ulvoAudioDevice> mainAudioDevice() const;

    bool start(ulvoAudioIOHandler* handler);
    // Stops every audio device of the combination.
    void stop();

private:
    const std::vector<ulvo::refptr<ulvoDevice>> m_outputDevices;
    const std::vector<ulvo::refptr<ulvoDevice>> m_inputDevices;
};
