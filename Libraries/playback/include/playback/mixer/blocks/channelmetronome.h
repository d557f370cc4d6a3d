#pragma once
// The metronome of the cue channel: a decaying square-wave click added into
// the chain's buffer on every beat of its stream (every eighth note in x/8),
// higher and louder on the first beat of each bar. It follows its sync
// group's tempo and beat as a syncable chain and renders no slots.
//
// Setters run on the control's thread and store single values; audio() reads
// them at the next block. The derived values exist once a reset gave a rate.

#include "playback/sync/syncabledspchain.h"

#include <atomic>

class ChannelMetronome : public ulvo::SyncableDspChain
{
public:
    static constexpr float kSilentLevel = 1e-4f;

    ChannelMetronome();
    ~ChannelMetronome() override;

    void setEnabled(bool on) noexcept { m_enabled.store(on, std::memory_order_relaxed); }
    // The click's amplitude is the square of x.
    void setLevel(float x) noexcept;
    // The bar's first click is (1 + 0.7x) times as loud, the others (1 - 0.7x).
    void setAccent(float x) noexcept;
    // 0..1: an amplitude decay of about 1097 per second at 0, 12.2 at 1.
    void setDecay(float x) noexcept;
    // 0..1: a fundamental of 125 * 16^x Hz.
    void setPitch(float x) noexcept;
    // 0..1: the bar's first click 4^x times higher.
    void setAccentPitch(float x) noexcept;

    bool enabled() const noexcept { return m_enabled.load(std::memory_order_relaxed); }
    float level() const noexcept { return m_level.load(std::memory_order_relaxed); }
    float accent() const noexcept { return m_accent.load(std::memory_order_relaxed); }
    float decayFactor() const noexcept { return m_decayFactor.load(std::memory_order_relaxed); }
    float halfPeriod() const noexcept { return m_halfPeriod.load(std::memory_order_relaxed); }
    float accentHalfPeriod() const noexcept { return m_accentHalfPeriod.load(std::memory_order_relaxed); }
    // Rendering thread (or after it stopped): the click being played.
    float value() const noexcept { return m_value; }
    float currentHalfPeriod() const noexcept { return m_currentHalfPeriod; }

    bool reset(qkStreamInfo* info) override;
    // Silent only while it has nothing to click.
    bool isSilentOnSilence() const noexcept override
    {
        return !enabled() || m_level.load(std::memory_order_relaxed) < kSilentLevel;
    }
    // Adds the click into both channels of `out` from the offset; never reads `in`, never clears `out`.
    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;

private:
    void updateDecay() noexcept;
    void updatePitch() noexcept;
    // Continues the running click over frames from `from`.
    void continueClick(float** out, long from, unsigned int frames) noexcept;

    std::atomic<bool> m_enabled { true };
    std::atomic<float> m_level { 0.5f };
    std::atomic<float> m_decayFactor { 0.0f };
    std::atomic<float> m_halfPeriod { 0.0f };
    std::atomic<float> m_accent { 0.2f };
    std::atomic<float> m_accentHalfPeriod { 0.0f };
    std::atomic<float> m_decaySetting { 0.5f };
    std::atomic<float> m_pitchSetting { 0.5f };
    std::atomic<float> m_accentPitchSetting { 0.5f };
    float m_value = 0.0f;
    float m_currentHalfPeriod = 0.0f;
    float m_countdown = 0.0f;
};
