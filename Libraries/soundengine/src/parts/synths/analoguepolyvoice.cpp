#include "soundengine/parts/synths/analoguepolyvoice.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/parts/synths/analoguepoly.h"

#include <algorithm>
#include <cmath>

namespace
{

float sgnsq(float x) noexcept
{
    return x * std::fabs(x);
}

// The per-tick follow of a smoothed copy.
void follow(float& value, float target, float coefficient) noexcept
{
    value += (target - value) * coefficient;
}

void snap(float& value, float target) noexcept
{
    if (std::fabs(value - target) < AnaloguePoly::SILENT)
        value = target;
}

constexpr std::array<float, 4> kQuad1 { { 0.00504f, 0.00752f, -0.00192f, -0.01088f } };
constexpr std::array<float, 4> kQuad2 { { 0.00604f, 0.0069f, -0.00127f, -0.01188f } };

float syncedPhase(const qkStreamInfo* stream, float beatLength) noexcept
{
    if (!stream || !(beatLength > 0.0f))
        return -1.0f;
    const double beats = stream->getCurrentBeat() - stream->getReferenceBeat();
    return static_cast<float>(2.0 * std::fmod(beats, static_cast<double>(beatLength)) / beatLength - 1.0);
}

} // namespace

float AnaloguePolyVoice::driftFunction(float counter) noexcept
{
    const float l = std::fmod(counter, 400.0f);
    const float x = std::fmod(counter, 800.0f) > 400.0f ? 400.0f - l : l;
    const float r = std::fmod(1000.0f * std::sqrt(x), 2.0f) - 1.0f;
    return ((1.0f - std::fabs(r)) * 4.0f * r + 1.0f) / 2.0f;
}

void AnaloguePolyVoice::setDelayLength(float sampleRate) noexcept
{
    const float d = doubling ? part->values().doublingDetune.get() : 0.0f;
    const float semitones = static_cast<float>(key) + transpose - 9.0f + fine - d;
    float m = 4.0f * sampleRate / (27.5f * std::exp2(semitones / 12.0f));
    const float shortest = 500.0f * sampleRate / 44100.0f;
    const float longest = std::min(4000.0f * sampleRate / 44100.0f, 0.9f * kRingLength);
    for (int i = 0; i < 32 && m < shortest; ++i)
        m *= 2.0f;
    for (int i = 0; i < 32 && m > longest; ++i)
        m *= 0.5f;
    delayLength = std::clamp(m, 1.0f, 0.9f * kRingLength);
    halfLength = delayLength * 0.5f;
}

