// The analogue poly synth's run-time side: engine MIDI records into voice
// starts, legato moves, releases and kills; the render loop over the voices;
// the part-wide LFO clocks; the tempo resync. Audio thread only.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/parts/synths/analoguepoly.h"
#include "soundengine/parts/synths/analoguepolyvoice.h"

#include <cmath>
#include <cstring>

namespace
{

float floatAt(const unsigned char* message, int offset) noexcept
{
    float value = 0.0f;
    std::memcpy(&value, message + offset, sizeof value);
    return std::isfinite(value) ? value : 0.0f;
}

} // namespace

int AnaloguePoly::voiceBytes() noexcept
{
    return ZqVoiceSlot::bytesFor<AnaloguePolyVoice>();
}

AnaloguePolyVoice* AnaloguePoly::recordOf(ZqVoice* voice) noexcept
{
    return ZqVoiceSlot::record<AnaloguePolyVoice>(voice);
}

float* AnaloguePoly::takeRing() noexcept
{
    for (int i = 0; i < kRings; ++i) {
        if (!m_ringInUse[static_cast<std::size_t>(i)]) {
            m_ringInUse[static_cast<std::size_t>(i)] = true;
            return m_rings.get() + static_cast<std::size_t>(i) * (AnaloguePolyVoice::kRingLength + 1);
        }
    }
    return nullptr;
}

void AnaloguePoly::returnRing(ZqVoice* voice) noexcept
{
    if (!voice)
        return;
    AnaloguePolyVoice* record = recordOf(voice);
    if (!record->ring)
        return;
    const std::ptrdiff_t i = (record->ring - m_rings.get()) / (AnaloguePolyVoice::kRingLength + 1);
    if (i >= 0 && i < kRings)
        m_ringInUse[static_cast<std::size_t>(i)] = false;
    record->ring = nullptr;
    record->doubling = false;
}

void AnaloguePoly::freeVoice(ZqVoice* voice) noexcept
{
    returnRing(voice);
    ZqVoiceUser::freeVoice(voice);
}

void AnaloguePoly::stealVoice(ZqVoice* voice) noexcept
{
    returnRing(voice);
    ZqVoiceUser::stealVoice(voice);
}

void AnaloguePoly::killVoice(ZqVoice* voice, float* report) noexcept
{
    if (!voice)
        return;
    if (report) {
        report[0] = voice->reportValue1();
        report[1] = voice->reportValue2();
    }
    AnaloguePolyVoice* record = recordOf(voice);
    record->kill();
    voice->state = AnaloguePolyVoice::kKilled;
    voice->priority = voice->startPriority + record->env2.value;
}

void AnaloguePoly::killAll() noexcept
{
    for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser)
        killVoice(voice, nullptr);
}

void AnaloguePoly::killNote(int note) noexcept
{
    const int key = note + kKeyOffset;
    for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
        if (recordOf(voice)->key == key)
            killVoice(voice, nullptr);
    }
}

void AnaloguePoly::applyPolyphony() noexcept
{
    if (const int voices = m_values.polyphony; voices != m_maxVoices)
        setMaxPolyphony(voices);
}

void AnaloguePoly::noteOn(const ZqNoteOn& note, float brightness, float sustain, float pan) noexcept
{
    if (m_voices && m_values.polyphony == 1 && recordOf(m_voices)->state >= 2) {
        (void)m_notes.add(&note);
        recordOf(m_voices)->noteOnLegato(note);
        m_voices->state = AnaloguePolyVoice::kHeld;
        m_lastNote = note.note;
        m_glidePending = false;
        return;
    }
    (void)m_notes.add(&note);
    m_lastNote = note.note;
    applyPolyphony();
    ZqVoice* voice = m_recordFits ? allocVoice(0, nullptr) : nullptr;
    if (voice) {
        AnaloguePolyVoice* record = ZqVoiceSlot::emplace<AnaloguePolyVoice>(voice);
        AnaloguePolyVoice::Expression expression;
        expression.brightness = brightness;
        expression.sustain = sustain;
        expression.pan = pan;
        expression.glideFromKey = m_glidePending ? m_glideSource : -1;
        record->noteOn(note, *this, expression, m_values.doubling ? takeRing() : nullptr);
        voice->state = AnaloguePolyVoice::kHeld;
        voice->priority = static_cast<float>(AnaloguePolyVoice::kHeld) + voice->startPriority;
    } else if (m_recordFits) {
        // Formatted on the stack and queued: the log ring is safe on the audio thread.
        ZqLOG(128, "AnaloguePoly: no free voice for note %d", static_cast<int>(note.note));
    }
    m_glidePending = false;
}

void AnaloguePoly::noteOff(int note) noexcept
{
    const ZqNoteOn* back = m_notes.remove(note);
    ZqNoteOn returnTo {};
    const bool legato = back && m_values.polyphony == 1;
    if (back)
        returnTo = *back;
    const int key = note + kKeyOffset;
    for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
        AnaloguePolyVoice* record = recordOf(voice);
        if (record->key != key || record->state <= AnaloguePolyVoice::kKilled)
            continue;
        if (legato) {
            (void)m_notes.add(&returnTo);
            record->noteOnLegato(returnTo);
            voice->state = AnaloguePolyVoice::kHeld;
        } else {
            record->release();
            voice->state = AnaloguePolyVoice::kReleased;
        }
    }
}

