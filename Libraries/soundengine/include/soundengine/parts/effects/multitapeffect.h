#pragma once
// The five-tap delay shared by the stereo multi-tap part and the surround
// one: one mono line fed from the part's input, five taps at shares of a
// master delay (milliseconds, or beats with Sync on), each with its own level
// and pan; the feedback is read at one tap (From) and written back at the
// input or another tap (To) through the input's high and low cut. Tap changes
// crossfade; a feedback route change crossfades both positions. Taps at or
// before the write-back point read a clean copy of the input. `Outputs` is how
// many outputs a tap feeds: the part spreads each tap's left and right gains
// over them (spreadTap) and feeds the line from its inputs (renderPiece).
//
// Both parts start their parameters with Sync, Delay, Feedback, From, To, Low
// Cut and High Cut; the Layout says where the rest sit.
//
// Threads. setParameter comes from the control side and writes atomics
// (targets with change counters); render takes them over at block starts.
// prepare sizes both lines off the rendering thread for the rate and up to
// 4096-frame blocks; a larger block renders in pieces. The delay texts are
// set per request on this instance's own type objects, never on a shared one.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqeffect.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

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

namespace multitap
{
// The entries both parts' tables start with (Sync, Delay, Feedback, From, To,
// Low Cut, High Cut), and the four each tap starts with (the tap's switch,
// delay, level and pan; tap 0 to 4).
std::vector<qkParameterInfo> leadingEntries();
void appendTapEntries(std::vector<qkParameterInfo>& table, int tap);
} // namespace multitap

