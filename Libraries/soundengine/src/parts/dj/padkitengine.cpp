#include "soundengine/parts/dj/padkitengine.h"

#include "soundengine/parts/dj/padreader.h"
#include "soundengine/stretch/rubberbandkit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// ---- the pad's kit instance

PadStretchKit::PadStretchKit(std::unique_ptr<StretchKit> kit)
    : m_kit(kit ? std::move(kit) : std::make_unique<RubberBandKit>())
{
}

PadStretchKit::~PadStretchKit()
{
    destroy();
}

std::int32_t PadStretchKit::outputBufferSizeFor(float sampleRate) noexcept
{
    const auto rate = static_cast<long>(sampleRate);
    const int frameSize = rate < 32000 ? 1024
        : rate < 64000                 ? 2048
        : rate < 128000                ? 4096
        : rate < 256000                ? 8192
                                       : 16384;
    return static_cast<std::int32_t>(frameSize / 0.1 + 100.0);
}

int PadStretchKit::create(int channels, float sampleRate, float pitch, float minFactor)
{
    destroy();
    if (!(sampleRate >= kLowestRate && sampleRate <= kHighestRate))
        return kBadRate;
    if (channels < 1 || channels > kMaxChannels)
        return kBadChannels;
    if (!(minFactor > 0.0f))
        return kBadFactor;
    // The pad plays a sample's first two channels.
    const unsigned int kitChannels = channels == 1 ? 1u : 2u;
    m_kit->setInitialPitch(pitch > 0.0f && std::isfinite(pitch) ? pitch : 1.0f);
    if (const int error = m_kit->createInstance(kitChannels, sampleRate, minFactor); error != 0)
        return error;
    m_channels = static_cast<int>(kitChannels);
    m_rate = sampleRate;
    m_pitch = pitch;
    m_inputSize = m_kit->maxFramesNeeded();
    m_outputSize = outputBufferSizeFor(sampleRate);
    const auto in = static_cast<std::size_t>(m_inputSize);
    const auto out = static_cast<std::size_t>(m_outputSize);
    m_storage.assign(2 * in + 4 * out, 0.0f);
    float* p = m_storage.data();
    m_inputPointers = { p, p + in };
    p += 2 * in;
    m_outputPointers[0] = { p, p + out };
    m_outputPointers[1] = { p + 2 * out, p + 3 * out };
    m_ready = true;
    return 0;
}

void PadStretchKit::destroy()
{
    m_kit->destroyInstance();
    m_ready = false;
    m_channels = 0;
    m_inputSize = m_outputSize = 0;
    m_storage.clear();
    m_storage.shrink_to_fit();
    m_inputPointers = {};
    m_outputPointers = {};
}

void PadStretchKit::report(Condition condition, double a, double b, double c) noexcept
{
    m_reportCount.fetch_add(1, std::memory_order_relaxed);
    const std::size_t head = m_head.load(std::memory_order_relaxed);
    const std::size_t next = (head + 1) % kRing;
    if (next == m_tail.load(std::memory_order_acquire))
        return;
    m_ring[head] = { condition, { a, b, c } };
    m_head.store(next, std::memory_order_release);
}

std::string PadStretchKit::text(const Report& report)
{
    const char* format = "";
    switch (report.condition) {
    case Condition::FactorError:
        format = "DJStretcher::Elastique reports error! (%1 %2 %3)";
        break;
    case Condition::InputTooLarge:
        format = "DJStretcher::needed exceeds inputBufSize (%1)";
        break;
    case Condition::FirstOutputTooLarge:
        format = "DJStretcher::pre process output frames exceed outputBufSize (%1)";
        break;
    case Condition::OutputTooLarge:
        format = "DJStretcher::output frames exceed outputBufSize (%1 %2)";
        break;
    case Condition::InputGone:
        format = "ElV3 %1 %2 %3 input buffer somehow gone!";
        break;
    }
    std::string out;
    for (const char* c = format; *c; ++c) {
        if (c[0] == '%' && c[1] >= '1' && c[1] <= '3') {
            char number[32];
            std::snprintf(number, sizeof number, "%g", report.values[c[1] - '1']);
            out += number;
            ++c;
        } else {
            out += *c;
        }
    }
    return out;
}

std::size_t PadStretchKit::drain(const std::function<void(const std::string&)>& sink)
{
    std::size_t count = 0;
    for (std::size_t tail = m_tail.load(std::memory_order_relaxed); tail != m_head.load(std::memory_order_acquire);
         tail = (tail + 1) % kRing) {
        if (sink)
            sink(text(m_ring[tail]));
        m_tail.store((tail + 1) % kRing, std::memory_order_release);
        ++count;
    }
    count += m_kit->drainLog([&sink](const StretchLog::Entry& entry) {
        if (sink)
            sink(std::string("Stretch kit: ") + entry.text.data());
    });
    return count;
}

