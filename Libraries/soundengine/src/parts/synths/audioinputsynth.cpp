#include "soundengine/parts/synths/audioinputsynth.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqstreammanager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr float kLnSemi = 0.057762265f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kDenorm = 1e-8f;
constexpr float kMeterFloor = 4.5e-5f;
constexpr int kControlFrames = 32;

const qkParameterTypeInt& pitchType()
{
    static const qkParameterTypeInt type(-24, 24, "", "%+d");
    return type;
}
const qkParameterTypeFloat& fineType()
{
    static const qkParameterTypeFloat type(-100.0f, 100.0f, "%+.0f", "cents");
    return type;
}
const qkParameterTypeInt& polyphonyType()
{
    static const qkParameterTypeInt type(1, 8, "voices");
    return type;
}
const qkParameterTypeString& inputType()
{
    static const qkParameterTypeString type("Stereo|Left|Right|Noise", -1);
    return type;
}
const qkParameterTypeString& modeType()
{
    static const qkParameterTypeString type("Gate|Ring|Reso", -1);
    return type;
}
const qkParameterTypedB& levelType()
{
    static const qkParameterTypedB type(12.0f, "%+.1f", "-Inf", -100.0f, "dB");
    return type;
}
const qkParameterTypeSquared& holdType()
{
    static const qkParameterTypeSquared type(0.0f, 500.0f, "%.1f", "ms");
    return type;
}
const qkParameterTypePercent& percentType()
{
    static const qkParameterTypePercent type("%.0f");
    return type;
}

template <typename T> T readAt(const unsigned char* message, std::size_t at) noexcept
{
    T value {};
    std::memcpy(&value, message + at, sizeof value);
    return value;
}

float finiteOr(float value, float fallback) noexcept
{
    return std::isfinite(value) ? value : fallback;
}

ZqStreamManager* streamsOf(qkDSP_Parent* parent, ZqStreamManager* given)
{
    if (given)
        return given;
    ZqPatch* patch = ZqPatch::getZqPatch(parent);
    return patch ? patch->getStreamManager() : nullptr;
}

} // namespace

const qkParameterInfo AudioInputSynth::PI[kParameters] = {
    qkParameterInfo(0, "Pitch", 0, 0.5f, "Pitch", &pitchType(), nullptr, 0),
    qkParameterInfo(1, "Fine", 0, 0.5f, "Fine Tune", &fineType(), nullptr, 0),
    qkParameterInfo(2, "Polyphony", 0, 0.44f, "Polyphony", &polyphonyType(), nullptr, 0),
    qkParameterInfo(3, "Input", 0, 0.0f, "Input", &inputType(), nullptr, 0),
    qkParameterInfo(4, "Mode", 0, 0.0f, "Mode", &modeType(), nullptr, 0),
    qkParameterInfo(5, "Thru", 0, 0.5f, "Thru", &levelType(), nullptr, 0),
    qkParameterInfo(6, "Attack", 0, 0.0f, "Attack", &EnvelopeParams::P_Time(), nullptr, 0),
    qkParameterInfo(7, "Hold", 0, 0.1f, "Hold", &holdType(), nullptr, 0),
    qkParameterInfo(8, "Decay", 0, 0.5f, "Decay", &EnvelopeParams::P_TimeX(), nullptr, 0),
    qkParameterInfo(9, "Sustain", 0, 1.0f, "Sustain", &percentType(), nullptr, 0),
    qkParameterInfo(10, "Release", 0, 0.1f, "Release", &EnvelopeParams::P_TimeX(), nullptr, 0),
    qkParameterInfo(11, "Level", 0, 0.5f, "Level", &levelType(), nullptr, 0),
    qkParameterInfo(12, "VelSens", 0, 0.5f, "Vel Sens", &percentType(), nullptr, 0),
};

AudioInputSynth::AudioInputSynth(
    qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager, ZqStreamManager* streams)
    : qkDSP(parent, info)
    , m_streams(streamsOf(parent, streams))
    , m_random(ZqRandom::seedFor("AudioInputSynth", 0))
{
    initParams(PI, kParameters, kParameters);
    ZqPatch* patch = ZqPatch::getZqPatch(parent);
    initVoiceList(patch, patch && patch->getVoiceManager() ? patch->getVoiceManager() : manager);
    m_recordFits = voiceRecordFits(voiceBytes());
    reset(info);
}

void AudioInputSynth::updatePitch() noexcept
{
    m_pitchFactor = std::exp((m_pitchOffset + m_bend) * kLnSemi);
}

