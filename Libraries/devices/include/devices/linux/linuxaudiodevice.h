#pragma once
// What the Linux audio devices (the null device and the RtAudio devices)
// offer beyond the device model: the audio system they belong to, the
// callback they call while started, their channels by direction, which
// hardware they stand for, a stream that joins this output with another
// device's input, the reconfiguration bracket, and idle work that logs what
// their audio thread noted.
//
// Main thread, except where said.

#include "devices/ulvoaudiodevice.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class LinuxAudioDevice : public virtual ulvoAudioDevice
{
public:
    // The audio system of the device: "null", "jack", "alsa" or "pulse".
    virtual std::string apiName() const = 0;
    // The callback to call while started (not owned; null: none). A running
    // device uses a new one from its next block.
    virtual void setCallback(ulvoDeviceCallback* callback) = 0;
    virtual ulvoDeviceCallback* callback() const = 0;
    virtual int numberOfInputChannels() const = 0;
    virtual int numberOfOutputChannels() const = 0;
    // The same for the input and the output object of one hardware device.
    virtual const void* hardwareIdentity() const = 0;
    // Any thread.
    virtual bool isRunning() const = 0;
    // A device that runs this device's output and `input`'s input as one
    // stream, calling `callback`; null when the two cannot run as one.
    virtual ulvo::refptr<LinuxAudioDevice> createDuplexDevice(LinuxAudioDevice* input, ulvoDeviceCallback* callback);

    // The reconfiguration bracket: runs `work` with the device stopped and
    // starts it again afterwards when it was running. Nested brackets stop
    // and restart it only at the outermost. Answers what `work` answers.
    virtual bool reconfigure(const std::function<bool()>& work);
    // Restarts made by brackets so far.
    virtual std::uint64_t restarts() const { return m_restarts.load(std::memory_order_relaxed); }

    // Logs what the audio thread noted; reopens a stream that was lost.
    virtual void idle() { }

private:
    std::atomic<int> m_depth { 0 };
    std::atomic<std::uint64_t> m_restarts { 0 };
};
