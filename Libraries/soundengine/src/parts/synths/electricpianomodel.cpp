#include "soundengine/parts/synths/electricpianomodel.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqslicenoteon.h"
#include "soundengine/parts/effects/vintagetremolo.h"
#include "soundengine/parts/synths/electricpianorandomizer.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

constexpr double kSemitone = 0.0577622; // ln 2 / 12

float floatAt(const unsigned char* message, int byte) noexcept
{
    float v = 0.0f;
    std::memcpy(&v, message + byte, sizeof v);
    return v;
}

float wrap(float x) noexcept
{
    return x > 1.0f ? x - 2.0f : x;
}

// Electromagnetic / electrostatic mix, 0..100.
class qkParameterPUMix : public qkParameterTypeFloat
{
public:
    qkParameterPUMix()
        : qkParameterTypeFloat(0.0f, 100.0f, "%.0f", "")
    {
    }
    void value2string(char* buffer, float x) const override
    {
        if (x < 0.02f)
            std::snprintf(buffer, kParameterTextSize, "El-Static");
        else if (x < 0.5f)
            std::snprintf(buffer, kParameterTextSize, "%.0f%% El-Sta.", static_cast<double>(100.0f - 200.0f * x));
        else if (x < 0.99f)
            std::snprintf(buffer, kParameterTextSize, "%.0f%% El-Mag.", static_cast<double>(200.0f * (x - 0.5f)));
        else
            std::snprintf(buffer, kParameterTextSize, "El-Magnetic");
    }
};

// Soft or hard attack, 0..100.
class qkParameterAttack : public qkParameterTypeFloat
{
public:
    qkParameterAttack()
        : qkParameterTypeFloat(0.0f, 100.0f, "%.0f", "")
    {
    }
    void value2string(char* buffer, float x) const override
    {
        if (x > 0.5f)
            std::snprintf(buffer, kParameterTextSize, "%.0f%% Soft", static_cast<double>(200.0f * (x - 0.5f)));
        else
            std::snprintf(buffer, kParameterTextSize, "%.0f%% Hard", static_cast<double>(100.0f - 200.0f * x));
    }
};

} // namespace