void AnaloguePolyVoice::noteOn(
    const ZqNoteOn& note, AnaloguePoly& owner, const Expression& expression, float* doublingRing) noexcept
{
    part = &owner;
    ring = doublingRing;
    const AnaloguePolyValues& v = owner.values();
    const float sr = owner.sampleRate();
    state = kHeld;
    lastLeft = lastRight = 0.0f;
    key = static_cast<int>(note.note) + AnaloguePoly::kKeyOffset;
    transpose = static_cast<float>(note.keyOffset);
    fine = std::isfinite(note.tune) ? note.tune : 0.0f;
    velocity = note.velocity;
    pitchFactor = 1.0f;
    firstTick = true;
    tickLength = std::max(1, static_cast<int>(0.001f * sr));
    inverseTick = 1.0f / static_cast<float>(tickLength);
    rampFactor = 0.2f * inverseTick;
    tickCountdown = 1;
    incrementCountdown = 1;

    doubling = v.doubling && ring != nullptr;
    brightnessOffset = 3.0f * expression.brightness - 3.0f;
    notePan = expression.pan;
    sustainDecay = expression.sustain < 1.0f ? std::exp(-3e-4f * std::exp(5.5f - 5.5f * expression.sustain)) : 1.0f;
    sustainProduct = 1.0f;

    shape1 = v.shape1;
    shape2 = v.shape2;
    envToShape1 = v.envToShape1;
    envToShape2 = v.envToShape2;
    osc1Offset = v.osc1Offset;
    osc2Offset = v.osc2Offset;
    envAmount = v.envToCutoff;
    keyTrack = v.keyTrack;
    slope = v.slope;
    mod1Depth = v.mod1Depth;
    lfo2Depth = v.lfo2Depth;
    shapeAmount = v.ampShape;
    driveGain = v.driveGain;
    driveAsymmetry = v.driveAsymmetry;
    width = v.width;
    quad1On = v.osc1Quad;
    quad2On = v.osc2Quad;
    if (quad1On)
        quad1.init(sr);
    else
        osc1.init(sr);
    if (quad2On)
        quad2.init(sr);
    else
        osc2.init(sr);
    modPrevious = modBefore = 0.0f;

    const float d = doubling ? v.doublingDetune.get() : 0.0f;
    pitchTarget = AnaloguePoly::LN_SEMI * (static_cast<float>(key) + transpose - 60.0f + fine + d);
    pitch = expression.glideFromKey >= 0
        ? AnaloguePoly::LN_SEMI * (static_cast<float>(expression.glideFromKey) + transpose - 60.0f + fine + d)
        : pitchTarget;

    const auto startFade = [](Fade& fade, float x, float slowOut) {
        if (x > 0.505f) {
            fade = { 0.0f, 1.0f, std::min(1.0f, 0.001f / ((x - 0.5f) * 2.0f * 20.0f)), true };
        } else if (x < 0.495f) {
            const float step = x > 0.0f ? -0.001f / (4.0f * x * x * slowOut) : -1.0f;
            fade = { 1.0f, 0.0f, std::max(-1.0f, step), true };
        } else {
            fade = { 1.0f, 1.0f, 0.0f, false };
        }
    };
    startFade(lfos[0].fade, owner.getParameter(AnaloguePoly::LFO1DepthFade), 10.0f);
    startFade(lfos[1].fade, owner.getParameter(AnaloguePoly::LFO2DepthFade), 20.0f);

    bend = owner.bend();
    gain1 = gain2 = gainRing = 0.0f;
    ramp1 = ramp2 = rampRing = 0.0f;
    driveFollower = 0.0f;
    driveRate = 3000.0f / sr;
    driveClip.init(0.5f, 0.0f);
    taps.fill(0.0f);
    band = low = 0.0f;
    cutoff = v.cutoff;
    shapeClip.init(0.4f, 0.0f);
    shapeFollower = 0.0f;
    dc = 0.0f;
    dcRate = 100.0f / sr;

    const float vel = static_cast<float>(note.velocity);
    velocityCurve = (1.0f + 0.0048664f * vel) * 0.0048664f * vel;
    velocityCutoff = 5.0f * vel / 127.0f - 5.0f;

    env1 = { 1e-6f, 1.0f, 1.5f, v.env1Attack, 0 };
    env2 = { 1e-6f, 1.0f, 1.5f, v.env2Attack, 0 };
    env3Value = sgnsq(v.env3StartLevel);
    env3Stage = v.env3StartTime > 0.0f ? 0 : 1;
    env3Time = 0.0f;
    env3Saved = 0.0f;
    record.fill(0.0f);

    if (doubling) {
        readRatio = v.doublingRatio;
        setDelayLength(sr);
        std::fill(ring, ring + kRingLength + 1, 0.0f);
        writeIndex = 0;
        readPosition = secondPosition = 0.0f;
        crossfade = 0.0f;
        crossfading = false;
        crossfadeStep = 1.0f / (0.25f * sr);
    }

    accumulator.fill(0.0f);
    lfo1Depth = v.lfo1Depth;
    const float a = v.ampLevel;
    velocityLevel = a * (1.0f - v.velo2Amp) + a * v.velo2Amp * velocityCurve;
    noteGain = std::isfinite(note.gain) ? note.gain : 1.0f;
    amplitude = amplitudeRamp = 0.0f;
    pan = panTarget = notePan;
    panRamp = 0.0f;
    shapeRate = 4398.23f / sr;
    shapeClip.init(0.4f, -0.1f);

    const qkStreamInfo* stream = owner.getStreamInfo();
    for (int i = 0; i < 2; ++i) {
        const AnaloguePolyLfoClock& clock = owner.lfoClock(i);
        Lfo& lfo = lfos[static_cast<std::size_t>(i)];
        lfo.sync = clock.sync;
        lfo.drift = clock.drift;
        lfo.phase = clock.sync ? syncedPhase(stream, clock.beatLength) : static_cast<float>(clock.phase) - 1.0f;
        lfo.segmentCountdown = clock.segmentCountdown;
        lfo.previousTarget = clock.previousTarget;
        lfo.nextTarget = clock.nextTarget;
        lfo.counter = clock.counter;
        lfo.value = 0.0f;
    }
}

