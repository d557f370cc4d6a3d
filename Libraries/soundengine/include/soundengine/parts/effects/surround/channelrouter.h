#pragma once
// Two utility parts of the 5.1 stream. The channel router picks for each of
// the six outputs which input feeds it (or silence) and rewrites the layout
// bits to match; the surround tester adds a test tone to one of eight
// channels at a time, stepping once a second, for checking speaker wiring.
//
// Threads. setParameter stores the router's choices as relaxed atomics.
// render reads every source of a frame before writing (routing works in
// place); "Off" reads a zero, so no buffer is sized by the block. Neither
// part allocates, locks or logs in reset or render.

#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>

class ChannelRouter : public ZqEffect
{
public:
    enum Parameter : int { kOutL = 0, kOutR, kOutLs, kOutRs, kOutC, kOutLFE, kParameters };

    ChannelRouter(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~ChannelRouter() override;

    void setParameter(long index, float value) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // 0 "Off", k > 0 input buffer k - 1.
    int choice(int output) const noexcept { return m_choice[output].load(std::memory_order_relaxed); }

private:
    std::atomic<std::int32_t> m_choice[kParameters] {};
};

class SurroundTester : public ZqEffect
{
public:
    SurroundTester(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~SurroundTester() override;

    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // 0..8: the channel sounding (8: the silent second).
    int step() const noexcept { return m_step; }

private:
    void takeStep() noexcept;

    std::int32_t m_counter = 0;
    std::int32_t m_period = 44100;
    std::int32_t m_step = 0;
    float m_phase = 0.0f;
    float m_increment = 0.0f;
};
