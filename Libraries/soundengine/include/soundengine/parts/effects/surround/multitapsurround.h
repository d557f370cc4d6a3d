#pragma once
// The five-tap surround delay: one mono line fed with the sum of the five
// main channels; each tap sits at a share of a master delay (time, or
// sixteenths with Sync on) and is placed between left and right (Pan) and
// between front and rear (Rear). The feedback is read at one tap (From) and
// written back at the input or another tap (To) through the input's low and
// high cut. Six tap patterns are kept as presets a host fetches (id 34) and
// applies itself. Tap and route changes crossfade; taps at or before the
// write-back point read a clean copy of the input. The centre output never
// receives tap signal ("Center Output" is stored and re-applies the pans).
//
// Channels: six buffers in surround order (L, R, Ls, Rs, C, LFE); the LFE is
// never written. A stream whose layout has fewer than four channels gets the
// dry signal on L and R only, the tap signal on all four of L, R, Ls and Rs
// (the patch hands every part eight buffers), and the five-channel layout bits
// afterwards.
//
// Threads. setParameter comes from the control side and writes atomics
// (targets with change counters); render takes them over at block starts.
// prepare sizes both lines off the rendering thread for the rate and up to
// 4096-frame blocks; a larger block renders in pieces. The delay texts are
// set per request on this instance's own type objects, never on a shared one.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqeffect.h"
#include "soundengine/parts/effects/multitapdelay.h"

#include <array>
#include <atomic>
#include <cstdint>

class MultiTapSurround : public ZqEffect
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
        kCentreOutput,
        kMix,
        kTap1, // then Tap1Delay, Tap1Level, Tap1Pan, Tap1Rear, Tap2, ...
        kPreset = 34,
        kParameters, // 35
    };
    static constexpr int kTaps = 5;
    static constexpr int kOutputs = 5; // L, R, Ls, Rs, C
    static constexpr int kPresets = 6;
    static constexpr long kPresetRecordId = 34;
    static constexpr long kLoopId = 36;
    static constexpr long kFitsId = 37;
    static constexpr long kFiveChannelLayout = 0x300000;
    // The preset records: the normalised values of parameters 9 to 33.
    static const float preset[kPresets][25];

    MultiTapSurround(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~MultiTapSurround() override;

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
    float tapGainTarget(int tap, int output) const noexcept
    {
        return m_tapTarget[tap].gain[static_cast<std::size_t>(output)].load(std::memory_order_relaxed);
    }
    long fromTarget() const noexcept { return m_fromTarget.load(std::memory_order_relaxed); }
    long toTarget() const noexcept { return m_toTarget.load(std::memory_order_relaxed); }
    float feedbackTarget() const noexcept { return m_feedbackTarget.load(std::memory_order_relaxed); }
    float dryTarget() const noexcept { return m_dryTarget.load(std::memory_order_relaxed); }
    float wetScale() const noexcept { return m_wetScale.load(std::memory_order_relaxed); }
    long lineLength() const noexcept { return m_length; }

private:
    using Gains = std::array<float, kOutputs>;
    struct TapTarget {
        std::atomic<int> delay { 0 };
        std::array<std::atomic<float>, kOutputs> gain {};
        std::atomic<std::int32_t> changes { 0 };
    };
    // A tap on the rendering side.
    struct Tap {
        int current = 0, next = 0;
        Gains gain {}, nextGain {};
        float position = 0.0f, step = 0.0f;
        std::int32_t taken = 0;
        bool pending = false;
        void settle(const TapTarget& target, float s) noexcept;
        void render(
            const float* line, long w, long length, float* const* outs, long frames, const TapTarget& target) noexcept;
    };

    void derive(long index) noexcept;
    void deriveTap(int tap) noexcept;
    void deriveRoute(long index) noexcept;
    void updateTaps(int first) noexcept;
    void renderPiece(const float* const* ins, float* const* outs, long n, bool fiveChannels) noexcept;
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
    float m_record[25] {};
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
