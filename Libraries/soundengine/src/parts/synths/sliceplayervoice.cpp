// One playing slice of the slice player: the slice read through a
// SampleStretcher (forward, faded, lengthened by a turnaround, or reversed),
// a resonant multimode filter with its envelope, a DC blocker and the
// amplitude envelope. Audio thread only; nothing here allocates.

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/sample.h"
#include "soundengine/parts/synths/sliceplayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr float LN_SEMI = 0.057762265f;
constexpr int kControlFrames = 32;

float floatAt(const unsigned char* message, int offset) noexcept
{
    float value = 0.0f;
    std::memcpy(&value, message + offset, sizeof value);
    return value;
}

} // namespace

void SlicePlayer::Voice::noteOn(const unsigned char* record, const Slice& slice, SlicePlayer& owner) noexcept
{
    part = &owner;
    sample = slice.sample;
    note = record[1];
    state = 4;
    ended = false;
    chokable = false;
    choke = record[16] != 0;
    const float outRate = owner.m_sampleRate;
    holdCountdown = choke ? static_cast<int>(outRate * 0.03f) : 0;
    seenChanges = 0;
    const bool sliceRecord = record[0] == 0x60;
    const int frames = sample->frames;
    const int channels = sample->channels;

    baseRate = sample->sampleRate / outRate;
    const float p = slice.pitch - 0.5f;
    if (p != 0.0f)
        baseRate *= std::exp(5.5451775f * p * std::fabs(p));
    if (owner.m_useRootNote.load(std::memory_order_relaxed) && sample->rootKey > 0)
        baseRate *= std::exp(static_cast<float>(rootNoteShift(sample->rootKey)) * LN_SEMI);

    const int start = std::clamp(slice.start, 0, frames - 1);
    int length = std::max(1, std::min(slice.end, frames) - start);
    const float g = 2.0f * owner.getParameter(kExtension) - 1.0f;
    crossfade = owner.m_crossfade.load(std::memory_order_relaxed);
    lengthening = 0;
    float fadeSlope = 0.0f;
    if (g > 0.01f) {
        lengthening = static_cast<int>(static_cast<float>(length) * g * slice.tail);
        if (lengthening >= 1 && crossfade >= 2 && slice.rev - start - crossfade >= 1)
            length = slice.rev - start - crossfade;
        else
            lengthening = 0;
    } else if (g <= -0.01f) {
        fadeSlope = 1.0f / (static_cast<float>(length) * (0.66f * g + 1.33f));
    }
    int playLength = std::max(length, 1);
    if (start + playLength > frames)
        playLength = frames - start - lengthening;
    playLength = std::clamp(playLength, 1, frames - start);

    const std::size_t first = static_cast<std::size_t>(start) * static_cast<std::size_t>(channels);
    if (sample->bits == 32)
        stretcher.init(sample->floatFrames() + first, channels, playLength);
    else
        stretcher.init(sample->shortFrames() + first, channels, playLength);
    stretcher.crossfadeShape(0.0f, false);
    preDelay = 0;
    for (float& offset : ampEnvelope.timeOffset)
        offset = 0.0f;
    const float startValue = owner.m_start.load(std::memory_order_relaxed);
    if (startValue != 0.0f)
        ampEnvelope.timeOffset[EnvelopeParams::kAttack] = 0.025f;

    const float pitchRatio = owner.m_pitchRatio.load(std::memory_order_relaxed);
    const float recordBeats = sliceRecord ? floatAt(record, 44) : 0.0f;
    reverse = (sliceRecord && recordBeats > 0.0f) || owner.m_reverseLatch;
    if (reverse) {
        lengthening = 0;
        ampEnvelope.timeOffset[EnvelopeParams::kAttack] = 0.2f;
        float beats = recordBeats > 0.0f ? recordBeats : 0.0f;
        if (beats <= 0.0f) {
            const Slice* next = &slice + 1; // the closing record follows the last slice
            beats = std::max(0.0f, next->uBeat - slice.uBeat);
        }
        const qkStreamInfo* stream = owner.getStreamInfo();
        const double framesPerBeat
            = stream ? stream->getFramesPerBeat() : owner.m_loopFramesPerBeat.load(std::memory_order_relaxed);
        const double wantedFrames = std::min(framesPerBeat * static_cast<double>(beats), 1e9);
        const int wanted = static_cast<int>(wantedFrames);
        const float speed = std::max(1e-6f, baseRate * pitchRatio);
        const int natural = static_cast<int>(static_cast<float>(playLength) / speed);
        if (wanted > natural) {
            preDelay = wanted - natural; // ends on the beat
        } else {
            const int cut = static_cast<int>(std::min(1e9, static_cast<double>(speed) * wanted));
            playLength = std::min(frames - start, std::max(8, std::min(playLength, cut)));
            stretcher.frames = playLength;
        }
        stretcher.start(playLength - 1, playLength - 1, 0.0f, 0.0f);
        stretcher.outStep = -channels;
        stretcher.inStep = -channels;
    } else {
        const double offset = playLength * static_cast<double>(startValue * startValue * startValue);
        stretcher.start(offset, offset, 0.0f, fadeSlope);
        if (fadeSlope > 0.0f) {
            // The incoming window is silent: the slice fades out over its half window.
            stretcher.inGainA = 0.0f;
            stretcher.inGainB = 0.0f;
        }
    }

    pan = slice.pan;
    const float decayValue = owner.getParameter(kDecay);
    float decayOffset = (slice.decay - 1.0f) * decayValue;
    float cutoffExtra = 0.0f;
    if (sliceRecord) {
        pan = std::clamp(floatAt(record, 32) - 0.5f + slice.pan, 0.0f, 1.0f);
        cutoffExtra = (floatAt(record, 36) - 1.0f) * 6.9f;
        decayOffset += (floatAt(record, 40) - 1.0f) * decayValue;
        const float transposition = floatAt(record, 8);
        if (std::isfinite(transposition))
            baseRate *= std::exp(std::clamp(transposition, -48.0f, 48.0f) * LN_SEMI);
    }
    if (!std::isfinite(pan))
        pan = 0.5f;
    if (!std::isfinite(cutoffExtra))
        cutoffExtra = 0.0f;
    if (!std::isfinite(decayOffset))
        decayOffset = 0.0f;
    ampEnvelope.timeOffset[EnvelopeParams::kDecay] = decayOffset;
    cutoffOffset = (slice.cutoff - 1.0f) * 6.9f + cutoffExtra;
    resonance = slice.resonance;
    rate = baseRate * pitchRatio;

    const float velocity = static_cast<float>(record[2]) * 0.007874016f;
    for (float& offset : filterEnvelope.timeOffset)
        offset = 0.0f;
    (void)filterEnvelope.init(&owner.m_filterParams, velocity, 0.0f);
    for (int c = 0; c < 2; ++c)
        dc[c] = 0.0f;
    filter.clear();
    dcCoefficient = 190.0f / outRate;

    float gain = 1.0f;
    std::memcpy(&gain, record + 12, sizeof gain);
    if (!std::isfinite(gain))
        gain = 0.0f;
    voiceGain = gain * 4.0f * slice.lev * slice.lev;
    gainLevel = voiceGain * owner.m_levelGain.load(std::memory_order_relaxed);
    const float e0 = ampEnvelope.init(&owner.m_ampParams, velocity, 0.0f);
    rightGain = pan * e0 * gainLevel;
    leftGain = e0 * gainLevel - rightGain;
    leftStep = rightStep = 0.0f;
    controlCountdown = 0;
    stepGainDivisor = 1.0f;
}

