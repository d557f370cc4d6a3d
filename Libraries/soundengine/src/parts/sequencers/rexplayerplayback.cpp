// The loop-slice player's audio-thread half: the stream copies, the synced
// position, one scheduled slice record at a time, due records sent to the
// slice sampler, the loop and slice keys, and the block preamble that takes
// the editor's changes and carries out its requests. Nothing here
// allocates, waits on a lock or logs.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/sequencers/rexplayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// A due time a hair below a whole frame still lands on that frame, so block
// splits never move a record by one frame through rounding.
constexpr double kFrameEpsilon = 1e-6;
constexpr double kMaxWaitFrames = 1e9;

} // namespace

// --- stream copies --------------------------------------------------------------------------------

void RexPlayer::refreshRates(const qkStreamInfo& info) noexcept
{
    m_speedFactor = m_speedSetting.load(std::memory_order_relaxed);
    if (info.getSampleRate() > 0.0f)
        m_sampleRate = info.getSampleRate();
    const double fpb = info.getFramesPerBeat();
    const double bpf = info.getBeatsPerFrame();
    if (std::isfinite(fpb) && fpb > 0.0 && std::isfinite(bpf) && bpf > 0.0) {
        m_framesPerBeat = fpb / m_speedFactor;
        m_beatsPerFrame = bpf * m_speedFactor;
    }
    m_beatsPerBar = foldBeatsPerBar(info.getBeatsPerBar());
    m_barPublished.store(m_beatsPerBar, std::memory_order_relaxed);
}

void RexPlayer::reset(qkStreamInfo* streamInfo)
{
    ZqMidiPartArp::reset(streamInfo);
    for (long i = 0; i < kNumPublicParameters; ++i)
        setParameter(i, getParameter(i));
    if (const qkStreamInfo* info = getStreamInfo())
        refreshRates(*info);
    takeEdits();
    m_realignRequested.store(false, std::memory_order_relaxed);
    m_latchOffRequested.store(false, std::memory_order_relaxed);
    stopPlayback();
}

void RexPlayer::resync(long flags, double jump)
{
    const double oldBeatsPerFrame = m_beatsPerFrame;
    const qkStreamInfo* info = getStreamInfo();
    if (info && info->getBeatsPerMinute() > 0.0 && info->getBeatsPerFrame() > 0.0)
        refreshRates(*info);
    if (flags & kResyncStopped) {
        m_transportRunning = false;
        stopPlayback();
    } else if (flags & kResyncRunning) {
        m_transportRunning = true;
    }
    if (jump > 0.01 || jump < -0.01) {
        m_position = getSyncedPosition(false);
        resyncPlayback(m_position);
    } else if (m_beatsPerFrame != oldBeatsPerFrame) {
        resyncPlayback(m_position);
    }
}

// --- positions and scheduling ---------------------------------------------------------------------

double RexPlayer::getSyncedPosition(bool restart) const noexcept
{
    const qkStreamInfo* info = getStreamInfo();
    if (m_transportRunning && m_hostSync.load(std::memory_order_relaxed) == 1 && info) {
        double p = std::fmod(info->getCurrentBeat(), static_cast<double>(m_beatsPerBar));
        if (!std::isfinite(p))
            p = 0.0;
        if (p > m_liveLoopLength)
            p -= m_liveLoopLength;
        return p;
    }
    return restart ? 0.0 : m_position;
}

