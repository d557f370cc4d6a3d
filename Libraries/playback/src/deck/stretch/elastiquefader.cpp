#include "playback/deck/stretch/elastiquefader.h"

#include <QLoggingCategory>

#include <algorithm>

namespace
{
Q_LOGGING_CATEGORY(lcFader, "ulvo.vantor.engine")
} // namespace

ElastiqueFader::ElastiqueFader(
    const std::shared_ptr<ElastiqueSampleProvider>& provider, int mode, std::unique_ptr<StretchKit> kit)
    : m_provider(provider)
    , m_streamer(std::make_shared<ElastiqueStreamer>(provider, 2 - mode, std::move(kit)))
    , m_version(2 - mode)
    , m_channelCount(std::max(1u, provider->numberOfChannels()))
    , m_frameA(m_channelCount, 0.0f)
    , m_frameB(m_channelCount, 0.0f)
    , m_lastFrame(m_channelCount, 0.0f)
    , m_sourceFrame(std::max(m_channelCount, MaxSourceChannels), 0.0f)
    , m_rings(m_channelCount)
{
    m_logStreamer.store(m_streamer.get());
}

bool ElastiqueFader::setSystemSampleRate(double rate)
{
    m_systemSampleRate = rate;
    // Unprimed: the first stretched read restarts where the deck is, once
    // that audio is loaded, and nothing is read here.
    m_rateUsable = m_streamer->setSystemSampleRate(rate, false);
    m_sampleRateRatio = rate > 0.0 ? m_provider->sampleRate() / rate : 1.0;
    m_streamer->foreseeJump(toStreamer(m_foreseenJump));
    // A rate the stretcher refused plays unstretched; the wanted side comes
    // back with a rate it takes.
    if (!m_rateUsable) {
        m_forcedUnstretched = m_forcedUnstretched && m_state == State::Unstretched;
        forceUnstretched(true);
    }
    return m_rateUsable;
}

void ElastiqueFader::setPrimer(std::shared_ptr<StretchPrimer> primer)
{
    m_primer = std::move(primer);
    m_streamer->setPrimer(m_primer);
}

void ElastiqueFader::setPacer(std::shared_ptr<StretchPacer> pacer)
{
    m_pacer = std::move(pacer);
    m_streamer->setPacer(m_pacer);
}

void ElastiqueFader::foreseeJump(double position) noexcept
{
    m_foreseenJump = position;
    m_streamer->foreseeJump(toStreamer(position));
}

void ElastiqueFader::handOver() noexcept
{
    m_streamer->foreseeJump(toStreamer(m_foreseenJump));
}

void ElastiqueFader::prepareJumpPriming()
{
    // The streamer the idle side may touch (see drainStretchLog).
    if (ElastiqueStreamer* const streamer = m_logStreamer.load())
        (void)streamer->prepareTwin();
}

void ElastiqueFader::render(double position, unsigned int channels, float* out)
{
    switch (m_state) {
    case State::Unstretched:
        return renderUnstretched(position, channels, out);
    case State::Stretched:
        return renderStretched(position, channels, out);
    case State::FadingBetweenPositionsUnstretched:
        return renderFadingBetweenPositionsUnstretched(position, channels, out);
    case State::FadingBetweenPositions:
        return renderFadingBetweenPositions(position, channels, out);
    case State::FadingToStretched:
        return renderFadingToStretched(position, channels, out);
    case State::FadingToUnstretched:
        return renderFadingToUnstretched(position, channels, out);
    case State::ContinuousFadingToUnstretched:
        return renderContinuousFadingToUnstretched(position, channels, out);
    }
}

void ElastiqueFader::enter(State state, double position, unsigned int channels, float* out)
{
    m_state = state;
    render(position, channels, out);
}

void ElastiqueFader::readStretched(double position, unsigned int channels, float* buffer)
{
    if (!m_rateUsable) {
        std::fill(buffer, buffer + channels, 0.0f);
        return;
    }
    m_streamer->readOneSample(position * m_systemSampleRate / m_provider->sampleRate(), channels, buffer);
}

