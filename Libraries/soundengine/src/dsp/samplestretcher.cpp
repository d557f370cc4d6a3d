#include "soundengine/dsp/samplestretcher.h"

#include <algorithm>
#include <cmath>

namespace
{

using Head = SampleStretcher::Head;

bool reached(std::int32_t pos, std::int32_t step, std::int32_t end) noexcept
{
    return step >= 1 ? pos >= end : pos <= end;
}

// One sub-step along the head; false when it ran into the data end without a
// loop (it stays there).
inline bool advance(Head& head, float sub, std::int32_t loopFrames) noexcept
{
    head.frac += sub;
    while (head.frac >= 1.0f) {
        head.frac -= 1.0f;
        head.pos += head.step;
        if (reached(head.pos, head.step, head.end)) {
            if (loopFrames == 0) {
                head.pos = head.end;
                return false;
            }
            head.pos = std::max(0, head.end - head.step * loopFrames);
        }
    }
    return true;
}

inline float toFloat(float x) noexcept
{
    return x;
}

inline float toFloat(std::int16_t x) noexcept
{
    return static_cast<float>(x);
}

template <typename T> inline float interpolate(const T* data, const Head& head, int channel) noexcept
{
    const float x0 = toFloat(data[head.pos + channel]);
    const float x1 = toFloat(data[head.pos + head.step + channel]);
    return x0 + (x1 - x0) * head.frac;
}

// The sum of the two readings of one output frame, left and right.
template <typename T, bool Stereo> struct Reading {
    float left = 0.0f;
    float right = 0.0f;
    bool ok = true;

    Reading(const T* data, Head& head, float sub, std::int32_t loopFrames) noexcept
    {
        for (int half = 0; half < 2; ++half) {
            if (!advance(head, sub, loopFrames)) {
                ok = false;
                return;
            }
            left += interpolate(data, head, 0);
            if constexpr (Stereo)
                right += interpolate(data, head, 1);
        }
    }
};

} // namespace

void SampleStretcher::init(const float* data, int channelCount, int frameCount) noexcept
{
    floatData = data;
    int16Data = nullptr;
    channels = channelCount;
    frames = frameCount;
    outStep = inStep = channelCount;
    loopFrames = 0;
}

void SampleStretcher::init(const std::int16_t* data, int channelCount, int frameCount) noexcept
{
    int16Data = data;
    floatData = nullptr;
    channels = channelCount;
    frames = frameCount;
    outStep = inStep = channelCount;
    loopFrames = 0;
}

void SampleStretcher::start(double posA, double posB, float mix, float halfWindowStepValue) noexcept
{
    const auto place = [this](double pos, std::int32_t& index, float& frac) {
        const double whole = std::trunc(pos);
        // A position that is not finite or outside the int range is refused at render.
        if (!std::isfinite(whole) || std::fabs(whole) * std::max(1, channels) > 2147483647.0) {
            index = -1;
            frac = NAN;
            return;
        }
        index = static_cast<std::int32_t>(whole) * channels;
        frac = static_cast<float>(pos - whole);
    };
    place(posA, outPosA, outFracA);
    place(posB, outPosB, outFracB);
    inPosA = outPosA;
    inFracA = outFracA;
    inPosB = outPosB;
    inFracB = outFracB;
    outGainA = inGainA = 1.0f - mix;
    outGainB = inGainB = mix;
    phase = -0.5f;
    halfWindowStep = halfWindowStepValue;
    finished = false;
    started = true;
}

void SampleStretcher::crossfadeShape(float shape, bool smooth) noexcept
{
    sampleScale = int16Data ? 0.5f / 32768.0f : 0.5f;
    const float s = sampleScale;
    fadeK0 = s * (0.5f + 0.2071f * shape);
    fadeK1 = smooth ? s * (1.5f - 0.5f * shape) : s;
    fadeK2 = s * (-0.8284f * shape);
    fadeK3 = smooth ? s * (2.0f * shape - 2.0f) : 0.0f;
}

