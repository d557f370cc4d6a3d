#pragma once
// The five-tap delay part on one mono line. Each tap sits at a share of a
// master delay (milliseconds, or beats with Sync on) with its own level and
// pan. The feedback is read at one tap (From) and written back at the input
// or another tap (To) through the input's high and low cut. Seventeen tap
// patterns are kept as presets a host fetches (id 28) and applies itself.
// Tap changes crossfade; a feedback route change crossfades both positions.
// Taps at or before the write-back point read a clean copy of the input.
//
// Threads. setParameter comes from the control side and writes atomics
// (targets with change counters); render takes them over at block starts.
// prepare sizes both lines off the rendering thread for the rate and up to
// 4096-frame blocks; a larger block renders in pieces. The delay texts are
// set per request on this instance's own type objects, never on a shared one.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>

// A delay shown as sixteenths (sync) or as time, squared or not, up to a
// maximum set per request.
class qkParameterTypeDelay : public qkParameterTypeFloat
{
public:
    qkParameterTypeDelay();
    void configure(bool sync, bool squared, float maximum) noexcept;
    void value2string(char* buffer, float value) const override;
    void units2string(char* buffer, float value) const override;
    float string2value(const char* text, float current) const override;

private:
    bool m_sync = true;
    bool m_squared = false;
    float m_maximum = 4.0f;
};

class MultiTapDelay : public ZqEffect
{
public:
    enum Parameter : int {
        kSync = 0,
        kDelay,
        kFeedback,
        kFrom,
        kTo,
        kLowCut,
        kHighCut,
        kMix,
        kTap1, // then Tap1Delay, Tap1Level, Tap1Pan, Tap2, ...
        kPreset = 28,
        kParameters, // 29
    };
    static constexpr int kTaps = 5;
    static constexpr int kPresets = 17;
    static constexpr long kPresetRecordId = 28;
    static constexpr long kLoopId = 30;
    static constexpr long kHalvedId = 31;
    // The preset records: the normalised values of parameters 8 to 27.
    static const float preset[kPresets][20];

    MultiTapDelay(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~MultiTapDelay() override;

    void setParameter(long index, float value) override;
    const qkParameterInfo* getParameterInfo(long index) override;
    const char* getData(long id, long& size) override;
    void prepare(float sampleRate) override;
    void reset(qkStreamInfo* info) noexcept override;
    void resync(long flags, double tempo) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // Derived values (control side, for checks).
    float masterDelay() const noexcept { return m_master.load(std::memory_order_relaxed); }
    int tapDelayTarget(int tap) const noexcept { return m_tapTarget[tap].delay.load(std::memory_order_relaxed); }
    float tapLeftTarget(int tap) const noexcept { return m_tapTarget[tap].left.load(std::memory_order_relaxed); }
    float tapRightTarget(int tap) const noexcept { return m_tapTarget[tap].right.load(std::memory_order_relaxed); }
    long fromTarget() const noexcept { return m_fromTarget.load(std::memory_order_relaxed); }
    long toTarget() const noexcept { return m_toTarget.load(std::memory_order_relaxed); }
    float feedbackTarget() const noexcept { return m_feedbackTarget.load(std::memory_order_relaxed); }
    long lineLength() const noexcept { return m_length; }

private:
    struct TapTarget {
        std::atomic<int> delay { 0 };
        std::atomic<float> left { 0.0f }, right { 0.0f };
        std::atomic<std::int32_t> changes { 0 };
    };
    // A tap on the rendering side.
    struct Tap {
        int current = 0, next = 0;
        float left = 0.0f, right = 0.0f, nextLeft = 0.0f, nextRight = 0.0f;
        float position = 0.0f, step = 0.0f;
        std::int32_t taken = 0;
        bool pending = false;
        void settle(const TapTarget& target, float s) noexcept;
        void render(const float* line, long w, long length, float* outL, float* outR, long frames,
            const TapTarget& target) noexcept;
    };

    void derive(long index) noexcept;
    void deriveTap(int tap) noexcept;
    void deriveRoute(long index) noexcept;
    void updateTaps(int first) noexcept;
    void renderPiece(const float* inL, const float* inR, float* outL, float* outR, long n) noexcept;
    void settle() noexcept;

    FloatBuffer m_main, m_clean;
    std::atomic<float> m_master { 0.0f };
    std::atomic<bool> m_fits { true };
    std::atomic<bool> m_sync { true };
    std::atomic<long> m_fromTarget { 0 }, m_toTarget { 0 };
    std::atomic<float> m_feedbackTarget { 0.0f }, m_dryTarget { 1.0f }, m_wetScale { 0.0f };
    std::atomic<float> m_kH { 1.0f }, m_kL { 0.0f };
    std::atomic<bool> m_settled { false };
    TapTarget m_tapTarget[kTaps];
    qkParameterTypeDelay m_delayType;
    qkParameterTypeDelay m_tapDelayType[kTaps];
    qkParameterInfo m_delayEntry;
    qkParameterInfo m_tapDelayEntry[kTaps];
    float m_record[20] {};
    long m_answer = 8;

    // Rendering thread only.
    long m_length = 0;
    long m_w = 0;
    long m_fromCurrent = 0, m_fromNew = 0, m_toCurrent = 0, m_toNew = 0;
    float m_routePosition = 0.0f;
    float m_feedback = 0.0f, m_dry = 1.0f, m_fade = 0.0f;
    float m_hI = 0.0f, m_lI = 0.0f, m_hF = 0.0f, m_lF = 0.0f;
    Tap m_taps[kTaps];
    std::int64_t m_hold = 0;
};