// ---- the voice's kit engine

double PadKitEngine::correctionScale(double error, double gain, double sampleRate) noexcept
{
    const double u = kCorrectionSeconds * sampleRate;
    return u > 0.0 ? std::clamp((gain * error + u) / u, 0.5, 2.0) : 1.0;
}

float PadKitEngine::pitchFactorFor(float ratio, double effectiveSpeed) noexcept
{
    // The kit's combined factor stays above its minimum.
    const auto floor = static_cast<float>(0.2 * effectiveSpeed);
    return ratio / static_cast<float>(effectiveSpeed) < 0.2f ? floor : ratio;
}

void PadKitEngine::start(PadStretchKit* kit, const Source& source, double startFrame, double endFrame,
    double loopFrames, double startBeat, double samplePeriod) noexcept
{
    m_kit = kit && kit->ready() ? kit : nullptr;
    m_source = source;
    m_endFrame = std::clamp(endFrame, 0.0, static_cast<double>(source.frames));
    m_loopFrames = std::max(0.0, loopFrames);
    m_rateRatio = source.sampleRate * samplePeriod;
    m_kitStarted = m_stepping = m_factorsNotUnity = m_outputFetched = false;
    m_factorsDirty = true;
    m_lastSpeed = 0.0;
    m_lastRatio = 0.0f;
    m_readPosition = m_fillEnd = startFrame;
    m_framesNeeded = m_stepsTotal = m_stepsDone = 0;
    m_stepCountdown = m_stepInterval = 0.0;
    m_current = 0;
    m_frames[0] = m_frames[1] = m_delivered[0] = m_delivered[1] = 0;
    m_inputTotal = m_previousInputTotal = 0;
    m_effectiveSpeed = 1.0;
    m_kitPosition = startFrame;
    m_kitBeatPosition = startBeat;
    m_repositionRequested = m_endReached = m_endDelivered = false;
    m_tailInput = 0;
    m_correctionCount = 0;
    m_correctionGain = kCorrectionGain;
    m_lastError = 0.0;
    m_lastScale = 1.0;
    m_jumps = 0;
    m_latencyFrames = m_kit ? m_kit->latency() : 0;
    if (m_kit)
        m_kit->kit().resetInstance();
}

void PadKitEngine::moveTo(double position, double beatPosition) noexcept
{
    m_kitPosition = position;
    m_kitBeatPosition = beatPosition;
    m_repositionRequested = true;
}

void PadKitEngine::updateLoop(double endFrame, double loopFrames) noexcept
{
    m_endFrame = std::clamp(endFrame, 0.0, static_cast<double>(m_source.frames));
    m_loopFrames = std::max(0.0, loopFrames);
    m_fillEnd = wrap(m_fillEnd);
    m_readPosition = wrap(m_readPosition);
    m_kitPosition = wrap(m_kitPosition);
}

double PadKitEngine::wrap(double position) const noexcept
{
    if (m_loopFrames > 0.0 && position >= m_endFrame)
        position -= std::ceil((position - m_endFrame + 1e-9) / m_loopFrames) * m_loopFrames;
    return std::max(0.0, position);
}

void PadKitEngine::readFrame(double position, float& left, float& right) const noexcept
{
    const Source& s = m_source;
    const bool looped = m_loopFrames > 0.0;
    const int second = s.channels > 1 ? 1 : 0;
    if (s.floatData) {
        left = padreader::interpolate(s.floatData, s.channels, 0, s.frames, position, looped, 1.0f);
        right = second ? padreader::interpolate(s.floatData, s.channels, 1, s.frames, position, looped, 1.0f) : left;
    } else if (s.shortData) {
        // Saturated at the 16-bit range, never wrapped.
        const auto read = [&](int channel) {
            const float raw
                = padreader::interpolate(s.shortData, s.channels, channel, s.frames, position, looped, 1.0f);
            return std::trunc(std::clamp(raw, -32768.0f, 32767.0f)) * (1.0f / 32768.0f);
        };
        left = read(0);
        right = second ? read(1) : left;
    } else {
        left = right = 0.0f;
    }
}

