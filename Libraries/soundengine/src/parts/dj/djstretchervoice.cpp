#include "soundengine/parts/dj/djstretchervoice.h"

#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/sample.h"
#include "soundengine/parts/dj/padreader.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{

constexpr float kDenorm = 1e-8f;

using padreader::interpolate;

float sampleValue(const Sample& s, int channel, double x, bool looped) noexcept
{
    const int channels = std::max(1, s.channels);
    channel = std::min(channel, channels - 1);
    if (s.bits == 32)
        return interpolate(s.floatFrames(), channels, channel, s.frames, x, looped, 1.0f);
    // Truncated to 16 bits, saturated rather than wrapped on overshoot.
    const float raw = interpolate(s.shortFrames(), channels, channel, s.frames, x, looped, 1.0f);
    return std::trunc(std::clamp(raw, -32768.0f, 32767.0f)) * (1.0f / 32768.0f);
}

} // namespace

DJStretcher::Voice* DJStretcher::Voice::emplace(ZqVoice* block) noexcept
{
    const ZqVoice header = *block;
    block->~ZqVoice();
    auto* voice = new (block) Voice;
    static_cast<ZqVoice&>(*voice) = header;
    return voice;
}

void DJStretcher::Voice::vacate(Voice* voice) noexcept
{
    const ZqVoice header = *voice;
    voice->~Voice();
    new (voice) ZqVoice(header);
}

bool DJStretcher::Voice::usingContent(const ZqContentItem* item) const noexcept
{
    return item && static_cast<const ZqContentItem*>(sample) == item;
}

void DJStretcher::Voice::noteOn(
    int noteVelocity, double startFrame, bool fadeIn, DJStretcher* owner, const Sample* played) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    part = owner;
    sample = played;
    state = 4;
    velocity = std::clamp(noteVelocity, 0, 127);
    tailFrames = part->m_releaseTail;
    active = true;
    rateRatio = sample->sampleRate * part->m_samplePeriod;
    xfadeLength = static_cast<float>(0.1 / part->m_samplePeriod);
    latencyFrames = 0;
    mode = part->m_internalMode.load(relaxed);
    useKit = part->m_elastiqueOn.load(relaxed);
    xfade = 0.0f;
    xfadeStep = 0.0f;
    if (std::fabs(part->m_speed.load(relaxed) - 1.0) < 0.001 && part->m_pitchSemitones.load(relaxed) == 0.0f) {
        xfade = 1.0f;
        noStretch = true;
    }
    pitch = 60.0f + sample->fineTune - static_cast<float>(part->m_rootKey);
    retuneAccumulator = 0.0f;
    panOffset = part->nextPanOffset();
    noteGain = 1.0f;
    cutoffOffset = 0.0f;
    startOffset = part->m_startOffset.load(relaxed);
    position = unstretchedPosition = startFrame;
    playMode = part->m_playMode.load(relaxed);
    computeLoop();
    rate = part->m_speed.load(relaxed) * rateRatio;
    startEngine(std::exp(DJPad::kLnSemi * (pitch + part->m_totalPitch.load(relaxed))));

    const float v = static_cast<float>(velocity) / 127.0f;
    std::fill(std::begin(filterEnvelope.timeOffset), std::end(filterEnvelope.timeOffset), 0.0f);
    (void)filterEnvelope.init(&part->m_filterEnvelope, v, 0.0f);
    std::fill(&filter[0][0], &filter[0][0] + 8, 0.0f);
    std::fill(&dc[0][0], &dc[0][0] + 4, 0.0f);
    dcCoef = static_cast<float>(250.0 * part->m_samplePeriod);

    levelGainSmoothed = part->m_levelGain.load(relaxed);
    std::fill(std::begin(ampEnvelope.timeOffset), std::end(ampEnvelope.timeOffset), 0.0f);
    // A start inside the sample gets a short attack.
    ampEnvelope.timeOffset[EnvelopeParams::kAttack] = fadeIn ? 0.05f : 0.0f;
    level = ampEnvelope.init(&part->m_ampEnvelope, v, 0.0f) * levelGainSmoothed * noteGain;
    outputGain = mode == 0 ? 0.85f : mode == 3 ? 0.7f : 1.0f;

    levelReader.init(&part->m_levelCurve);
    panReader.init(&part->m_panCurve);
    const float curve = levelReader.valueAt(position);
    level *= curve * curve;
    controlCountdown = 0;
    paramsVersion = part->m_paramChanges.load(relaxed);
}

