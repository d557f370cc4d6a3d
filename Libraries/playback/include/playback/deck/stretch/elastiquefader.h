#pragma once
// A deck's audio one frame at a time at the positions the beat reader asks
// for: stretched through the streamer (tempo and pitch apart, key lock) or
// unstretched from the provider (speed moves the pitch). Switching between
// the two, jumps and direction changes outside scratching are crossfaded over
// 100 frames. A jump told ahead (foreseeJump) is primed by the stretcher
// before it comes; restarts are primed on the primer the decks share.
//
// Audio thread; no lock, no allocation while rendering (the rings and frames
// are made with the fader). setSystemSampleRate allocates: off the audio thread.

#include "playback/deck/position/playdirection.h"
#include "playback/deck/source/elastiquesampleprovider.h"
#include "playback/deck/stretch/elastiquestreamer.h"
#include "playback/deck/stretch/stretchpacer.h"
#include "playback/deck/stretch/stretchprimer.h"
#include "soundengine/stretch/stretchlog.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

// A fixed ring of the old audio of a jump fade: a push into a full ring drops
// the oldest value.
class FadeRing
{
public:
    static constexpr std::size_t Capacity = 100;

    void push(float v) noexcept
    {
        m_values[(m_first + m_size) % Capacity] = v;
        if (m_size < Capacity)
            ++m_size;
        else
            m_first = (m_first + 1) % Capacity;
    }
    // The oldest value; 0 when empty.
    float pop() noexcept
    {
        if (m_size == 0)
            return 0.0f;
        const float v = m_values[m_first];
        m_first = (m_first + 1) % Capacity;
        --m_size;
        return v;
    }
    void clear() noexcept { m_first = m_size = 0; }
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }

private:
    std::array<float, Capacity> m_values {};
    std::size_t m_first = 0;
    std::size_t m_size = 0;
};

class ElastiqueFader
{
public:
    enum class State {
        Unstretched,
        Stretched,
        FadingBetweenPositionsUnstretched,
        FadingBetweenPositions,
        FadingToStretched,
        FadingToUnstretched,
        ContinuousFadingToUnstretched,
    };

    // The streamer's kit version is 2 - mode; without a kit, Rubber Band's.
    ElastiqueFader(
        const std::shared_ptr<ElastiqueSampleProvider>& provider, int mode, std::unique_ptr<StretchKit> kit = nullptr);
    virtual ~ElastiqueFader() = default;
    ElastiqueFader(const ElastiqueFader&) = delete;
    ElastiqueFader& operator=(const ElastiqueFader&) = delete;

    // `channels` must not exceed channelCount(). Inline: the beat reader
    // calls it once per frame.
    void readOneSample(double position, unsigned int channels, float* out)
    {
        channels = std::min(channels, m_channelCount);
        // Plain unstretched play with nothing requested (most frames): what
        // renderUnstretched does then, without its dispatch.
        if (readsPlainUnstretched()) {
            m_fadeToUnstretchedRequested = false;
            m_continuousFadeRequested = false;
            updateStretchAndPitch();
            readUnstretched(position, channels, out);
        } else {
            render(position, channels, out);
        }
        // A frame is a few floats: a plain loop, not a library copy call per
        // frame (a stereo one in two stores).
        float* const last = m_lastFrame.data();
        if (channels == 2) {
            last[0] = out[0];
            last[1] = out[1];
        } else {
            for (unsigned int c = 0; c < channels; ++c)
                last[c] = out[c];
        }
        m_previousPosition = position;
    }
    // Unstretched play with nothing requested: each frame is the provider's
    // interpolated frame, and reading frames changes that by itself never.
    bool readsPlainUnstretched() const noexcept
    {
        return m_state == State::Unstretched && !m_jumpFadeRequested
            && !(m_fadeToStretchedRequested && m_rateUsable && !m_rateChangePending);
    }
    // What readOneSample does for each of `count` positions in turn, for a
    // stereo fader that readsPlainUnstretched(), into two outputs.
    void readPlainUnstretchedStereo(const double* positions, unsigned int count, float* left, float* right)
    {
        if (count == 0)
            return;
        m_fadeToUnstretchedRequested = false;
        m_continuousFadeRequested = false;
        updateStretchAndPitch();
        m_provider->readInterpolatedStereo(positions, count, left, right);
        m_lastFrame[0] = left[count - 1];
        m_lastFrame[1] = right[count - 1];
        m_previousPosition = positions[count - 1];
    }
    // False (warned) for a rate the stretcher cannot run; the fader then
    // stays unstretched until a rate it can.
    bool setSystemSampleRate(double rate);