void PadKitEngine::fill(double readPosition, std::int32_t frames) noexcept
{
    float* const* in = m_kit->input();
    const bool stereo = m_kit->channels() == 2;
    const bool jump = m_kitStarted && std::fabs(readPosition - m_fillEnd) > 0.3;
    const std::int32_t fade
        = jump ? std::min(frames, static_cast<std::int32_t>(m_source.sampleRate * kCrossfadeSeconds)) : 0;
    // After the end, silence goes in until what the kit holds has come out.
    if (m_endReached)
        m_tailInput -= frames;
    double position = readPosition;
    double old = m_fillEnd;
    for (std::int32_t k = 0; k < frames; ++k) {
        if (m_endReached) {
            in[0][k] = 0.0f;
            if (stereo)
                in[1][k] = 0.0f;
            continue;
        }
        float l = 0.0f, r = 0.0f;
        readFrame(position, l, r);
        if (k < fade) {
            // From the continued read to the new one.
            float ol = 0.0f, orr = 0.0f;
            readFrame(old, ol, orr);
            const float w = static_cast<float>(k) / static_cast<float>(fade);
            l = (1.0f - w) * ol + w * l;
            r = (1.0f - w) * orr + w * r;
            old = wrap(old + m_rateRatio);
        }
        in[0][k] = l;
        if (stereo)
            in[1][k] = r;
        position += m_rateRatio;
        if (position >= m_endFrame) {
            if (m_loopFrames > 0.0) {
                position = wrap(position);
            } else if (!m_endReached) {
                m_endReached = true;
                m_tailInput = 2 * m_kit->inputBufferSize();
            }
        }
    }
    m_fillEnd = m_readPosition = position;
}

double PadKitEngine::reposition(int frameIndex, double& stretchScale, const Timing& timing) noexcept
{
    m_repositionRequested = false;
    const int previous = m_current ^ 1;
    const std::int32_t queued
        = (m_frames[previous] - m_delivered[previous]) + (m_frames[m_current] - m_delivered[m_current]);
    const double h = m_kitBeatPosition + timing.beatsPerFrame * (frameIndex + queued);
    const double frames = m_source.frames;
    if (timing.loopBeats <= 0.0 || frames <= 0.0)
        return m_fillEnd;
    const double m = std::fmod(std::max(0.0, h), timing.loopBeats) / timing.loopBeats * frames;
    StretchKit& kit = m_kit->kit();
    // What the kit holds and has not played yet, in source frames.
    const double pipeline = std::max(0, kit.inputPosition() - kit.playedInputPosition()) * m_rateRatio;
    const double target = wrap(std::fmod(std::max(0.0, pipeline + m), frames));
    if (!m_kitStarted) {
        m_fillEnd = target;
        return target;
    }
    double e = target - m_fillEnd;
    if (m_loopFrames > 0.0) {
        if (e > m_loopFrames / 2.0)
            e -= m_loopFrames;
        else if (e < -m_loopFrames / 2.0)
            e += m_loopFrames;
    }
    const double rate = m_source.sampleRate;
    if (std::fabs(e) < 2.0 || std::fabs(e) > kJumpSeconds * rate) {
        m_correctionCount = std::max(0, m_correctionCount - 1);
        m_correctionGain = kCorrectionGain;
        if (std::fabs(e) >= 2.0)
            ++m_jumps;
        m_lastScale = 1.0;
        return target;
    }
    if (m_framesNeeded > 0) {
        if (m_correctionCount != 0 && std::signbit(e) != std::signbit(m_lastError)
            && std::fabs(e) > std::fabs(m_lastError) / 2.0)
            m_correctionGain *= 0.2;
        stretchScale = correctionScale(e, m_correctionGain, rate);
        m_lastScale = stretchScale;
        m_correctionCount = 3;
        m_lastError = e;
    }
    return m_fillEnd;
}

