// The slice sequencer's audio-thread half: the stream copies, the synced
// position, one queued record at a time, due records turned into slice
// triggers, the variation and trigger keys and the block preamble that
// serves the editor's requests. Nothing here allocates, locks or logs
// (beyond the part's lock-free ring).
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/sequencers/slicesequencer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// A due time a hair below a whole frame still lands on that frame, so block
// splits never move a record by one frame through rounding.
constexpr double kFrameEpsilon = 1e-6;

constexpr float kLaidBack[17]
    = { 0.4f, 0.3f, 0.15f, 0.25f, 0.3f, 0.2f, 0.0f, 0.2f, 0.4f, 0.3f, 0.15f, 0.25f, 0.3f, 0.2f, 0.0f, 0.2f, 0.4f };
constexpr float kAhead[17]
    = { 0.4f, 0.35f, 0.1f, 0.3f, 0.3f, 0.3f, 0.2f, 0.3f, 0.2f, 0.3f, 0.1f, 0.3f, 0.3f, 0.35f, 0.2f, 0.3f, 0.4f };

std::int32_t readInt(const unsigned char* at) noexcept
{
    std::int32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// fmod into [0, m) for m > 0.
double wrapInto(double x, double m) noexcept
{
    const double r = std::fmod(x, m);
    return r < 0.0 ? r + m : r;
}

// Linear interpolation over a 16-entry table per bar (sixteenths); `wrap` reads entry 0 after 15.
float interpolate(const float* table, double position, double beatsPerBar, bool wrap) noexcept
{
    const double x = std::fmod(wrapInto(position, beatsPerBar) * 4.0, 16.0);
    const int i = std::clamp(static_cast<int>(x), 0, 15);
    const auto f = static_cast<float>(x - i);
    const float next = wrap ? table[(i + 1) % 16] : table[i + 1];
    return (1.0f - f) * table[i] + f * next;
}

} // namespace

// --- stream copies --------------------------------------------------------------------------------

void SliceSequencer::refreshRates(const qkStreamInfo& info) noexcept
{
    m_speedFactor = m_speedSetting.load(std::memory_order_relaxed);
    const double rate = info.getSampleRate();
    if (rate > 0.0) {
        m_sampleRate = rate;
        m_secondsPerFrame = static_cast<float>(1.0 / rate);
    }
    const double fpb = info.getFramesPerBeat();
    const double bpf = info.getBeatsPerFrame();
    if (std::isfinite(fpb) && fpb > 0.0 && bpf > 0.0) {
        m_framesPerBeat = fpb / m_speedFactor;
        m_beatsPerFrame = bpf * m_speedFactor;
    }
    double bar = info.getBeatsPerBar();
    if (!(bar > 0.0) || !std::isfinite(bar))
        bar = 4.0;
    while (bar > 7.0)
        bar *= 0.5;
    while (bar < 2.0)
        bar *= 2.0;
    m_beatsPerBar = static_cast<float>(bar);
    m_barPublished.store(m_beatsPerBar, std::memory_order_relaxed);
    m_framesPerBeatPublished.store(m_framesPerBeat, std::memory_order_relaxed);
}

void SliceSequencer::reset(qkStreamInfo* streamInfo)
{
    ZqMidiPartArp::reset(streamInfo);
    for (long index = 0; index < kNumParameters; ++index) {
        if (index != 9 && index != 10)
            setParameter(index, getParameter(index));
    }
    if (const qkStreamInfo* info = getStreamInfo())
        refreshRates(*info);
    exchangeVariations();
    stopPlayback();
}

void SliceSequencer::resync(long flags, double jump)
{
    const qkStreamInfo* info = getStreamInfo();
    if (info && info->getBeatsPerMinute() > 0.0 && info->getBeatsPerFrame() > 0.0)
        refreshRates(*info);
    if (flags & kResyncStopped) {
        m_latchHold.store(false);
        stopPlayback();
    }
    if (m_resyncGuard || !playing() || (!(flags & kResyncRunning) && std::fabs(jump) <= 0.01))
        return;
    m_playPosition = getSyncedPosition(false, false);
    resyncPlayback();
}

// --- positions ------------------------------------------------------------------------------------

double SliceSequencer::songPosition() const noexcept
{
    const qkStreamInfo* info = getStreamInfo();
    return info ? (info->getCurrentBeat() - info->getReferenceBeat()) * m_speedFactor : 0.0;
}