void AnaloguePolyVoice::noteOnLegato(const ZqNoteOn& note) noexcept
{
    const AnaloguePolyValues& v = part->values();
    key = static_cast<int>(note.note) + AnaloguePoly::kKeyOffset;
    transpose = static_cast<float>(note.keyOffset);
    fine = std::isfinite(note.tune) ? note.tune : 0.0f;
    pitchFactor = 1.0f;
    tickLength = std::max(1, static_cast<int>(0.001f * part->sampleRate()));
    inverseTick = 1.0f / static_cast<float>(tickLength);
    rampFactor = 0.2f * inverseTick;
    tickCountdown = 1;
    incrementCountdown = 1;
    const float d = doubling ? v.doublingDetune.get() : 0.0f;
    pitchTarget = AnaloguePoly::LN_SEMI * (static_cast<float>(key) + transpose - 60.0f + fine + d);
    bend = part->bend();
    const float vel = static_cast<float>(note.velocity);
    velocity = note.velocity;
    velocityCurve = (1.0f + 0.0048664f * vel) * 0.0048664f * vel;
    velocityCutoff = 5.0f * vel / 127.0f - 2.5f;
    if (doubling)
        setDelayLength(part->sampleRate());
    const float a = v.ampLevel;
    velocityLevel = a * (1.0f - v.velo2Amp) + a * v.velo2Amp * velocityCurve;
    state = kHeld;
}

void AnaloguePolyVoice::release() noexcept
{
    state = kReleased;
    const AnaloguePolyValues& v = part->values();
    env1.target = 0.0f;
    env1.coefficient = v.env1Release;
    env1.phase = 2;
    env2.target = 0.0f;
    env2.coefficient = v.env2Release;
    env2.phase = 2;
    env3Stage = 2;
    env3Time = 0.0f;
    env3Saved = env3Value;
}

void AnaloguePolyVoice::kill() noexcept
{
    state = kKilled;
    tailFade = part ? part->killFade() : 0.0f;
}

void AnaloguePolyVoice::resyncLFOs() noexcept
{
    if (!part)
        return;
    const qkStreamInfo* stream = part->getStreamInfo();
    for (int i = 0; i < 2; ++i) {
        Lfo& lfo = lfos[static_cast<std::size_t>(i)];
        if (lfo.sync)
            lfo.phase = syncedPhase(stream, part->lfoClock(i).beatLength);
    }
}

void AnaloguePolyVoice::advanceLfo(int index, float rateValue, float extra) noexcept
{
    Lfo& lfo = lfos[static_cast<std::size_t>(index)];
    const float r = std::clamp(rateValue + extra, 0.0f, 1.0f);
    const float sr = part->sampleRate();
    if (lfo.drift) {
        const float fall = 1.0f - r;
        const int n = static_cast<int>(sr * 500.0f / 44100.0f * fall * fall * fall + 20.0f);
        if (lfo.segmentCountdown <= 0) {
            lfo.segmentCountdown = n;
            lfo.previousTarget = lfo.nextTarget;
            lfo.nextTarget = driftFunction(lfo.counter);
            lfo.counter += 1.0f;
        }
        --lfo.segmentCountdown;
        lfo.value = ((lfo.nextTarget - lfo.previousTarget) * static_cast<float>(n - lfo.segmentCountdown)
                            / static_cast<float>(n)
                        + lfo.previousTarget - 0.5f)
            * 2.0f;
        return;
    }
    float increment = 0.0f;
    if (lfo.sync) {
        const int entry = std::clamp(static_cast<int>(19.9f * r), 0, 19);
        increment = part->tempoFactor() / AnaloguePoly::beatTable()[static_cast<std::size_t>(entry)] * 0.001f;
    } else {
        increment = 2.0f * (19.99f * r * r + 0.01f) / sr;
    }
    lfo.value = (1.0f - std::fabs(lfo.phase)) * 4.0f * lfo.phase;
    lfo.phase += increment * static_cast<float>(tickLength);
    if (lfo.phase > 1.0f)
        lfo.phase -= 2.0f;
}