void AudioInputSynth::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    // Once the thru is muted, later Thru values are stored as 0.
    qkDSP::setParameter(index, index == kThru && m_thruMuted ? 0.0f : value);
    const float v = getParameter(index);
    switch (index) {
    case kPitch:
    case kFine:
        m_pitchOffset
            = static_cast<float>(pitchType().value2int(getParameter(kPitch))) + 2.0f * getParameter(kFine) - 1.0f;
        updatePitch();
        break;
    case kPolyphony:
        // The audio side takes the limit at its next block or note (it allocates the voices).
        m_polyphony.store(1 + std::min(static_cast<int>(7.0f * v + 0.5f), 7), std::memory_order_relaxed);
        break;
    case kInput:
        m_input = std::clamp(inputType().value2int(v), 0, 3);
        break;
    case kMode:
        m_mode = std::clamp(modeType().value2int(v), 0, 2);
        break;
    case kThru:
        m_thruTarget = m_thruMuted ? 0.0f : 4.0f * v * v;
        break;
    case kAttack:
        m_envelope.setParameter(EnvelopeParams::kAttackTime, v);
        break;
    case kHold:
        m_envelope.setParameter(EnvelopeParams::kHoldTime, 0.35356f * v);
        break;
    case kDecay:
        m_envelope.setParameter(EnvelopeParams::kDecayTime, v);
        break;
    case kSustain:
        m_envelope.setParameter(EnvelopeParams::kSustainLevel, v);
        break;
    case kRelease:
        m_envelope.setParameter(EnvelopeParams::kReleaseTime, v);
        break;
    case kLevel:
        m_level = 4.0f * v * v;
        break;
    case kVelSens:
        m_envelope.setParameter(EnvelopeParams::kVelocitySensitivity, v);
        break;
    default:
        break;
    }
    m_changes.fetch_add(1, std::memory_order_relaxed);
}

bool AudioInputSynth::setData(long id, const void*, long)
{
    if (id != kMuteThru)
        return false;
    // The patch's MIDI input is off: the thru stays silent for good.
    m_thruMuted = true;
    m_thruTarget = 0.0f;
    storeParameter(kThru, 0.0f);
    return true;
}

const char* AudioInputSynth::getData(long id, long& length)
{
    switch (id) {
    case kOutputLevel:
        m_peakHold *= 0.5f;
        length = sizeof m_outputLevel;
        return reinterpret_cast<const char*>(&m_outputLevel);
    case kVoiceMeter:
        length = sizeof m_voiceMeter;
        return reinterpret_cast<const char*>(&m_voiceMeter);
    case kDisplayInfo:
        length = static_cast<long>(sizeof m_displayInfo);
        return reinterpret_cast<const char*>(m_displayInfo.data());
    case kDisplayState:
        m_peakHold *= 0.5f;
        length = sizeof m_displayState;
        return reinterpret_cast<const char*>(&m_displayState);
    default:
        length = 0;
        return nullptr;
    }
}

void AudioInputSynth::reset(qkStreamInfo* info)
{
    resetVoiceList();
    qkDSP::reset(info);
    int maxFrames = 512;
    if (const qkStreamInfo* stream = getStreamInfo()) {
        m_sampleRate = stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
        maxFrames = std::max(1, stream->getMaxFrames());
    }
    m_inverseRate = 1.0f / m_sampleRate;
    m_scratch.reset(static_cast<std::size_t>(maxFrames));
    m_scratch.clear();
    m_displayState = 0;
    m_peakHold = 0.0f;
    m_outputLevel = 0.0f;
    m_voiceMeter = 0.0f;
    m_envelope.reset(m_sampleRate / kControlFrames);
    m_envelope.setParameter(EnvelopeParams::kVelocityCurve, 0.6f);
    m_envelope.setParameter(EnvelopeParams::kForcedReleaseTime, 0.1f);
    m_bend = m_bendOffset;
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
    applyPolyphony();
    m_thru = m_thruTarget;
}

void AudioInputSynth::applyPolyphony() noexcept
{
    if (const int voices = maxVoices(); voices != m_maxVoices)
        setMaxPolyphony(voices);
}

void AudioInputSynth::killVoice(ZqVoice* voice, float* report) noexcept
{
    if (!voice)
        return;
    if (report) {
        report[0] = voice->reportValue1();
        report[1] = voice->reportValue2();
    }
    voice->state = 0;
    recordOf(voice)->envelope.release(true);
}

void AudioInputSynth::releaseAll(bool onlyFlagged) noexcept
{
    for (ZqVoice* voice = voices(); voice; voice = voice->nextOfUser) {
        Voice& v = *recordOf(voice);
        if (onlyFlagged && !(voice->state > 1 && v.flagCopyValid && v.flagCopy))
            continue;
        voice->state = 1;
        v.envelope.release(false);
    }
}