double SliceSequencer::getSyncedPosition(bool fromStart, bool keepPosition) const noexcept
{
    if (keepPosition)
        return fromStart ? 0.0 : m_playPosition;
    const SlicePhrase& v = m_live[clampVariation(playingVariation())];
    const double start = v.loopStart;
    const double length = static_cast<double>(v.loopEnd) - v.loopStart;
    const double bar = m_beatsPerBar;
    const double d = songPosition();
    switch (m_syncMode.load(std::memory_order_relaxed)) {
    case kSyncBar: {
        const double period = (!(length >= bar) || length > 16.0) ? bar : length;
        const double p = wrapInto(d, period) + start;
        return p > period - 0.02 ? p - period : p;
    }
    case kSyncBeat:
        if (fromStart) {
            const double p = wrapInto(d, bar) + start;
            return p > bar - 0.02 ? p - bar : p;
        }
        return std::trunc(m_playPosition / bar) * bar + wrapInto(d, bar);
    case kSyncSixteenth:
        if (fromStart) {
            const double p = wrapInto(d, 1.0) + start;
            return p > 0.98 ? p - 1.0 : p;
        }
        return std::trunc(m_playPosition) + wrapInto(d, 1.0);
    default:
        return fromStart ? start : m_playPosition;
    }
}

double SliceSequencer::quantise(double p) const noexcept
{
    return p
        + static_cast<double>(getHQ(static_cast<float>(p), m_hqGrid.load(std::memory_order_relaxed), nullptr))
        * m_hqDepth.load(std::memory_order_relaxed);
}

float SliceSequencer::grooveAt(double p, ZqRandom& random) const noexcept
{
    const int mode = m_grooveMode.load(std::memory_order_relaxed);
    switch (mode) {
    case kGrooveMaster: {
        long size = 0;
        const char* table = m_patch ? m_patch->getData(qkFourCC("mgrv"), size) : nullptr;
        if (!table || size != 64)
            return 0.0f;
        float entries[16];
        std::memcpy(entries, table, sizeof entries);
        return interpolate(entries, p, m_beatsPerBar, true);
    }
    case 1:
    case 2:
    case 3:
    case 4:
        return getSwing(static_cast<float>(p), m_swingGrid.load(std::memory_order_relaxed));
    case kGrooveLaidBack:
        return interpolate(kLaidBack, p, m_beatsPerBar, false) * 0.2f;
    case kGrooveAhead:
        return interpolate(kAhead, p, m_beatsPerBar, false) * 0.2f;
    default:
        return random.unipolarRandom() * 0.05f;
    }
}

float SliceSequencer::getAccent(double p) const noexcept
{
    long size = 0;
    const char* table = m_patch ? m_patch->getData(qkFourCC("acnt"), size) : nullptr;
    if (!table || size != 64)
        return 1.0f;
    float entries[16];
    std::memcpy(entries, table, sizeof entries);
    return interpolate(entries, p, 4.0, true);
}

// --- scheduling -----------------------------------------------------------------------------------

void SliceSequencer::resyncPlayback() noexcept
{
    if (!playing())
        return;
    const int vi = playingVariation();
    const SlicePhrase& v = m_live[clampVariation(vi)];
    if (v.numEvents <= 0) {
        stopPlayback();
        return;
    }
    if (!loopHasLength(v)) {
        if (!m_badLoopReported)
            log(2, vi, 0);
        m_badLoopReported = true;
        stopPlayback();
        return;
    }
    m_badLoopReported = false;
    const unsigned char empty[3] = { 0x70, 0x00, 0x00 };
    (void)ZqMidiPartArp::midiMessage(empty, 3);
    const double start = v.loopStart;
    const double end = v.loopEnd;
    const double length = end - start;
    // Folded in one step each way: bounded whatever the position.
    if (m_playPosition < start - 0.02)
        m_playPosition += std::ceil((start - 0.02 - m_playPosition) / length) * length;
    if (m_playPosition >= end)
        m_playPosition -= (std::floor((m_playPosition - end) / length) + 1.0) * length;
    m_nextEvent = -1;
    for (int i = 0; i < v.numEvents; ++i) {
        const double q = quantise(v.events[static_cast<std::size_t>(i)].position);
        if (q > m_playPosition - 0.02 && q < end) {
            m_nextEvent = i;
            break;
        }
    }
    if (m_nextEvent < 0 && m_playPosition >= 0.0) {
        m_nextEvent = m_startEvent[clampVariation(vi)];
        if (m_nextEvent != -1)
            m_playPosition -= length;
    }
    addNextEvent();
}

