#pragma once
// Lets the stretch fader read any position from one stretch reader, which can
// only read on from where it stands: a position 10 frames or more from the
// reader's continuation restarts it there. Positions are virtual, in frames
// at the system sample rate.
//
// A jump foreseen (foreseeJump) is primed ahead on the reader's twin, a step
// per block the prime gate lets through. An unforeseen one primes the reader
// when the gate lets it, else the reader plays on from where it was and the
// jump follows in a later block, crossfaded from what it would have played on.
//
// Audio thread (setSystemSampleRate off it: it allocates; prepareTwin is the
// idle side's).

#include "playback/deck/source/elastiquesampleprovider.h"
#include "playback/deck/stretch/elastiquereader.h"
#include "playback/deck/stretch/primegate.h"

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
    // Without a gate, a priming step at most once in this many reads.
    static constexpr long kReadsPerPrimeStep = 256;
    // An unforeseen jump waits for the gate at most this many frames.
    static constexpr long kMostDeferredFrames = 8192;
    // A jump that waited fades in from the old audio over this many frames.
    static constexpr int kTailFrames = 64;

    // Without a kit, Rubber Band's.
    ElastiqueStreamer(const std::shared_ptr<ElastiqueSampleProvider>& provider, ElastiqueReader::Version version,
        std::unique_ptr<StretchKit> kit = nullptr);
    ElastiqueStreamer(const ElastiqueStreamer&) = delete;
    ElastiqueStreamer& operator=(const ElastiqueStreamer&) = delete;

    void readOneSample(double position, unsigned int channels, float* frame);
    bool needToJump(double position, double threshold) const noexcept;
    double diffOfCurrentReaderTo(double position) const noexcept;
    // Reaches the reader with the next read.
    void setSpeed(double speed) noexcept { m_speed = speed; }
    void setPitch(double pitch) noexcept { m_reader->setPitch(pitch); }
    void setForceBasicMode(bool) noexcept { }
    // The gate shared by the decks of an engine (null: none, priming steps
    // spaced by reads); it outlives the streamer.
    void setPrimeGate(PrimeGate* gate) noexcept { m_gate = gate; }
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
    // Frames an unforeseen jump waited for the gate.
    long deferredFrames() const noexcept { return m_deferredFrames; }
    // Frames given silent because a restart's audio was not streamed yet
    // (any thread).
    long audioWaits() const noexcept { return m_audioWaits.load(std::memory_order_relaxed); }

private:
    bool restartAudioLoaded(double position) const;
    void primeAhead();
    // Whether a jump to `position` may prime now; false: it waits.
    bool mayPrime() noexcept;
    void keepTail(unsigned int channels);
    void fadeInFromTail(unsigned int channels, float* frame) noexcept;

    std::shared_ptr<ElastiqueSampleProvider> m_provider;
    const std::unique_ptr<ElastiqueReader> m_reader;
    double m_speed = 1.0;
    double m_providerFramesPerFrame = 1.0;
    long m_restarts = 0;
    PrimeGate* m_gate = nullptr;
    long m_readsSinceStep = 0;
    long m_deferring = 0;
    long m_deferredFrames = 0;
    std::array<float, kTailFrames * ElastiqueAudioBuffer::kMaxChannels> m_tail {};
    unsigned int m_tailChannels = 0;
    int m_tailLeft = 0;
    std::atomic<long> m_audioWaits { 0 };
};