    // A new output rate without allocating on the audio thread: the idle side
    // prepares a streamer for the rate, the audio thread plays unstretched
    // from beginRateChange until applyRateChange swaps it in; the change then
    // holds the old streamer, to be released off the audio thread.
    struct RateChange {
        double rate = 0.0;
        bool usable = false;
        std::shared_ptr<ElastiqueStreamer> streamer;
        double pitch = 1.0; // the pitch the streamer was built at
    };
    // Off the audio thread; reads nothing from the provider.
    std::unique_ptr<RateChange> prepareRateChange(double rate, std::unique_ptr<StretchKit> kit = nullptr) const;
    // `rate` (when above 0) is what the idle side reads in pendingRate() to
    // prepare the change for.
    void beginRateChange(double rate = 0.0) noexcept;
    void applyRateChange(RateChange& change) noexcept;
    // The rate a begun change waits for; 0 when none.
    double pendingRate() const noexcept { return m_pendingRate.load(std::memory_order_acquire); }
    // A key change without allocating on the audio thread: the idle side
    // builds a streamer at the fader's rate with the pitch in its stretcher
    // from the start; applyPitchChange swaps it in, crossfading from the old
    // one, and the change then holds the old streamer. A change prepared for
    // another rate is not applied (false).
    std::unique_ptr<RateChange> preparePitchChange(
        double pitch, double rate, std::unique_ptr<StretchKit> kit = nullptr) const;
    bool applyPitchChange(RateChange& change) noexcept;
    double systemSampleRate() const noexcept { return m_systemSampleRate; }

    // Idle side: logs what the stretcher logged on the audio thread; returns
    // how many messages. The streamer swapped out by a rate change stays alive
    // until its change is released, on this same side.
    std::size_t drainStretchLog();
    // Logs one message of the stretcher, as drainStretchLog does (any thread
    // but the audio thread).
    static void logStretcherEntry(const StretchLog::Entry& e);

    // Off the audio thread, before the fader plays: the primer the engine's
    // decks share (the streamers of key and rate changes take it too).
    void setPrimer(std::shared_ptr<StretchPrimer> primer);
    // Off the audio thread, before the fader plays: the pacer that spreads
    // the engine's decks' stretch steps over the blocks (those streamers too).
    void setPacer(std::shared_ptr<StretchPacer> pacer);
    // Audio thread: the next jump lands at `position` (a loop's wrap), so
    // the stretcher primes it ahead; NaN: none is foreseen.
    void foreseeJump(double position) noexcept;
    double foreseenJump() const noexcept { return m_foreseenJump; }
    // Idle side: builds what priming ahead needs, once per stretcher.
    void prepareJumpPriming();
    // The current stretcher's restarts, those that took a jump primed
    // ahead, and the frames it played unstretched while restarts were primed.
    long stretcherRestarts() const noexcept { return m_streamer->restarts(); }
    long primedRestarts() const noexcept { return m_streamer->primedRestarts(); }
    long fallbackFrames() const noexcept { return m_streamer->fallbackFrames(); }

    void setSpeed(double speed) noexcept { m_requestedSpeed = speed; }
    // Reconfigures the stretcher for a new pitch: off the audio thread (a
    // key change on a running deck goes through preparePitchChange).
    void setPitch(double pitch) noexcept
    {
        m_pitch = pitch;
        m_idlePitch.store(pitch, std::memory_order_relaxed);
        m_streamer->setPitch(pitch);
    }
    void lockSpeed(bool on) noexcept { m_speedLock = on; }
    bool speedLocked() const noexcept { return m_speedLock; }
    void requestFadeToUnstretched() noexcept
    {
        m_fadeToUnstretchedRequested = true;
        m_fadeToStretchedRequested = false;
    }
    void requestFadeToStretched() noexcept
    {
        m_fadeToUnstretchedRequested = false;
        m_fadeToStretchedRequested = true;
    }
    void requestContinuosFadeToUnstretched() noexcept
    {
        m_fadeToStretchedRequested = false;
        m_continuousFadeRequested = true;
    }
    void requestFade() noexcept { m_jumpFadeRequested = true; }
    // Crossfades the change unless either flag is set (scratching).
    void setDirection(ulvoDj::PlayDirection direction, double position, bool first, bool second);
    void forceUnstretched(bool on);

