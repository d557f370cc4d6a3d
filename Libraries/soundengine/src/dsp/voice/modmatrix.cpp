#include "soundengine/dsp/voice/modmatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

constexpr const char* kSources
    = "-|LFO 1|LFO 2|LFO 3|LFO 4|Filt Env|Amp Env|Pitch Bend|Aftertouch|Poly Press|Mod "
      "Wheel|Breath Ctl|Wheel 3|Foot Ctl|Sustain|Soft Pedal|Knob 1|Knob 2|Knob 3|Knob "
      "4|Knob 5|Knob 6|Bus A|Bus B|Gate|Legato|Vel|Off Vel|Key|Pitch|Constant|Alternate|Random";
constexpr const char* kFunctions = "|Switch|Offset|Scale|Clip +|Clip "
                                   "-|Drive|Wrap|X-Fade|Curve|Exp|Quantize|S&H|Drift|Fade In|Fade Out|Lag|Smooth|Peak "
                                   "Hold";
constexpr const char* kDestinations
    = "-|Delay|Pitch|Cutoff|Reso|Amp|Pan|Filt Attack|Filt Hold|Filt Decay|Filt "
      "Release|Amp Attack|Amp Hold|Amp Decay|Amp Release|LFO 3 Rate|LFO 4 Rate|Bus A|Bus B";

// ln 10 000: a curvature of 10 000 : 1 over the time range.
constexpr float kLn10000 = 9.21034f;

// The factor 1 + 9v² of the Scale, Drive and Wrap modifiers.
float oneToTen(float v)
{
    return 1.0f + 9.0f * v * v;
}

void add(ModMatrixRow& r, float d)
{
    *r.dest += d * r.depth;
}

void multiply(ModMatrixRow& r, float d)
{
    *r.dest *= std::max(0.0f, d * r.depth + r.base);
}

float wrapped(const ModMatrixRow& r)
{
    const float w = std::fmod(r.param * *r.source + 101.0f, 4.0f);
    return w < 2.0f ? w - 1.0f : 3.0f - w;
}

float curved(const ModMatrixRow& r)
{
    const float s = *r.source;
    const float c0 = r.aux == 0.0f ? 0.0f : (s <= 0.0f ? -1.0f : 1.0f);
    const float t = s - c0;
    return (t * t * t + c0 - s) * r.param + s;
}

float crossFaded(const ModMatrixRow& r)
{
    const float x = (*r.source - r.aux) * r.param;
    const float ax = std::fabs(x);
    return ax > 0.618f ? 0.0f : 1.0f - ax - x * x;
}

float sampleHeld(ModMatrixRow& r)
{
    r.aux -= r.param;
    if (r.aux <= 0.0f) {
        r.aux += 1.0f;
        r.held = *r.source;
    }
    return r.held;
}

float drifted(ModMatrixRow& r)
{
    const float h = r.held + (r.aux - r.held) * r.param;
    r.held = h;
    if (std::fabs(r.aux - h) < 0.1f)
        r.aux = r.random.bipolarRandom();
    return *r.source * h;
}

void fadeInStep(ModMatrixRow& r)
{
    r.aux = std::min(1.0f, r.aux + r.param);
}

void fadeOutStep(ModMatrixRow& r)
{
    r.aux = std::max(0.0f, r.aux - r.param);
}

float lagged(ModMatrixRow& r)
{
    const float s = *r.source;
    r.aux += std::clamp(s - r.aux, -r.param, r.param);
    return r.aux;
}

float smoothed(ModMatrixRow& r)
{
    r.aux += (*r.source + 1e-8f - r.aux) * r.param;
    return r.aux;
}

float peakHeld(ModMatrixRow& r)
{
    const float s = *r.source;
    if (s > r.aux)
        r.aux = s;
    else
        r.aux += (s + 1e-8f - r.aux) * r.param;
    return r.aux;
}

} // namespace

// --- params -----------------------------------------------------------------------------

const std::int32_t ModMatrixParams::isBipolar[kNumSources]
    = { 0, 1, 1, 1, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 2, 2, 0, 0, 1 };

const char* ModMatrixParams::sourceList()
{
    return kSources;
}

const char* ModMatrixParams::modifierList()
{
    static const std::string list = std::string(kSources) + kFunctions;
    return list.c_str();
}

const char* ModMatrixParams::destinationList()
{
    return kDestinations;
}

ModMatrixParams::ModMatrixParams() = default;

