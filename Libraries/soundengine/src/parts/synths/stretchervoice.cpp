// One playing note of the stretcher, the least grain voice: fixed-size
// grains on a SampleStretcher, each started at the playback position (which
// advances at the part's speed) and read at the note's pitch, so time and
// pitch are independent; Varispeed reads one endless window at speed ×
// pitch. Then the slice player's filter with key tracking, a two-stage DC
// blocker and the two envelopes. Audio thread only; nothing here allocates.

#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/dsp/analysis/pitchanalysis.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/parts/synths/stretcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr float LN_SEMI = 0.057762265f;
constexpr int kControlFrames = 32;
// Voices never loop over fewer frames than this.
constexpr int kShortestLoop = 44;

float floatAt(const unsigned char* message, int offset) noexcept
{
    float value = 0.0f;
    std::memcpy(&value, message + offset, sizeof value);
    return value;
}

float finiteOr(float value, float fallback) noexcept
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

void Stretcher::Voice::noteOn(const unsigned char* record, double startFrame, bool sync, Stretcher& owner) noexcept
{
    part = &owner;
    sample = owner.m_sample.load(std::memory_order_acquire);
    // The analyses as published (acquire): a mode that needs one it lacks plays as Cyclic.
    const PitchAnalysis* pitches = owner.m_pitches.load(std::memory_order_acquire);
    const BeatAnalysis* beats = owner.m_beats.load(std::memory_order_acquire);
    note = record[1];
    state = 4;
    ended = false;
    chokable = false;
    choke = record[16] != 0;
    syncStarted = sync;
    seenChanges = -1;
    const bool sliceRecord = (record[0] & 0xF0) == 0x60;
    std::int32_t noteOffset = 0;
    std::memcpy(&noteOffset, record + 4, 4);
    transpose = static_cast<float>(note + std::clamp(noteOffset, -128, 128))
        + std::clamp(finiteOr(floatAt(record, 8), 0.0f), -96.0f, 96.0f) + sample->fineTune
        - static_cast<float>(owner.m_rootKey.load(std::memory_order_relaxed));
    const float outRate = owner.m_sampleRate;
    baseRate = sample->sampleRate / outRate;
    retuneOffset = 0.0f;

    const int keyPanChoice = owner.m_keyPan.load(std::memory_order_relaxed);
    if (keyPanChoice == 11) {
        owner.m_alternatingPan = -owner.m_alternatingPan;
        keyPan = owner.m_alternatingPan;
    } else if (keyPanChoice == 12) {
        std::uint32_t& x = owner.m_random;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        keyPan = static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
    } else {
        const float b = static_cast<float>(keyPanChoice);
        keyPan = b * b * static_cast<float>(note - 60) * 0.00083333f;
    }
    float decayOffset = 0.0f;
    cutoffOffset = 0.0f;
    recordGain = 1.0f;
    if (sliceRecord) {
        recordGain = std::max(0.0f, finiteOr(floatAt(record, 12), 1.0f));
        keyPan += finiteOr(floatAt(record, 32), 0.5f) - 0.5f;
        cutoffOffset = (finiteOr(floatAt(record, 36), 1.0f) - 1.0f) * 7.6009f;
        decayOffset = (finiteOr(floatAt(record, 40), 1.0f) - 1.0f) * owner.getParameter(kDecay);
    }

    startSnapshot = owner.m_start.load(std::memory_order_relaxed);
    const int frames = sample->frames;
    const double rangeStart = owner.m_rangeStart.load(std::memory_order_relaxed);
    const double range = owner.m_rangeEnd.load(std::memory_order_relaxed) - rangeStart;
    const bool looped = owner.m_playMode.load(std::memory_order_relaxed) == 1;
    loopLength
        = looped ? static_cast<int>(range * owner.m_loopLength.load(std::memory_order_relaxed) * frames + 0.1) : 0;
    endFrame = static_cast<int>((rangeStart + range * owner.m_loopEnd.load(std::memory_order_relaxed)) * frames);
    endFrame = std::clamp(endFrame, 2, frames);
    if (looped && loopLength < kShortestLoop)
        loopLength = kShortestLoop;
    if (endFrame <= kShortestLoop)
        loopLength = 0;
    loopLength = std::min(loopLength, endFrame);
    position = std::clamp(startFrame, 0.0, static_cast<double>(endFrame - 1));

    if (sample->bits == 32)
        stretcher.init(sample->floatFrames(), sample->channels, endFrame);
    else
        stretcher.init(sample->shortFrames(), sample->channels, endFrame);
    stretcher.loopFrames = loopLength;
    const float pitchRatio = std::exp((transpose + owner.m_totalPitch.load(std::memory_order_relaxed)) * LN_SEMI);
    mode = owner.m_mode.load(std::memory_order_relaxed);
    if ((mode <= kVocoder && !pitches) || (mode == kPolyphonic && !beats))
        mode = kCyclic; // what the file's analyses cannot carry
    if (mode != kVarispeed)
        mode = kCyclic; // the least voice places fixed grains for every grain mode
    const float step
        = mode == kCyclic ? owner.m_grainStep.load(std::memory_order_relaxed) * std::max(1.0f, pitchRatio) : 0.0f;
    stretcher.start(position, position, 0.0f, step);
    stretcher.crossfadeShape(mode == kCyclic ? 1.0f : 0.0f, true);

    const float velocity = static_cast<float>(record[2]) * 0.007874016f;
    for (float& offset : filterEnvelope.timeOffset)
        offset = 0.0f;
    (void)filterEnvelope.init(&owner.m_filterParams, velocity, 0.0f);
    for (int c = 0; c < 2; ++c)
        smoothed[c] = previous[c] = band[c] = low[c] = dcA[c] = dcB[c] = 0.0f;
    dcCoefficient = 250.0f / outRate;
    for (float& offset : ampEnvelope.timeOffset)
        offset = 0.0f;
    ampEnvelope.timeOffset[EnvelopeParams::kAttack] = sync ? 0.05f : 0.0f;
    ampEnvelope.timeOffset[EnvelopeParams::kDecay] = decayOffset;
    const float e0 = ampEnvelope.init(&owner.m_ampParams, velocity, 0.0f);
    levelReader.init(&owner.m_levelCurve);
    panReader.init(&owner.m_panCurve);
    const float level = std::max(0.0f, finiteOr(levelReader.valueAt(position), 0.5f));
    gain = e0 * owner.m_levelGain.load(std::memory_order_relaxed) * recordGain * (mode == kCyclic ? 0.7f : 1.0f) * level
        * level;
    gainStep = 0.0f;
    pan = 0.5f;
    controlCountdown = 0;
    advance = owner.m_speed.load(std::memory_order_relaxed) * baseRate;
    readRate = baseRate * pitchRatio;
}

