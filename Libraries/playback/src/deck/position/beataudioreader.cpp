#include "playback/deck/position/beataudioreader.h"

#include "playback/deck/stretch/elastiquefader.h"

#include "playback/deck/source/elastiquesampleprovider.h"

#include <QtGlobal>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

QString PositionFault::text() const
{
    const QString number = QString::number(value, 'g', 6);
    switch (kind) {
    case Kind::CurrentBeat:
        return QStringLiteral("currentBeat broken: %1").arg(number);
    case Kind::LastSamplePosition:
        return QStringLiteral("_lastSamplePosition broken: %1").arg(number);
    case Kind::None:
        break;
    }
    return QString();
}

namespace
{

// The single-precision 20 ms the fade lasts.
constexpr float kMuteFadeSeconds = 0.02f;

// A file position as the provider's integer frame index (saturated).
int toFrameIndex(double samples)
{
    if (!(samples > INT_MIN))
        return INT_MIN;
    if (!(samples < INT_MAX))
        return INT_MAX;
    return static_cast<int>(samples);
}

} // namespace

BeatAudioReader::BeatAudioReader(std::shared_ptr<BeatAudioReaderSampleProvider> const& provider, bool useElastique,
    int stretchMode, std::unique_ptr<StretchKit> kit)
    : m_audioFileSampleRate(provider ? provider->sampleRate() : BeatGrid::kInitialSampleRate)
    , m_provider(provider.get())
    , m_providerOwner(provider)
    , m_beatGrid(BeatGrid::createDummyBeatGrid())
    , m_shownGrid(m_beatGrid.get())
{
    if (useElastique) {
        m_elastiqueProvider = dynamic_cast<ElastiqueSampleProvider*>(m_provider);
        if (!m_elastiqueProvider)
            qFatal("Failed to cast sampleProvider to ElastiqueSampleProvider!");
        // Shares the provider's ownership.
        m_elastique = std::make_shared<ElastiqueFader>(
            std::shared_ptr<ElastiqueSampleProvider>(m_providerOwner, m_elastiqueProvider), stretchMode,
            std::move(kit));
    }
}

BeatAudioReader::~BeatAudioReader() = default;

void BeatAudioReader::audio(double const& beat, unsigned int channels, float* frame)
{
    readFrame(beat, channels, frame);
}

void BeatAudioReader::readFrame(double beat, unsigned int channels, float* frame)
{
    if (!std::isfinite(beat)) {
        // A beat the stack refused never reaches here; hold silence if one does.
        fault().raise(PositionFault::Kind::LastSamplePosition, beat);
        std::fill(frame, frame + channels, 0.0f);
        return;
    }
    const double samplePos = frameSamplesOf(beat);
    if (!setLastSamplePosition(samplePos)) {
        std::fill(frame, frame + channels, 0.0f);
        return;
    }
    if (ElastiqueFader* const fader = m_elastique.get()) {
        // Through the fader, at the virtual position of samplePos; more
        // outputs than the track has stay silent.
        const double at = m_elastiqueProvider->directionTranslator()->toVirtualPosition(samplePos);
        if (channels <= fader->channelCount()) {
            fader->readOneSample(at, channels, frame);
        } else {
            std::fill(frame, frame + channels, 0.0f);
            fader->readOneSample(at, fader->channelCount(), frame);
        }
    } else if (m_provider)
        m_provider->readOneSample(samplePos, channels, frame);
    else
        std::fill(frame, frame + channels, 0.0f);
    // Most frames play at full gain: only a fade scales them.
    const float gain = m_muteGain;
    if (gain != 1.0f) {
        for (unsigned int c = 0; c < channels; ++c)
            frame[c] *= gain;
    }
}