void SliceSequencer::addNextEvent() noexcept
{
    if (!playing())
        return;
    const int vi = playingVariation();
    const SlicePhrase& v = m_live[clampVariation(vi)];
    if (v.numEvents <= 0) {
        stopPlayback();
        return;
    }
    if (m_nextEvent < 0 || m_nextEvent >= v.numEvents) {
        m_waitingForWrap = true;
        return;
    }
    m_waitingForWrap = false;
    m_scheduledEvent = m_nextEvent;
    double t = quantise(v.events[static_cast<std::size_t>(m_nextEvent)].position);
    t += static_cast<double>(getGroove(t)) * m_grooveDepth.load(std::memory_order_relaxed);
    const double frames = (t - m_playPosition) * m_framesPerBeat + kFrameEpsilon;
    const std::int32_t wait = frames > 0.0 ? static_cast<std::int32_t>(std::min(frames, 1e9)) : 0;
    const int accent = std::clamp(static_cast<int>(getAccent(m_playPosition) * 127.0f), 0, 127);
    unsigned char* record = m_eventRecord.data();
    record[1] = 0;
    record[2] = static_cast<unsigned char>(accent);
    const std::int32_t index = m_nextEvent;
    const std::int32_t variation = vi;
    std::memcpy(record + 32, &wait, 4);
    std::memcpy(record + 36, &index, 4);
    std::memcpy(record + 40, &variation, 4);
    (void)ZqMidiPartArp::midiMessage(record, 44);
}

void SliceSequencer::processEvent(int frameOffset) noexcept
{
    m_soundingEvent = m_scheduledEvent;
    const unsigned char* slot = eventSlot(readIndex());
    const int vi = playingVariation();
    const SlicePhrase& v = m_live[clampVariation(vi)];
    if (slot[0] == 0x10 && recording() && m_eraseHeld) {
        // The erase key: the due event leaves the edit variation; the resync empties the ring.
        removeEvent(m_editVariation.load(std::memory_order_relaxed), readInt(slot + 36));
        resyncPlayback();
        return;
    }
    if (slot[0] == 0x10) {
        const int e = readInt(slot + 36);
        const int recordVariation = readInt(slot + 40);
        const SlicePhrase& rv = m_live[clampVariation(recordVariation)];
        if (e >= 0 && e < rv.numEvents && !rv.events[static_cast<std::size_t>(e)].muted()) {
            const SliceEvent& event = rv.events[static_cast<std::size_t>(e)];
            const int note = kSliceNoteBase + std::clamp(event.slice, 0, kMaxEvents - 1);
            const float level = std::isfinite(event.level) ? std::clamp(event.level, 0.0f, 1.0f) : 0.0f;
            const int velocity = std::clamp(static_cast<int>(static_cast<float>(slot[2]) * level), 0, 127);
            if (velocity == 0) {
                sendNoteOff(note);
            } else {
                float pitch = std::isfinite(event.pitch) ? std::trunc(event.pitch * 24.0f + 0.5f) : 0.0f;
                if (m_noteRange.load(std::memory_order_relaxed) == kTransposeLoop)
                    pitch += static_cast<float>(m_transpose);
                float reverse = 0.0f;
                if (event.reversed()) {
                    const double n = e + 1 < rv.numEvents ? rv.events[static_cast<std::size_t>(e + 1)].position
                                                          : static_cast<double>(rv.events[0].position) + rv.loopEnd;
                    double t = n + static_cast<double>(getGroove(n)) * m_grooveDepth.load(std::memory_order_relaxed);
                    t = quantise(t);
                    reverse = static_cast<float>(t - (m_playPosition + frameOffset * m_beatsPerFrame));
                }
                unsigned char* trigger = m_triggerRecord.data();
                trigger[1] = static_cast<unsigned char>(note);
                trigger[2] = static_cast<unsigned char>(velocity);
                const float pan = (event.pan + 1.0f) * 0.5f;
                std::memcpy(trigger + 8, &pitch, 4);
                std::memcpy(trigger + 32, &pan, 4);
                std::memcpy(trigger + 36, &event.filter, 4);
                std::memcpy(trigger + 40, &event.decay, 4);
                std::memcpy(trigger + 44, &reverse, 4);
                const int result = m_doubleTrigger.newTriggerEvent(
                    static_cast<float>(frameOffset) * m_secondsPerFrame, e, note, nullptr);
                if (result == DoubleTriggerHandler::NewTrigger) {
                    sendToChildren(trigger, 52);
                } else if (result == DoubleTriggerHandler::OtherValueRepeat) {
                    sendNoteOff(note);
                    sendToChildren(trigger, 52);
                } else {
                    log(1, recordVariation, e);
                }
            }
        }
    }
    m_readIndex = (m_readIndex + 1) & (kEvents - 1);
    --m_eventCount;
    if (playing()) {
        m_nextEvent += 1;
        if (m_nextEvent >= v.numEvents || v.events[static_cast<std::size_t>(m_nextEvent)].position >= v.loopEnd) {
            m_playPosition -= static_cast<double>(v.loopEnd) - v.loopStart;
            m_nextEvent = m_startEvent[clampVariation(vi)];
        }
        addNextEvent();
        m_crevFlag.store(true, std::memory_order_relaxed);
    }
}