void RexPlayer::resyncPlayback(double p) noexcept
{
    const Phrase& v = livePhrase();
    if (v.count <= 0) {
        stopPlayback();
        return;
    }
    const double length = m_liveLoopLength;
    if (!(length > 0.0)) {
        // A loop without length would never fold: it does not play.
        if (!m_noLengthLogged)
            m_noLengthReported.store(true, std::memory_order_relaxed);
        m_noLengthLogged = true;
        stopPlayback();
        return;
    }
    m_noLengthLogged = false;
    const unsigned char empty[3] = { 0x70, 0x00, 0x00 };
    (void)ZqMidiPartArp::midiMessage(empty, 3);
    // Wrapped into 0..length in one bounded step each way.
    if (!std::isfinite(p))
        p = 0.0;
    if (p < 0.0) {
        p = std::fmod(p, length);
        if (p < 0.0)
            p += length;
    } else if (p > length) {
        p = std::fmod(p, length);
        if (p == 0.0)
            p = length;
    }
    m_position = p;
    const float hqGrid = m_hqGrid.load(std::memory_order_relaxed);
    const float hqDepth = m_hqDepth.load(std::memory_order_relaxed);
    int found = -1;
    const int n = std::min(m_liveNumEvents, static_cast<int>(v.count));
    for (int i = 0; i < n; ++i) {
        const float e = v.events[static_cast<std::size_t>(i)].position;
        const double q = e + getHQ(e, hqGrid, nullptr) * hqDepth;
        if (q > m_position - 0.001) {
            found = i;
            break;
        }
    }
    if (found >= 0) {
        m_nextEvent = found;
    } else {
        m_position -= length;
        m_nextEvent = 0;
    }
    addNextEvent();
}

void RexPlayer::addNextEvent() noexcept
{
    if (!playing())
        return;
    const Phrase& v = livePhrase();
    if (v.count <= 0) {
        stopPlayback();
        return;
    }
    const int n = std::min(m_liveNumEvents, static_cast<int>(v.count));
    if (n <= 0 || m_nextEvent < 0 || m_nextEvent >= n)
        return;
    m_pendingEvent = m_nextEvent;
    const PhraseEvent& e = v.events[static_cast<std::size_t>(m_pendingEvent)];
    float t = e.position;
    t += getSwing(t, m_swingGrid.load(std::memory_order_relaxed)) * m_swingDepth.load(std::memory_order_relaxed);
    t += getHQ(t, m_hqGrid.load(std::memory_order_relaxed), nullptr) * m_hqDepth.load(std::memory_order_relaxed);
    const double frames = std::clamp((t - m_position) * m_framesPerBeat + kFrameEpsilon, 0.0, kMaxWaitFrames);
    const auto wait = static_cast<std::int32_t>(frames);
    if (e.type == 0x10) {
        unsigned char* record = m_record.data();
        std::memset(record, 0, m_record.size());
        std::memcpy(record, &e, 32);
        record[2] = m_lastVelocity;
        const float pitch = m_transpose * m_keytrack.load(std::memory_order_relaxed);
        const float level = 1.0f;
        std::memcpy(record + 8, &pitch, 4);
        std::memcpy(record + 12, &level, 4);
        record[16] = 0;
        std::memset(record + 20, 0, 12);
        std::memcpy(record + 32, &wait, 4);
        (void)ZqMidiPartArp::midiMessage(record, 44);
    } else if (e.type == 0x80) {
        unsigned char step[16] = {};
        step[0] = 0x80;
        std::memcpy(step + 1, &e, 4);
        std::memcpy(step + 8, &wait, 4);
        (void)ZqMidiPartArp::midiMessage(step, 16);
    }
}

