#include "soundengine/parts/effects/convolutionleslie.h"

#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqpatch.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

std::vector<qkParameterInfo> parameterTable()
{
    return { qkParameterInfo::withDisplay("Speed", "Speed", 0.5f, &ZqEffect::P_Percent()) };
}

} // namespace

ConvolutionLeslie::ConvolutionLeslie(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    ZqPatch* patch = parent ? ZqPatch::getZqPatch(parent) : nullptr;
    ZqContent* content = patch ? patch->getContent() : nullptr;
    if (content)
        (void)loadImpulse(content, kImpulsePath);
    derive(kSpeed);
}

ConvolutionLeslie::~ConvolutionLeslie()
{
    m_unload.clear();
    if (Sample* sample = m_sample.exchange(nullptr, std::memory_order_acq_rel))
        sample->release();
}

const char* ConvolutionLeslie::unusable(const Sample& sample) noexcept
{
    if (sample.channels != 1)
        return "not mono";
    if (sample.bits != 32 || !sample.data())
        return "not read as 32-bit floats";
    const int r = sample.loopLength;
    if (r <= 0)
        return "no first loop";
    if (r > kHistory)
        return "a response longer than 1024 samples";
    const std::int64_t n = sample.frames / r;
    if (n < 1)
        return "fewer frames than one response";
    if (sample.size() < n * r * static_cast<std::int64_t>(sizeof(float)))
        return "less data than its responses";
    return nullptr;
}

bool ConvolutionLeslie::loadImpulse(ZqContent* content, const char* path)
{
    if (!content || !path)
        return false;
    m_content = content;
    ZqContentItem* item = content->load(path, true, false);
    auto* sample = dynamic_cast<Sample*>(item);
    if (item && !sample) {
        ZqLOG(0, "The rotary speaker's impulse file %s is no sample; the effect passes its input", path);
        item->release();
        return false;
    }
    if (!sample) {
        ZqLOG(0, "The rotary speaker's impulse file %s could not be read; the effect passes its input", path);
        return false;
    }
    if (const char* why = unusable(*sample)) {
        ZqLOG(0, "The rotary speaker's impulse file %s is not usable (%s); the effect passes its input", path, why);
        sample->release();
        return false;
    }
    m_length.store(sample->loopLength, std::memory_order_relaxed);
    m_count.store(static_cast<int>(sample->frames / sample->loopLength), std::memory_order_relaxed);
    derive(kSpeed);
    Sample* old = m_sample.exchange(sample, std::memory_order_acq_rel);
    m_unload.add(old);
    return true;
}

void ConvolutionLeslie::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    derive(index);
}

void ConvolutionLeslie::derive(long index) noexcept
{
    if (index != kSpeed)
        return;
    const float v = getParameter(kSpeed);
    // At full speed a little over ten turns a second.
    const float n = static_cast<float>(m_count.load(std::memory_order_relaxed));
    m_increment.store((n + 1.0f) * 10.0f * v * v / sampleRate(), std::memory_order_relaxed);
}

void ConvolutionLeslie::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    derive(kSpeed);
    std::fill(std::begin(m_history), std::end(m_history), 0.0f);
    m_write = 0;
    m_position = 0.0f;
}

void ConvolutionLeslie::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out)
        return;
    // Replaced impulse files go first: render holds none of them any more.
    while (m_unload.next())
        m_unload.releaseNext(m_content);
    const Sample* sample = m_sample.load(std::memory_order_acquire);
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    if (!sample) {
        // Without its impulse file the part passes the input.
        if (inL != outL)
            std::copy(inL, inL + frames, outL);
        if (inR != outR)
            std::copy(inR, inR + frames, outR);
        return;
    }
    const int r = sample->loopLength;
    const int count = static_cast<int>(sample->frames / r);
    const float n = static_cast<float>(count);
    const float increment = m_increment.load(std::memory_order_relaxed);
    flags &= ~kOutputSilent;
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        // The rotor turns on through the silence.
        m_position = std::fmod(static_cast<float>(frames) * increment + m_position, n);
        return;
    }
    const float* responses = sample->floatFrames();
    float* history = m_history;
    int w = std::min(m_write, r - 1);
    for (long k = 0; k < frames; ++k) {
        m_dither = m_dither * 1664525u + 1013904223u;
        const float dither = static_cast<float>(m_dither >> 8) * (1e-6f / 16777216.0f);
        history[w] = 0.1f * (inL[k] + inR[k]) + dither;
        w = w > 0 ? w - 1 : r - 1;
        m_position += increment;
        if (m_position >= n)
            m_position -= n;
        const int p = std::min(static_cast<int>(m_position), count - 1);
        const float* response = responses + static_cast<std::ptrdiff_t>(p) * r;
        // Two sequential runs: the ring from w to its end, then from its start.
        float sum = 0.0f;
        const int first = r - w;
        for (int t = 0; t < first; ++t)
            sum += response[t] * history[w + t];
        for (int t = first; t < r; ++t)
            sum += response[t] * history[t - first];
        outL[k] = inL[k] + sum;
        outR[k] = inR[k] + sum;
    }
    m_write = w;
}
