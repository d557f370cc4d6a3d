#pragma once
// The vintage phaser part: four classic phaser circuits on one all-pass
// engine. The model ("Vibe|Stone|Ninety|Tron") sets the sweep range per
// Depth, the LFO curve, the spacing of the stage frequencies, the number of
// stages and where the feedback enters. The right channel follows the left
// LFO with a phase offset or at a rate of its own.
//
// Threads. setParameter stores single values as atomics; render takes them
// at block start and at every LFO update (64 frames). The Offset record is
// this part's own: its type follows this part's Offset Type. render and
// reset allocate, lock and log nothing.

#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>

class VintagePhaser : public ZqEffect
{
public:
    enum Parameter : int { kRate = 0, kDepth, kFeedback, kOffset, kOffsetType, kModel, kMix, kParameters };
    enum Model : int { kVibe = 0, kStone, kNinety, kTron };
    static constexpr int kUpdate = 64;

    VintagePhaser(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~VintagePhaser() override;

    void setParameter(long index, float value) override;
    const qkParameterInfo* getParameterInfo(long index) override;
    void reset(qkStreamInfo* info) noexcept override;
    void resetDezip() noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // Rendering side (tests).
    float wetGain() const noexcept { return m_wet; }
    float dryGain() const noexcept { return m_dry; }
    float usedFeedback() const noexcept { return m_model == kTron ? m_feedback2 : m_feedback1; }
    float lowCutState(int channel) const noexcept { return m_channels[static_cast<std::size_t>(channel)].lowCut; }

private:
    struct Channel {
        float k = 0.0f, k2 = 0.0f, kStep = 0.0f, k2Step = 0.0f;
        std::array<float, 6> states {};
        float fed = 0.0f;
        float lowCut = 0.0f;
    };
    void apply(long index, float value) noexcept;
    float curve(float p) const noexcept;
    void lfoUpdate() noexcept;

    qkParameterInfo m_offsetInfo;
    std::atomic<int> m_modelChoice { kStone };
    std::atomic<bool> m_rateOffset { false };
    std::atomic<float> m_increment { 0.0f };
    std::atomic<float> m_rightIncrement { 0.0f };
    std::atomic<float> m_offsetTarget { 2.0f };
    std::atomic<float> m_top { 0.0f };
    std::atomic<float> m_span { 0.0f };
    std::atomic<float> m_width { 0.0f };
    std::atomic<float> m_mix { 0.5f };
    std::atomic<float> m_feedback1Target { 0.0f };
    std::atomic<float> m_feedback2Target { 0.0f };

    // Rendering thread.
    int m_model = kStone;
    int m_countdown = 1;
    float m_leftPhase = 0.0f, m_rightPhase = 0.0f, m_offsetCurrent = 2.0f;
    float m_wet = 0.75f, m_dry = 0.75f, m_feedback1 = 0.0f, m_feedback2 = 0.0f;
    float m_lowCutCoefficient = 0.0f;
    std::array<Channel, 2> m_channels {};
};
