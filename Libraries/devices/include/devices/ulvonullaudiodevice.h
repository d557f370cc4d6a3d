#pragma once
// The built-in audio device that plays nowhere, so that the program runs
// without sound hardware: stereo out by default, 44100, 48000 or 96000 Hz,
// buffers of 32 to 8192 frames.
//
// In real time its thread "NullAudio" calls the callback once every
// buffer/rate seconds, waking on absolute CLOCK_MONOTONIC deadlines (SCHED_FIFO
// where allowed). In offline mode it has no thread: renderOffline runs blocks
// back to back on the caller's thread, as fast as asked (engine tests). It can
// keep the last frames of its outputs in a ring made before it starts.
//
// Every render cycle runs inside a ulvo::RealtimeScope, whose counts it adds
// up (realtimeCounts): the cycle allocates, locks and logs nothing.
//
// Control (start, stop, setters, capture set-up) from one thread at a time.

#include "devices/linux/audiothreadfaults.h"
#include "devices/linux/linuxaudiodevice.h"

#include "devices/linux/realtimetally.h"
#include "ulvo/realtimescope.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ulvoNullAudioDevice : public LinuxAudioDevice, public virtual ulvoAudioOutDevice
{
public:
    static constexpr const char* kDefaultName = "Null Output";
    static constexpr const char* kThreadName = "NullAudio";

    explicit ulvoNullAudioDevice(
        std::string name = kDefaultName, int outputChannels = 2, int inputChannels = 0, bool offline = false);
    ~ulvoNullAudioDevice() override;

    // ulvoDevice
    std::string name() const override { return m_name; }
    std::string internalName() const override { return m_name; }
    bool hasControlPanel() const override { return false; }
    void controlPanel() override { }

    // ulvoAudioDevice
    int numberOfChannels() const override { return m_outputChannels; }
    unsigned sampleRate() const override { return m_sampleRate.load(std::memory_order_relaxed); }
    unsigned bufferSize() const override { return m_bufferSize.load(std::memory_order_relaxed); }
    std::vector<unsigned> supportedSampleRates() const override;
    std::vector<unsigned> supportedBufferSizes() const override;
    // A value not offered is refused with a warning; a running device is
    // restarted at the new value.
    bool setSampleRate(unsigned rate) override;
    bool setBufferSize(unsigned frames) override;
    // False without a callback, or when the thread cannot be made.
    bool start() override;
    // Returns once the thread has ended.
    void stop() override;
    bool isDefaultDevice() const override { return m_isDefault.load(std::memory_order_relaxed); }
    void setIsDefaultDevice(bool isDefault) override { m_isDefault.store(isDefault, std::memory_order_relaxed); }

    // LinuxAudioDevice
    std::string apiName() const override { return "null"; }
    void setCallback(ulvoDeviceCallback* callback) override;
    ulvoDeviceCallback* callback() const override { return m_callback.load(std::memory_order_acquire); }
    int numberOfInputChannels() const override { return m_inputChannels; }
    int numberOfOutputChannels() const override { return m_outputChannels; }
    const void* hardwareIdentity() const override { return this; }
    bool isRunning() const override { return m_running.load(std::memory_order_acquire); }
    void idle() override;

    bool isOffline() const { return m_offline; }
    // Offline mode: renders `blocks` blocks on the calling thread; false when
    // the device is not running or not offline.
    bool renderOffline(int blocks);
    // Blocks rendered since construction.
    std::uint64_t blocksRendered() const noexcept { return m_blocks.load(std::memory_order_relaxed); }
    // The last block's output buffers (read them only while nothing renders).
    const std::vector<std::vector<float>>& outputBuffers() const { return m_outputs; }

    // Keeps the last `frames` frames of every output from the next start on
    // (0: none); false while running.
    bool setCaptureFrames(std::size_t frames);
    // The kept frames per output channel, oldest first (read while nothing
    // renders).
    std::vector<std::vector<float>> capturedOutput() const;
    // What the render cycles did that an audio thread must not, summed.
    ulvo::RealtimeScope::Counts realtimeCounts() const;

private:
    void run();
    void renderBlock() noexcept;
    void capture(int frames) noexcept;
    bool changeFormat(unsigned rate, unsigned frames);

    const std::string m_name;
    const int m_outputChannels;
    const int m_inputChannels;
    const bool m_offline;
    std::atomic<unsigned> m_sampleRate { 44100 };
    std::atomic<unsigned> m_bufferSize { 512 };
    std::atomic<bool> m_isDefault { false };
    std::atomic<ulvoDeviceCallback*> m_callback { nullptr };

    std::mutex m_control; // start and stop, never the audio thread
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_stopRequested { false };
    std::thread m_thread;

    // Made by start() before the audio thread runs; the render cycle only
    // reads the sizes and writes the samples.
    int m_frames = 0;
    unsigned m_rate = 0;
    std::vector<std::vector<float>> m_outputs;
    std::vector<std::vector<float>> m_inputs;
    std::vector<float*> m_outputPointers;
    std::vector<float*> m_inputPointers;
    std::size_t m_captureFrames = 0;
    std::vector<std::vector<float>> m_capture;
    std::atomic<std::uint64_t> m_captured { 0 };

    std::atomic<std::uint64_t> m_blocks { 0 };
    ulvoAudio::RealtimeTally m_realtime;
    ulvoAudio::AudioThreadFaults m_faults;
    bool m_priorityRefusalLogged = false;
};