void Stretcher::Voice::noteOnLegato(int newNote) noexcept
{
    transpose += static_cast<float>(newNote - note) + retuneOffset;
    retuneOffset = 0.0f;
    note = newNote;
}

void Stretcher::Voice::retune(float semitones) noexcept
{
    retuneOffset -= semitones;
    transpose += semitones;
}

void Stretcher::Voice::noteOff(bool kill) noexcept
{
    state = kill ? 0 : 1;
    filterEnvelope.release(false);
    ampEnvelope.release(kill);
}

double Stretcher::Voice::playbackPosition() const noexcept
{
    if (mode == kVarispeed)
        return static_cast<double>(stretcher.outPosA / std::max(1, stretcher.channels)) + stretcher.outFracA;
    return position;
}

bool Stretcher::Voice::usingContent(const ZqContentItem* item) const noexcept
{
    return item && static_cast<const ZqContentItem*>(sample) == item;
}

void Stretcher::Voice::nextGrain() noexcept
{
    const Stretcher& p = *part;
    float step = p.m_grainStep.load(std::memory_order_relaxed);
    const float depth = p.m_randomDepth.load(std::memory_order_relaxed);
    if (depth > 0.0f) {
        std::uint32_t& x = part->m_random;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const float bipolar = static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
        step *= std::exp(bipolar * depth);
    }
    const double grain = 1.0 / step;
    const int channels = std::max(1, stretcher.channels);
    const double previous = static_cast<double>(stretcher.outPosA / channels);
    double start = std::max(0.0, position);
    if (start >= endFrame) {
        if (loopLength > 0) {
            while (start >= endFrame)
                start -= loopLength;
            start = std::max(0.0, start);
        } else {
            start = previous;
        }
    }
    if (loopLength == 0) {
        if (previous > start && previous + grain >= endFrame)
            step = 1e-6f;
        else if (start + grain >= endFrame && endFrame > start)
            step = static_cast<float>(1.0 / (endFrame - start));
    }
    const auto whole = static_cast<std::int32_t>(start);
    stretcher.inPosA = stretcher.inPosB = whole * channels;
    stretcher.inFracA = stretcher.inFracB = static_cast<float>(start - whole);
    stretcher.inStep = channels;
    stretcher.inGainA = 1.0f;
    stretcher.inGainB = 0.0f;
    stretcher.setHalfWindowStep(step);
}

