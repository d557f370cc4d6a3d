#include "soundengine/parts/synths/vocalcords.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/zqpatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr float kNoiseScale = 4.656612873e-10f; // 2^-31
constexpr int kControlFrames = 32;

const qkParameterTypeString& modeType()
{
    static const qkParameterTypeString type("Poly|Mono", -1);
    return type;
}
const qkParameterTypeInt& octaveType()
{
    static const qkParameterTypeInt type(-2, 2);
    return type;
}
const qkParameterTypePercent& percentType()
{
    static const qkParameterTypePercent type("%.0f");
    return type;
}
const qkParameterTypeExp& rateType()
{
    static const qkParameterTypeExp type(2.75f, 11.0f, "%.2f", "Hz");
    return type;
}
const qkParameterTypeBiPercent& biPercentType()
{
    static const qkParameterTypeBiPercent type("%+.0f");
    return type;
}

template <typename T> T readAt(const unsigned char* message, std::size_t at) noexcept
{
    T value {};
    std::memcpy(&value, message + at, sizeof value);
    return value;
}

} // namespace

const qkParameterInfo VocalCords::PI[kParameters] = {
    qkParameterInfo(0, "Mono", 0, 0.0f, "Mode", &modeType(), nullptr, 0),
    qkParameterInfo(1, "Octave", 0, 0.5f, "Octave", &octaveType(), nullptr, 0),
    qkParameterInfo(2, "Scoop", 0, 0.5f, "Pitch Scoop", &percentType(), nullptr, 0),
    qkParameterInfo(3, "Jitter", 0, 0.5f, "Pitch Jitter", &percentType(), nullptr, 0),
    qkParameterInfo(4, "VibRate", 0, 0.5f, "Vib Rate", &rateType(), nullptr, 0),
    qkParameterInfo(5, "VibDepth", 0, 0.2f, "Vib Depth", &percentType(), nullptr, 0),
    qkParameterInfo(6, "VibAT", 0, 0.4f, "AT>Vib", &percentType(), nullptr, 0),
    qkParameterInfo(7, "Bright", 0, 0.5f, "Bright", &percentType(), nullptr, 0),
    qkParameterInfo(8, "KeyBright", 0, 0.5f, "Key>Bright", &biPercentType(), nullptr, 0),
    qkParameterInfo(9, "VelBright", 0, 1.0f, "Vel>Bright", &percentType(), nullptr, 0),
    qkParameterInfo(10, "VelLevel", 0, 0.25f, "Vel>Level", &percentType(), nullptr, 0),
    qkParameterInfo(11, "Breath", 0, 0.5f, "Breath", &percentType(), nullptr, 0),
    qkParameterInfo(12, "Buzz", 0, 0.5f, "Buzz", &percentType(), nullptr, 0),
    qkParameterInfo(13, "Nose", 0, 0.5f, "Nose", &biPercentType(), nullptr, 0),
    qkParameterInfo(14, "Body", 0, 0.5f, "Body", &biPercentType(), nullptr, 0),
};

VocalCords::VocalCords(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager)
    : qkDSP(parent, info)
    , m_random(ZqRandom::seedFor("VocalCords", 0))
{
    (void)LinBli::table(); // built here, never on the audio thread
    initParams(PI, kParameters, kParameters);
    ZqPatch* patch = ZqPatch::getZqPatch(parent);
    initVoiceList(patch, patch && patch->getVoiceManager() ? patch->getVoiceManager() : manager);
    m_recordFits = voiceRecordFits(voiceBytes());
    reset(info);
}

float VocalCords::noteFrequency(int note) const noexcept
{
    const auto s = static_cast<float>(note - 60 + 12 * m_octave);
    return std::exp(s * LN_SEMI) * MIDDLE_C * m_inverseRate;
}

void VocalCords::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    const float v = getParameter(index);
    switch (index) {
    case kMono:
        m_mono = v > 0.5f;
        break;
    case kOctave:
        m_octave = -2 + std::min(static_cast<int>(4.0f * v + 0.5f), 4);
        break;
    case kScoop:
        m_scoop = std::exp(-0.03f * v);
        break;
    case kJitter:
        m_jitter = 0.7f * v * v * v;
        break;
    case kVibRate:
        m_vibIncrement = rateType().value2float(v) * TWO_PI * kControlFrames * m_inverseRate;
        break;
    case kVibDepth:
        m_vibDepth = 0.06f * v * v;
        break;
    case kVibAT:
        m_pressureDepth = 0.06f * v * v;
        break;
    case kBright:
        m_bright = 2.0f * v;
        break;
    case kKeyBright:
        m_keyBright = (v - 1.0f) * 0.1155f;
        break;
    case kVelBright:
        m_velBright = 3.0f * v;
        break;
    case kVelLevel:
        m_velLevel = 1.3f * v - 0.3f;
        break;
    case kBreath:
        m_breath = (0.06f * v * v + 1e-6f) * kNoiseScale;
        break;
    case kBuzz:
        m_buzz = (0.12f * v * v + 1e-6f) * kNoiseScale;
        break;
    case kNose:
        m_noseGain = 0.7f * v - 0.5f;
        break;
    case kBody:
        m_bodyCorner = std::exp(6.4f - 2.2f * v);
        m_bodyCoefficient = onePoleFreq(m_bodyCorner * m_inverseRate);
        break;
    default:
        break;
    }
    ++m_changes;
}

