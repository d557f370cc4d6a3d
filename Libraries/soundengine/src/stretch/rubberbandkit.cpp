#include "soundengine/stretch/rubberbandkit.h"

#include "rubberbandengine.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <utility>

RubberBandKit::RubberBandKit(std::weak_ptr<StretcherSpare> spare)
    : m_spare(std::move(spare))
{
}

RubberBandKit::~RubberBandKit()
{
    destroyInstance();
}

int RubberBandKit::createInstance(unsigned int channels, float sampleRate, float minFactor)
{
    const int error = createEngine(channels, sampleRate, minFactor);
    if (error != 0)
        return error;
    resetInstance();
    padAhead();
    return 0;
}

bool RubberBandKit::prepareSpare(StretcherSpare& spare, unsigned int channels, float sampleRate, float minFactor,
    float initialPitch, const std::function<void(const StretchLog::Entry&)>& sink)
{
    RubberBandKit kit;
    kit.setInitialPitch(initialPitch);
    if (spare.holds(kit.settingsFor(channels, sampleRate, minFactor)))
        return true;
    const bool built = kit.createEngine(channels, sampleRate, minFactor) == 0;
    if (built) {
        spare.give(kit.m_settings, std::move(kit.m_engine));
        kit.destroyInstance();
    }
    // What the engine said while it was built and prepared.
    if (sink)
        (void)kit.m_log.drain(sink);
    return built;
}

int RubberBandKit::engineOptions() noexcept
{
    using RB = RubberBand::RubberBandStretcher;
    // Mixed transients: the default crisp handling resets phase often enough
    // on steady tones to pull a held 440 Hz off by over 1 %. The short window
    // keeps a beat's attack from being smeared ahead of it.
    return RB::OptionProcessRealTime | RB::OptionThreadingNever | RB::OptionEngineFaster | RB::OptionTransientsMixed
        | RB::OptionWindowShort;
}

StretcherSpare::Settings RubberBandKit::settingsFor(unsigned int channels, float sampleRate, float minFactor) const
{
    StretcherSpare::Settings settings;
    settings.rate = static_cast<std::size_t>(std::lround(sampleRate));
    settings.channels = channels;
    settings.options = engineOptions();
    settings.initialPitch = std::max(static_cast<double>(m_initialPitch), static_cast<double>(minFactor));
    settings.minFactor = minFactor;
    return settings;
}

int RubberBandKit::createEngine(unsigned int channels, float sampleRate, float minFactor)
{
    destroyInstance();
    if (!(sampleRate >= kLowestRate && sampleRate <= kHighestRate))
        return kBadRate;
    if (channels == 0 || channels > 8)
        return kBadChannels;
    m_settings = settingsFor(channels, sampleRate, minFactor);
    if (const std::shared_ptr<StretcherSpare> spare = m_spare.lock())
        m_engine = spare->take(m_settings);
    m_fromSpare = m_engine != nullptr;
    if (!m_fromSpare && !buildEngine())
        return kNoEngine;
    m_stretcher = m_engine->stretcher.get();
    m_engine->logger->setTarget(&m_log);
    m_channels = channels;
    m_minFactor = minFactor > 0.0f ? minFactor : 0.05f;
    m_zeros.assign(kMaxBlockFrames, 0.0f);
    m_scratch.assign(static_cast<std::size_t>(channels) * kMaxBlockFrames, 0.0f);
    m_zeroPointers.assign(channels, m_zeros.data());
    m_scratchPointers.resize(channels);
    for (unsigned int c = 0; c < channels; ++c)
        m_scratchPointers[c] = m_scratch.data() + static_cast<std::size_t>(c) * kMaxBlockFrames;
    // A spare engine was prepared when it was built.
    if (!m_fromSpare)
        prepareForEveryRatio();
    return 0;
}