void SampleStretcher::nextHalfWindow(float h) noexcept
{
    phase -= h + 1.0f;
    outPosA = inPosA;
    outFracA = inFracA;
    outPosB = inPosB;
    outFracB = inFracB;
    outGainA = inGainA;
    outGainB = inGainB;
    outStep = inStep;
    started = true;
}

bool SampleStretcher::loop(int which) noexcept
{
    if (loopFrames == 0) {
        finished = true;
        return false;
    }
    std::int32_t* pos = &inPosB;
    std::int32_t step = inStep;
    if (which == 1) {
        pos = &outPosA;
        step = outStep;
    } else if (which == 3) {
        pos = &outPosB;
        step = outStep;
    } else if (which == 2) {
        pos = &inPosA;
    }
    *pos = std::max(0, *pos - loopFrames * step);
    return true;
}

bool SampleStretcher::checkOverrun(int outLimit, int inLimit) const noexcept
{
    return reached(outPosA, outStep, outLimit) || reached(outPosB, outStep, outLimit)
        || reached(inPosA, inStep, inLimit) || reached(inPosB, inStep, inLimit);
}

bool SampleStretcher::checkForHealth(float value) noexcept
{
    if (!std::isnan(value))
        return true;
    ++badValues;
    return false;
}

bool SampleStretcher::takeBadValueNotice() noexcept
{
    if (badValues == m_reportedBadValues)
        return false;
    m_reportedBadValues = badValues;
    return true;
}

std::int32_t SampleStretcher::endFor(std::int32_t step) const noexcept
{
    return step >= 1 ? (frames - 1) * channels : 0;
}

bool SampleStretcher::headsRenderable(int heads) const noexcept
{
    const std::int32_t last = (frames - 1) * channels;
    const auto fine = [last](std::int32_t pos, float frac, std::int32_t step) {
        // Fractions stay bounded (no endless carrying, no runaway
        // extrapolation) and every read stays inside the data.
        return std::isfinite(frac) && frac > -1.0f && frac < 2.0f && pos >= 0 && pos <= last && step != 0;
    };
    if (!fine(outPosA, outFracA, outStep))
        return false;
    if (heads >= 2 && !fine(inPosA, inFracA, inStep))
        return false;
    if (heads == 4 && !(fine(outPosB, outFracB, outStep) && fine(inPosB, inFracB, inStep)))
        return false;
    return true;
}

int SampleStretcher::stopWithSilence(float* outL, float* outR, int count) noexcept
{
    ++badValues;
    finished = true;
    if (count <= 0)
        return count;
    if (outL)
        std::fill(outL, outL + count, 0.0f);
    if (outR && channels == 2)
        std::fill(outR, outR + count, 0.0f);
    return count;
}

int SampleStretcher::render(float* outL, float* outR, int count, float rate) noexcept
{
    const std::int32_t outEnd = endFor(outStep);
    const std::int32_t inEnd = endFor(inStep);
    if (started
        && (reached(outPosA, outStep, outEnd) || reached(outPosB, outStep, outEnd) || reached(inPosA, inStep, inEnd)
            || reached(inPosB, inStep, inEnd))) {
        finished = true;
        return 0;
    }
    const float h = halfWindowStep * rate;
    if (phase < -0.5f - h)
        phase = -0.5f - h;
    const float sub = rate * 0.5f;
    const int heads = outGainB != 0.0f || inGainB != 0.0f ? 4 : halfWindowStep != 0.0f ? 2 : 1;
    if (count <= 0)
        return count;
    const bool stereo = channels == 2;
    const bool healthy = (floatData || int16Data) && channels >= 1 && frames >= 2 && outL && (outR || !stereo)
        && rate >= 0.0f && rate <= kMaxRate && std::isfinite(h) && std::isfinite(phase) && headsRenderable(heads);
    if (!healthy)
        return stopWithSilence(outL, outR, count);
    if (floatData) {
        if (stereo) {
            if (heads == 4)
                return renderPath<float, true, 4>(floatData, outL, outR, count, h, sub);
            if (heads == 2)
                return renderPath<float, true, 2>(floatData, outL, outR, count, h, sub);
            return renderPath<float, true, 1>(floatData, outL, outR, count, h, sub);
        }
        if (heads == 4)
            return renderPath<float, false, 4>(floatData, outL, outR, count, h, sub);
        if (heads == 2)
            return renderPath<float, false, 2>(floatData, outL, outR, count, h, sub);
        return renderPath<float, false, 1>(floatData, outL, outR, count, h, sub);
    }
    if (stereo) {
        if (heads == 4)
            return renderPath<std::int16_t, true, 4>(int16Data, outL, outR, count, h, sub);
        if (heads == 2)
            return renderPath<std::int16_t, true, 2>(int16Data, outL, outR, count, h, sub);
        return renderPath<std::int16_t, true, 1>(int16Data, outL, outR, count, h, sub);
    }
    if (heads == 4)
        return renderPath<std::int16_t, false, 4>(int16Data, outL, outR, count, h, sub);
    if (heads == 2)
        return renderPath<std::int16_t, false, 2>(int16Data, outL, outR, count, h, sub);
    return renderPath<std::int16_t, false, 1>(int16Data, outL, outR, count, h, sub);
}

