#include "soundengine/parts/midi/drumplayer.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/smf.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{

struct DrumPlayerTypes {
    qkParameterTypeOnOff onOff;
    qkParameterTypeString octave { "C-2|C-1|C0|C1|C2|C3|C4|C5|6|C7", -1 };
    qkParameterTypePercent swing;
    qkParameterTypeString swingMode { "1/32|1/16/|1/8|1/4", -1 };
};

const DrumPlayerTypes& types()
{
    static const DrumPlayerTypes t;
    return t;
}

constexpr float kSwingSteps[4] = { 0.125f, 0.25f, 0.5f, 1.0f };
constexpr int kTraceLevel = 128;

void putInt(unsigned char* at, std::int32_t value) noexcept
{
    std::memcpy(at, &value, sizeof value);
}

} // namespace

const qkParameterInfo* DrumPlayer::PI()
{
    static const std::array<qkParameterInfo, kParameters> table = [] {
        const DrumPlayerTypes& t = types();
        constexpr auto entry = &qkParameterInfo::withDisplay;
        std::array<qkParameterInfo, kParameters> rows {};
        rows[kLatch] = entry("Latch", "Latch On/Off", 1.0f, &t.onOff);
        rows[kTriggerOctave] = entry("TriggerOctave", "Trigger Octave", 0.3f, &t.octave);
        rows[kSwingDepth] = entry("SwingDepth", "Swing", 0.0f, &t.swing);
        rows[kSwingMode] = entry("SwingMode", "Swing Mode", 0.0f, &t.swingMode);
        completeTable(rows.data(), kParameters, kPhrase1, kPhraseName1);
        return rows;
    }();
    return table.data();
}

DrumPlayer::DrumPlayer(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : PhraseFilePlayer(parent, streamInfo, kPhrase1, kPhraseName1)
{
    initParams(PI(), kPublicParameters, kParameters);
    for (long i = 0; i < kPublicParameters; ++i)
        setParameter(i, getParameter(i));
}

DrumPlayer::~DrumPlayer() = default;

void DrumPlayer::setParameter(long index, float value)
{
    if (index < 0 || index >= kPublicParameters)
        return;
    qkDSP::setParameter(index, value);
    value = getParameter(index);
    const DrumPlayerTypes& t = types();
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kLatch: {
        const bool on = t.onOff.value2int(value) > 0;
        if (!on && m_latch.exchange(on, relaxed))
            m_latchOffRequest.store(true, std::memory_order_release);
        m_latch.store(on, relaxed);
        break;
    }
    case kTriggerOctave:
        m_base.store(12 * t.octave.value2int(value), relaxed);
        break;
    case kSwingDepth:
        m_swingDepth.store(std::clamp(value, 0.0f, 1.0f), relaxed);
        break;
    default:
        m_swingStep.store(kSwingSteps[std::clamp(t.swingMode.value2int(value), 0, 3)], relaxed);
        break;
    }
}

// --- data blocks (editor side) ------------------------------------------------------------------

void DrumPlayer::makePhrase(int index, const std::uint8_t* bytes, long size)
{
    auto phrase
        = std::make_unique<PhraseSlot>(MidiPhraseReader::makePhrase(bytes, size, MidiPhraseReader::kNotes, folded()));
    ZqLOG(kTraceLevel, "eveNum = %d", phrase->count());
    m_handover.publish(index, std::move(phrase));
}

void DrumPlayer::idle()
{
    m_handover.collect();
    Trace trace;
    while (m_traces.pop(trace)) {
        ZqLOG(kTraceLevel, "id%d pos=%f play %f", trace.phrase, static_cast<double>(trace.position),
            static_cast<double>(trace.time));
        ZqLOG(kTraceLevel, "trigger event:%d wait:%d id%d", trace.type, trace.wait, trace.phrase);
    }
    qkDSP::idle();
}

// --- audio thread -------------------------------------------------------------------------------

void DrumPlayer::reset(qkStreamInfo* streamInfo)
{
    qkDSP::reset(streamInfo);
    for (long i = 0; i < kPublicParameters; ++i)
        setParameter(i, getParameter(i));
    m_latchOffRequest.store(false, std::memory_order_relaxed);
    if (streamInfo)
        takeStreamTiming(*streamInfo);
    adoptPhrases();
    stopPlayback(-1);
}

