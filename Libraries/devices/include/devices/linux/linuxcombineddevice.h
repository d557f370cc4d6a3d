#pragma once
// The combined device on Linux: the chosen input and output device, driven
// as one. When both are the two sides of one hardware device (or only one is
// chosen) that device runs alone; an output and an input of two devices of
// one API run as one duplex stream made by the output device (the rates both
// offer, the output as master). Devices of two APIs cannot run together:
// addDevice refuses them with a warning. There is no aggregate device.
//
// Main thread only.

#include "devices/linux/linuxaudiodevice.h"
#include "devices/ulvocombineddevice.h"

#include <map>

class LinuxCombinedDevice : public ulvoCombinedDevice
{
public:
    explicit LinuxCombinedDevice(ulvoDeviceCallback* callback);
    ~LinuxCombinedDevice() override;

    // The list's devices of type kAudioOut (a duplex stream counts as output).
    std::vector<ulvo::refptr<ulvoDevice>> outputDevices() const override;
    // Those of the first device of the list, else none.
    std::vector<unsigned> supportedSampleRates() const override;
    std::vector<unsigned> supportedBufferSizes() const override;
    // False for what is not a Linux audio device, for the device already
    // chosen for its direction, and for a device of another API than the
    // other direction's.
    bool addDevice(ulvoDevice* device, bool master) override;
    // Also forgets the device as the choice of its direction.
    bool removeDevice(ulvoDevice* device) override;

    // The device of that type in the list that is the system default, else
    // null (always null while a duplex stream of two devices runs).
    ulvoDevice* getDefaultDevice(const ulvoDevice::Type& type) const;
    // The chosen device of a direction, or null.
    ulvo::refptr<LinuxAudioDevice> chosenDevice(ulvoDevice::Type type) const;
    // Idle work of the devices in the list.
    void idle();

private:
    void rebuildList();

    std::map<ulvoDevice::Type, ulvo::refptr<LinuxAudioDevice>> m_devicesByType;
    bool m_joined = false;
};
