#pragma once
// The zone player: plays one track to the separate zone output, on its own
// and at the track's own speed (resampled by a fixed step, not stretched).
// Its controller queues PlayPause, Deactivate and Load events on the player's
// event manager; they are handled at the start of the player's next block.
// Every start and pause is faded over one block; the end of a track is told
// once, on the idle side, through TrackEnded, and does not stop playback.
//
// Sources reach the audio thread inside events and leave it inside them, so
// no source is released on the audio thread.

#include "playback/deck/events/event.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/dsp/dsp.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class DirectAccessSource;

namespace ZonePlayerEvents
{
class PlayState : public Event
{
public:
    bool playState = false;
};
// Toggles playback; carries the state it set.
class PlayPause : public PlayState
{
public:
    // A fade around a track swap: the controller leaves its play state alone.
    bool keepPlayState = false;
    // What the player does: toggle (the interface's button), or pause or play
    // whatever it does now (a swap's fades, so an event queued between them,
    // such as a late Deactivate, cannot turn them around).
    enum class Target { Toggle, Pause, Play };
    Target target = Target::Toggle;
};
// Stops playback; carries false.
class Deactivate : public PlayState
{
};
// Carries the new source in, the previous one out (released with the event).
class Load : public Event
{
public:
    explicit Load(std::shared_ptr<DirectAccessSource> source)
        : newSource(std::move(source))
    {
    }
    std::shared_ptr<DirectAccessSource> newSource;
    std::shared_ptr<DirectAccessSource> previousSource;
};
class TrackEnded : public Event
{
};
// Passed between the controller's own handlers.
class PrepareLoad : public Event
{
public:
    explicit PrepareLoad(std::shared_ptr<DirectAccessSource> loaded)
        : source(std::move(loaded))
    {
    }
    std::shared_ptr<DirectAccessSource> source;
};
} // namespace ZonePlayerEvents

// The loaded track and the read position in it. Read on the audio thread;
// the idle side reads only the published end state.
class ZonePlayerTrackSlot
{
public:
    static constexpr unsigned int kMaxChannels = 8;

    ZonePlayerTrackSlot();

    void loadNewSource(const std::shared_ptr<DirectAccessSource>& source);
    void setSampleRate(const double& rate) noexcept;
    void calculatePositionIncrement() noexcept;
    double sampleRate() const noexcept { return m_sampleRate; }
    double positionIncrement() const noexcept { return m_increment; }
    double currentTrackPosition() const noexcept { return m_position; }
    std::int64_t trackLength() const noexcept { return m_length.load(std::memory_order_relaxed); }
    const std::shared_ptr<DirectAccessSource>& source() const noexcept { return m_source; }

    // Overwrites `out` with the frames from the position on and advances it.
    void read(float** out, unsigned int numChannels, unsigned int frames) noexcept;
    // Idle side: true exactly once per loaded track, once its end was reached.
    bool justFinishedPlayback() noexcept;
    bool isAtEnd() const noexcept { return m_position >= static_cast<double>(trackLength()); }
    bool readyForPlayback() const noexcept;

private:
    // The end state as one word: the load's generation, whether the track
    // has frames, whether the position reached its end.
    static constexpr std::uint32_t kAtEnd = 1u;
    static constexpr std::uint32_t kHasLength = 2u;
    static constexpr unsigned int kGenerationShift = 2;
    void publishEndState() noexcept;

    std::shared_ptr<DirectAccessSource> m_source;
    std::atomic<std::int64_t> m_length { 0 };
    double m_position = 0.0;
    std::array<float, kMaxChannels> m_frame {};
    // Audio side: counts the loads.
    std::uint32_t m_generation = 0;
    // Published by the audio thread after each load and read.
    std::atomic<std::uint32_t> m_endState { 0 };
    // Idle side: the load whose end was reported (none yet: not a generation
    // the shifted word can hold).
    std::uint32_t m_reportedGeneration = ~0u;
    double m_sampleRate = 44100.0;
    double m_increment = 1.0;
};

class ZonePlayer : public ulvo::Dsp
{
public:
    enum class Render : int { Paused, Playback, FadePaused, FadePlayback };

    explicit ZonePlayer(std::shared_ptr<EventManager> events);
    ~ZonePlayer() override;
    ZonePlayer(const ZonePlayer&) = delete;
    ZonePlayer& operator=(const ZonePlayer&) = delete;

    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    // Main thread: the manager's idle delivery, then TrackEnded once a track reached its end.
    void idle() override;
    void resync(long, double) override { }
    void repitch() override { }
    bool reset(qkStreamInfo* info) override;
    // While paused; a skipped block still applies the queued events.
    bool isSilentOnSilence() const noexcept override { return currentRender() == Render::Paused; }
    void silentStep(unsigned int) noexcept override { m_events->processAudioEvents(); }

    void setPlaying(bool playing) noexcept { m_playing.store(playing, std::memory_order_release); }
    bool isPlaying() const noexcept { return m_playing.load(std::memory_order_acquire); }
    ZonePlayerTrackSlot& getTrackSlot() noexcept { return m_slot; }
    const std::shared_ptr<EventManager>& eventManager() const noexcept { return m_events; }
    Render currentRender() const noexcept { return m_render.load(std::memory_order_acquire); }
    void switchAudioFunction(Render render) noexcept { m_render.store(render, std::memory_order_release); }

    unsigned int fadeLength(unsigned int frames) const noexcept;
    static void applyFade(
        float** channels, unsigned int numChannels, unsigned int frames, float gain, float step) noexcept;

private:
    void audioPaused(float** out, unsigned int numChannels, unsigned int frames) noexcept;
    void audioPlayback(float** out, unsigned int numChannels, unsigned int frames) noexcept;
    void audioFadePaused(float** out, unsigned int numChannels, unsigned int frames) noexcept;
    void audioFadePlayback(float** out, unsigned int numChannels, unsigned int frames) noexcept;

    void onDeactivate(ZonePlayerEvents::Deactivate* e);
    void onLoadTrack(ZonePlayerEvents::Load* e);
    void onPlayPause(ZonePlayerEvents::PlayPause* e);

    std::atomic<Render> m_render { Render::Paused };
    const std::shared_ptr<EventManager> m_events;
    std::atomic<bool> m_playing { false };
    std::shared_ptr<DirectAccessSource> m_source;
    ZonePlayerTrackSlot m_slot;
};
