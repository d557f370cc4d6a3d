#include "playback/deck/stretch/elastiquestreamer.h"

#include <algorithm>
#include <cmath>

void ulvoElastique::initElastiqueDispatcher() { }

ElastiqueStreamer::ElastiqueStreamer(const std::shared_ptr<ElastiqueSampleProvider>& provider,
    ElastiqueReader::Version version, std::unique_ptr<StretchKit> kit, std::shared_ptr<StretchPrimer> primer)
    : m_provider(provider)
    , m_reader(std::make_unique<ElastiqueReader>(provider, version, std::move(kit)))
{
    m_reader->setPrimer(std::move(primer));
}

void ElastiqueStreamer::readOneSample(double position, unsigned int channels, float* frame)
{
    m_reader->setSpeed(m_speed);
    // The jump first: a priming ahead asked before it could take the
    // instance the jump needs.
    const bool playing
        = (m_reader->primed() && !needToJump(position, RestartDistance)) || restart(position, channels, frame);
    if (m_reader->wantsPrimingAhead() && restartAudioLoaded(m_reader->foreseenJump()))
        m_reader->primeAhead();
    if (!playing)
        return;
    m_reader->readContinuousSample(channels, frame, position);
    if (m_fadeLeft > 0) {
        // Out of the unstretched frames played while the restart was primed.
        float old[ElastiqueAudioBuffer::kMaxChannels] = {};
        readUnstretched(position, channels, old);
        const int i = kFallbackFadeFrames - m_fadeLeft;
        const float in = static_cast<float>(i + 1) / static_cast<float>(kFallbackFadeFrames + 1);
        for (unsigned int c = 0; c < std::min(channels, static_cast<unsigned>(ElastiqueAudioBuffer::kMaxChannels)); ++c)
            frame[c] = frame[c] * in + old[c] * (1.0f - in);
        --m_fadeLeft;
    }
}

bool ElastiqueStreamer::restart(double position, unsigned int channels, float* frame)
{
    const auto taken = [&] {
        if (!m_reader->takePrimedJump(position, RestartDistance))
            return false;
        ++m_restarts;
        m_fadeLeft = m_fallingBack ? kFallbackFadeFrames : 0;
        m_fallingBack = false;
        return true;
    };
    if (taken())
        return true;
    if (!restartAudioLoaded(position)) {
        m_audioWaits.fetch_add(1, std::memory_order_relaxed);
        std::fill(frame, frame + std::min(channels, static_cast<unsigned>(m_reader->channelCount())), 0.0f);
        return false;
    }
    // A primer without a worker has primed it at once.
    if (m_reader->requestRestart(position, RestartDistance) && taken())
        return true;
    m_fallingBack = true;
    ++m_fallbackFrames;
    readUnstretched(position, channels, frame);
    return false;
}

void ElastiqueStreamer::readUnstretched(double position, unsigned int channels, float* frame) noexcept
{
    // The provider writes a whole frame of its own width.
    float whole[ElastiqueAudioBuffer::kMaxChannels] = {};
    m_provider->readInterpolatedFrame(position * m_providerFramesPerFrame, channels, whole);
    std::copy(whole, whole + std::min(channels, static_cast<unsigned>(ElastiqueAudioBuffer::kMaxChannels)), frame);
}

bool ElastiqueStreamer::restartAudioLoaded(double position) const
{
    const DirectionTranslator* translator = m_provider->directionTranslator();
    const double last = std::max(m_provider->lengthInSamples() - 1.0, 0.0);
    for (const double at : { position, position + RestartFrames }) {
        const double virtualFrame = at * m_providerFramesPerFrame;
        const double trackFrame = translator ? translator->fromVirtualPosition(virtualFrame) : virtualFrame;
        // Before the start and past the end there is nothing to load.
        const double clamped = std::clamp(trackFrame, 0.0, last);
        if (!m_provider->isPositionStreamed(static_cast<int>(clamped)))
            return false;
    }
    return true;
}

bool ElastiqueStreamer::needToJump(double position, double threshold) const noexcept
{
    return std::fabs(m_reader->nextPositionWhenReadingContinuous() - position) >= threshold;
}

double ElastiqueStreamer::diffOfCurrentReaderTo(double position) const noexcept
{
    return position - m_reader->nextPositionWhenReadingContinuous();
}
