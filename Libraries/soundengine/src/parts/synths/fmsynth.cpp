#include "soundengine/parts/synths/fmsynth.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/qkparametertype.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr double kSemitone = 0.0577622; // ln 2 / 12

} // namespace

const qkParameterInfo* FMSynth::parameterTable()
{
    static const qkParameterTypeInt coarse { 0, 32 };
    static const qkParameterTypePercent percent { "%.0f" };
    static const qkParameterInfo table[kParameters] = {
        { M1Ratio, "M1Ratio", 0, 0.05f, "Mod1 Ratio", &coarse, "Modulator 1 coarse tune", 0 },
        { M1Fine, "M1Fine", 0, 0.0f, "Mod1 Fine", &percent, "Modulator 1 fine tune", 0 },
        { M1Depth, "M1Depth", 0, 0.2f, "Mod1 Depth", &percent, "Modulator 1 level", 0 },
        { M1VelSens, "M1VelSens", 0, 0.5f, "Mod1 Vel Sens", &percent, "Modulator 1 velocity to level", 0 },
        { M2Ratio, "M2Ratio", 0, 0.5f, "Mod2 Ratio", &coarse, "Modulator 2 coarse tune", 0 },
        { M2Fine, "M2Fine", 0, 0.0f, "Mod2 Fine", &percent, "Modulator 2 fine tune", 0 },
        { M2Depth, "M2Depth", 0, 0.5f, "Mod2 Depth", &percent, "Modulator 2 level", 0 },
        { M2VelSens, "M2VelSens", 0, 0.5f, "Mod2 Vel Sens", &percent, "Modulator 2 velocity to level", 0 },
    };
    return table;
}

int FMSynth::voiceBytes() noexcept
{
    return ZqVoiceSlot::bytesFor<Voice>();
}

FMSynth::Voice* FMSynth::recordOf(ZqVoice* voice) noexcept
{
    return ZqVoiceSlot::record<Voice>(voice);
}

FMSynth::FMSynth(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager)
    : qkDSP(parent, info)
{
    initParams(parameterTable(), kParameters, kParameters);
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
        ZqLOG(0, "FMSynth: a voice of %d bytes does not fit the voice pool's blocks; it plays nothing", voiceBytes());
    reset(info);
}

FMSynth::~FMSynth()
{
    resetVoiceList();
}

float FMSynth::ratioOf(long coarse, long fine) const noexcept
{
    const qkParameterInfo& row = parameterTable()[coarse];
    const float f = getParameter(fine);
    return static_cast<float>(row.type->value2int(getParameter(coarse))) + f * f;
}

void FMSynth::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    const float v = getParameter(index);
    switch (index) {
    case M1Ratio:
    case M1Fine:
        m_ratio1.store(ratioOf(M1Ratio, M1Fine), std::memory_order_relaxed);
        break;
    case M1Depth:
        m_depth1.store(v * v, std::memory_order_relaxed);
        break;
    case M2Ratio:
    case M2Fine:
        m_ratio2.store(ratioOf(M2Ratio, M2Fine), std::memory_order_relaxed);
        break;
    case M2Depth:
        m_depth2.store(v * v, std::memory_order_relaxed);
        break;
    default:
        break; // the velocity sensitivities are read at note-on
    }
    m_changes.fetch_add(1, std::memory_order_release);
}

void FMSynth::reset(qkStreamInfo* info)
{
    resetVoiceList();
    qkDSP::reset(info);
    const qkStreamInfo* stream = getStreamInfo();
    m_sampleRate = stream && stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
}

void FMSynth::startVoice(int note, int velocity) noexcept
{
    ZqVoice* voice = m_recordFits ? allocVoice(0, nullptr) : nullptr;
    if (!voice)
        return;
    Voice* record = ZqVoiceSlot::emplace<Voice>(voice);
    // A seen count that differs from the part's, so the first block takes the part's values.
    record->seenChanges = m_changes.load(std::memory_order_acquire) == 0 ? 1 : 0;
    record->carrierStep
        = static_cast<float>(std::exp((note - 69) * kSemitone) * 880.0 / static_cast<double>(m_sampleRate));
    const float keyFactor = static_cast<float>(std::exp((note - 60) * kSemitone));
    const float e = static_cast<float>(velocity * velocity - 1) * 6.2e-5f - 0.5f;
    record->scale1 = (getParameter(M1VelSens) * e + 0.5f) * keyFactor;
    record->scale2 = (getParameter(M2VelSens) * e + 0.5f) * keyFactor;
    const float level = static_cast<float>(velocity) / 127.0f;
    record->amplitude = level * level;
    record->amplitudeFactor = 1.0f;
    record->decayLevel = level * level;
    record->decayFactor = kDecay;
    record->note = note;
    voice->state = 1;
}