const qkParameterInfo* ElectricPianoModel::parameterTable()
{
    using P = ElectricPianoModel;
    static const qkParameterTypeOnOff onOff;
    static const qkParameterTypePercent percent { "%.0f" };
    static const qkParameterTypeBiPercent biPercent { "%+.0f" };
    static const qkParameterPUMix puMix;
    static const qkParameterAttack attack;
    static const qkParameterTypeFloat height { 0.0f, 5.0f, "%.1f", "mm" };
    static const qkParameterTypeFloat distance { 0.1f, 10.0f, "%.1f", "mm" };
    static const qkParameterTypeSec decay { 0.1f, 20.0f };
    static const qkParameterTypeSec peak { 0.003f, 0.05f };
    static const qkParameterTypeSec release { 0.1f, 5.0f };
    static const qkParameterTypeSec bellDecay { 0.1f, 7.0f };
    static const qkParameterTypeSec noiseDecay { 0.1f, 3.0f };
    static const qkParameterTypedB mix { 6.0f, "%+.1f", "-Inf", -100.0f, "dB" };
    static const qkParameterTypeInt bellTune { 0, 60, "semi" };
    static const qkParameterTypeInt noiseAttack { 1, 50, "ms" };
    static const qkParameterTypeInt voices { 1, 48, "Voices" };
    static const qkParameterTypeExp noiseFreq { 200.0f, 16000.0f, "%.0f", "Hz" };
    static const qkParameterTypeExp rate { 0.25f, 13.0f, "%.2f", "Hz" };
    static const qkParameterTypeString mode { "Trem|Pan", -1 };
    static const qkParameterInfo table[kParameters] = {
        { P::PickupOn, "PickupOn", 0, 1.0f, "Pickup On", &onOff, "", 0 },
        { P::PickupType, "PickupType", 0, 0.0f, "Pickup Type", &puMix, "Electromagnetic / electrostatic mix", 0 },
        { P::PickupHeight, "PickupHeight", 0, 1.0f, "Pickup Height", &height, "Even/odd harmonics", 0 },
        { P::PickupDistance, "PickupDistance", 0, 0.5f, "Pickup Distance", &distance, "Brightness", 0 },
        { P::PickupKeytrack, "PickupKeytrack", 0, 0.5f, "Pickup Keytrack", &percent, "Brightness across keyboard", 0 },
        { P::VeloToLevel, "VeloToLevel", 0, 0.3f, "Velocity To Level", &percent, "", 0 },
        { P::VeloToCharacter, "VeloToCharacter", 0, 1.0f, "Velocity To Character", &percent, "", 0 },
        { P::Decay, "Decay", 0, 0.5f, "Decay", &decay, "Decay time", 0 },
        { P::DecayKeytrack, "DecayKeytrack", 0, 0.5f, "Decay Keytrack", &percent, "Decay time across keyboard", 0 },
        { P::Attack, "Attack", 0, 0.5f, "Attack", &attack, "Soft/Hard attack", 0 },
        { P::AttackMode, "AttackMode", 0, 0.1f, "Peak Length", &peak, "Peak Length", 0 },
        { P::AttackVelo, "AttackVelo", 0, 0.0f, "Velocity To Attack", &percent, "Velocity to attacke", 0 },
        { P::Release, "Release", 0, 0.1f, "Release", &release, "Length of release", 0 },
        { P::BellOn, "BellOn", 0, 1.0f, "Bell On", &onOff, "", 0 },
        { P::BellMix, "BellMix", 0, 0.0f, "Bell Mix", &mix, "", 0 },
        { P::BellPUMix, "BellPUMix", 0, 0.0f, "Bell Dry/Pickup", &biPercent, "", 0 },
        { P::BellKeytrack, "BellKeytrack", 0, 0.5f, "Bell Keytracking", &biPercent, "", 0 },
        { P::BellDecay, "BellDecay", 0, 0.2f, "Bell Decay", &bellDecay, "", 0 },
        { P::BellTune, "BellTune", 0, 0.5f, "Bell Tuning", &bellTune, "", 0 },
        { P::BellKey2Tune, "BellKey2Tune", 0, 1.0f, "Bell Tune Keytracking", &percent, "", 0 },
        { P::NoiseOn, "NoiseOn", 0, 1.0f, "Noise On", &onOff, "", 0 },
        { P::NoiseMix, "NoiseMix", 0, 0.0f, "Noise Mix", &mix, "", 0 },
        { P::NoiseDecay, "NoiseDecay", 0, 0.5f, "Noise Decay", &noiseDecay, "", 0 },
        { P::NoiseFreq, "NoiseFreq", 0, 0.8f, "Noise Frequency", &noiseFreq, "", 0 },
        { P::NoiseRand, "NoiseRand", 0, 0.0f, "Noise Random", &percent, "", 0 },
        { P::NoiseFreqKeytrack, "NoiseFreqKeytrack", 0, 0.5f, "Noise Frequency Keytrack", &percent, "", 0 },
        { P::NoiseAttack, "NoiseAttack", 0, 1.0f, "Noise Attack", &noiseAttack, "", 0 },
        { P::TremoloOn, "TremoloOn", 0, 1.0f, "Tremolo On", &onOff, "", 0 },
        { P::TremoloDepth, "TremoloDepth", 0, 0.0f, "Tremolo Depth", &percent, "", 0 },
        { P::TremoloSync, "TremoloSync", 0, 1.0f, "Tremolo Sync", &onOff, "", 0 },
        { P::TremoloRate, "TremoloRate", 0, 0.78f, "Tremolo Rate", &rate, "", 0 },
        { P::TremoloMode, "TremoloMode", 0, 1.0f, "Tremolo Mode", &mode, "", 0 },
        { P::Polyphony, "Polyphony", 0, 0.25f, "Polyphony", &voices, "", 0 },
    };
    return table;
}