void AudioInputSynth::noteOn(const unsigned char* record, int status) noexcept
{
    if (record[16])
        releaseAll(true);
    if (!m_recordFits)
        return;
    applyPolyphony();
    ZqVoice* voice = allocVoice(0, nullptr);
    if (!voice)
        return;
    Voice& v = *ZqVoiceSlot::emplace<Voice>(voice);
    v.note = record[1] & 0x7F;
    v.flag = record[16];
    v.seenChanges = m_changes.load(std::memory_order_relaxed) - 1;
    const auto transpose = static_cast<float>(std::clamp(readAt<std::int32_t>(record, 4), -128, 128));
    v.f0 = 440.0f * std::exp((static_cast<float>(v.note) - 69.0f + transpose) * kLnSemi) * m_inverseRate;
    v.f = v.f0 * m_pitchFactor;
    v.q = 0.01f;
    v.dcCoefficient = 125.0f * m_inverseRate;
    v.pan = 0.5f;
    if (status == 0x60) {
        v.pan = std::clamp(finiteOr(readAt<float>(record, 32), 0.5f), 0.0f, 1.0f);
        v.envelope.timeOffset[EnvelopeParams::kDecay]
            = (finiteOr(readAt<float>(record, 40), 1.0f) - 1.0f) * getParameter(kDecay);
    }
    v.recordLevel = finiteOr(readAt<float>(record, 12), 1.0f);
    v.voiceGain = v.recordLevel * m_level;
    const float g = v.envelope.init(&m_envelope, static_cast<float>(record[2] & 0x7F) / 127.0f, 0.0f) * v.voiceGain;
    v.rightGain = v.pan * g;
    v.leftGain = g - v.rightGain;
    v.control = 0;
}

long AudioInputSynth::midi(const unsigned char* message)
{
    if (!message)
        return 0;
    const int status = message[0] & 0xF0;
    switch (status) {
    case 0x10:
    case 0x60:
        noteOn(message, status);
        return 1;
    case 0x90:
        if ((message[2] & 0x7F) > 0) {
            ZqNoteOn record = ZqNoteOn::fromMidi(message[1], message[2]);
            unsigned char padded[48] = {};
            std::memcpy(padded, record.bytes(), ZqNoteOn::kBytes);
            return midi(padded);
        }
        [[fallthrough]];
    case 0x80: {
        const bool quick = status == 0x80 && message[2] == 0x80;
        const int note = message[1] & 0x7F;
        for (ZqVoice* voice = voices(); voice; voice = voice->nextOfUser) {
            Voice& v = *recordOf(voice);
            if (v.note != note)
                continue;
            voice->state = quick ? 0 : 1;
            v.envelope.release(quick);
        }
        return 1;
    }
    case 0x30: {
        const float position = std::clamp(finiteOr(readAt<float>(message, 4), 0.0f), -1.0f, 1.0f);
        m_bendOffset = finiteOr(readAt<float>(message, 8), 0.0f);
        m_bend = m_bendOffset + static_cast<float>(position > 0.0f ? message[1] : message[2]) * position;
        updatePitch();
        return 1;
    }
    case 0xB0:
        if (message[1] == 120 || message[1] == 123)
            releaseAll(false);
        else if (message[1] == 121) {
            m_bend = m_bendOffset;
            updatePitch();
        }
        return 1;
    default:
        return 0;
    }
}

