#include "soundengine/parts/midi/phraseplayer.h"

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

struct PhrasePlayerTypes {
    qkParameterTypeOnOff onOff;
    qkParameterTypeInt phrase { 0, PhrasePlayer::kPhrases };
    qkParameterTypePercent swing { "%.0f" };
    qkParameterTypeString swingMode { "1/32|1/16/|1/8|1/4", -1 };
};

const PhrasePlayerTypes& types()
{
    static const PhrasePlayerTypes t;
    return t;
}

constexpr float kSwingUnits[4] = { 0.125f, 0.25f, 0.5f, 1.0f };
constexpr int kPitchBytes = 20;
constexpr std::uint8_t kDefaultBendRange = 2;

void putInt(unsigned char* at, std::int32_t value) noexcept
{
    std::memcpy(at, &value, sizeof value);
}

float floatAt(const unsigned char* at) noexcept
{
    float value = 0.0f;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

const qkParameterInfo* PhrasePlayer::PI()
{
    static const std::array<qkParameterInfo, kParameters> table = [] {
        const PhrasePlayerTypes& t = types();
        constexpr auto entry = &qkParameterInfo::withDisplay;
        std::array<qkParameterInfo, kParameters> rows {};
        rows[kLatch] = entry("Latch", "Latch On/Off", 0.0f, &t.onOff);
        rows[kCurPhrase] = entry("CurPhrase", "Current Phrase", 0.0f, &t.phrase);
        rows[kPolyphonic] = entry("Polyphonic", "Polyphonic On/Off", 1.0f, &t.onOff);
        rows[kSwingDepth] = entry("SwingDepth", "Swing", 0.0f, &t.swing);
        rows[kSwingMode] = entry("SwingMode", "Swing Mode", 0.0f, &t.swingMode);
        completeTable(rows.data(), kParameters, kPhrase1, kPhraseName1);
        return rows;
    }();
    return table.data();
}

PhrasePlayer::PhrasePlayer(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : PhraseFilePlayer(parent, streamInfo, kPhrase1, kPhraseName1)
{
    initParams(PI(), kPublicParameters, kParameters);
    for (long i = 0; i < kPublicParameters; ++i)
        setParameter(i, getParameter(i));
    // The input's bend before any arrives: centred, on the usual ranges.
    m_lastPitch[0] = 0x30;
    m_lastPitch[1] = kDefaultBendRange;
    m_lastPitch[2] = kDefaultBendRange;
    m_noteOwner.fill(-1);
    // Nothing is preloaded: phrases come only as data blocks.
}

PhrasePlayer::~PhrasePlayer() = default;

void PhrasePlayer::setParameter(long index, float value)
{
    if (index < 0 || index >= kPublicParameters)
        return;
    qkDSP::setParameter(index, value);
    value = getParameter(index);
    const PhrasePlayerTypes& t = types();
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kLatch: {
        const bool on = value > 0.5f;
        if (m_latch.exchange(on, relaxed) && !on)
            m_latchOffRequest.store(true, std::memory_order_release);
        break;
    }
    case kCurPhrase: {
        const int phrase = std::clamp(t.phrase.value2int(value), 0, kNoPhrase);
        if (m_curPhrase.exchange(phrase, relaxed) != phrase)
            m_phraseRequest.store(true, std::memory_order_release);
        break;
    }
    case kPolyphonic:
        m_polyphonic.store(value > 0.5f, relaxed);
        break;
    case kSwingDepth:
        m_swingDepth.store(std::isfinite(value) ? value : 0.0f, relaxed);
        break;
    default: {
        const int choice = t.swingMode.value2int(value);
        if (choice >= 0 && choice < 4)
            m_swingUnit.store(kSwingUnits[choice], relaxed);
        break;
    }
    }
}

// --- data blocks (editor side) ------------------------------------------------------------------

void PhrasePlayer::makePhrase(int index, const std::uint8_t* bytes, long size)
{
    constexpr unsigned kinds
        = MidiPhraseReader::kNotes | MidiPhraseReader::kControllers | MidiPhraseReader::kPitchBends;
    m_handover.publish(index, std::make_unique<PhraseSlot>(MidiPhraseReader::makePhrase(bytes, size, kinds, folded())));
}

void PhrasePlayer::idle()
{
    m_handover.collect();
    for (long n = m_unknownPending.exchange(0, std::memory_order_acq_rel); n > 0; --n)
        ZqLOG(0x80, "unkown type!");
    qkDSP::idle();
}

// --- audio thread -------------------------------------------------------------------------------

void PhrasePlayer::reset(qkStreamInfo* streamInfo)
{
    qkDSP::reset(streamInfo);
    for (long i = 0; i < kPublicParameters; ++i)
        setParameter(i, getParameter(i));
    m_latchOffRequest.store(false, std::memory_order_relaxed);
    m_phraseRequest.store(false, std::memory_order_relaxed);
    m_playingPhrase = m_curPhrase.load(std::memory_order_relaxed);
    if (streamInfo)
        takeStreamTiming(*streamInfo);
    (void)m_handover.adopt();
    stopPlayback();
}

const PhraseSlot& PhrasePlayer::current() const noexcept
{
    // "CurPhrase" 12 selects no phrase: the handover's empty one.
    return m_handover.playing(m_playingPhrase < kPhrases ? m_playingPhrase : -1);
}

void PhrasePlayer::adoptPhrases() noexcept
{
    const unsigned changed = m_handover.adopt();
    // The phrase in play replaced: it goes on at the same place in the new one.
    if (m_playing && m_playingPhrase < kPhrases && (changed & (1u << m_playingPhrase)))
        resyncPlayback(m_phrasePos);
}

void PhrasePlayer::carryOutRequests() noexcept
{
    if (m_phraseRequest.exchange(false, std::memory_order_acquire)) {
        m_playingPhrase = m_curPhrase.load(std::memory_order_relaxed);
        if (m_playing)
            resyncPlayback(m_phrasePos);
    }
    if (m_latchOffRequest.exchange(false, std::memory_order_acquire) && !m_latch.load(std::memory_order_relaxed)
        && m_playing && m_heldKeys.count() == 0) {
        m_transposeKeys.allNotesOff();
        stopPlayback();
    }
}

void PhrasePlayer::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    adoptPhrases();
    carryOutRequests();
    ZqMidiPartArp::render(inputs, outputs, frames, flags, offset);
    m_phrasePos += static_cast<double>(frames) * m_beatsPerFrame;
}

