#pragma once
// The pad's own stretching engine: overlapping windows of the sample placed
// by the sample stretcher, one after the other, on the pad's timeline. Four
// ways of placing them: Polyphonic (windows fitted to the beat slices and
// to whole pitch periods, the last one before a slice ending on it),
// Monophonic and Vocoder (pitch-synchronous: one window per pitch period,
// or per period of middle C), and Cyclic (fixed windows, optionally of
// random length). Render runs on the audio thread: no allocation, locks or
// logging; the sample and its analyses stay alive while it renders.

#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/dsp/samplestretcher.h"
#include "soundengine/dsp/zqrandom.h"

#include <cstdint>

class PitchAnalysis;

class PadGrainEngine
{
public:
    enum Mode : int { kPolyphonic = 0, kMonophonic, kVocoder, kCyclic };
    // A window that holds (a one-shot's last window before its end).
    static constexpr float kSilentStep = 1e-6f;
    // Middle C, the Vocoder mode's period.
    static constexpr double kVocoderHz = 261.62558;
    // No stop scheduled.
    static constexpr long kNoStop = 9999999;

    // The sample as the engine reads it (interleaved; one of the two data
    // pointers set), with its analyses (either may be missing).
    struct Source {
        const float* floatData = nullptr;
        const std::int16_t* shortData = nullptr;
        int channels = 1;
        int frames = 0;
        float sampleRate = 44100.0f;
        const BeatAnalysis::Slice* slices = nullptr;
        int sliceCount = 0;
        const PitchAnalysis* pitch = nullptr;
    };
    // The pad's values the placement reads, refreshed every call.
    struct Settings {
        // One over the grain length in frames.
        float invWindow = 1.0f / 1000.0f;
        float randomAmount = 0.0f;
        // The pad's keep-transients value (0.1 × the parameter) and the
        // parameter itself (how much of a slice a window may cover).
        float transients = 0.075f;
        float keepTransients = 0.75f;
        // Natural-log units, smoothed toward by the engine.
        float formant = 0.0f;
        float speed = 1.0f;
        bool oneShot = false;
        // Seconds per host frame.
        double samplePeriod = 1.0 / 44100.0;
    };

    // Starts a voice at `startFrame`: `mode` falls back to Cyclic without
    // the analyses it places by; `ratio` is the transposition.
    void start(const Source& source, int mode, double startFrame, double endFrame, double loopFrames, float ratio,
        const Settings& settings) noexcept;
    // Up to `frames` frames into the outputs (outR untouched for mono data);
    // `grainRate` source frames per output frame inside a window, `rate` the
    // timeline's advance per output frame. False once the data ran out: the
    // rest of the block is zero.
    bool render(float* outL, float* outR, int frames, float grainRate, float formantRatio, float ratio, double rate,
        const Settings& settings) noexcept;

    // Timeline position in source frames.
    double position() const noexcept { return m_position; }
    int mode() const noexcept { return m_mode; }
    bool finished() const noexcept { return m_stretcher.finished; }
    // The output gain the mode plays at.
    float outputGain() const noexcept;
    // Whether the stretcher stopped on a value it cannot render with since
    // the last call (the voice then ends silently and the pad counts it).
    bool takeBadValue() noexcept { return m_stretcher.takeBadValueNotice(); }
    // Frames until a one-shot must stop (kNoStop when none), taken once.
    long takeStopCountdown() noexcept;
    // The smoothed formant (natural-log units).
    float formant() const noexcept { return m_formant; }
    // A position jump of the pad's resync.
    void moveTo(double position) noexcept;
    // New loop values of a playing voice: heads past the end move back by
    // whole loops.
    void updateLoop(double endFrame, double loopFrames) noexcept;
    // The window length the last placement chose (frames; tests).
    double lastWindowFrames() const noexcept { return m_lastWindow; }
    const SampleStretcher& stretcher() const noexcept { return m_stretcher; }

private:
    void placeNext(float grainRate, float formantRatio, float ratio, double rate, const Settings& settings) noexcept;
    void placePitchSynchronous(float grainRate, float formantRatio, float ratio, const Settings& settings) noexcept;
    void placeWindowed(float grainRate, double rate, const Settings& settings) noexcept;
    float periodAt(double frame) const noexcept;
    double belowEnd(double frame) const noexcept;
    // The next slice's start after B (the sample's end for the last), with
    // the slice index moved to the slice holding B.
    double nextTransient(double b) noexcept;
    void setIncoming(double posA, double posB, float gainA, float gainB) noexcept;
    double outgoingPosition() const noexcept;
    double incomingPosition() const noexcept;

    SampleStretcher m_stretcher;
    Source m_source;
    ZqRandom m_random { ZqRandom::seedFor("PadGrainEngine", 0) };
    int m_mode = kCyclic;
    double m_position = 0.0;
    double m_grainPosition = 0.0;
    double m_endFrame = 0.0;
    double m_loopFrames = 0.0;
    int m_sliceIndex = 0;
    double m_sliceStart = 0.0;
    bool m_sliceLock = false;
    float m_formant = 0.0f;
    long m_stopCountdown = kNoStop;
    double m_lastWindow = 0.0;
};
