#include "playback/deck/stretch/elastiquestreamer.h"

#include <algorithm>
#include <cmath>

void ulvoElastique::initElastiqueDispatcher() { }

ElastiqueStreamer::ElastiqueStreamer(const std::shared_ptr<ElastiqueSampleProvider>& provider,
    ElastiqueReader::Version version, std::unique_ptr<StretchKit> kit)
    : m_provider(provider)
    , m_reader(std::make_unique<ElastiqueReader>(provider, version, std::move(kit)))
{
}

void ElastiqueStreamer::readOneSample(double position, unsigned int channels, float* frame)
{
    m_reader->setSpeed(m_speed);
    if (needToJump(position, RestartDistance)) {
        if (!restartAudioLoaded(position)) {
            m_audioWaits.fetch_add(1, std::memory_order_relaxed);
            std::fill(frame, frame + std::min(channels, static_cast<unsigned>(m_reader->channelCount())), 0.0f);
            return;
        }
        m_reader->jumpToUnstretchedPosition(position);
        ++m_restarts;
    }
    m_reader->readContinuousSample(channels, frame, position);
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
