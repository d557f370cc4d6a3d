#pragma once
// The voice envelope: EnvelopeParams is the shared parameter set of one
// envelope of a part, Envelope the per-voice state that runs attack, hold,
// decay, sustain, release and forced release as segments of a multiplier
// falling from 1 to 0, each linear or exponential. The owner steps the
// envelope at its control rate (sample rate / 32) with step().
//
// Threads. setParameter runs on the control side: every field is stored
// atomically and counted in `version`; a voice applies a change at its next
// update(), on the audio thread. Values outside 0..1 are pinned and NaN takes
// the parameter's default before they reach a time or a level.

#include "soundengine/dsp/voice/controlvalue.h"
#include "soundengine/framework/qkparametertype.h"

// Envelope times in seconds on the curve T: 4·M/100·v² below v = 0.5, then
// M·exp(12.42068·u² + 3·u − 4.60517) with u = v − 0.5 (M the maximum; for
// M = 100: T(0.25) = 0.25 s, T(0.5) = 1 s, T(1) = 100 s). Shown in ms below
// one second; a typed number is always seconds.
class ZqEnvelopeTime : public qkParameterTypeFloat
{
public:
    explicit ZqEnvelopeTime(float maximum);
    void value2string(char* buffer, float value) const override;
    void units2string(char* buffer, float value) const override;
    float string2value(const char* text, float current) const override;
    float value2float(float value) const override;
};

// The same curve read as a number of sixteenth notes.
class ZqEnvelopeTimeSync : public ZqEnvelopeTime
{
public:
    explicit ZqEnvelopeTimeSync(float maximum);
    void value2string(char* buffer, float value) const override;
    void units2string(char* buffer, float value) const override;
};

class EnvelopeParams
{
public:
    static constexpr int kNumStages = 6;
    static constexpr int kNumParameters = 25;
    enum Stage : int { kAttack = 0, kHold = 1, kDecay = 2, kSustain = 3, kRelease = 4, kForcedRelease = 5, kOff = 6 };
    enum Parameter : int {
        kStartLevel = 0,
        kAttackTime = 1,
        kAttackVelocity = 2,
        kAttackCurve = 3,
        kAttackLevel = 4,
        kHoldTime = 5,
        kHoldVelocity = 6,
        kHoldCurve = 7,
        kHoldLevel = 8,
        kDecayTime = 9,
        kDecayVelocity = 10,
        kDecayCurve = 11,
        kSustainLevel = 12,
        kSustainVelocity = 13,
        kReleaseTime = 14,
        kReleaseVelocity = 15,
        kReleaseCurve = 16,
        kReleaseKeyFollow = 17,
        kKeyFollow = 18,
        kVelocitySensitivity = 19,
        kVelocityCurve = 20,
        kTempoSync = 21,
        kForcedReleaseTime = 24,
    };

    struct StageRecord {
        ControlValue<float> time;
        ControlValue<float> timeVelocity;
        ControlValue<float> curve;
        ControlValue<float> level;
    };

    static const ZqEnvelopeTime& P_Time();
    static const ZqEnvelopeTime& P_TimeX();
    static const ZqEnvelopeTimeSync& P_TimeSync();
    // T(t) of P_Time in seconds, t pinned to 0..1.
    static float stageSeconds(float t);
    // The normalised value a parameter falls back to (NaN); also what init() stores.
    static float defaultValue(int index);

    EnvelopeParams();
    virtual ~EnvelopeParams();
    EnvelopeParams(const EnvelopeParams&) = delete;
    EnvelopeParams& operator=(const EnvelopeParams&) = delete;

    void init();
    // Control side; indices 22, 23 and above 24 only count.
    void setParameter(long index, float value);
    // Envelope steps per second (owners: sample rate / 32).
    void reset(float rate);
    void resync(float factor);
    void setMinAttack(float seconds);
    // rate × T(min(1, max(minAttack, t))), consuming minAttack.
    float timeParameter2Steps(float t);

    int version() const { return m_version.get(); }

    ControlValue<float> rate { 44100.0f };
    ControlValue<bool> tempoSync { false };
    ControlValue<float> syncFactor { 1.0f };
    StageRecord stages[kNumStages];
    ControlValue<float> startLevel { 0.0f };
    ControlValue<float> sustainLevel { 0.5f };
    ControlValue<float> sustainVelocity { 0.0f };
    ControlValue<float> keyFollow { 0.0f };
    ControlValue<float> releaseKeyFollow { 0.0f };
    ControlValue<float> velocityLogRange { -2.7631f };
    ControlValue<float> velocitySensitivity { 0.0630959f };
    ControlValue<int> velocityCurve { 2 };
    ControlValue<float> minAttack { 0.0f };

private:
    ControlVersion m_version;
};

class Envelope
{
public:
    // Off.
    Envelope() = default;

    // Note-on: velocity 0..1, key the natural log of the pitch ratio to note
    // 60 (0: no key follow). Answers the start level.
    float init(EnvelopeParams* params, float velocity, float key);
    void setStage(int stage);
    // After init: no sustain, an ordinary release is ignored.
    void setOneShot() { oneShot = true; }
    void release(bool forced);
    void redamper(bool) { }
    // Applies changed parameters to the running stage.
    void update();
    void forceUpdate();

    float level() const { return target + mult * span; }
    bool isOff() const { return stage == EnvelopeParams::kOff; }

    // The owner's control step: the next level.
    float step()
    {
        mult = mult * mulCoef + addCoef;
        if (mult < 0.0f)
            setStage(stage + 1);
        return target + mult * span;
    }

    float timeOffset[EnvelopeParams::kNumStages] = {};
    float gate = 0.0f;
    float mult = 1.0f;
    float mulCoef = 1.0f;
    float addCoef = 0.0f;
    float target = 0.0f;
    float span = 0.0f;
    float velocityScale = 1.0f;
    float keyTimeScale = 1.0f;
    float velocityOffset = 0.0f;
    float keyValue = 0.0f;
    bool oneShot = false;
    int stage = EnvelopeParams::kOff;
    EnvelopeParams* params = nullptr;
    int paramsVersion = 0;

private:
    float stageSteps(int k);
    float sustainTarget() const;
    void setCoefficients(float steps, float curve);
    void applyChanges();
    void reaim(float newTarget);
    void retime(int k);
    void enterOff();
};