int ElectricPianoModel::voiceBytes() noexcept
{
    return ZqVoiceSlot::bytesFor<Voice>();
}

ElectricPianoModel::Voice* ElectricPianoModel::recordOf(ZqVoice* voice) noexcept
{
    return ZqVoiceSlot::record<Voice>(voice);
}

ElectricPianoModel::ElectricPianoModel(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager)
    : qkDSP(parent, info)
    , m_tremolo(std::make_unique<VintageTremolo>(this, info))
    , m_noiseA(static_cast<std::size_t>(kNoiseFrames * kNoiseStreams), 0.0f)
    , m_noiseB(static_cast<std::size_t>(kNoiseFrames * kNoiseStreams), 0.0f)
{
    initParams(parameterTable(), kParameters, kParameters);
    m_randomizer = std::make_unique<ElectricPianoRandomizer>(this);
    ZqPatch* patch = ZqPatch::getZqPatch(parent);
    if (patch && patch->getVoiceManager())
        manager = patch->getVoiceManager();
    if (!manager) {
        m_ownVoices = std::make_unique<ZqVoiceManager>();
        manager = m_ownVoices.get();
    }
    initVoiceList(patch, manager);
    m_recordFits = voiceRecordFits(voiceBytes());
    if (!m_recordFits)
        ZqLOG(0, "ElectricPianoModel: a voice of %d bytes does not fit the voice pool's blocks; it plays nothing",
            voiceBytes());
    reset(info);
}

ElectricPianoModel::~ElectricPianoModel()
{
    resetVoiceList();
}

void ElectricPianoModel::storeValues(const float* values) noexcept
{
    for (long i = 0; i < kParameters; ++i)
        storeParameter(i, values[i]);
}

void ElectricPianoModel::derive(long index, float v) noexcept
{
    const float sr = m_sampleRate;
    const auto p = [this](long i) { return getParameter(i); };
    switch (index) {
    case PickupOn:
        store(kPickupOn, v);
        break;
    case PickupType:
        store(kPickupType, v);
        break;
    case VeloToLevel:
        store(kVeloToLevel, v);
        break;
    case VeloToCharacter:
        store(kVeloToCharacter, v);
        break;
    case Decay:
        store(kDecayValue, v);
        break;
    case Attack:
        store(kSoftHard, 1.0f - v);
        break;
    case AttackMode:
        store(kPeakDecay, std::exp(-44.0f * std::exp(2.3f - 2.3f * v) / sr));
        break;
    case AttackVelo:
        store(kVeloToAttack, v);
        break;
    case Release:
        store(kRelease, std::exp(-std::exp(6.0f - 6.0f * v) / sr));
        break;
    case BellOn:
    case BellMix:
    case BellPUMix: {
        const float on = p(BellOn), mix = p(BellMix), pu = p(BellPUMix);
        store(kBellDry, 2.5f * mix * mix * on * (pu > 0.5f ? 1.0f - 2.0f * (pu - 0.5f) : 1.0f));
        store(kBellPickup, mix * mix * on * (pu < 0.5f ? 2.0f * pu : 1.0f));
        break;
    }
    case BellKeytrack:
        store(kBellKeyScale, 2.0f * (v - 0.5f));
        break;
    case BellDecay:
        store(kBellDecay, std::exp(-0.75f * std::exp(6.0f - 6.0f * v) / sr));
        break;
    case BellTune:
        store(kBellTuning, static_cast<float>(std::min(static_cast<int>(60.0f * v + 0.5f), 60)));
        break;
    case BellKey2Tune:
        store(kBellKeyTune, v);
        break;
    case NoiseOn:
    case NoiseMix: {
        const float mix = p(NoiseMix);
        store(kNoiseGain, 3.0f * mix * mix * p(NoiseOn));
        break;
    }
    case NoiseDecay:
        store(kNoiseDecay, std::exp(-std::exp(5.0f - 5.0f * v) / sr));
        break;
    case NoiseFreq:
        store(kNoiseFreq, v);
        break;
    case NoiseRand:
        store(kNoiseRandom, v);
        break;
    case NoiseFreqKeytrack:
        store(kNoiseKeytrack, v);
        break;
    case NoiseAttack:
        store(kNoiseAttack, 1.0f - v);
        break;
    case TremoloOn:
    case TremoloDepth:
        m_tremolo->setParameter(VintageTremolo::kDepth, p(TremoloOn) * p(TremoloDepth));
        break;
    case TremoloSync:
        m_tremolo->setParameter(VintageTremolo::kSync, v);
        m_tremolo->setParameter(VintageTremolo::kRate, p(TremoloRate)); // the rate again, under the new sync
        break;
    case TremoloRate:
        m_tremolo->setParameter(VintageTremolo::kRate, v);
        break;
    case TremoloMode:
        m_tremolo->setParameter(VintageTremolo::kMode, v);
        break;
    case Polyphony: {
        // The voice user's limit is the audio thread's: it takes the count from here.
        const int voices = 1 + std::min(static_cast<int>(47.0f * v + 0.5f), 47);
        if (m_voiceCount.exchange(voices, std::memory_order_relaxed) != voices)
            m_polyphonyChanged.store(true, std::memory_order_release);
        break;
    }
    default:
        break; // read at note-on
    }
}

