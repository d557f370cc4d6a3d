#include "playback/deck/stretch/elastiquereader.h"

#include "soundengine/stretch/rubberbandkit.h"

#include "ulvo/approximateequality.h"

#include <QLoggingCategory>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
Q_LOGGING_CATEGORY(lcStretch, "ulvo.vantor.engine")

// The stretcher's own lowest rate: below it, pitching up fails inside it.
constexpr double kLowestRate = 16000.0;
constexpr double kHighestRate = 192000.0;
constexpr float kMinFactor = 0.05f;
constexpr std::int32_t kReadsPerApply = 4095;

// Sizes a reader's input buffer and its two output buffers.
void sizeReaderBuffers(ElastiqueAudioBuffer& input, ElastiqueAudioBuffer& current, ElastiqueAudioBuffer& next,
    unsigned int inputFrames, unsigned int outputFrames)
{
    input.resetBuffer(inputFrames);
    current.resetBuffer(outputFrames);
    next.resetBuffer(outputFrames);
}

// The integer part, kept with its sign.
double withFraction(double position, double f) noexcept
{
    return std::trunc(position) + f;
}

} // namespace

ElastiqueReader::ElastiqueReader(
    std::shared_ptr<ElastiqueSampleProvider> provider, Version version, std::unique_ptr<StretchKit> kit)
    : m_provider(std::move(provider))
    , m_kit(kit ? std::move(kit) : std::make_unique<RubberBandKit>())
    , m_firstKit(m_kit.get())
    , m_version(version)
    , m_channelCount(m_provider ? static_cast<int>(m_provider->numberOfChannels()) : 0)
    , m_input(std::make_unique<ElastiqueAudioBuffer>(static_cast<unsigned>(m_channelCount)))
    , m_current(std::make_unique<ElastiqueAudioBuffer>(static_cast<unsigned>(m_channelCount)))
    , m_next(std::make_unique<ElastiqueAudioBuffer>(static_cast<unsigned>(m_channelCount)))
    , m_frameA(static_cast<std::size_t>(std::max(m_channelCount, 1)), 0.0f)
    , m_frameB(static_cast<std::size_t>(std::max(m_channelCount, 1)), 0.0f)
{
}

ElastiqueReader::~ElastiqueReader()
{
    if (m_hasInstance)
        m_kit->destroyInstance();
    // A twin built and never taken.
    const std::unique_ptr<Twin> offered(m_offeredTwin.exchange(nullptr));
}

std::size_t ElastiqueReader::drainKitLog(const std::function<void(const StretchLog::Entry&)>& sink)
{
    StretchKit* const twin = m_twinLogKit.load(std::memory_order_acquire);
    return m_firstKit->drainLog(sink) + (twin ? twin->drainLog(sink) : 0) + m_log.drain(sink);
}

bool ElastiqueReader::setSystemSampleRate(double rate, bool prime)
{
    if (ulvo::approximatelyEqual(rate, m_systemSampleRate) && m_hasInstance)
        return true;
    if (!(rate >= kLowestRate && rate <= kHighestRate)) {
        qCWarning(lcStretch) << "The stretcher cannot run at" << rate << "Hz; the deck plays unstretched";
        if (m_hasInstance)
            m_kit->destroyInstance();
        m_hasInstance = false;
        return false;
    }
    m_systemSampleRate = rate;
    m_interpolatedFetch = !ulvo::approximatelyEqual(m_provider->sampleRate(), rate);
    if (m_hasInstance)
        m_kit->destroyInstance();
    m_hasInstance = false;
    // A twin of another rate or pitch is of no use.
    m_twinWanted.store(false, std::memory_order_relaxed);
    const std::unique_ptr<Twin> offered(m_offeredTwin.exchange(nullptr));
    m_twin.reset();
    m_twinAt = std::numeric_limits<double>::quiet_NaN();
    m_twinLogKit.store(nullptr, std::memory_order_release);
    m_prime = std::isfinite(m_primeTarget) ? Prime::Wanted : Prime::None;
    m_kit->setInitialPitch(m_targetPitch);
    m_instancePitch = m_targetPitch;
    const int error
        = m_kit->createInstance(static_cast<unsigned>(m_channelCount), static_cast<float>(rate), kMinFactor);
    if (error != 0) {
        // No stretcher (Rubber Band refused or ran out of memory): the deck
        // plays unstretched rather than ending the program.
        qCWarning(lcStretch).noquote() << QStringLiteral("Elastique creation failed with error: %1").arg(error);
        return false;
    }
    m_hasInstance = true;
    m_maxInputFrames = m_kit->maxFramesNeeded();
    m_outputBufferLength = outputBufferLengthFor(rate, m_maxInputFrames);
    sizeBuffers();
    m_twinKitToBuild = m_kit->makeTwin();
    m_twinWanted.store(m_twinKitToBuild != nullptr, std::memory_order_release);
    if (prime) {
        jumpToUnstretchedPosition(0.0);
    } else {
        // Far from any position, so the first read restarts the reader.
        m_lastReadPosition = -1.0e12;
        m_primed = false;
    }
    return true;
}