void PadKitEngine::prepareBlock(int frameIndex, float ratio, const Timing& timing) noexcept
{
    StretchKit& kit = m_kit->kit();
    // Another pitch than the instance's would allocate inside the engine:
    // the pad builds an instance for it and restarts the voice there.
    ratio = m_kit->initialPitch();
    if (!m_kitStarted || timing.speed != m_lastSpeed || ratio != m_lastRatio || m_factorsNotUnity)
        m_factorsDirty = true;
    m_lastSpeed = timing.speed;
    m_lastRatio = ratio;
    float pitch = ratio;
    double scale = 1.0;
    if (m_repositionRequested)
        m_readPosition = reposition(frameIndex, scale, timing);
    m_effectiveSpeed = timing.speed * scale;
    if (scale != 1.0 || m_factorsDirty) {
        pitch = pitchFactorFor(ratio, m_effectiveSpeed);
        if (!(m_kitStarted && !m_outputFetched)) {
            const double stretch = 1.0 / m_effectiveSpeed;
            if (!(stretch > 0.0) || !std::isfinite(stretch) || !(pitch > 0.0f) || !std::isfinite(pitch)) {
                m_kit->report(
                    PadStretchKit::Condition::FactorError, PadStretchKit::kBadFactor, 1.0 / timing.speed, pitch);
            } else {
                kit.setStretchAndPitch(pitch, false, static_cast<float>(stretch));
                m_factorsDirty = false;
                m_factorsNotUnity = scale != 1.0;
            }
        }
        m_lastPitchFactor = pitch;
    }
    if (m_kitStarted) {
        m_framesNeeded = kit.nextBlockFramesNeeded();
    } else {
        m_latencyFrames = m_kit->latency();
        m_framesNeeded = kit.firstBlockFramesNeeded();
    }
    if (m_framesNeeded > m_kit->inputBufferSize()) {
        m_kit->report(PadStretchKit::Condition::InputTooLarge, m_framesNeeded);
        m_framesNeeded = m_kit->inputBufferSize();
    }
    m_framesNeeded = std::max<std::int32_t>(0, m_framesNeeded);
    fill(m_readPosition, m_framesNeeded);
    if (!m_kitStarted) {
        const std::int32_t n = kit.processFirstBlock(
            m_kit->input(), m_framesNeeded, m_kit->output(m_current), m_kit->outputBufferSize());
        if (n > m_kit->outputBufferSize())
            m_kit->report(PadStretchKit::Condition::FirstOutputTooLarge, n);
        m_frames[m_current] = std::clamp<std::int32_t>(n, 0, m_kit->outputBufferSize());
        m_delivered[m_current] = 0;
    } else {
        if (kit.startBlock(m_kit->input(), m_framesNeeded) != 0)
            m_kit->report(PadStretchKit::Condition::InputGone, 0.0, m_framesNeeded, m_kit->inputBufferSize());
        m_stepsTotal = std::max<std::int32_t>(1, kit.blockStepCount());
        m_stepsDone = 0;
        m_stepInterval = 0.9 * m_frames[m_current] / m_stepsTotal;
        m_stepCountdown = 1.0;
        m_stepping = true;
    }
    m_previousInputTotal = m_inputTotal;
    m_inputTotal += m_framesNeeded;
    m_kitStarted = true;
}

bool PadKitEngine::render(float* outL, float* outR, int frames, float ratio, const Timing& timing) noexcept
{
    // An instance dropped since the start (the pad ends such a voice).
    if (!m_kit || !m_kit->ready()) {
        std::fill(outL, outL + frames, 0.0f);
        std::fill(outR, outR + frames, 0.0f);
        return false;
    }
    StretchKit& kit = m_kit->kit();
    const bool stereo = m_kit->channels() == 2;
    for (int i = 0; i < frames; ++i) {
        if (m_stepping) {
            m_stepCountdown -= 1.0;
            if (m_stepCountdown <= 0.0) {
                m_stepCountdown = m_stepInterval;
                if (m_stepsDone < m_stepsTotal) {
                    (void)kit.processBlockStep();
                    if (++m_stepsDone >= m_stepsTotal)
                        m_stepCountdown = 0.0;
                }
            }
            if (m_stepsDone >= m_stepsTotal) {
                // The previous pair keeps the last block and what of it is undelivered.
                m_current ^= 1;
                const std::int32_t capacity = m_kit->outputBufferSize();
                const std::int32_t n = kit.collectBlockOutput(m_kit->output(m_current), capacity);
                if (n > capacity)
                    m_kit->report(PadStretchKit::Condition::OutputTooLarge, n, capacity);
                m_frames[m_current] = std::clamp<std::int32_t>(n, 0, capacity);
                m_delivered[m_current] = 0;
                m_stepping = false;
                m_outputFetched = true;
            }
        }
        const int previous = m_current ^ 1;
        if (!m_stepping && m_frames[previous] <= m_delivered[previous] && (!m_endReached || m_tailInput > 0))
            prepareBlock(i, ratio, timing);
        int pair = -1;
        if (m_delivered[previous] < m_frames[previous])
            pair = previous;
        else if (m_delivered[m_current] < m_frames[m_current])
            pair = m_current;
        if (pair < 0) {
            outL[i] = 0.0f;
            outR[i] = 0.0f;
            if (m_endReached && m_tailInput <= 0 && !m_stepping)
                m_endDelivered = true;
            continue;
        }
        float* const* out = m_kit->output(pair);
        const std::int32_t k = m_delivered[pair]++;
        outL[i] = out[0][k];
        outR[i] = stereo ? out[1][k] : out[0][k];
    }
    m_kitPosition += frames * m_rateRatio * m_effectiveSpeed;
    if (m_kitPosition >= m_endFrame)
        m_kitPosition = m_loopFrames > 0.0 ? wrap(m_kitPosition) : m_endFrame;
    m_kitBeatPosition += frames * timing.beatsPerFrame;
    if (timing.loopBeats > 0.0 && m_kitBeatPosition >= timing.loopBeats)
        m_kitBeatPosition = std::fmod(m_kitBeatPosition, timing.loopBeats);
    return !m_endDelivered;
}