void ElectricPianoModel::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value); // refuses a NaN, pins to 0..1
    derive(index, getParameter(index));
    if (m_randomizer)
        m_randomizer->markEdited();
}

const qkParameterInfo* ElectricPianoModel::getParameterInfo(long index)
{
    if (index == TremoloRate)
        return m_tremolo->getParameterInfo(VintageTremolo::kRate);
    return qkDSP::getParameterInfo(index);
}

void ElectricPianoModel::reset(qkStreamInfo* info)
{
    m_tremolo->reset(info);
    resetVoiceList();
    qkDSP::reset(info);
    const qkStreamInfo* stream = getStreamInfo();
    m_sampleRate = stream && stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
    m_killFade = std::exp(-400.0f / m_sampleRate);
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
    setMaxPolyphony(voiceCount());
    // The voices are gone already; the first block has nothing to free.
    m_polyphonyChanged.store(false, std::memory_order_relaxed);
}

void ElectricPianoModel::resync(long flags, double beat)
{
    m_tremolo->resync(flags, beat);
}

const char* ElectricPianoModel::getData(long id, long& size)
{
    switch (id) {
    case kDisplayInfo:
        size = static_cast<long>(sizeof m_displayInfo);
        return reinterpret_cast<const char*>(m_displayInfo.data());
    case kDisplayStatus:
        m_displayCode = static_cast<std::int32_t>(16.0f * std::clamp(m_meter, 0.0f, 1.0f) + 0.5f);
        size = static_cast<long>(sizeof m_displayCode);
        return reinterpret_cast<const char*>(&m_displayCode);
    case kRandomizer:
        size = static_cast<long>(sizeof(ElectricPianoRandomizer));
        return reinterpret_cast<const char*>(m_randomizer.get());
    default:
        size = 0;
        return nullptr;
    }
}

void ElectricPianoModel::killVoice(ZqVoice* voice, float* /*report*/) noexcept
{
    if (!voice)
        return;
    voice->state = 0;
    recordOf(voice)->fade = m_killFade;
}

float ElectricPianoModel::noiseCoefficientFor(int key) const noexcept
{
    const double c = 880.0
        * std::exp(static_cast<double>(derived(kNoiseKeytrack)) * kSemitone * (key - 69)
            + static_cast<double>(derived(kNoiseFreq)) * 3.3)
        / static_cast<double>(m_sampleRate);
    // Above 1 the one-pole filter overshoots, above 2 it is unstable.
    return static_cast<float>(std::min(c, 1.0));
}

