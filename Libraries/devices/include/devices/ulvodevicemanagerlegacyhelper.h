#pragma once
// Small queries by device name that the host and device identification put
// to the device manager: the names of the audio or MIDI devices, the audio
// device of a name, and the channel count of an audio device by direction.
// Class operations without state.

#include "devices/ulvoaudiodevice.h"

#include "ulvo/refcounted.h"

#include <list>
#include <string>

class ulvoDeviceManager;

class ulvoDeviceManagerLegacyHelper
{
public:
    ulvoDeviceManagerLegacyHelper() = default;
    virtual ~ulvoDeviceManagerLegacyHelper() = default;

    // The names of the kAudioOut devices, in the manager's order.
    static std::list<std::string> getAudioDeviceNameListFromDeviceManager(const ulvoDeviceManager* manager);
    // The kMidiIn names, then the kMidiOut names, each in the manager's order.
    static std::list<std::string> getMIDIDeviceNameListFromDeviceManager(const ulvoDeviceManager* manager);
    static std::list<std::string> getMIDIInDeviceNameListFromDeviceManager(const ulvoDeviceManager* manager);
    static std::list<std::string> getMIDIOutDeviceNameListFromDeviceManager(const ulvoDeviceManager* manager);
    // True unless the text begins with "Midi::In" ("Midi::Out").
    static bool isNotMidiIn(const std::string& name);
    static bool isNotMidiOut(const std::string& name);
    // The first kAudioOut device whose name is exactly `name`, else null.
    static ulvo::refptr<ulvoAudioDevice> getAudioDeviceByNameFromDeviceManager(
        const ulvoDeviceManager* manager, const std::string& name);
    // The channel count when the device is of that direction, else 0.
    static int getNumberOfInputChannelsFromAudioDevice(const ulvoAudioDevice& device);
    static int getNumberOfOutputChannelsFromAudioDevice(const ulvoAudioDevice& device);
};