template <typename T, bool Stereo, int Heads>
int SampleStretcher::renderPath(const T* data, float* outL, float* outR, int count, float h, float sub) noexcept
{
    const std::int32_t outEnd = endFor(outStep);
    const std::int32_t inEnd = endFor(inStep);
    Head oa { outPosA, outFracA, outStep, outEnd };
    Head ob { outPosB, outFracB, outStep, outEnd };
    Head ia { inPosA, inFracA, inStep, inEnd };
    Head ib { inPosB, inFracB, inStep, inEnd };
    const std::int32_t loopLength = loopFrames;
    const auto fade = [this](float x) { return fadeK0 + x * (fadeK1 + x * (fadeK2 + x * fadeK3)); };
    const auto store = [&] {
        outPosA = oa.pos;
        outFracA = oa.frac;
        outPosB = ob.pos;
        outFracB = ob.frac;
        inPosA = ia.pos;
        inFracA = ia.frac;
        inPosB = ib.pos;
        inFracB = ib.frac;
    };
    int written = 0;
    for (; written < count; ++written) {
        if constexpr (Heads == 1) {
            const Reading<T, Stereo> a(data, oa, sub, loopLength);
            if (!a.ok) {
                finished = true;
                break;
            }
            const float g = sampleScale * outGainA;
            outL[written] = g * a.left;
            if constexpr (Stereo)
                outR[written] = g * a.right;
        } else {
            const float e = phase + h;
            phase = e;
            if (e >= 0.5f) {
                phase = e - h - 1.0f;
                store();
                outPosA = inPosA;
                outFracA = inFracA;
                outPosB = inPosB;
                outFracB = inFracB;
                outGainA = inGainA;
                outGainB = inGainB;
                outStep = inStep;
                started = true;
                return written;
            }
            const Reading<T, Stereo> a(data, oa, sub, loopLength);
            const Reading<T, Stereo> c(data, ia, sub, loopLength);
            bool ok = a.ok && c.ok;
            float outLeft = outGainA * a.left, outRight = outGainA * a.right;
            float inLeft = inGainA * c.left, inRight = inGainA * c.right;
            if constexpr (Heads == 4) {
                const Reading<T, Stereo> b(data, ob, sub, loopLength);
                const Reading<T, Stereo> d(data, ib, sub, loopLength);
                ok = ok && b.ok && d.ok;
                outLeft += outGainB * b.left;
                outRight += outGainB * b.right;
                inLeft += inGainB * d.left;
                inRight += inGainB * d.right;
            }
            if (!ok) {
                finished = true;
                break;
            }
            const float wOut = fade(-e);
            const float wIn = fade(e);
            outL[written] = wOut * outLeft + wIn * inLeft;
            if constexpr (Stereo)
                outR[written] = wOut * outRight + wIn * inRight;
        }
    }
    store();
    return written;
}