void Stretcher::Voice::controlStep() noexcept
{
    const Stretcher& p = *part;
    const float fe = filterEnvelope.step();
    const float pitch = transpose + p.m_totalPitch.load(std::memory_order_relaxed);
    float d = p.m_damping.load(std::memory_order_relaxed);
    const float exponent = std::min(10.0f,
        p.m_cutoffSmoothed + cutoffOffset + fe * p.m_filterEnvDepth.load(std::memory_order_relaxed)
            + pitch * p.m_keyTracking.load(std::memory_order_relaxed));
    const float w = std::exp(exponent);
    float ff = w < 2.5f ? w - 0.0416f * w * w * w : w - 0.65f;
    const float limit = 1.9f - 0.8f * d;
    const int filterMode = p.m_filterMode.load(std::memory_order_relaxed);
    const bool filterOn = p.m_filterOn.load(std::memory_order_relaxed);
    float divisor = 1.0f;
    if (ff > limit) {
        float excess = ff - limit;
        if (filterMode == 1 || filterMode == 2)
            divisor = 1.0f + excess;
        excess = std::min(1.0f, excess);
        d += ((filterMode == 0 ? 0.74f : 0.48f) - d) * excess;
        ff = std::min(ff, 1.9f - 0.8f * d);
    }
    f = std::max(0.0f, ff);
    damping = d;
    const float g = std::min(1.0f, f);
    correction = 4.0f - 4.0f * g;
    inputCoefficient = filterOn && filterMode <= 1 ? 1.35f * g : 1.35f;
    if (p.getParameter(kHold) > 0.0f)
        inputCoefficient = std::min(inputCoefficient, 2.0f * readRate);
    // Both curves at the playback position, which advances 32 × advance a step.
    const double at = playbackPosition() + kControlFrames * advance;
    const float level = std::max(0.0f, finiteOr(levelReader.valueAt(at), 0.5f));
    pan = std::clamp(finiteOr(panReader.valueAt(at), 0.5f) + keyPan, 0.0f, 1.0f);
    const float ae = ampEnvelope.step();
    const float target = p.m_levelGain.load(std::memory_order_relaxed) * recordGain * level * level * ae / divisor;
    gainStep = (target - gain) / kControlFrames;
}

