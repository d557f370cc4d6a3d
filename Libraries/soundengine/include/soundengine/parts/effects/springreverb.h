#pragma once
// The spring reverb part: the mono sum of the input is predelayed, given a
// short 38 ms echo, convolved at a reduced rate with a stored spring
// response, shaped by a low shelf, diffused by four allpasses and extended
// by a four-line feedback network whose taps make the stereo image.
//
// Threads. setParameter stores targets as single atomics (a PreDelay change
// raises a pending flag); render glides the values once per block, fades the
// reverb out for a PreDelay change, switches, waits 0.1 s and fades in. The
// lines are sized in prepare and reset (the owner's thread); render and
// reset allocate, lock and log nothing.

#include "soundengine/dsp/analysis/smallfilters.h"
#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>

class SpringReverb : public ZqEffect
{
public:
    enum Parameter : int { kPreDelay = 0, kRevTime, kLowCut, kDiffusion, kWidth, kMix, kParameters };
    static constexpr long kDVCC = 0x44564343; // 'DVCC'
    static constexpr int kHistory = 1000;

    // The spring's response at 14700 Hz and at 16000 Hz.
    static const std::array<float, 244> IR14700;
    static const std::array<float, 266> IR16000;

    SpringReverb(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~SpringReverb() override;

    void prepare(float sampleRate) override;
    void setParameter(long index, float value) override;
    // 'DVCC': Mix 1, and this part's Mix default 1.
    bool setData(long id, const void* data, long length) override;
    const qkParameterInfo* getParameterInfo(long index) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // Rendering side (tests).
    int decimation() const noexcept { return m_factor; }
    int responseLength() const noexcept { return m_responseLength; }
    const float* response() const noexcept { return m_response; }
    int predelayFrames() const noexcept { return m_predelay; }
    float wetGain() const noexcept { return m_wet.current; }
    float dryGain() const noexcept { return m_dry.current; }
    float shelfGain() const noexcept { return m_shelfGain.current; }

private:
    struct Glide {
        std::atomic<float> target { 0.0f };
        float current = 0.0f;
        void step(float k) noexcept;
        void snap() noexcept { current = target.load(std::memory_order_relaxed); }
    };

    void apply(long index, float value) noexcept;
    void resize() noexcept;

    qkParameterInfo m_mixInfo;
    std::atomic<bool> m_fullMix { false };
    FloatBuffer m_main;
    std::array<FloatBuffer, 4> m_lines;
    int m_mainLength = 0;
    int m_lineLength = 0;
    int m_i = 0;
    int m_k = 0;
    float m_c = 0.0f;
    std::array<float, kHistory> m_history {};
    int m_historyIndex = 1;
    int m_countdown = 1;
    float m_held = 0.0f;
    int m_factor = 3;
    const float* m_response = IR14700.data();
    int m_responseLength = 244;
    WarpedLowpass5pole m_before;
    WarpedLowpass5pole m_after;
    float m_shelf = 0.0f;
    std::array<float, 2> m_damp {};
    std::array<float, 4> m_outs {};
    float m_dampCoefficient = 0.0f;

    Glide m_allpass1, m_allpass2, m_feedback, m_shelfCoefficient, m_shelfGain, m_width, m_wet, m_dry;
    std::atomic<bool> m_pending { false };
    int m_predelay = 0;
    long m_settle = 0;
};