void ElastiqueFader::mix(
    const float* fadingIn, const float* fadingOut, unsigned int channels, float* out) const noexcept
{
    const double p = m_fadeProgress;
    for (unsigned int c = 0; c < channels; ++c)
        out[c]
            = static_cast<float>(static_cast<double>(fadingIn[c]) * p + static_cast<double>(fadingOut[c]) * (1.0 - p));
}

void ElastiqueFader::mixWithRings(const float* fadingIn, unsigned int channels, float* out) noexcept
{
    const double p = m_fadeProgress;
    for (unsigned int c = 0; c < m_channelCount; ++c) {
        const float old = m_rings[c].pop();
        if (c < channels)
            out[c] = static_cast<float>(static_cast<double>(fadingIn[c]) * p + static_cast<double>(old) * (1.0 - p));
    }
}

void ElastiqueFader::clearFadeBuffers() noexcept
{
    m_fadeProgress = 1.0;
    for (FadeRing& ring : m_rings)
        ring.clear();
}

void ElastiqueFader::prepareFadeBuffer(bool stretchedSide)
{
    clearFadeBuffers();
    for (std::size_t k = 0; k < FadeRing::Capacity; ++k) {
        const double q
            = (m_sampleRateRatio + static_cast<double>(k)) * m_appliedSpeed * m_sampleRateRatio + m_previousPosition;
        if (stretchedSide)
            readStretched(q, m_channelCount, m_frameB.data());
        else
            readUnstretched(q, m_channelCount, m_frameB.data());
        for (unsigned int c = 0; c < m_channelCount; ++c)
            m_rings[c].push(m_frameB[c]);
    }
    m_fadeIncrement = 1.0 / static_cast<double>(m_rings[0].size());
}

void ElastiqueFader::renderUnstretched(double position, unsigned int channels, float* out)
{
    m_fadeToUnstretchedRequested = false;
    m_continuousFadeRequested = false;
    updateStretchAndPitch();
    if (m_jumpFadeRequested) {
        if (m_rings[0].empty())
            prepareFadeBuffer(false);
        m_fadeProgress = 0.0;
        m_jumpTarget = position;
        m_jumpFadeRequested = false;
        ++m_fades;
        enter(State::FadingBetweenPositionsUnstretched, position, channels, out);
    } else if (m_fadeToStretchedRequested && m_rateUsable && !m_rateChangePending) {
        ++m_fades;
        enter(State::FadingToStretched, position, channels, out);
        m_fadeToStretchedRequested = false;
        m_jumpFadeRequested = false;
    } else {
        readUnstretched(position, channels, out);
    }
}

void ElastiqueFader::renderStretched(double position, unsigned int channels, float* out)
{
    if (m_continuousFadeRequested) {
        m_continuousFadeRequested = false;
        m_continuousPosition = m_previousPosition;
        m_state = State::ContinuousFadingToUnstretched;
        ++m_fades;
        if (position == m_previousPosition) {
            std::copy(m_lastFrame.begin(), m_lastFrame.begin() + channels, out);
            return;
        }
    } else if (position == m_previousPosition) {
        std::copy(m_lastFrame.begin(), m_lastFrame.begin() + channels, out);
        return;
    }
    updateStretchAndPitch();
    if (m_jumpFadeRequested) {
        if (m_rings[0].empty())
            prepareFadeBuffer(true);
        m_fadeProgress = 0.0;
        m_jumpTarget = position;
        m_jumpFadeRequested = false;
        ++m_fades;
        enter(State::FadingBetweenPositions, position, channels, out);
    } else if (m_fadeToUnstretchedRequested) {
        ++m_fades;
        enter(State::FadingToUnstretched, position, channels, out);
        m_fadeToUnstretchedRequested = false;
    } else {
        // A continuous fade chosen above renders from the next frame on.
        m_fadeToStretchedRequested = false;
        readStretched(position, channels, out);
    }
}

void ElastiqueFader::renderFadingBetweenPositionsUnstretched(double position, unsigned int channels, float* out)
{
    if (m_rings[0].empty() || m_fadeProgress >= 1.0) {
        m_fadeProgress = 0.0;
        m_stretched = false;
        return enter(State::Unstretched, position, channels, out);
    }
    m_fadeProgress += m_fadeIncrement;
    readUnstretched(position, channels, m_frameB.data());
    mixWithRings(m_frameB.data(), channels, out);
}

