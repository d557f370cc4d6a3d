#pragma once
// The audio devices the program can use and the one in use. The audio
// enumerator lists the system's devices (RtAudio) and the built-in null
// device, which is always there; the combined device drives the chosen one
// with the host's callback. Device-list events of the enumerator are passed
// on to the manager's own observers, with the manager as their source.
//
// Main thread only.

#include "devices/linux/linuxaudioenumerator.h"
#include "devices/linux/linuxcombineddevice.h"
#include "devices/ulvoaudiodevice.h"
#include "devices/ulvocombineddevice.h"

#include "ulvo/refcounted.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ulvoDeviceHotPlugger;

class ulvoDeviceManager : public ulvo::refcounted, public ulvoDeviceListObservable, private ulvoDeviceListObserver
{
public:
    // `callback` receives the audio of the device in use. `offline`: the
    // null device alone, rendering on demand (tests), not in real time.
    explicit ulvoDeviceManager(ulvoDeviceCallback* callback = nullptr, bool offline = false);
    ~ulvoDeviceManager() override;

    // The output devices: the enumerator's, then those added.
    std::vector<ulvo::refptr<ulvoAudioDevice>> audioDevices() const;
    // Adds an output device to the list (a name already listed is refused: false).
    bool addAudioDevice(const ulvo::refptr<ulvoAudioDevice>& device);
    ulvo::refptr<ulvoAudioDevice> findAudioDevice(const std::string& name) const;
    // The system's default output (the null device when there is no other).
    ulvo::refptr<ulvoAudioDevice> defaultOutputDevice() const;

    // Makes the named output device the one in use at the rate and buffer
    // size given (values it does not offer are refused with a warning and
    // leave its own) and starts it; false for an unknown name or a device
    // that does not start.
    bool openAudioDevice(const std::string& name, unsigned sampleRate, unsigned bufferSize);
    void closeAudioDevice();
    // The device in use (always there; it may hold no device).
    ulvo::refptr<ulvoCombinedDevice> currentAudioDevice() const { return m_combined; }
    LinuxAudioEnumerator* audioEnumerator() const { return m_audioEnumerator.get(); }

    // Drive and USB notifications, made on first use (on the caller's thread).
    std::shared_ptr<ulvoDeviceHotPlugger> hotPlugger() const;

    // The enumerator's and the devices' idle work.
    void idle();

private:
    void notifyObserver(ulvoDeviceListObserverEventType event, ulvoDeviceListObservable* source) override;

    ulvo::refptr<LinuxAudioEnumerator> m_audioEnumerator;
    ulvo::refptr<LinuxCombinedDevice> m_combined;
    std::vector<ulvo::refptr<ulvoAudioDevice>> m_addedDevices;
    mutable std::mutex m_hotPluggerMutex;
    mutable std::shared_ptr<ulvoDeviceHotPlugger> m_hotPlugger;
};
