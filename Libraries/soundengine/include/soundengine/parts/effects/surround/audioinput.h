#pragma once
// The audio input: mixes the host's live inputs, as the patch's stream
// manager hands them over, into the patch's channels with a level, a
// DC-blocking high-pass near 20 Hz and a peak meter (data id 2). With no host
// input it writes nothing. It writes at most the eight channel buffers every
// part is handed.
//
// Threads. setParameter stores the gain target (relaxed atomic); render keeps
// the block's peak and raises the meter notice, which idle delivers (never
// from render); getData(2) turns the newest peak into the meter value on the
// control side. render and reset allocate, lock and log nothing.

#include "soundengine/framework/zqeffect.h"

#include <atomic>

class ZqStreamManager;

class AudioInput : public ZqEffect
{
public:
    enum Parameter : int { kLevel = 0, kParameters };
    static constexpr long kMeterData = 2;
    static constexpr int kChannels = 8;

    AudioInput(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    // The stream manager given directly (tests and offline renderers without a patch).
    AudioInput(qkDSP_Parent* parent, qkStreamInfo* info, ZqStreamManager* streams);
    ~AudioInput() override;

    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    void setParameter(long index, float value) override;
    void idle() override;

    float gainTarget() const noexcept { return m_target.load(std::memory_order_relaxed); }

private:
    ZqStreamManager* m_streams = nullptr;
    std::atomic<float> m_target { 1.0f };
    float m_gain = 1.0f;
    float m_coefficient = 0.0f;
    float m_state[kChannels] {};
    std::atomic<float> m_peak { 0.0f }; // the newest block's peak, -1 once read
    std::atomic<bool> m_meterNotice { false };
    float m_meter = 0.0f;
};
