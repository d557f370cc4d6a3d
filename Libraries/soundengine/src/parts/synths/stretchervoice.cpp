// One playing note of the stretcher. Playback position (time) advances at
// the part's speed while the read rate sets the pitch; each time a half
// window of the SampleStretcher ends the voice places the next grain by
// mode: on the file's pitch periods (Monophonic, Vocoder), at the playback
// position (Cyclic), or on periods fitted to the file's transients
// (Polyphonic); Varispeed reads one endless window at speed × pitch. Then
// the slice player's filter with key tracking, a two-stage DC blocker and
// the two envelopes. Audio thread only; nothing here allocates.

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
// Middle C: the Vocoder's fixed grain pitch.
constexpr float kVocoderPitch = 261.62558f;
// Walks along the period chain and back from a transient stop after this many steps.
constexpr int kMostPeriodSteps = 256;
// A half window is never shorter than two output frames.
constexpr float kLargestHalfWindowStep = 0.5f;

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

float bipolarRandom(std::uint32_t& x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
}

bool isPitchSynchronous(int mode) noexcept
{
    return mode == Stretcher::kMonophonic || mode == Stretcher::kVocoder;
}

} // namespace

void Stretcher::Voice::noteOn(const unsigned char* record, double startFrame, bool sync, Stretcher& owner) noexcept
{
    part = &owner;
    sample = owner.m_sample.load(std::memory_order_acquire);
    // The analyses as published (acquire): a mode that needs one it lacks plays as Cyclic.
    pitches = owner.m_pitches.load(std::memory_order_acquire);
    const BeatAnalysis* beats = owner.m_beats.load(std::memory_order_acquire);
    if (pitches && !pitches->ok())
        pitches = nullptr;
    sliceCount = 0;
    slices = beats ? beats->getSlices(sliceCount) : nullptr;
    if (!slices || sliceCount <= 0) {
        slices = nullptr;
        sliceCount = 0;
    }
    sliceCursor = 0;
    currentTransient = 0.0;
    heldStart = 0.0;
    holdTransient = false;
    note = record[1];
    state = 4;
    ended = false;
    chokable = false;
    choke = record[16] != 0;
    syncStarted = sync;
    seenChanges = -1;
    formant = owner.m_formant.load(std::memory_order_relaxed);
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
        keyPan = 0.5f * bipolarRandom(owner.m_random);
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
    looped = owner.m_playMode.load(std::memory_order_relaxed) == 1;
    const double rangeStart = owner.m_rangeStart.load(std::memory_order_relaxed);
    buildLoop(rangeStart, owner.m_rangeEnd.load(std::memory_order_relaxed) - rangeStart);
    position = std::clamp(startFrame, 0.0, static_cast<double>(endFrame - 1));
    grainPosition = position;

    if (sample->bits == 32)
        stretcher.init(sample->floatFrames(), sample->channels, endFrame);
    else
        stretcher.init(sample->shortFrames(), sample->channels, endFrame);
    stretcher.loopFrames = loopLength;
    const float pitchRatio = std::exp((transpose + owner.m_totalPitch.load(std::memory_order_relaxed)) * LN_SEMI);
    mode = owner.m_mode.load(std::memory_order_relaxed);
    if ((mode <= kVocoder && !pitches) || (mode == kPolyphonic && !slices))
        mode = kCyclic; // what the file's analyses cannot carry
    float step = 0.0f;
    switch (mode) {
    case kMonophonic:
        step = pitchRatio / periodAt(position);
        break;
    case kVocoder:
        step = pitchRatio * kVocoderPitch / (outRate * baseRate);
        break;
    case kCyclic:
        step = owner.m_grainStep.load(std::memory_order_relaxed) * std::max(1.0f, pitchRatio);
        break;
    case kPolyphonic:
        step = 50.0f / sample->sampleRate;
        break;
    default:
        break; // Varispeed: one endless window
    }
    stretcher.start(position, position, 0.0f, std::min(finiteOr(step, 0.0f), kLargestHalfWindowStep));
    stretcher.crossfadeShape(mode == kCyclic ? 1.0f : 0.0f, true);

    const float velocity = static_cast<float>(record[2]) * 0.007874016f;
    for (float& offset : filterEnvelope.timeOffset)
        offset = 0.0f;
    (void)filterEnvelope.init(&owner.m_filterParams, velocity, 0.0f);
    for (int c = 0; c < 2; ++c)
        dcA[c] = dcB[c] = 0.0f;
    filter.clear();
    dcCoefficient = 250.0f / outRate;
    for (float& offset : ampEnvelope.timeOffset)
        offset = 0.0f;
    ampEnvelope.timeOffset[EnvelopeParams::kAttack] = sync ? 0.05f : 0.0f;
    ampEnvelope.timeOffset[EnvelopeParams::kDecay] = decayOffset;
    const float e0 = ampEnvelope.init(&owner.m_ampParams, velocity, 0.0f);
    levelReader.init(&owner.m_levelCurve);
    panReader.init(&owner.m_panCurve);
    const float level = std::max(0.0f, finiteOr(levelReader.valueAt(position), 0.5f));
    const float modeGain = mode == kCyclic ? 0.7f : mode == kPolyphonic ? 0.85f : 1.0f;
    gain = e0 * owner.m_levelGain.load(std::memory_order_relaxed) * recordGain * modeGain * level * level;
    gainStep = 0.0f;
    pan = 0.5f;
    controlCountdown = 0;
    advance = owner.m_speed.load(std::memory_order_relaxed) * baseRate;
    readRate = baseRate * pitchRatio;
}

