#include "engine/deck/stretch/elastiquestreamer.h"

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
        m_reader->jumpToUnstretchedPosition(position);
        ++m_restarts;
    }
    m_reader->readContinuousSample(channels, frame, position);
}

bool ElastiqueStreamer::needToJump(double position, double threshold) const noexcept
{
    return std::fabs(m_reader->nextPositionWhenReadingContinuous() - position) >= threshold;
}

double ElastiqueStreamer::diffOfCurrentReaderTo(double position) const noexcept
{
    return position - m_reader->nextPositionWhenReadingContinuous();
}
