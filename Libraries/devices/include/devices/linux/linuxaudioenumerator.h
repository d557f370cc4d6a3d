#pragma once
// The audio enumerator on Linux. It lists the devices of the first RtAudio
// API that has any (JACK while its server runs, else ALSA, else PulseAudio)
// as input and output objects (RtAudioInDevice, RtAudioOutDevice) that share
// one RtAudioDevice per hardware device, and always the null device "Null
// Output" last, which is the default output when no other output exists.
//
// Devices are known by name: a device with an empty name or without channels
// is passed over, and a second device of a listed name adds nothing. The
// list is scanned again 300 ms after the last udev "sound" event or after the
// default devices or the device count changed (checked about every second),
// all from idle(); each scan rebinds the names to RtAudio's current device
// numbers. A changed default output or input is queued to the main thread as
// kDefaultOutputDeviceChanged or kDefaultInputDeviceChanged; the set of
// devices or a device's rate or buffer size changing sends kAudioDevicesChanged
// (only then).
//
// Main thread only.

#include "devices/linux/audiodevicelisting.h"
#include "devices/ulvoaudiodevice.h"
#include "devices/ulvonullaudiodevice.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class LinuxAudioEnumerator : public ulvoDeviceEnumerator, private ulvoDeviceObserver
{
public:
    struct Options {
        // False: the null device alone (engine tests, machines without sound).
        bool useRtAudio = true;
        // The null device renders on demand instead of in real time.
        bool offlineNullDevice = false;
        // Follow udev and the default devices (idle()).
        bool watchSystem = true;
        std::chrono::milliseconds rescanDelay { 300 };
        std::chrono::milliseconds checkInterval { 1000 };
        // When set (tests on machines without sound hardware), what probing
        // the ALSA API gives, asked at every scan and check in place of
        // RtAudio's probes; the devices it lists are ALSA devices.
        std::function<std::vector<ulvoAudio::AudioDeviceProbe>()> probeSource;
    };

    LinuxAudioEnumerator();
    explicit LinuxAudioEnumerator(Options options);
    ~LinuxAudioEnumerator() override;

    // ulvoDeviceEnumerator
    void prepareDestruction() override;
    std::vector<ulvo::refptr<ulvoDevice>> devices() const override;
    ulvoDevice* getDefaultDevice(ulvoDevice::Type type) const override;
    Type type() const override { return kAudio; }
    // Takes udev events, checks the default devices now and then, rescans
    // when one is due, and runs the devices' own idle work.
    void idle() override;
    // Rescans at once.
    void scanDevices() override;

    // The API whose devices are listed ("jack", "alsa", "pulse"), empty when none is.
    std::string apiName() const;
    ulvo::refptr<ulvoNullAudioDevice> nullDevice() const;
    // The listed object of that name and type, or null.
    ulvo::refptr<ulvoAudioDevice> findDevice(const std::string& name, ulvoDevice::Type type) const;
    // Asks for a rescan after the delay (as a udev event does).
    void scheduleRescan();
    bool rescanPending() const;
    // Scans made so far.
    int scans() const;

private:
    void notifyObserver(ulvoDeviceObserverEventType event, ulvoDeviceObservable* source) override;
    void updateDevices();
    void queueEvent(ulvoDeviceListObserverEventType event);

    struct Private;
    std::unique_ptr<Private> d;
};
