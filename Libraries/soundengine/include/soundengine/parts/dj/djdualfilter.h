#pragma once
// The sampler's bus filter: one knob whose lower half sweeps a four-pole
// low-pass and whose upper half sweeps a two-pole high-pass, with a dead
// zone in the middle where the audio passes untouched. Each filter glides
// its cutoff and resonance and fades itself out once its cutoff rests on the
// edge of the audible range, so a centred knob costs nothing per sample.
//
// Threads: StereoDualFilter is plain (one thread). DJDualFilter takes its
// knob values as atomics from the control side and hands them to the
// filters at the start of each render block; render allocates, locks and
// logs nothing.

#include "soundengine/dsp/filterrbj.h"
#include "soundengine/dsp/filtersecondorder.h"
#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class StereoDualFilter
{
public:
    class FilterStage
    {
    public:
        virtual ~FilterStage() = default;
        virtual void renderInPlace(float* left, float* right) noexcept = 0;
        virtual void setCoefficients(const ulvoFilter::FilterSosCoeffs& coefficients) noexcept = 0;
        virtual void reset() noexcept = 0;
    };

    class TwoPoleFilterStage final : public FilterStage
    {
    public:
        void renderInPlace(float* left, float* right) noexcept override;
        void setCoefficients(const ulvoFilter::FilterSosCoeffs& coefficients) noexcept override;
        void reset() noexcept override;

    private:
        std::array<ulvoFilter::FilterSecondOrder, 2> m_sections;
    };

    // Each channel through two identical sections in series.
    class FourPoleFilterStage final : public FilterStage
    {
    public:
        void renderInPlace(float* left, float* right) noexcept override;
        void setCoefficients(const ulvoFilter::FilterSosCoeffs& coefficients) noexcept override;
        void reset() noexcept override;

    private:
        std::array<ulvoFilter::FilterSecondOrder, 4> m_sections; // left A, right A, left B, right B
    };

    // One swept, self-bypassing filter.
    class Filter
    {
    public:
        enum class State { Dezipped, Gain, Straight, Unprocessed };

        virtual ~Filter() = default;
        virtual void render(float** channels, long frames) noexcept;

        void setCutoff(float hz) noexcept;
        void setResonance(float q) noexcept;
        void setEdgeFrequency(float hz) noexcept { m_edgeFrequency = hz; }
        void setFilterStage(std::unique_ptr<FilterStage> stage) noexcept;
        void reset(std::unique_ptr<ulvoFilter::FilterRbjBase> design, float sampleRate);

        State state() const noexcept { return m_state; }
        float currentCutoff() const noexcept { return m_currentCutoff; }
        float targetCutoff() const noexcept { return m_targetCutoff; }
        float targetResonance() const noexcept { return m_targetResonance; }
        float currentGain() const noexcept { return m_currentGain; }
        int updateInterval() const noexcept { return m_updateInterval; }
        float stepFactor() const noexcept { return m_stepFactor; }

        // Current moves onto target below `threshold`; else the step toward it.
        float calculateDezipStep(float& current, float target, float threshold, bool& changed) const noexcept;

    private:
        void renderDezipped(float* left, float* right, long frames) noexcept;
        void renderGain(float* left, float* right, long frames) noexcept;
        void renderStraight(float* left, float* right, long frames) noexcept;
        void updateCoefficients() noexcept;

        State m_state = State::Dezipped;
        std::unique_ptr<ulvoFilter::FilterRbjBase> m_design;
        std::unique_ptr<FilterStage> m_stage;
        float m_targetCutoff = 9990.0f;
        float m_currentCutoff = 9990.0f;
        float m_targetResonance = 0.5f;
        float m_currentResonance = 0.5f;
        bool m_changing = false;
        float m_targetGain = 0.0f;
        float m_currentGain = 0.0f;
        std::int32_t m_gainCounter = 32;
        std::int32_t m_parameterCounter = 32;
        std::int32_t m_updateInterval = 32;
        float m_stepFactor = 0.01875f;
        float m_edgeFrequency = 0.0f;
    };

    StereoDualFilter();
    virtual ~StereoDualFilter() = default;

    void setCutoff(float control) noexcept;
    void setResonance(float control) noexcept;
    void reset(float sampleRate);
    void render(float** channels, long frames) noexcept;
    void setCutoffByControlValueLowpass(float v) noexcept { m_lowpass.setCutoff(calculateCutoffByControlValue(v)); }
    void setCutoffByControlValueHighpass(float v) noexcept { m_highpass.setCutoff(calculateCutoffByControlValue(v)); }
    // The slopes are fixed: four poles low-pass, two poles high-pass.
    void setOrder(unsigned) noexcept { }

    // 20 · 1000^v Hz.
    static float calculateCutoffByControlValue(float v) noexcept;
    // Q from 0.2 to 3.0.
    static float calculateResonanceByControlValue(float v) noexcept { return v * 2.8f + 0.2f; }

    const Filter& lowpass() const noexcept { return m_lowpass; }
    const Filter& highpass() const noexcept { return m_highpass; }

private:
    void applyControls() noexcept;

    Filter m_lowpass;
    Filter m_highpass;
    float m_cutoffControl = 0.5f;
    float m_resonanceControl = 0.25f;
    float m_sampleRate = 44100.0f;
};

class DJDualFilter : public ZqEffect
{
public:
    enum Parameter : int { kCutoff = 0, kReso, kNumStereoChannels, kOrder, kParameters };
    // Bits of the render flags word for the second pair (channels 2 and 3).
    static constexpr long kSecondInputSilent = 0x40;
    static constexpr long kSecondOutputSilent = 0x80;

    DJDualFilter(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~DJDualFilter() override;

    void reset(qkStreamInfo* info) noexcept override;
    void setParameter(long index, float value) override;
    // In place on the output channels (two or four).
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    void init();
    int stereoPairs() const noexcept { return m_pairs.load(std::memory_order_relaxed); }
    const StereoDualFilter& filter(int pair) const { return *m_filters.at(static_cast<std::size_t>(pair)); }

private:
    void takeControls() noexcept;

    std::int64_t m_tailCounter = 0;
    std::int64_t m_tailLength = 0;
    std::int64_t m_secondTailCounter = 0;
    std::int64_t m_secondTailLength = 0;
    std::atomic<int> m_pairs { 1 };
    std::atomic<float> m_cutoffControl { 0.5f };
    std::atomic<float> m_resonanceControl { 0.25f };
    float m_appliedCutoff = 0.5f;
    float m_appliedResonance = 0.25f;
    std::vector<std::unique_ptr<StereoDualFilter>> m_filters;
};