void ModMatrixParams::reset(float controlRate)
{
    if (!(controlRate > 0.0f) || !std::isfinite(controlRate))
        return;
    ModMatrixRow::kRateHack.store(controlRate, std::memory_order_relaxed);
    ModMatrixRow::ln_i_001_k.store(std::log(1.0f / (controlRate * 0.01f)), std::memory_order_relaxed);
}

float ModMatrixParams::depthFor(int dest, float rawDepth)
{
    switch (dest) {
    case kDestPitch:
        return ModMatrixRow::PitchDepth(rawDepth);
    case kCutoff:
        return ModMatrixRow::CutoffDepth(rawDepth);
    case kLfo3Rate:
    case kLfo4Rate:
        return (rawDepth - 0.5f) * 4.60517f;
    default:
        return 2.0f * rawDepth - 1.0f;
    }
}

void ModMatrixParams::setParameter(long index, float value, int intValue)
{
    if (index < 0 || index >= kNumParameters)
        return;
    const int rowIndex = static_cast<int>(index / kParametersPerRow);
    Row& row = m_rows[rowIndex];
    switch (index % kParametersPerRow) {
    case 0:
        row.source = std::clamp(intValue, 0, kNumSources - 1);
        break;
    case 1:
        row.modifier = std::clamp(intValue, 0, kNumModifiers - 1);
        break;
    case 2:
        row.modParam = controlUnit(value, 0.5f);
        break;
    case 3:
        row.dest = std::clamp(intValue, 0, m_destinations - 1);
        row.depth = depthFor(row.dest, row.rawDepth);
        break;
    default:
        row.rawDepth = controlUnit(value, 0.5f);
        row.depth = depthFor(row.dest, row.rawDepth);
        break;
    }
    updateMode(row);
    updateActiveRows(rowIndex);
    m_version.bump();
}

void ModMatrixParams::updateMode(Row& row)
{
    const int source = row.source;
    const int modifier = row.modifier;
    const bool amp = row.dest == kAmp;
    if (modifier >= ModMatrixParams::kFirstFunction) {
        int mode = modifier;
        if (amp)
            mode += isBipolar[source] == kBipolar ? kModeAmpBi : kModeAmpUni;
        row.mode = mode;
        return;
    }
    if (!amp) {
        row.mode = kModeAdd;
        return;
    }
    const int c = isBipolar[source] | isBipolar[modifier];
    row.mode = c == 2 ? kModeAdd : (c == 0 ? kModeAmpUnipolar : kModeAmpBipolar);
}

void ModMatrixParams::updateActiveRows(int rowIndex)
{
    int active = m_activeRows.load(std::memory_order_relaxed);
    if (m_rows[rowIndex].dest != kDestNone) {
        active = std::max(active, rowIndex + 1);
    } else if (rowIndex == active - 1) {
        active = 0;
        for (int k = rowIndex - 1; k >= 0; --k) {
            if (m_rows[k].dest != kDestNone) {
                active = k + 1;
                break;
            }
        }
    }
    m_activeRows.store(active, std::memory_order_relaxed);
}

const qkParameterType& ModMatrixParams::getParameterDisplay(int index) const
{
    const int rowIndex = std::clamp(index / kParametersPerRow, 0, kNumRows - 1);
    const Row& row = m_rows[rowIndex];
    switch (((index % kParametersPerRow) + kParametersPerRow) % kParametersPerRow) {
    case 0:
        return ModMatrixRow::P_Source();
    case 1:
        return ModMatrixRow::P_Modifier();
    case 2:
        switch (row.modifier) {
        case kScale:
        case kDrive:
        case kWrap:
            return ModMatrixRow::P_1_10_Squared();
        case kXFade:
            return ModMatrixRow::P_XFade();
        case kQuantize:
            return ModMatrixRow::P_Quantize();
        default:
            if (row.modifier >= kSampleHold && row.modifier <= kPeakHold)
                return ModMatrixRow::P_Time();
            return ModMatrixRow::P_PercentDepth();
        }
    case 3:
        return ModMatrixRow::P_Dest();
    default:
        if (row.dest == kDestPitch)
            return ModMatrixRow::P_PitchDepth();
        return ModMatrixRow::P_PercentDepth();
    }
}

// --- row: types and depths --------------------------------------------------------------

std::atomic<float> ModMatrixRow::kRateHack { 1378.125f };
std::atomic<float> ModMatrixRow::ln_i_001_k { -2.6f };

