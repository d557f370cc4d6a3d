#pragma once
// A gain tap: adds one buffer into a signal, gliding to a new gain over
// several blocks (a fixed share of the remaining distance per frame).
// Gains are set from the control side; merge() runs on the rendering thread.

#include "playback/dsp/audiobuffer.h"

#include <array>
#include <atomic>

namespace ulvo
{

class AudioDelegate : public refcounted
{
public:
    explicit AudioDelegate(AudioBuffer* buffer);
    ~AudioDelegate() override;

    AudioBuffer* buffer() const noexcept { return m_buffer.get(); }
    void setDezipStep(float step) noexcept { m_dezipStep.store(step, std::memory_order_relaxed); }
    float dezipStep() const noexcept { return m_dezipStep.load(std::memory_order_relaxed); }
    void setGain(float gain) noexcept;
    void setGain(int channel, float gain) noexcept;
    // The target of `channel` (0 beyond the buffer's channels).
    float gain(unsigned int channel) const noexcept;
    float currentGain(unsigned int channel) const noexcept;
    // Every current gain jumps to its target.
    void updateGain() noexcept;

    // Adds the buffer into `numChannels` (at most 2) channels of `out`.
    void merge(int numChannels, float** out, int frames) noexcept;
    // Rendering thread: whether merge() would add nothing over `frames`
    // (every gain settled, and at 0 or the buffer known to be silent).
    bool addsNothing(int frames) const noexcept;

private:
    const refptr<AudioBuffer> m_buffer;
    std::array<std::atomic<float>, AudioBuffer::kChannels> m_target;
    std::array<float, AudioBuffer::kChannels> m_current;
    std::atomic<float> m_dezipStep { 0.0f };
};

} // namespace ulvo
