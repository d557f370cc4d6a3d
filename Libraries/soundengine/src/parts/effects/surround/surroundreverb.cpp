#include "soundengine/parts/effects/surround/surroundreverb.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct SurroundReverbTypes {
    qkParameterTypeW5RevT reverbTime;
    // Not the stereo reverb's list: from index 12 on the rooms differ.
    qkParameterTypeString erType { "Off|Booth|Club|Room|Small Chamber|Medium Chamber|Large Chamber|Small "
                                   "Studio|Large Studio|Scoring Stage|Philharmonic|Concert Hall|Large "
                                   "Church|Opera|Stage|Small Church",
        -1 };
};

const SurroundReverbTypes& types()
{
    static const SurroundReverbTypes t;
    return t;
}

// The engine's channels L, R, Ls, Rs, C and each one's two ring neighbours.
constexpr int kNeighbours[SurroundReverb::kChannels][2] = { { 4, 2 }, { 4, 3 }, { 0, 3 }, { 1, 2 }, { 0, 1 } };

} // namespace

SurroundReverb::Spread SurroundReverb::spreadFor(float inWidth) noexcept
{
    Spread s;
    if (inWidth < 0.5f) {
        s.own = 2.0f * inWidth;
        s.neighbours = 0.0f;
        s.common = 0.2f * (1.0f - 2.0f * inWidth);
    } else {
        s.own = 2.0f - 2.0f * inWidth;
        s.neighbours = (2.0f * inWidth - 1.0f) * 0.5f;
        s.common = 0.0f;
    }
    return s;
}

void SurroundReverb::spreadFrame(const float (&x)[kChannels], const Spread& s, float (&w)[kChannels]) noexcept
{
    const float sum = x[0] + x[1] + x[2] + x[3] + x[4];
    float y[kChannels];
    for (int k = 0; k < kChannels; ++k)
        y[k] = s.own * x[k] + s.neighbours * (x[kNeighbours[k][0]] + x[kNeighbours[k][1]]) + s.common * sum;
    const float spreadSum = y[0] + y[1] + y[2] + y[3] + y[4];
    for (int k = 0; k < kChannels; ++k)
        w[k] = 0.5f * y[k] + 0.5f * spreadSum;
}

SurroundReverb::SurroundReverb(qkDSP_Parent* parent, qkStreamInfo* info)
    : RoomReverb(roomreverb::parameterTable(types().reverbTime, types().erType), kFiveChannelLayout, parent, info)
{
    // The first eight are listed; the rest are stored with them.
    initParams(qkDSP::getParameterInfo(0), kListedParameters, kParameters);
    deriveAll();
}

SurroundReverb::~SurroundReverb() = default;

void SurroundReverb::setIWgains(float value) noexcept
{
    const Spread s = spreadFor(value);
    m_spread[0].store(s.own, std::memory_order_relaxed);
    m_spread[1].store(s.neighbours, std::memory_order_relaxed);
    m_spread[2].store(s.common, std::memory_order_relaxed);
}

void SurroundReverb::setOWgains(float value) noexcept
{
    const StereoReverb::WidthMatrix m = StereoReverb::widthMatrix(value);
    m_outWidth[0].store(m.m00, std::memory_order_relaxed);
    m_outWidth[1].store(m.m01, std::memory_order_relaxed);
    m_outLevel.store(outputLevelFor(value), std::memory_order_relaxed);
}

SurroundReverb::Spread SurroundReverb::spread() const noexcept
{
    return { m_spread[0].load(std::memory_order_relaxed), m_spread[1].load(std::memory_order_relaxed),
        m_spread[2].load(std::memory_order_relaxed) };
}

StereoReverb::WidthMatrix SurroundReverb::outputMatrix() const noexcept
{
    StereoReverb::WidthMatrix m;
    m.m00 = m.m11 = m_outWidth[0].load(std::memory_order_relaxed);
    m.m01 = m.m10 = m_outWidth[1].load(std::memory_order_relaxed);
    return m;
}

void SurroundReverb::deriveWidth(long index, float v) noexcept
{
    if (index == kInWidth)
        setIWgains(v);
    else
        setOWgains(v);
}

void SurroundReverb::renderBlock(float** in, float** out, long frames, long offset) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    float* wet[kChannels];
    float* er[kChannels];
    const float* x[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        wet[c] = RoomReverb::wet(c);
        er[c] = RoomReverb::er(c);
        x[c] = in[c] + offset;
    }

    const Spread s = spread();
    for (long n = 0; n < frames; ++n) {
        const float frame[kChannels] = { x[0][n], x[1][n], x[2][n], x[3][n], x[4][n] };
        float w[kChannels];
        spreadFrame(frame, s, w);
        for (int c = 0; c < kChannels; ++c)
            wet[c][n] = w[c];
    }
    // The cores take L, R, C, Ls, Rs.
    m_early.render(wet[0], wet[1], wet[4], wet[2], wet[3], er[0], er[1], er[4], er[2], er[3], frames);
    const bool erActive = m_early.erActive();
    m_late.render(wet[0], wet[1], wet[4], wet[2], wet[3], frames);

    const Increments increment = glide(frames);
    balance(erActive, frames, increment);

    const float a = highCutA(), b = highCutB();
    const float m00 = m_outWidth[0].load(relaxed), m01 = m_outWidth[1].load(relaxed);
    const float m10 = m01, m11 = m00;
    const float level = m_outLevel.load(relaxed);
    float* o[kChannels];
    for (int c = 0; c < kChannels; ++c)
        o[c] = out[c] + offset;
    float& dry = current(kDry);
    float& wetGain = current(kWet);
    for (long n = 0; n < frames; ++n) {
        float y[kChannels];
        for (int c = 0; c < kChannels; ++c)
            y[c] = highCut(c, wet[c][n], a, b);
        const float fl = m00 * y[0] + m10 * y[1];
        const float fr = m01 * y[0] + m11 * y[1];
        const float bl = m00 * y[2] + m10 * y[3];
        const float br = m01 * y[2] + m11 * y[3];
        const float vw = level * wetGain;
        // Read every input first: the outputs may be the input buffers.
        const float d0 = x[0][n], d1 = x[1][n], d2 = x[2][n], d3 = x[3][n], d4 = x[4][n];
        o[0][n] = dry * d0 + vw * (m00 * fl + m10 * bl);
        o[2][n] = dry * d2 + vw * (m01 * fl + m11 * bl);
        o[1][n] = dry * d1 + vw * (m00 * fr + m10 * br);
        o[3][n] = dry * d3 + vw * (m01 * fr + m11 * br);
        o[4][n] = dry * d4 + wetGain * y[4];
        dry += increment[kDry];
        wetGain += increment[kWet];
    }
}
