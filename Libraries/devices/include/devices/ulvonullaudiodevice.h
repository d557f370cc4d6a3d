#pragma once
// The built-in audio device that plays nowhere: it calls its handler in real
// time (one block per block duration) from a thread of its own, so the
// program runs without sound hardware. In offline mode it has no thread and
// renders blocks on demand, as fast as the caller asks (tests).

#include "devices/ulvoaudiodevice.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ulvoNullAudioDevice : public ulvoAudioDevice
{
public:
    static constexpr const char* kDefaultName = "Null Output";

    explicit ulvoNullAudioDevice(
        std::string name = kDefaultName, int outputChannels = 2, int inputChannels = 0, bool offline = false);
    ~ulvoNullAudioDevice() override;

    bool start(ulvoAudioIOHandler* handler) override;
    void stop() override;
    bool isRunning() const override { return m_running.load(std::memory_order_acquire); }

    bool isOffline() const { return m_offline; }
    // Offline mode: renders `blocks` blocks on the calling thread; false when
    // the device is not running or not offline.
    bool renderOffline(int blocks);
    // Blocks rendered since construction.
    std::uint64_t blocksRendered() const noexcept { return m_blocks.load(std::memory_order_relaxed); }
    // The last block's output buffers (read them only while nothing renders).
    const std::vector<std::vector<float>>& outputBuffers() const { return m_outputs; }

private:
    void run();
    void renderBlock();

    const bool m_offline;
    std::mutex m_startLock; // start and stop, never the audio thread
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_stopRequested { false };
    std::atomic<std::uint64_t> m_blocks { 0 };
    ulvoAudioIOHandler* m_handler = nullptr;
    std::vector<std::vector<float>> m_outputs;
    std::vector<std::vector<float>> m_inputs;
    std::vector<float*> m_outputPointers;
    std::vector<float*> m_inputPointers;
    std::thread m_thread;
};
