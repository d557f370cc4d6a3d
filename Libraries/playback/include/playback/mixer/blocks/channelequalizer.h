#pragma once
// The channel's three-band equaliser with two characters, the isolator and
// the shelving one, and a short cross-fade when the character changes.
//
// Setters run on the control's thread: the knob values go to both
// characters' kernels (which hand them to the audio thread whole), the
// character choice into an atomic that audio() takes at block start. Both
// characters only run during a cross-fade. reset() prepares both kernels for
// the stream's rate and gives them again the knob values set so far.

#include "playback/djfx/equalizers.h"
#include "playback/djfx/utilities.h"
#include "playback/dsp/dsp.h"

#include <array>
#include <atomic>
#include <cmath>
#include <limits>

// The knob values a character was given (NaN: not given yet), so that they
// survive the kernel's preparation for a new stream.
struct EqKnobs {
    static constexpr float kUnset = std::numeric_limits<float>::quiet_NaN();
    std::atomic<float> low { kUnset };
    std::atomic<float> mid { kUnset };
    std::atomic<float> high { kUnset };
    // Gives the kernel each value given.
    template <typename Kernel> void replayOnto(Kernel& eq) const
    {
        if (const float v = low.load(std::memory_order_relaxed); !std::isnan(v))
            eq.setLowGain(v);
        if (const float v = mid.load(std::memory_order_relaxed); !std::isnan(v))
            eq.setMidGain(v);
        if (const float v = high.load(std::memory_order_relaxed); !std::isnan(v))
            eq.setHighGain(v);
    }
};

// The isolator character; its kernel is prepared for the stream's rate in
// reset(). Silent until its gains are set (0.5 is unity).
class ChannelEqualizerISO : public ulvo::Dsp
{
public:
    ChannelEqualizerISO();
    ~ChannelEqualizerISO() override;

    void setLowFrequency(float value);
    void setHighFrequency(float value);
    float lowFrequency() const noexcept { return m_lowFrequency.load(std::memory_order_relaxed); }
    float highFrequency() const noexcept { return m_highFrequency.load(std::memory_order_relaxed); }
    void setLowGain(float gain);
    void setMidGain(float gain);
    void setHighGain(float gain);

    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    void idle() final { }
    bool hasIdleWork() const noexcept final { return false; }
    void resync(long, double) override { }
    bool reset(qkStreamInfo* info) override;

private:
    std::atomic<float> m_lowFrequency { 250.0f };
    std::atomic<float> m_highFrequency { 5000.0f };
    std::atomic<bool> m_lowFrequencySet { false };
    std::atomic<bool> m_highFrequencySet { false };
    EqKnobs m_knobs;
    djfx::EqISO m_eq;
};

// The shelving character; its kernel is prepared for the stream's rate in reset().
class ChannelEqualizerNorm : public ulvo::Dsp
{
public:
    ChannelEqualizerNorm();
    ~ChannelEqualizerNorm() override;

    void setLowGain(float gain);
    void setMidGain(float gain);
    void setHighGain(float gain);

    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    void idle() final { }
    bool hasIdleWork() const noexcept final { return false; }
    void resync(long, double) override { }
    bool reset(qkStreamInfo* info) override;

private:
    EqKnobs m_knobs;
    djfx::Eq m_eq;
};

class ChannelEqualizer : public ulvo::Dsp
{
public:
    // The frames a cross-fade renders at a time (larger blocks go in pieces).
    static constexpr unsigned int kTransitionFrames = 1024;
    enum class Path : int { ISO, Transition, Normal };

    // Holds a reference to each character.
    ChannelEqualizer(ChannelEqualizerISO* iso, ChannelEqualizerNorm* normal);
    ~ChannelEqualizer() override;

    // true: the shelving character, false: the isolator.
    void setEqType(bool normal);
    bool eqType() const noexcept { return m_normalSelected.load(std::memory_order_relaxed); }
    void setLowGain(float gain);
    void setMidGain(float gain);
    void setHighGain(float gain);
    void setLowFrequency(float value);
    void setHighFrequency(float value);

    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    void idle() final { }
    bool hasIdleWork() const noexcept final { return false; }
    void resync(long, double) override { }
    bool isSilentOnSilence() const noexcept override { return true; }
    // Also prepares both characters for the stream's rate.
    bool reset(qkStreamInfo* info) override;

    // Rendering thread: the path of the next block and the cross-fade position.
    Path path() const noexcept { return m_path; }
    float transitionPosition() const noexcept { return m_transition.getValue(); }
    ChannelEqualizerISO* iso() const noexcept { return m_iso.get(); }
    ChannelEqualizerNorm* normal() const noexcept { return m_normal.get(); }

private:
    void audioTransition(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames,
        long& status, long offset) noexcept;
    void transitionPiece(unsigned int channels, float** in, float** out, unsigned int frames, long& status) noexcept;

    Path m_path = Path::ISO;
    bool m_appliedNormal = false;
    std::atomic<bool> m_normalSelected { false };
    djfx::ValueSmoother m_transition;
    std::array<std::array<float, kTransitionFrames>, 2> m_normalBuffers {};
    std::array<std::array<float, kTransitionFrames>, 2> m_isoBuffers {};
    const ulvo::refptr<ChannelEqualizerISO> m_iso;
    const ulvo::refptr<ChannelEqualizerNorm> m_normal;
};