// --- the block ------------------------------------------------------------------------------------

void SliceSequencer::exchangeVariations() noexcept
{
    if (m_editDirty.load(std::memory_order_acquire) == 0 && m_liveDirty == 0)
        return;
    // An editor in the middle of a change keeps it for a later block.
    std::unique_lock<std::recursive_mutex> lock(m_editMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    const std::uint32_t edited = m_editDirty.exchange(0, std::memory_order_acq_rel);
    for (std::size_t v = 0; v < static_cast<std::size_t>(kVariations); ++v) {
        if (edited & (1u << v)) {
            m_live[v] = m_variations[v];
            recalcStartEnd(m_live[v], m_startEvent[v], m_endEvent[v]);
        } else if (m_liveDirty & (1u << v)) {
            m_variations[v] = m_live[v]; // an edit of the same variation wins
        }
    }
    m_liveDirty = 0;
    lock.unlock();
    if (playing() && (edited & (1u << clampVariation(playingVariation()))))
        resyncPlayback();
}

void SliceSequencer::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    exchangeVariations();
    const int request = m_prerenderRequest.exchange(-1, std::memory_order_acq_rel);
    if (request >= 0)
        prerender(request != 0);
    prerender(false);
    ZqMidiPartArp::render(inputs, outputs, frames, flags, offset);
    if (playing()) {
        if (m_transportShown != 1) {
            m_transportShown = 1;
            m_transportShownWords[1].store(1, std::memory_order_relaxed);
            m_tranFlag.store(true, std::memory_order_relaxed);
        }
        m_playPosition += frames * m_beatsPerFrame;
        const SlicePhrase& v = m_live[clampVariation(playingVariation())];
        if (m_waitingForWrap && m_playPosition >= v.loopEnd && loopHasLength(v)) {
            m_playPosition -= static_cast<double>(v.loopEnd) - v.loopStart;
            // The wrap puts the loop's first event in reach again.
            m_nextEvent = m_startEvent[clampVariation(playingVariation())];
            addNextEvent();
        }
        m_positionShown.store(static_cast<float>(m_playPosition - v.loopStart), std::memory_order_relaxed);
        m_playPositionPublished.store(m_playPosition, std::memory_order_relaxed);
        m_soundingPublished.store(m_soundingEvent, std::memory_order_relaxed);
        m_beatPublished.store(static_cast<int>(std::fmod(m_playPosition + 4.0, 4.0)), std::memory_order_relaxed);
    } else if (m_transportShown != 0) {
        m_transportShown = 0;
        m_transportShownWords[1].store(0, std::memory_order_relaxed);
        m_tranFlag.store(true, std::memory_order_relaxed);
    }
    m_doubleTrigger.timePassesBy(static_cast<float>(frames) * m_secondsPerFrame);
}

