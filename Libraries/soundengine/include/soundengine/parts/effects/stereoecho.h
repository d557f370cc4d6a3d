#pragma once
// The sound path of the stereo echo parts (`Delay`, `DynamicDelay`): one
// interleaved stereo line of up to four seconds read by a left and a right
// tap. Both tap times come from one master time (milliseconds, or a note
// value at the stream's tempo with Sync on) and an L/R ratio that shortens
// one side; the taps pass a high cut and a low cut, and the filtered signal is
// both the wet output and the feedback. "Mono" feeds one mono line from the
// longer tap, "Stereo" runs two lines, "Cross" swaps their inputs and
// feedback (ping-pong). Tap changes crossfade, gains glide. A part may turn
// on the input envelope follower, which scales the wet level and the
// feedback per sample (at scale 0 and offset 1 it changes nothing).
//
// Threads. setParameter comes from the control side: it writes targets,
// offsets and coefficients (atomics) and counts the change; render takes
// them over at block starts. prepare sizes the line off the rendering
// thread; reset and render allocate, lock and log nothing.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>
#include <vector>

// Milliseconds on a squared travel, shown in seconds from 999.5 ms on.
class qkParameterTypeDelayTime : public qkParameterTypeSquared
{
public:
    qkParameterTypeDelayTime(float minimum, float maximum);
    void value2string(char* buffer, float value) const override;
    void units2string(char* buffer, float value) const override;
};

class StereoEcho : public ZqEffect
{
public:
    // The indexes both echo parts share; each part places its Mix itself.
    enum EchoParameter : int {
        kMode = 0,
        kSync,
        kTime,
        kFeedback,
        kRatio,
        kWidth,
        kLowCut,
        kHighCut,
    };
    enum Mode : int { kMono = 0, kStereo, kCross };
    static constexpr float MAX_DELAY_SEC = 4.0f;
    static constexpr int kNoteValues = 17;
    // Beats of each note value of the Sync list, in list order.
    static float noteBeats(int choice) noexcept;
    // The types of Mode, of Time with Sync on and with it off.
    static const qkParameterTypeString& modeType();
    static const qkParameterTypeString& noteType();
    static const qkParameterTypeDelayTime& millisecondType();

    ~StereoEcho() override;

    const qkParameterInfo* getParameterInfo(long index) override;
    void prepare(float sampleRate) override;
    void reset(qkStreamInfo* info) noexcept override;
    void resync(long flags, double tempo) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // Targets as setParameter derived them (control side, for checks).
    int leftOffset() const noexcept { return m_targetLeft.load(std::memory_order_relaxed); }
    int rightOffset() const noexcept { return m_targetRight.load(std::memory_order_relaxed); }
    float wetTarget() const noexcept { return m_target[kWet].load(std::memory_order_relaxed); }
    float dryTarget() const noexcept { return m_target[kDry].load(std::memory_order_relaxed); }
    float leftFeedbackTarget() const noexcept { return m_target[kFeedbackL].load(std::memory_order_relaxed); }
    float rightFeedbackTarget() const noexcept { return m_target[kFeedbackR].load(std::memory_order_relaxed); }
    float widthTarget() const noexcept { return m_target[kWidthCoeff].load(std::memory_order_relaxed); }
    float highCutCoeff() const noexcept { return m_highCut.load(std::memory_order_relaxed); }
    float lowCutCoeff() const noexcept { return m_lowCut.load(std::memory_order_relaxed); }
    int lineFloats() const noexcept { return m_length.load(std::memory_order_relaxed); }
    bool synced() const noexcept { return m_sync.load(std::memory_order_relaxed); }
    // Rendering side, between blocks: the follower's smoothed stage (0 without one).
    float envelopeLevel() const noexcept { return m_envelope; }

protected:
    // `mixIndex` is where the part keeps Mix; `follows` turns on the envelope follower.
    StereoEcho(
        std::vector<qkParameterInfo> table, long mixIndex, bool follows, qkDSP_Parent* parent, qkStreamInfo* info);

    // The derivation of one stored value; reset runs it for every index.
    virtual void derive(long index) noexcept;
    // The shared indexes and Mix; counts the change (every index counts).
    void deriveEcho(long index) noexcept;
    // The follower's laws (control side): a scale and an offset of the
    // wet level and of the feedback, and the one-pole coefficient.
    void setWetEnvelope(float scale, float offset) noexcept;
    void setFeedbackEnvelope(float scale, float offset) noexcept;
    void setEnvelopeCoeff(float k) noexcept { m_envCoeff.store(k, std::memory_order_relaxed); }

private:
    enum Smoothed : int { kWet = 0, kDry, kFeedbackL, kFeedbackR, kWidthCoeff, kSmoothed };

    template <bool kFollows> void renderEcho(float** in, float** out, long frames, long& flags, long offset) noexcept;
    void deriveTimes() noexcept;
    void deriveFeedback() noexcept;
    void endDezip() noexcept;
    int wrap(int position) const noexcept;

    const long m_mixIndex;
    const bool m_follows;
    FloatBuffer m_line;
    std::atomic<std::int32_t> m_length { 0 };
    std::atomic<std::int32_t> m_targetLeft { 2 };
    std::atomic<std::int32_t> m_targetRight { 1 };
    std::atomic<float> m_target[kSmoothed] {};
    std::atomic<float> m_cross { 0.0f };
    std::atomic<float> m_highCut { 1.0f };
    std::atomic<float> m_lowCut { 0.0f };
    std::atomic<bool> m_sync { true };
    std::atomic<int> m_mode { kMono };
    std::atomic<std::int32_t> m_changes { 0 };
    std::atomic<float> m_wetScale { 0.0f }, m_wetOffset { 1.0f };
    std::atomic<float> m_feedbackScale { 0.0f }, m_feedbackOffset { 1.0f };
    std::atomic<float> m_envCoeff { 0.0f };
    qkParameterInfo m_timeEntry;

    // Rendering thread only.
    std::int32_t m_taken = 0;
    std::int32_t m_write = 0;
    std::int32_t m_currentLeft = 2, m_currentRight = 1;
    std::int32_t m_oldLeft = 2, m_oldRight = 1;
    float m_current[kSmoothed] {};
    float m_position = 0.0f;
    float m_inputFade = 0.0f;
    float m_hL = 0.0f, m_hR = 0.0f, m_lL = 0.0f, m_lR = 0.0f;
    float m_peak = 0.0f, m_envelope = 0.0f; // the follower's two stages
    std::int64_t m_hold = 0;
};
