#pragma once
// Audio devices as the host sees them: channels, a nominal sample rate and a
// buffer size (each with the values the device offers), started and stopped
// as a whole. While started, a device calls its callback's `audio` on its
// audio thread once per block (ulvoDeviceCallback, ulvodevice.h); the
// platform class says how the callback is given.
//
// ulvoAudioInDevice and ulvoAudioOutDevice derive from ulvoAudioDevice as a
// virtual base, so that a platform class can join a shared platform base that
// is itself an ulvoAudioDevice with the input or output interface.

#include "devices/ulvodevice.h"

#include <vector>

class ulvoAudioDevice : public ulvoDevice
{
public:
    ulvoAudioDevice();
    ~ulvoAudioDevice() override;

    virtual int numberOfChannels() const = 0;
    // Hz.
    virtual unsigned sampleRate() const = 0;
    // Frames per block.
    virtual unsigned bufferSize() const = 0;
    // Ascending.
    virtual std::vector<unsigned> supportedSampleRates() const = 0;
    virtual std::vector<unsigned> supportedBufferSizes() const = 0;
    // Each answers whether the device now runs at the value asked for.
    virtual bool setSampleRate(unsigned rate) = 0;
    virtual bool setBufferSize(unsigned frames) = 0;
    virtual bool start() = 0;
    // Returns once the callback is no longer called.
    virtual void stop() = 0;
    // Whether it is the system default device of its direction.
    virtual bool isDefaultDevice() const;
    virtual void setIsDefaultDevice(bool isDefault);
};

class ulvoAudioInDevice : public virtual ulvoAudioDevice
{
public:
    Type deviceType() const override { return kAudioIn; }
};

class ulvoAudioOutDevice : public virtual ulvoAudioDevice
{
public:
    Type deviceType() const override { return kAudioOut; }
};
