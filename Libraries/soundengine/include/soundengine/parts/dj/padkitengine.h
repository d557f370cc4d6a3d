#pragma once
// The pad's time-stretch kit engine: the pad's kit instance (the shared
// stretch kit on Rubber Band, real-time mode) with its work arrays, and the
// voice's engine that feeds it the sample and delivers its output. The kit
// works one block ahead of the delivery: the first block after a start is
// processed at once, later ones are taken in and processed in steps spread
// over 90 % of the time the previous block plays. A reposition of the pad's
// resync either jumps the read (cross-faded) or nudges the stretch for one
// block, so the sound stays on the host's beat.
//
// PadStretchKit::create and destroy allocate: off the audio thread. The
// engine's render allocates, locks and logs nothing; the conditions it meets
// go to a fixed ring the pad's idle side logs.

#include "soundengine/stretch/stretchkit.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PadStretchKit
{
public:
    // The lowest combined factor the pad asks of the kit.
    static constexpr float kMinStretchFactor = 0.1f;
    // The contract the adapter enforces before the kit is asked.
    static constexpr float kLowestRate = 8000.0f;
    static constexpr float kHighestRate = 384000.0f;
    static constexpr int kMaxChannels = 48;
    static constexpr int kBadRate = 101;
    static constexpr int kBadChannels = 102;
    static constexpr int kBadFactor = 103;

    // The conditions the engine reports, with the pad's log texts.
    enum class Condition { FactorError, InputTooLarge, FirstOutputTooLarge, OutputTooLarge, InputGone };
    struct Report {
        Condition condition = Condition::FactorError;
        double values[3] = {};
    };

    // Without a kit: the shared Rubber Band kit.
    explicit PadStretchKit(std::unique_ptr<StretchKit> kit = {});
    ~PadStretchKit();
    PadStretchKit(const PadStretchKit&) = delete;
    PadStretchKit& operator=(const PadStretchKit&) = delete;

    // Off the audio thread: an instance for a sample of `channels` channels
    // (the pad plays the first two) at the host's rate, starting at `pitch`,
    // and its work arrays; 0 or an error code (none is kept then).
    [[nodiscard]] int create(int channels, float sampleRate, float pitch, float minFactor = kMinStretchFactor);
    void destroy();
    bool ready() const noexcept { return m_ready; }
    int channels() const noexcept { return m_channels; }
    float sampleRate() const noexcept { return m_rate; }
    float initialPitch() const noexcept { return m_pitch; }
    // Frames before output follows input; the kit drops the engine's start
    // delay (getStartDelay) from its first block, so 0.
    std::int32_t latency() const noexcept { return 0; }
    StretchKit& kit() noexcept { return *m_kit; }
    std::int32_t inputBufferSize() const noexcept { return m_inputSize; }
    std::int32_t outputBufferSize() const noexcept { return m_outputSize; }
    float* const* input() noexcept { return m_inputPointers.data(); }
    // Output pair 0 or 1.
    float* const* output(int pair) noexcept { return m_outputPointers[static_cast<std::size_t>(pair & 1)].data(); }

    // The output array size for a host rate: the frame size of the rate /
    // 0.1 + 100 (10340 frames at 44.1 kHz).
    static std::int32_t outputBufferSizeFor(float sampleRate) noexcept;

    // Audio thread: a condition met (dropped when the ring is full).
    void report(Condition condition, double a, double b = 0.0, double c = 0.0) noexcept;
    // Idle side: hands the reported conditions and the kit's own log, as
    // text, to `sink`; returns how many.
    std::size_t drain(const std::function<void(const std::string&)>& sink);
    static std::string text(const Report& report);
    std::uint64_t reports() const noexcept { return m_reportCount.load(std::memory_order_relaxed); }

private:
    std::unique_ptr<StretchKit> m_kit;
    bool m_ready = false;
    int m_channels = 0;
    float m_rate = 0.0f;
    float m_pitch = 1.0f;
    std::int32_t m_inputSize = 0;
    std::int32_t m_outputSize = 0;
    std::vector<float> m_storage;
    std::array<float*, 2> m_inputPointers {};
    std::array<std::array<float*, 2>, 2> m_outputPointers {};
    static constexpr std::size_t kRing = 16;
    std::array<Report, kRing> m_ring {};
    std::atomic<std::size_t> m_head { 0 };
    std::atomic<std::size_t> m_tail { 0 };
    std::atomic<std::uint64_t> m_reportCount { 0 };
};

