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

unsigned int channelsOf(ElastiqueSampleProvider* provider)
{
    return provider ? provider->numberOfChannels() : 0u;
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
    , m_own(makeInstance(kit ? std::move(kit) : std::make_unique<RubberBandKit>(), channelsOf(m_provider.get())))
    , m_primer(std::make_shared<StretchPrimer>())
    , m_firstKit(m_own->kit.get())
    , m_version(version)
    , m_channelCount(m_provider ? static_cast<int>(m_provider->numberOfChannels()) : 0)
    , m_next(std::make_unique<ElastiqueAudioBuffer>(static_cast<unsigned>(m_channelCount)))
    , m_frameA(static_cast<std::size_t>(std::max(m_channelCount, 1)), 0.0f)
    , m_frameB(static_cast<std::size_t>(std::max(m_channelCount, 1)), 0.0f)
{
}

std::unique_ptr<ElastiqueReader::Instance> ElastiqueReader::makeInstance(
    std::unique_ptr<StretchKit> kit, unsigned int channels)
{
    auto i = std::make_unique<Instance>();
    i->kit = std::move(kit);
    i->input = std::make_unique<ElastiqueAudioBuffer>(channels);
    i->current = std::make_unique<ElastiqueAudioBuffer>(channels);
    return i;
}

ElastiqueReader::~ElastiqueReader()
{
    settle();
    if (m_hasInstance)
        m_own->kit->destroyInstance();
    // A twin built and never taken.
    const std::unique_ptr<Instance> offered(m_offeredTwin.exchange(nullptr));
}

void ElastiqueReader::settle()
{
    if (m_own->away())
        m_primer->settle(*m_own);
    if (m_twin && m_twin->away())
        m_primer->settle(*m_twin);
}

void ElastiqueReader::setPrimer(std::shared_ptr<StretchPrimer> primer)
{
    if (!primer || primer == m_primer)
        return;
    settle();
    m_primer = std::move(primer);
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
    // Nothing of the old rate stays at the primer.
    settle();
    StretchKit& kit = *m_own->kit;
    if (!(rate >= kLowestRate && rate <= kHighestRate)) {
        qCWarning(lcStretch) << "The stretcher cannot run at" << rate << "Hz; the deck plays unstretched";
        if (m_hasInstance)
            kit.destroyInstance();
        m_hasInstance = false;
        m_main = nullptr;
        return false;
    }
    m_systemSampleRate = rate;
    m_interpolatedFetch = !ulvo::approximatelyEqual(m_provider->sampleRate(), rate);
    if (m_hasInstance)
        kit.destroyInstance();
    m_hasInstance = false;
    m_main = nullptr;
    m_own->forget();
    // A twin of another rate or pitch is of no use.
    m_twinWanted.store(false, std::memory_order_relaxed);
    const std::unique_ptr<Instance> offered(m_offeredTwin.exchange(nullptr));
    m_twin.reset();
    m_twinLogKit.store(nullptr, std::memory_order_release);
    kit.setInitialPitch(m_targetPitch);
    m_instancePitch = m_targetPitch;
    const int error = kit.createInstance(static_cast<unsigned>(m_channelCount), static_cast<float>(rate), kMinFactor);
    if (error != 0) {
        // No stretcher (Rubber Band refused or ran out of memory): the deck
        // plays unstretched rather than ending the program.
        qCWarning(lcStretch).noquote() << QStringLiteral("Elastique creation failed with error: %1").arg(error);
        return false;
    }
    m_hasInstance = true;
    m_maxInputFrames = kit.maxFramesNeeded();
    m_outputBufferLength = outputBufferLengthFor(rate, m_maxInputFrames);
    m_own->outputCapacity = m_outputBufferLength;
    sizeBuffers();
    m_twinKitToBuild = kit.makeTwin();
    m_twinWanted.store(m_twinKitToBuild != nullptr, std::memory_order_release);
    if (prime) {
        jumpToUnstretchedPosition(0.0);
    } else {
        // Nothing plays: the first read restarts the reader where it is.
        m_lastReadPosition = -1.0e12;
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
    if (const std::shared_ptr<StretcherSpare> spare = m_own->kit->spare()) {
        if (std::unique_ptr<StretcherSpare::Buffers> b = spare->takeBuffers(channels, inputFrames, outputFrames)) {
            // Sized and never used: as resetBuffer leaves new ones.
            m_own->input = std::move(b->input);
            m_own->current = std::move(b->current);
            m_next = std::move(b->next);
            return;
        }
    }
    sizeReaderBuffers(*m_own->input, *m_own->current, *m_next, inputFrames, outputFrames);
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
    sendStretchAndPitch(kit(), m_appliedStretch, m_currentPitch);
    m_lastSentStretch = m_appliedStretch;
}

void ElastiqueReader::Instance::prime() noexcept
{
    // The restart jumpToUnstretchedPosition makes, up to its first block.
    kit->resetInstance();
    sendStretchAndPitch(*kit, static_cast<float>(stretch), pitch);
    kit->beginFirstBlock(input->adresses(), static_cast<std::int32_t>(input->validSamplesFilled()));
    current->resetAdresssesToStart();
    written = kit->finishFirstBlock(current->adresses(), outputCapacity);
    primedAt = target;
}

void ElastiqueReader::fillRestart(Instance& i, double position) noexcept
{
    // The restart plays at the stretch asked for, without drift correction.
    i.target = position;
    i.stretch = m_targetStretch;
    i.pitch = m_targetPitch;
    i.outputCapacity = m_outputBufferLength;
    i.primedAt = std::numeric_limits<double>::quiet_NaN();
    i.foreseen = false;
    i.askedAt = position;
    const std::int32_t frames = i.kit->firstBlockFramesNeeded();
    if (frames > m_maxInputFrames)
        qFatal("Buffer too big");
    fetchInput(*i.input, frames, static_cast<std::int32_t>(position - 2.0));
}

bool ElastiqueReader::post(Instance& i) noexcept
{
    if (m_primer->post(i))
        return true;
    i.forget();
    return false;
}

void ElastiqueReader::jumpToUnstretchedPosition(double position)
{
    if (!m_hasInstance)
        return;
    Instance& i = m_main ? *m_main : *m_own;
    if (i.away())
        return;
    fillRestart(i, position);
    i.prime();
    enter(i, position);
}

void ElastiqueReader::enter(Instance& i, double position) noexcept
{
    m_main = &i;
    // A jump that reads from the frame the instance was primed from plays
    // what a restart there plays; one elsewhere reads on from the primed
    // target, what lies between skipped.
    const double base = static_cast<std::int32_t>(position - 2.0) == static_cast<std::int32_t>(i.primedAt - 2.0)
        ? position - 2.0
        : i.primedAt - 2.0;
    enterRestart(base, i.stretch, i.pitch, i.written);
    // Primed at a stretch a little apart: on at the one asked for now.
    updateStretch();
    i.forget();
}

void ElastiqueReader::enterRestart(double base, double stretch, float pitch, std::int32_t written) noexcept
{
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
    current().setSamplesFilled(static_cast<std::uint32_t>(std::max(written, 0)));
    current().setStartPosition(p);
    m_next->setStartPosition(current().endPosition());
    m_next->setSamplesFilled(0);
    m_stepCount = 0;
    m_stepsDone = 0;
    m_stepSpacing = 0.0;
    m_nextBlockDue = 0.0;
    m_blockBudget = 0.0;
    m_processingState = 0;
    m_stepWaited = false;
    m_keptBlock = 0;
    m_lastReadPosition = p - 1.0 + 2.0;
}

void ElastiqueReader::foreseeJump(double position) noexcept
{
    // An instance primed for the jump foreseen before stays primed until it
    // is asked for another: the jump it was primed for may still come.
    if (!std::isfinite(position)) {
        m_foreseen = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    m_foreseen = position;
    // The idle side builds a twin for the first jump foreseen.
    m_twinNeeded.store(true, std::memory_order_relaxed);
}

ElastiqueReader::Instance* ElastiqueReader::twin() noexcept
{
    if (!m_twin)
        m_twin.reset(m_offeredTwin.exchange(nullptr, std::memory_order_acquire));
    return m_twin.get();
}

bool ElastiqueReader::servesForeseenJump(const Instance& i) const noexcept
{
    return i.foreseen && i.target == m_foreseen && !stale(i);
}

bool ElastiqueReader::serves(const Instance& i, double position, double distance) const noexcept
{
    if (&i == m_main || i.away() || !std::isfinite(i.primedAt) || stale(i))
        return false;
    // Past the primed frame, up to a share of what its first block wrote.
    const double late = (static_cast<double>(i.written) * kLateShare) / i.stretch - 2.0;
    const double past = position - i.primedAt;
    return past > -distance && (past < distance || past < late);
}

bool ElastiqueReader::takePrimedJump(double position, double distance) noexcept
{
    if (!m_hasInstance)
        return false;
    for (Instance* i : { m_own.get(), twin() }) {
        if (i && serves(*i, position, distance)) {
            if (i->foreseen)
                ++m_primedJumps;
            enter(*i, position);
            return true;
        }
    }
    return false;
}

bool ElastiqueReader::requestRestart(double position, double distance) noexcept
{
    if (!m_hasInstance)
        return false;
    Instance* const instances[] = { m_own.get(), twin() };
    // One that came back since the caller's look at the primed ones is taken
    // now, not primed again as if it had come back too late.
    for (const Instance* i : instances) {
        if (i && serves(*i, position, distance))
            return true;
    }
    ++m_restartWaits;
    // An unforeseen restart still out, or primed ahead of a play that has
    // not reached it yet, is waited for.
    for (const Instance* i : instances) {
        if (!i || i->foreseen || i == m_main)
            continue;
        if (i->away())
            return true;
        if (std::isfinite(i->primedAt) && position >= i->askedAt - distance && position <= i->primedAt - distance)
            return true;
    }
    // The jump leaves the instance playing: it is primed anew. Else one home
    // that the foreseen jump does not keep; one that came back too late
    // asks as far ahead as the play went on meanwhile.
    Instance* chosen = m_main;
    m_main = nullptr;
    double lead = 0.0;
    for (Instance* i : instances) {
        if (chosen)
            break;
        if (i && !i->away() && !servesForeseenJump(*i)) {
            chosen = i;
            if (std::isfinite(i->primedAt) && !i->foreseen)
                lead = std::min(static_cast<double>(m_restartWaits - i->askedWait) / m_targetStretch, kMostLead);
        }
    }
    if (!chosen)
        return false;
    fillRestart(*chosen, position + lead);
    chosen->askedAt = position;
    chosen->askedWait = m_restartWaits;
    return post(*chosen);
}

bool ElastiqueReader::wantsPrimingAhead() noexcept
{
    if (!std::isfinite(m_foreseen) || !m_hasInstance)
        return false;
    bool home = false;
    for (const Instance* i : { m_own.get(), twin() }) {
        if (!i)
            continue;
        if (servesForeseenJump(*i))
            return false;
        home = home || (i != m_main && !i->away() && (i->foreseen || !std::isfinite(i->primedAt)));
    }
    return home;
}

void ElastiqueReader::primeAhead() noexcept
{
    for (Instance* i : { m_own.get(), twin() }) {
        if (!i || i == m_main || i->away())
            continue;
        // One primed for an unforeseen restart the play has not reached yet
        // is left for it.
        if (!i->foreseen && std::isfinite(i->primedAt))
            continue;
        fillRestart(*i, m_foreseen);
        i->foreseen = true;
        (void)post(*i);
        return;
    }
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
    StretchKit* const built = kit.get();
    std::unique_ptr<Instance> twin = makeInstance(std::move(kit), static_cast<unsigned>(m_channelCount));
    twin->input->resetBuffer(static_cast<unsigned>(m_maxInputFrames));
    twin->current->resetBuffer(static_cast<unsigned>(m_outputBufferLength));
    twin->outputCapacity = m_outputBufferLength;
    m_twinLogKit.store(built, std::memory_order_release);
    const std::unique_ptr<Instance> older(m_offeredTwin.exchange(twin.release(), std::memory_order_acq_rel));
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
    if (m_main)
        elastiqueProcessing();
}

void ElastiqueReader::updateStretch() noexcept
{
    if (m_currentStretch == m_targetStretch)
        return;
    if (!m_main) {
        // Nothing plays: the next restart plays at the target.
        m_currentStretch = m_targetStretch;
        return;
    }
    const double moved = m_targetStretch / m_currentStretch * m_lastReadPosition;
    const double d = moved - m_lastReadPosition;
    m_currentStretch = m_targetStretch;
    m_lastReadPosition = moved;
    current().setStartPosition(current().startPosition() + d);
    m_next->setStartPosition(m_next->startPosition() + d);
    setFraction(m_lastReadPosition - std::trunc(m_lastReadPosition));
    m_nextBlockDue += d;
}

void ElastiqueReader::setFraction(double f) noexcept
{
    current().setStartPosition(withFraction(current().startPosition(), f));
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
    if (!kit().wantsDriftCorrection())
        return;
    const std::int32_t k = kit().playedInputPosition();
    if (k < 4096)
        return;
    const double expected = std::trunc(k + m_jumpBasePosition) * m_currentStretch;
    const double actual = current().endPosition();
    const std::uint32_t filled = input().samplesFilled();
    double c = 1.0;
    if (filled > 0) {
        const double diff = std::trunc(actual - expected);
        const double tolerance = std::trunc(m_provider->sampleRate() / 44100.0 * 5.0);
        if (std::fabs(diff) > tolerance) {
            const double span = std::max<double>(filled, kit().driftCorrectionFrames());
            c = std::clamp((diff * kit().driftCorrectionGain() + span) / span, 0.5, 5.0);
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
        const std::int32_t n = kit().nextBlockFramesNeeded();
        if (n > 0)
            fetchInput(input(), n, static_cast<std::int32_t>(input().endPosition()));
        const int e = kit().startBlock(input().adresses(), n);
        if (e != 0) {
            // Noted for the idle side and retried a block later, so a kit
            // that keeps refusing costs a message a block, not one a read.
            ++m_failedBlocks;
            m_log.write("ProcessData(...) error: ", 1, static_cast<double>(e), 0.0);
            m_retryAt = m_lastReadPosition + 1.0 + static_cast<double>(std::max(n, kRetryFrames));
            return;
        }
        std::int32_t f = static_cast<std::int32_t>(current().samplesFilled());
        if (f < 1)
            f = static_cast<std::int32_t>(m_lastSentStretch * static_cast<float>(input().samplesFilled()));
        m_blockBudget = f * 0.95;
        m_stepCount = kit().blockStepCount();
        // The block's steps come once per output buffer of about this length.
        m_stepsPerFrame = static_cast<double>(std::max(m_stepCount, 1)) / std::max(f, 1);
        m_stepSpacing = m_blockBudget / (m_stepCount + 2.0);
        m_stepsDone = 0;
        m_processingState = 1;
        return;
    }
    case 1: {
        if (m_pacer && m_pacer->spreading() && m_pacer->blockFrames() > 0) {
            pacedSteps();
            return;
        }
        const double ahead = (m_lastReadPosition + 1.0 - current().startPosition()) / m_stepSpacing + 0.5;
        const std::int32_t due = static_cast<std::int32_t>(std::trunc(std::max(ahead, 0.0))) - m_stepsDone;
        if (runSteps(due, false, false, false)) {
            m_nextBlockDue = m_lastReadPosition + 1.0 + m_stepSpacing;
            m_processingState = 2;
        }
        return;
    }
    case 2:
        if (m_lastReadPosition + 1.0 >= m_nextBlockDue)
            collectNextBlock();
        return;
    default:
        if (std::trunc(m_lastReadPosition + 1.0) >= std::trunc(m_next->startPosition())) {
            switchOutBuffers();
            m_processingState = 0;
        }
        return;
    }
}

bool ElastiqueReader::runSteps(std::int32_t due, bool waited, bool forced, bool kept)
{
    for (std::int32_t i = 0; i < due; ++i) {
        const bool failed = kit().processBlockStep() != 0;
        if (failed) {
            ++m_failedBlocks;
            m_log.write("error during Elastique ProcessData!", 0, 0.0, 0.0);
        }
        if (m_pacer)
            m_pacer->stepped(waited, forced, kept);
        if (failed || ++m_stepsDone >= m_stepCount)
            return true;
    }
    return false;
}

void ElastiqueReader::collectNextBlock() noexcept
{
    m_next->resetAdresssesToStart();
    const std::int32_t frames = kit().collectBlockOutput(m_next->adresses(), m_outputBufferLength);
    m_next->setStartPosition(current().endPosition());
    m_next->setSamplesFilled(static_cast<std::uint32_t>(std::max(frames, 0)));
    m_processingState = 3;
}

bool ElastiqueReader::stepMayWait(std::int32_t later) const noexcept
{
    // The reads this audio block still makes, this one included.
    const std::int32_t frames = m_pacer->blockFrames();
    const std::int32_t readsLeft = m_pacedBlock == m_pacer->block() ? std::max(frames - m_readsInBlock, 0) : frames;
    const double left = current().endPosition() - (m_lastReadPosition + 1.0);
    return left - readsLeft - later > kPacedMargin + kFurthestReadOff * m_currentStretch;
}

void ElastiqueReader::pacedSteps()
{
    // One step at a time, each where the pacer has room, where it kept a
    // place or where it can wait no longer; the output is collected as soon
    // as the last has run.
    const std::uint64_t block = m_pacer->block();
    const bool kept = m_keptBlock == block;
    const bool room = kept || m_pacer->hasRoom();
    if (!room && stepMayWait(0)) {
        m_stepWaited = true;
        if (m_keptBlock <= block && !stepMayWait(m_pacer->blockFrames())) {
            m_pacer->keepPlaceInNextBlock();
            m_keptBlock = block + 1;
        }
        return;
    }
    if (!runSteps(1, m_stepWaited, !room, kept))
        return;
    m_stepWaited = false;
    m_keptBlock = 0;
    collectNextBlock();
}

void ElastiqueReader::switchOutBuffers() noexcept
{
    std::swap(m_main->current, m_next);
}

float ElastiqueReader::fetchSampleFromBuffers(double position, unsigned int channel) const noexcept
{
    const double t = std::trunc(position);
    if (std::trunc(current().startPosition()) <= t && t <= current().lastValidPosition())
        return current().sampleAtPosition(channel, t);
    if (std::trunc(m_next->startPosition()) <= t && t <= m_next->lastValidPosition())
        return m_next->sampleAtPosition(channel, t);
    return 0.0f;
}

void ElastiqueReader::readContinuousSample(unsigned int channels, float* out, double position)
{
    channels = std::min(channels, static_cast<unsigned>(m_channelCount));
    if (!m_hasInstance || !m_main) {
        std::fill(out, out + channels, 0.0f);
        return;
    }
    if (m_pacer && m_pacer->block() != m_pacedBlock) {
        m_pacedBlock = m_pacer->block();
        m_readsInBlock = 0;
        m_pacer->addDemand(m_stepsPerFrame);
    }
    elastiqueProcessing();
    ++m_readsInBlock;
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
