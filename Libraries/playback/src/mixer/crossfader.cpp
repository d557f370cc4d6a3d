#include "playback/mixer/crossfader.h"

#include "crossfaderalgorithms.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <algorithm>
#include <cstring>

Crossfader::Crossfader()
    : ulvo::SideChainDsp(2)
{
    namespace curves = crossfadercurves;
    m_algorithms = { curves::makeStandard(), curves::makeHighLow(), curves::makeMid(), curves::makeVocoder(true),
        curves::makeVocoder(false), curves::makeBeatCut(0), curves::makeBeatCut(1), curves::makeBeatCut(2),
        curves::makeDuck(), curves::makeMultiDuck(), curves::makeHalo(), curves::makeFastBass(),
        curves::makeHardwareTable() };
}

Crossfader::~Crossfader() = default;

void Crossfader::init(float sampleRate, int maxFrames)
{
    if (sampleRate <= 0.0f || maxFrames == 0)
        return;
    for (const auto& algorithm : m_algorithms)
        algorithm->init(sampleRate, maxFrames);
}

bool Crossfader::reset(qkStreamInfo* info)
{
    if (info)
        init(info->getSampleRate(), info->getMaxFrames());
    return SideChainDsp::reset(info);
}

CrossfaderAlgorithm* Crossfader::current() const noexcept
{
    return m_algorithms[static_cast<std::size_t>(m_algorithm.load(std::memory_order_acquire))].get();
}

void Crossfader::setAlgorithm(int index)
{
    if (index < 0 || index >= kAlgorithmCount || index == m_algorithm.load(std::memory_order_acquire))
        return;
    CrossfaderAlgorithm& next = *m_algorithms[static_cast<std::size_t>(index)];
    next.setCrossfaderAlgorithmInverted(inverted());
    next.setCrossfade(getFadeA(), getFadeB(), true);
    m_algorithm.store(index, std::memory_order_release);
}

void Crossfader::setCrossfade(float a, float b)
{
    m_fadeA.store(a, std::memory_order_relaxed);
    m_fadeB.store(b, std::memory_order_relaxed);
    current()->setCrossfade(a, b, false);
}

void Crossfader::setCrossfaderAlgorithmInverted(bool inverted)
{
    m_inverted.store(inverted, std::memory_order_relaxed);
    CrossfaderAlgorithm* algorithm = current();
    algorithm->setCrossfaderAlgorithmInverted(inverted);
    algorithm->setCrossfade(getFadeA(), getFadeB(), true);
}

void Crossfader::setCurve(float curve)
{
    if (auto* custom = dynamic_cast<CustomCurveCrossfaderAlgo*>(current()))
        custom->setCurve(curve);
}

float Crossfader::getVolumeLeft() const
{
    if (const auto* custom = dynamic_cast<const CustomCurveCrossfaderAlgo*>(current()))
        return custom->getVolumeLeft();
    return getFadeA();
}

float Crossfader::getVolumeRight() const
{
    if (const auto* custom = dynamic_cast<const CustomCurveCrossfaderAlgo*>(current()))
        return custom->getVolumeRight();
    return getFadeB();
}

void Crossfader::updateSyncTransport(float phase, float increment, bool flag) noexcept
{
    m_transportPhase.store(phase, std::memory_order_relaxed);
    m_transportIncrement.store(increment, std::memory_order_relaxed);
    m_transportFlag.store(flag, std::memory_order_relaxed);
}

void Crossfader::process(
    float** left, float** right, float** out, int frames, float phase, float increment, bool flag) noexcept
{
    if (phase >= 0.0f)
        m_beatPhase = phase;
    current()->process(left, right, out, frames, m_beatPhase, increment, flag);
    m_beatPhase += static_cast<float>(frames) * increment;
}

void Crossfader::audio(
    unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long&, long) noexcept
{
    const float increment = m_transportIncrement.load(std::memory_order_relaxed);
    if (numIn == 2 && numOut == 2 && in && out) {
        // A chain that does not render in place gets the channel's signal through.
        for (int c = 0; c < 2; ++c) {
            if (in[c] != out[c])
                std::memmove(out[c], in[c], sizeof(float) * frames);
        }
        const long capacity = std::min(sidechainBuffer(0)->capacity(), sidechainBuffer(1)->capacity());
        const int n = static_cast<int>(std::min<long>(frames, capacity));
        if (received(0) || received(1)) {
            process(sidechainBuffer(0)->data(), sidechainBuffer(1)->data(), out, n,
                m_transportPhase.load(std::memory_order_relaxed), increment,
                m_transportFlag.load(std::memory_order_relaxed));
        } else {
            // Nothing assigned: nothing is added, the beat phase still runs.
            advanceBeatPhase(frames, increment);
        }
    }
    for (unsigned int side = 0; side < numSidechains(); ++side)
        consume(side, frames);
}

void Crossfader::advanceBeatPhase(unsigned int frames, float increment) noexcept
{
    const float phase = m_transportPhase.load(std::memory_order_relaxed);
    if (phase >= 0.0f)
        m_beatPhase = phase;
    m_beatPhase += static_cast<float>(frames) * increment;
}

void Crossfader::silentStep(unsigned int frames) noexcept
{
    advanceBeatPhase(frames, m_transportIncrement.load(std::memory_order_relaxed));
}