void ElectricPianoModel::startVoice(int key, int velocity, float pan, float decayScale, float toneScale) noexcept
{
    if (const int count = voiceCount(); count != m_maxVoices)
        setMaxPolyphony(count); // a change from the host side before the next block
    ZqVoice* voice = m_recordFits ? allocVoice(0, nullptr) : nullptr;
    if (!voice)
        return;
    Voice* v = ZqVoiceSlot::emplace<Voice>(voice);
    const float sr = m_sampleRate;
    const float keyTune = derived(kBellKeyTune);
    v->key = key;
    v->noteBend = 1.0f;
    v->bendTarget = v->bend = m_bend;
    v->phase = 0.5f;
    v->step = static_cast<float>(880.0 * std::exp((key - 69) * kSemitone) / static_cast<double>(sr));
    v->bellPhase = 0.0f;
    v->bellKeyTune = keyTune;
    v->bellStep = static_cast<float>(
        880.0 * std::exp((keyTune * static_cast<float>(key - 69) + derived(kBellTuning)) * kSemitone) / sr);
    v->bendRamp = 1.0f / (0.005f * sr);

    const float kb = derived(kBellKeyScale);
    float x = 1.0f;
    if (kb >= 0.0f)
        x = 1.0f + kb * (key > 24 ? 2.0f : 0.5f) * static_cast<float>(key - 24) / -103.0f;
    else
        x = 1.0f + kb * (key < 70 ? 2.0f : 0.5f) * static_cast<float>(70 - key) / 70.0f;
    x = std::max(x, 0.0f);
    const float g = x < 1.0f ? x * x : x;
    v->bellEnvelope = 1.0f;
    v->bellDry = derived(kBellDry) * g;
    v->bellPickup = derived(kBellPickup) * g;
    v->bellOn = v->bellDry > 0.01f || v->bellPickup > 0.01f;
    v->bellDecay = derived(kBellDecay);

    const float u = static_cast<float>(velocity) * 0.0048664f;
    const float w = u * (1.0f + u);
    const float softHard = derived(kSoftHard);
    const float a = softHard - (1.0f - w) * derived(kVeloToAttack) * softHard;
    if (a >= 0.5f) {
        v->hard = true;
        v->peak = 1.0f + 8.0f * (a - 0.5f);
        v->peakDecay = derived(kPeakDecay);
        v->ramp = 1.0f;
    } else {
        v->hard = false;
        const float d = 2.0f * (0.5f - a);
        v->rampStep = 1.0f / (0.2f * d * d * d * d * sr + 1.0f);
        v->ramp = v->rampStep;
        v->peak = 1.0f;
    }
    const float n = derived(kNoiseAttack);
    v->noiseAttackStep = 1.0f / (n * n * n * n * 0.1f * sr + 1.0f);
    v->noiseAttack = v->noiseAttackStep;

    const float toLevel = derived(kVeloToLevel), toCharacter = derived(kVeloToCharacter);
    v->level = w * toLevel + 1.0f - toLevel;
    const float c = toCharacter * w + 0.5f * (1.0f - toCharacter);
    v->gainLeft = pan * v->level / c;
    v->gainRight = (1.0f - pan) * v->level / c;
    v->amplitude = v->amplitude0 = c * c;

    const float e = std::exp(5.5f - 5.5f * decayScale * derived(kDecayValue));
    const float d = std::exp(-0.3f * e / sr);
    // Bounded to 0..1: a record's decay scale must not make the tine grow or ring with alternating sign.
    v->decay = std::clamp(
        1.0f - (1.0f - d) * std::exp(static_cast<float>(key - 60) * getParameter(DecayKeytrack) * 0.05f), 0.0f, 1.0f);

    const float h = getParameter(PickupHeight);
    v->height = 0.07f * h * h;
    v->staticOffset = 0.7f * v->height;
    // At least 0, so that q stays above 0 and the pickup never divides by 0.
    const float y = std::max(1.0f - (1.0f - getParameter(PickupDistance)) * toneScale, 0.0f);
    v->q = (0.1f * y * y * y + 0.002f) * std::exp(static_cast<float>(key - 48) * getParameter(PickupKeytrack) * 0.15f);
    v->q4 = 0.25f * v->q;
    v->staticState = 0.0f;
    v->magneticState = -1.0f / (v->height * v->height + v->q);
    v->highPass = 0.01f;
    const float on = derived(kPickupOn);
    const float o = on * on;
    const float t = derived(kPickupType);
    v->magneticGain = t * v->q * o;
    v->staticGain = o * (1.0f - t) * (v->q + 0.01f) * 0.2f;

    v->noiseGain = derived(kNoiseGain);
    v->noiseOn = v->noiseGain > 0.01f;
    if (v->noiseOn) {
        v->noiseCoefficient = noiseCoefficientFor(key);
        v->noiseLeft = v->noiseRight = 0.0f;
        v->noiseEnvelope = 1.0f;
        v->noiseDecay = derived(kNoiseDecay);
        v->randomDepth = derived(kNoiseRandom);
        v->randomAmplitude = 1.0f - v->randomDepth + v->randomDepth * m_random.unipolarRandom();
        v->holdPhase = 0.0f;
        v->holdStep = 20.0f / sr;
    }
    v->lastLeft = v->lastRight = 0.0f;
    v->fade = 1.0f;
    voice->state = 1;
}

