#pragma once
// MIDI devices as the rest of the system sees them. The platform classes
// (ports of the MIDI services) implement these; an input delivers every
// message it receives to its callback's `midi`, an output sends messages and
// the MIDI clock.

#include "devices/ulvodevice.h"

class ulvoMidiDevice : public ulvoDevice
{
public:
    // For an input: disconnects it and forgets its callback.
    virtual void stop() = 0;
};

class ulvoMidiInDevice : public ulvoMidiDevice
{
public:
    Type deviceType() const override { return kMidiIn; }
    // False when already started or when the platform refuses.
    virtual bool start(ulvoDeviceCallback* callback) = 0;
    // The callback given to start, null after stop.
    virtual ulvoDeviceCallback* currentCallback() const = 0;
    // Whether the receiving side transforms this device's messages.
    virtual bool transformMessages() const = 0;
};

class ulvoMidiOutDevice : public ulvoMidiDevice
{
public:
    Type deviceType() const override { return kMidiOut; }
    virtual bool start() = 0;
    virtual void sendMessage(const ulvoMidiMessage& message) = 0;
    virtual void startSync(double tempo) = 0;
    virtual void stopSync() = 0;
    virtual void resumeSync() = 0;
    virtual void updateSync(double tempo) = 0;
    virtual bool isSyncStarted() const = 0;
    virtual double syncStartLatencyWithTempo(double tempo) const = 0;
};
