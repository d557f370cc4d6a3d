#include "playback/mixer/blocks/channelequalizer.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace
{

constexpr float kKernelRate = 44100.0f;

// The stereo pair from the block's first frame.
struct Pair {
    float* ch[2];
    Pair(float** channels, long offset) noexcept
        : ch { channels[0] + offset, channels[1] + offset }
    {
    }
};

// Runs a kernel over the block's stereo pair from its first frame.
template <typename Kernel>
void processStereo(Kernel& eq, unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames,
    long offset) noexcept
{
    if (numIn < 2 || numOut < 2 || !in || !out)
        return;
    Pair from(in, offset);
    Pair to(out, offset);
    eq.process(from.ch, to.ch, static_cast<std::size_t>(frames));
}

} // namespace

ChannelEqualizerISO::ChannelEqualizerISO()
{
    m_eq.reset(kKernelRate);
}

ChannelEqualizerISO::~ChannelEqualizerISO() = default;

void ChannelEqualizerISO::setLowFrequency(float value)
{
    m_lowFrequency.store(value, std::memory_order_relaxed);
    m_lowFrequencySet.store(true, std::memory_order_relaxed);
    m_eq.setLowCrossoverFreq(value);
}

void ChannelEqualizerISO::setHighFrequency(float value)
{
    m_highFrequency.store(value, std::memory_order_relaxed);
    m_highFrequencySet.store(true, std::memory_order_relaxed);
    m_eq.setHighCrossoverFreq(value);
}

void ChannelEqualizerISO::setLowGain(float gain)
{
    m_knobs.low.store(gain, std::memory_order_relaxed);
    m_eq.setLowGain(gain);
}

void ChannelEqualizerISO::setMidGain(float gain)
{
    m_knobs.mid.store(gain, std::memory_order_relaxed);
    m_eq.setMidGain(gain);
}

void ChannelEqualizerISO::setHighGain(float gain)
{
    m_knobs.high.store(gain, std::memory_order_relaxed);
    m_eq.setHighGain(gain);
}

void ChannelEqualizerISO::audio(
    unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long&, long offset) noexcept
{
    processStereo(m_eq, numIn, in, numOut, out, frames, offset);
}

bool ChannelEqualizerISO::reset(qkStreamInfo* info)
{
    if (info) {
        // The kernel's preparation drops its settings: they are given again.
        m_eq.reset(info->getSampleRate());
        if (m_lowFrequencySet.load(std::memory_order_relaxed))
            m_eq.setLowCrossoverFreq(m_lowFrequency.load(std::memory_order_relaxed));
        if (m_highFrequencySet.load(std::memory_order_relaxed))
            m_eq.setHighCrossoverFreq(m_highFrequency.load(std::memory_order_relaxed));
        m_knobs.replayOnto(m_eq);
    }
    return ulvo::Dsp::reset(info);
}

ChannelEqualizerNorm::ChannelEqualizerNorm()
{
    m_eq.reset(kKernelRate);
}

ChannelEqualizerNorm::~ChannelEqualizerNorm() = default;

void ChannelEqualizerNorm::setLowGain(float gain)
{
    m_knobs.low.store(gain, std::memory_order_relaxed);
    m_eq.setLowGain(gain);
}

void ChannelEqualizerNorm::setMidGain(float gain)
{
    m_knobs.mid.store(gain, std::memory_order_relaxed);
    m_eq.setMidGain(gain);
}

void ChannelEqualizerNorm::setHighGain(float gain)
{
    m_knobs.high.store(gain, std::memory_order_relaxed);
    m_eq.setHighGain(gain);
}

void ChannelEqualizerNorm::audio(
    unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long&, long offset) noexcept
{
    processStereo(m_eq, numIn, in, numOut, out, frames, offset);
}

bool ChannelEqualizerNorm::reset(qkStreamInfo* info)
{
    if (info) {
        m_eq.reset(info->getSampleRate());
        m_knobs.replayOnto(m_eq);
    }
    return ulvo::Dsp::reset(info);
}