bool PhrasePlayer::midiMessage(const unsigned char* message, int length) noexcept
{
    if (!message || length <= 0)
        return true;
    adoptPhrases();
    carryOutRequests();
    const int high = message[0] & 0xF0;
    const int velocity = length >= 3 ? message[2] : 0;
    if ((high == 0x10 || high == 0x90) && length >= 3) {
        if (velocity > 0) {
            int key = message[1];
            if (message[0] == ZqNoteOn::kStatus && length >= ZqNoteOn::kBytes)
                key += ZqNoteOn::read(message).keyOffset;
            keyDown(key);
        } else {
            keyUp(message[1]);
        }
        return true;
    }
    if (high == 0x80 && length >= 3) {
        // A wrapped record (0x80 0x80 note …) carries the note one byte later.
        const bool wrapped = length >= recordLength(0x80) && message[1] == 0x80;
        keyUp(wrapped ? message[2] : message[1]);
        return true;
    }
    if (high == 0x30 && length >= static_cast<int>(sizeof m_lastPitch))
        std::memcpy(m_lastPitch, message, sizeof m_lastPitch);
    return ZqMidiPart::midiMessage(message, length);
}

void PhrasePlayer::keyDown(int key) noexcept
{
    if (key < 0 || key > 127)
        return; // a key no note could be transposed by
    if (!m_polyphonic.load(std::memory_order_relaxed)) {
        // The key replaced takes its sounding notes and pending copies with
        // it: no later note-off copy would reach them.
        for (int i = m_transposeKeys.count() - 1; i >= 0; --i) {
            if (m_transposeKeys.at(i) != key)
                chokeNotes(m_transposeKeys.at(i));
        }
        m_transposeKeys.allNotesOff();
    }
    m_transposeKeys.noteOn(key);
    m_heldKeys.noteOn(key);
    // Keys of a chord struck together all start at the beginning. Once the
    // pass's last event is out the position counts towards the next pass
    // (below 0): a key then joins at the next pass, in time.
    if (!m_playing || (m_phrasePos >= 0.0 && m_phrasePos < kRestartWindow)) {
        m_playing = true;
        m_nextEvent = 0;
        m_phrasePos = 0.0;
        resyncPlayback(0.0);
    }
}