void RexPlayer::processEvent(int) noexcept
{
    const unsigned char* head = slotAt(0);
    const Phrase& v = livePhrase();
    const bool muted = m_pendingEvent >= 0 && m_pendingEvent < kMaxEvents
        && v.events[static_cast<std::size_t>(m_pendingEvent)].muted();
    // A slice note past the keyboard (an edited slice number) is dropped.
    if (!muted && head[0] == 0x10 && head[1] <= 127) {
        if (m_soundingNote != kNoNote) {
            const unsigned char off[4] = { 0x80, static_cast<unsigned char>(m_soundingNote), 0, 0 };
            sendToChildren(off, 3);
        }
        unsigned char record[44];
        std::memcpy(record, head, sizeof record);
        std::memset(record + 32, 0, 4); // the wait stays with the ring
        m_soundingNote = record[1];
        sendToChildren(record, 44);
    }
    m_readIndex = (m_readIndex + 1) & (kEvents - 1);
    --m_eventCount;
    if (m_eventCount == 0 && playing()) {
        // A phrase whose events cannot keep apart (a broken block, a pass in
        // less than a block) never holds the audio thread: past a bound of
        // events in one block the loop stops and idle says why.
        if (++m_eventsThisBlock > kMaxEventsPerBlock) {
            m_runawayReported.store(true, std::memory_order_relaxed);
            stopPlayback();
            return;
        }
        const int n = std::min(m_liveNumEvents, static_cast<int>(v.count));
        m_nextEvent += 1;
        if (m_nextEvent >= n) {
            m_nextEvent = 0;
            // A pass in time order has played once its last event has: it
            // wraps even when the block's start lies before event 0 (a pass
            // inside one block would otherwise replay on one frame for ever).
            const bool inOrder = n > 0 && v.events[static_cast<std::size_t>(n - 1)].position >= v.events[0].position;
            if (n == 1 || inOrder || (n > 0 && m_position > v.events[0].position))
                m_position -= m_liveLoopLength;
        }
        addNextEvent();
    }
}

// --- the block ------------------------------------------------------------------------------------

void RexPlayer::takeEdits() noexcept
{
    if (m_editDirty.load(std::memory_order_acquire) == 0)
        return;
    // An editor in the middle of a change keeps it for a later block.
    std::unique_lock<std::recursive_mutex> lock(m_editMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    const std::uint32_t edited = m_editDirty.exchange(0, std::memory_order_acq_rel);
    for (std::size_t v = 0; v < static_cast<std::size_t>(kVariations); ++v) {
        if (edited & (1u << v))
            m_live[v] = m_phrases[v];
    }
    if (edited & (1u << kVariations)) {
        m_liveVariation = m_curVariation;
        m_liveNumEvents = m_numEvents;
        m_liveLoopLength = m_loopLength;
    }
}

void RexPlayer::prerender() noexcept
{
    takeEdits();
    if (m_speedSetting.load(std::memory_order_relaxed) != m_speedFactor) {
        if (const qkStreamInfo* info = getStreamInfo())
            refreshRates(*info);
    }
    if (m_stopCommandRequested.exchange(false, std::memory_order_acq_rel)) {
        // With loop keys held the loop plays on until they are let go, Latch or not.
        if (m_heldKeys.count() > 0)
            m_pendingStop.store(true, std::memory_order_relaxed);
        else
            stopPlayback();
    }
    if (m_latchOffRequested.exchange(false, std::memory_order_acq_rel) && playing() && m_heldKeys.count() == 0)
        stopPlayback();
    if (m_realignRequested.exchange(false, std::memory_order_acq_rel))
        resyncPlayback(m_position);
    const int audition = m_auditionNote.exchange(-1, std::memory_order_acq_rel);
    if (audition >= 0)
        sendSlice(audition, 100, 1);
}

void RexPlayer::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    prerender();
    m_eventsThisBlock = 0;
    ZqMidiPartArp::render(inputs, outputs, frames, flags, offset);
    m_position += static_cast<double>(frames) * m_beatsPerFrame;
    m_positionPublished.store(static_cast<float>(m_position), std::memory_order_relaxed);
    m_soundingPublished.store((m_pendingEvent > 0 ? m_pendingEvent : m_liveNumEvents) - 1, std::memory_order_relaxed);
}

void RexPlayer::stopPlayback() noexcept
{
    m_playing.store(false, std::memory_order_release);
    const unsigned char empty[3] = { 0x70, 0x00, 0x00 };
    (void)ZqMidiPartArp::midiMessage(empty, 3);
    const unsigned char allOff[4] = { 0xB0, 0x7B, 0x00, 0x00 };
    sendToChildren(allOff, 3);
    m_soundingNote = kNoNote;
    unsigned char pitch[20] = {};
    pitch[0] = 0x30;
    pitch[1] = m_pitchRecord[1];
    pitch[2] = m_pitchRecord[2];
    std::memcpy(pitch + 4, m_pitchRecord.data() + 4, 8);
    sendToChildren(pitch, 20);
}

