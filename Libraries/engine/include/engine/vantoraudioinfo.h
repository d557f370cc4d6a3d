#pragma once
// The sample rate (Hz) and block size (frames) the engine renders at. The
// client owns the one instance and changes it in place on the main thread
// and the audio thread; the engine reads it on the audio thread, so both
// fields are atomics.

#include <atomic>
#include <cstdint>

class VantorAudioInfo
{
public:
    static constexpr std::uint32_t kDefaultSampleRate = 44100;
    static constexpr std::uint32_t kDefaultBufferSize = 1024;

    virtual ~VantorAudioInfo() = default;

    std::uint32_t sampleRate() const noexcept { return m_sampleRate.load(std::memory_order_relaxed); }
    void setSampleRate(std::uint32_t rate) noexcept { m_sampleRate.store(rate, std::memory_order_relaxed); }
    std::uint32_t bufferSize() const noexcept { return m_bufferSize.load(std::memory_order_relaxed); }
    void setBufferSize(std::uint32_t frames) noexcept { m_bufferSize.store(frames, std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> m_sampleRate { kDefaultSampleRate };
    std::atomic<std::uint32_t> m_bufferSize { kDefaultBufferSize };
};