void SliceSequencer::prerender(bool reset) noexcept
{
    if (reset) {
        if (playing() || m_stopRequested.load(std::memory_order_acquire))
            stopPlayback();
        m_pendingNoteOn.store(-1);
        m_pendingNoteOff.store(-1);
        m_resyncRequested.store(false);
        if (m_latchHold.exchange(false))
            recalcLatchState();
        return;
    }
    if (m_noteRangeRequest.exchange(false, std::memory_order_acq_rel))
        noteRangeChanged();
    if (m_zqzzRequested.exchange(false, std::memory_order_acq_rel)) {
        // With keys held, their release stops a later run even with Latch on.
        if (m_heldNotes.count() > 0)
            m_zqzzRelease.store(true, std::memory_order_release);
        stopPlayback();
    }
    if (playing() && m_resyncRequested.exchange(false, std::memory_order_acq_rel)) {
        resync(kResyncRunning, 0.0);
        resyncPlayback();
    }
    if (m_latchOffRequested.exchange(false, std::memory_order_acq_rel)) {
        m_latchHold.store(false);
        if (playing() && m_heldNotes.count() == 0)
            stopPlayback();
        recalcLatchState();
    }
    if (m_stopRequested.load(std::memory_order_acquire))
        stopPlayback();
    if (m_releaseAllRequested.exchange(false, std::memory_order_acq_rel))
        m_heldNotes.allNotesOff();
    const int press = m_pendingNoteOn.exchange(-1, std::memory_order_acq_rel);
    if (press >= 0 && press < kVariations && !recording()) {
        const unsigned char on[4] = { 0x90, static_cast<unsigned char>(kBaseKey + press), m_lastVelocity, 0 };
        m_replayingPress = true;
        midiControl(on, 3);
        m_replayingPress = false;
        m_lastTriggered = press;
    }
    const int release = m_pendingNoteOff.exchange(-1, std::memory_order_acq_rel);
    if (release == -2 && m_lastTriggered >= 0 && !recording()) {
        const unsigned char off[4] = { 0x80, static_cast<unsigned char>(kBaseKey + m_lastTriggered), 0, 0 };
        midiControl(off, 3);
    }
    if (const int asked = m_auditionRequest.exchange(-1, std::memory_order_acq_rel); asked >= 0)
        m_auditionSlice = asked;
    sendAudition();
}

// A Note Range change: only "Transp.Loop" keeps a transposition. "Play Slices"
// while only trigger keys hold an unlatched run hands the keys to the
// children from now on: the held keys are let go and the run stops.
void SliceSequencer::noteRangeChanged() noexcept
{
    const int range = m_noteRange.load(std::memory_order_relaxed);
    if (range != kTransposeLoop)
        m_transpose = 0;
    if (range != kPlaySlices || !playing() || m_latch.load() || m_latchHold.load() || m_heldNotes.count() == 0)
        return;
    for (int i = 0; i < m_heldNotes.count(); ++i) {
        if (m_heldNotes.at(i) < kBaseKey + 12)
            return; // a variation key holds it
    }
    m_heldNotes.allNotesOff();
    stopPlayback();
}

void SliceSequencer::sendAudition() noexcept
{
    if (m_auditionSlice < 0)
        return;
    const SliceEvent& e = defaultEvent();
    unsigned char* trigger = m_triggerRecord.data();
    trigger[1] = static_cast<unsigned char>(kSliceNoteBase + m_auditionSlice);
    trigger[2] = static_cast<unsigned char>(std::clamp(static_cast<int>(e.level * 127.0f), 1, 127));
    const float pitch = std::trunc(e.pitch * 24.0f + 0.5f);
    const float pan = (e.pan + 1.0f) * 0.5f;
    std::memcpy(trigger + 8, &pitch, 4);
    std::memcpy(trigger + 32, &pan, 4);
    std::memcpy(trigger + 36, &e.filter, 4);
    std::memcpy(trigger + 40, &e.decay, 4);
    sendToChildren(trigger, 52);
    m_auditionSlice = -1;
}

void SliceSequencer::sendToChildren(const unsigned char* message, int length) noexcept
{
    (void)ZqMidiPart::midiMessage(message, length);
}

void SliceSequencer::sendNoteOff(int note) noexcept
{
    const unsigned char off[4] = { 0x80, static_cast<unsigned char>(note), 0x80, 0x00 };
    sendToChildren(off, 3);
}

void SliceSequencer::tellHost(bool running) noexcept
{
    qkDSP_Parent* host = m_patch ? m_patch->getParent() : nullptr;
    if (!host)
        return;
    const unsigned char flag = running ? 1 : 0;
    m_resyncGuard = true;
    (void)host->setData(qkFourCC("play"), &flag, 1);
    m_resyncGuard = false;
}