std::int32_t ElastiqueReader::outputBufferLengthFor(double rate, std::int32_t maxInputFrames) noexcept
{
    std::int32_t scaled = maxInputFrames;
    if (rate < 32000.0)
        scaled >>= 1;
    else if (rate >= 64000.0 && rate < 128000.0)
        scaled *= 2;
    else if (rate >= 128000.0 && rate < 256000.0)
        scaled *= 4;
    else if (rate >= 256000.0)
        scaled *= 8;
    return static_cast<std::int32_t>(static_cast<float>(scaled) * 0.5f / 0.05f) + 100;
}

void ElastiqueReader::sizeBuffers()
{
    const auto channels = static_cast<unsigned>(m_channelCount);
    const auto inputFrames = static_cast<unsigned>(m_maxInputFrames);
    const auto outputFrames = static_cast<unsigned>(m_outputBufferLength);
    if (const std::shared_ptr<StretcherSpare> spare = m_kit->spare()) {
        if (std::unique_ptr<StretcherSpare::Buffers> b = spare->takeBuffers(channels, inputFrames, outputFrames)) {
            // Sized and never used: as resetBuffer leaves new ones.
            m_input = std::move(b->input);
            m_current = std::move(b->current);
            m_next = std::move(b->next);
            return;
        }
    }
    sizeReaderBuffers(*m_input, *m_current, *m_next, inputFrames, outputFrames);
}

bool ElastiqueReader::prepareSpareEngine(StretcherSpare& spare, int channels, double rate, double pitch,
    const std::function<void(const StretchLog::Entry&)>& sink)
{
    if (channels <= 0 || !(rate >= kLowestRate && rate <= kHighestRate))
        return false;
    // As setSystemSampleRate asks its kit, and sizes its buffers.
    if (!RubberBandKit::prepareSpare(spare, static_cast<unsigned>(channels), static_cast<float>(rate), kMinFactor,
            static_cast<float>(pitch), sink))
        return false;
    const auto inputFrames = static_cast<unsigned>(RubberBandKit::kMaxBlockFrames);
    const auto outputFrames = static_cast<unsigned>(outputBufferLengthFor(rate, RubberBandKit::kMaxBlockFrames));
    const auto count = static_cast<unsigned>(channels);
    if (spare.holdsBuffers(count, inputFrames, outputFrames))
        return true;
    auto buffers = std::make_unique<StretcherSpare::Buffers>();
    buffers->channels = count;
    buffers->inputFrames = inputFrames;
    buffers->outputFrames = outputFrames;
    buffers->input = std::make_unique<ElastiqueAudioBuffer>(count);
    buffers->current = std::make_unique<ElastiqueAudioBuffer>(count);
    buffers->next = std::make_unique<ElastiqueAudioBuffer>(count);
    sizeReaderBuffers(*buffers->input, *buffers->current, *buffers->next, inputFrames, outputFrames);
    spare.giveBuffers(std::move(buffers));
    return true;
}

void ElastiqueReader::fetchInput(ElastiqueAudioBuffer& input, std::int32_t frames, std::int32_t start)
{
    if (m_interpolatedFetch)
        prepareInputBufferInterpolated(input, frames, start);
    else
        prepareInputBuffer(input, frames, start);
}