void BeatAudioReader::readStereoFrames(const double* beats, unsigned int count, float* left, float* right)
{
    ElastiqueFader* const fader = m_elastique.get();
    // At full gain and not muted the fade step keeps the gain at 1.
    const bool plain
        = fader && fader->channelCount() == 2 && fader->readsPlainUnstretched() && !m_muted && m_muteGain == 1.0f;
    if (!plain) {
        float frame[8] {};
        for (unsigned int k = 0; k < count; ++k) {
            readFrame(beats[k], 2, frame);
            left[k] = frame[0];
            right[k] = frame[1];
        }
        return;
    }
    const DirectionTranslator& translator = *m_elastiqueProvider->directionTranslator();
    const bool identity = translator.isIdentity();
    constexpr unsigned int kPiece = 64;
    double at[kPiece];
    unsigned int k = 0;
    while (k < count) {
        // A run of finite positions goes to the fader at once; a frame that
        // is refused takes readFrame's way (its fault and its silence).
        unsigned int n = 0;
        double samplePos = 0.0;
        while (n < kPiece && k + n < count) {
            const double beat = beats[k + n];
            if (!std::isfinite(beat))
                break;
            const double p = frameSamplesOf(beat);
            if (!std::isfinite(p))
                break;
            samplePos = p;
            at[n++] = identity ? p : translator.toVirtualPosition(p);
        }
        if (n > 0) {
            m_lastSamplePosition.store(samplePos, std::memory_order_relaxed);
            fader->readPlainUnstretchedStereo(at, n, left + k, right + k);
            k += n;
            continue;
        }
        float frame[8] {};
        readFrame(beats[k], 2, frame);
        left[k] = frame[0];
        right[k] = frame[1];
        ++k;
    }
}

void BeatAudioReader::findStretch(double beat) noexcept
{
    const BeatAnchorCollection& anchors = shownGrid().anchors();
    const auto anchor = anchors.getAnchorIteratorBeforeBeatPosition(beat);
    const auto first = anchors.getFirstAnchorIterator();
    const auto secondToLast = anchors.getAnchorIteratorBeforeBeatPosition(std::numeric_limits<double>::infinity());
    const auto next = anchor + 1;
    m_stretch.lo
        = anchor == first ? -std::numeric_limits<double>::infinity() : static_cast<double>(anchor->beatPosition);
    m_stretch.hi
        = anchor == secondToLast ? std::numeric_limits<double>::infinity() : static_cast<double>(next->beatPosition);
    m_stretch.anchorBeat = static_cast<double>(anchor->beatPosition);
    m_stretch.anchorSample = anchor->samplePosition;
    m_stretch.samplesPerBeat
        = (next->samplePosition - anchor->samplePosition) / static_cast<double>(anchor->beatsToNextAnchor);
}

void BeatAudioReader::jumpTo(double const& beat)
{
    if (!shownGrid().isValid())
        (void)setLastSamplePosition(0.0);
    else if (!std::isfinite(beat))
        fault().raise(PositionFault::Kind::LastSamplePosition, beat);
    else
        (void)setLastSamplePosition(samplesOf(beat));
}

void BeatAudioReader::setSystemSampleRate(double const& rate)
{
    // The stretcher is rebuilt for a new rate only (that allocates: the
    // reader is given its rate before it reaches the audio thread).
    if (m_elastique && rate > 0.0 && rate != m_elastique->systemSampleRate())
        (void)m_elastique->setSystemSampleRate(rate);
    m_systemSampleRate = rate;
    m_muteStep = 1.0f / (static_cast<float>(rate) * kMuteFadeSeconds);
}

void BeatAudioReader::adoptSystemSampleRate(double const& rate) noexcept
{
    if (!std::isfinite(rate) || !(rate > 0.0))
        return;
    if (m_elastique && rate != m_elastique->systemSampleRate())
        m_elastique->beginRateChange(rate);
    m_systemSampleRate = rate;
    m_muteStep = 1.0f / (static_cast<float>(rate) * kMuteFadeSeconds);
}

void BeatAudioReader::setBeatGrid(ulvo::refptr<BeatGrid> grid)
{
    if (grid) {
        // Published before the reference to the old one goes.
        m_shownGrid.store(grid.get(), std::memory_order_release);
        m_beatGrid = std::move(grid);
        m_stretch = Stretch();
    }
}

double BeatAudioReader::lengthInBeats() const
{
    return static_cast<double>(shownGrid().getNumberOfFullBeatsInTrack());
}

double BeatAudioReader::lengthInSamples() const
{
    return m_provider ? m_provider->lengthInSamples() : 0.0;
}

