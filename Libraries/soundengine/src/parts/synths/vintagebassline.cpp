#include "soundengine/parts/synths/vintagebassline.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/parts/synths/randomizers.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// A message buffer's float at byte `at` (no alignment); 0 when it is not finite.
float floatAt(const unsigned char* message, int at) noexcept
{
    float v = 0.0f;
    std::memcpy(&v, message + at, sizeof v);
    return std::isfinite(v) ? v : 0.0f;
}

float clip(float u, float c) noexcept
{
    return (std::fabs(u + c) - std::fabs(u - c)) * 0.5f;
}

} // namespace

const qkParameterInfo* VintageBassline::parameterTable()
{
    static const qkParameterTypeBiPercent biPercent { "%+.0f" };
    static const qkParameterTypePercent percent { "%.0f" };
    static const qkParameterTypeOnOff onOff;
    static const qkParameterTypedB level { 6.0f, "%+.1f", "-Inf", -100.0f, "dB" };
    static const qkParameterTypeString driveType { "Full|Bright", -1 };
    static const qkParameterTypeExp glide { 0.01f, 2.0f, "", "s" };
    static const qkParameterTypeExp cutoff { 20.0f, 20000.0f, "", "Hz" };
    static const qkParameterInfo table[kParameters] = {
        { Wave, "Wave", 0, 0.5f, "Waveform", &biPercent, "Saw Octaves...Saw ... Square", 0 },
        { Sub, "Sub", 0, 0.0f, "Sub-Octave", &percent, nullptr, 0 },
        { Glide, "Glide", 0, 0.5f, "Glide Time", &glide, nullptr, 0 },
        { Cutoff, "Cutoff", 0, 0.5f, "Cutoff", &cutoff, nullptr, 0 },
        { Reso, "Reso", 0, 0.5f, "Reso", &percent, nullptr, 0 },
        { EnvMod, "EnvMod", 0, 0.5f, "Env Mod", &percent, nullptr, 0 },
        { Invert, "Invert", 0, 0.0f, "Env Invert", &onOff, nullptr, 0 },
        { Decay, "Decay", 0, 0.5f, "Decay", &percent, nullptr, 0 },
        { AccentDecay, "AccentDecay", 0, 0.35f, "Accent Decay", &biPercent, "Accent to Filt Env Decay", 0 },
        { AccentLevel, "AccentLevel", 0, 0.5f, "Accent Level", &percent, "Accent to Amp Env Level", 0 },
        { Drive, "Drive", 0, 0.0f, "Drive", &percent, nullptr, 0 },
        { DriveType, "DriveType", 0, 0.0f, "Drive Type", &driveType, nullptr, 0 },
        { Level, "Level", 0, 0.7071f, "Level", &level, nullptr, 0 },
    };
    return table;
}

float VintageBassline::pitchOf(float note) noexcept
{
    return std::min(110.0f * std::exp2((note - 69.0f) / 12.0f), kMaxPitch);
}

VintageBassline::VintageBassline(qkDSP_Parent* parent, qkStreamInfo* info)
    : qkDSP(parent, info)
{
    initParams(parameterTable(), kParameters, kParameters);
    (void)LinBli::table();
    m_randomizer = std::make_unique<VintageBasslineRandomizer>(this);
    reset(info);
}

VintageBassline::~VintageBassline() = default;

void VintageBassline::storeValues(const float* values) noexcept
{
    for (long i = 0; i < kParameters; ++i)
        storeParameter(i, values[i]);
}

void VintageBassline::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    derive(index);
    if (m_randomizer)
        m_randomizer->markEdited();
}

