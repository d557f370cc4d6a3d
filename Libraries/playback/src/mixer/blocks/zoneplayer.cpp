#include "playback/mixer/blocks/zoneplayer.h"

#include "playback/deck/source/directaccesssource.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <algorithm>
#include <cmath>

ZonePlayerTrackSlot::ZonePlayerTrackSlot() = default;

void ZonePlayerTrackSlot::loadNewSource(const std::shared_ptr<DirectAccessSource>& source)
{
    m_source = source;
    m_position = 0.0;
    m_length.store(m_source ? m_source->getTotalLength() : 0, std::memory_order_relaxed);
    // A new generation: the idle side cannot take the new track's state for
    // the old one's end, nor the old end for the new track's.
    m_generation = (m_generation + 1) & (~0u >> kGenerationShift);
    publishEndState();
    calculatePositionIncrement();
}

void ZonePlayerTrackSlot::publishEndState() noexcept
{
    const std::uint32_t state
        = (m_generation << kGenerationShift) | (trackLength() > 0 ? kHasLength : 0u) | (isAtEnd() ? kAtEnd : 0u);
    m_endState.store(state, std::memory_order_release);
}

void ZonePlayerTrackSlot::setSampleRate(const double& rate) noexcept
{
    if (!(rate > 0.0) || !std::isfinite(rate))
        return;
    m_sampleRate = rate;
    calculatePositionIncrement();
}

void ZonePlayerTrackSlot::calculatePositionIncrement() noexcept
{
    const double source = m_source ? m_source->sampleRate() : 0.0;
    // An empty source has no rate of its own: it advances by one.
    m_increment = source > 0.0 && std::isfinite(source) ? source / m_sampleRate : 1.0;
}

void ZonePlayerTrackSlot::read(float** out, unsigned int numChannels, unsigned int frames) noexcept
{
    const unsigned int channels = std::min(numChannels, kMaxChannels);
    for (unsigned int i = 0; i < frames; ++i) {
        if (m_source)
            m_source->readOneSample(m_position, std::max(channels, 2u), m_frame.data());
        else
            m_frame.fill(0.0f);
        for (unsigned int c = 0; c < channels; ++c)
            out[c][i] = m_frame[c];
        m_position += m_increment;
    }
    publishEndState();
}

bool ZonePlayerTrackSlot::justFinishedPlayback() noexcept
{
    const std::uint32_t state = m_endState.load(std::memory_order_acquire);
    if ((state & (kAtEnd | kHasLength)) != (kAtEnd | kHasLength))
        return false;
    const std::uint32_t generation = state >> kGenerationShift;
    if (generation == m_reportedGeneration)
        return false;
    m_reportedGeneration = generation;
    return true;
}

bool ZonePlayerTrackSlot::readyForPlayback() const noexcept
{
    return m_source && m_source->hasSource() && m_source->isPositionStreamed(static_cast<int>(m_position));
}

ZonePlayer::ZonePlayer(std::shared_ptr<EventManager> events)
    : m_events(events ? std::move(events) : std::make_shared<EventManager>())
    , m_source(std::make_shared<DirectAccessSource>(nullptr, false))
{
    m_slot.loadNewSource(m_source);
    m_events->subscribe(this, &ZonePlayer::onDeactivate, EventManager::Side::Audio);
    m_events->subscribe(this, &ZonePlayer::onLoadTrack, EventManager::Side::Audio);
    m_events->subscribe(this, &ZonePlayer::onPlayPause, EventManager::Side::Audio);
}

ZonePlayer::~ZonePlayer()
{
    m_events->unsubscribe(this, &ZonePlayer::onDeactivate, EventManager::Side::Audio);
    m_events->unsubscribe(this, &ZonePlayer::onLoadTrack, EventManager::Side::Audio);
    m_events->unsubscribe(this, &ZonePlayer::onPlayPause, EventManager::Side::Audio);
}