double BeatAudioReader::lastBeatPosition() const
{
    return shownGrid().positionInSamplesToPositionInBeats(lastSamplePosition());
}

bool BeatAudioReader::isAtEnd()
{
    return lastSamplePosition() > lengthInSamples() + 1.0;
}

bool BeatAudioReader::isBeatAtStart(double const& beat) const
{
    return std::isfinite(beat) && samplesOf(beat) <= 0.0;
}

bool BeatAudioReader::isBeatAtEnd(double const& beat) const
{
    return std::isfinite(beat) && std::ceil(samplesOf(beat)) >= lengthInSamples();
}

bool BeatAudioReader::isBeatValid(double beat) const
{
    return firstValidBeat() <= beat && beat <= lastValidBeat();
}

void BeatAudioReader::createSpecialBufferAt(double beat, ElastiqueUtils::PreBufferPurpose const& purpose)
{
    if (m_provider && std::isfinite(beat))
        m_provider->createSpecialBufferAt(toFrameIndex(samplesOf(beat)), purpose);
}

void BeatAudioReader::createSpecialBufferAtFrame(int frame, ElastiqueUtils::PreBufferPurpose const& purpose)
{
    if (m_provider)
        m_provider->createSpecialBufferAt(frame, purpose);
}

bool BeatAudioReader::isMarkerReadyAndRequestIfNeeded(double beat, ElastiqueUtils::PreBufferPurpose const& purpose)
{
    if (!m_provider || !std::isfinite(beat))
        return false;
    // Before the file there is only silence and past its end nothing: what
    // must be buffered there is the file's nearest frame.
    const double last = std::max(0.0, lengthInSamples() - 1.0);
    return m_provider->isMarkerReadyAndRequestIfNeeded(toFrameIndex(std::clamp(samplesOf(beat), 0.0, last)), purpose);
}

bool BeatAudioReader::isPositionStreamed(double beat)
{
    if (!m_provider || !std::isfinite(beat))
        return false;
    return m_provider->isPositionStreamed(toFrameIndex(std::max(0.0, samplesOf(beat))));
}

unsigned int BeatAudioReader::muteFadeLengthSamples() const
{
    return static_cast<unsigned int>(
        static_cast<double>(m_muteGain) * m_systemSampleRate * static_cast<double>(kMuteFadeSeconds));
}

void BeatAudioReader::calculateBeatBoundaries()
{
    const double first = shownGrid().positionInSamplesToPositionInBeats(m_audioFileSampleRate * -300.0);
    const double length = lengthInSamples();
    const double last = std::isfinite(length) ? shownGrid().positionInSamplesToPositionInBeats(length) : first;
    m_firstValidBeat.store(first, std::memory_order_relaxed);
    m_lastValidBeat.store(last, std::memory_order_relaxed);
}

DummyBeatAudioReader::DummyBeatAudioReader()
    : m_lengthInBeats(
        BeatGrid::kStandardTempo / 60.0 / BeatGrid::kInitialSampleRate * BeatGrid::kEmptyTrackLengthInSamples)
{
}

double BeatQuantizer::quantizeToNearest(double const& b, double const& thirtyseconds) const noexcept
{
    if (thirtyseconds == 0.0 || !m_analyzed || !std::isfinite(b) || !std::isfinite(thirtyseconds))
        return b;
    const double size = thirtyseconds * 0.125;
    const double q = b / size;
    if (!std::isfinite(q))
        return b;
    return size * std::round(q);
}

double BeatQuantizer::quantizeToNext(double const& b) const noexcept
{
    if (!std::isfinite(b))
        return b;
    const double n = quantizeToNearest(b);
    if (n == b || m_thirtyseconds == 0.0 || !m_analyzed)
        return n;
    return b <= n ? n : n + quantizeSizeInBeats();
}

double BeatQuantizer::quantizeToPrevious(double const& b) const noexcept
{
    if (!std::isfinite(b))
        return b;
    const double n = quantizeToNearest(b);
    if (n == b || m_thirtyseconds == 0.0 || !m_analyzed)
        return n;
    return b >= n ? n : n - quantizeSizeInBeats();
}
