#pragma once
// Lets the stretch fader read any position from one stretch reader, which can
// only read on from where it stands: a position 10 frames or more from the
// reader's continuation restarts it there. Positions are virtual, in frames
// at the system sample rate.
//
// A jump foreseen (foreseeJump) is primed ahead on the reader's twin. An
// unforeseen one (and the first read) asks the primer for a restart at the
// target and, until it is back, plays the track unstretched from the
// target, as the fader's unstretched side reads it; the stretcher then
// fades in over it. With a primer that primes at once (none given) the
// restart plays at once, as it did when the audio thread primed it.
//
// Audio thread (setSystemSampleRate and setPrimer off it: they allocate and
// wait; prepareTwin is the idle side's).

#include "playback/deck/source/elastiquesampleprovider.h"
#include "playback/deck/stretch/elastiquereader.h"
#include "playback/deck/stretch/stretchprimer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace ulvoElastique
{
// One-time preparation of the stretch kit before any deck renders; Rubber
// Band needs none.
void initElastiqueDispatcher();
} // namespace ulvoElastique

class ElastiqueStreamer
{
public:
    static constexpr double RestartDistance = 10.0;
    // A restart reads this many frames at once, so it waits until they are
    // loaded (silence meanwhile) rather than keep silence it read too early.
    static constexpr double RestartFrames = 4096.0;
    // A restart taken after unstretched frames fades in over this many.
    static constexpr int kFallbackFadeFrames = 64;

    // Without a kit, Rubber Band's; without a primer, one that primes at once.
    ElastiqueStreamer(const std::shared_ptr<ElastiqueSampleProvider>& provider, ElastiqueReader::Version version,
        std::unique_ptr<StretchKit> kit = nullptr, std::shared_ptr<StretchPrimer> primer = nullptr);
    ElastiqueStreamer(const ElastiqueStreamer&) = delete;
    ElastiqueStreamer& operator=(const ElastiqueStreamer&) = delete;

    void readOneSample(double position, unsigned int channels, float* frame);
    bool needToJump(double position, double threshold) const noexcept;
    double diffOfCurrentReaderTo(double position) const noexcept;
    // Reaches the reader with the next read.
    void setSpeed(double speed) noexcept { m_speed = speed; }
    void setPitch(double pitch) noexcept { m_reader->setPitch(pitch); }
    void setForceBasicMode(bool) noexcept { }
    // Off the audio thread, before the streamer plays: the primer the
    // engine's decks share.
    void setPrimer(std::shared_ptr<StretchPrimer> primer) { m_reader->setPrimer(std::move(primer)); }
    // Off the audio thread, before the streamer plays: the engine's pacer.
    void setPacer(std::shared_ptr<StretchPacer> pacer) noexcept { m_reader->setPacer(std::move(pacer)); }
    void foreseeJump(double position) noexcept { m_reader->foreseeJump(position); }
    // Idle side: the reader's twin, once.
    bool prepareTwin() { return m_reader->prepareTwin(); }
    // False (warned) for a rate the kit cannot run: reads give silence.
    bool setSystemSampleRate(double rate, bool prime = true)
    {
        m_providerFramesPerFrame = rate > 0.0 ? m_provider->sampleRate() / rate : 1.0;
        return m_reader->setSystemSampleRate(rate, prime);
    }

    std::size_t drainLog(const std::function<void(const StretchLog::Entry&)>& sink)
    {
        return m_reader->drainKitLog(sink);
    }
    const ElastiqueReader& reader() const noexcept { return *m_reader; }
    // Reader restarts so far.
    long restarts() const noexcept { return m_restarts; }
    // Of them, those that took a primed twin.
    long primedRestarts() const noexcept { return static_cast<long>(m_reader->primedJumps()); }
    // Frames played unstretched while a restart was primed.
    long fallbackFrames() const noexcept { return m_fallbackFrames; }
    // Frames given silent because a restart's audio was not streamed yet
    // (any thread).
    long audioWaits() const noexcept { return m_audioWaits.load(std::memory_order_relaxed); }

private:
    bool restartAudioLoaded(double position) const;
    // A restart at `position`: true when the stretcher plays from there now,
    // else `frame` holds what plays meanwhile.
    bool restart(double position, unsigned int channels, float* frame);
    // The provider's frame at `position`, as the fader's unstretched side reads it.
    void readUnstretched(double position, unsigned int channels, float* frame) noexcept;

    std::shared_ptr<ElastiqueSampleProvider> m_provider;
    const std::unique_ptr<ElastiqueReader> m_reader;
    double m_speed = 1.0;
    double m_providerFramesPerFrame = 1.0;
    long m_restarts = 0;
    long m_fallbackFrames = 0;
    // The last frame played was unstretched, waiting for a restart.
    bool m_fallingBack = false;
    int m_fadeLeft = 0;
    std::atomic<long> m_audioWaits { 0 };
};