void ElastiqueReader::prepareInputBuffer(ElastiqueAudioBuffer& input, std::int32_t frames, std::int32_t start)
{
    if (frames > m_maxInputFrames)
        qFatal("Trying to fetch too many samples");
    input.resetAdresssesToStart();
    m_provider->readSamples(
        input.adresses(), static_cast<std::uint32_t>(m_channelCount), start, static_cast<std::uint32_t>(frames));
    input.setStartPosition(start);
    input.setSamplesFilled(static_cast<std::uint32_t>(frames));
}

void ElastiqueReader::prepareInputBufferInterpolated(
    ElastiqueAudioBuffer& input, std::int32_t frames, std::int32_t start)
{
    if (frames > m_maxInputFrames)
        qFatal("Trying to fetch too many samples");
    const double step = m_provider->sampleRate() / m_systemSampleRate;
    input.resetAdresssesToStart();
    // The provider writes all its channels: a frame of its own size.
    float frame[ElastiqueAudioBuffer::kMaxChannels] = {};
    double at = step * start;
    for (std::int32_t i = 0; i < frames; ++i, at += step) {
        m_provider->readInterpolatedFrame(at, static_cast<unsigned>(m_channelCount), frame);
        for (int c = 0; c < m_channelCount; ++c)
            input.startAdress(static_cast<unsigned>(c))[i] = frame[c];
    }
    input.setStartPosition(start);
    input.setSamplesFilled(static_cast<std::uint32_t>(frames));
}

void ElastiqueReader::sendStretchAndPitch(StretchKit& kit, float stretch, float pitch)
{
    float sent = pitch * stretch < 0.05f ? pitch * (0.05f / (pitch * stretch) * 1.02f) : pitch;
    kit.setStretchAndPitch(sent, true, stretch);
}

void ElastiqueReader::sendStretchAndPitch()
{
    sendStretchAndPitch(*m_kit, m_appliedStretch, m_currentPitch);
    m_lastSentStretch = m_appliedStretch;
}

void ElastiqueReader::jumpToUnstretchedPosition(double position)
{
    if (!m_hasInstance)
        return;
    m_kit->resetInstance();
    // The restart plays at the stretch asked for, without drift correction.
    const double base = position - 2.0;
    const double stretch = m_targetStretch;
    sendStretchAndPitch(*m_kit, static_cast<float>(stretch), m_targetPitch);
    const std::int32_t frames = m_kit->firstBlockFramesNeeded();
    if (frames > m_maxInputFrames)
        qFatal("Buffer too big");
    fetchInput(*m_input, frames, static_cast<std::int32_t>(base));
    m_current->resetAdresssesToStart();
    const std::int32_t written = m_kit->processFirstBlock(m_input->adresses(),
        static_cast<std::int32_t>(m_input->validSamplesFilled()), m_current->adresses(), m_outputBufferLength);
    enterRestart(base, stretch, m_targetPitch, written);
}

void ElastiqueReader::enterRestart(double base, double stretch, float pitch, std::int32_t written) noexcept
{
    m_primed = true;
    m_jumpBasePosition = base;
    m_currentStretch = stretch;
    m_driftCorrection = 1.0;
    m_readsSinceApply = 0;
    m_appliedStretch = static_cast<float>(stretch);
    m_lastSentStretch = m_appliedStretch;
    m_currentPitch = pitch;
    m_applyAfterJump = false;
    m_next->resetAdresssesToStart();
    const double p = base * stretch;
    m_current->setSamplesFilled(static_cast<std::uint32_t>(std::max(written, 0)));
    m_current->setStartPosition(p);
    m_next->setStartPosition(m_current->endPosition());
    m_next->setSamplesFilled(0);
    m_stepCount = 0;
    m_stepsDone = 0;
    m_stepSpacing = 0.0;
    m_nextBlockDue = 0.0;
    m_blockBudget = 0.0;
    m_processingState = 0;
    m_lastReadPosition = p - 1.0 + 2.0;
}