const float ModMatrixRow::xfadeTab[20][2] = { { 0.0f, 1.0f }, { 1.0f, 1.0f }, { 0.0f, 2.0f }, { 0.5f, 2.0f },
    { 1.0f, 2.0f }, { 0.0f, 3.0f }, { 0.333f, 3.0f }, { 0.667f, 3.0f }, { 1.0f, 3.0f }, { 0.0f, 4.0f }, { 0.25f, 4.0f },
    { 0.5f, 4.0f }, { 0.75f, 4.0f }, { 1.0f, 4.0f }, { 0.0f, 5.0f }, { 0.2f, 5.0f }, { 0.4f, 5.0f }, { 0.6f, 5.0f },
    { 0.8f, 5.0f }, { 1.0f, 5.0f } };

ModMatrixRow::qkParameterTypeExpInf::qkParameterTypeExpInf(
    float minimum, float maximum, std::string format, std::string units)
    : qkParameterTypeExp(minimum, maximum, std::move(format), std::move(units))
{
}

void ModMatrixRow::qkParameterTypeExpInf::value2string(char* buffer, float value) const
{
    if (value < 0.99f) {
        qkParameterTypeExp::value2string(buffer, value);
        return;
    }
    std::snprintf(buffer, kParameterTextSize, "inf");
}

void ModMatrixRow::qkParameterTypeExpInf::units2string(char* buffer, float value) const
{
    if (value < 0.99f) {
        qkParameterTypeExp::units2string(buffer, value);
        return;
    }
    buffer[0] = '\0';
}

const qkParameterTypeString& ModMatrixRow::P_Source()
{
    static const qkParameterTypeString type(kSources, -1);
    return type;
}

const qkParameterTypeString& ModMatrixRow::P_Modifier()
{
    static const qkParameterTypeString type(ModMatrixParams::modifierList(), -1);
    return type;
}

const qkParameterTypeString& ModMatrixRow::P_Dest()
{
    static const qkParameterTypeString type(kDestinations, -1);
    return type;
}

const qkParameterTypeBiSquared& ModMatrixRow::P_PitchDepth()
{
    static const qkParameterTypeBiSquared type(12.0f, "semi", "%+.2f");
    return type;
}

const qkParameterTypeBiPercent& ModMatrixRow::P_PercentDepth()
{
    static const qkParameterTypeBiPercent type("%+.1f");
    return type;
}

const qkParameterTypeString& ModMatrixRow::P_XFade()
{
    static const qkParameterTypeString type(
        "1/2|2/2|1/3|2/3|3/3|1/4|2/4|3/4|4/4|1/5|2/5|3/5|4/5|5/5|1/6|2/6|3/6|4/6|5/6|6/6", -1);
    return type;
}

const qkParameterTypeSquared& ModMatrixRow::P_1_10_Squared()
{
    static const qkParameterTypeSquared type(1.0f, 10.0f, "%.2f", "x");
    return type;
}

const qkParameterTypeInt& ModMatrixRow::P_Quantize()
{
    static const qkParameterTypeInt type(2, 32, "steps");
    return type;
}

const ModMatrixRow::qkParameterTypeExpInf& ModMatrixRow::P_Time()
{
    static const qkParameterTypeExpInf type(0.01f, 100.0f, std::string(), "s");
    return type;
}

float ModMatrixRow::PitchDepth(float v)
{
    return (v - 0.5f) * std::fabs(v - 0.5f) * 2.7725887f;
}

float ModMatrixRow::CutoffDepth(float v)
{
    const float y = 2.0f * v - 1.0f;
    const float y4 = y * y * y * y;
    return (y > 0.0f ? y + y4 : y - y4) * 3.80045f;
}

float ModMatrixRow::PercentDepth(float v)
{
    return 2.0f * v - 1.0f;
}

float ModMatrixRow::timeStep(float v)
{
    if (v > 0.99f)
        return 0.0f;
    return std::exp(-kLn10000 * v + ln_i_001_k.load(std::memory_order_relaxed));
}

float ModMatrixRow::timeStep0(float v)
{
    return timeStep(v < 0.25f ? 2.0f * v - 0.25f : v);
}

ModMatrixRow::Function ModMatrixRow::functionFor(int modifier, bool amp)
{
    static const Function additive[] = { &_switch, &_offset, &_scale, &_clipPos, &_clipNeg, &_drive, &_wrap, &_xfade,
        &_curve, &_exp, &_quantize, &_s_h, &_drift, &_fadeIn, &_fadeOut, &_lag, &_smooth, &_peakHold };
    static const Function multiplying[] = { &_switchAmp, &_offsetAmp, &_scaleAmp, &_clipPosAmp, &_clipNegAmp,
        &_driveAmp, &_wrapAmp, &_xfadeAmp, &_curveAmp, &_expAmp, &_quantizeAmp, &_s_hAmp, &_driftAmp, &_fadeInAmp,
        &_fadeOutAmp, &_lagAmp, &_smoothAmp, &_peakHoldAmp };
    if (modifier < ModMatrixParams::kFirstFunction || modifier >= ModMatrixParams::kNumModifiers)
        return nullptr;
    const int k = modifier - ModMatrixParams::kFirstFunction;
    return amp ? multiplying[k] : additive[k];
}