bool RubberBandKit::buildEngine()
{
    using RB = RubberBand::RubberBandStretcher;
    try {
        auto engine = std::make_unique<RubberBandEngine>();
        // The stretcher logs from its constructor on.
        engine->logger->setTarget(&m_log);
        engine->stretcher = std::make_unique<RB>(
            m_settings.rate, m_settings.channels, engine->logger, m_settings.options, 1.0, m_settings.initialPitch);
        // Rubber Band sizes its output ring from the largest process call
        // (and the window), times the time ratio: feeding it in short pieces
        // keeps the ring that the widest ratio needs small enough to
        // allocate here.
        engine->stretcher->setMaxProcessSize(kProcessFrames);
        m_engine = std::move(engine);
    } catch (...) {
        return false;
    }
    return true;
}

void RubberBandKit::padAhead()
{
    // The first block's start pad goes in now, off the audio thread: at a
    // pitch other than 1 the engine's resampler sets itself up in it.
    if (m_initialPitch == 1.0f)
        return;
    feedSilence(static_cast<std::int32_t>(m_stretcher->getPreferredStartPad()));
    m_paddedAhead = true;
}

void RubberBandKit::runSilence(int blocks, std::int32_t frames)
{
    for (int i = 0; i < blocks; ++i) {
        feedSilence(frames);
        while (m_stretcher->available() > 0) {
            const std::size_t n = std::min<std::size_t>(
                static_cast<std::size_t>(m_stretcher->available()), static_cast<std::size_t>(kMaxBlockFrames));
            if (m_stretcher->retrieve(m_scratchPointers.data(), n) == 0)
                break;
        }
    }
}

void RubberBandKit::prepareForEveryRatio()
{
    // Rubber Band sizes its windows, transforms and rings for the ratio and
    // pitch as they are set, growing them (never shrinking) the first time
    // one needs more. Setting every ratio the deck can reach, in steps finer
    // than the engine's size breakpoints, leaves nothing to grow while the
    // deck plays, without running audio through it: the rings are allocated
    // but their pages are only touched when a slow tempo fills them.
    // A transform sets itself up the first time it runs: where the window
    // changes (its start pad and delay follow it), a short run follows.
    std::size_t pad = 0;
    std::size_t delay = 0;
    const auto setRatio = [&](double ratio) {
        m_stretcher->setTimeRatio(ratio);
        if (m_stretcher->getPreferredStartPad() == pad && m_stretcher->getStartDelay() == delay)
            return;
        pad = m_stretcher->getPreferredStartPad();
        delay = m_stretcher->getStartDelay();
        runSilence(1, kProcessFrames);
    };
    for (double ratio = kLowestPreparedRatio; ratio < kMaxTimeRatio; ratio *= kPreparedRatioStep)
        setRatio(ratio);
    setRatio(kMaxTimeRatio);
    setRatio(1.0);
    if (m_initialPitch != 1.0f) {
        // A restart sets the resampler up again from its other, idle
        // state; a brief detour through a neighbouring pitch gives that
        // state a buffer the restart can copy instead of allocating one.
        const double pitch = m_stretcher->getPitchScale();
        m_stretcher->setPitchScale(pitch * 1.001);
        runSilence(1, kProcessFrames);
        m_stretcher->setPitchScale(pitch);
        runSilence(1, kProcessFrames);
    }
}

void RubberBandKit::destroyInstance()
{
    m_engine.reset();
    m_stretcher = nullptr;
    m_fromSpare = false;
    m_transients = Transients::Built;
    m_paddedAhead = false;
    m_channels = 0;
    m_pendingInput = nullptr;
    m_pendingFrames = 0;
    m_delayLeft = 0;
    m_consumed = 0;
    m_outputDue = 0.0;
    m_outputGiven = 0.0;
}