void VintageBassline::derive(long index) noexcept
{
    const float k = m_k;
    const float v = getParameter(index);
    switch (index) {
    case Wave:
        m_wave = v < 0.5f ? 1.5f - v : 2.0f - 2.0f * v;
        m_release = std::exp(-(1200.0f * (1.0f - v) * (1.0f - v) + 400.0f) * k);
        derive(Level);
        break;
    case Sub:
        m_subLevel = 0.71f * v;
        break;
    case Glide:
        m_glide = 1.0f - std::exp(-std::exp(5.5f - 4.0f * v) * k);
        break;
    case Cutoff: {
        const float envMod = getParameter(EnvMod);
        const float x = getParameter(Invert) >= 0.5f ? v + 0.5f * envMod * envMod : v - 0.5f * envMod * envMod;
        m_cutoffBase = 220.0f * std::exp(6.0f * x) * k;
        break;
    }
    case Reso: {
        const float g = 1.0f - (1.0f - 0.2f * getParameter(Drive)) * v;
        m_damping = 1.48f * g * g + 0.02f;
        break;
    }
    case EnvMod:
    case Invert: {
        const float envMod = getParameter(EnvMod);
        m_envAmount = getParameter(Invert) >= 0.5f ? -0.99f * envMod : 100.0f * envMod * envMod * envMod * envMod;
        derive(Cutoff);
        break;
    }
    case Decay:
        m_filterDecay = 1.0f - std::exp(-std::exp(4.8f - 4.6f * v) * k);
        derive(AccentDecay);
        break;
    case AccentDecay:
        m_accentFilterDecay = 1.0f
            - std::exp(-std::exp(4.8f - 4.6f * getParameter(Decay) - 3.0f * (getParameter(AccentDecay) - 0.5f)) * k);
        break;
    case AccentLevel:
        m_accentLevel = 3.0f * v;
        break;
    case Drive:
        m_driveGain = 8.0f * v * v + 1.0f;
        m_clip = v < 0.01f ? 40.0f : 4.0f;
        derive(Reso);
        break;
    case DriveType:
        m_bright = v >= 0.5f;
        break;
    case Level:
        m_levelGain = 0.075f * v * v * (0.2f * m_wave + 0.8f);
        break;
    default:
        break;
    }
}

void VintageBassline::reset(qkStreamInfo* info)
{
    qkDSP::reset(info);
    const qkStreamInfo* stream = getStreamInfo();
    const float rate = stream && stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
    const int maxFrames = stream && stream->getMaxFrames() > 0 ? stream->getMaxFrames() : 1024;
    m_k = 1.0f / rate;
    m_retrigger = m_glideFrom = false;
    m_notes.clear();
    m_nrpn = -1;
    m_nrpnChanged = false;
    m_nrpnValues.fill(0xFF);
    m_ring.init();
    m_phase = 0.5f;
    m_target = m_current = 65.40639f * m_k;
    m_inUse = 0.0f;
    m_bend = 0.5f;
    m_edgeDone = false;
    m_sub = m_integrator = 0.0f;
    m_env = m_band = m_low = m_previousInput = m_smoother = 0.0f;
    m_accentFilter = false;
    m_pan = m_panTarget = 0.5f;
    m_panSmoothing = 200.0f * m_k;
    m_gate = m_level = 0.0f;
    m_normalDecay = std::exp(-0.583f * m_k);
    m_accentDecay = std::exp(-10.0f * m_k);
    m_ampDecay = m_normalDecay;
    m_highPass = 0.0f;
    m_highPassCoefficient = 440.0f * m_k;
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    m_attack = m_release;
    m_dezip = static_cast<float>(maxFrames) * 32.0f * m_k > 1.0f ? 1.0f / static_cast<float>(maxFrames) : 32.0f * m_k;
    m_driveCurrent = m_driveGain;
    m_levelCurrent = m_levelGain * m_volume;
    m_threshold = 0.5f;
    m_shownEnvelope = 0.0f;
    m_shownIncrement = 0.0f;
    m_sinceRelease = 100.0f;
}

const char* VintageBassline::getData(long id, long& size)
{
    switch (id) {
    case kDisplayInfo:
        size = static_cast<long>(sizeof m_displayInfo);
        return reinterpret_cast<const char*>(m_displayInfo.data());
    case kDisplayStatus: {
        m_displayCode = 0;
        if (m_sinceRelease < 0.5f) {
            const float increment = m_shownIncrement;
            const float x
                = increment > 0.0f ? std::clamp(1.0f - 0.0025f * (m_shownEnvelope / increment), 0.0f, 1.0f) : 1.0f;
            const float wave = getParameter(Wave);
            m_displayCode
                = static_cast<std::int32_t>(15.0f * x + 0.5f) + 1 + (wave > 0.33f ? 16 : 0) + (wave > 0.66f ? 16 : 0);
        }
        size = static_cast<long>(sizeof m_displayCode);
        return reinterpret_cast<const char*>(&m_displayCode);
    }
    case kRandomizer:
        size = static_cast<long>(sizeof(VintageBasslineRandomizer));
        return reinterpret_cast<const char*>(m_randomizer.get());
    default:
        size = 0;
        return nullptr;
    }
}