void DJStretcher::Voice::computeLoop() noexcept
{
    const double frames = sample->frames;
    const double R = part->m_regionEnd - part->m_regionStart;
    loopLengthFraction = part->m_loopLength;
    loopEndFraction = part->m_loopEnd;
    loopFrames = playMode != 0 ? std::trunc(R * loopLengthFraction * frames + 0.1) : 0.0;
    endFrame = std::min(frames, std::trunc((part->m_regionStart + R * loopEndFraction) * frames));
    if (playMode != 0 && loopFrames <= 43.0) {
        if (endFrame > 44.0) {
            loopFrames = 44.0;
        } else {
            playMode = 0;
            loopFrames = 0.0;
        }
    }
}

PadGrainEngine::Settings DJStretcher::Voice::grainSettings() const noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    PadGrainEngine::Settings settings;
    settings.invWindow = part->m_invWindow.load(relaxed);
    settings.randomAmount = part->m_randomAmount.load(relaxed);
    settings.transients = part->m_transients.load(relaxed);
    settings.keepTransients = part->qkDSP::getParameter(kTransients);
    settings.formant = part->m_formant.load(relaxed);
    settings.speed = static_cast<float>(part->m_speed.load(relaxed));
    settings.oneShot = loopFrames <= 0.0;
    settings.samplePeriod = part->m_samplePeriod;
    return settings;
}

void DJStretcher::Voice::startEngine(float ratio) noexcept
{
    engine = Engine::Repitch;
    stopCountdown = PadGrainEngine::kNoStop;
    const bool floatData = sample->bits == 32;
    if (useKit) {
        // Until idle has built the instance for this sample the voice plays repitched.
        PadStretchKit* instance = part->m_kit.get();
        if (!part->m_kitReady.load(std::memory_order_acquire)
            || instance->channels() != (sample->channels == 1 ? 1 : 2))
            return;
        startKit(instance, position);
    } else if (mode <= PadGrainEngine::kCyclic) {
        PadGrainEngine::Source source;
        source.floatData = floatData ? sample->floatFrames() : nullptr;
        source.shortData = floatData ? nullptr : sample->shortFrames();
        source.channels = std::max(1, sample->channels);
        source.frames = sample->frames;
        source.sampleRate = sample->sampleRate;
        if (const BeatAnalysis* beats = sample->beatAnalysis())
            source.slices = beats->getSlices(source.sliceCount);
        source.pitch = sample->pitchAnalysis();
        grain.start(source, mode, position, endFrame, loopFrames, ratio, grainSettings());
        // Without the analyses it places by, a mode plays Cyclic.
        mode = grain.mode();
        engine = Engine::Grain;
    }
    part->m_voiceEngine.store(engine, std::memory_order_relaxed);
}

void DJStretcher::Voice::startKit(PadStretchKit* instance, double at) noexcept
{
    const bool floatData = sample->bits == 32;
    PadKitEngine::Source source;
    source.floatData = floatData ? sample->floatFrames() : nullptr;
    source.shortData = floatData ? nullptr : sample->shortFrames();
    source.channels = std::max(1, sample->channels);
    source.frames = sample->frames;
    source.sampleRate = sample->sampleRate;
    const double beat = sample->frames > 0 ? at / sample->frames * part->m_activeLoopBeats : 0.0;
    kit.start(instance, source, at, endFrame, loopFrames, beat, part->m_samplePeriod);
    latencyFrames = kit.latencyFrames();
    engine = Engine::Kit;
}

void DJStretcher::Voice::restartKit(PadStretchKit* instance) noexcept
{
    if (engine == Engine::Kit && sample)
        startKit(instance, kit.position());
}

void DJStretcher::Voice::liveLoopUpdate() noexcept
{
    computeLoop();
    grain.updateLoop(endFrame, loopFrames);
    kit.updateLoop(endFrame, loopFrames);
    if (loopFrames > 0.0) {
        while (position >= endFrame)
            position -= loopFrames;
        while (unstretchedPosition >= endFrame)
            unstretchedPosition -= loopFrames;
        position = std::max(0.0, position);
        unstretchedPosition = std::max(0.0, unstretchedPosition);
    }
}