void ElastiqueReader::foreseeJump(double position) noexcept
{
    // A twin primed for the jump foreseen before stays primed until the
    // next priming begins: the jump it was primed for may still come.
    if (!std::isfinite(position)) {
        m_primeTarget = std::numeric_limits<double>::quiet_NaN();
        if (m_prime != Prime::Primed)
            m_prime = Prime::None;
        return;
    }
    if (position == m_primeTarget && m_prime != Prime::None)
        return;
    m_primeTarget = position;
    m_prime = Prime::Wanted;
    // The idle side builds a twin for the first jump foreseen.
    m_twinNeeded.store(true, std::memory_order_relaxed);
}

bool ElastiqueReader::primeStep() noexcept
{
    if (!m_hasInstance || m_prime == Prime::None || !std::isfinite(m_primeTarget))
        return false;
    if (!m_twin) {
        m_twin.reset(m_offeredTwin.exchange(nullptr, std::memory_order_acquire));
        if (!m_twin)
            return false;
    }
    if (m_prime != Prime::Wanted && twinStale())
        m_prime = Prime::Wanted;
    StretchKit& kit = *m_twin->kit;
    if (m_prime == Prime::Wanted) {
        // The restart jumpToUnstretchedPosition would make, up to its first
        // block, which the next steps feed in.
        kit.resetInstance();
        m_twinAt = std::numeric_limits<double>::quiet_NaN();
        m_primeStretch = m_targetStretch;
        m_primePitch = m_targetPitch;
        sendStretchAndPitch(kit, static_cast<float>(m_primeStretch), m_primePitch);
        const std::int32_t frames = std::min(kit.firstBlockFramesNeeded(), m_maxInputFrames);
        fetchInput(*m_twin->input, frames, static_cast<std::int32_t>(m_primeTarget - 2.0));
        kit.beginFirstBlock(m_twin->input->adresses(), static_cast<std::int32_t>(m_twin->input->validSamplesFilled()));
        m_prime = Prime::Priming;
        return true;
    }
    if (m_prime == Prime::Priming && kit.stepFirstBlock()) {
        m_twin->current->resetAdresssesToStart();
        m_primeWritten = kit.finishFirstBlock(m_twin->current->adresses(), m_outputBufferLength);
        m_twinAt = m_primeTarget;
        m_prime = Prime::Primed;
    }
    return true;
}

bool ElastiqueReader::primedAt(double position, double distance) const noexcept
{
    return m_twin && !twinStale() && std::fabs(position - m_twinAt) < distance;
}

bool ElastiqueReader::takePrimedJump(double position, double distance) noexcept
{
    if (!m_hasInstance || !primedAt(position, distance))
        return false;
    std::swap(m_kit, m_twin->kit);
    std::swap(m_input, m_twin->input);
    std::swap(m_current, m_twin->current);
    // A jump that reads from the frame the twin was primed from plays what
    // a restart there plays; one a frame or more away reads on from the
    // primed target, as after a short skip.
    const double base = static_cast<std::int32_t>(position - 2.0) == static_cast<std::int32_t>(m_twinAt - 2.0)
        ? position - 2.0
        : m_twinAt - 2.0;
    enterRestart(base, m_primeStretch, m_primePitch, m_primeWritten);
    // Primed at a stretch a little apart: on at the one asked for now.
    updateStretch();
    m_twinAt = std::numeric_limits<double>::quiet_NaN();
    // The next wrap of a loop lands there again.
    m_prime = std::isfinite(m_primeTarget) ? Prime::Wanted : Prime::None;
    ++m_primedJumps;
    return true;
}

bool ElastiqueReader::prepareTwin()
{
    if (!m_twinNeeded.load(std::memory_order_relaxed) || !m_twinWanted.exchange(false, std::memory_order_acq_rel)
        || !m_twinKitToBuild)
        return false;
    std::unique_ptr<StretchKit> kit = std::move(m_twinKitToBuild);
    kit->setInitialPitch(m_instancePitch);
    if (kit->createInstance(static_cast<unsigned>(m_channelCount), static_cast<float>(m_systemSampleRate), kMinFactor)
        != 0)
        return false;
    auto twin = std::make_unique<Twin>();
    const auto channels = static_cast<unsigned>(m_channelCount);
    twin->input = std::make_unique<ElastiqueAudioBuffer>(channels);
    twin->current = std::make_unique<ElastiqueAudioBuffer>(channels);
    twin->input->resetBuffer(static_cast<unsigned>(m_maxInputFrames));
    twin->current->resetBuffer(static_cast<unsigned>(m_outputBufferLength));
    m_twinLogKit.store(kit.get(), std::memory_order_release);
    twin->kit = std::move(kit);
    const std::unique_ptr<Twin> older(m_offeredTwin.exchange(twin.release(), std::memory_order_acq_rel));
    return true;
}

