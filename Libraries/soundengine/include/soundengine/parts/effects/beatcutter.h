#pragma once
// The beat cutter part: records the live input into a four-second ring and,
// on a grid of steps locked to the song position, starts a slice that plays
// from the ring: normally the live signal itself, and by chance or on
// command a repeat of the previous slice, a slice from up to seven steps
// back, a shortened and auto-panned slice, a pitch-bent or octave-shifted
// slice, or a stutter loop with a pitch sweep. Sixteen step weights scale
// the chance of every random event per step. The output is the sum of two
// slices crossfading over 1 ms at every trigger; there is no dry path.
//
// Threads. setParameter stores single values (the Speed choice as one
// index); the step weights are written under a version that render reads
// whole or not at all, and the parent's groove comes through a one-slot
// handover from idle. Step starts go to idle through a ring and leave as
// 'step' notices. The ring is sized in prepare and reset (the owner's
// thread); render, resync and reset allocate, lock and log nothing, and a
// block above the prepared maximum is cut into chunks. Random draws come
// from the part's own generator.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/dsp/grooveoffset.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

class BeatCutter : public ZqEffect
{
public:
    enum Parameter : int {
        kSpeed = 0,
        kRepeat,
        kRepeatNow,
        kReorder,
        kReorderNow,
        kGate,
        kGateNow,
        kGateTime,
        kAutoPan,
        kScratch,
        kScratchNow,
        kScratchType,
        kFreeze,
        kFreezeNow,
        kRate,
        kRandomRate,
        kSweep,
        kRandomSweep,
        kParameters, // 18
        kSteps = kParameters, // the data record of the step weights
    };
    enum ScratchType : int { kOctUp = 7, kOctDown = 8, kRandomScratch = 6 };

    static constexpr long kStepsId = kSteps; // 16 bytes
    static constexpr long kCurrentStepId = 20; // int32
    static constexpr int kStepBytes = 16;
    static constexpr std::uint8_t kDefaultWeight = 240;
    static constexpr long kStepStartNotice = 0x73746570; // 'step'
    static constexpr long kGrooveId = 0x67727665; // 'grve'
    static constexpr int kStepRing = 256;
    // Blocks up to this many frames run whole; longer ones in chunks.
    static constexpr int kPreparedBlock = 4096;

    // Steps and step length (beats) of the Speed choices.
    static int stepCount(int speed) noexcept;
    static float stepLength(int speed) noexcept;