void AnaloguePolyVoice::computeIncrements(float l1, float l2) noexcept
{
    const AnaloguePolyValues& v = part->values();
    const float g = pitchFactor;
    const float previous2 = increments2[0];
    if (quad1On) {
        const float detune = v.quadDetune1 + record[4] + accumulator[7];
        const float j1 = std::clamp(8.0f * detune * detune + 0.5f, 0.5f, 8.5f);
        for (std::size_t k = 0; k < 4; ++k)
            increments1[k] = std::min(AnaloguePoly::MAX_PITCH, AnaloguePoly::tableExp(l1 + kQuad1[k] * j1) * g);
    } else {
        increments1.fill(std::min(AnaloguePoly::MAX_PITCH, AnaloguePoly::tableExp(l1) * g));
    }
    if (quad2On) {
        const float j2 = std::clamp(v.quadDetune2.get(), 0.5f, 2.5f);
        for (std::size_t k = 0; k < 4; ++k)
            increments2[k] = std::min(AnaloguePoly::MAX_PITCH, AnaloguePoly::tableExp(l2 + kQuad2[k] * j2) * g);
    } else {
        increments2.fill(std::min(AnaloguePoly::MAX_PITCH, AnaloguePoly::tableExp(l2) * g));
    }
    const float holdRate = v.osc2RangeOffset == 0.0f ? 4.0f * previous2 : 20000.0f / part->sampleRate();
    const int block = 2 * tickLength;
    if (quad1On)
        quad1.setCurrentFBOState(increments1[0], increments1[1], increments1[2], increments1[3], block);
    else
        osc1.setCurrentFBOState(increments1[0], block);
    if (quad2On)
        quad2.setCurrentFBOState(increments2[0], increments2[1], increments2[2], increments2[3], holdRate, block);
    else
        osc2.setCurrentFBOState(increments2[0], holdRate, block);
    tickIncrements1 = increments1;
    tickIncrements2 = increments2;
}

