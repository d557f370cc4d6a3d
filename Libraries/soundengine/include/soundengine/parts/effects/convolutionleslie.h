#pragma once
// The rotating-speaker part by time-varying convolution: an impulse file
// holds short responses measured at successive rotor positions; the mono sum
// of the input is convolved, sample by sample, with the response of the
// current position while the position advances at the Speed's rate. The wet
// signal goes to both channels on top of the dry input.
//
// The impulse file is outside input: one of R floats per response (R, the
// length of its first loop, 1 .. 1024) and N = frames / R responses, or it is
// refused like a missing one (with a warning naming it) and the part passes
// its input unchanged.
//
// Threads. The file is loaded on the control side (construction, or
// loadImpulse) and handed to render through an atomic swap; a replaced one
// goes to the unload queue, which render empties at its next block start.
// setParameter writes the rotor's increment (an atomic). reset and render
// allocate, lock and log nothing.

#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>

class Sample;

class ConvolutionLeslie : public ZqEffect
{
public:
    enum Parameter : int {
        kSpeed = 0,
        kParameters, // 1
    };
    static constexpr int kHistory = 1024;
    static constexpr const char* kImpulsePath = "tonewheels/leslie760.wav";

    // Loads kImpulsePath through the content cache of the parent's patch.
    ConvolutionLeslie(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~ConvolutionLeslie() override;

    // Control side: loads `path` through `content` as the impulse file; false
    // (and the part passes its input) when it is missing or not usable.
    bool loadImpulse(ZqContent* content, const char* path);
    // Whether an impulse file is in use, and its layout (0 without one).
    bool hasImpulse() const noexcept { return m_sample.load(std::memory_order_acquire) != nullptr; }
    int responseLength() const noexcept { return m_length.load(std::memory_order_relaxed); }
    int responses() const noexcept { return m_count.load(std::memory_order_relaxed); }

    void setParameter(long index, float value) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    float positionIncrement() const noexcept { return m_increment.load(std::memory_order_relaxed); }
    // Rendering side, between blocks.
    float rotorPosition() const noexcept { return m_position; }

private:
    void derive(long index) noexcept;
    // Why the sample cannot serve as an impulse file, or null when it can.
    static const char* unusable(const Sample& sample) noexcept;

    ZqContent* m_content = nullptr;
    ContentUnloadQueue m_unload;
    std::atomic<Sample*> m_sample { nullptr };
    std::atomic<int> m_length { 0 };
    std::atomic<int> m_count { 0 };
    std::atomic<float> m_increment { 0.0f };

    // Rendering thread only.
    float m_history[kHistory] {};
    std::int32_t m_write = 0;
    float m_position = 0.0f;
    std::uint32_t m_dither = 22222u;
};