template <int Outputs> class MultiTapEffect : public ZqEffect
{
public:
    static constexpr int kTaps = 5;

    void setParameter(long index, float value) override;
    const qkParameterInfo* getParameterInfo(long index) override;
    // The loop and fit answers (8 when they hold, else null).
    const char* getData(long id, long& size) override;
    void prepare(float sampleRate) override;
    void reset(qkStreamInfo* info) noexcept override;
    void resync(long flags, double tempo) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // Derived values (control side, for checks).
    float masterDelay() const noexcept { return m_master.load(std::memory_order_relaxed); }
    int tapDelayTarget(int tap) const noexcept { return m_tapTarget[tap].delay.load(std::memory_order_relaxed); }
    long fromTarget() const noexcept { return m_fromTarget.load(std::memory_order_relaxed); }
    long toTarget() const noexcept { return m_toTarget.load(std::memory_order_relaxed); }
    float feedbackTarget() const noexcept { return m_feedbackTarget.load(std::memory_order_relaxed); }
    float dryTarget() const noexcept { return m_dryTarget.load(std::memory_order_relaxed); }
    float wetScale() const noexcept { return m_wetScale.load(std::memory_order_relaxed); }
    long lineLength() const noexcept { return m_length; }

protected:
    enum SharedParameter : int {
        kSyncIndex = 0,
        kDelayIndex,
        kFeedbackIndex,
        kFromIndex,
        kToIndex,
        kLowCutIndex,
        kHighCutIndex,
    };
    struct Layout {
        long mix; // the Mix parameter; those between High Cut and it place the taps anew
        long firstTap; // Tap 1's switch, then its Delay, Level and Pan (and the part's own)
        long tapStride; // parameters per tap
        long preset; // the Preset parameter after the taps, the last one
        long loopId; // data id: 8 when the feedback is read after it is written back
        long fitsId; // data id: 8 when the synced delay fits the line unhalved
        long outputFlags; // render's flags on the way out
    };
    using Gains = std::array<float, Outputs>;

    MultiTapEffect(std::vector<qkParameterInfo> table, const Layout& layout, qkDSP_Parent* parent, qkStreamInfo* info);
    ~MultiTapEffect() override;

    // Derives every parameter (the part's constructor, once spreadTap can run).
    void deriveAll() noexcept;
    float gainTarget(int tap, int output) const noexcept
    {
        return m_tapTarget[tap].gain[static_cast<std::size_t>(output)].load(std::memory_order_relaxed);
    }

    // How a tap's left and right gains reach the outputs; `tapParameter` is the tap's first parameter.
    virtual void spreadTap(long tapParameter, float left, float right, Gains& gains) const noexcept = 0;
    // Renders `n` frames of the buffers from `at` on (n is at most a block); calls renderLine.
    virtual void renderPiece(float** in, float** out, long at, long n, long flags) noexcept = 0;
    // The line, the feedback and the taps over `n` frames: input(i, dry) writes
    // frame i's dry outputs at the dry gain and answers what the line takes in.
    template <typename Input> void renderLine(float* const* outs, long n, Input&& input) noexcept;

private:
    struct TapTarget {
        std::atomic<int> delay { 0 };
        std::array<std::atomic<float>, Outputs> gain {};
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
    void updateTaps(long first) noexcept;
    void settle() noexcept;

    const Layout m_layout;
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

template <int Outputs>
template <typename Input>
void MultiTapEffect<Outputs>::renderLine(float* const* outs, long n, Input&& input) noexcept
{
    const float s = dezipStep();
    const auto stepTo = [](float target, float& current, float s) {
        float step = (target - current) * s;
        if (std::fabs(step) < 1e-6f) {
            current = target;
            step = 0.0f;
        }
        return step;
    };
    const float feedbackStep = stepTo(m_feedbackTarget.load(std::memory_order_relaxed), m_feedback, s);
    const float dryStep = stepTo(m_dryTarget.load(std::memory_order_relaxed), m_dry, s);
    const float fadeStep = stepTo(1.0f, m_fade, s);
    const long limit = m_length - n;
    const long fromTarget = std::clamp(m_fromTarget.load(std::memory_order_relaxed), 0L, limit);
    const long toTarget = std::clamp(m_toTarget.load(std::memory_order_relaxed), 0L, limit);
    m_fromCurrent = std::clamp(m_fromCurrent, 0L, limit);
    m_toCurrent = std::clamp(m_toCurrent, 0L, limit);
    const bool glide = m_fromCurrent != fromTarget || m_toCurrent != toTarget || m_routePosition != 0.0f;
    float routeStep = 0.0f;
    if (glide) {
        if (m_routePosition == 0.0f) {
            m_fromNew = fromTarget;
            m_toNew = toTarget;
        }
        routeStep = s;
        if (s * static_cast<float>(n) + m_routePosition > 1.0f)
            routeStep = (1.0f - m_routePosition) / static_cast<float>(n);
    }
    const float kH = m_kH.load(std::memory_order_relaxed);
    const float kL = m_kL.load(std::memory_order_relaxed);
    float* main = m_main.data();
    float* clean = m_clean.data();
    const long length = m_length;
    const auto at = [length](long i) { return i >= length ? i - length : i; };
    const long start = m_w;
    long w = m_w;
    float p = m_routePosition;
    for (long i = 0; i < n; ++i) {
        m_dry += dryStep;
        const float a = input(i, m_dry);
        m_hI += (a - m_hI) * kH;
        const float e = m_hI - m_lI;
        m_lI += kL * e;
        m_fade += fadeStep;
        const float value = m_fade * e;
        main[w] = value;
        clean[w] = value;
        float r = main[at(w + m_fromCurrent)];
        if (glide) {
            p += routeStep;
            r += (main[at(w + m_fromNew)] - r) * p;
        }
        m_hF += (r + DENORM - m_hF) * kH;
        m_lF += (m_hF - m_lF) * kL;
        float f = 0.0f;
        if (glide) {
            m_feedback += feedbackStep;
            f = (m_hF - m_lF) * m_feedback;
            main[at(w + m_toCurrent)] += f * (1.0f - p);
            main[at(w + m_toNew)] += f * p;
        } else {
            f = (m_hF - m_lF) * m_feedback;
            m_feedback += feedbackStep;
            main[at(w + m_toCurrent)] += f;
        }
        w = w == 0 ? length - 1 : w - 1;
    }
    m_w = w;
    m_routePosition = p;
    if (glide && p > 0.99f) {
        m_routePosition = 0.0f;
        m_fromCurrent = m_fromNew;
        m_toCurrent = m_toNew;
    }
    if (!std::isfinite(m_hI + m_lI + m_hF + m_lF)) {
        // A non-finite input sample would hold the filters for good.
        m_hI = m_lI = m_hF = m_lF = 0.0f;
    }
    for (int k = 0; k < kTaps; ++k) {
        const float* line = m_taps[k].current > m_toCurrent ? main : clean;
        m_taps[k].render(line, start, length, outs, n, m_tapTarget[k]);
    }
}

extern template class MultiTapEffect<2>;
extern template class MultiTapEffect<5>;