void DJStretcher::Voice::moveToPosition(double target) noexcept
{
    const double from = playbackPosition();
    if (std::fabs(from - target) > 0.95 * endFrame)
        return;
    position = target;
    unstretchedPosition = target;
    if (target == from)
        return;
    if (engine == Engine::Grain)
        grain.moveTo(target);
    else if (engine == Engine::Kit && sample->frames > 0)
        kit.moveTo(target, target / sample->frames * part->m_activeLoopBeats);
}

void DJStretcher::Voice::setNoStretchMode(bool on) noexcept
{
    if (on == noStretch)
        return;
    noStretch = on;
    if (!on) {
        position = unstretchedPosition;
        xfadeStep = -1.0f / xfadeLength;
    } else {
        unstretchedPosition = position;
        xfadeStep = 1.0f / xfadeLength;
    }
}

void DJStretcher::Voice::noteOff(bool fast) noexcept
{
    filterEnvelope.release(false);
    ampEnvelope.release(fast);
    state = fast ? 0 : 1;
}

void DJStretcher::Voice::applyPartChanges() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const int version = part->m_paramChanges.load(relaxed);
    if (version == paramsVersion)
        return;
    paramsVersion = version;
    const float offset = part->m_startOffset.load(relaxed);
    if (offset != startOffset) {
        const double shift
            = (part->m_regionEnd - part->m_regionStart) * static_cast<double>(offset - startOffset) * sample->frames;
        startOffset = offset;
        for (double* at : { &position, &unstretchedPosition }) {
            *at = std::max(0.0, *at + shift);
            if (loopFrames > 0.0)
                while (*at >= endFrame)
                    *at -= loopFrames;
            *at = std::max(0.0, *at);
        }
    }
    const int wanted = part->m_playMode.load(relaxed);
    if (wanted != playMode) {
        playMode = wanted;
        liveLoopUpdate();
    }
    mode = part->m_internalMode.load(relaxed);
    filterEnvelope.update();
    ampEnvelope.update();
}

bool DJStretcher::Voice::read(
    double& at, double step, bool wrapAtRegion, float* outL, float* outR, long frames) noexcept
{
    const Sample& s = *sample;
    const bool looped = loopFrames > 0.0;
    const double end = wrapAtRegion ? endFrame : static_cast<double>(s.frames);
    for (long i = 0; i < frames; ++i) {
        if (at >= end) {
            if (looped && wrapAtRegion)
                while (at >= end)
                    at -= loopFrames;
            else if (looped)
                at = std::max(0.0, at - end);
            if (!looped || at < 0.0) {
                std::fill(outL + i, outL + frames, 0.0f);
                std::fill(outR + i, outR + frames, 0.0f);
                endedAt = i;
                return false;
            }
        }
        outL[i] = sampleValue(s, 0, at, looped);
        outR[i] = sampleValue(s, 1, at, looped);
        at += step;
    }
    return true;
}

bool DJStretcher::Voice::renderUnstretched(float* outL, float* outR, long frames, float ratio, bool plainRate) noexcept
{
    if (unstretchedPosition >= sample->frames) {
        std::fill(outL, outL + frames, 0.0f);
        std::fill(outR, outR + frames, 0.0f);
        return false;
    }
    double step = ratio * (plainRate ? rateRatio : rate);
    // Synced to the deck, the tempo alone moves the reader.
    if (!plainRate && part->m_tempoSync.load(std::memory_order_relaxed))
        step = rate;
    // The region and its loop hold here too, so the reader stays with the engine's timeline.
    return read(unstretchedPosition, step, true, outL, outR, frames);
}