bool AudioInputSynth::renderVoice(
    ZqVoice* voice, const float* left, const float* right, float* outLeft, float* outRight, long frames) noexcept
{
    Voice& v = *recordOf(voice);
    if (const int changes = m_changes.load(std::memory_order_relaxed); v.seenChanges != changes) {
        v.seenChanges = changes;
        v.voiceGain = v.recordLevel * m_level;
        v.envelope.update();
    }
    for (long i = 0; i < frames;) {
        if (v.control == 0) {
            v.control = kControlFrames;
            v.f = v.f0 * m_pitchFactor;
            const float w = std::min(1.0f, kTwoPi * v.f);
            v.resoCoefficient = w - 0.0416f * w * w * w;
            float g = v.voiceGain * v.envelope.step();
            if (m_mode == kReso)
                g *= 0.5f;
            v.leftStep = ((1.0f - v.pan) * g - v.leftGain) / kControlFrames;
            v.rightStep = (v.pan * g - v.rightGain) / kControlFrames;
        }
        const long run = std::min(static_cast<long>(v.control), frames - i);
        v.control -= static_cast<int>(run);
        const long end = i + run;
        switch (m_mode) {
        case kGate:
            for (; i < end; ++i) {
                const float a = left[i] + kDenorm;
                const float b = right[i] + kDenorm;
                v.dc[0] += (a - v.dc[0]) * v.dcCoefficient;
                v.dc[1] += (b - v.dc[1]) * v.dcCoefficient;
                outLeft[i] += (a - v.dc[0]) * v.leftGain;
                outRight[i] += (b - v.dc[1]) * v.rightGain;
                v.leftGain += v.leftStep;
                v.rightGain += v.rightStep;
            }
            break;
        case kRing:
            for (; i < end; ++i) {
                v.ringPhase += 2.0f * v.f;
                if (v.ringPhase > 1.0f)
                    v.ringPhase -= 2.0f;
                const float x = v.ringPhase;
                const float x2 = x * x;
                const float o = 3.0f * x * (1.0f - 1.5f * x2 + 0.5f * x2 * x2);
                outLeft[i] += left[i] * o * v.leftGain;
                outRight[i] += right[i] * o * v.rightGain;
                v.leftGain += v.leftStep;
                v.rightGain += v.rightStep;
            }
            break;
        default:
            for (; i < end; ++i) {
                const float k = v.resoCoefficient;
                v.band[0] += k * (left[i] - v.q * v.band[0] - v.low[0] + kDenorm);
                v.low[0] += k * v.band[0];
                v.band[1] += k * (right[i] - v.q * v.band[1] - v.low[1] + kDenorm);
                v.low[1] += k * v.band[1];
                outLeft[i] += v.band[0] * v.leftGain;
                outRight[i] += v.band[1] * v.rightGain;
                v.leftGain += v.leftStep;
                v.rightGain += v.rightStep;
            }
            break;
        }
    }
    v.flagCopy = v.flag;
    v.flagCopyValid = true;
    voice->priority = static_cast<float>(voice->state + m_priority) + v.leftGain + v.rightGain;
    return v.envelope.stage < EnvelopeParams::kOff;
}

void AudioInputSynth::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    qkDSP::render(inputs, outputs, frames, flags, offset);
    applyPolyphony();
    if (!outputs || !outputs[0] || !outputs[1] || frames <= 0)
        return;
    const long maxFrames = static_cast<long>(m_scratch.count());
    // Longer blocks than the scratch buffer go in pieces.
    for (long done = 0; done < frames;) {
        const long n = std::min(frames - done, maxFrames);
        const long at = offset + done;
        float* outLeft = outputs[0] + at;
        float* outRight = outputs[1] + at;
        const float* sourceLeft = m_scratch.data();
        const float* sourceRight = m_scratch.data();
        if (std::fabs(m_thru - m_thruTarget) < 1e-8f)
            m_thru = m_thruTarget;
        const float c = 32.0f * m_inverseRate;
        if (m_input == kNoise) {
            float* scratch = m_scratch.data();
            for (long i = 0; i < n; ++i) {
                const float x = 0.25f * m_random.bipolarRandom();
                scratch[i] = x;
                outLeft[i] += m_thru * x;
                outRight[i] += m_thru * x;
                m_thru += (m_thruTarget - m_thru) * c;
            }
        } else {
            int count = 0;
            float** in = m_streams ? m_streams->getInputBuffers(count) : nullptr;
            if (in && count > 0 && in[0]) {
                const bool two = count >= 2 && in[1];
                sourceLeft = (m_input == kRight && two ? in[1] : in[0]) + at;
                sourceRight = (m_input != kLeft && two ? in[1] : in[0]) + at;
            }
            for (long i = 0; i < n; ++i) {
                m_thru += (m_thruTarget - m_thru) * c;
                outLeft[i] += m_thru * sourceLeft[i];
                outRight[i] += m_thru * sourceRight[i];
            }
        }
        if (voices())
            flags &= ~kFlagOutputSilent;
        for (ZqVoice* voice = voices(); voice;) {
            ZqVoice* next = voice->nextOfUser;
            if (!renderVoice(voice, sourceLeft, sourceRight, outLeft, outRight, n) && unlist(voice))
                freeVoice(voice);
            voice = next;
        }
        float peak = kMeterFloor;
        for (long i = 0; i < n; ++i)
            peak = std::max(peak, std::max(std::fabs(outLeft[i]), std::fabs(outRight[i])));
        m_peakHold = std::max(m_peakHold, peak);
        m_outputLevel = std::min(1.0f, 1.0f + 0.1f * std::log(m_peakHold));
        if (ZqVoice* head = voices()) {
            const Voice& v = *recordOf(head);
            m_voiceMeter = v.leftGain + v.rightGain;
        } else {
            m_voiceMeter = 0.0f;
        }
        m_displayState = static_cast<std::int32_t>(std::min(1.0f, m_outputLevel + 0.1f * m_voiceMeter) * 31.0f);
        if (m_thruTarget + m_thru > 0.0f)
            flags &= ~kFlagOutputSilent;
        done += n;
    }
}