void VocalCords::reset(qkStreamInfo* info)
{
    qkDSP::reset(info);
    resetVoiceList();
    m_stack.clear();
    m_pressure = 0.0f;
    // Voices take their pitch from the bend factor the patch's pitch record sets after a reset.
    m_bendFactor = 0.0f;
    m_sustain = false;
    if (const qkStreamInfo* stream = getStreamInfo())
        m_sampleRate = stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
    m_inverseRate = 1.0f / m_sampleRate;
    m_noiseCoefficient = onePoleFreq(2800.0f * m_inverseRate);
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
}

void VocalCords::noteOn(Voice& v, int note, int velocity) noexcept
{
    v.note = note;
    v.s = static_cast<float>(note - 60 + 12 * m_octave);
    const float u = static_cast<float>(velocity) / 127.0f;
    v.w = u * u;
    v.seenChanges = m_changes - 1;
    v.pulses.init();
    v.pulsePhase = 0.0f;
    v.f = noteFrequency(note);
    v.rate = 0.0f;
    v.p = m_scoop * m_scoop * v.f; // the scoop: from below up to the pitch
    v.vibPhase = 3.0f * m_random.bipolarRandom();
    v.noiseCoefficient = m_noiseCoefficient;
    v.nasalCoefficient = 12000.0f * m_inverseRate;
    v.level = 0.0f;
    v.levelRate = (m_stack.numHeldNotes() == 1 ? 2000.0f : 100.0f) * m_inverseRate;
    v.target = (0.2f * m_velLevel + 0.3f) * ((v.w - 1.0f) * m_velLevel + 1.0f);
    v.control = 1;
}

void VocalCords::legato(ZqVoice* voice, int note, int velocity) noexcept
{
    Voice& v = *recordOf(voice);
    v.note = note;
    v.s = static_cast<float>(note - 60 + 12 * m_octave);
    const float u = static_cast<float>(velocity) / 127.0f;
    v.w = u * u;
    v.f = noteFrequency(note);
    v.target = (0.2f * m_velLevel + 0.3f) * ((v.w - 1.0f) * m_velLevel + 1.0f);
    v.seenChanges = m_changes - 1;
    voice->state = 4;
}

void VocalCords::release(ZqVoice* voice, bool quick) noexcept
{
    Voice& v = *recordOf(voice);
    voice->state = 1;
    v.f *= m_scoop; // the fall at the release
    v.target = 0.0f;
    if (quick)
        v.levelRate = 0.01f;
}

long VocalCords::midi(const unsigned char* message)
{
    if (!message)
        return 0;
    const int status = message[0] & 0xF0;
    switch (status) {
    case 0x10: {
        const ZqNoteOn record = ZqNoteOn::read(message);
        if (m_mono) {
            (void)m_stack.add(&record);
            if (voices()) {
                legato(voices(), record.note & 0x7F, record.velocity & 0x7F);
                return 1;
            }
        }
        if (!m_recordFits)
            return 1;
        if (ZqVoice* voice = allocVoice(0, nullptr)) {
            noteOn(*ZqVoiceSlot::emplace<Voice>(voice), record.note & 0x7F, record.velocity & 0x7F);
            voice->state = 4;
        }
        return 1;
    }
    case 0x30: {
        float position = readAt<float>(message, 4);
        float offset = readAt<float>(message, 8);
        position = std::isfinite(position) ? std::clamp(position, -1.0f, 1.0f) : 0.0f;
        offset = std::isfinite(offset) ? std::clamp(offset, -48.0f, 48.0f) : 0.0f;
        const float range = static_cast<float>(position > 0.0f ? message[1] : message[2]);
        m_bendFactor = std::exp((range * position + offset) * LN_SEMI);
        return 1;
    }
    case 0x80:
    case 0x90: {
        const int note = message[1] & 0x7F;
        const ZqNoteOn* fallback = m_stack.remove(note);
        const bool quick = status == 0x80 && message[2] == 0x80;
        for (ZqVoice* voice = voices(); voice; voice = voice->nextOfUser) {
            if (recordOf(voice)->note != note)
                continue;
            if (quick)
                release(voice, true);
            else if (m_sustain)
                voice->state = 2;
            else if (m_mono && fallback)
                legato(voice, fallback->note & 0x7F, fallback->velocity & 0x7F);
            else
                release(voice, false);
        }
        return 1;
    }
    case 0xB0:
        switch (message[1]) {
        case 64: {
            const bool down = message[2] > 63;
            if (down != m_sustain) {
                m_sustain = down;
                if (!down) {
                    for (ZqVoice* voice = voices(); voice; voice = voice->nextOfUser) {
                        if (voice->state == 2)
                            release(voice, true);
                    }
                }
            }
            break;
        }
        case 120:
        case 123:
            for (ZqVoice* voice = voices(); voice; voice = voice->nextOfUser)
                release(voice, true);
            m_stack.clear();
            break;
        case 121: {
            m_pressure = 0.0f;
            const unsigned char pedal[4] = { 0xB0, 64, 0, 0 };
            (void)midi(pedal);
            ++m_changes;
            break;
        }
        default:
            break;
        }
        return 1;
    case 0xD0:
        m_pressure = static_cast<float>(message[1] & 0x7F) / 127.0f;
        ++m_changes;
        return 1;
    default:
        return 0;
    }
}