void RubberBandKit::resetInstance()
{
    if (!m_stretcher)
        return;
    // A new instance padded ahead has taken nothing else since.
    if (!m_paddedAhead)
        m_stretcher->reset();
    // The engine resets the phases of its first chunk to the input's, but
    // with mixed transients not in the musical band (150 Hz to 1 kHz): there
    // they carry on from what it held before (the audio before a jump, or
    // nothing in a new engine), and a steady tone at a ratio other than 1
    // would play several decibels low until the next transient. The restart
    // is taken as after silence (followLevel): whatever comes first goes in
    // with crisp transients until it has been through a window, which makes
    // that reset whole, also where the restart lands on quiet before the
    // sound; a reset engine then plays what a new one plays.
    setTransients(Transients::Smooth);
    m_crispFramesLeft = 0;
    m_quietFrames = m_silentFrames = scaledToRate(kQuietFrames);
    m_pendingInput = nullptr;
    m_pendingFrames = 0;
    m_delayLeft = 0;
    m_consumed = 0;
    m_outputDue = -kCushionFrames;
    m_outputGiven = 0.0;
    m_fedNext = m_fedCount = 0;
}

RubberBandKit::Level RubberBandKit::pendingInputLevel() const
{
    Level level = Level::Silent;
    for (unsigned int c = 0; c < m_channels; ++c) {
        const float* const x = m_pendingInput[c];
        for (std::int32_t i = 0; i < m_pendingFrames; ++i) {
            const float magnitude = std::fabs(x[i]);
            if (magnitude > kQuietLevel)
                return Level::Sound;
            if (magnitude > kSilenceLevel)
                level = Level::Faint;
        }
    }
    return level;
}

void RubberBandKit::setTransients(Transients transients)
{
    if (transients == m_transients)
        return;
    m_transients = transients;
    using RB = RubberBand::RubberBandStretcher;
    const RB::Options mask = RB::OptionTransientsCrisp | RB::OptionTransientsMixed | RB::OptionTransientsSmooth;
    m_stretcher->setTransientsOption(transients == Transients::Smooth ? RB::OptionTransientsSmooth
            : transients == Transients::Crisp                         ? RB::OptionTransientsCrisp
                                                                      : (m_settings.options & mask));
}

void RubberBandKit::followLevel(Level level)
{
    // Quiet input leaves the engine nothing in the musical band to carry on
    // into what rises out of it, as after a reset: with the mixed transients
    // the engine is built with, a tone after a gap, after faint noise or
    // after hiss played 1 to 6.5 dB low for as long as it lasted. So after a
    // window of quiet the engine goes on with smooth transients (noise then
    // sets off no transient whose hold-off would hide an onset), and what
    // rises out of it (sound out of quiet, or faint input out of silence)
    // goes in with crisp ones, which reset every phase at its onset, until
    // a window of input after its first block has been through. Each is set
    // before its block goes in, so the engine analyses the block so.
    const std::int32_t window = scaledToRate(kQuietFrames);
    const bool rise = level == Level::Sound
        ? m_quietFrames > 0 && (m_transients != Transients::Built || m_quietFrames >= window)
        : level == Level::Faint && m_silentFrames >= window;
    // Counted up to the window only: a long silence overflows nothing.
    m_quietFrames = level == Level::Sound ? 0 : std::min(window, m_quietFrames + m_pendingFrames);
    m_silentFrames = level == Level::Silent ? std::min(window, m_silentFrames + m_pendingFrames) : 0;
    if (rise) {
        setTransients(Transients::Crisp);
        m_crispFramesLeft = scaledToRate(kCrispFramesAfterSound) + m_pendingFrames;
    } else if (m_transients == Transients::Built && m_quietFrames >= window) {
        setTransients(Transients::Smooth);
    }
}

void RubberBandKit::endCrispOnset()
{
    // Once the onset's window has gone in and the engine has given output:
    // smooth transients while the input is still quiet, else those it was
    // built with.
    if (m_transients != Transients::Crisp)
        return;
    m_crispFramesLeft = std::max(0, m_crispFramesLeft - m_pendingFrames);
    if (m_crispFramesLeft > 0 || m_stretcher->available() <= 0)
        return;
    setTransients(m_quietFrames == 0 ? Transients::Built : Transients::Smooth);
}