void SlicePlayer::Voice::noteOff(bool kill) noexcept
{
    state = kill ? 0 : 1;
    filterEnvelope.release(false);
    ampEnvelope.release(kill);
}

bool SlicePlayer::Voice::usingContent(const ZqContentItem* item) const noexcept
{
    return item && static_cast<const ZqContentItem*>(sample) == item;
}

bool SlicePlayer::Voice::extendSlice() noexcept
{
    const int channels = stretcher.channels;
    if (stretcher.outStep > 0 && lengthening > 0 && stretcher.finished) {
        // Turn around: read on past the slice for the crossfade while a
        // backward head starts at the new limit.
        const int available = sample->frames; // frames from the slice start are checked below
        const int newLimit = stretcher.frames + crossfade;
        if (crossfade < 2 || newLimit > available)
            return false;
        stretcher.frames = newLimit;
        stretcher.finished = false;
        stretcher.inPosA = stretcher.inPosB = (newLimit - 2) * channels;
        stretcher.inFracA = stretcher.inFracB = 0.0f;
        stretcher.inStep = -channels;
        stretcher.inGainA = 1.0f;
        stretcher.inGainB = 0.0f;
        stretcher.phase = -0.5f;
        stretcher.setHalfWindowStep(1.0f / static_cast<float>(crossfade - 1));
        return true;
    }
    if (stretcher.outStep < 0 && lengthening > 0 && !stretcher.finished && stretcher.outGainA == 1.0f) {
        // Backwards after the turnaround: fade to silence over the lengthening.
        stretcher.inPosA = stretcher.outPosA;
        stretcher.inPosB = stretcher.outPosB;
        stretcher.inFracA = stretcher.outFracA;
        stretcher.inFracB = stretcher.outFracB;
        stretcher.inStep = stretcher.outStep;
        stretcher.inGainA = 0.0f;
        stretcher.inGainB = 0.0f;
        stretcher.phase = -0.5f;
        stretcher.setHalfWindowStep(1.0f / static_cast<float>(lengthening));
        lengthening = 0;
        return true;
    }
    return false;
}