void AnaloguePolyVoice::controlTick() noexcept
{
    const AnaloguePoly& owner = *part;
    const AnaloguePolyValues& v = owner.values();
    const float k = inverseTick;

    // 1. Depth fades.
    for (Lfo& lfo : lfos) {
        Fade& fade = lfo.fade;
        if (fade.fading) {
            fade.value += fade.step;
            if (std::fabs(fade.value - fade.target) < std::fabs(fade.step)) {
                fade.value = fade.target;
                fade.fading = false;
            }
        } else {
            fade.value = fade.target;
        }
    }
    // 2. Envelopes 1 and 2.
    const auto runEnvelope = [](Envelope& env, float decay, float sustain) {
        env.value += (env.target - env.value) * env.coefficient;
        if (env.value > env.peak) {
            env.value = env.peak;
            env.peak = 999.9f;
            env.coefficient = decay;
            env.target = sustain;
            env.phase = 1;
        }
    };
    runEnvelope(env1, v.env1Decay, v.env1Sustain);
    runEnvelope(env2, v.env2Decay, v.env2Sustain);
    // 3. Sustain decay.
    sustainProduct *= sustainDecay;
    // 4. Envelope 3.
    if (env3Stage == 0) {
        const float start = v.env3StartLevel;
        env3Time += 1.0f / std::max(v.env3StartTime.get(), 1.0f);
        env3Value = env3Time < 0.5f ? start / (1.0f + 10.0f * env3Time) : start * (1.0f / 3.0f - env3Time / 3.0f);
        if (env3Time >= 1.0f) {
            env3Stage = 1;
            env3Time = 0.0f;
        }
    } else if (env3Stage == 1) {
        if (v.slope1Length < 30000.0f) {
            const float e = std::exp(env3Time);
            env3Value = v.slope1Falling ? 0.075f - 0.075f * e : 0.075f * e - 0.075f;
            if (env3Time < 20.0f)
                env3Time += 1.0f / v.slope1Length;
        } else {
            env3Value = 0.0f;
        }
    } else if (v.slope2Length < 10000.0f) {
        const float e = std::exp(env3Time);
        env3Value = env3Saved + (v.slope2Falling ? 0.075f - 0.075f * e : 0.075f * e - 0.075f);
        if (env3Time < 20.0f)
            env3Time += 1.0f / v.slope2Length;
    }
    record.fill(0.0f);
    const float e3 = env3Value;
    switch (v.env3Dest) {
    case 1:
        record[0] = 4.0f * e3;
        break;
    case 2:
        record[1] = 4.0f * e3;
        break;
    case 3:
        record[2] = e3;
        break;
    case 4:
        record[3] = e3;
        break;
    case 5:
        record[4] = 2.0f * e3;
        break;
    case 6:
        record[5] = 2.0f * e3;
        break;
    case 7:
        record[6] = 2.0f * e3;
        break;
    case 8:
    case 9:
    case 10:
        record[static_cast<std::size_t>(v.env3Dest - 1)] = std::max(e3, -1.0f);
        break;
    default:
        break;
    }
    // 5. LFOs.
    advanceLfo(0, owner.getParameter(AnaloguePoly::ModLfoRate), record[2]);
    advanceLfo(1, owner.getParameter(AnaloguePoly::ModLfo2Rate), record[3]);
    // 6. Modulation.
    follow(lfo1Depth, v.lfo1Depth, k);
    accumulator.fill(0.0f);
    accumulator[8] = v.lfo1Dest == 8 ? (1.0f - lfo1Depth) * noteGain : noteGain;
    panTarget = notePan;
    if (v.lfo1Dest == 9)
        panTarget += lfos[0].value * lfo1Depth * 0.7f;
    panTarget = std::clamp(panTarget, 0.0f, 1.0f);
    accumulator[static_cast<std::size_t>(std::clamp(v.lfo1Dest.get(), 0, 9))]
        += lfos[0].value * v.lfo1Scale * lfo1Depth * lfos[0].fade.value;
    const float source = v.mod1Source == 1 ? env1.value : v.mod1Source == 2 ? env2.value : 0.0f;
    accumulator[static_cast<std::size_t>(std::clamp(v.mod1Dest.get(), 0, 9))] += source * mod1Depth;
    accumulator[static_cast<std::size_t>(std::clamp(v.lfo2Dest.get(), 0, 9))]
        += lfos[1].value * lfo2Depth * lfos[1].fade.value;
    follow(mod1Depth, v.mod1Depth, k);
    follow(lfo2Depth, v.lfo2Depth, k);
    // 7. Glide, bend, oscillator offsets.
    if (state > kReleased)
        follow(pitch, pitchTarget, v.glide);
    follow(bend, owner.bend(), 2.0f * k);
    follow(osc1Offset, v.osc1Offset, k);
    follow(osc2Offset, v.osc2Offset, k);
    // 8, 9. Oscillator increments on every second tick.
    const bool lo = v.osc2RangeOffset == 0.0f;
    const float l1 = pitch + osc1Offset + bend + accumulator[1] + accumulator[4] + record[0];
    const float l2 = (lo ? 0.0f : pitch) + osc2Offset + bend + accumulator[1] + accumulator[5] + record[0] + record[1];
    if (--incrementCountdown <= 0) {
        incrementCountdown = 2;
        computeIncrements(l1, l2);
    }
    // 10. Shapes.
    follow(shape1, v.shape1, k);
    follow(shape2, v.shape2, k);
    follow(envToShape1, v.envToShape1, k);
    follow(envToShape2, v.envToShape2, k);
    tickShape1 = shape1 + envToShape1 * env1.value + accumulator[2] + record[5];
    const float s1 = std::clamp(tickShape1, -1.0f, 1.99f);
    const float s2 = std::clamp(shape2 + envToShape2 * env1.value + record[6] + accumulator[3], -1.0f, 1.99f);
    if (quad1On)
        quad1.setCurrentShape(s1);
    else
        osc1.setCurrentShape(s1);
    if (quad2On)
        quad2.setCurrentShape(s2);
    else
        osc2.setCurrentShape(s2);
    // 11. Gains.
    const auto gainTarget = [](float g, float r) {
        const float t = r > 0.0f ? g + r * r : g * (r + 1.0f) * (r + 1.0f);
        return std::clamp(t + 1e-8f, 0.0f, 2.0f);
    };
    const auto rampTo = [this](float& gain, float& ramp, float target) {
        if (firstTick) {
            gain = target;
            ramp = 0.0f;
        } else if (std::fabs(target - gain) > 1e-4f) {
            ramp = (target - gain) * rampFactor;
        } else {
            gain = target;
            ramp = 0.0f;
        }
    };
    rampTo(gain1, ramp1, gainTarget(v.osc1Gain, record[7]));
    rampTo(gain2, ramp2, gainTarget(v.osc2Gain, record[8]));
    rampTo(gainRing, rampRing, gainTarget(v.ringGain, record[9]));
    // 12. Drive, width, filter values.
    if (std::fabs(driveGain - v.driveGain) < AnaloguePoly::SILENT)
        driveGain = v.driveGain;
    else
        follow(driveGain, v.driveGain, k);
    if (std::fabs(driveAsymmetry - v.driveAsymmetry) < AnaloguePoly::SILENT)
        driveAsymmetry = v.driveAsymmetry;
    else
        follow(driveAsymmetry, v.driveAsymmetry, k);
    follow(width, v.width, k);
    follow(cutoff, v.cutoff, k);
    follow(envAmount, v.envToCutoff, k);
    follow(keyTrack, v.keyTrack, k);
    // 13. Filter coefficients.
    const float lc = cutoff + env1.value * envAmount + pitch * keyTrack + accumulator[6] + v.velo2Lpf * velocityCutoff
        + brightnessOffset;
    const float w = AnaloguePoly::tableExp(lc);
    damping = v.damping;
    inputGain = (v.filterInputGain - damping) * 0.5f;
    limit = 1.95f - 0.95f * damping;
    svfTarget = std::min(w > 1.5f ? 1.3515f : w - 0.044f * w * w * w, limit);
    svf = std::min(svf, limit);
    const float x = w * v.poleFactor;
    poleTarget
        = std::min(1.0f, x > 0.4f ? 0.862f + 0.22f * (x - 0.4f) : x * (AnaloguePoly::TWO_PI + 17.2f * (x * x - x)));
    follow(slope, v.slope, k);
    // 14. Amplitude and pan.
    const float level = std::max(0.0f, accumulator[8]);
    const float a = v.ampLevel;
    follow(velocityLevel, a * (1.0f - v.velo2Amp) + a * v.velo2Amp * velocityCurve, k);
    const float target = velocityLevel * level * env2.value * sustainProduct;
    if (target < AnaloguePoly::SILENT) {
        amplitude = 0.0f;
        amplitudeRamp = 0.0f;
    } else {
        amplitudeRamp = (target - amplitude) * k;
        if (std::fabs(amplitudeRamp) < 1e-8f) {
            amplitude = target;
            amplitudeRamp = 0.0f;
        }
    }
    if (firstTick) {
        pan = panTarget;
        panRamp = 0.0f;
    } else {
        panRamp = (panTarget - pan) * k;
        if (std::fabs(panRamp) < 1e-8f) {
            pan = panTarget;
            panRamp = 0.0f;
        }
    }
    // 15. Amplifier shape.
    follow(shapeAmount, v.ampShape, 0.3f * k);
    snap(shapeAmount, v.ampShape);
    // 16. First tick.
    if (firstTick) {
        if (quad2On)
            quad2.setPhase(v.osc2Phase, part->random());
        else
            osc2.setPhase(v.osc2Phase);
        svf = svfTarget;
        pole = poleTarget;
        firstTick = false;
    }
    svfRamp = (svfTarget - svf) * k;
    poleRamp = (poleTarget - pole) * k;
    tickSvf = svf;
    tickPole = pole;
}

