#pragma once
// The oscillators of the polyphonic virtual-analogue voice. Each waveform is
// the integral of a train of band-limited impulses: every jump of the ideal
// wave (a saw's reset, the pulse edges, the triangle's turns, a hard-sync
// restart) goes into a LinBli ring at its exact place between two samples,
// and one or two leaky integrators turn the ring's output into the wave.
//
// Osc1 is the hard-sync master (saw to pulse, or a triangle for negative
// shapes), Osc2 the slave (saw to pulse, or held interpolated noise for
// negative shapes, with a settable start phase); QuadOsc1 and QuadOsc2 sum
// four independently tuned copies of them. Increments are in cycles per
// sample. Plain classes: nothing allocates, locks or logs.

#include "soundengine/dsp/linbli.h"
#include "soundengine/dsp/zqrandom.h"

#include <array>

// Saw amount, pulse width and the triangle (Osc1) or noise (Osc2) blend of a shape
// value: −1 triangle or noise, 0 saw, 1 square, above 1 a narrower low part.
struct AnalogueShape {
    float triAmount = 0.0f;
    float sawAmount = 1.0f;
    float pulseWidth = 0.5f;

    void set(float shape) noexcept;
    // The wave's value at phase p before any leak (what a restart at p jumps from).
    float valueAt(float phase, bool high) const noexcept;
};

// One master oscillator: the main ring and integrator, and the ±6 square whose
// second integral is the triangle.
struct AnalogueMasterVoice {
    static constexpr float kOutStart = 0.6813370f;
    static constexpr float kSquareStart = -2.245750f;

    LinBli main;
    LinBli squareRing;
    float phase = 0.0f;
    bool high = false;
    bool halfPending = false;
    float out = kOutStart;
    float square = kSquareStart;

    void init() noexcept;
    // One sample; the wrap's fraction of this sample (from its start) or −1 to `syncOut`.
    float signal(const AnalogueShape& shape, float increment, float* syncOut) noexcept;
};

// One slave oscillator: a ring, its integrator, restarted by a master's wrap.
struct AnalogueSlaveVoice {
    LinBli ring;
    float phase = 0.0f;
    bool high = true;
    float saw = 0.5f;
    float out = 0.5f;

    void init(bool startHigh, float sawStart) noexcept;
    void setPhase(const AnalogueShape& shape, float p) noexcept;
    // The saw before the noise blend; `sync` is the master's wrap fraction or −1.
    float signal(const AnalogueShape& shape, float increment, float sync) noexcept;
};

// Noise held and interpolated at a rate of its own (per-sample increment).
struct AnalogueNoiseHold {
    float holdPhase = 1.0f;
    float holdRate = 0.0f;
    float heldPrev = 0.0f;
    float heldCur = 0.0f;

    void init() noexcept
    {
        holdPhase = 1.0f;
        heldPrev = 0.0f;
        heldCur = 0.0f;
    }
    float next(float noise) noexcept
    {
        holdPhase += holdRate;
        if (holdPhase >= 1.0f) {
            holdPhase -= 1.0f;
            heldPrev = heldCur;
            heldCur = noise;
        }
        return heldPrev + (heldCur - heldPrev) * holdPhase;
    }
};

class Osc1
{
public:
    void init(float sampleRate) noexcept;
    void setCurrentShape(float shape) noexcept { m_shape.set(shape); }
    void setCurrentFBOState(float, int) noexcept { }
    // The first argument is not used.
    float signal(float, float increment, float* syncOut) noexcept
    {
        return m_voice.signal(m_shape, increment, syncOut);
    }

    const AnalogueShape& shape() const noexcept { return m_shape; }
    const AnalogueMasterVoice& voice() const noexcept { return m_voice; }

private:
    AnalogueShape m_shape;
    AnalogueMasterVoice m_voice;
};

class Osc2
{
public:
    void init(float sampleRate) noexcept;
    void setCurrentShape(float shape) noexcept { m_shape.set(shape); }
    void setCurrentFBOState(float, float holdRate, int) noexcept { m_noise.holdRate = holdRate; }
    void setPhase(float p) noexcept { m_voice.setPhase(m_shape, p); }
    void randomizePhase(ZqRandom& random) noexcept;
    // The first argument is not used; `noise` is this sample's noise value,
    // `sync` the master's wrap fraction or −1.
    float signal(float, float increment, float noise, float sync) noexcept;

    const AnalogueShape& shape() const noexcept { return m_shape; }
    const AnalogueSlaveVoice& voice() const noexcept { return m_voice; }

private:
    AnalogueShape m_shape;
    AnalogueSlaveVoice m_voice;
    AnalogueNoiseHold m_noise;
};

class QuadOsc1
{
public:
    void init(float sampleRate) noexcept;
    void setCurrentShape(float shape) noexcept { m_shape.set(shape); }
    void setCurrentFBOState(float, float, float, float, int) noexcept { }
    // The sum of the four (no division).
    float signal(float inc1, float inc2, float inc3, float inc4, float* sync1, float* sync2, float* sync3,
        float* sync4) noexcept;

private:
    AnalogueShape m_shape;
    std::array<AnalogueMasterVoice, 4> m_voices;
};

class QuadOsc2
{
public:
    void init(float sampleRate) noexcept;
    void setCurrentShape(float shape) noexcept { m_shape.set(shape); }
    void setCurrentFBOState(float, float, float, float, float holdRate, int) noexcept { m_noise.holdRate = holdRate; }
    // Each copy starts at its own random phase (0.1..0.9); the argument is not used.
    void setPhase(float, ZqRandom& random) noexcept { randomizePhase(random); }
    void randomizePhase(ZqRandom& random) noexcept;
    float signal(float inc1, float inc2, float inc3, float inc4, float noise, float sync1, float sync2, float sync3,
        float sync4) noexcept;

private:
    AnalogueShape m_shape;
    std::array<AnalogueSlaveVoice, 4> m_voices;
    AnalogueNoiseHold m_noise;
};