void ElastiqueFader::renderFadingBetweenPositions(double position, unsigned int channels, float* out)
{
    const std::size_t n = m_rings[0].size();
    if (n == 0 || m_fadeProgress >= 1.0) {
        m_fadeProgress = 0.0;
        m_stretched = true;
        return enter(State::Stretched, position, channels, out);
    }
    const double q
        = (static_cast<double>(FadeRing::Capacity) - static_cast<double>(n)) * m_appliedSpeed * m_sampleRateRatio
        + m_jumpTarget;
    m_fadeProgress += m_fadeIncrement;
    readStretched(q, channels, m_frameB.data());
    mixWithRings(m_frameB.data(), channels, out);
}

void ElastiqueFader::renderFadingToStretched(double position, unsigned int channels, float* out)
{
    if (m_fadeProgress >= 1.0) {
        m_stretched = true;
        m_fadeProgress = 0.0;
        return enter(State::Stretched, position, channels, out);
    }
    m_fadeProgress += m_fadeIncrement;
    readUnstretched(position, channels, m_frameA.data());
    readStretched(position, channels, m_frameB.data());
    mix(m_frameB.data(), m_frameA.data(), channels, out);
}

void ElastiqueFader::renderFadingToUnstretched(double position, unsigned int channels, float* out)
{
    m_fadeProgress += m_fadeIncrement;
    if (m_fadeProgress >= 1.0) {
        m_fadeProgress = 0.0;
        m_stretched = false;
        enter(State::Unstretched, position, channels, out);
        m_continuousFadeRequested = false;
        return;
    }
    readStretched(position, channels, m_frameA.data());
    readUnstretched(position, channels, m_frameB.data());
    mix(m_frameB.data(), m_frameA.data(), channels, out);
}

void ElastiqueFader::renderContinuousFadingToUnstretched(double position, unsigned int channels, float* out)
{
    m_continuousFadeRequested = false;
    m_fadeProgress += m_fadeIncrement;
    if (m_fadeProgress >= 1.0) {
        m_fadeProgress = 0.0;
        m_stretched = false;
        return enter(State::Unstretched, position, channels, out);
    }
    m_continuousPosition += m_appliedSpeed * m_sampleRateRatio;
    readStretched(m_continuousPosition, channels, m_frameA.data());
    readUnstretched(position, channels, m_frameB.data());
    mix(m_frameB.data(), m_frameA.data(), channels, out);
}

void ElastiqueFader::setDirection(ulvoDj::PlayDirection direction, double position, bool first, bool second)
{
    if (!first && !second) {
        prepareFadeBuffer(m_stretched);
        m_jumpFadeRequested = true;
    }
    m_provider->setDirection(direction, position);
}

void ElastiqueFader::forceUnstretched(bool on)
{
    clearFadeBuffers();
    if (on) {
        m_fadeProgress = 0.0;
        if (!m_forcedUnstretched)
            m_savedState = m_state;
        m_forcedUnstretched = true;
        m_stretched = false;
        m_state = State::Unstretched;
    } else {
        m_forcedUnstretched = false;
        m_stretched = true;
        m_fadeProgress = 0.0;
        m_state = m_rateUsable ? m_savedState : State::Unstretched;
    }
}

std::unique_ptr<ElastiqueFader::RateChange> ElastiqueFader::prepareRateChange(
    double rate, std::unique_ptr<StretchKit> kit) const
{
    auto change = std::make_unique<RateChange>();
    change->rate = rate;
    // Built at the fader's pitch, so the swap reconfigures nothing.
    change->pitch = m_idlePitch.load(std::memory_order_relaxed);
    change->streamer = std::make_shared<ElastiqueStreamer>(m_provider, m_version, std::move(kit), m_primer);
    change->streamer->setPacer(m_pacer);
    change->streamer->setPitch(change->pitch);
    change->usable = change->streamer->setSystemSampleRate(rate, false);
    return change;
}