std::int32_t RubberBandKit::scaledToRate(std::int32_t framesAt44k) const
{
    // The engine's window grows with the rate.
    return static_cast<std::int32_t>(
        std::lround(framesAt44k * std::max(1.0, static_cast<double>(m_settings.rate) / 44100.0)));
}

void RubberBandKit::setStretchAndPitch(float& pitch, bool, float stretch)
{
    if (!m_stretcher)
        return;
    const double ratio = std::clamp(static_cast<double>(stretch), static_cast<double>(m_minFactor), kMaxTimeRatio);
    const double scale = std::max(static_cast<double>(pitch), static_cast<double>(m_minFactor));
    if (m_stretcher->getTimeRatio() != ratio)
        m_stretcher->setTimeRatio(ratio);
    if (m_stretcher->getPitchScale() != scale)
        m_stretcher->setPitchScale(scale);
}

std::int32_t RubberBandKit::required() const
{
    if (!m_stretcher)
        return 0;
    return static_cast<std::int32_t>(
        std::min<std::size_t>(m_stretcher->getSamplesRequired(), static_cast<std::size_t>(kMaxBlockFrames)));
}

std::int32_t RubberBandKit::firstBlockFramesNeeded()
{
    // Enough for the cushion and a block of output at any ratio.
    return kMaxBlockFrames;
}

void RubberBandKit::feedSilence(std::int32_t frames)
{
    feed(m_zeroPointers.data(), frames, false);
}

void RubberBandKit::feed(const float* const* input, std::int32_t frames, bool offset)
{
    const float* pieces[8];
    for (std::int32_t done = 0; done < frames;) {
        const std::int32_t n = std::min(frames - done, kProcessFrames);
        for (unsigned int c = 0; c < m_channels; ++c)
            pieces[c] = input[c] + (offset ? done : 0);
        m_stretcher->process(pieces, static_cast<std::size_t>(n), false);
        done += n;
    }
}

std::int32_t RubberBandKit::processFirstBlock(
    const float* const* input, std::int32_t frames, float* const* output, std::int32_t capacity)
{
    beginFirstBlock(input, frames);
    return finishFirstBlock(output, capacity);
}

void RubberBandKit::beginFirstBlock(const float* const* input, std::int32_t frames)
{
    m_firstInput = input;
    m_firstFrames = frames;
    m_firstDone = 0;
    m_firstPadded = false;
    m_firstFailed = false;
}

bool RubberBandKit::stepFirstBlock()
{
    if (!m_stretcher || m_firstFailed)
        return true;
    if (!m_firstPadded) {
        m_firstPadded = true;
        const bool pad = !m_paddedAhead;
        if (pad)
            feedSilence(static_cast<std::int32_t>(m_stretcher->getPreferredStartPad()));
        m_paddedAhead = false;
        m_delayLeft = static_cast<std::int32_t>(m_stretcher->getStartDelay());
        if (pad)
            return m_firstDone >= m_firstFrames;
    }
    // The first block goes in in pieces the engine accepts at once.
    const std::int32_t stepEnd = std::min(m_firstFrames, m_firstDone + kFirstBlockStepFrames);
    while (m_firstDone < stepEnd) {
        const std::int32_t want = std::max<std::int32_t>(required(), 1);
        const std::int32_t n = std::min(want, stepEnd - m_firstDone);
        const float* pieces[8];
        for (unsigned int c = 0; c < m_channels; ++c)
            pieces[c] = m_firstInput[c] + m_firstDone;
        if (startBlock(pieces, n) != 0 || processBlockStep() != 0) {
            m_firstFailed = true;
            return true;
        }
        m_firstDone += n;
    }
    return m_firstDone >= m_firstFrames;
}

std::int32_t RubberBandKit::finishFirstBlock(float* const* output, std::int32_t capacity)
{
    if (!m_stretcher)
        return 0;
    while (!stepFirstBlock()) { }
    if (m_firstFailed)
        return 0;
    return collectBlockOutput(output, capacity);
}

