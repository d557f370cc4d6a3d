#pragma once
// The small pieces of the mixer's own DSP blocks: the per-sample glide behind
// every control value, the stereo delay memory, two-channel block helpers and
// the time conversions of the delay and the reverb. All of them run on the
// audio thread of the block that owns them and allocate nothing after
// construction.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace djfx
{

// Exponential glide towards a target, one step per sample. A glide ends when
// it is within 1 % of the jump that started it (or two float steps of the
// target), and then lands exactly on the target.
class ValueSmoother
{
public:
    ValueSmoother() noexcept = default;

    // Value and target v, no glide.
    void reset(float v) noexcept;
    // Starts a glide towards t; a NaN target is refused.
    void setTarget(float t) noexcept;
    // One step of the glide (or nothing once it has ended).
    void smooth() noexcept { (this->*m_step)(); }

    float getValue() const noexcept { return m_value; }
    float getTarget() const noexcept { return m_target; }
    bool isAtTarget() const noexcept { return m_atTarget; }

    // Both take effect from the next step; a running glide keeps its threshold.
    void setSampleRate(float sampleRate) noexcept;
    void setTimeConstant(std::chrono::milliseconds timeConstant) noexcept;
    void calculateSmoothingFactor() noexcept;
    void calculateThreshold() noexcept;
    bool shouldStopSmoothing() noexcept;

    void doSmooth() noexcept;
    void doNothing() noexcept { }

    float smoothingFactor() const noexcept { return m_factor; }

private:
    using Step = void (ValueSmoother::*)() noexcept;

    Step m_step = &ValueSmoother::doSmooth;
    float m_value = 0.0f;
    float m_target = 0.0f;
    float m_threshold = 0.0f;
    bool m_atTarget = true;
    float m_factor = 1.0f / 88.2f;
    std::int64_t m_timeConstantMs = 2;
    float m_sampleRate = 44100.0f;
};

// The stereo delay memory: 32 s at 48 kHz plus 100 frames, allocated and
// zeroed once at construction.
class RingBuffer
{
public:
    static constexpr std::size_t kCapacity = 32 * 48000 + 100;

    RingBuffer();
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // Zeroes the whole memory and rewinds.
    void reset() noexcept;
    void write(float left, float right) noexcept;
    // Appends a block, wrapping at the end; of a block longer than the memory
    // only the newest frames are kept.
    void writeBlock(float** in, std::size_t frames) noexcept;
    // Offset 0 is the newest frame written, -d the frame d frames older
    // (clamped to the memory).
    void read(float& left, float& right, int offset) const noexcept;
    // The frame at index modulo the capacity, also for negative indices.
    void readAbs(float& left, float& right, int index) const noexcept;
    std::uint64_t getPos() const noexcept { return m_position; }

private:
    std::uint64_t m_position = 0;
    std::unique_ptr<float[]> m_left;
    std::unique_ptr<float[]> m_right;
};

// ms × 0.001 × sampleRate + 0.5 truncated (single precision), kept within the
// range of an int.
int timeMsToSamples(float ms, float sampleRate) noexcept;
// The length in milliseconds of `beats` beats at `tempo` beats per minute.
float tempoToBeatLengthMs(float tempo, float beats) noexcept;
void nullBuffer(float** buffers, std::size_t frames) noexcept;
// Copies both channels; source and destination may be the same block.
void copyBuffer(float** source, float** destination, std::size_t frames) noexcept;

// The table index of a normalised value: round(x × (size − 1)), halves away
// from zero, clamped into the table (NaN gives 0).
std::size_t tableIndex(float x, std::size_t size) noexcept;

} // namespace djfx