std::unique_ptr<ElastiqueFader::RateChange> ElastiqueFader::preparePitchChange(
    double pitch, double rate, std::unique_ptr<StretchKit> kit) const
{
    auto change = std::make_unique<RateChange>();
    change->rate = rate;
    change->pitch = pitch;
    change->streamer = std::make_shared<ElastiqueStreamer>(m_provider, m_version, std::move(kit), m_primer);
    change->streamer->setPacer(m_pacer);
    change->streamer->setPitch(pitch);
    change->usable = change->streamer->setSystemSampleRate(rate, false);
    return change;
}

bool ElastiqueFader::applyPitchChange(RateChange& change) noexcept
{
    if (!change.streamer || change.rate != m_systemSampleRate)
        return false;
    // The old stretcher's next frames fade out into the new one's.
    if (m_stretched && m_rateUsable && !m_rings.empty()) {
        prepareFadeBuffer(true);
        m_jumpFadeRequested = true;
    }
    std::swap(m_streamer, change.streamer);
    m_retiredAudioWaits.fetch_add(change.streamer ? change.streamer->audioWaits() : 0, std::memory_order_relaxed);
    m_logStreamer.store(m_streamer.get());
    m_pitch = change.pitch;
    m_idlePitch.store(m_pitch, std::memory_order_relaxed);
    m_streamer->setPitch(m_pitch);
    m_streamer->setSpeed(m_appliedSpeedLock ? 1.0 : m_appliedSpeed);
    handOver();
    m_rateUsable = change.usable;
    if (!m_rateUsable)
        forceUnstretched(true);
    return true;
}

void ElastiqueFader::beginRateChange(double rate) noexcept
{
    if (rate > 0.0)
        m_pendingRate.store(rate, std::memory_order_release);
    if (m_rateChangePending)
        return;
    m_rateChangePending = true;
    m_stretchedBeforeRateChange = m_state != State::Unstretched || m_stretched;
    m_forcedUnstretched = m_forcedUnstretched && m_state == State::Unstretched;
    forceUnstretched(true);
}

void ElastiqueFader::applyRateChange(RateChange& change) noexcept
{
    // Swapped in while stretched: the old stretcher's next frames fade out
    // into the new one's, as for a key change, instead of a hard cut.
    if (!m_rateChangePending && m_stretched && m_rateUsable && change.usable && !m_rings.empty()) {
        prepareFadeBuffer(true);
        m_jumpFadeRequested = true;
    }
    std::swap(m_streamer, change.streamer);
    m_retiredAudioWaits.fetch_add(change.streamer ? change.streamer->audioWaits() : 0, std::memory_order_relaxed);
    m_logStreamer.store(m_streamer.get());
    m_streamer->setPitch(m_pitch);
    m_streamer->setSpeed(m_appliedSpeedLock ? 1.0 : m_appliedSpeed);
    m_systemSampleRate = change.rate;
    if (m_pendingRate.load(std::memory_order_relaxed) == change.rate)
        m_pendingRate.store(0.0, std::memory_order_release);
    m_rateUsable = change.usable;
    m_sampleRateRatio = change.rate > 0.0 ? m_provider->sampleRate() / change.rate : 1.0;
    handOver();
    const bool restore = m_rateChangePending && m_stretchedBeforeRateChange;
    m_rateChangePending = false;
    if (restore && m_rateUsable)
        forceUnstretched(false);
}

long ElastiqueFader::audioWaits() const noexcept
{
    const ElastiqueStreamer* streamer = m_logStreamer.load();
    return m_retiredAudioWaits.load(std::memory_order_relaxed) + (streamer ? streamer->audioWaits() : 0);
}

std::size_t ElastiqueFader::drainStretchLog()
{
    ElastiqueStreamer* streamer = m_logStreamer.load();
    if (!streamer)
        return 0;
    return streamer->drainLog(&ElastiqueFader::logStretcherEntry);
}

void ElastiqueFader::logStretcherEntry(const StretchLog::Entry& e)
{
    const QString text = QString::fromUtf8(e.text.data());
    if (e.valueCount >= 2)
        qCInfo(lcFader).noquote() << "Stretcher:" << text << e.values[0] << e.values[1];
    else if (e.valueCount == 1)
        qCInfo(lcFader).noquote() << "Stretcher:" << text << e.values[0];
    else
        qCInfo(lcFader).noquote() << "Stretcher:" << text;
}
