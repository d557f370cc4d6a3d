#pragma once
// The phaser part: per channel a chain of 2, 4, 6 or 8 first-order allpass
// stages whose break frequency an LFO sweeps on a logarithmic scale (inside
// 100 Hz to 10 kHz), with feedback through a low cut against bass build-up.
// The LFO morphs from triangle to sine, the right channel runs at an offset,
// and the LFO runs free in hertz or locks to the transport (it drifts to the
// beat position rather than jumping). The break frequency is recomputed
// every N frames (16 at 44.1 kHz, in single precision) and interpolated.
//
// The deck phaser runs on this same core with its own rate choices
// (VantorPhaserAlgo): the synced rate table, the Rate record's type and the
// silent path's figures are the points where the two differ.
//
// Threads. setParameter stores single values as relaxed atomics and glide
// targets; render takes them at the next block or LFO update. The Rate
// record is this part's own. render, reset and resync allocate, lock and log
// nothing.

#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

class Phaser : public ZqEffect
{
public:
    enum Parameter : int {
        kSync = 0,
        kRate,
        kDepth,
        kFeedback,
        kLowCut,
        kCentre,
        kPoles,
        kLfoWave,
        kOffset,
        kMix,
        kParameters, // 10
    };
    static constexpr int kNoteValues = 16;
    // Where a user of the core differs from the part.
    struct Flavour {
        // The silent path zeroes the outputs (else it leaves them).
        bool zeroSilentOutputs = false;
        // The silent path moves the LFO by one update's increment a frame
        // (else by one a N frames, as the updates would have).
        bool silentAdvancePerFrame = false;
        // The observer code of the Rate change a Sync switch sends.
        int syncNotifyCode = 2;
    };
    // LFO cycles per beat of the synced note values.
    static float cyclesPerBeat(int choice) noexcept;
    // The LFO update interval of a rate: trunc(rate × 0.000362811785), in single precision.
    static int updateInterval(float sampleRate) noexcept;

    Phaser(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~Phaser() override;

    void setParameter(long index, float value) override;
    // Rate (1) carries the synced choices while this part is synced, else hertz.
    const qkParameterInfo* getParameterInfo(long index) override;

    void reset(qkStreamInfo* info) noexcept override;
    void resetState() noexcept override;
    void resetDezip() noexcept override;
    void resync(long flags, double tempo) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    // The LFO update, every N frames.
    void calcLfo(float advance) noexcept;

    int interval() const noexcept { return m_interval.load(std::memory_order_relaxed); }
    int poles() const noexcept { return 2 * (m_poleChoice.load(std::memory_order_relaxed) + 1); }
    bool synced() const noexcept { return m_synced.load(std::memory_order_relaxed); }
    float increment() const noexcept { return m_increment.load(std::memory_order_relaxed); }
    float lfoPhase() const noexcept { return m_phase; }
    float wetTarget() const noexcept { return m_wet.target.load(std::memory_order_relaxed); }
    float dryTarget() const noexcept { return m_dry.target.load(std::memory_order_relaxed); }
    float feedbackTarget() const noexcept { return m_feedback.target.load(std::memory_order_relaxed); }
    // The allpass stage states of a channel (tests: the stages a pole count leaves unused).
    const std::array<float, 8>& stages(int channel) const noexcept
    {
        return m_channels[static_cast<std::size_t>(channel & 1)].stages;
    }

protected:
    Phaser(std::vector<qkParameterInfo> table, const Flavour& flavour, qkDSP_Parent* parent, qkStreamInfo* info);
    // Synced: LFO cycles per beat of a Rate value.
    virtual float syncedCyclesPerBeat(float rateValue) const noexcept;
    // The Rate record's type while synced or free.
    virtual const qkParameterType* rateType(bool synced) const noexcept;
    // Every parameter applied again (a derived constructor calls it once its hooks are in place).
    void applyAll() noexcept;

private:
    struct Smoothed {
        std::atomic<float> target { 0.0f };
        float current = 0.0f;
        void step(float dezip) noexcept
        {
            const float t = target.load(std::memory_order_relaxed);
            const float s = (t - current) * dezip;
            current = std::fabs(s) < ZqEffect::SILENT ? t : current + s;
        }
        void jump() noexcept { current = target.load(std::memory_order_relaxed); }
    };
    struct Channel {
        std::array<float, 2> inputs {};
        std::array<float, 8> stages {};
        float coefficient = 0.0f;
        float coefficientStep = 0.0f;
        float feedback = 0.0f;
        float lowCut = 0.0f;
    };

    void apply(long index, float value) noexcept;
    void applySweep() noexcept;
    float shape(float phase) const noexcept;
    float beatTarget() const noexcept;
    static float run(float in, float& inputMemory, float* stages, int count, float a) noexcept;

    const Flavour m_flavour;
    qkParameterInfo m_rateInfo;
    std::atomic<int> m_interval { 16 };
    float m_reciprocal = 1.0f / 16.0f;
    int m_countdown = 1;

    std::atomic<bool> m_synced { false };
    std::atomic<int> m_poleChoice { 2 };
    std::atomic<float> m_increment { 0.0f };
    std::atomic<float> m_beatRate { 2.0f };
    std::atomic<float> m_beatOffset { 0.0f };
    // The sweep's base and depth, one pair (low and high half): the render
    // thread never reads a depth with the base of another, which could take
    // the sweep past the top of its range, where the all-passes blow up.
    std::atomic<std::uint64_t> m_sweep { 0 };
    std::atomic<float> m_wave { 0.0f };
    std::atomic<float> m_lowCutK { 0.0f };

    float m_phase = 0.0f;
    Smoothed m_phaseOffset;
    Smoothed m_wet;
    Smoothed m_dry;
    Smoothed m_mix;
    Smoothed m_feedback;
    std::array<Channel, 2> m_channels {};
};
