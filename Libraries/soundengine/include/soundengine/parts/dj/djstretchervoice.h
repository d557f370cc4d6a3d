#pragma once
// The one voice of a sampler pad. It lives in a block of the patch's voice
// pool (placed there by the pad, header fields kept), reads the pad's sample
// through the stretching engine or unstretched with a four-point reader,
// cross-fades to the unstretched reader over 0.1 s when the pad plays at
// unit speed and pitch, runs the region's loop (live updates included),
// filters (state-variable, four modes), blocks DC, shapes with the amplitude
// envelope and the level curve, pans with the pan curve and adds into the
// pad's output. Control values are refreshed every 32 frames.
//
// Audio thread only, inside the pad's render under its voice lock; no
// allocation, lock or log.

#include "soundengine/dsp/voice/envelope.h"
#include "soundengine/dsp/voice/multipointcurve.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/parts/dj/djstretcher.h"
#include "soundengine/parts/dj/padgrainengine.h"
#include "soundengine/parts/dj/padkitengine.h"

class Sample;
class ZqContentItem;

class DJStretcher::Voice final : public ZqVoice
{
public:
    // Places a voice into a pool block the manager handed out, keeping the header's fields.
    static Voice* emplace(ZqVoice* block) noexcept;
    // Turns a voice back into a bare block before the pool takes it back.
    static void vacate(Voice* voice) noexcept;

    void noteOn(int velocity, double startFrame, bool fadeIn, DJStretcher* part, const Sample* sample) noexcept;
    // Adds `frames` frames into the outputs; false when the voice has ended.
    bool render(float* outL, float* outR, long frames) noexcept;
    void noteOff(bool fast) noexcept;
    double playbackPosition() const noexcept
    {
        return mode == 4 && !useKit ? unstretchedPosition : engine == Engine::Kit ? kit.position() : position;
    }
    bool usingContent(const ZqContentItem* item) const noexcept;
    void setNoStretchMode(bool noStretch) noexcept;
    void liveLoopUpdate() noexcept;
    // Resync: jumps to `target` when it lies within 0.95 × the end frame of the position.
    void moveToPosition(double target) noexcept;
    void retune(float amount) noexcept
    {
        pitch += amount;
        retuneAccumulator -= amount;
    }
    float retuned() const noexcept { return -retuneAccumulator; }

private:
    void applyPartChanges() noexcept;
    void computeLoop() noexcept;
    void controlStep() noexcept;
    // The stretching engine's output (the hook the grain and kit engines take).
    bool renderStretched(float* outL, float* outR, long frames, float ratio) noexcept;
    // Starts the engine the pad's mode asks for at the voice's position.
    void startEngine(float ratio) noexcept;
    void startKit(PadStretchKit* instance, double at) noexcept;

public:
    // A kit voice carries on from where it is on a new instance (idle side,
    // under the pad's locks).
    void restartKit(PadStretchKit* instance) noexcept;

private:
    PadGrainEngine::Settings grainSettings() const noexcept;
    bool renderUnstretched(float* outL, float* outR, long frames, float ratio, bool plainRate) noexcept;
    // Reads one stretch; at the data's end (not looped) zeroes the rest, keeps that frame in `endedAt` and answers
    // false.
    bool read(double& at, double step, bool wrapAtRegion, float* outL, float* outR, long frames) noexcept;
    void crossfade(const float* auxL, const float* auxR, float* outL, float* outR, long frames) noexcept;
    template <bool kFilter>
    void output(const float* inL, const float* inR, float* outL, float* outR, long frames) noexcept;

public:
    DJStretcher* part = nullptr;
    const Sample* sample = nullptr;

    int mode = 0;
    bool useKit = false;
    bool noStretch = false;
    float xfade = 0.0f;
    float xfadeStep = 0.0f;
    float xfadeLength = 4410.0f;
    long latencyFrames = 0;

    double position = 0.0;
    double unstretchedPosition = 0.0;
    double rate = 1.0;
    double rateRatio = 1.0;
    double endFrame = 0.0;
    double loopFrames = 0.0;
    int playMode = 0;
    double loopLengthFraction = 0.0;
    double loopEndFraction = 1.0;
    float startOffset = 0.0f;
    float pitch = 0.0f;
    float retuneAccumulator = 0.0f;
    bool active = false;
    long tailFrames = 0;
    long endedAt = 0;
    int paramsVersion = 0;
    int velocity = 127;

    // State-variable filter per channel: input, previous input, band, low.
    float filter[2][4] = {};
    float damping = 0.0f;
    float freqCoef = 0.0f;
    float driveGain = 0.0f;
    float dc[2][2] = {};
    float dcCoef = 0.0f;

    Envelope filterEnvelope;
    Envelope ampEnvelope;
    MultiPointCurveReader levelReader;
    MultiPointCurveReader panReader;

    float levelGainSmoothed = 0.0f;
    float noteGain = 1.0f;
    float level = 0.0f;
    float levelStep = 0.0f;
    float pan = 0.5f;
    float panOffset = 0.0f;
    float outputGain = 1.0f;
    float cutoffOffset = 0.0f;
    int controlCountdown = 0;

    // The stretch engines and the one this voice plays through.
    Engine engine = Engine::Repitch;
    PadGrainEngine grain;
    PadKitEngine kit;
    // Frames until a one-shot in grain mode stops the pad.
    long stopCountdown = PadGrainEngine::kNoStop;
};