float VintageBassline::incrementOf(const ZqNoteOn& note) const noexcept
{
    const float tune = std::isfinite(note.tune) ? note.tune : 0.0f;
    return pitchOf(static_cast<float>(note.note) + static_cast<float>(note.keyOffset) + tune) * m_k;
}

void VintageBassline::noteOn(const unsigned char* message, int kind) noexcept
{
    const ZqNoteOn note = ZqNoteOn::read(message);
    (void)m_notes.add(&note);
    m_target = incrementOf(note);
    if (m_notes.numHeldNotes() == 1 || m_retrigger) {
        if (!m_glideFrom)
            m_current = m_target;
        float envelope = m_envAmount + 1.0f;
        if (kind == 0x60) {
            const float f = floatAt(message, 36);
            envelope *= f * f;
        }
        m_env = envelope * m_cutoffBase;
        m_ampDecay = m_normalDecay;
        if (kind == 0x60) {
            const float f = floatAt(message, 40);
            if (f < 1.0f)
                m_ampDecay = std::exp(-std::exp(-4.5f * (f - 1.0f) - 0.5396f) * m_k);
        }
        m_accentFilter = false;
        m_level = 1.0f;
        const int velocity = note.velocity;
        const float release = m_release;
        if (velocity < 50) {
            m_attack = 1.0f - std::exp(0.07f * static_cast<float>(velocity - 50)) * (1.0f - release);
        } else {
            m_attack = release;
            if (velocity >= 101) {
                m_accentFilter = true;
                m_level = 1.0f + m_accentLevel;
            }
        }
    }
    if (kind == 0x10 || kind == 0x90)
        m_retrigger = message[16] != 0;
    else
        m_panTarget = std::clamp(floatAt(message, 32), 0.0f, 1.0f);
    m_glideFrom = false;
}

void VintageBassline::releaseAll() noexcept
{
    m_ampDecay = m_release;
    m_attack = m_release;
}

void VintageBassline::noteOff(int note) noexcept
{
    if (const ZqNoteOn* held = m_notes.remove(note))
        m_target = incrementOf(*held);
    else
        releaseAll();
}

void VintageBassline::controller(int number, int value) noexcept
{
    switch (number) {
    case 84:
        if (value < 128) {
            m_target = m_current = pitchOf(static_cast<float>(value)) * m_k;
            m_glideFrom = true;
        }
        break;
    case 98:
        m_nrpn = value;
        break;
    case 100:
    case 101:
        m_nrpn = -1;
        break;
    case 6: {
        const int slot = m_nrpn / 6 - 1;
        if (m_nrpn >= 0 && slot >= 0 && slot <= 4) {
            m_nrpnValues[static_cast<std::size_t>(slot)] = static_cast<std::uint8_t>(value);
            m_nrpnChanged = true;
        }
        break;
    }
    case 7:
        m_volume = static_cast<float>(value * value) * 0.000062f;
        break;
    case 120:
    case 123:
        m_notes.clear();
        releaseAll();
        break;
    default:
        break;
    }
}

long VintageBassline::midi(const unsigned char* message)
{
    if (!message)
        return 0;
    const int kind = message[0] & 0xF0;
    switch (kind) {
    case 0x10:
    case 0x60:
    case 0x90: {
        const int note = message[1];
        const int velocity = message[2];
        if (kind == 0x60 && floatAt(message, 44) < -0.02f)
            return 0;
        if (velocity == 0 || note < 2 || (kind == 0x60 && velocity == 1 && message[16] != 0))
            noteOff(note);
        else
            noteOn(message, kind);
        return 1;
    }
    case 0x80:
        noteOff(message[1]);
        return 1;
    case 0x30: {
        const float b = floatAt(message, 4);
        const float range = static_cast<float>(b > 0.0f ? message[1] : message[2]);
        m_bend = 0.5f * std::exp2((range * b + floatAt(message, 8)) / 12.0f);
        return 1;
    }
    case 0xB0:
        controller(message[1], message[2]);
        return 1;
    default:
        return 0;
    }
}

bool VintageBassline::midi(const qkMidiMessage& message)
{
    if (message[0] == 0x90 && message[2] > 0) {
        const ZqNoteOn note = ZqNoteOn::fromMidi(message[1], message[2]);
        unsigned char record[52] = {};
        std::memcpy(record, note.bytes(), sizeof note);
        return midi(record) != 0;
    }
    // A four-byte message never passes for a whole record.
    unsigned char padded[52] = {};
    std::memcpy(padded, message.data(), message.size());
    return midi(padded) != 0;
}

