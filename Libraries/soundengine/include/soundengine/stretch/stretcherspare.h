#pragma once
// One stretcher engine that a deck builds ahead for its next load. Building
// an engine (its filters, and running it at every ratio so the audio thread
// never grows it) is most of a deck load; after a load the deck builds the
// next one off the load's way, for the same rate, channels and pitch, and the
// next load's kit takes it when its settings are equal; one of other settings
// would never be taken, and is freed then. One engine at most: a newer one
// replaces the older. Off the audio thread only (it locks and frees). The
// stretch reader's buffers are built ahead with the engine.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class ElastiqueAudioBuffer;
struct RubberBandEngine;

class StretcherSpare
{
public:
    // What an engine was built for; only an equal request takes it.
    struct Settings {
        std::size_t rate = 0;
        unsigned int channels = 0;
        int options = 0;
        double initialPitch = 1.0;
        float minFactor = 0.0f;
        bool operator==(const Settings& other) const noexcept
        {
            return rate == other.rate && channels == other.channels && options == other.options
                && initialPitch == other.initialPitch && minFactor == other.minFactor;
        }
    };

    StretcherSpare();
    ~StretcherSpare();
    StretcherSpare(const StretcherSpare&) = delete;
    StretcherSpare& operator=(const StretcherSpare&) = delete;

    // Keeps `engine` (built for `settings`); the one kept before is freed.
    void give(const Settings& settings, std::unique_ptr<RubberBandEngine> engine);
    // The kept engine when it was built for `settings`; null otherwise, and
    // a kept engine of other settings is freed (outside the lock).
    [[nodiscard]] std::unique_ptr<RubberBandEngine> take(const Settings& settings);
    // Frees the kept engine (its settings no longer suit the next load).
    void dropEngine();
    bool holdsEngine() const;
    bool holds(const Settings& settings) const;
    // The pitch the kept engine was built for (0 without one).
    double heldPitch() const;
    // The stretch reader's three buffers (input, current and next output),
    // sized and touched with the engine.
    struct Buffers {
        unsigned int channels = 0;
        unsigned int inputFrames = 0;
        unsigned int outputFrames = 0;
        std::unique_ptr<ElastiqueAudioBuffer> input;
        std::unique_ptr<ElastiqueAudioBuffer> current;
        std::unique_ptr<ElastiqueAudioBuffer> next;
    };
    // Keeps `buffers`; the ones kept before are freed.
    void giveBuffers(std::unique_ptr<Buffers> buffers);
    // The kept buffers when they have these sizes; null otherwise, and kept
    // buffers of other sizes are freed.
    [[nodiscard]] std::unique_ptr<Buffers> takeBuffers(
        unsigned int channels, unsigned int inputFrames, unsigned int outputFrames);
    bool holdsBuffers(unsigned int channels, unsigned int inputFrames, unsigned int outputFrames) const;
    // Engines handed out by take so far.
    std::uint64_t taken() const noexcept { return m_taken.load(std::memory_order_relaxed); }

private:
    mutable std::mutex m_mutex;
    Settings m_settings;
    std::unique_ptr<RubberBandEngine> m_engine;
    std::unique_ptr<Buffers> m_buffers;
    std::atomic<std::uint64_t> m_taken { 0 };
};