std::int32_t RubberBandKit::nextBlockFramesNeeded()
{
    // Pitched up, the engine resamples ahead of its window and may ask for a
    // frame or two at a time; the reader's drift correction, spread over a
    // block, would swing on such blocks (it is spread over at least
    // driftCorrectionFrames as well). The engine takes more than it
    // asks for and keeps it. Not even when it asks for none: the pacing
    // then holds output back until input arrives, and a deck pitched up and
    // played fast fell silent waiting for it.
    if (!m_stretcher)
        return 0;
    return std::max(required(), kMinBlockFrames);
}

int RubberBandKit::startBlock(const float* const* input, std::int32_t frames)
{
    if (!m_stretcher)
        return kNoEngine;
    if (frames < 0 || frames > kMaxBlockFrames)
        return kBadBlock;
    m_pendingInput = input;
    m_pendingFrames = frames;
    return 0;
}

int RubberBandKit::processBlockStep()
{
    if (!m_stretcher)
        return kNoEngine;
    if (m_pendingInput && m_pendingFrames > 0) {
        followLevel(pendingInputLevel());
        feed(m_pendingInput, m_pendingFrames, true);
        const double ratio = m_stretcher->getTimeRatio();
        m_consumed += m_pendingFrames;
        m_outputDue += m_pendingFrames * ratio;
        m_fed[m_fedNext] = { m_pendingFrames, ratio };
        m_fedNext = (m_fedNext + 1) % kFedBlocks;
        m_fedCount = std::min(m_fedCount + 1, kFedBlocks);
        endCrispOnset();
    }
    m_pendingInput = nullptr;
    m_pendingFrames = 0;
    return 0;
}

std::int32_t RubberBandKit::collectBlockOutput(float* const* output, std::int32_t capacity)
{
    if (!m_stretcher || capacity <= 0)
        return 0;
    while (m_delayLeft > 0) {
        const int available = m_stretcher->available();
        if (available <= 0)
            return 0;
        const std::size_t n = static_cast<std::size_t>(std::min({ m_delayLeft, available, kMaxBlockFrames }));
        const std::size_t got = m_stretcher->retrieve(m_scratchPointers.data(), n);
        m_delayLeft -= static_cast<std::int32_t>(got);
        if (got == 0)
            return 0;
    }
    const int available = m_stretcher->available();
    const double due = std::floor(m_outputDue - m_outputGiven);
    if (available <= 0 || due < 1.0)
        return 0;
    const std::size_t n = static_cast<std::size_t>(
        std::min<double>({ static_cast<double>(available), static_cast<double>(capacity), due }));
    const std::size_t got = m_stretcher->retrieve(output, n);
    m_outputGiven += static_cast<double>(got);
    return static_cast<std::int32_t>(got);
}

double RubberBandKit::appliedTimeRatio() const
{
    return m_stretcher ? m_stretcher->getTimeRatio() : 1.0;
}

double RubberBandKit::appliedPitchScale() const
{
    return m_stretcher ? m_stretcher->getPitchScale() : 1.0;
}

std::int32_t RubberBandKit::playedInputPosition() const
{
    // Output owed for the input so far and not handed out yet, walked back
    // into input frames block by block.
    double owed = m_outputDue + kCushionFrames - m_outputGiven;
    double position = static_cast<double>(m_consumed);
    std::size_t slot = m_fedNext;
    for (std::size_t i = 0; i < m_fedCount && owed > 0.0; ++i) {
        slot = (slot + kFedBlocks - 1) % kFedBlocks;
        const FedBlock& b = m_fed[slot];
        const double out = b.frames * b.ratio;
        if (owed >= out) {
            owed -= out;
            position -= b.frames;
        } else {
            position -= b.ratio > 0.0 ? owed / b.ratio : 0.0;
            owed = 0.0;
        }
    }
    return static_cast<std::int32_t>(std::max(0.0, std::trunc(position)));
}