void VintageBassline::step(float height, float fraction) noexcept
{
    m_ring.addImpulse(LinBli::table(), height, fraction);
}

void VintageBassline::render(float** /*inputs*/, float** outputs, long frames, long& flags, long offset)
{
    if (frames <= 0 || !outputs || !outputs[0] || !outputs[1])
        return;
    const float levelTarget = m_levelGain * m_volume;
    const float driveTarget = m_driveGain;
    const float k = m_k;
    if (m_level + m_gate < kSilent) {
        m_driveCurrent = driveTarget;
        m_levelCurrent = levelTarget;
        m_sinceRelease = m_sinceRelease + static_cast<float>(frames) * k;
        return;
    }
    const float levelStep
        = std::fabs(levelTarget - m_levelCurrent) < 1e-8f ? 0.0f : (levelTarget - m_levelCurrent) * m_dezip;
    const float driveStep
        = std::fabs(driveTarget - m_driveCurrent) < 1e-8f ? 0.0f : (driveTarget - m_driveCurrent) * m_dezip;
    const float w = m_wave;
    const float subLevel = m_subLevel;
    const float glide = m_glide;
    const float cutoffBase = m_cutoffBase;
    const float r = m_damping;
    const float filterDecay = m_accentFilter ? m_accentFilterDecay : m_filterDecay;
    const float clipLevel = m_clip;
    const bool bright = m_bright;
    const float leak = 1.0f - 440.0f * k;
    const float fMax = 1.95f - 0.8f * r;
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    for (long i = 0; i < frames; ++i) {
        // Glide and the oscillator's steps.
        m_current += (m_target - m_current) * glide;
        m_inUse = m_current * m_bend;
        m_phase -= m_inUse;
        if (m_inUse > 0.0f) {
            if (!m_edgeDone && m_phase <= m_threshold) {
                step(w - 1.0f, (m_threshold - m_phase) / m_inUse);
                m_edgeDone = true;
            } else if (m_phase < 0.0f) {
                step(1.0f + m_sub, -m_phase / m_inUse);
                m_sub = m_sub > 0.0f ? -subLevel : subLevel;
                m_phase += 1.0f;
                if (w != 1.0f)
                    m_edgeDone = false;
                m_threshold = w < 1.0f ? 0.5f - 0.1f * w * w : 0.5f;
            }
        }
        const float s = m_ring.next() - w * m_inUse;
        m_integrator = m_integrator * leak + s;
        const float y = m_integrator;
        // Filter envelope and the filter.
        m_env += (cutoffBase - m_env) * filterDecay;
        const float f = std::min(m_env, fMax);
        const float x = m_previousInput + y;
        m_band += f * (x + r * (x - m_band) - m_low);
        m_low += f * m_band;
        m_previousInput = y;
        m_smoother += (m_low - m_smoother) * std::min(2.0f * f, 1.0f);
        // Amplitude.
        m_gate = m_level + (m_gate - m_level) * m_attack;
        m_level *= m_level > 1.0f ? m_accentDecay : m_ampDecay;
        // Drive.
        const float shaped = m_smoother * m_gate;
        float o = 0.0f;
        if (bright) {
            const float b = m_driveCurrent * m_band;
            o = 2.0f * shaped + m_gate * (clip(b, clipLevel) - b);
        } else {
            o = 0.67f * (2.0f * clip(m_driveCurrent * shaped, clipLevel) + shaped);
        }
        // Level, the output high-pass and the pan.
        o = o * m_levelCurrent + 1e-8f;
        const float h = o - m_highPass;
        m_highPass += m_highPassCoefficient * (o - m_highPass);
        m_pan += (m_panTarget - m_pan) * m_panSmoothing;
        left[i] += m_pan * h;
        right[i] += (1.0f - m_pan) * h;
        m_levelCurrent += levelStep;
        m_driveCurrent += driveStep;
    }
    flags &= ~kFlagOutputSilent;
    m_sinceRelease = m_notes.numHeldNotes() > 0 ? 0.0f : m_sinceRelease + static_cast<float>(frames) * k;
    m_shownEnvelope = m_env;
    m_shownIncrement = m_inUse;
}