    State state() const noexcept { return m_state; }
    bool stretched() const noexcept { return m_stretched; }
    double sampleRateRatio() const noexcept { return m_sampleRateRatio; }
    double appliedSpeed() const noexcept { return m_appliedSpeed; }
    unsigned int channelCount() const noexcept { return m_channelCount; }
    std::size_t fadeValues() const noexcept { return m_rings.empty() ? 0 : m_rings[0].size(); }
    const ElastiqueStreamer& streamer() const noexcept { return *m_streamer; }
    // Crossfades started so far (jumps, switches, direction changes).
    long fades() const noexcept { return m_fades; }
    // Frames the stretchers gave silent waiting for unstreamed audio, those
    // a key or rate change swapped out included. Idle side, as the log.
    long audioWaits() const noexcept;
    // What the deck asked for and the next frames have not taken yet.
    double requestedSpeed() const noexcept { return m_requestedSpeed; }
    double pitch() const noexcept { return m_pitch; }
    bool jumpFadeRequested() const noexcept { return m_jumpFadeRequested; }
    bool fadeToStretchedRequested() const noexcept { return m_fadeToStretchedRequested; }
    bool fadeToUnstretchedRequested() const noexcept { return m_fadeToUnstretchedRequested; }
    bool continuousFadeRequested() const noexcept { return m_continuousFadeRequested; }

private:
    void render(double position, unsigned int channels, float* out);
    void renderUnstretched(double position, unsigned int channels, float* out);
    void renderStretched(double position, unsigned int channels, float* out);
    void renderFadingBetweenPositionsUnstretched(double position, unsigned int channels, float* out);
    void renderFadingBetweenPositions(double position, unsigned int channels, float* out);
    void renderFadingToStretched(double position, unsigned int channels, float* out);
    void renderFadingToUnstretched(double position, unsigned int channels, float* out);
    void renderContinuousFadingToUnstretched(double position, unsigned int channels, float* out);
    void enter(State state, double position, unsigned int channels, float* out);

    void readStretched(double position, unsigned int channels, float* buffer);
    void readUnstretched(double position, unsigned int channels, float* buffer)
    {
        // The source writes a whole frame of its own width; the caller may want fewer.
        const float* const frame = m_sourceFrame.data();
        m_provider->readInterpolatedFrame(position, channels, m_sourceFrame.data());
        if (channels == 2) {
            buffer[0] = frame[0];
            buffer[1] = frame[1];
            return;
        }
        const std::size_t n = std::min<std::size_t>(channels, m_sourceFrame.size());
        for (std::size_t c = 0; c < n; ++c)
            buffer[c] = frame[c];
    }
    void updateStretchAndPitch() noexcept
    {
        if (m_appliedSpeed != m_requestedSpeed || m_appliedSpeedLock != m_speedLock) {
            m_appliedSpeed = m_requestedSpeed;
            m_appliedSpeedLock = m_speedLock;
            m_streamer->setSpeed(m_speedLock ? 1.0 : m_requestedSpeed);
        }
    }
    void prepareFadeBuffer(bool stretchedSide);
    void clearFadeBuffers() noexcept;
    void mix(const float* fadingIn, const float* fadingOut, unsigned int channels, float* out) const noexcept;
    void mixWithRings(const float* fadingIn, unsigned int channels, float* out) noexcept;

    std::shared_ptr<ElastiqueSampleProvider> m_provider;
    std::shared_ptr<ElastiqueStreamer> m_streamer;
    // The streamer the idle side drains the log of.
    std::atomic<ElastiqueStreamer*> m_logStreamer { nullptr };
    // The waits of the streamers swapped out.
    std::atomic<long> m_retiredAudioWaits { 0 };
    const int m_version;
    const unsigned int m_channelCount;
    State m_state = State::Unstretched;
    State m_savedState = State::Stretched;
    std::vector<float> m_frameA;
    std::vector<float> m_frameB;
    std::vector<float> m_lastFrame;
    // A whole source frame, however few channels the caller reads.
    static constexpr unsigned int MaxSourceChannels = 8;
    std::vector<float> m_sourceFrame;
    std::vector<FadeRing> m_rings;
    double m_fadeIncrement = 0.01;
    double m_fadeProgress = 0.0;
    double m_previousPosition = 0.0;
    double m_requestedSpeed = 1.0;
    double m_appliedSpeed = 1.0;
    bool m_speedLock = false;
    bool m_appliedSpeedLock = false;
    bool m_jumpFadeRequested = false;
    bool m_fadeToUnstretchedRequested = false;
    bool m_fadeToStretchedRequested = false;
    bool m_continuousFadeRequested = false;
    bool m_forcedUnstretched = true;
    bool m_stretched = false;
    bool m_rateUsable = false;
    double m_jumpTarget = 0.0;
    double m_systemSampleRate = 0.0;
    double m_sampleRateRatio = 1.0;
    double m_continuousPosition = 0.0;
    double m_pitch = 1.0;
    bool m_stretchedBeforeRateChange = false;
    bool m_rateChangePending = false;
    std::atomic<double> m_pendingRate { 0.0 };
    // m_pitch for the idle side, which builds the stretchers of rate changes at it.
    std::atomic<double> m_idlePitch { 1.0 };
    long m_fades = 0;
    std::shared_ptr<StretchPrimer> m_primer;
    std::shared_ptr<StretchPacer> m_pacer;
    double m_foreseenJump = std::numeric_limits<double>::quiet_NaN();
    // The streamer in its stretcher's positions (NaN passes).
    double toStreamer(double position) const noexcept
    {
        return m_systemSampleRate > 0.0 ? position * m_systemSampleRate / m_provider->sampleRate() : position;
    }
    // A streamer swapped in takes the foreseen jump.
    void handOver() noexcept;
};
