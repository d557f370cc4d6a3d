#pragma once
// One band of the parametric equaliser and its output gain stage.
//
// EqualizerFilter designs a second-order section (first-order for the two
// simplest types) from a normalized frequency (1 = Nyquist), a width, a gain
// in dB, a band type and an on flag, holds the state of up to five channels
// and gives the magnitude response for the display. EqualizerGain is the
// output gain. New settings slide in through a coefficient crossfade of about
// 20 ms. A control side setter raises a hold flag, writes the atomic target,
// lowers the flag and counts the request (release); the renderer takes the
// target at a block end (acquire) unless a setter is writing, never waiting
// for one. render and reset allocate, lock and log nothing.

#include <array>
#include <atomic>
#include <cstdint>

class EqualizerFilter
{
public:
    static constexpr int kChannels = 5;
    enum Type : long { LowPass1 = 0, HighPass1, LowPass2, HighPass2, Peak, LowShelf, HighShelf, Off };

    // b0, b1, b2, a1, a2 with y = b0·x + b1·x1 + b2·x2 + a1·y1 + a2·y2.
    using Coefficients = std::array<float, 5>;

    EqualizerFilter();

    void reset(float sampleRate) noexcept;
    void setfilter(float frequency, float width, float gainDb, long type, bool on) noexcept;
    // Display response at n + 1 normalized frequencies; false (and nothing
    // written) while the band is off.
    bool calcMag(const float* frequencies, float* magnitudes, long n) const noexcept;
    // Runs the section in place over `channels` (at most five) buffers.
    void render(float* const* channels, int channelCount, long frames) noexcept;
    void setDezipEnabled(bool enabled) noexcept { m_dezipEnabled = enabled; }
    bool settled() const noexcept;

    const Coefficients& coefficients() const noexcept { return m_current; }
    bool isOn() const noexcept { return m_currentOn; }
    float frequency() const noexcept { return m_frequency; }
    float width() const noexcept { return m_width; }
    float gainDb() const noexcept { return m_gain; }
    float fadeCoefficient() const noexcept { return m_fadeCoefficient; }

    // The design of Algorithms' band table: returns whether the band is on.
    static bool design(float frequency, float width, float gainDb, long type, bool on, Coefficients& out) noexcept;

private:
    void endOfBlock() noexcept;
    void storeTarget(const Coefficients& c, bool on) noexcept;

    std::array<std::array<double, 2>, kChannels> m_memory {};
    Coefficients m_current { 1.0f, -0.0f, -0.0f, 0.0f, 0.0f };
    Coefficients m_base { 1.0f, -0.0f, -0.0f, 0.0f, 0.0f };
    Coefficients m_delta {};
    std::array<std::atomic<float>, 5> m_target { 1.0f, -0.0f, -0.0f, 0.0f, 0.0f };
    std::atomic<bool> m_targetOn { false };
    bool m_currentOn = false;
    bool m_baseOn = false;
    bool m_dezipRunning = false;
    std::int64_t m_appliedChanges = 0;
    float m_fadeValue = 0.0f;
    float m_fadeCoefficient = 89.376f / 44100.0f;
    bool m_dezipEnabled = true;
    float m_sampleRate = 44100.0f;
    float m_frequency = 0.5f;
    float m_width = 1.0f;
    float m_gain = 0.0f;
    long m_type = Off;
    std::atomic<bool> m_holdChanges { false };
    std::atomic<std::int64_t> m_requestedChanges { 0 };
};

class EqualizerGain
{
public:
    EqualizerGain() = default;

    void reset(float sampleRate) noexcept;
    void setgain(float gainDb) noexcept;
    // In place over `channels` buffers.
    void render(float* const* channels, int channelCount, long frames) noexcept;
    void setDezipEnabled(bool enabled) noexcept { m_dezipEnabled = enabled; }
    bool settled() const noexcept;

    float gain() const noexcept { return m_current; }
    float targetGain() const noexcept { return m_target.load(std::memory_order_relaxed); }
    float gainDb() const noexcept { return m_gainDb; }
    bool isOn() const noexcept { return m_currentOn; }
    float fadeCoefficient() const noexcept { return m_fadeCoefficient; }

private:
    void endOfBlock() noexcept;

    float m_current = 1.0f;
    float m_base = 1.0f;
    float m_delta = 0.0f;
    std::atomic<float> m_target { 1.0f };
    bool m_currentOn = false;
    bool m_baseOn = false;
    std::atomic<bool> m_targetOn { false };
    bool m_dezipRunning = false;
    std::int64_t m_appliedChanges = 0;
    float m_fadeValue = 0.0f;
    float m_fadeCoefficient = 89.376f / 44100.0f;
    std::atomic<bool> m_holdChanges { false };
    std::atomic<std::int64_t> m_requestedChanges { 0 };
    bool m_dezipEnabled = true;
    float m_gainDb = 0.0f;
};
