#pragma once
// The crossfader block of the main and the cue channel: the channels assigned
// to its two sides send into side-chain inputs 0 (left) and 1 (right); once
// per block the current curve mixes the two sums onto the output and both
// inputs are consumed.
//
// Setters run on the control's thread and only write atomics (targets, the
// algorithm index, the transport inputs); every rendering state lives on the
// rendering thread and the targets are taken once at block start.

#include "playback/dsp/sidechaindsp.h"

#include <array>
#include <atomic>
#include <memory>

// One crossfader curve. `process` adds its mix of `left` and `right` to
// `out` (it never clears it).
class CrossfaderAlgorithm
{
public:
    virtual ~CrossfaderAlgorithm() = default;
    virtual void init(float sampleRate, int maxFrames) = 0;
    virtual void setCrossfade(float a, float b, bool immediate) = 0;
    virtual void setCrossfaderAlgorithmInverted(bool inverted) = 0;
    virtual void process(
        float** left, float** right, float** out, int frames, float phase, float increment, bool flag) noexcept = 0;
};

// A curve with an adjustable shape and side volumes of its own.
class CustomCurveCrossfaderAlgo : public CrossfaderAlgorithm
{
public:
    virtual void setCurve(float curve) = 0;
    virtual float getVolumeLeft() const = 0;
    virtual float getVolumeRight() const = 0;
};

class Crossfader : public ulvo::SideChainDsp
{
public:
    // Indices 0..12 (12: the hardware mixer's curve table).
    static constexpr int kAlgorithmCount = 13;

    Crossfader();
    ~Crossfader() override;

    void init(float sampleRate, int maxFrames);
    bool reset(qkStreamInfo* info) override;

    // Control side. An index outside the table, or the current one, changes nothing.
    void setAlgorithm(int index);
    int algorithm() const noexcept { return m_algorithm.load(std::memory_order_acquire); }
    void setCrossfade(float a, float b);
    void setCrossfaderAlgorithmInverted(bool inverted);
    bool inverted() const noexcept { return m_inverted.load(std::memory_order_relaxed); }
    void setCurve(float curve);
    float getVolumeLeft() const;
    float getVolumeRight() const;
    float getFadeA() const noexcept { return m_fadeA.load(std::memory_order_relaxed); }
    float getFadeB() const noexcept { return m_fadeB.load(std::memory_order_relaxed); }
    void updateSyncTransport(float phase, float increment, bool flag) noexcept;

    // Rendering thread: `in` passes (in place it stays), the mix is added.
    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    // Nothing sent to either side: the mix adds nothing, only the beat phase runs on.
    void idle() final { }
    bool hasIdleWork() const noexcept final { return false; }
    bool isSilentOnSilence() const noexcept override { return SideChainDsp::isSilentOnSilence(); }
    void silentStep(unsigned int frames) noexcept override;
    // The same on explicit side buffers.
    void process(
        float** left, float** right, float** out, int frames, float phase, float increment, bool flag) noexcept;

private:
    CrossfaderAlgorithm* current() const noexcept;
    void advanceBeatPhase(unsigned int frames, float increment) noexcept;

    std::array<std::unique_ptr<CrossfaderAlgorithm>, kAlgorithmCount> m_algorithms;
    std::atomic<int> m_algorithm { 0 };
    std::atomic<float> m_fadeA { 0.5f };
    std::atomic<float> m_fadeB { 0.5f };
    std::atomic<bool> m_inverted { false };
    std::atomic<float> m_transportPhase { 0.0f };
    std::atomic<float> m_transportIncrement { 0.0f };
    std::atomic<bool> m_transportFlag { false };
    float m_beatPhase = 0.0f;
};
