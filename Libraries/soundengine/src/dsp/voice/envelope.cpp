#include "soundengine/dsp/voice/envelope.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

// ln 10 000: exponential segments bend 10 000 : 1.
constexpr float kLn10000 = 9.2103405f;

float curveOf(float maximum, float v)
{
    v = controlUnit(v, 0.0f);
    if (v < 0.5f)
        return maximum * 0.01f * 4.0f * v * v;
    const float u = v - 0.5f;
    return maximum * std::exp(12.42068f * u * u + 3.0f * u - 4.60517f);
}

// A time value made safe for the curve: NaN is 0, and the sum of a time and
// its offsets is pinned to 0..1 (below 0 the square would grow again).
float unitTime(float t)
{
    return controlUnit(t, 0.0f);
}

} // namespace

// --- parameter types --------------------------------------------------------------------

ZqEnvelopeTime::ZqEnvelopeTime(float maximum)
    : qkParameterTypeFloat(0.0f, maximum, "%.2f", "s")
{
}

float ZqEnvelopeTime::value2float(float value) const
{
    return curveOf(getMaximum(), value);
}

void ZqEnvelopeTime::value2string(char* buffer, float value) const
{
    const float s = value2float(value);
    if (s < 0.995f)
        std::snprintf(buffer, kParameterTextSize, s < 0.0995f ? "%.1f" : "%.0f", static_cast<double>(s * 1000.0f));
    else
        std::snprintf(buffer, kParameterTextSize, s < 9.995f ? "%.2f" : "%.1f", static_cast<double>(s));
}

void ZqEnvelopeTime::units2string(char* buffer, float value) const
{
    std::snprintf(buffer, kParameterTextSize, "%s", value2float(value) < 0.995f ? "ms" : "s");
}

float ZqEnvelopeTime::string2value(const char* text, float current) const
{
    float a = 0.0f;
    if (!text || std::sscanf(text, "%f", &a) != 1 || std::isnan(a))
        return current;
    const double maximum = getMaximum();
    if (a < 0.01 * maximum)
        return a < 0.0f ? 0.0f : static_cast<float>(std::sqrt(25.0 * a / maximum));
    if (a >= maximum)
        return 1.0f;
    return static_cast<float>(0.28376 * std::sqrt(std::log(a / maximum) + 4.7865) + 0.37918);
}

ZqEnvelopeTimeSync::ZqEnvelopeTimeSync(float maximum)
    : ZqEnvelopeTime(maximum)
{
}

void ZqEnvelopeTimeSync::value2string(char* buffer, float value) const
{
    const float s = value2float(value);
    std::snprintf(buffer, kParameterTextSize, s < 9.995f ? "%.2f" : "%.1f", static_cast<double>(s));
}

void ZqEnvelopeTimeSync::units2string(char* buffer, float) const
{
    std::snprintf(buffer, kParameterTextSize, "/16th");
}

// --- shared parameters ------------------------------------------------------------------

const ZqEnvelopeTime& EnvelopeParams::P_Time()
{
    static const ZqEnvelopeTime type(100.0f);
    return type;
}

const ZqEnvelopeTime& EnvelopeParams::P_TimeX()
{
    static const ZqEnvelopeTime type(30.0f);
    return type;
}

const ZqEnvelopeTimeSync& EnvelopeParams::P_TimeSync()
{
    static const ZqEnvelopeTimeSync type(800.0f);
    return type;
}

float EnvelopeParams::stageSeconds(float t)
{
    return curveOf(100.0f, t);
}

float EnvelopeParams::defaultValue(int index)
{
    // The normalised values that give the stored defaults.
    static const float defaults[kNumParameters] = {
        0.0f, // start level
        0.0f, 0.5f, 0.5f, 1.0f, // attack time, velocity, curve, level
        0.0f, 0.5f, 0.0f, 1.0f, // hold
        0.5f, 0.5f, 0.0f, // decay
        0.5f, 0.5f, // sustain level, velocity
        0.1f, 0.5f, 0.0f, 0.5f, // release time, velocity, curve, key follow
        0.5f, 0.5f, 0.4f, 0.0f, // key follow, velocity sensitivity, velocity curve, sync
        0.0f, 0.0f, 0.1f, // unused twice, forced-release time
    };
    return index >= 0 && index < kNumParameters ? defaults[index] : 0.0f;
}

EnvelopeParams::EnvelopeParams()
{
    init();
}

EnvelopeParams::~EnvelopeParams() = default;