ChannelEqualizer::ChannelEqualizer(ChannelEqualizerISO* iso, ChannelEqualizerNorm* normal)
    : m_iso(iso)
    , m_normal(normal)
{
    m_transition.reset(0.0f);
    m_transition.setTimeConstant(std::chrono::milliseconds(10));
}

ChannelEqualizer::~ChannelEqualizer() = default;

void ChannelEqualizer::setEqType(bool normal)
{
    m_normalSelected.store(normal, std::memory_order_relaxed);
}

void ChannelEqualizer::setLowGain(float gain)
{
    m_normal->setLowGain(gain);
    m_iso->setLowGain(gain);
}

void ChannelEqualizer::setMidGain(float gain)
{
    m_normal->setMidGain(gain);
    m_iso->setMidGain(gain);
}

void ChannelEqualizer::setHighGain(float gain)
{
    m_normal->setHighGain(gain);
    m_iso->setHighGain(gain);
}

void ChannelEqualizer::setLowFrequency(float value)
{
    m_iso->setLowFrequency(value);
}

void ChannelEqualizer::setHighFrequency(float value)
{
    m_iso->setHighFrequency(value);
}

bool ChannelEqualizer::reset(qkStreamInfo* info)
{
    m_iso->reset(info);
    m_normal->reset(info);
    if (info)
        m_transition.setSampleRate(static_cast<float>(info->getSampleRate()));
    // A new stream starts on the chosen character, without a fade.
    m_appliedNormal = m_normalSelected.load(std::memory_order_relaxed);
    m_transition.reset(m_appliedNormal ? 1.0f : 0.0f);
    m_path = m_appliedNormal ? Path::Normal : Path::ISO;
    return ulvo::Dsp::reset(info);
}

void ChannelEqualizer::audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames,
    long& status, long offset) noexcept
{
    // The character is taken once, at block start.
    const bool normal = m_normalSelected.load(std::memory_order_relaxed);
    if (normal != m_appliedNormal) {
        m_appliedNormal = normal;
        m_transition.setTarget(normal ? 1.0f : 0.0f);
        m_path = Path::Transition;
    }
    switch (m_path) {
    case Path::ISO:
        m_iso->audio(numIn, in, numOut, out, frames, status, offset);
        break;
    case Path::Normal:
        m_normal->audio(numIn, in, numOut, out, frames, status, offset);
        break;
    case Path::Transition:
        audioTransition(numIn, in, numOut, out, frames, status, offset);
        break;
    }
}

void ChannelEqualizer::audioTransition(unsigned int numIn, float** in, unsigned int numOut, float** out,
    unsigned int frames, long& status, long offset) noexcept
{
    // Settled: the next block renders one character again; this one still fades.
    if (m_transition.isAtTarget())
        m_path = m_appliedNormal ? Path::Normal : Path::ISO;
    if (numIn < 2 || numOut < 2 || !in || !out) {
        for (unsigned int i = 0; i < frames; ++i)
            m_transition.smooth();
        return;
    }
    for (unsigned int done = 0; done < frames;) {
        const unsigned int n = std::min(frames - done, kTransitionFrames);
        const long at = offset + static_cast<long>(done);
        float* from[2] = { in[0] + at, in[1] + at };
        float* to[2] = { out[0] + at, out[1] + at };
        transitionPiece(2, from, to, n, status);
        done += n;
    }
}

void ChannelEqualizer::transitionPiece(
    unsigned int channels, float** in, float** out, unsigned int frames, long& status) noexcept
{
    float* iso[2] = { m_isoBuffers[0].data(), m_isoBuffers[1].data() };
    float* shelving[2] = { m_normalBuffers[0].data(), m_normalBuffers[1].data() };
    m_iso->audio(2, in, 2, iso, frames, status, 0);
    m_normal->audio(2, in, 2, shelving, frames, status, 0);
    for (unsigned int i = 0; i < frames; ++i) {
        m_transition.smooth();
        const float v = m_transition.getValue();
        for (unsigned int c = 0; c < channels; ++c)
            out[c][i] = iso[c][i] + v * (shelving[c][i] - iso[c][i]);
    }
}