// --- MIDI input -----------------------------------------------------------------------------------

bool RexPlayer::midi(const qkMidiMessage& message)
{
    return midiMessage(message.data(), 3);
}

bool RexPlayer::midiMessage(const unsigned char* message, int length) noexcept
{
    if (!message || length <= 0)
        return true;
    const int status = message[0];
    const int kind = status & 0xF0;
    if (kind == 0x30) {
        m_pitchRecord.fill(0);
        std::memcpy(m_pitchRecord.data(), message, static_cast<std::size_t>(std::min(length, 12)));
        return ZqMidiPart::midiMessage(message, length);
    }
    if ((kind == 0x10 || kind == 0x90 || kind == 0x80) && length >= 3) {
        // A key may start the loop before the next block: playback takes the edits first.
        takeEdits();
        const int note = message[1];
        if (note > 127)
            return true; // no such key: dropped
        if (kind == 0x80 || message[2] == 0) {
            noteOff(note);
            return true;
        }
        const int offset = status == 0x10 && length > 4 ? message[4] : 0;
        noteOn(status, note, message[2], offset);
        return true;
    }
    return ZqMidiPart::midiMessage(message, length);
}

void RexPlayer::noteOn(int, int note, int velocity, int offset) noexcept
{
    m_noteOffsets[static_cast<std::size_t>(note)] = static_cast<std::int8_t>(offset);
    const int key = (note + offset) & 0xFF;
    if (key > 127)
        return; // a transposition past the keyboard: dropped
    const int split = m_splitNote.load(std::memory_order_relaxed);
    const Phrase& v = livePhrase();
    if (key >= split) {
        m_heldKeys.noteOn(key);
        m_lastVelocity = static_cast<unsigned char>(velocity);
        m_transpose = static_cast<float>(key - kSliceNoteBase - split);
        if (playing() && !m_retrigger.load(std::memory_order_relaxed))
            return;
        if (v.count <= 0)
            return;
        m_playing.store(true, std::memory_order_release);
        m_nextEvent = 0;
        m_position = getSyncedPosition(true);
        resyncPlayback(m_position);
        return;
    }
    if (key >= kSliceNoteBase && key - kSliceNoteBase < v.count)
        sendSlice(key, velocity, 0);
}

void RexPlayer::noteOff(int note) noexcept
{
    const int key = (note + m_noteOffsets[static_cast<std::size_t>(note)]) & 0xFF;
    if (key > 127)
        return;
    const int split = m_splitNote.load(std::memory_order_relaxed);
    if (key < split) {
        if (key >= kSliceNoteBase && key - kSliceNoteBase < livePhrase().count) {
            const unsigned char off[4] = { 0x80, static_cast<unsigned char>(key), 0, 0 };
            sendToChildren(off, 3);
        }
        return;
    }
    m_heldKeys.noteOff(key);
    if (m_heldKeys.count() > 0)
        return;
    if (m_latch.load(std::memory_order_relaxed) && !m_pendingStop.load(std::memory_order_relaxed))
        return;
    stopPlayback();
}

void RexPlayer::sendSlice(int note, int velocity, int flag) noexcept
{
    if (note < 0 || note > 127)
        return;
    unsigned char record[44] = {};
    record[0] = 0x10;
    record[1] = static_cast<unsigned char>(note);
    record[2] = static_cast<unsigned char>(velocity);
    const float level = 1.0f;
    std::memcpy(record + 12, &level, 4);
    record[16] = static_cast<unsigned char>(flag);
    sendToChildren(record, 44);
}

void RexPlayer::sendToChildren(const unsigned char* message, int length) noexcept
{
    (void)ZqMidiPart::midiMessage(message, length);
}