void ZonePlayer::audio(
    unsigned int, float**, unsigned int numOut, float** out, unsigned int frames, long&, long offset) noexcept
{
    m_events->processAudioEvents();
    if (!out || frames == 0)
        return;
    const unsigned int channels = std::min(numOut, ZonePlayerTrackSlot::kMaxChannels);
    float* to[ZonePlayerTrackSlot::kMaxChannels] = {};
    for (unsigned int c = 0; c < channels; ++c)
        to[c] = out[c] + offset;
    switch (currentRender()) {
    case Render::Paused:
        audioPaused(to, channels, frames);
        break;
    case Render::Playback:
        audioPlayback(to, channels, frames);
        break;
    case Render::FadePaused:
        audioFadePaused(to, channels, frames);
        break;
    case Render::FadePlayback:
        audioFadePlayback(to, channels, frames);
        break;
    }
}

void ZonePlayer::idle()
{
    m_events->idle();
    if (isPlaying() && m_slot.justFinishedPlayback()) {
        ZonePlayerEvents::TrackEnded ended;
        m_events->executeEventInIdle(ended);
    }
}

bool ZonePlayer::reset(qkStreamInfo* info)
{
    if (info)
        m_slot.setSampleRate(info->getSampleRate());
    return Dsp::reset(info);
}

unsigned int ZonePlayer::fadeLength(unsigned int frames) const noexcept
{
    const double limit = m_slot.sampleRate() / static_cast<double>(0.01f);
    return static_cast<unsigned int>(std::min(static_cast<double>(frames), std::floor(limit)));
}

void ZonePlayer::applyFade(
    float** channels, unsigned int numChannels, unsigned int frames, float gain, float step) noexcept
{
    float g = gain;
    for (unsigned int i = 0; i < frames; ++i) {
        for (unsigned int c = 0; c < numChannels; ++c)
            channels[c][i] *= g;
        g = std::clamp(g + step, 0.0f, 1.0f);
    }
}

void ZonePlayer::audioPaused(float**, unsigned int, unsigned int) noexcept { }

void ZonePlayer::audioPlayback(float** out, unsigned int numChannels, unsigned int frames) noexcept
{
    m_slot.read(out, numChannels, frames);
}

void ZonePlayer::audioFadePaused(float** out, unsigned int numChannels, unsigned int frames) noexcept
{
    const unsigned int n = std::max(1u, fadeLength(frames));
    m_slot.read(out, numChannels, n);
    // Past the fade the block stays silent.
    for (unsigned int c = 0; c < numChannels; ++c)
        std::fill(out[c] + n, out[c] + frames, 0.0f);
    applyFade(out, numChannels, frames, 1.0f, -1.0f / static_cast<float>(n));
    switchAudioFunction(Render::Paused);
}

void ZonePlayer::audioFadePlayback(float** out, unsigned int numChannels, unsigned int frames) noexcept
{
    if (!m_slot.readyForPlayback())
        return;
    const unsigned int n = std::max(1u, fadeLength(frames));
    m_slot.read(out, numChannels, frames);
    applyFade(out, numChannels, frames, 0.0f, 1.0f / static_cast<float>(n));
    switchAudioFunction(Render::Playback);
}

void ZonePlayer::onPlayPause(ZonePlayerEvents::PlayPause* e)
{
    const bool playing = isPlaying();
    using Target = ZonePlayerEvents::PlayPause::Target;
    const bool play = e->target == Target::Toggle ? !playing : e->target == Target::Play;
    if (play != playing) {
        switchAudioFunction(play ? Render::FadePlayback : Render::FadePaused);
        setPlaying(play);
    }
    e->playState = play;
}

void ZonePlayer::onDeactivate(ZonePlayerEvents::Deactivate* e)
{
    // A paused player stays silent: a fade-out would play a block of the track.
    if (isPlaying() || currentRender() != Render::Paused)
        switchAudioFunction(Render::FadePaused);
    setPlaying(false);
    e->playState = false;
}

void ZonePlayer::onLoadTrack(ZonePlayerEvents::Load* e)
{
    if (!e->newSource)
        return;
    e->previousSource = m_source;
    m_source = e->newSource;
    m_slot.loadNewSource(m_source);
}