void PhrasePlayer::keyUp(int key) noexcept
{
    key &= 0x7F;
    m_heldKeys.noteOff(key);
    if (m_latch.load(std::memory_order_relaxed))
        return;
    m_transposeKeys.noteOff(key);
    if (m_heldKeys.count() > 0) {
        chokeNotes(key);
    } else {
        m_transposeKeys.allNotesOff();
        if (m_playing)
            stopPlayback();
    }
}

void PhrasePlayer::resyncPlayback(double position) noexcept
{
    const PhraseSlot& phrase = current();
    if (phrase.count() == 0 || !(phrase.length > 0.0f)) {
        stopPlayback();
        return;
    }
    // Emptying the ring drops the note-offs of the notes sounding now: they
    // are released here, or they would hang until the next stop.
    for (int i = m_soundingNotes.count() - 1; i >= 0; --i) {
        const unsigned char off[3] = { 0x80, static_cast<unsigned char>(m_soundingNotes.at(i)), 0x00 };
        (void)ZqMidiPart::midiMessage(off, 3);
    }
    m_soundingNotes.allNotesOff();
    m_noteOwner.fill(-1);
    bufferCommand(0, 0);
    const double length = phrase.length;
    position = std::fmod(position, length);
    if (position < 0.0)
        position += length;
    m_phrasePos = position;
    const auto at = std::find_if(phrase.events.begin(), phrase.events.end(),
        [&](const PhraseEvent& e) { return static_cast<double>(e.time) > position - 0.001; });
    if (at == phrase.events.end()) {
        m_phrasePos -= length; // the next pass
        m_nextEvent = 0;
    } else {
        m_nextEvent = static_cast<std::int32_t>(at - phrase.events.begin());
    }
    m_wrapped = false;
    addNextEvent(0);
}

void PhrasePlayer::addNextEvent(int frameOffset) noexcept
{
    if (!m_playing)
        return;
    const PhraseSlot& phrase = current();
    const int count = phrase.count();
    if (count == 0) {
        stopPlayback();
        return;
    }
    if (m_nextEvent < 0 || m_nextEvent >= count)
        m_nextEvent = 0;
    const PhraseEvent& e = phrase.events[static_cast<std::size_t>(m_nextEvent)];
    double now = static_cast<double>(frameOffset) * m_beatsPerFrame + m_phrasePos;
    const float te = e.time
        + m_swingDepth.load(std::memory_order_relaxed)
            * ZqMidiPartArp::getSwing(e.time, m_swingUnit.load(std::memory_order_relaxed));
    // The event belongs to the next pass when the index came round to the
    // start again (so a phrase whose events share one time never plays them
    // all in one frame), or when it lies behind now by more than a frame;
    // one at the time just played (a chord, a controller with its note, a
    // frame's rounding) is due at once.
    if (m_wrapped || now > static_cast<double>(te) + m_beatsPerFrame) {
        m_phrasePos -= static_cast<double>(phrase.length);
        now -= static_cast<double>(phrase.length);
    }
    m_wrapped = false;
    // The ring counts waits from the block start; a hair above the exact
    // frame keeps an event on it despite the summed block lengths' rounding.
    const double frames = (static_cast<double>(te) - now) * m_framesPerBeat + 1e-6;
    const auto wait = static_cast<std::int32_t>(
        std::clamp(static_cast<double>(frameOffset) + std::trunc(frames), 0.0, 2147483647.0));
    unsigned char record[kEventBytes] = {};
    switch (e.kind()) {
    case ZqNoteOn::kStatus:
    case 0x80:
        // One copy per transposing key; notes pushed outside 0..127 are dropped.
        for (int i = 0; i < m_transposeKeys.count(); ++i) {
            const int key = m_transposeKeys.at(i);
            const int note = e.record[1] + key - kTransposeBase;
            if (note < 0 || note > 127)
                continue;
            std::memset(record, 0, sizeof record);
            if (e.kind() == ZqNoteOn::kStatus) {
                std::memcpy(record, e.record, ZqNoteOn::kBytes);
                record[1] = static_cast<unsigned char>(note);
                putInt(record + 32, wait);
                putInt(record + 36, key);
                addEventToBuffer(record, recordLength(ZqNoteOn::kStatus));
            } else {
                record[0] = 0x80;
                record[1] = 0x80;
                record[2] = static_cast<unsigned char>(note);
                record[3] = e.record[2];
                putInt(record + 8, wait);
                putInt(record + 12, key);
                addEventToBuffer(record, recordLength(0x80));
            }
        }
        break;
    case 0x30:
        std::memcpy(record, e.record, 12);
        putInt(record + 12, wait);
        putInt(record + 16, -1);
        addEventToBuffer(record, recordLength(0x30));
        break;
    case 0xB0:
        record[0] = 0x80;
        std::memcpy(record + 1, e.record, 3);
        putInt(record + 8, wait);
        putInt(record + 12, -1);
        addEventToBuffer(record, recordLength(0x80));
        break;
    default:
        m_unknownPending.fetch_add(1, std::memory_order_relaxed);
        m_unknownTotal.fetch_add(1, std::memory_order_relaxed);
        break;
    }
    m_nextEvent = (m_nextEvent + 1) % count;
    m_wrapped = m_nextEvent == 0;
}