long AnaloguePoly::midi(const unsigned char* message)
{
    if (!message || message[0] <= 15 || message[0] >= 224)
        return 0;
    switch (message[0] & 0xF0) {
    case 0x10:
        noteOn(ZqNoteOn::read(message), 1.0f, 1.0f, 0.5f);
        return 1;
    case 0x60: {
        if (floatAt(message, 44) < 0.0f) {
            m_glidePending = false;
            return 0;
        }
        const ZqNoteOn note = ZqNoteOn::read(message);
        noteOn(note, floatAt(message, 36), floatAt(message, 40), std::clamp(floatAt(message, 32), 0.0f, 1.0f));
        return 1;
    }
    case 0x20: {
        const float factor = std::exp(floatAt(message, 4) * 0.0577622f);
        const int key = message[1] + kKeyOffset;
        for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
            if (recordOf(voice)->key == key)
                recordOf(voice)->setPitchFactor(factor);
        }
        return 1;
    }
    case 0x30: {
        const float bend = floatAt(message, 4);
        m_tuning = floatAt(message, 8);
        const float range = static_cast<float>(bend > 0.0f ? message[1] : message[2]);
        m_bend = (m_tuning + range * bend) * LN_SEMI;
        return 1;
    }
    case 0x80:
        if (message[2] == 128)
            killNote(message[1]);
        else
            noteOff(message[1]);
        return 1;
    case 0x90:
        noteOff(message[1]);
        return 1;
    case 0xB0:
        switch (message[1]) {
        case 84:
            m_glideSource = (message[2] & 0x80) ? m_lastNote + kKeyOffset : message[2] + kKeyOffset;
            m_glidePending = true;
            break;
        case 120:
        case 123:
            m_notes.clear();
            killAll();
            break;
        case 121: {
            m_bend = m_tuning * LN_SEMI;
            const float level = getParameter(AmpLevel);
            m_values.ampLevel = level * level;
            m_pressure = 0.0f;
            break;
        }
        default:
            break;
        }
        return 1;
    case 0xD0:
        m_pressure = static_cast<float>(message[1]) * static_cast<float>(message[1]) * 6.200012e-5f + 1e-8f;
        return 1;
    default:
        return 0;
    }
}

bool AnaloguePoly::midi(const qkMidiMessage& message)
{
    if ((message[0] & 0xF0) == 0x90 && message[2] > 0) {
        const ZqNoteOn note = ZqNoteOn::fromMidi(message[1], message[2]);
        return midi(note.bytes()) != 0;
    }
    // A four-byte message never passes for a whole record.
    unsigned char padded[52] = {};
    std::memcpy(padded, message.data(), message.size());
    return midi(padded) != 0;
}

void AnaloguePoly::resync(long flags, double position)
{
    const qkStreamInfo* stream = getStreamInfo();
    if (!stream)
        return;
    m_tempoFactor = static_cast<float>(stream->getBeatsPerMinute() * 0.0625 / 60.0);
    reapply(ModLfoRate);
    reapply(ModLfo2Rate);
    if ((flags & 4) || ((flags & 8) && std::fabs(position) > 1.5)) {
        const double frames = stream->getCurrentBeat() * stream->getFramesPerBeat();
        for (AnaloguePolyLfoClock& clock : m_clocks) {
            clock.phase = std::fmod(static_cast<double>(clock.freeIncrement) * frames, 2.0);
            clock.counter = static_cast<float>(std::fmod(frames, 2.0));
        }
        for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser)
            recordOf(voice)->resyncLFOs();
    }
}

void AnaloguePoly::advanceClocks(long frames) noexcept
{
    const qkStreamInfo* stream = getStreamInfo();
    const int millisecond = std::max(1, static_cast<int>(m_sampleRate * 0.001f));
    for (AnaloguePolyLfoClock& clock : m_clocks) {
        if (clock.drift) {
            int inner = clock.innerCountdown;
            for (long i = 0; i < frames; ++i) {
                if (inner-- > 1)
                    continue;
                inner = millisecond;
                if (clock.segmentCountdown <= 0) {
                    clock.segmentCountdown = clock.driftSegment;
                    clock.previousTarget = clock.nextTarget;
                    clock.nextTarget = AnaloguePolyVoice::driftFunction(clock.counter);
                    clock.counter += 1.0f;
                }
                --clock.segmentCountdown;
            }
            clock.innerCountdown = inner;
        } else if (clock.sync && stream && clock.beatLength > 0.0f) {
            const double beats = stream->getCurrentBeat() - stream->getReferenceBeat()
                + stream->getBeatsPerFrame() * static_cast<double>(frames);
            clock.phase = 2.0 * std::fmod(beats, static_cast<double>(clock.beatLength)) / clock.beatLength;
        } else {
            clock.phase = std::fmod(clock.phase + static_cast<double>(clock.freeIncrement) * frames, 2.0);
        }
    }
}

void AnaloguePoly::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    qkDSP::render(inputs, outputs, frames, flags, offset);
    if (m_polyphonyChanged) {
        resetVoiceList();
        m_polyphonyChanged = false;
    }
    applyPolyphony();
    m_activity = std::max(0.0f, m_activity.get() - 3.0f * static_cast<float>(frames) * m_inverseRate);
    if (m_voices && outputs && outputs[0] && outputs[1] && frames > 0) {
        flags &= ~kFlagOutputSilent;
        float* left = outputs[0] + offset;
        float* right = outputs[1] + offset;
        ZqVoice* voice = m_voices;
        while (voice) {
            ZqVoice* next = voice->nextOfUser;
            AnaloguePolyVoice* record = recordOf(voice);
            const bool alive = record->render(left, right, frames);
            voice->state = record->state;
            voice->priority = static_cast<float>(record->state) + voice->startPriority + record->env2.value;
            if (!alive && unlist(voice))
                freeVoice(voice);
            voice = next;
        }
    }
    if (frames > 0)
        advanceClocks(frames);
}