void DrumPlayer::adoptPhrases() noexcept
{
    const unsigned changed = m_handover.adopt();
    if (!changed)
        return;
    for (int p = 0; p < kPhrases; ++p) {
        if (!(changed & (1u << p)))
            continue;
        // A phrase replaced while it plays goes on at its place in the new one.
        PhraseState& s = m_state[static_cast<std::size_t>(p)];
        const PhraseSlot& phrase = m_handover.playing(p);
        if (s.next >= phrase.count()) {
            s.next = 0;
            s.wrapped = true;
        }
        if (phrase.length > 0.0f && s.position >= phrase.length)
            s.position = std::fmod(s.position, static_cast<double>(phrase.length));
    }
}

void DrumPlayer::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    adoptPhrases();
    if (m_latchOffRequest.exchange(false, std::memory_order_acquire) && !m_latch.load(std::memory_order_relaxed)
        && m_triggerKeys.count() == 0 && isRunning())
        stopPlayback(-1);
    ZqMidiPartArp::render(inputs, outputs, frames, flags, offset);
    const double advance = static_cast<double>(frames) * m_beatsPerFrame;
    for (PhraseState& s : m_state)
        s.position += advance;
}

bool DrumPlayer::midiMessage(const unsigned char* message, int length) noexcept
{
    if (!message || length <= 0)
        return true;
    adoptPhrases();
    const int kind = message[0] & 0xF0;
    const int note = length >= 2 ? message[1] & 0x7F : -1;
    const int velocity = length >= 3 ? message[2] : 0;
    if ((message[0] == ZqNoteOn::kStatus || kind == 0x90) && length >= 3) {
        if (velocity > 0) {
            noteOn(note, message, length);
            return true;
        }
        noteOff(note, message, length);
        return true;
    }
    if (kind == 0x80 && length >= 3) {
        // A wrapped record (0x80 0x80 note …) carries the note one byte later.
        const bool wrapped = length >= recordLength(0x80) && message[1] == 0x80;
        noteOff(wrapped ? message[2] & 0x7F : note, message, length);
        return true;
    }
    return ZqMidiPart::midiMessage(message, length);
}

void DrumPlayer::noteOn(int note, const unsigned char* message, int length) noexcept
{
    const int base = m_base.load(std::memory_order_relaxed);
    if (note < base || note > base + 11) {
        (void)ZqMidiPart::midiMessage(message, length);
        return;
    }
    m_triggerKeys.noteOn(note);
    const int p = note - base;
    PhraseState& s = m_state[static_cast<std::size_t>(p)];
    if (s.playing)
        return;
    s.position = 0.0;
    s.next = 0;
    s.wrapped = false;
    s.playing = true;
    addNextEvent(0, p);
}

void DrumPlayer::noteOff(int note, const unsigned char* message, int length) noexcept
{
    const int base = m_base.load(std::memory_order_relaxed);
    if (note < base || note > base + 11) {
        (void)ZqMidiPart::midiMessage(message, length);
        return;
    }
    m_triggerKeys.noteOff(note);
    if (m_latch.load(std::memory_order_relaxed))
        return;
    const int p = note - base;
    if (m_state[static_cast<std::size_t>(p)].playing)
        stopPlayback(p);
}