void EnvelopeParams::init()
{
    m_version.set(1);
    rate = 44100.0f;
    tempoSync = false;
    syncFactor = 1.0f;
    const float stageDefaults[kNumStages][4]
        = { { 0.0f, 0.0f, 0.5f, 1.0f }, { 0.0f, 0.0f, 0.0f, 1.0f }, { 0.5f, 0.0f, 0.0f, 0.5f },
              { 0.0f, 0.0f, 0.0f, 0.0f }, { 0.1f, 0.0f, 0.0f, 0.0f }, { 0.05f, 0.0f, 0.0f, 0.0f } };
    for (int k = 0; k < kNumStages; ++k) {
        stages[k].time = stageDefaults[k][0];
        stages[k].timeVelocity = stageDefaults[k][1];
        stages[k].curve = stageDefaults[k][2];
        stages[k].level = stageDefaults[k][3];
    }
    startLevel = 0.0f;
    sustainLevel = 0.5f;
    sustainVelocity = 0.0f;
    keyFollow = 0.0f;
    releaseKeyFollow = 0.0f;
    velocityLogRange = -2.7631f;
    velocitySensitivity = 0.0630959f;
    velocityCurve = 2;
    minAttack = 0.0f;
}

void EnvelopeParams::setParameter(long index, float value)
{
    const float v = controlUnit(value, defaultValue(static_cast<int>(index)));
    switch (index) {
    case kStartLevel:
        startLevel = v * v;
        break;
    case kAttackTime:
    case kHoldTime:
    case kDecayTime:
        stages[(index - 1) / 4].time = v;
        break;
    case kAttackVelocity:
    case kHoldVelocity:
    case kDecayVelocity:
        stages[(index - 2) / 4].timeVelocity = 1.0f - 2.0f * v;
        break;
    case kAttackCurve:
    case kHoldCurve:
    case kDecayCurve:
        stages[(index - 3) / 4].curve = v;
        break;
    case kAttackLevel:
    case kHoldLevel:
        stages[(index - 4) / 4].level = v * v;
        break;
    case kSustainLevel:
        sustainLevel = v;
        break;
    case kSustainVelocity:
        sustainVelocity = 1.0f - 2.0f * v;
        break;
    case kReleaseTime:
        stages[kRelease].time = v;
        break;
    case kReleaseVelocity:
        stages[kRelease].timeVelocity = (0.5f - v) * 2.0f;
        break;
    case kReleaseCurve:
        stages[kRelease].curve = v;
        break;
    case kReleaseKeyFollow:
        releaseKeyFollow = 1.0f - 2.0f * v;
        break;
    case kKeyFollow:
        keyFollow = 1.0f - 2.0f * v;
        break;
    case kVelocitySensitivity: {
        const float range = -11.0524f * v * v;
        velocityLogRange = range;
        velocitySensitivity = std::exp(range);
        break;
    }
    case kVelocityCurve:
        velocityCurve = static_cast<int>(v * 5.9f);
        break;
    case kTempoSync:
        tempoSync = v >= 0.5f;
        break;
    case kForcedReleaseTime:
        stages[kForcedRelease].time = v * 0.5f;
        break;
    default:
        break;
    }
    m_version.bump();
}

void EnvelopeParams::reset(float stepsPerSecond)
{
    if (stepsPerSecond > 0.0f && std::isfinite(stepsPerSecond))
        rate = stepsPerSecond;
}

void EnvelopeParams::resync(float factor)
{
    if (factor > 0.0f && std::isfinite(factor))
        syncFactor = factor;
}

void EnvelopeParams::setMinAttack(float value)
{
    minAttack = std::isfinite(value) ? value : 0.0f;
}

float EnvelopeParams::timeParameter2Steps(float t)
{
    const float least = minAttack;
    minAttack = 0.0f;
    return rate * stageSeconds(std::min(1.0f, std::max(least, unitTime(t))));
}

// --- per-voice state --------------------------------------------------------------------

float Envelope::init(EnvelopeParams* envelopeParams, float velocity, float key)
{
    params = envelopeParams;
    paramsVersion = params->version();
    velocity = controlUnit(velocity, 1.0f);
    key = std::isfinite(key) ? key : 0.0f;
    velocityOffset = velocity - 1.0f;

    const float s = params->velocitySensitivity;
    float x = -1.0f;
    switch (params->velocityCurve) {
    case 0:
        x = 1.0f - velocity * velocity;
        break;
    case 1:
        x = velocity;
        break;
    case 2:
        x = (velocity * velocity + velocity) * 0.5f;
        break;
    case 3:
        x = velocity * velocity;
        break;
    case 4:
        x = velocity * velocity * velocity;
        break;
    case 5:
        velocityScale = std::exp((1.0f - velocity) * params->velocityLogRange);
        break;
    default:
        break;
    }
    if (x >= 0.0f)
        velocityScale = x + (1.0f - x) * s;

    keyTimeScale = std::exp(params->keyFollow * key);
    keyValue = key;
    oneShot = false;
    gate = 1.0f;
    target = velocityScale * params->startLevel;
    span = 0.0f;
    mult = 1.0f;
    setStage(EnvelopeParams::kAttack);
    return level();
}