void ModMatrixRow::setup(const ModMatrixParams::Row& row, float* sourceValue, float* viaValue, float* destValue)
{
    const int modifier = row.modifier;
    const int mode = row.mode;
    const float v = row.modParam;
    source = sourceValue ? sourceValue : &held;
    dest = destValue ? destValue : &held;
    depth = row.depth;
    via = &param;
    param = 0.0f;
    aux = 0.0f;
    held = 0.0f;
    base = 1.0f - std::fabs(depth);
    modify = nullptr;

    if (modifier < ModMatrixParams::kFirstFunction) {
        if (modifier > 0 && viaValue) {
            // The via source scales the depth by the modifier parameter's bipolar amount.
            via = viaValue;
            param = PercentDepth(v);
        }
        if (mode == ModMatrixParams::kModeAmpBipolar)
            modify = &_ampMod;
        else if (mode == ModMatrixParams::kModeAmpUnipolar)
            modify = depth >= 0.0f ? &_ampMod : &_ampModUniNeg;
        return;
    }

    modify = functionFor(modifier, mode >= ModMatrixParams::kModeAmpUni);
    switch (modifier) {
    case ModMatrixParams::kScale:
    case ModMatrixParams::kDrive:
    case ModMatrixParams::kWrap:
        param = oneToTen(v);
        break;
    case ModMatrixParams::kXFade: {
        const int choice = std::clamp(P_XFade().value2int(v), 0, 19);
        aux = xfadeTab[choice][0];
        param = 0.618f * xfadeTab[choice][1];
        break;
    }
    case ModMatrixParams::kQuantize:
        param = static_cast<float>(P_Quantize().value2int(v));
        break;
    case ModMatrixParams::kSampleHold:
    case ModMatrixParams::kFadeIn:
        param = timeStep(v);
        break;
    case ModMatrixParams::kFadeOut:
        param = timeStep(v);
        aux = 1.0f;
        break;
    case ModMatrixParams::kDrift:
        param = timeStep0(v);
        aux = random.bipolarRandom();
        break;
    case ModMatrixParams::kLag:
    case ModMatrixParams::kSmooth:
        param = timeStep0(v);
        break;
    case ModMatrixParams::kPeakHold:
        param = 2.0f * timeStep0(v);
        break;
    default:
        param = PercentDepth(v);
        break;
    }
}

// --- row functions ------------------------------------------------------------------------

void ModMatrixRow::_ampMod(ModMatrixRow& r)
{
    const float g = *r.via * r.param + r.depth;
    *r.dest *= std::max(0.0f, g * *r.source + 1.0f - std::fabs(g));
}

void ModMatrixRow::_ampModUniNeg(ModMatrixRow& r)
{
    const float g = *r.via * r.param + r.depth;
    *r.dest *= std::max(0.0f, g * *r.source + 1.0f);
}

void ModMatrixRow::_ampModPatchBi(ModMatrixRow& r)
{
    const float v = *r.via;
    *r.dest *= std::max(0.0f, v * r.held + (r.param * v + r.depth) * *r.source + r.base);
}

void ModMatrixRow::_ampModPatchUni(ModMatrixRow& r)
{
    const float s = *r.source;
    *r.dest *= std::max(0.0f, *r.via * r.param * s + r.aux * s * s + r.depth * s + r.base);
}

void ModMatrixRow::_switch(ModMatrixRow& r)
{
    if (*r.source > r.param)
        *r.dest += r.depth;
}

void ModMatrixRow::_switchAmp(ModMatrixRow& r)
{
    const float f = *r.source > r.param ? r.base + r.depth : r.base;
    *r.dest *= std::max(0.0f, f);
}

void ModMatrixRow::_offset(ModMatrixRow& r)
{
    add(r, *r.source + r.param);
}

void ModMatrixRow::_offsetAmp(ModMatrixRow& r)
{
    multiply(r, *r.source + r.param);
}

void ModMatrixRow::_scale(ModMatrixRow& r)
{
    add(r, *r.source * r.param);
}