bool Stretcher::Voice::render(float* left, float* right, long frames) noexcept
{
    if (ended)
        return false;
    const Stretcher& p = *part;
    const int changes = p.m_changes.load(std::memory_order_relaxed);
    if (changes != seenChanges) {
        seenChanges = changes;
        advance = p.m_speed.load(std::memory_order_relaxed) * baseRate;
        const float start = p.m_start.load(std::memory_order_relaxed);
        if (start != startSnapshot) {
            const double range
                = p.m_rangeEnd.load(std::memory_order_relaxed) - p.m_rangeStart.load(std::memory_order_relaxed);
            position = std::max(0.0, position + sample->frames * range * (start - startSnapshot));
            if (loopLength > 0) {
                while (position >= endFrame)
                    position -= loopLength;
            }
            startSnapshot = start;
        }
        filterEnvelope.update();
        ampEnvelope.update();
    }
    const float pitchRatio = std::exp((transpose + p.m_totalPitch.load(std::memory_order_relaxed)) * LN_SEMI);
    readRate = mode == kVarispeed ? baseRate * p.m_speed.load(std::memory_order_relaxed) * pitchRatio
                                  : baseRate * pitchRatio;
    readRate = std::clamp(finiteOr(readRate, 1.0f), 0.0f, SampleStretcher::kMaxRate);
    const bool filterOn = p.m_filterOn.load(std::memory_order_relaxed);
    const int filterMode = p.m_filterMode.load(std::memory_order_relaxed);
    const bool stereo = stretcher.channels == 2;

    long done = 0;
    while (done < frames) {
        if (controlCountdown <= 0) {
            controlStep();
            controlCountdown = kControlFrames;
        }
        const int chunk = static_cast<int>(std::min<long>(controlCountdown, frames - done));
        float bufL[kControlFrames];
        float bufR[kControlFrames];
        int got = 0;
        for (int tries = 0; got < chunk && !stretcher.finished && tries < chunk + 2; ++tries) {
            const int n = std::max(0, stretcher.render(bufL + got, bufR + got, chunk - got, readRate));
            got += n;
            position += n * advance;
            if (loopLength > 0) {
                while (position >= endFrame)
                    position -= loopLength;
            }
            if (got < chunk && !stretcher.finished && mode != kVarispeed)
                nextGrain();
        }
        for (int i = got; i < chunk; ++i)
            bufL[i] = bufR[i] = 0.0f;
        if (!stereo)
            std::copy(bufL, bufL + chunk, bufR);
        for (int i = 0; i < chunk; ++i) {
            const float in[2] = { bufL[i], bufR[i] };
            float out[2];
            for (int c = 0; c < (stereo ? 2 : 1); ++c) {
                const float x = in[c];
                float& s = smoothed[c];
                float y;
                if (filterOn) {
                    s += (x + 1e-8f - s) * inputCoefficient;
                    const float hp = previous[c] + s - damping * band[c] - low[c];
                    band[c] += f * hp;
                    if (stereo) {
                        low[c] += f * band[c];
                        band[c] -= 0.001f * band[c] * band[c] * band[c];
                    } else {
                        band[c] -= 0.001f * band[c] * band[c] * band[c];
                        low[c] += f * band[c];
                    }
                    previous[c] = s;
                    y = filterMode == 0   ? low[c]
                        : filterMode == 1 ? band[c]
                        : filterMode == 2 ? (s - x) * correction + hp
                                          : 2.0f * s - band[c];
                } else {
                    s += (2.0f * x + 1e-8f - s) * inputCoefficient;
                    y = s;
                }
                const float blocked = y + 1e-8f - dcA[c] - dcB[c];
                dcA[c] += blocked * dcCoefficient;
                dcB[c] += dcA[c] * dcCoefficient;
                out[c] = blocked;
            }
            if (!stereo)
                out[1] = out[0];
            gain += gainStep;
            left[done + i] += out[0] * gain * (1.0f - pan);
            right[done + i] += out[1] * gain * pan;
        }
        controlCountdown -= chunk;
        done += chunk;
    }
    chokable = choke;
    float largest = 0.0f;
    for (int c = 0; c < 2; ++c) {
        for (float v : { smoothed[c], band[c], low[c], dcA[c], dcB[c] })
            largest = std::max(largest, std::fabs(v));
    }
    if (ampEnvelope.isOff() || !std::isfinite(largest) || (stretcher.finished && largest < 1e-6f))
        ended = true;
    return !ended;
}