float Envelope::stageSteps(int k)
{
    const EnvelopeParams::StageRecord& record = params->stages[k];
    float t = record.time + record.timeVelocity * velocityOffset + timeOffset[k];
    const float least = params->minAttack;
    if (least != 0.0f)
        params->minAttack = 0.0f;
    t = std::min(1.0f, std::max(least, unitTime(t)));
    float steps = params->rate * EnvelopeParams::stageSeconds(t) * keyTimeScale;
    if (params->tempoSync)
        steps *= params->syncFactor;
    return std::isfinite(steps) ? steps : 0.0f;
}

float Envelope::sustainTarget() const
{
    const float s = std::clamp(params->sustainLevel + params->sustainVelocity * velocityOffset, 0.0f, 1.0f);
    return s * s * velocityScale;
}

void Envelope::setCoefficients(float steps, float curve)
{
    const float a = (0.5f - curve) * 2.0f;
    if (a >= -0.05f && a <= 0.05f) {
        mulCoef = 1.0f;
        addCoef = -1.0f / steps;
        return;
    }
    const float A = -kLn10000 * a;
    mulCoef = std::exp(A / steps);
    addCoef = (mulCoef - 1.0f) / (std::exp(-A) - 1.0f);
}

void Envelope::enterOff()
{
    stage = EnvelopeParams::kOff;
    target = span = 0.0f;
    mult = 1.0f;
    mulCoef = 1.0f;
    addCoef = 0.0f;
}

void Envelope::setStage(int next)
{
    if (!params || next < 0 || next > EnvelopeParams::kForcedRelease) {
        enterOff();
        return;
    }
    if (next <= EnvelopeParams::kDecay) {
        int k = next;
        float start = target;
        if (k == EnvelopeParams::kHold) {
            const EnvelopeParams::StageRecord& hold = params->stages[k];
            if (hold.time + hold.timeVelocity * velocityOffset + timeOffset[k] <= 0.0f)
                k = EnvelopeParams::kDecay;
        }
        stage = k;
        const float newTarget = k == EnvelopeParams::kDecay ? sustainTarget() : params->stages[k].level * velocityScale;
        float steps = stageSteps(k);
        if (steps < 1.0f) {
            if (k == EnvelopeParams::kAttack)
                start += (newTarget - start) * (1.0f - steps) * (1.0f - steps);
            steps = 0.999f;
        }
        target = newTarget;
        span = start - newTarget;
        mult = 1.0f;
        setCoefficients(steps, params->stages[k].curve);
        return;
    }
    if (next == EnvelopeParams::kSustain) {
        if (!oneShot && target > 0.0f) {
            stage = EnvelopeParams::kSustain;
            span = 0.0f;
            mult = 1.0f;
            mulCoef = 1.0f;
            addCoef = 0.0f;
            return;
        }
        next = EnvelopeParams::kRelease;
    }
    // Release and forced release.
    gate = 0.0f;
    if (mult < 0.0f)
        mult = 0.0f;
    const float current = level();
    if (!(current > 0.0f)) {
        enterOff();
        return;
    }
    stage = next;
    target = 0.0f;
    span = current;
    mult = 1.0f;
    keyTimeScale = std::exp(keyValue * params->releaseKeyFollow);
    setCoefficients(std::max(1.0f, stageSteps(next)), params->stages[next].curve);
}

void Envelope::release(bool forced)
{
    if (oneShot && !forced)
        return;
    timeOffset[EnvelopeParams::kForcedRelease] = 0.0f;
    setStage(forced ? EnvelopeParams::kForcedRelease : EnvelopeParams::kRelease);
}

void Envelope::update()
{
    if (!params)
        return;
    const int version = params->version();
    if (version == paramsVersion)
        return;
    paramsVersion = version;
    applyChanges();
}

void Envelope::forceUpdate()
{
    if (!params)
        return;
    paramsVersion = params->version();
    applyChanges();
}

void Envelope::reaim(float newTarget)
{
    if (newTarget == target)
        return;
    span = level() - newTarget;
    target = newTarget;
    mult = 1.0f;
}

void Envelope::retime(int k)
{
    setCoefficients(std::max(1.0f, stageSteps(k)), params->stages[k].curve);
}

void Envelope::applyChanges()
{
    switch (stage) {
    case EnvelopeParams::kAttack:
        retime(EnvelopeParams::kAttack);
        break;
    case EnvelopeParams::kHold:
        reaim(params->stages[EnvelopeParams::kHold].level * velocityScale);
        retime(EnvelopeParams::kHold);
        break;
    case EnvelopeParams::kDecay:
        reaim(sustainTarget());
        retime(EnvelopeParams::kDecay);
        break;
    case EnvelopeParams::kSustain: {
        const float newTarget = sustainTarget();
        if (newTarget != target) {
            stage = EnvelopeParams::kDecay;
            reaim(newTarget);
            retime(EnvelopeParams::kDecay);
        }
        break;
    }
    case EnvelopeParams::kRelease:
        retime(EnvelopeParams::kRelease);
        break;
    default:
        break;
    }
}
