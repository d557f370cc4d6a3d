#include "soundengine/dsp/analoguepolyoscillators.h"

#include "soundengine/dsp/oscillators.h"

namespace
{

// Impulses too small to hear are left out; a unit impulse takes the plain path.
inline void addScaled(LinBli& ring, float amplitude, float fraction) noexcept
{
    if (amplitude == 1.0f || amplitude > 0.001f || amplitude < -0.001f)
        ring.add(amplitude, fraction);
}

// A falling pulse edge skipped by a wrap, then the saw's reset at `phase` (≥ 1 on entry).
inline void wrap(LinBli& ring, const AnalogueShape& shape, float& phase, bool high, float increment) noexcept
{
    if (high && shape.sawAmount < 1.0f)
        addScaled(ring, shape.sawAmount - 1.0f, (phase - shape.pulseWidth) / increment);
    phase -= 1.0f;
    ring.add(1.0f, phase / increment);
}

// The pulse's edge when the phase has crossed the width (falling) or the width
// has moved above the phase (rising).
inline void pulseEdge(LinBli& ring, const AnalogueShape& shape, float phase, bool& high, float increment) noexcept
{
    if ((phase >= shape.pulseWidth) == high) {
        const float amplitude = high ? shape.sawAmount - 1.0f : 1.0f - shape.sawAmount;
        addScaled(ring, amplitude, (phase - shape.pulseWidth) / increment);
        high = !high;
    }
}

} // namespace

void AnalogueShape::set(float shape) noexcept
{
    if (shape < 0.0f) {
        triAmount = -shape;
        sawAmount = 1.0f;
        pulseWidth = 0.5f;
    } else if (shape < 1.0f) {
        triAmount = 0.0f;
        sawAmount = 1.0f - shape;
        pulseWidth = 0.5f;
    } else {
        triAmount = 0.0f;
        sawAmount = 0.0f;
        pulseWidth = 0.5f * shape;
    }
}

float AnalogueShape::valueAt(float phase, bool high) const noexcept
{
    const float base = high ? 0.5f : -0.5f;
    return sawAmount * (0.5f - phase) + (1.0f - sawAmount) * base;
}

void AnalogueMasterVoice::init() noexcept
{
    main.init();
    squareRing.init();
    phase = 0.0f;
    high = false;
    halfPending = false;
    out = kOutStart;
    square = kSquareStart;
}

float AnalogueMasterVoice::signal(const AnalogueShape& shape, float increment, float* syncOut) noexcept
{
    *syncOut = -1.0f;
    phase += increment;
    if (phase >= 1.0f) {
        *syncOut = (1.0f - phase + increment) / increment;
        wrap(main, shape, phase, high, increment);
        squareRing.add(6.0f, phase / increment);
        high = true;
        halfPending = true;
    }
    pulseEdge(main, shape, phase, high, increment);
    if (phase >= 0.5f && halfPending) {
        squareRing.add(-6.0f, (phase - 0.5f) / increment);
        halfPending = false;
    }
    square = square * (1.0f - increment) + squareRing.next();
    const float m = main.next();
    out = out + (m - shape.sawAmount * increment) * (1.0f - shape.triAmount) - shape.triAmount * square * increment
        - 0.1f * increment * out;
    return out;
}

void AnalogueSlaveVoice::init(bool startHigh, float sawStart) noexcept
{
    ring.init();
    phase = 0.0f;
    high = startHigh;
    saw = sawStart;
    out = 0.5f;
}

void AnalogueSlaveVoice::setPhase(const AnalogueShape& shape, float p) noexcept
{
    phase = p;
    saw = shape.valueAt(p, p < shape.pulseWidth);
    out = saw;
}

float AnalogueSlaveVoice::signal(const AnalogueShape& shape, float increment, float sync) noexcept
{
    if (sync > -1.0f) {
        // Where the slave was when the master wrapped, then a restart there.
        float p = phase + increment * sync;
        if (p >= 1.0f) {
            wrap(ring, shape, p, high, increment);
            high = true;
        }
        pulseEdge(ring, shape, p, high, increment);
        addScaled(ring, 0.5f - shape.valueAt(p, high), 1.0f - sync);
        phase = (1.0f - sync) * increment;
        high = true;
    } else {
        phase += increment;
    }
    if (phase >= 1.0f) {
        wrap(ring, shape, phase, high, increment);
        high = true;
    }
    pulseEdge(ring, shape, phase, high, increment);
    saw = saw + (ring.next() - shape.sawAmount * increment) - 0.1f * increment * saw;
    return saw;
}

void Osc1::init(float) noexcept
{
    m_voice.init();
}

void Osc2::init(float) noexcept
{
    m_voice.init(true, 0.5f);
    m_noise.init();
}

void Osc2::randomizePhase(ZqRandom& random) noexcept
{
    setPhase(0.1f + 0.8f * ulvoRandom::unipolar(random));
}

float Osc2::signal(float, float increment, float noise, float sync) noexcept
{
    const float saw = m_voice.signal(m_shape, increment, sync);
    const float n = m_noise.next(noise);
    m_voice.out = saw + (n - saw) * m_shape.triAmount;
    return m_voice.out;
}

void QuadOsc1::init(float) noexcept
{
    for (AnalogueMasterVoice& v : m_voices)
        v.init();
}

float QuadOsc1::signal(
    float inc1, float inc2, float inc3, float inc4, float* sync1, float* sync2, float* sync3, float* sync4) noexcept
{
    return m_voices[0].signal(m_shape, inc1, sync1) + m_voices[1].signal(m_shape, inc2, sync2)
        + m_voices[2].signal(m_shape, inc3, sync3) + m_voices[3].signal(m_shape, inc4, sync4);
}

void QuadOsc2::init(float) noexcept
{
    for (AnalogueSlaveVoice& v : m_voices)
        v.init(false, AnalogueMasterVoice::kOutStart);
    m_noise.init();
}

void QuadOsc2::randomizePhase(ZqRandom& random) noexcept
{
    for (AnalogueSlaveVoice& v : m_voices)
        v.setPhase(m_shape, 0.1f + 0.8f * ulvoRandom::unipolar(random));
}

float QuadOsc2::signal(float inc1, float inc2, float inc3, float inc4, float noise, float sync1, float sync2,
    float sync3, float sync4) noexcept
{
    const float incs[4] = { inc1, inc2, inc3, inc4 };
    const float syncs[4] = { sync1, sync2, sync3, sync4 };
    const float n = m_noise.next(noise);
    float sum = 0.0f;
    for (std::size_t k = 0; k < 4; ++k) {
        const float saw = m_voices[k].signal(m_shape, incs[k], syncs[k]);
        m_voices[k].out = saw + (n - saw) * m_shape.triAmount;
        sum += m_voices[k].out;
    }
    return sum;
}