void ElectricPianoModel::releaseKey(int key) noexcept
{
    if (key < 0 || key > 127)
        return;
    const float release = derived(kRelease);
    for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
        Voice* v = recordOf(voice);
        if (v->key == key && voice->state > 0)
            v->decay = release;
    }
}

long ElectricPianoModel::midi(const unsigned char* message)
{
    if (!message || (message[0] & 0x0F) != 0)
        return 0;
    const unsigned char status = message[0];
    switch (status) {
    case 0x10:
    case 0x60:
    case 0x90: {
        const int key = message[1] + kKeyOffset;
        if (message[2] == 0) {
            releaseKey(key);
            return 1;
        }
        float pan = 0.5f, decayScale = 1.0f, toneScale = 1.0f;
        if (status == 0x60) {
            const ZqSliceNoteOn record = ZqSliceNoteOn::read(message);
            if (!(record.afterLevel >= 0.0f))
                return 0; // a negative gate: not for this part
            pan = std::isfinite(record.pan) ? std::clamp(record.pan, 0.0f, 1.0f) : 0.5f;
            toneScale = std::isfinite(record.width) ? std::max(record.width, 0.0f) : 1.0f;
            decayScale = std::isfinite(record.level) ? std::clamp(record.level, 0.0f, 100.0f) : 1.0f;
        }
        if (key >= 0 && key <= 127)
            startVoice(key, message[2] & 0x7F, pan, decayScale, toneScale);
        return 1;
    }
    case 0x80:
        releaseKey(message[1] + kKeyOffset);
        return 1;
    case 0x20: {
        const int key = message[1] + kKeyOffset;
        const float semitones = floatAt(message, 4);
        if (!std::isfinite(semitones))
            return 1;
        const float factor = std::exp(semitones * 0.0577622f);
        for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
            Voice* v = recordOf(voice);
            if (v->key == key)
                v->noteBend = factor;
        }
        return 1;
    }
    case 0x30: {
        const float b = floatAt(message, 4);
        const float range = static_cast<float>(b > 0.0f ? message[1] : message[2]);
        const float bend = std::exp((range * b + floatAt(message, 8)) * 0.057762265f);
        if (std::isfinite(bend))
            m_bend = bend;
        return 1;
    }
    case 0xB0:
        if (message[1] == 123) {
            const float release = derived(kRelease);
            for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser)
                recordOf(voice)->decay = release;
        }
        return 1;
    default:
        return 0;
    }
}

