#pragma once
// The single owner of everything device-related below the host: the drives'
// hot plugger, the audio enumerator (RtAudio and the built-in null device),
// the combined device through which the program plays (the system's default
// output as its first master), the default audio devices and the MIDI
// enumerator (the ALSA sequencer and the in-process loopback ports).
//
// Device-list events of the enumerators are relayed to the manager's own
// observers in registration order, with the manager as their source; events
// below kAudioDevicesChanged first refresh the default devices from the
// enumerator that sent them.
//
// Built, queried and destroyed on the main thread (which runs a Qt event
// loop); events are relayed on the thread on which an enumerator sends them.

#include "devices/linux/linuxaudioenumerator.h"
#include "devices/linux/linuxcombineddevice.h"
#include "devices/linux/rtmidienumerator.h"
#include "devices/ulvoaudiodevice.h"
#include "devices/ulvocombineddevice.h"
#include "devices/ulvomididevice.h"

#include "ulvo/refcounted.h"

#include <memory>
#include <string>
#include <vector>

class ulvoDeviceHotPlugger;

class ulvoDeviceManager : public ulvo::refcounted, public ulvoDeviceListObservable, private ulvoDeviceListObserver
{
public:
    struct Options {
        // The null device alone, rendering on demand (tests), not in real
        // time; no sound card, no udev watching.
        bool offline = false;
        // MIDI from the ALSA sequencer; false: loopback ports only.
        bool useSequencer = true;
    };

    // `callback` receives the audio of the device in use. `offline`: the
    // null device and the loopback MIDI ports alone (tests).
    explicit ulvoDeviceManager(ulvoDeviceCallback* callback = nullptr, bool offline = false);
    ulvoDeviceManager(ulvoDeviceCallback* callback, const Options& options);
    ~ulvoDeviceManager() override;

    // Observes the enumerator and appends it to the list (holding a reference).
    void addEnumerator(ulvoDeviceEnumerator* enumerator);
    // Every enumerator's scan, in list order; or the first one's of that type.
    void scanDevices();
    void scanDevices(const ulvoDeviceEnumerator::Type& type);
    void setUpdatingFirmware(const bool& updating);
    // The enumerators' and the combined device's idle work (main thread).
    void idle();

    // Every device of that type, enumerator by enumerator in list order,
    // then (for kAudioOut) the devices added with addAudioDevice.
    std::vector<ulvo::refptr<ulvoDevice>> devices(ulvoDevice::Type type) const;
    // The MIDI enumerator's device of that name and direction, else null.
    ulvo::refptr<ulvoMidiInDevice> midiInDevice(const std::string& name) const;
    ulvo::refptr<ulvoMidiOutDevice> midiOutDevice(const std::string& name) const;
    // The first enumerator's description of the named port; empty texts when none knows it.
    PortInfo deviceInfo(const std::string& name) const;
    // The default input (kAudioIn) or output (kAudioOut), else null.
    ulvoDevice* defaultDevice(ulvoDevice::Type type) const;
    // The device in use (always there; it may hold no device).
    ulvo::refptr<ulvoCombinedDevice> currentAudioDevice() const { return m_combined; }
    // The combined device's addDevice.
    bool addDevice(ulvoDevice* device, bool master);

    // An output device beyond the enumerator's (a name already listed is
    // refused: false); tests and tools use it for devices of their own.
    bool addAudioDevice(const ulvo::refptr<ulvoAudioDevice>& device);
    // Takes such a device away again (as if unplugged) and tells the
    // observers kAudioDevicesChanged; false when it was not added.
    bool removeAudioDevice(const std::string& name);

    LinuxAudioEnumerator* audioEnumerator() const { return m_audioEnumerator.get(); }
    RtMidiDeviceEnumerator* midiEnumerator() const { return m_midiEnumerator.get(); }

    // The drives' hot plugger, made with the manager.
    std::shared_ptr<ulvoDeviceHotPlugger> hotPlugger() const;

private:
    void notifyObserver(ulvoDeviceListObserverEventType event, ulvoDeviceListObservable* source) override;

    ulvoDeviceCallback* const m_callback;
    std::shared_ptr<ulvoDeviceHotPlugger> m_hotPlugger;
    std::vector<ulvo::refptr<ulvoDeviceEnumerator>> m_enumerators;
    ulvo::refptr<LinuxAudioEnumerator> m_audioEnumerator;
    ulvo::refptr<LinuxCombinedDevice> m_combined;
    ulvo::refptr<ulvoDevice> m_defaultInput;
    ulvo::refptr<ulvoDevice> m_defaultOutput;
    ulvo::refptr<RtMidiDeviceEnumerator> m_midiEnumerator;
    std::vector<ulvo::refptr<ulvoAudioDevice>> m_addedDevices;
};