void VocalCords::takeSettings(Voice& v) noexcept
{
    v.seenChanges = m_changes;
    v.bodyCoefficient = m_bodyCoefficient;
    v.noseGain = m_noseGain;
    v.breath = m_breath;
    v.buzz = m_buzz;
    v.vibIncrement = m_vibIncrement;
    v.jitter = m_jitter;
    v.vibDepth = m_vibDepth + (m_pressureDepth - m_vibDepth) * m_pressure;
    const float e = std::max(0.5f, std::exp(m_bright + v.s * m_keyBright + (v.w - 1.0f) * m_velBright));
    const float x = e * v.f;
    v.brightTarget = x >= 0.5f ? 0.929f : onePoleFreq(x);
    if (v.brightCurrent == 0.0f)
        v.brightCurrent = v.brightTarget;
}

bool VocalCords::renderVoice(ZqVoice* voice, float* left, float* right, long frames) noexcept
{
    Voice& v = *recordOf(voice);
    if (v.seenChanges != m_changes)
        takeSettings(v);
    const float pitch = v.f * m_bendFactor;
    for (long i = 0; i < frames; ++i) {
        if (--v.control <= 0) {
            v.control = kControlFrames;
            const float r = m_random.unipolarRandom() - 0.5f;
            v.vibPhase += v.vibIncrement;
            if (v.vibPhase > 3.14159265f)
                v.vibPhase -= TWO_PI;
            const float vib = v.vibPhase - 0.101324f * v.vibPhase * v.vibPhase * v.vibPhase;
            const float target = pitch * (1.0f + v.vibDepth * vib + v.jitter * r);
            v.rate += (target - 0.7f * v.rate - v.p) * v.vibIncrement;
            v.p += v.rate * v.vibIncrement;
            v.brightCurrent += (v.brightTarget - v.brightCurrent) * v.vibIncrement;
        }
        v.pulsePhase -= v.p;
        if (v.pulsePhase < 0.0f) {
            v.pulses.add(1.0f, v.p > 0.0f ? -v.pulsePhase / v.p : 0.0f);
            v.pulsePhase += 1.0f;
            if (v.pulsePhase < 0.0f)
                v.pulsePhase = 0.0f; // a pitch above the rate: one pulse a sample at most
        }
        const float o = v.pulses.next();
        v.flow += (o - v.p) - v.p * v.flow;
        v.bright += (v.flow - v.bright) * v.brightCurrent;
        const auto n = static_cast<float>(m_random.next() >> 1);
        const float a = v.pulsePhase >= 0.25f ? v.breath : v.breath + v.buzz;
        v.noise += (a * n - v.noise - v.bright) * v.noiseCoefficient;
        v.low += v.nasalCoefficient * v.band;
        v.band += v.nasalCoefficient * (v.bright + v.brightPrevious - v.low - v.band);
        v.brightPrevious = v.bright;
        const float y = v.band * v.noseGain - v.body + (a * n - v.noise);
        v.body += v.bodyCoefficient * y;
        const float out = y * v.level;
        v.level += (v.target - v.level) * v.levelRate;
        left[i] += out;
        right[i] += out;
    }
    voice->priority = static_cast<float>(voice->state + m_priority) + v.level;
    return v.level + v.target > 1e-6f;
}

void VocalCords::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    qkDSP::render(inputs, outputs, frames, flags, offset);
    if (!outputs || !outputs[0] || !outputs[1] || frames <= 0)
        return;
    if (voices())
        flags &= ~kFlagOutputSilent;
    for (ZqVoice* voice = voices(); voice;) {
        ZqVoice* next = voice->nextOfUser;
        if (!renderVoice(voice, outputs[0] + offset, outputs[1] + offset, frames) && unlist(voice))
            freeVoice(voice);
        voice = next;
    }
}