bool ElectricPianoModel::midi(const qkMidiMessage& message)
{
    if (message[0] == 0x90 && message[2] > 0) {
        const ZqNoteOn note = ZqNoteOn::fromMidi(message[1], message[2]);
        unsigned char record[ZqSliceNoteOn::kBytes] = {};
        std::memcpy(record, note.bytes(), sizeof note);
        return midi(record) != 0;
    }
    // A four-byte message never passes for a whole record.
    unsigned char padded[ZqSliceNoteOn::kBytes] = {};
    std::memcpy(padded, message.data(), message.size());
    return midi(padded) != 0;
}

void ElectricPianoModel::fillNoise(long frames) noexcept
{
    int sounding = 0;
    for (ZqVoice* voice = m_voices; voice && sounding < kNoiseStreams; voice = voice->nextOfUser)
        if (voice->state != 0 && recordOf(voice)->noiseOn)
            ++sounding;
    for (int s = 0; s < sounding; ++s) {
        for (long i = 0; i < frames; ++i) {
            const std::size_t at = static_cast<std::size_t>(4 * i + s);
            m_noiseA[at] = m_random.bipolarRandom();
            m_noiseB[at] = m_random.bipolarRandom();
        }
    }
    m_stream = 0;
}

bool ElectricPianoModel::renderVoice(
    ZqVoice* zv, Voice& v, float* left, float* right, long frames, bool& usedNoise) noexcept
{
    usedNoise = false;
    if (zv->state == 0) {
        if (std::fabs(v.lastLeft) < SILENT && std::fabs(v.lastRight) < SILENT)
            return false;
        for (long i = 0; i < frames; ++i) {
            v.lastLeft *= v.fade;
            v.lastRight *= v.fade;
            left[i] += v.lastLeft;
            right[i] += v.lastRight;
        }
        return std::fabs(v.lastLeft) >= SILENT || std::fabs(v.lastRight) >= SILENT;
    }
    v.bendTarget = m_bend * v.noteBend;
    if (std::fabs(v.bendTarget - v.bend) < ENDDEZIP)
        v.bend = v.bendTarget;
    const float K = v.bellKeyTune;
    if (v.bellOn && (1.0f + K * (1.0f - v.bendTarget)) * v.bellStep > 1.0f)
        v.bellOn = false; // above half the rate: off for the rest of the note

    const float* noiseA = m_noiseA.data() + m_stream;
    const float* noiseB = m_noiseB.data() + m_stream;
    usedNoise = v.noiseOn;
    float env = 0.0f;
    for (long i = 0; i < frames; ++i) {
        v.bend += (v.bendTarget - v.bend) * v.bendRamp;
        float bell = 0.0f;
        if (v.bellOn) {
            v.bellPhase = wrap(v.bellPhase + (1.0f + K * (1.0f - v.bend)) * v.bellStep);
            bell = tine(v.bellPhase) * v.bellEnvelope * v.amplitude;
        }
        float g = 0.0f, na = 0.0f, nb = 0.0f;
        if (v.noiseOn) {
            v.holdPhase += v.holdStep;
            if (v.holdPhase > 1.0f) {
                v.holdPhase -= 1.0f;
                v.randomAmplitude = 1.0f - v.randomDepth + v.randomDepth * m_random.unipolarRandom();
            }
            na = noiseA[4 * i];
            nb = noiseB[4 * i];
            g = v.amplitude * v.noiseEnvelope * v.noiseAttack * v.noiseGain * v.randomAmplitude;
            v.noiseLeft += (na - v.noiseLeft) * v.noiseCoefficient;
            v.noiseRight += (nb - v.noiseRight) * v.noiseCoefficient;
        }
        v.phase = wrap(v.phase + v.bend * v.step);
        const float next = v.amplitude * v.decay;
        v.bellEnvelope *= v.bellDecay;
        v.noiseEnvelope *= v.noiseDecay;
        float c1 = 0.8f, c2 = 0.2f;
        if (v.hard) {
            if (v.peak > 1.0f)
                v.peak *= v.peakDecay;
            env = v.peak;
        } else {
            if (v.ramp < 1.0f)
                v.ramp += v.rampStep;
            env = v.ramp;
            c1 *= env;
            c2 *= env;
        }
        float nL = 0.0f, nR = 0.0f;
        if (v.noiseOn) {
            nL = v.noiseLeft * g;
            nR = v.noiseRight * g;
            if (v.noiseAttack < 1.0f)
                v.noiseAttack += v.noiseAttackStep;
            v.noiseCoefficient *= v.noiseDecay;
        }
        const float b = bell * v.bellPickup;
        const float x = tine(v.phase) * v.amplitude + b + v.staticOffset;
        const float y = b + next * tine(wrap(v.phase + 0.5f));
        const float e1 = y / (x * x + v.q4) - v.staticState;
        v.staticState += v.highPass * e1;
        const float yh = y + v.height;
        const float e2 = -1.0f / (yh * yh + v.q) - v.magneticState;
        v.magneticState += v.highPass * e2;
        const float signal = (bell * v.bellDry + e1 * v.staticGain + e2 * v.magneticGain) * env;
        const float outL = (c1 * nL + c2 * nR + signal) * v.gainLeft;
        const float outR = (c2 * nL + c1 * nR + signal) * v.gainRight;
        v.lastLeft = outL;
        v.lastRight = outR;
        left[i] += outL;
        right[i] += outR;
        v.amplitude = next;
    }
    const float r = (v.amplitude / v.amplitude0) * env * v.level;
    m_meter = std::max(m_meter, 1.0f - (1.0f - r) * (1.0f - r));
    zv->priority = zv->startPriority + v.amplitude;
    if (v.noiseEnvelope < SILENT) {
        v.noiseEnvelope = 0.0f;
        v.noiseOn = false;
    }
    if (v.bellEnvelope < SILENT) {
        v.bellEnvelope = 0.0f;
        v.bellOn = false;
    }
    return v.amplitude > SILENT;
}