void ElastiqueReader::setSpeed(double speed)
{
    double s = 1.0 / speed;
    s = std::min(s, 1000.0);
    s = std::max(s, 0.45);
    if (std::isnan(s))
        s = 0.45;
    if (ulvo::approximatelyEqual(s, m_targetStretch))
        return;
    m_targetStretch = s;
    updateStretch();
    // Before its first restart the reader has no input to process.
    if (m_hasInstance && m_primed)
        elastiqueProcessing();
}

void ElastiqueReader::updateStretch() noexcept
{
    if (m_currentStretch == m_targetStretch)
        return;
    const double moved = m_targetStretch / m_currentStretch * m_lastReadPosition;
    const double d = moved - m_lastReadPosition;
    m_currentStretch = m_targetStretch;
    m_lastReadPosition = moved;
    m_current->setStartPosition(m_current->startPosition() + d);
    m_next->setStartPosition(m_next->startPosition() + d);
    setFraction(m_lastReadPosition - std::trunc(m_lastReadPosition));
    m_nextBlockDue += d;
}

void ElastiqueReader::setFraction(double f) noexcept
{
    m_current->setStartPosition(withFraction(m_current->startPosition(), f));
    m_next->setStartPosition(withFraction(m_next->startPosition(), f));
}

void ElastiqueReader::applyStretchAndPitchIfNeeded(bool force)
{
    if (!force && m_readsSinceApply <= kReadsPerApply)
        return;
    m_appliedStretch = static_cast<float>(m_currentStretch / m_driftCorrection);
    if (m_appliedStretch == m_lastSentStretch && m_currentPitch == m_targetPitch && !force)
        return;
    m_readsSinceApply = 0;
    m_currentPitch = m_targetPitch;
    sendStretchAndPitch();
}

void ElastiqueReader::speedCorrection()
{
    if (!m_kit->wantsDriftCorrection())
        return;
    const std::int32_t k = m_kit->playedInputPosition();
    if (k < 4096)
        return;
    const double expected = std::trunc(k + m_jumpBasePosition) * m_currentStretch;
    const double actual = m_current->endPosition();
    const std::uint32_t filled = m_input->samplesFilled();
    double c = 1.0;
    if (filled > 0) {
        const double diff = std::trunc(actual - expected);
        const double tolerance = std::trunc(m_provider->sampleRate() / 44100.0 * 5.0);
        if (std::fabs(diff) > tolerance) {
            const double span = std::max<double>(filled, m_kit->driftCorrectionFrames());
            c = std::clamp((diff * m_kit->driftCorrectionGain() + span) / span, 0.5, 5.0);
        }
    }
    m_driftCorrection = c;
}