void SlicePlayer::Voice::controlStep() noexcept
{
    const SlicePlayer& p = *part;
    const float fe = filterEnvelope.step();
    rate = baseRate * p.m_pitchRatio.load(std::memory_order_relaxed)
        * std::exp(p.m_pitchEnvDepth.load(std::memory_order_relaxed) * fe);
    rate = std::clamp(std::isfinite(rate) ? rate : 1.0f, 0.0f, SampleStretcher::kMaxRate);
    const ResonantFilterControls& controls = p.m_filter;
    const float partDamping = controls.damping.load(std::memory_order_relaxed);
    const float exponent = std::min(
        10.0f, controls.cutoffSmoothed + cutoffOffset + fe * controls.envelopeDepth.load(std::memory_order_relaxed));
    stepGainDivisor = filter.setCoefficients(partDamping + (0.003f - partDamping) * resonance, exponent,
        controls.mode.load(std::memory_order_relaxed), controls.on.load(std::memory_order_relaxed));
    filter.inputCoefficient = std::min(filter.inputCoefficient, 2.0f * rate);

    const float ae = ampEnvelope.step();
    const float gain = gainLevel / stepGainDivisor * ae;
    leftStep = (gain * (1.0f - pan) - leftGain) / kControlFrames;
    rightStep = (gain * pan - rightGain) / kControlFrames;
}

bool SlicePlayer::Voice::render(float* left, float* right, long frames) noexcept
{
    if (ended)
        return false;
    long skip = 0;
    if (preDelay > 0) {
        if (preDelay >= frames) {
            preDelay -= static_cast<int>(frames);
            return true;
        }
        skip = preDelay;
        preDelay = 0;
    }
    const SlicePlayer& p = *part;
    const int changes = p.m_changes.load(std::memory_order_relaxed);
    if (changes != seenChanges) {
        seenChanges = changes;
        gainLevel = voiceGain * p.m_levelGain.load(std::memory_order_relaxed);
        filterEnvelope.update();
        ampEnvelope.update();
    }
    const bool filterOn = p.m_filter.on.load(std::memory_order_relaxed);
    const int mode = p.m_filter.mode.load(std::memory_order_relaxed);
    const bool stereo = stretcher.channels == 2;
    bool sampleEnded = false;

    long done = skip;
    while (done < frames) {
        if (controlCountdown <= 0) {
            controlStep();
            controlCountdown = kControlFrames;
        }
        const int chunk = static_cast<int>(std::min<long>(controlCountdown, frames - done));
        float bufL[kControlFrames];
        float bufR[kControlFrames];
        int got = 0;
        while (got < chunk && !sampleEnded) {
            const int n = stretcher.render(bufL + got, bufR + got, chunk - got, rate);
            got += std::max(0, n);
            if (got < chunk && !extendSlice() && (stretcher.finished || n <= 0 || stretcher.outGainA == 0.0f))
                sampleEnded = true;
        }
        for (int i = got; i < chunk; ++i)
            bufL[i] = bufR[i] = 0.0f;
        if (!stereo)
            std::copy(bufL, bufL + chunk, bufR);
        for (int i = 0; i < chunk; ++i) {
            float out[2];
            const float in[2] = { bufL[i], bufR[i] };
            for (int c = 0; c < (stereo ? 2 : 1); ++c) {
                const float blocked = filter.process(c, in[c], filterOn, mode, stereo) + 1e-8f - dc[c];
                dc[c] += blocked * dcCoefficient;
                out[c] = blocked;
            }
            if (!stereo)
                out[1] = out[0];
            leftGain += leftStep;
            rightGain += rightStep;
            left[done + i] += out[0] * leftGain;
            right[done + i] += out[1] * rightGain;
        }
        if (!filterOn) {
            for (int c = 0; c < 2; ++c)
                filter.previous[c] = filter.band[c] = filter.low[c] = 0.0f;
        }
        controlCountdown -= chunk;
        done += chunk;
    }
    if (holdCountdown > 0) {
        holdCountdown -= static_cast<int>(frames);
        if (holdCountdown <= 0)
            chokable = true;
    } else if (choke) {
        chokable = true;
    }
    float energy = 0.0f;
    for (int c = 0; c < 2; ++c)
        energy += filter.smoothed[c] * filter.smoothed[c] + filter.band[c] * filter.band[c]
            + filter.low[c] * filter.low[c] + dc[c] * dc[c];
    if ((sampleEnded && energy < 1e-8f) || ampEnvelope.isOff() || !std::isfinite(energy))
        ended = true;
    return !ended;
}