void PhrasePlayer::processEvent(int frameOffset) noexcept
{
    unsigned char slot[kEventBytes];
    std::memcpy(slot, slotAt(0), kEventBytes);
    m_readIndex = (m_readIndex + 1) & (kEvents - 1);
    --m_eventCount;
    if (slot[0] == ZqNoteOn::kStatus) {
        const int note = slot[1] & 0x7F;
        m_soundingNotes.noteOn(note);
        m_noteOwner[static_cast<std::size_t>(note)] = tagOf(slot);
        std::memset(slot + ZqNoteOn::kBytes, 0, kEventBytes - ZqNoteOn::kBytes);
        (void)ZqMidiPart::midiMessage(slot, recordLength(ZqNoteOn::kStatus));
    } else if (slot[0] == 0x80) {
        (void)ZqMidiPart::midiMessage(slot + 1, 3);
        if (slot[1] == 0x80)
            m_soundingNotes.noteOff(slot[2]);
    } else if (slot[0] == 0x30) {
        const float bend = std::clamp(floatAt(m_lastPitch + 4) + floatAt(slot + 4), -1.0f, 1.0f);
        unsigned char pitch[kPitchBytes] = {};
        pitch[0] = 0x30;
        pitch[1] = m_lastPitch[1];
        pitch[2] = m_lastPitch[2];
        std::memcpy(pitch + 4, &bend, sizeof bend);
        std::memcpy(pitch + 8, m_lastPitch + 8, 4);
        (void)ZqMidiPart::midiMessage(pitch, kPitchBytes);
    }
    if (m_eventCount == 0 && m_playing)
        addNextEvent(frameOffset);
}

void PhrasePlayer::stopPlayback() noexcept
{
    m_playing = false;
    bufferCommand(0, 0);
    const unsigned char allNotesOff[3] = { 0xB0, 0x7B, 0x00 };
    (void)ZqMidiPart::midiMessage(allNotesOff, 3);
    m_soundingNotes.allNotesOff();
    m_noteOwner.fill(-1);
    // The children go back to the bend of the part's input.
    unsigned char pitch[kPitchBytes] = {};
    std::memcpy(pitch, m_lastPitch, sizeof m_lastPitch);
    pitch[0] = 0x30;
    (void)ZqMidiPart::midiMessage(pitch, kPitchBytes);
}

void PhrasePlayer::chokeNotes(int key) noexcept
{
    bufferCommand(1, key);
    for (int i = m_soundingNotes.count() - 1; i >= 0; --i) {
        const int note = m_soundingNotes.at(i);
        if (note < 0 || m_noteOwner[static_cast<std::size_t>(note)] != key)
            continue;
        const unsigned char off[3] = { 0x80, static_cast<unsigned char>(note), 0x00 };
        (void)ZqMidiPart::midiMessage(off, 3);
        m_soundingNotes.noteOff(note);
        m_noteOwner[static_cast<std::size_t>(note)] = -1;
    }
}