void ElastiqueReader::elastiqueProcessing()
{
    switch (m_processingState) {
    case 0: {
        if (m_retryAt > 0.0) {
            // After a refused block: silence until the retry point, then a
            // restart where the play is, so the output lines up again.
            if (m_lastReadPosition + 1.0 < m_retryAt)
                return;
            m_retryAt = 0.0;
            jumpToUnstretchedPosition(nextPositionWhenReadingContinuous());
            return;
        }
        speedCorrection();
        if (m_applyAfterJump)
            applyStretchAndPitchIfNeeded(false);
        m_applyAfterJump = true;
        const std::int32_t n = m_kit->nextBlockFramesNeeded();
        if (n > 0)
            fetchInput(*m_input, n, static_cast<std::int32_t>(m_input->endPosition()));
        const int e = m_kit->startBlock(m_input->adresses(), n);
        if (e != 0) {
            // Noted for the idle side and retried a block later, so a kit
            // that keeps refusing costs a message a block, not one a read.
            ++m_failedBlocks;
            m_log.write("ProcessData(...) error: ", 1, static_cast<double>(e), 0.0);
            m_retryAt = m_lastReadPosition + 1.0 + static_cast<double>(std::max(n, kRetryFrames));
            return;
        }
        std::int32_t f = static_cast<std::int32_t>(m_current->samplesFilled());
        if (f < 1)
            f = static_cast<std::int32_t>(m_lastSentStretch * static_cast<float>(m_input->samplesFilled()));
        m_blockBudget = f * 0.95;
        m_stepCount = m_kit->blockStepCount();
        m_stepSpacing = m_blockBudget / (m_stepCount + 2.0);
        m_stepsDone = 0;
        m_processingState = 1;
        return;
    }
    case 1: {
        const double ahead = (m_lastReadPosition + 1.0 - m_current->startPosition()) / m_stepSpacing + 0.5;
        const std::int32_t due = static_cast<std::int32_t>(std::trunc(std::max(ahead, 0.0))) - m_stepsDone;
        for (std::int32_t i = 0; i < due; ++i) {
            const bool failed = m_kit->processBlockStep() != 0;
            if (failed) {
                ++m_failedBlocks;
                m_log.write("error during Elastique ProcessData!", 0, 0.0, 0.0);
            }
            if (failed || ++m_stepsDone >= m_stepCount) {
                m_nextBlockDue = m_lastReadPosition + 1.0 + m_stepSpacing;
                m_processingState = 2;
                return;
            }
        }
        return;
    }
    case 2:
        if (m_lastReadPosition + 1.0 >= m_nextBlockDue) {
            m_next->resetAdresssesToStart();
            const std::int32_t frames = m_kit->collectBlockOutput(m_next->adresses(), m_outputBufferLength);
            m_next->setStartPosition(m_current->endPosition());
            m_next->setSamplesFilled(static_cast<std::uint32_t>(std::max(frames, 0)));
            m_processingState = 3;
        }
        return;
    default:
        if (std::trunc(m_lastReadPosition + 1.0) >= std::trunc(m_next->startPosition())) {
            switchOutBuffers();
            m_processingState = 0;
        }
        return;
    }
}

void ElastiqueReader::switchOutBuffers() noexcept
{
    std::swap(m_current, m_next);
}

float ElastiqueReader::fetchSampleFromBuffers(double position, unsigned int channel) const noexcept
{
    const double t = std::trunc(position);
    if (std::trunc(m_current->startPosition()) <= t && t <= m_current->lastValidPosition())
        return m_current->sampleAtPosition(channel, t);
    if (std::trunc(m_next->startPosition()) <= t && t <= m_next->lastValidPosition())
        return m_next->sampleAtPosition(channel, t);
    return 0.0f;
}

void ElastiqueReader::readContinuousSample(unsigned int channels, float* out, double position)
{
    channels = std::min(channels, static_cast<unsigned>(m_channelCount));
    if (!m_hasInstance) {
        std::fill(out, out + channels, 0.0f);
        return;
    }
    elastiqueProcessing();
    const double y = position * m_currentStretch;
    const double d = y - m_lastReadPosition;
    if (ulvo::approximatelyEqual(d, 1.0)) {
        // Past the current buffer (the kit gave nothing yet) reads through
        // both buffers rather than holding the last frame.
        for (unsigned int c = 0; c < channels; ++c)
            out[c] = fetchSampleFromBuffers(y, c);
    } else {
        const double f = y - std::trunc(y);
        setFraction(f);
        const float ff = static_cast<float>(f);
        const float rest = static_cast<float>(1.0 - f);
        for (unsigned int c = 0; c < channels; ++c) {
            m_frameA[c] = fetchSampleFromBuffers(y, c);
            m_frameB[c] = fetchSampleFromBuffers(y + 1.0, c);
            out[c] = m_frameB[c] * ff + m_frameA[c] * rest;
        }
    }
    ++m_readsSinceApply;
    m_lastReadPosition = y;
}