    BeatCutter(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~BeatCutter() override;

    void prepare(float sampleRate) override;
    void setParameter(long index, float value) override;
    bool setData(long id, const void* data, long length) override;
    const char* getData(long id, long& length) override;
    void idle() override;

    void reset(qkStreamInfo* info) noexcept override;
    void resync(long flags, double beat) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    void setRandomSeed(std::uint32_t seed) noexcept { m_random.setSeed(seed); }
    int currentStep() const noexcept { return m_currentStep.load(std::memory_order_relaxed); }
    int nextStep() const noexcept { return m_nextStep; }
    double nextTriggerBeat() const noexcept { return m_nextTrigBeat; }
    int ringLength() const noexcept { return m_ringLength; }
    // What the last trigger chose (tests): frames back, slice type, pan and length.
    struct Trigger {
        int offset = 0;
        int type = 0;
        float pan = 0.5f;
        int length = 0;
        int back = 0;
        double beat = 0.0; // where it triggered
        long count = 0; // triggers since reset
    };
    const Trigger& lastTrigger() const noexcept { return m_lastTrigger; }

private:
    // One playback voice reading the ring.
    struct Slice {
        void init(const BeatCutter& owner) noexcept;
        void trigger(BeatCutter& owner, int length, int offset, int type, float pan) noexcept;
        void render(const BeatCutter& owner, float* left, float* right, long frames) noexcept;
        float valueAt(const float* ring, int e, int channel) const noexcept;

        int framesLeft = 0;
        int segmentLeft = 0;
        float rateFactor = 1.0f;
        float amplitude = 0.0f;
        float leftGain = 0.0f;
        float rightGain = 0.0f;
        float fadeStep = 0.0f;
        int start = 0;
        int read = 0;
        float fraction = 0.0f;
        float speed = 1.0f;
        float speedIncrement = 0.0f;
        float speedMultiplier = 1.0f;
        std::array<float, 2> highPass {};
        float coefficient = 0.0f;
    };

    void apply(long index, float value) noexcept;
    void renderChunk(float** in, float** out, long frames, long offset, long framesIn) noexcept;
    void renderSilent(long frames) noexcept;
    void writeRing(const float* left, const float* right, long frames) noexcept;
    void triggerNextSlice(double beat, long frameInBlock) noexcept;
    void setNextTrigBeat(double beat, double advance) noexcept;
    void takeHandovers() noexcept;
    float weight(int step) const noexcept
    {
        return static_cast<float>(m_steps[static_cast<std::size_t>(step)]) / 240.0f;
    }
    float stepFrames() const noexcept;

    ZqRandom m_random;
    FloatBuffer m_ring;
    int m_ringLength = 0;
    int m_write = 0;
    int m_framesPerMs = 0;
    float m_fadeStep = 0.0f;
    GrooveOffset m_groove;

    // Control side.
    std::atomic<int> m_speed { 1 };
    std::atomic<float> m_repeatProbability { 0.0f };
    std::atomic<float> m_reorderProbability { 0.0f };
    std::atomic<float> m_gateProbability { 0.0f };
    std::atomic<float> m_scratchProbability { 0.0f };
    std::atomic<float> m_freezeProbability { 0.0f };
    std::atomic<bool> m_repeatNow { false };
    std::atomic<bool> m_reorderNow { false };
    std::atomic<bool> m_gateNow { false };
    std::atomic<bool> m_scratchNow { false };
    std::atomic<bool> m_freezeNow { false };
    std::atomic<float> m_gateTime { 0.33f };
    std::atomic<float> m_autoPanDepth { 0.125f };
    std::atomic<int> m_scratchType { kRandomScratch };
    std::atomic<float> m_rateFrames { 0.0f };
    std::atomic<float> m_randomRate { 0.0f };
    std::atomic<float> m_sweep { 0.0f };
    std::atomic<float> m_randomSweep { 0.0f };
    std::atomic<int> m_currentStep { 0 };

    // The step weights as written (versioned) and as answered.
    std::array<std::atomic<std::uint8_t>, kStepBytes> m_sharedSteps {};
    std::atomic<std::uint32_t> m_stepsVersion { 0 };
    std::mutex m_stepsWriting;
    std::array<char, kStepBytes> m_stepsOut {};
    std::int32_t m_stepOut = 0;

    // The parent's groove on its way from idle to render.
    std::array<float, GrooveOffset::kGrooveSixteenths> m_grooveHandover {};
    std::atomic<bool> m_grooveWaiting { false };
    int m_idleCountdown = 1;
    // Step starts on their way from render to idle.
    std::array<std::int64_t, kStepRing> m_stepStarts {};
    std::atomic<std::uint32_t> m_stepsWritten { 0 };
    std::uint32_t m_stepsRead = 0;

    // Rendering thread.
    std::array<std::uint8_t, kStepBytes> m_steps {};
    int m_stepCount = 16;
    float m_stepLength = 0.25f;
    std::array<int, 8> m_history {};
    int m_historyCount = 0;
    int m_historyIndex = 0;
    float m_pan = 0.5f;
    int m_repeatCounter = 0;
    double m_nextTrigBeat = -1.0;
    int m_active = 0;
    int m_nextStep = 0;
    std::int64_t m_framesRendered = 0;
    std::array<Slice, 2> m_slices {};
    Trigger m_lastTrigger;
};
