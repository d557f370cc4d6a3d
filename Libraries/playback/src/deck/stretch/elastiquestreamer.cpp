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
    // The jump first: a step of priming taken before it could start the
    // twin over at the next foreseen target and lose what it primed for this one.
    if (needToJump(position, RestartDistance)) {
        if (m_reader->takePrimedJump(position, RestartDistance)) {
            m_deferring = 0;
            ++m_restarts;
        } else if (!restartAudioLoaded(position)) {
            m_audioWaits.fetch_add(1, std::memory_order_relaxed);
            std::fill(frame, frame + std::min(channels, static_cast<unsigned>(m_reader->channelCount())), 0.0f);
            return;
        } else if (!mayPrime()) {
            // Another deck primed in this block: this one plays on.
            ++m_deferring;
            ++m_deferredFrames;
            m_reader->readContinuousSample(channels, frame, m_reader->nextPositionWhenReadingContinuous());
            return;
        } else {
            if (m_deferring > 0)
                keepTail(channels);
            m_deferring = 0;
            m_reader->jumpToUnstretchedPosition(position);
            ++m_restarts;
        }
    }
    if (m_reader->wantsPrimeStep())
        primeAhead();
    m_reader->readContinuousSample(channels, frame, position);
    if (m_tailLeft > 0)
        fadeInFromTail(channels, frame);
}

void ElastiqueStreamer::primeAhead()
{
    if (++m_readsSinceStep < kReadsPerPrimeStep && !m_gate)
        return;
    if (m_gate && (!m_gate->open() || m_gate->jumpWaiting()))
        return;
    if (!restartAudioLoaded(m_reader->foreseenJump()))
        return;
    if (m_gate && !m_gate->take())
        return;
    m_readsSinceStep = 0;
    (void)m_reader->primeStep();
}

bool ElastiqueStreamer::mayPrime() noexcept
{
    if (!m_gate)
        return true;
    // A wait lapses by itself a block after it was last told, so letting a
    // jump through leaves other decks' waits alone.
    if (m_gate->take())
        return true;
    // Nothing to play on from, or waited long enough: primed anyway.
    if (!m_reader->primed() || m_deferring >= kMostDeferredFrames) {
        m_gate->spend();
        return true;
    }
    m_gate->jumpWaits(true);
    return false;
}

void ElastiqueStreamer::keepTail(unsigned int channels)
{
    // What the reader would have played on: faded out under the jump.
    m_tailChannels = std::min(channels, static_cast<unsigned>(ElastiqueAudioBuffer::kMaxChannels));
    float one[ElastiqueAudioBuffer::kMaxChannels] = {};
    for (int i = 0; i < kTailFrames; ++i) {
        m_reader->readContinuousSample(m_tailChannels, one, m_reader->nextPositionWhenReadingContinuous());
        std::copy(one, one + m_tailChannels, m_tail.begin() + static_cast<std::ptrdiff_t>(i) * m_tailChannels);
    }
    m_tailLeft = kTailFrames;
}

void ElastiqueStreamer::fadeInFromTail(unsigned int channels, float* frame) noexcept
{
    const int i = kTailFrames - m_tailLeft;
    const float in = static_cast<float>(i + 1) / static_cast<float>(kTailFrames + 1);
    const float* old = m_tail.data() + static_cast<std::ptrdiff_t>(i) * m_tailChannels;
    for (unsigned int c = 0; c < std::min(channels, m_tailChannels); ++c)
        frame[c] = frame[c] * in + old[c] * (1.0f - in);
    --m_tailLeft;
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