void Stretcher::Voice::buildLoop(double rangeStart, double range) noexcept
{
    const int frames = sample->frames;
    loopLengthFraction = part->m_loopLength.load(std::memory_order_relaxed);
    loopEndFraction = part->m_loopEnd.load(std::memory_order_relaxed);
    loopLength = looped ? static_cast<int>(range * loopLengthFraction * frames + 0.1) : 0;
    endFrame = static_cast<int>((rangeStart + range * loopEndFraction) * frames);
    endFrame = std::clamp(endFrame, 2, frames);
    if (looped && loopLength < kShortestLoop)
        loopLength = kShortestLoop;
    if (endFrame <= kShortestLoop)
        loopLength = 0; // too short a file part to loop
    loopLength = std::min(loopLength, endFrame);
}

void Stretcher::Voice::liveLoopUpdate() noexcept
{
    const double rangeStart = part->m_rangeStart.load(std::memory_order_relaxed);
    buildLoop(rangeStart, part->m_rangeEnd.load(std::memory_order_relaxed) - rangeStart);
    if (loopLength > 0) {
        while (position >= endFrame) {
            position -= loopLength;
            grainPosition -= loopLength;
        }
    }
    stretcher.frames = endFrame;
    stretcher.loopFrames = loopLength;
    const std::int32_t channels = std::max(1, stretcher.channels);
    const std::int32_t last = (endFrame - 1) * channels;
    for (std::int32_t* head : { &stretcher.outPosA, &stretcher.outPosB, &stretcher.inPosA, &stretcher.inPosB }) {
        if (loopLength <= 0) {
            *head = std::min(*head, std::max(0, last));
            continue;
        }
        while (*head >= last && *head > 0)
            *head = std::max(0, *head - loopLength * channels);
    }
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

float Stretcher::Voice::periodAt(double frame) const noexcept
{
    const float period = pitches ? pitches->periodAt(frame) : 0.0f;
    // A period the analysis could not give falls back to 10 ms.
    return std::isfinite(period) && period >= 2.0f ? period : 0.01f * sample->sampleRate;
}

double Stretcher::Voice::nextTransient(double frame) noexcept
{
    if (!slices)
        return static_cast<double>(sample->frames);
    while (sliceCursor + 1 < sliceCount && slices[sliceCursor + 1].startFrame <= frame)
        ++sliceCursor;
    while (sliceCursor > 0 && slices[sliceCursor].startFrame > frame)
        --sliceCursor;
    if (slices[sliceCursor].startFrame > frame) {
        currentTransient = 0.0; // before the first slice
        return static_cast<double>(slices[sliceCursor].startFrame);
    }
    currentTransient = static_cast<double>(slices[sliceCursor].startFrame);
    return sliceCursor + 1 < sliceCount ? static_cast<double>(slices[sliceCursor + 1].startFrame)
                                        : static_cast<double>(sample->frames);
}

void Stretcher::Voice::placePitchSynchronous() noexcept
{
    const double end = static_cast<double>(endFrame);
    const double p0 = std::clamp(position, 0.0, end - 1.0);
    // Walk the period chain up to the playback position.
    float period = periodAt(grainPosition < 0.0 ? grainPosition + loopLength : grainPosition);
    for (int i = 0; i < kMostPeriodSteps && grainPosition + period < p0; ++i) {
        grainPosition += period;
        period = periodAt(grainPosition < 0.0 ? grainPosition + loopLength : grainPosition);
    }
    if (grainPosition + period < p0)
        grainPosition = p0 - 0.5 * period; // a jump (Start moved): join the chain again here
    if (loopLength > 0) {
        while (grainPosition >= end)
            grainPosition -= loopLength;
    }
    const float pitchRatio = std::exp((transpose + part->m_totalPitch.load(std::memory_order_relaxed)) * LN_SEMI);
    const float formantFactor = readRate / std::max(1e-6f, baseRate);
    const auto wrapped = [this, end](double frame) {
        if (loopLength > 0) {
            while (frame >= end)
                frame -= loopLength;
        }
        return std::max(0.0, frame);
    };
    const double a = wrapped(grainPosition + period * (stretcher.phase + 0.5) * formantFactor / pitchRatio);
    const double b = wrapped(a + period);
    const std::int32_t channels = std::max(1, stretcher.channels);
    const auto wholeA = static_cast<std::int32_t>(a);
    const auto wholeB = static_cast<std::int32_t>(b);
    stretcher.inPosA = wholeA * channels;
    stretcher.inFracA = static_cast<float>(a - wholeA);
    stretcher.inPosB = wholeB * channels;
    stretcher.inFracB = static_cast<float>(b - wholeB);
    stretcher.inStep = channels;
    const auto mix = static_cast<float>(std::clamp((position - grainPosition) / period, 0.0, 1.0));
    stretcher.inGainA = 1.0f - mix;
    stretcher.inGainB = mix;
    const float step = mode == kMonophonic ? pitchRatio / (periodAt(p0) * formantFactor)
                                           : (kVocoderPitch * pitchRatio / part->m_sampleRate) / readRate;
    stretcher.setHalfWindowStep(std::clamp(finiteOr(step, 0.0f), 0.0f, kLargestHalfWindowStep));
}

void Stretcher::Voice::placeTransientAware(double p0, float& step, double& start) noexcept
{
    const Stretcher& p = *part;
    const double next = nextTransient(p0);
    const float keep = std::clamp(p.m_transientFactor.load(std::memory_order_relaxed) * 10.0f, 0.0f, 1.0f);
    const double window = 1.0 / std::max(1e-6f, p.m_grainStep.load(std::memory_order_relaxed));
    const double grainFrames
        = std::min(window, std::max(0.001 * sample->sampleRate, (1.0 - keep) * (next - currentTransient)));
    const double period = periodAt(p0);
    const double grain = (std::floor(grainFrames / period) + 1.0) * period;
    const std::int32_t channels = std::max(1, stretcher.channels);
    double c = heldStart;
    if (!holdTransient) {
        // The outgoing window's place, moved by whole periods to the first period point not before p0.
        c = static_cast<double>(stretcher.outPosA / channels) + stretcher.outFracA;
        c = c < p0 ? c + std::ceil((p0 - c) / period) * period : c - std::floor((c - p0) / period) * period;
    }
    holdTransient = false;
    float shape = 0.0f;
    if (std::fabs(p.m_speed.load(std::memory_order_relaxed) * readRate - 1.0f) > 1e-8f) {
        shape = c >= 0.0 && c < sample->frames ? std::clamp(4.0f - 4.0f * pitches->correlationAt(c), 0.0f, 1.0f) : 0.5f;
    }
    stretcher.crossfadeShape(shape, true);
    step = static_cast<float>(1.0 / grain);
    start = c;
    if (p.m_transientFactor.load(std::memory_order_relaxed) > 0.0f) {
        const double toNext = (next - p0) / std::max(1e-9, advance); // output frames
        if (next - p0 > 32.0 && toNext < 1.5 * grain / readRate) {
            // Fit this grain to end on the transient; the next one starts there.
            const double length = toNext * readRate + 1.0;
            step = static_cast<float>(1.0 / length);
            start = next - toNext * readRate;
            heldStart = next;
            holdTransient = true;
        } else {
            for (int i = 0; i < kMostPeriodSteps && start + 2.0 * grain >= next && start > 0.0; ++i)
                start -= periodAt(start);
        }
        start = std::max(start, currentTransient);
    }
}

void Stretcher::Voice::nextGrain() noexcept
{
    if (isPitchSynchronous(mode)) {
        placePitchSynchronous();
        return;
    }
    const Stretcher& p = *part;
    const std::int32_t channels = std::max(1, stretcher.channels);
    const double previous = static_cast<double>(stretcher.outPosA / channels) + stretcher.outFracA;
    const double end = static_cast<double>(endFrame);
    float step = p.m_grainStep.load(std::memory_order_relaxed);
    double start = position;
    if (mode == kPolyphonic) {
        placeTransientAware(std::clamp(position, 0.0, end - 1.0), step, start);
    } else if (const float depth = p.m_randomDepth.load(std::memory_order_relaxed); depth > 0.0f) {
        step *= std::exp(bipolarRandom(part->m_random) * depth);
    }
    const double grain = 1.0 / step;
    start = std::max(0.0, start);
    if (start >= end) {
        if (loopLength > 0) {
            while (start >= end)
                start -= loopLength;
            start = std::max(0.0, start);
        } else {
            start = previous;
        }
    }
    if (loopLength == 0) {
        if (previous > start && previous + grain >= end)
            step = 1e-6f;
        else if (start + grain >= end && end > start)
            step = static_cast<float>(1.0 / (end - start));
    }
    const auto whole = static_cast<std::int32_t>(start);
    stretcher.inPosA = stretcher.inPosB = whole * channels;
    stretcher.inFracA = stretcher.inFracB = static_cast<float>(start - whole);
    stretcher.inStep = channels;
    stretcher.inGainA = 1.0f;
    stretcher.inGainB = 0.0f;
    stretcher.setHalfWindowStep(std::clamp(finiteOr(step, 1e-6f), 1e-6f, kLargestHalfWindowStep));
}

void Stretcher::Voice::produce(float* left, float* right, int frames) noexcept
{
    int got = 0;
    for (int tries = 0; got < frames && !stretcher.finished && tries < frames + 4; ++tries) {
        const int n = std::max(0, stretcher.render(left + got, right + got, frames - got, readRate));
        got += n;
        position += n * advance;
        if (loopLength > 0) {
            while (position >= endFrame) {
                position -= loopLength;
                grainPosition -= loopLength;
            }
        }
        if (got < frames && !stretcher.finished && mode != kVarispeed)
            nextGrain();
    }
    if (stretcher.finished && isPitchSynchronous(mode)) {
        // The end of a one-shot: fade the last frames (up to 1 ms) to nothing.
        const int m = std::min(static_cast<int>(0.001f * part->m_sampleRate), got);
        for (int i = 1; i <= m; ++i) {
            const float g = 1.0f - static_cast<float>(i) / static_cast<float>(m + 1);
            const int at = got - m + i - 1;
            left[at] *= g;
            right[at] *= g;
        }
    }
    std::fill(left + got, left + frames, 0.0f);
    std::fill(right + got, right + frames, 0.0f);
    if (stretcher.channels != 2)
        std::copy(left, left + frames, right);
}

void Stretcher::Voice::controlStep(double curvePosition) noexcept
{
    const Stretcher& p = *part;
    const float fe = filterEnvelope.step();
    const float pitch = transpose + p.m_totalPitch.load(std::memory_order_relaxed);
    const ResonantFilterControls& controls = p.m_filter;
    const float exponent = std::min(10.0f,
        controls.cutoffSmoothed + cutoffOffset + fe * controls.envelopeDepth.load(std::memory_order_relaxed)
            + pitch * p.m_keyTracking.load(std::memory_order_relaxed));
    const float divisor = filter.setCoefficients(controls.damping.load(std::memory_order_relaxed), exponent,
        controls.mode.load(std::memory_order_relaxed), controls.on.load(std::memory_order_relaxed));
    if (p.getParameter(kHold) > 0.0f)
        filter.inputCoefficient = std::min(filter.inputCoefficient, 2.0f * readRate);
    const float level = std::max(0.0f, finiteOr(levelReader.valueAt(curvePosition), 0.5f));
    pan = std::clamp(finiteOr(panReader.valueAt(curvePosition), 0.5f) + keyPan, 0.0f, 1.0f);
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
            grainPosition = position;
            startSnapshot = start;
        }
        filterEnvelope.update();
        ampEnvelope.update();
    }
    const float partFormant = p.m_formant.load(std::memory_order_relaxed);
    formant += (partFormant - formant) * 0.1f;
    if (std::fabs(formant) < 1e-8f)
        formant = 0.0f;
    if (looped
        && (loopLengthFraction != p.m_loopLength.load(std::memory_order_relaxed)
            || loopEndFraction != p.m_loopEnd.load(std::memory_order_relaxed)))
        liveLoopUpdate();
    const float pitch = transpose + p.m_totalPitch.load(std::memory_order_relaxed);
    const float pitchRatio = std::exp(pitch * LN_SEMI);
    switch (mode) {
    case kMonophonic:
    case kVocoder:
        readRate = baseRate * std::exp(pitch * p.m_formantKeyscale.load(std::memory_order_relaxed) + formant);
        break;
    case kVarispeed:
        readRate = baseRate * p.m_speed.load(std::memory_order_relaxed) * pitchRatio;
        break;
    default:
        readRate = baseRate * pitchRatio;
        break;
    }
    readRate = std::clamp(finiteOr(readRate, 1.0f), 0.0f, SampleStretcher::kMaxRate);
    const bool filterOn = p.m_filter.on.load(std::memory_order_relaxed);
    const int filterMode = p.m_filter.mode.load(std::memory_order_relaxed);
    const bool stereo = stretcher.channels == 2;
    float* scratchL = part->m_scratch.get();
    float* scratchR = scratchL + kScratchFrames;
    // Varispeed's position is the read head's, which moves at the read rate.
    const double curveAdvance = mode == kVarispeed ? static_cast<double>(readRate) : advance;

    long done = 0;
    while (done < frames) {
        const int piece = static_cast<int>(std::min<long>(kScratchFrames, frames - done));
        const double pieceStart = playbackPosition();
        produce(scratchL, scratchR, piece);
        for (int i = 0; i < piece; ++i) {
            if (controlCountdown <= 0) {
                // Both curves at the playback position, which advances 32 × advance a step.
                controlStep(pieceStart + (i + kControlFrames) * curveAdvance);
                controlCountdown = kControlFrames;
            }
            --controlCountdown;
            const float in[2] = { scratchL[i], scratchR[i] };
            float out[2];
            for (int c = 0; c < (stereo ? 2 : 1); ++c) {
                const float blocked = filter.process(c, in[c], filterOn, filterMode, stereo) + 1e-8f - dcA[c] - dcB[c];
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
        done += piece;
    }
    chokable = choke;
    float largest = 0.0f;
    for (int c = 0; c < 2; ++c) {
        for (float v : { filter.smoothed[c], filter.band[c], filter.low[c], dcA[c], dcB[c] })
            largest = std::max(largest, std::fabs(v));
    }
    if (ampEnvelope.isOff() || !std::isfinite(largest) || (stretcher.finished && largest < 1e-6f))
        ended = true;
    return !ended;
}
