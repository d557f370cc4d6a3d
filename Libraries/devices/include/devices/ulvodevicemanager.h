#pragma once
// The audio devices the program can use and the one in use. The built-in
// null device is always there; other back ends add theirs.
//
// Main thread only.

#include "devices/ulvoaudiodevice.h"
#include "devices/ulvocombineddevice.h"

#include "ulvo/refcounted.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ulvoDeviceHotPlugger;

class ulvoDeviceManager : public ulvo::refcounted
{
public:
    // `offline`: the null device renders on demand (tests), not in real time.
    explicit ulvoDeviceManager(bool offline = false);
    ~ulvoDeviceManager() override;

    std::vector<ulvo::refptr<ulvoAudioDevice>> audioDevices() const { return m_audioDevices; }
    // Adds a device to the list (a name already listed is refused: false).
    bool addAudioDevice(const ulvo::refptr<ulvoAudioDevice>& device);
    ulvo::refptr<ulvoAudioDevice> findAudioDevice(const std::string& name) const;

    // Stops the current device and makes the named one current with the
    // rate and block size given, started with `handler`; unknown names give
    // no current device (false).
    bool openAudioDevice(
        const std::string& name, unsigned sampleRate, unsigned bufferSize, ulvoAudioIOHandler* handler);
    void closeAudioDevice();
    // The device in use, or null.
    ulvo::refptr<ulvoCombinedDevice> currentAudioDevice() const { return m_current; }

    // Drive and USB notifications, made on first use (on the caller's thread).
    std::shared_ptr<ulvoDeviceHotPlugger> hotPlugger() const;

    void idle() { }

private:
    std::vector<ulvo::refptr<ulvoAudioDevice>> m_audioDevices;
    ulvo::refptr<ulvoCombinedDevice> m_current;
    mutable std::mutex m_hotPluggerMutex;
    mutable std::shared_ptr<ulvoDeviceHotPlugger> m_hotPlugger;
};
