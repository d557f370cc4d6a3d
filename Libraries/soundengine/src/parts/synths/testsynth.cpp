#include "soundengine/parts/synths/testsynth.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/qkparametertype.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr double kSemitone = 0.057762265; // ln 2 / 12

} // namespace

const qkParameterInfo* TestSynth::parameterTable()
{
    static const qkParameterTypedB level { 12.0f, "%+.1f", "-Inf", -100.0f, "dB" };
    static const qkParameterInfo table[kParameters] = {
        qkParameterInfo::withDisplay("Level", "Level", 0.5f, &level),
    };
    return table;
}

int TestSynth::voiceBytes() noexcept
{
    return ZqVoiceSlot::bytesFor<Voice>();
}

TestSynth::Voice* TestSynth::recordOf(ZqVoice* voice) noexcept
{
    return ZqVoiceSlot::record<Voice>(voice);
}

TestSynth::TestSynth(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager)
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
        ZqLOG(0, "TestSynth: a voice of %d bytes does not fit the voice pool's blocks; it plays nothing", voiceBytes());
    reset(info);
}

TestSynth::~TestSynth()
{
    resetVoiceList();
}

void TestSynth::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    if (index == Level) {
        const float v = getParameter(Level);
        m_gain.store(4.0f * v * v, std::memory_order_relaxed);
    }
}

void TestSynth::reset(qkStreamInfo* info)
{
    resetVoiceList();
    qkDSP::reset(info);
    const qkStreamInfo* stream = getStreamInfo();
    m_sampleRate = stream && stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
}

const char* TestSynth::getData(long id, long& size)
{
    if (id == kRenderCount) {
        m_renderCountRead = renderCount();
        size = static_cast<long>(sizeof m_renderCountRead);
        return reinterpret_cast<const char*>(&m_renderCountRead);
    }
    size = 0;
    return nullptr;
}

void TestSynth::idle()
{
    if (m_rendered.exchange(false, std::memory_order_acq_rel))
        notifyObservers(qkObserver::kDataChanged, static_cast<int>(kRenderCount), 0.0f, nullptr, 0);
    qkDSP::idle();
}

void TestSynth::killVoice(ZqVoice* voice, float* report) noexcept
{
    if (!voice)
        return;
    if (report) {
        report[0] = voice->reportValue1();
        report[1] = voice->reportValue2();
    }
    voice->state = 0;
    recordOf(voice)->factor = kRelease;
}

void TestSynth::startVoice(const unsigned char* message) noexcept
{
    ZqVoice* voice = m_recordFits ? allocVoice(0, nullptr) : nullptr;
    if (!voice)
        return;
    const ZqNoteOn note = ZqNoteOn::read(message);
    Voice* record = ZqVoiceSlot::emplace<Voice>(voice);
    record->note = note.note;
    const double semitones = static_cast<double>(note.note) + note.keyOffset + static_cast<double>(note.tune) - 69.0;
    record->step = static_cast<float>(std::exp(semitones * kSemitone) * 880.0 / static_cast<double>(m_sampleRate));
    const float velocity = static_cast<float>(note.velocity);
    record->amplitude = velocity * velocity * 1e-4f * (std::isfinite(note.gain) ? note.gain : 0.0f);
    record->factor = 1.0f;
    voice->state = 1;
}

void TestSynth::releaseNote(int note, bool kill) noexcept
{
    for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
        Voice* record = recordOf(voice);
        if (record->note != note)
            continue;
        record->factor = kRelease;
        voice->state = kill ? 0 : 1;
    }
}

long TestSynth::midi(const unsigned char* message)
{
    if (!message || (message[0] & 0x0F) != 0)
        return 0;
    switch (message[0]) {
    case ZqNoteOn::kStatus:
        startVoice(message);
        return 1;
    case 0x80:
    case 0x90:
        releaseNote(message[1], message[0] == 0x80 && message[2] == 0x80);
        return 1;
    case 0xB0:
        if (message[1] == 120 || message[1] == 123)
            for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
                voice->state = 0;
                recordOf(voice)->factor = kRelease;
            }
        return 1;
    case 0x30:
        return 1;
    default:
        return 0;
    }
}

void TestSynth::render(float** /*inputs*/, float** outputs, long frames, long& flags, long offset)
{
    if (m_voices && outputs && outputs[0] && outputs[1] && frames > 0) {
        flags &= ~kFlagOutputSilent;
        const float gain = levelGain();
        float* left = outputs[0] + offset;
        float* right = outputs[1] + offset;
        ZqVoice* voice = m_voices;
        while (voice) {
            ZqVoice* next = voice->nextOfUser;
            Voice* record = recordOf(voice);
            float phase = record->phase;
            float amplitude = record->amplitude;
            for (long i = 0; i < frames; ++i) {
                phase += record->step;
                if (phase > 1.0f)
                    phase -= 2.0f;
                const float out = (phase - phase * phase * phase) * gain * amplitude;
                amplitude *= record->factor;
                left[i] += out;
                right[i] += out;
            }
            record->phase = phase;
            record->amplitude = amplitude;
            voice->priority = static_cast<float>(voice->state) + voice->startPriority + amplitude;
            if (amplitude <= kSilent && unlist(voice))
                freeVoice(voice);
            voice = next;
        }
    }
    m_renderCount.fetch_add(1, std::memory_order_relaxed);
    m_rendered.store(true, std::memory_order_release);
}

bool TestSynth::midi(const qkMidiMessage& message)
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