void SliceSequencer::recalcLatchState() noexcept
{
    m_transportShownWords[3].store(m_latch.load() ? 2 : (m_latchHold.load() ? 1 : 0), std::memory_order_relaxed);
    m_tranFlag.store(true, std::memory_order_relaxed);
}

void SliceSequencer::stopPlayback() noexcept
{
    m_stopRequested.store(false, std::memory_order_release);
    if (m_playing.exchange(false, std::memory_order_acq_rel))
        tellHost(false);
    m_doubleTrigger.clear();
    const unsigned char empty[3] = { 0x70, 0x00, 0x00 };
    (void)ZqMidiPartArp::midiMessage(empty, 3);
    const unsigned char allOff[4] = { 0xB0, 0x7B, 0x00, 0x00 };
    sendToChildren(allOff, 3);
    m_crevFlag.store(true, std::memory_order_relaxed);
    m_soundingEvent = -1;
    m_waitingForWrap = false;
    m_transportShown = 0;
    m_transportShownWords[1].store(0, std::memory_order_relaxed);
    m_positionShown.store(-1.0f, std::memory_order_relaxed);
    recalcLatchState();
}

void SliceSequencer::startPlayback(bool notifyStart) noexcept
{
    m_playing.store(true, std::memory_order_release);
    tellHost(true);
    m_playPosition = getSyncedPosition(true, false);
    if (notifyStart && m_patch) {
        const float start = static_cast<float>(m_playPosition);
        (void)m_patch->setData(qkFourCC("strt"), &start, 4);
    }
}

// --- MIDI input -----------------------------------------------------------------------------------

bool SliceSequencer::midi(const qkMidiMessage& message)
{
    return midiMessage(message.data(), 3);
}

bool SliceSequencer::midiMessage(const unsigned char* message, int length) noexcept
{
    if (!message || length <= 0)
        return true;
    if (!m_partActive.load(std::memory_order_relaxed))
        return ZqMidiPart::midiMessage(message, length);
    // A key may start a variation before the next block: playback takes the edits first.
    exchangeVariations();
    midiControl(message, length);
    return true;
}

void SliceSequencer::midiControl(const unsigned char* message, int length) noexcept
{
    const int status = message[0] & 0xF0;
    const int note = message[1] & 0x7F;
    const int velocity = message[2] & 0x7F;
    if (status == 0x90 || status == 0x10) {
        const int offset = status == 0x10 && length > 4 ? static_cast<std::int8_t>(message[4]) : 0;
        if (velocity == 0)
            noteOff(note, message, length);
        else
            noteOn(message[0], note, velocity, offset, message, length);
        return;
    }
    if (status == 0x80) {
        noteOff(note, message, length);
        return;
    }
    if (status == 0xB0 && (note == 123 || note == 120))
        stopPlayback();
    sendToChildren(message, std::max(length, 3));
}

void SliceSequencer::noteOn(
    int status, int note, int velocity, int offset, const unsigned char* message, int length) noexcept
{
    if (note < kBaseKey)
        return;
    if (recording() && !m_replayingPress) {
        recordNote(note, velocity);
        return;
    }
    m_noteOffsets[static_cast<std::size_t>(note)] = static_cast<std::int8_t>(offset);
    const int n = (note + offset) & 0xFF;
    if (n < kBaseKey)
        return;
    if (n < kBaseKey + 12) {
        const int old = playingVariation();
        m_playingVariation.store(n - kBaseKey, std::memory_order_relaxed);
        m_editVariation.store(n - kBaseKey, std::memory_order_relaxed);
        if (old != n - kBaseKey)
            m_randomRunOpen.store(false, std::memory_order_relaxed);
        changeParameterByItself(kViewVari, static_cast<float>(n - kBaseKey) / 11.0f);
        m_pattFlag.store(true, std::memory_order_relaxed);
        if (!m_latchHold.load(std::memory_order_acquire))
            m_heldNotes.noteOn(n);
        m_lastVelocity = static_cast<unsigned char>(velocity);
        if (playing()) {
            if (old == playingVariation()) {
                m_stopRequested.store(false, std::memory_order_release);
                return;
            }
            m_playPosition = getSyncedPosition(false, status == 0x91);
        } else {
            startPlayback(true);
        }
        resyncPlayback();
        if (playing())
            m_stopRequested.store(false, std::memory_order_release);
        return;
    }
    if (m_noteRange.load(std::memory_order_relaxed) == kPlaySlices) {
        sendToChildren(message, std::max(length, 3));
        return;
    }
    m_heldNotes.noteOn(n);
    m_transpose = n - 24 - kBaseKey;
    if (playing()) {
        m_stopRequested.store(false, std::memory_order_release);
        return;
    }
    startPlayback(false);
    resyncPlayback();
    if (playing())
        m_stopRequested.store(false, std::memory_order_release);
}