bool DJStretcher::Voice::renderStretched(float* outL, float* outR, long frames, float ratio) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const auto n = static_cast<int>(frames);
    if (engine == Engine::Kit) {
        PadKitEngine::Timing timing;
        timing.speed = part->m_speed.load(relaxed);
        const qkStreamInfo* info = part->getStreamInfo();
        timing.beatsPerFrame = info ? info->getBeatsPerFrame() : 0.0;
        timing.loopBeats = part->m_activeLoopBeats;
        timing.samplePeriod = part->m_samplePeriod;
        const bool more = kit.render(outL, outR, n, ratio, timing);
        position = kit.position();
        return more;
    }
    if (engine == Engine::Grain) {
        const float p = pitch + part->m_totalPitch.load(relaxed);
        const float formantRatio = mode == PadGrainEngine::kMonophonic || mode == PadGrainEngine::kVocoder
            ? std::exp(p * part->m_formantKeyscale.load(relaxed) + grain.formant())
            : 1.0f;
        const auto grainRate = static_cast<float>(rateRatio * ratio);
        const bool more = grain.render(outL, outR, n, grainRate, formantRatio, ratio, rate, grainSettings());
        if (sample->channels != 2)
            std::copy(outL, outL + n, outR);
        position = grain.position();
        if (grain.takeBadValue())
            part->m_renderFaults.fetch_add(1, relaxed);
        // Its data ran out (or a bad value stopped it): the pad stops.
        if (!more)
            part->m_wantPlay.store(false, std::memory_order_release);
        // A one-shot's last window schedules the pad's stop.
        if (const long countdown = grain.takeStopCountdown(); countdown != PadGrainEngine::kNoStop)
            stopCountdown = countdown;
        if (stopCountdown != PadGrainEngine::kNoStop) {
            stopCountdown -= frames;
            if (stopCountdown < 0) {
                stopCountdown = PadGrainEngine::kNoStop;
                part->m_wantPlay.store(false, std::memory_order_release);
            }
        }
        return more;
    }
    // Without an engine (the kit's instance not built yet) a synced pad keeps
    // the time (and the sample's own pitch) and an unsynced one repitches.
    const double step = part->m_tempoSync.load(relaxed) ? rate : rate * ratio;
    return read(position, step, true, outL, outR, frames);
}

void DJStretcher::Voice::crossfade(const float* auxL, const float* auxR, float* outL, float* outR, long frames) noexcept
{
    for (long i = 0; i < frames; ++i) {
        if (latencyFrames > 0) {
            outL[i] = auxL[i];
            outR[i] = auxR[i];
            if (--latencyFrames == 0 && xfade < 1.0f) {
                xfade = 1.0f;
                xfadeStep = -1.0f / xfadeLength;
            }
        }
        if (xfade > 0.0f) {
            outL[i] = xfade * auxL[i] + (1.0f - xfade) * outL[i];
            outR[i] = xfade * auxR[i] + (1.0f - xfade) * outR[i];
        }
        if (xfadeStep != 0.0f) {
            xfade += xfadeStep;
            if (xfade >= 1.0f) {
                xfade = 1.0f;
                xfadeStep = 0.0f;
            } else if (xfade <= 0.0f) {
                xfade = 0.0f;
                xfadeStep = 0.0f;
            }
        }
    }
}

void DJStretcher::Voice::controlStep() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    float a = levelGainSmoothed * noteGain;
    damping = part->m_damping.load(relaxed);
    const float envelope = filterEnvelope.step();
    const float keyed = pitch + part->m_totalPitch.load(relaxed);
    const float w = std::exp(part->m_cutoffSmoothed + cutoffOffset + part->m_filterEnvDepth.load(relaxed) * envelope
        + keyed * part->m_filterKeytrack.load(relaxed));
    float f = w < 2.5f ? w - 0.0416f * w * w * w : w - 0.65f;
    const float limit = 1.9f - 0.8f * damping;
    if (f > limit) {
        float over = f - limit;
        const int filterMode = part->m_filterMode.load(relaxed);
        const bool filterOn = part->m_filterOn.load(relaxed);
        if (filterMode == 1 || filterMode == 2)
            a /= over + 1.0f;
        over = std::min(over, 1.0f);
        const float t = filterMode == 0 || !filterOn ? 0.74f : 0.48f;
        damping += (t - damping) * over;
        f = std::min(f, 1.9f - 0.8f * damping);
    }
    freqCoef = f;
    driveGain = 4.0f - 4.0f * std::min(1.0f, f);

    const float amplitude = ampEnvelope.step();
    const double at = playbackPosition();
    const float curve = levelReader.valueAt(at);
    a *= curve * curve;
    pan = std::clamp(panReader.valueAt(at) + panOffset, 0.0f, 1.0f);
    levelStep = (a * amplitude - level) / static_cast<float>(K_RATE);
}

