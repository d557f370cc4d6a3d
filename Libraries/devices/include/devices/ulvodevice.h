#pragma once
// The device model: a device (audio or MIDI, input or output), the callback
// through which a running device hands over its audio blocks and MIDI
// messages, the enumerators that find devices, and the two observer channels
// that report changes (device-list events from enumerators, device events
// from devices).
//
// Devices and enumerators are reference counted; ulvo::refcounted is a
// virtual base, so that one platform object can implement several of these
// interfaces over one count.

#include "devices/ulvoobserver.h"

#include "ulvo/refcounted.h"

#include <any>
#include <memory>
#include <string>
#include <vector>

class ulvoAudioDevice;
class ulvoMidiInDevice;
class ulvoMidiMessage;

// Device-list events, sent by enumerators (and forwarded by the device manager).
enum ulvoDeviceListObserverEventType : int {
    // Values 0, 1 and 5 are never sent; receivers treat 0 and 1 as 4.
    kAudioInputDevicesChanged = 0,
    kAudioOutputDevicesChanged = 1,
    kDefaultInputDeviceChanged = 2,
    kDefaultOutputDeviceChanged = 3,
    // The set of audio devices was rebuilt, or the sample rate or buffer size
    // of an audio device changed.
    kAudioDevicesChanged = 4,
    kMidiDeviceChanged = 5,
    kMidiDeviceListChanged = 6,
    kMidiDeviceListWillChange = 7,
};

// Events of one device.
enum ulvoDeviceObserverEventType : int {
    // Its sample rate or buffer size changed.
    kDeviceFormatChanged = 0,
    // Its running stream was lost (the hardware went away or failed).
    kDeviceStreamLost = 1,
};

using ulvoDeviceListObservable = ulvoObservable<ulvoDeviceListObserverEventType>;
using ulvoDeviceListObserver = ulvoObserver<ulvoDeviceListObserverEventType>;
using ulvoDeviceObservable = ulvoObservable<ulvoDeviceObserverEventType>;
using ulvoDeviceObserver = ulvoObserver<ulvoDeviceObserverEventType>;

class ulvoDevice : public ulvoDeviceObservable, public virtual ulvo::refcounted
{
public:
    enum Type : int { kAudioIn = 0, kAudioOut = 1, kMidiIn = 2, kMidiOut = 3 };

    ulvoDevice();
    ~ulvoDevice() override;

    // The name under which the host lists and selects the device.
    virtual std::string name() const = 0;
    // The platform's own name for it.
    virtual std::string internalName() const = 0;
    virtual Type deviceType() const = 0;
    virtual bool hasControlPanel() const = 0;
    virtual void controlPanel() = 0;
    // A copy of the value stored under `key`; empty when there is none.
    virtual std::any deviceInfo(const std::string& key) const;

    // Audio devices are the types below kMidiIn.
    bool isAudioDevice() const { return deviceType() < kMidiIn; }

protected:
    // Platform classes fill the information map while they are built.
    void setDeviceInfo(const std::string& key, std::any value);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Receives a device's data. `audio` runs on the device's audio thread: one
// block of `frames` 32-bit float samples per channel, non-interleaved, as
// arrays of channel pointers; the callee fills the outputs. `midi` runs on the
// MIDI thread with `count` consecutive messages.
class ulvoDeviceCallback
{
public:
    virtual ~ulvoDeviceCallback() = default;
    virtual void audio(
        ulvoAudioDevice* device, int numInputs, float** inputs, int numOutputs, float** outputs, int frames)
        = 0;
    virtual void midi(ulvoMidiInDevice* device, int count, ulvoMidiMessage* messages) = 0;
};

// What an enumerator keeps of a MIDI port and hands out by device name.
struct PortInfo {
    std::string modelName;
    std::string deviceName;
    std::string portName;
};

// Finds the devices of one platform service and reports changes of them to
// its observers (the device manager) as device-list events.
class ulvoDeviceEnumerator : public ulvo::refcounted, public virtual ulvoDeviceListObservable
{
public:
    enum Type : int { kAudio = 0, kMidi = 1 };

    // Called once before the enumerator is dropped: platform notifications
    // stop and platform resources are released.
    virtual void prepareDestruction() = 0;
    virtual std::vector<ulvo::refptr<ulvoDevice>> devices() const = 0;
    // The system default device of that type, or null; the enumerator's
    // list keeps it alive.
    virtual ulvoDevice* getDefaultDevice(ulvoDevice::Type type) const;
    // The description of the named port, or null.
    virtual const PortInfo* deviceInfo(const std::string& name) const;
    // A device object for the name, or null.
    virtual ulvo::refptr<ulvoDevice> createDevice(const std::string& name);
    virtual Type type() const = 0;
    // Periodic work on the main thread.
    virtual void idle() { }
    virtual void scanDevices() { }
    virtual void setUpdatingFirmware(bool) { }
};