class PadKitEngine
{
public:
    // The sample as the engine reads it (interleaved; one data pointer set).
    struct Source {
        const float* floatData = nullptr;
        const std::int16_t* shortData = nullptr;
        int channels = 1;
        int frames = 0;
        float sampleRate = 44100.0f;
    };
    // What the pad's timeline asks, refreshed every call.
    struct Timing {
        double speed = 1.0;
        // Host beats per output frame, and the loop's length in beats.
        double beatsPerFrame = 0.0;
        double loopBeats = 4.0;
        // Seconds per host frame.
        double samplePeriod = 1.0 / 44100.0;
    };
    // Correction: the gain after a start and a jump, the window it is
    // measured in, and the errors it jumps at instead.
    static constexpr double kCorrectionGain = 0.1;
    static constexpr double kCorrectionSeconds = 0.01;
    static constexpr double kJumpSeconds = 0.02;
    static constexpr double kCrossfadeSeconds = 0.01;

    // Starts a voice at `startFrame` on the pad's kit (reset here); the
    // region ends at `endFrame`, looping back by `loopFrames` (0: one-shot).
    void start(PadStretchKit* kit, const Source& source, double startFrame, double endFrame, double loopFrames,
        double startBeat, double samplePeriod) noexcept;
    // Up to `frames` frames at the instance's pitch (the transposition
    // `ratio` the voice asks for is the pad's to build an instance for);
    // false once the sample
    // ran out without a loop and everything was delivered (the rest zero).
    bool render(float* outL, float* outR, int frames, float ratio, const Timing& timing) noexcept;

    // Source frame of the sound now leaving the kit.
    double position() const noexcept { return m_kitPosition; }
    // A position jump of the pad's resync: the beat the voice should be at
    // now; the next block corrects the read.
    void moveTo(double position, double beatPosition) noexcept;
    void updateLoop(double endFrame, double loopFrames) noexcept;
    std::int32_t latencyFrames() const noexcept { return m_latencyFrames; }

    // The stretch scale that a read error of `error` frames asks for, with
    // the correction gain `gain`, at `sampleRate` (0.5 to 2).
    static double correctionScale(double error, double gain, double sampleRate) noexcept;
    // The pitch factor sent for a transposition at an effective speed.
    static float pitchFactorFor(float ratio, double effectiveSpeed) noexcept;

    // Inspection for tests.
    // The stretch scale of the last correction (1 after a jump).
    double lastCorrectionScale() const noexcept { return m_lastScale; }
    float lastPitchFactor() const noexcept { return m_lastPitchFactor; }
    int jumps() const noexcept { return m_jumps; }

private:
    void prepareBlock(int frameIndex, float ratio, const Timing& timing) noexcept;
    double reposition(int frameIndex, double& stretchScale, const Timing& timing) noexcept;
    void fill(double readPosition, std::int32_t frames) noexcept;
    void readFrame(double position, float& left, float& right) const noexcept;
    double wrap(double position) const noexcept;

    PadStretchKit* m_kit = nullptr;
    Source m_source;
    double m_endFrame = 0.0;
    double m_loopFrames = 0.0;
    double m_rateRatio = 1.0;
    bool m_kitStarted = false;
    bool m_stepping = false;
    bool m_factorsDirty = true;
    bool m_factorsNotUnity = false;
    bool m_outputFetched = false;
    double m_lastSpeed = 0.0;
    float m_lastRatio = 0.0f;
    double m_readPosition = 0.0;
    double m_fillEnd = 0.0;
    std::int32_t m_framesNeeded = 0;
    std::int32_t m_stepsTotal = 0;
    std::int32_t m_stepsDone = 0;
    double m_stepCountdown = 0.0;
    double m_stepInterval = 0.0;
    // Output pairs: the current one and the previous one.
    int m_current = 0;
    std::int32_t m_frames[2] = {};
    std::int32_t m_delivered[2] = {};
    std::int64_t m_inputTotal = 0;
    std::int64_t m_previousInputTotal = 0;
    double m_effectiveSpeed = 1.0;
    double m_kitPosition = 0.0;
    double m_kitBeatPosition = 0.0;
    bool m_repositionRequested = false;
    bool m_endReached = false;
    bool m_endDelivered = false;
    // Frames of silence still to go in after the end.
    std::int32_t m_tailInput = 0;
    std::int32_t m_latencyFrames = 0;
    int m_correctionCount = 0;
    double m_correctionGain = kCorrectionGain;
    double m_lastError = 0.0;
    double m_lastScale = 1.0;
    float m_lastPitchFactor = 1.0f;
    int m_jumps = 0;
};