float AnaloguePolyVoice::readRing(float position) const noexcept
{
    const int i = std::clamp(static_cast<int>(position), 0, kRingLength - 1);
    const float fraction = position - static_cast<float>(static_cast<int>(position));
    // ring[0] is the copy of the last entry: entry j sits at ring[j + 1].
    return ring[i] + (ring[i + 1] - ring[i]) * fraction;
}

bool AnaloguePolyVoice::renderKilled(float* left, float* right, long frames) noexcept
{
    if (std::fabs(lastLeft) < AnaloguePoly::SILENT && std::fabs(lastRight) < AnaloguePoly::SILENT)
        return false;
    for (long i = 0; i < frames; ++i) {
        lastLeft *= tailFade;
        lastRight *= tailFade;
        left[i] += lastLeft;
        right[i] += lastRight;
    }
    return std::fabs(lastLeft) >= AnaloguePoly::SILENT || std::fabs(lastRight) >= AnaloguePoly::SILENT;
}

bool AnaloguePolyVoice::render(float* left, float* right, long frames) noexcept
{
    if (state == kKilled)
        return renderKilled(left, right, frames);
    AnaloguePoly& owner = *part;
    const AnaloguePolyValues& v = owner.values();
    ZqRandom& random = owner.random();

    // Snaps at the start of the block.
    snap(shape1, v.shape1);
    snap(shape2, v.shape2);
    snap(envToShape1, v.envToShape1);
    snap(envToShape2, v.envToShape2);
    snap(osc1Offset, v.osc1Offset);
    snap(osc2Offset, v.osc2Offset);
    snap(envAmount, v.envToCutoff);
    snap(keyTrack, v.keyTrack);
    snap(slope, v.slope);
    snap(mod1Depth, v.mod1Depth);
    snap(lfo2Depth, v.lfo2Depth);
    snap(width, v.width);
    snap(cutoff, v.cutoff);
    snap(pitch, pitchTarget);
    if (std::fabs(bend) < AnaloguePoly::SILENT)
        bend = 0.0f;
    if (env1.peak > 1.0f && env1.target > 0.0f)
        env1.target = v.env1Sustain;
    if (env2.peak > 1.0f && env2.target > 0.0f)
        env2.target = v.env2Sustain;

    const bool audioRate = (v.mod1Source == 3 || v.mod1Source == 4)
        && std::fabs(owner.getParameter(AnaloguePoly::Mod1Depth) - 0.5f) > 0.005f;
    for (long i = 0; i < frames; ++i) {
        const float noise = random.unipolarRandom() - 0.5f;
        if (--tickCountdown <= 0) {
            tickCountdown = tickLength;
            controlTick();
        }
        svf += svfRamp;
        pole += poleRamp;
        svf = std::min(svf, limit);
        if (audioRate) {
            increments1 = tickIncrements1;
            increments2 = tickIncrements2;
            const float m = (modPrevious + modBefore) * mod1Depth * 0.125f;
            const float e = AnaloguePoly::tableExp(m);
            switch (v.mod1Dest) {
            case 1:
            case 4:
                for (float& inc : increments1)
                    inc = std::min(AnaloguePoly::MAX_PITCH, inc * e);
                if (v.mod1Dest == 4)
                    break;
                [[fallthrough]];
            case 5:
                for (float& inc : increments2)
                    inc = std::min(AnaloguePoly::MAX_PITCH, inc * e);
                break;
            case 2: {
                const float s = std::clamp(m + tickShape1, -1.0f, 1.99f);
                osc1.setCurrentShape(s);
                quad1.setCurrentShape(s);
                break;
            }
            case 6:
                svf = std::min(tickSvf * e, limit);
                pole = std::min(tickPole * e, 1.0f);
                break;
            default:
                break;
            }
        }
        // 4. Oscillators.
        float sync[4] = { -1.0f, -1.0f, -1.0f, -1.0f };
        float o1 = 0.0f;
        if (quad1On)
            o1 = quad1.signal(
                increments1[0], increments1[1], increments1[2], increments1[3], &sync[0], &sync[1], &sync[2], &sync[3]);
        else
            o1 = osc1.signal(0.0f, increments1[0], &sync[0]);
        if (!v.sync)
            sync[0] = sync[1] = sync[2] = sync[3] = -1.0f;
        float o2 = 0.0f;
        if (quad2On)
            o2 = quad2.signal(increments2[0], increments2[1], increments2[2], increments2[3], noise, sync[0], sync[1],
                sync[2], sync[3]);
        else
            o2 = osc2.signal(0.0f, increments2[0], noise, sync[0]);
        if (audioRate) {
            modBefore = modPrevious;
            modPrevious = v.mod1Source == 3 ? o1 : o2;
        }
        gain1 += ramp1;
        gain2 += ramp2;
        gainRing += rampRing;
        // 5, 6. Mixer and drive.
        const float mix = gain1 * o1 + gain2 * o2 + gainRing * o1 * o2;
        driveFollower += (mix + 1e-8f - driveFollower) * driveRate;
        const float f = driveFollower;
        const float drive = (10.0f * (f * f + driveAsymmetry * f) + f) * driveGain;
        const float driven = mix + driveClip.process(drive) - driveAsymmetry * f;
        // 7. Slope filter.
        taps[0] = driven;
        for (std::size_t t = 1; t < 5; ++t)
            taps[t] += (taps[t - 1] - taps[t]) * pole + AnaloguePoly::DENORM;
        const int n = std::clamp(static_cast<int>(slope), 0, 3);
        const float frac = slope - static_cast<float>(n);
        const float in = taps[static_cast<std::size_t>(n)]
            + (taps[static_cast<std::size_t>(n) + 1] - taps[static_cast<std::size_t>(n)]) * frac + 0.0001f * noise;
        // 8. State-variable resonance, twice.
        for (int pass = 0; pass < 2; ++pass) {
            const float xin = (inputGain * in - damping * band - low) * svf + band;
            const float clipped = std::fabs(xin + 1.0f) - std::fabs(xin - 1.0f);
            band = (0.5f - clipped * clipped / 24.0f) * clipped;
            low += svf * band;
        }
        float y = 2.0f * (in + band);
        // 9. Amplitude and pan.
        amplitude += amplitudeRamp;
        pan += panRamp;
        y *= amplitude;
        // 10. Amplifier shape.
        shapeFollower += (y + 1e-8f - shapeFollower) * shapeRate;
        const float s = shapeAmount;
        const float kShape = s > 0.0f ? (2.0f - 2.0f * s) * 2.0833333f : 2.0833333f;
        const float base = 0.1f - 0.001f * kShape;
        const float z = shapeClip.process(5.0f * shapeFollower - 0.1f);
        y = y + s * (base - kShape * z * z * z + z - shapeFollower) - dc;
        dc += y * dcRate;
        // 11. Doubling.
        float doubled = y * (1.0f - pan);
        if (doubling) {
            ring[writeIndex + 1] = y;
            if (writeIndex == kRingLength - 1)
                ring[0] = y;
            writeIndex = (writeIndex + 1) % kRingLength;
            const float distance = std::fmod(
                static_cast<float>(writeIndex) - readPosition + static_cast<float>(kRingLength), kRingLength);
            if (!crossfading && distance >= delayLength) {
                secondPosition = std::fmod(readPosition + halfLength, static_cast<float>(kRingLength));
                crossfading = true;
                crossfade = 0.0f;
            }
            float d = 0.0f;
            const auto advance = [](float& position, float step) {
                position += step;
                if (position >= static_cast<float>(kRingLength))
                    position -= static_cast<float>(kRingLength);
            };
            if (crossfading) {
                advance(readPosition, readRatio);
                advance(secondPosition, readRatio);
                d = (1.0f - crossfade) * readRing(readPosition) + crossfade * readRing(secondPosition);
                crossfade += crossfadeStep;
                if (crossfade >= 1.0f) {
                    readPosition = secondPosition;
                    crossfading = false;
                }
            } else {
                advance(readPosition, 0.995f);
                d = readRing(readPosition);
            }
            doubled = d * (1.0f - pan);
        }
        // 12. Output.
        const float p = y * pan;
        const float mid = 0.5f * (doubled + p);
        const float side = 0.5f * width * (p - doubled);
        lastLeft = mid + side;
        lastRight = mid - side;
        left[i] += lastLeft;
        right[i] += lastRight;
    }
    if (std::fabs(dc) < 1e-8f)
        dc = 0.0f;
    owner.raiseActivity(std::min(1.0f, (1.0f + 4.0f * owner.getParameter(AnaloguePoly::AmpShape)) * amplitude));
    return std::fabs(dc) + env2.value >= AnaloguePoly::SILENT;
}