void DrumPlayer::addNextEvent(int frameOffset, int phrase) noexcept
{
    const PhraseSlot& slot = m_handover.playing(phrase);
    const int count = slot.count();
    if (count == 0)
        return;
    PhraseState& s = m_state[static_cast<std::size_t>(phrase)];
    if (s.next < 0 || s.next >= count)
        s.next = 0;
    const PhraseEvent& e = slot.events[static_cast<std::size_t>(s.next)];
    double now = static_cast<double>(frameOffset) * m_beatsPerFrame + s.position;
    const float swung = e.time
        + ZqMidiPartArp::getSwing(e.time, m_swingStep.load(std::memory_order_relaxed))
            * m_swingDepth.load(std::memory_order_relaxed);
    // The event belongs to the phrase's next pass when the index came round
    // to the start again (so a phrase whose events share one time never
    // plays them all in one frame), or when it lies behind now by more than
    // a frame; one at the time just played (a chord, a frame's rounding) is
    // due at once.
    if (s.wrapped || now > static_cast<double>(swung) + m_beatsPerFrame) {
        s.position -= static_cast<double>(slot.length);
        now -= static_cast<double>(slot.length);
    }
    s.wrapped = false;
    // The ring counts waits from the block start. A hair above the exact
    // frame keeps an event that falls on one there despite the rounding of
    // the summed block lengths.
    const double frames = (static_cast<double>(swung) - now) * m_framesPerBeat + 1e-6;
    const auto wait = static_cast<std::int32_t>(
        std::clamp(static_cast<double>(frameOffset) + std::trunc(frames), 0.0, 2147483647.0));
    unsigned char record[kEventBytes] = {};
    if (e.kind() == 0x80) {
        record[0] = 0x80;
        std::memcpy(record + 1, e.record, 3);
        putInt(record + 8, wait);
        putInt(record + 12, phrase);
        addEventToBuffer(record, recordLength(0x80));
    } else {
        std::memcpy(record, e.record, ZqNoteOn::kBytes);
        putInt(record + 32, wait);
        putInt(record + 36, phrase);
        addEventToBuffer(record, recordLength(ZqNoteOn::kStatus));
    }
    if (ZqLOGMask() & kTraceLevel)
        (void)m_traces.tryPush([&](Trace& t) { t = Trace { phrase, static_cast<float>(now), swung, e.kind(), wait }; });
    s.next = (s.next + 1) % count;
    s.wrapped = s.next == 0;
}

void DrumPlayer::processEvent(int frameOffset) noexcept
{
    unsigned char slot[kEventBytes];
    std::memcpy(slot, slotAt(0), kEventBytes);
    m_readIndex = (m_readIndex + 1) & (kEvents - 1);
    --m_eventCount;
    const std::int32_t phrase = tagOf(slot);
    PhraseState* state = phrase >= 0 && phrase < kPhrases ? &m_state[static_cast<std::size_t>(phrase)] : nullptr;
    if (slot[0] == 0x80) {
        // Only wrapped note-offs come from phrases; anything else is dropped.
        if (slot[1] == 0x80) {
            (void)ZqMidiPart::midiMessage(slot + 1, 3);
            if (state)
                state->sounding.noteOff(slot[2]);
        }
    } else if (slot[0] == ZqNoteOn::kStatus) {
        if (state)
            state->sounding.noteOn(slot[1]);
        // The children get the note record without the ring's wait and tag.
        std::memset(slot + ZqNoteOn::kBytes, 0, kEventBytes - ZqNoteOn::kBytes);
        (void)ZqMidiPart::midiMessage(slot, recordLength(ZqNoteOn::kStatus));
    }
    if (state && state->playing)
        addNextEvent(frameOffset, phrase);
}

void DrumPlayer::stopPlayback(int phrase) noexcept
{
    if (phrase >= 0 && phrase < kPhrases) {
        m_state[static_cast<std::size_t>(phrase)].playing = false;
        bufferCommand(1, phrase);
        chokeNotes(phrase);
        return;
    }
    for (PhraseState& s : m_state) {
        s.playing = false;
        s.sounding.allNotesOff();
    }
    bufferCommand(0, 0);
    const unsigned char allNotesOff[3] = { 0xB0, 0x7B, 0x00 };
    (void)ZqMidiPart::midiMessage(allNotesOff, 3);
}

void DrumPlayer::chokeNotes(int phrase) noexcept
{
    HeldNotes& sounding = m_state[static_cast<std::size_t>(phrase)].sounding;
    for (int i = 0; i < sounding.count(); ++i) {
        const unsigned char off[3] = { 0x80, static_cast<unsigned char>(sounding.at(i)), 0x00 };
        (void)ZqMidiPart::midiMessage(off, 3);
    }
    sounding.allNotesOff();
}

bool DrumPlayer::isRunning() const noexcept
{
    return std::any_of(m_state.begin(), m_state.end(), [](const PhraseState& s) { return s.playing; });
}

bool DrumPlayer::isPlaying(int phrase) const noexcept
{
    return phrase >= 0 && phrase < kPhrases && m_state[static_cast<std::size_t>(phrase)].playing;
}