template <bool kFilter>
void DJStretcher::Voice::output(const float* inL, const float* inR, float* outL, float* outR, long frames) noexcept
{
    const int filterMode = part->m_filterMode.load(std::memory_order_relaxed);
    const float gainL = (1.0f - pan) * outputGain * (kFilter ? 1.0f : 2.0f);
    const float gainR = pan * outputGain * (kFilter ? 1.0f : 2.0f);
    const float c = dcCoef;
    const float* in[2] = { inL, inR };
    for (long i = 0; i < frames; ++i) {
        float y[2];
        for (int ch = 0; ch < 2; ++ch) {
            const float x = in[ch][i];
            float out = x;
            if constexpr (kFilter) {
                float* st = filter[ch]; // input, previous input, band, low
                st[0] = x;
                const float hp = st[1] + st[0] - damping * st[2] - st[3];
                st[2] = freqCoef * hp + st[2];
                st[3] = freqCoef * st[2] + st[3];
                st[2] -= 0.001f * st[2] * st[2] * st[2];
                st[1] = st[0];
                switch (filterMode) {
                case 0:
                    out = st[3];
                    break;
                case 1:
                    out = st[2];
                    break;
                case 2:
                    out = x * driveGain + hp;
                    break;
                default:
                    out = 2.0f * st[0] - st[2];
                    break;
                }
            }
            float& s1 = dc[ch][0];
            float& s2 = dc[ch][1];
            y[ch] = out + kDenorm - s1 - s2;
            s1 += y[ch] * c;
            s2 += s1 * c;
        }
        outL[i] += gainL * level * y[0];
        outR[i] += gainR * level * y[1];
        level += levelStep;
    }
}

bool DJStretcher::Voice::render(float* outL, float* outR, long frames) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    applyPartChanges();
    rate = part->m_speed.load(relaxed) * rateRatio;
    const float gain = part->m_levelGain.load(relaxed);
    levelGainSmoothed += 0.1f * (gain - levelGainSmoothed);
    if (levelGainSmoothed < 1e-8f)
        levelGainSmoothed = 0.0f;
    if (loopFrames > 0.0 && (part->m_loopLength != loopLengthFraction || part->m_loopEnd != loopEndFraction))
        liveLoopUpdate();

    const float p = pitch + part->m_totalPitch.load(relaxed);
    const float ratio = std::exp(DJPad::kLnSemi * p);
    if (!std::isfinite(ratio)) {
        // A pitch that is no number ends the voice silently; the pad counts it.
        part->m_renderFaults.fetch_add(1, relaxed);
        return false;
    }
    const bool filterOn = part->m_filterOn.load(relaxed);
    float* bufL = part->m_work[0];
    float* bufR = part->m_work[1];
    float* auxL = part->m_work[2];
    float* auxR = part->m_work[3];
    for (long done = 0; done < frames;) {
        const long n = std::min<long>(kChunk, frames - done);
        const bool wasActive = active;
        endedAt = 0;
        if (active) {
            if (mode == 4 && !useKit) {
                active = renderUnstretched(bufL, bufR, n, ratio, false);
                position = unstretchedPosition;
            } else {
                const bool engine = renderStretched(bufL, bufR, n, ratio);
                const bool plain = renderUnstretched(auxL, auxR, n, ratio, useKit);
                active = useKit ? engine && plain : plain;
                crossfade(auxL, auxR, bufL, bufR, n);
            }
        }
        if (!active) {
            std::fill(bufL, bufL + n, 0.0f);
            std::fill(bufR, bufR + n, 0.0f);
            // The tail counts from the frame the data ended on.
            tailFrames -= wasActive ? n - std::min(n, endedAt) : n;
        }
        float check = level;
        for (long i = 0; i < n; ++i)
            check += bufL[i] + bufR[i];
        if (!std::isfinite(check)) {
            part->m_renderFaults.fetch_add(1, relaxed);
            return false;
        }
        for (long at = 0; at < n;) {
            if (controlCountdown == 0) {
                controlStep();
                controlCountdown = K_RATE;
            }
            const long m = std::min<long>(controlCountdown, n - at);
            if (filterOn)
                output<true>(bufL + at, bufR + at, outL + done + at, outR + done + at, m);
            else
                output<false>(bufL + at, bufR + at, outL + done + at, outR + done + at, m);
            controlCountdown -= static_cast<int>(m);
            at += m;
        }
        if (!filterOn)
            std::fill(&filter[0][0], &filter[0][0] + 8, 0.0f);
        done += n;
    }
    if (ampEnvelope.isOff())
        return false;
    return active || tailFrames > 0;
}