void ModMatrixRow::_scaleAmp(ModMatrixRow& r)
{
    multiply(r, *r.source * r.param);
}

void ModMatrixRow::_clipPos(ModMatrixRow& r)
{
    add(r, std::min(*r.source, r.param));
}

void ModMatrixRow::_clipPosAmp(ModMatrixRow& r)
{
    multiply(r, std::min(*r.source, r.param));
}

void ModMatrixRow::_clipNeg(ModMatrixRow& r)
{
    add(r, std::max(*r.source, r.param));
}

void ModMatrixRow::_clipNegAmp(ModMatrixRow& r)
{
    multiply(r, std::max(*r.source, r.param));
}

void ModMatrixRow::_drive(ModMatrixRow& r)
{
    add(r, std::clamp(*r.source * r.param, -1.0f, 1.0f));
}

void ModMatrixRow::_driveAmp(ModMatrixRow& r)
{
    multiply(r, std::clamp(*r.source * r.param, -1.0f, 1.0f));
}

void ModMatrixRow::_wrap(ModMatrixRow& r)
{
    add(r, wrapped(r));
}

void ModMatrixRow::_wrapAmp(ModMatrixRow& r)
{
    const float f = wrapped(r) * r.depth + r.base;
    if (f < 1.0f)
        *r.dest *= std::max(0.0f, f);
}

void ModMatrixRow::_curve(ModMatrixRow& r)
{
    add(r, curved(r));
}

void ModMatrixRow::_curveAmp(ModMatrixRow& r)
{
    multiply(r, curved(r));
}

void ModMatrixRow::_xfade(ModMatrixRow& r)
{
    add(r, crossFaded(r));
}

void ModMatrixRow::_xfadeAmp(ModMatrixRow& r)
{
    multiply(r, crossFaded(r));
}

void ModMatrixRow::_exp(ModMatrixRow& r)
{
    add(r, std::exp(*r.source * r.param) - 1.0f);
}

void ModMatrixRow::_expAmp(ModMatrixRow& r)
{
    *r.dest *= std::max(0.0f, (std::exp(*r.source * r.param) - 1.0f) * r.depth + 1.0f);
}

void ModMatrixRow::_quantize(ModMatrixRow& r)
{
    add(r, std::floor(*r.source * r.param + r.aux) + 0.5f - r.aux);
}

void ModMatrixRow::_quantizeAmp(ModMatrixRow& r)
{
    multiply(r, std::floor(*r.source * r.param + r.aux) + 0.5f - r.aux);
}

void ModMatrixRow::_s_h(ModMatrixRow& r)
{
    add(r, sampleHeld(r));
}

void ModMatrixRow::_s_hAmp(ModMatrixRow& r)
{
    multiply(r, sampleHeld(r));
}

void ModMatrixRow::_drift(ModMatrixRow& r)
{
    add(r, drifted(r));
}

void ModMatrixRow::_driftAmp(ModMatrixRow& r)
{
    multiply(r, drifted(r));
}

void ModMatrixRow::_fadeIn(ModMatrixRow& r)
{
    fadeInStep(r);
    add(r, r.aux * r.aux * *r.source);
}

void ModMatrixRow::_fadeInAmp(ModMatrixRow& r)
{
    fadeInStep(r);
    *r.dest *= std::max(0.0f, (r.depth * *r.source + r.base - 1.0f) * r.aux * r.aux + 1.0f);
}

void ModMatrixRow::_fadeOut(ModMatrixRow& r)
{
    fadeOutStep(r);
    add(r, r.aux * r.aux * *r.source);
}

void ModMatrixRow::_fadeOutAmp(ModMatrixRow& r)
{
    fadeOutStep(r);
    *r.dest *= std::max(0.0f, (r.depth * *r.source + r.base - 1.0f) * r.aux * r.aux + 1.0f);
}

void ModMatrixRow::_lag(ModMatrixRow& r)
{
    add(r, lagged(r));
}

void ModMatrixRow::_lagAmp(ModMatrixRow& r)
{
    multiply(r, lagged(r));
}

void ModMatrixRow::_smooth(ModMatrixRow& r)
{
    add(r, smoothed(r));
}

void ModMatrixRow::_smoothAmp(ModMatrixRow& r)
{
    multiply(r, smoothed(r));
}

void ModMatrixRow::_peakHold(ModMatrixRow& r)
{
    add(r, peakHeld(r));
}

void ModMatrixRow::_peakHoldAmp(ModMatrixRow& r)
{
    multiply(r, peakHeld(r));
}