void FMSynth::releaseNote(int note) noexcept
{
    for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
        Voice* record = recordOf(voice);
        if (record->note == note) {
            record->amplitudeFactor = kRelease;
            voice->state = 0;
        }
    }
}

long FMSynth::midi(const unsigned char* message)
{
    if (!message || (message[0] & 0x0F) != 0)
        return 0;
    switch (message[0]) {
    case 0x10:
    case 0x60:
    case 0x90:
        if (message[2] > 0)
            startVoice(message[1] & 0x7F, message[2] & 0x7F);
        else
            releaseNote(message[1]);
        return 1;
    case 0x80:
        releaseNote(message[1]);
        return 1;
    default:
        return 0;
    }
}

void FMSynth::refresh(Voice& voice) const noexcept
{
    const int changes = m_changes.load(std::memory_order_acquire);
    if (changes == voice.seenChanges)
        return;
    voice.seenChanges = changes;
    voice.step1 = ratio1() * voice.carrierStep;
    if (voice.step1 == 0.0f)
        voice.phase1 = 0.0f;
    voice.depth1 = depth1() * voice.scale1;
    voice.step2 = ratio2() * voice.carrierStep;
    if (voice.step2 == 0.0f)
        voice.phase2 = 0.0f;
    voice.depth2 = depth2() * voice.scale2;
}

bool FMSynth::renderVoice(Voice& v, float* left, float* right, long frames) noexcept
{
    for (long i = 0; i < frames; ++i) {
        v.phase1 += v.step1;
        if (v.phase1 > 1.0f)
            v.phase1 -= 2.0f;
        v.phase2 += v.step2;
        if (v.phase2 > 1.0f)
            v.phase2 -= 2.0f;
        const float m1 = (v.phase1 - v.phase1 * v.phase1 * v.phase1) * v.depth1;
        const float m2 = (v.phase2 - v.phase2 * v.phase2 * v.phase2) * v.depth2 * v.decayLevel;
        v.carrierPhase += v.carrierStep + m1 + m2;
        v.decayLevel *= v.decayFactor;
        // Deep modulation may move the phase by more than a cycle at once.
        while (v.carrierPhase > 1.0f)
            v.carrierPhase -= 2.0f;
        while (v.carrierPhase < -1.0f)
            v.carrierPhase += 2.0f;
        const float x = v.carrierPhase;
        const float x2 = x * x;
        const float out = (x - 1.5f * x * x2 + 0.5f * x * x2 * x2) * v.amplitude;
        v.amplitude *= v.amplitudeFactor;
        left[i] += out;
        right[i] += out;
    }
    return v.amplitude > kSilent;
}

void FMSynth::render(float** /*inputs*/, float** outputs, long frames, long& flags, long offset)
{
    if (!m_voices || !outputs || !outputs[0] || !outputs[1] || frames <= 0)
        return;
    flags &= ~kFlagOutputSilent;
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    ZqVoice* voice = m_voices;
    while (voice) {
        ZqVoice* next = voice->nextOfUser;
        Voice* record = recordOf(voice);
        refresh(*record);
        const bool alive = renderVoice(*record, left, right, frames);
        voice->priority = record->amplitude + voice->startPriority;
        if (!alive && unlist(voice))
            freeVoice(voice);
        voice = next;
    }
}

bool FMSynth::midi(const qkMidiMessage& message)
{
    if (message[0] == 0x90 && message[2] > 0) {
        const ZqNoteOn note = ZqNoteOn::fromMidi(message[1], message[2]);
        return midi(note.bytes()) != 0;
    }
    // A four-byte message never passes for a whole record.
    unsigned char padded[ZqNoteOn::kBytes] = {};
    std::memcpy(padded, message.data(), message.size());
    return midi(padded) != 0;
}