void ElectricPianoModel::renderPiece(float* left, float* right, long frames) noexcept
{
    fillNoise(frames);
    ZqVoice* voice = m_voices;
    while (voice) {
        ZqVoice* next = voice->nextOfUser;
        bool usedNoise = false;
        const bool alive = renderVoice(voice, *recordOf(voice), left, right, frames, usedNoise);
        if (usedNoise)
            m_stream = (m_stream + 1) % kNoiseStreams;
        if (!alive && unlist(voice))
            freeVoice(voice);
        voice = next;
    }
}

void ElectricPianoModel::render(float** /*inputs*/, float** outputs, long frames, long& flags, long offset)
{
    if (!outputs || !outputs[0] || !outputs[1] || frames <= 0)
        return;
    if (m_polyphonyChanged.exchange(false, std::memory_order_acquire)) {
        setMaxPolyphony(voiceCount());
        resetVoiceList();
    }
    m_meter = 0.0f;
    if (m_voices) {
        flags &= ~kFlagOutputSilent;
        float* left = outputs[0] + offset;
        float* right = outputs[1] + offset;
        // The noise streams hold kNoiseFrames: a longer block goes in pieces.
        for (long done = 0; done < frames; done += kNoiseFrames) {
            const long n = std::min(kNoiseFrames, frames - done);
            renderPiece(left + done, right + done, n);
        }
    }
    flags &= ~(1L | 4L);
    // In place: the tremolo reads what the voices have just added.
    m_tremolo->render(outputs, outputs, frames, flags, offset);
}