void SliceSequencer::noteOff(int note, const unsigned char* message, int length) noexcept
{
    if (note < kBaseKey)
        return;
    if (recording() && !m_replayingPress) {
        recordNote(note, 0);
        return;
    }
    const int n = (note + m_noteOffsets[static_cast<std::size_t>(note)]) & 0xFF;
    if (n < kBaseKey)
        return;
    if (n >= kBaseKey + 12 && m_noteRange.load(std::memory_order_relaxed) == kPlaySlices) {
        sendToChildren(message, std::max(length, 3));
        return;
    }
    m_heldNotes.noteOff(n);
    if (m_heldNotes.count() == 0 && !m_latchHold.load(std::memory_order_acquire)
        && (!m_latch.load(std::memory_order_relaxed) || m_zqzzRelease.load(std::memory_order_acquire)))
        m_stopRequested.store(true, std::memory_order_release);
}

// --- recording ------------------------------------------------------------------------------------

void SliceSequencer::recordNote(int note, int velocity) noexcept
{
    if (note == kBaseKey + 11) {
        m_eraseHeld = velocity > 0;
        return;
    }
    // Variation keys other than the erase key would give slices below 0: not recorded.
    if (velocity <= 0 || note < kSliceNoteBase || note - kSliceNoteBase >= kMaxEvents)
        return;
    if (!playing()) {
        startPlayback(false);
        resyncPlayback();
    }
    const double position = playing() ? m_playPosition : 0.0;
    const SlicePhrase& edit = m_live[clampVariation(m_editVariation.load(std::memory_order_relaxed))];
    double p = std::clamp(position, 0.0, std::max(0.0, static_cast<double>(edit.loopEnd) - 0.05));
    const double g = m_editGrid.load(std::memory_order_relaxed);
    p = std::trunc((p + g / 2.0) / g) * g;
    addEvent(p, note - kSliceNoteBase);
    resyncPlayback();
    m_auditionSlice = note - kSliceNoteBase;
}

void SliceSequencer::addEvent(double position, int slice) noexcept
{
    const int vi = m_editVariation.load(std::memory_order_relaxed);
    SlicePhrase& v = m_live[clampVariation(vi)];
    if (v.numEvents < 0 || v.numEvents >= kMaxEvents)
        return;
    SliceEvent e = defaultEvent();
    // A recorded note takes the host's default level when the host gives one.
    if (const float level = hostNoteLevel(); level >= 0.0f)
        e.level = level;
    e.position = static_cast<float>(position);
    e.slice = std::clamp(slice, 0, kMaxEvents - 1);
    e.tag = m_sliceTags[static_cast<std::size_t>(e.slice)];
    int at = v.numEvents;
    while (at > 0 && v.events[static_cast<std::size_t>(at - 1)].position > e.position)
        --at;
    std::copy_backward(v.events.begin() + at, v.events.begin() + v.numEvents, v.events.begin() + v.numEvents + 1);
    v.events[static_cast<std::size_t>(at)] = e;
    v.numEvents += 1;
    recalcStartEnd(v, m_startEvent[clampVariation(vi)], m_endEvent[clampVariation(vi)]);
    m_liveDirty |= 1u << clampVariation(vi);
}

void SliceSequencer::removeEvent(int variation, int index) noexcept
{
    SlicePhrase& v = m_live[clampVariation(variation)];
    if (index < 0 || index >= v.numEvents)
        return; // past the events: ignored
    std::copy(v.events.begin() + index + 1, v.events.begin() + v.numEvents, v.events.begin() + index);
    v.numEvents -= 1;
    recalcStartEnd(v, m_startEvent[clampVariation(variation)], m_endEvent[clampVariation(variation)]);
    m_liveDirty |= 1u << clampVariation(variation);
}
