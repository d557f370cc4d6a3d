#pragma once
// Audio devices as the host sees them: a named device with output (and
// input) channels, a sample rate and a block size, started with an I/O
// handler that it calls from its own audio thread with one block of
// channel buffers at a time.

#include "ulvo/refcounted.h"

#include <atomic>
#include <string>

class ulvoAudioDevice;

// What a running audio device calls on its audio thread, once per block. The
// output buffers hold garbage on entry; the handler fills them.
class ulvoAudioIOHandler
{
public:
    virtual ~ulvoAudioIOHandler() = default;
    virtual void audioDeviceIO(
        ulvoAudioDevice* device, int numberOfInputs, float** inputs, int numberOfOutputs, float** outputs, int frames)
        = 0;
};

// An audio or MIDI device.
class ulvoDevice : public ulvo::refcounted
{
public:
    explicit ulvoDevice(std::string name);
    ~ulvoDevice() override;

    const std::string& name() const { return m_name; }
    virtual bool isAudioDevice() const { return false; }

private:
    const std::string m_name;
};

class ulvoAudioDevice : public ulvoDevice
{
public:
    ulvoAudioDevice(std::string name, int outputChannels, int inputChannels);
    ~ulvoAudioDevice() override;

    bool isAudioDevice() const override { return true; }

    // The device's output channels (what the client routes to).
    int numberOfChannels() const { return m_outputChannels; }
    int numberOfInputChannels() const { return m_inputChannels; }

    // Any thread; a running device uses a new rate from its next block.
    unsigned sampleRate() const noexcept { return m_sampleRate.load(std::memory_order_relaxed); }
    void setSampleRate(unsigned rate) noexcept { m_sampleRate.store(rate, std::memory_order_relaxed); }
    // Frames of one block; takes effect at the next start.
    unsigned bufferSize() const noexcept { return m_bufferSize.load(std::memory_order_relaxed); }
    void setBufferSize(unsigned frames) noexcept { m_bufferSize.store(frames, std::memory_order_relaxed); }

    // Starts calling `handler`; false when the device cannot run.
    virtual bool start(ulvoAudioIOHandler* handler) = 0;
    // Returns once the handler is no longer called.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

private:
    const int m_outputChannels;
    const int m_inputChannels;
    std::atomic<unsigned> m_sampleRate { 44100 };
    std::atomic<unsigned> m_bufferSize { 1024 };
};
