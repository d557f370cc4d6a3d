// The piano roll's playback: the play position and its sync with the host,
// one scheduled event at a time through the base's event ring, groove,
// scale correction, the keyboard and the deferred commands. Audio thread.
#include "soundengine/parts/midi/monopianoroll.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr unsigned char kNoteOffStatus = 0x80;
constexpr unsigned char kControl = 0xB0;
constexpr int kTriggerBytes = 44;
constexpr int kNoteOffBytes = 16;
constexpr int kNoteMessageBytes = 52;

constexpr float kLaidBack[17]
    = { 0.4f, 0.3f, 0.15f, 0.25f, 0.3f, 0.2f, 0.0f, 0.2f, 0.4f, 0.3f, 0.15f, 0.25f, 0.3f, 0.2f, 0.0f, 0.2f, 0.4f };
constexpr float kAhead[17]
    = { 0.4f, 0.35f, 0.1f, 0.3f, 0.3f, 0.3f, 0.2f, 0.3f, 0.2f, 0.3f, 0.1f, 0.3f, 0.3f, 0.35f, 0.2f, 0.3f, 0.4f };

void putInt(unsigned char* at, std::int32_t v) noexcept
{
    std::memcpy(at, &v, sizeof v);
}
void putFloat(unsigned char* at, float v) noexcept
{
    std::memcpy(at, &v, sizeof v);
}
std::int32_t readInt(const unsigned char* at) noexcept
{
    std::int32_t v = 0;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Frames to wait for `beats`: truncated, with a hair of slack so that a
// due frame the double arithmetic lands a rounding error below still counts.
std::int32_t framesFor(double beats, double framesPerBeat) noexcept
{
    const double frames = beats * framesPerBeat + 1e-6;
    if (!(frames > 0.0))
        return 0;
    return frames >= 1e9 ? 1000000000 : static_cast<std::int32_t>(frames);
}

// x moved by whole loop lengths until it is at least `low` (a bounded step, never a loop).
double liftAbove(double x, double low, double length) noexcept
{
    if (!(x < low) || !(length > 0.0))
        return x;
    return x + std::ceil((low - x) / length) * length;
}

double lowerBelow(double x, double high, double length) noexcept
{
    if (!(x > high) || !(length > 0.0))
        return x;
    return x - std::ceil((x - high) / length) * length;
}

} // namespace

// --- host rates and positions ------------------------------------------------------------------

void MonoPianoRoll::refreshRates(const qkStreamInfo& info) noexcept
{
    if (!(info.getBeatsPerMinute() > 0.0) || !(info.getBeatsPerFrame() > 0.0))
        return;
    const double speed = m_speedFactor.load(std::memory_order_relaxed);
    double bar = info.getBeatsPerBar();
    if (!(bar > 0.0) || !std::isfinite(bar))
        bar = 4.0;
    for (int k = 0; k < 8 && bar > 7.0; ++k)
        bar *= 0.5;
    for (int k = 0; k < 8 && bar < 2.0; ++k)
        bar *= 2.0;
    m_rates.beatsPerBar = bar;
    m_rates.framesPerBeat = info.getFramesPerBeat() / speed;
    m_rates.beatsPerFrame = info.getBeatsPerFrame() * speed;
    m_rates.sampleRate = info.getSampleRate() > 0.0f ? info.getSampleRate() : 44100.0f;
    m_rates.invSampleRate = 1.0f / m_rates.sampleRate;
}

void MonoPianoRoll::reset(qkStreamInfo* streamInfo)
{
    ZqMidiPartArp::reset(streamInfo);
    for (long i = 0; i < kNumParameters; ++i) {
        if (i != kDummy1 && i != kDummy2)
            applyParameter(i, getParameter(i));
    }
    if (const qkStreamInfo* info = getStreamInfo())
        refreshRates(*info);
    m_speedChanged.store(false, std::memory_order_relaxed);
    stopPlayback();
}

void MonoPianoRoll::resync(long flags, double jump)
{
    exchangePhrases();
    if (const qkStreamInfo* info = getStreamInfo())
        refreshRates(*info);
    if (flags & kResyncStopped) {
        m_hostPlay = false;
        stopPlayback();
    }
    if (m_inPlayNotice || !playing() || (!(flags & kResyncRunning) && std::fabs(jump) <= 0.01))
        return;
    m_position = getSyncedPosition(false, false);
    resyncPlayback();
}

double MonoPianoRoll::getSyncedPosition(bool restart, bool keep) const noexcept
{
    if (keep)
        return restart ? 0.0 : m_position;
    const qkStreamInfo* info = getStreamInfo();
    const double speed = m_speedFactor.load(std::memory_order_relaxed);
    const double h = info ? (info->getCurrentBeat() - info->getReferenceBeat()) * speed : 0.0;
    const Phrase& ph = livePhrase();
    const double s = ph.loopStart;
    const double e = ph.loopEnd;
    const double bar = m_rates.beatsPerBar;
    const auto wrap = [](double x, double length) {
        const double r = std::fmod(x, length);
        return r < 0.0 ? r + length : r;
    };
    switch (m_syncMode.load(std::memory_order_relaxed)) {
    case kSyncBar: {
        double length = e - s;
        if (length > 16.0 || length < bar)
            length = bar;
        const double p = wrap(h, length) + s;
        return p > length - 0.02 ? p - length : p;
    }
    case kSyncBeat:
        if (restart) {
            const double p = wrap(h, bar) + s;
            return p > bar - 0.02 ? p - bar : p;
        }
        return std::trunc(m_position / bar) * bar + wrap(h, bar);
    case kSyncSixteenth:
        if (restart) {
            const double p = wrap(h, 1.0) + s;
            return p > 0.98 ? p - 1.0 : p;
        }
        return std::trunc(m_position) + wrap(h, 1.0);
    case kSyncOff:
        return restart ? s : m_position;
    default:
        return 0.0;
    }
}

float MonoPianoRoll::grooveRaw(double x, ZqRandom& random) noexcept
{
    const int mode = m_grooveMode.load(std::memory_order_relaxed);
    const double bar = m_rates.beatsPerBar;
    const auto tablePoint = [&](int& i, double& f) {
        const double p = std::fmod(std::fmod(x, bar) * 4.0, 16.0);
        const double q = p < 0.0 ? p + 16.0 : p;
        i = std::clamp(static_cast<int>(q), 0, 15);
        f = q - i;
    };
    switch (mode) {
    case 0: {
        qkDSP_Parent* parent = getParent();
        if (!parent)
            return 0.0f;
        long size = 0;
        const char* answer = parent->getData(qkFourCC("mgrv"), size);
        if (!answer || size != 64)
            return 0.0f;
        float g[16];
        std::memcpy(g, answer, sizeof g);
        int i = 0;
        double f = 0.0;
        tablePoint(i, f);
        return static_cast<float>((1.0 - f) * g[i] + f * g[(i + 1) % 16]);
    }
    case 1:
    case 2:
    case 3:
    case 4: {
        const double u = m_swingUnit.load(std::memory_order_relaxed);
        const double y = std::fmod(x, 2.0 * u);
        const int k = static_cast<int>(y / u);
        if (k == 0)
            return static_cast<float>(0.333333 * y);
        if (k == 1)
            return static_cast<float>((1.0 - (y - u) / u) * 0.333333 * u);
        return 0.0f;
    }
    case 5:
    case 6: {
        const float* r = mode == 5 ? kLaidBack : kAhead;
        int i = 0;
        double f = 0.0;
        tablePoint(i, f);
        return static_cast<float>(0.2 * ((1.0 - f) * r[i] + f * r[i + 1]));
    }
    case 7:
        return 0.05f * random.unipolarRandom();
    default:
        return 0.0f;
    }
}

float MonoPianoRoll::getGroove(double position) noexcept
{
    return grooveRaw(position, m_random);
}

// --- taking the editor's phrases -----------------------------------------------------------------

void MonoPianoRoll::exchangePhrases() noexcept
{
    if (m_editDirty.load(std::memory_order_acquire) == 0 && m_liveDirty == 0)
        return;
    // An editor in the middle of a change keeps it for a later block.
    std::unique_lock<std::recursive_mutex> lock(m_editMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    const std::uint32_t edited = m_editDirty.exchange(0, std::memory_order_acq_rel);
    for (std::size_t p = 0; p < static_cast<std::size_t>(kPhrases); ++p) {
        if (edited & (1u << p)) {
            m_live[p] = m_phrases[p];
            m_liveStartEvent[p] = startEventOf(m_live[p]);
        } else if (m_liveDirty & (1u << p)) {
            // Notes recorded by playback go back to the editor (an edit of the same phrase wins).
            m_phrases[p] = m_live[p];
            m_displayDirty.store(true, std::memory_order_relaxed);
        }
    }
    m_liveDirty = 0;
}

// --- sending --------------------------------------------------------------------------------------------

void MonoPianoRoll::sendToChildren(const unsigned char* message, int length) noexcept
{
    (void)ZqMidiPart::midiMessage(message, length);
}

void MonoPianoRoll::sendPlain(unsigned char status, unsigned char a, unsigned char b) noexcept
{
    const unsigned char message[3] = { status, a, b };
    sendToChildren(message, 3);
}

void MonoPianoRoll::tellParentPlaying(bool on) noexcept
{
    if (qkDSP_Parent* parent = getParent()) {
        m_inPlayNotice = true;
        const unsigned char byte = on ? 1 : 0;
        (void)parent->setData(qkFourCC("play"), &byte, 1);
        m_inPlayNotice = false;
    }
}

void MonoPianoRoll::recalcLatchState() noexcept
{
    const int state = m_latch.load(std::memory_order_relaxed) ? 2 : (m_hostPlay ? 1 : 0);
    m_latchState.store(state, std::memory_order_relaxed);
    m_notifyTransport.store(true, std::memory_order_relaxed);
}

// --- playback -------------------------------------------------------------------------------------------

void MonoPianoRoll::stopPlayback() noexcept
{
    m_pendingStop.store(false, std::memory_order_relaxed);
    if (m_playing.exchange(false, std::memory_order_acq_rel))
        tellParentPlaying(false);
    const unsigned char clear[3] = { 0x70, 0, 0 };
    (void)ZqMidiPartArp::midiMessage(clear, 3);
    m_sounding.allNotesOff();
    m_firstSounding.store(-1, std::memory_order_relaxed);
    m_doubleTriggers.clear();
    sendPlain(kControl, 0x7B, 0x00);
    m_playingAcknowledged = false;
    m_nextEvent = -1;
    m_positionShown.store(-1.0f, std::memory_order_relaxed);
    recalcLatchState();
}

void MonoPianoRoll::resyncPlayback() noexcept
{
    const Phrase& ph = livePhrase();
    if (ph.count <= 0) {
        stopPlayback();
        return;
    }
    const unsigned char dropPending[3] = { 0x70, 2, 0 };
    (void)ZqMidiPartArp::midiMessage(dropPending, 3);
    m_shortPhrase = ph.count <= 2 && ph.events[0].length > 3.0f;
    const double start = ph.loopStart;
    const double end = ph.loopEnd;
    const double length = end - start;
    m_position = liftAbove(m_position, start - 0.02, length);
    m_position = lowerBelow(m_position, end, length);
    m_nextEvent = -1;
    for (int i = 0; i < ph.count; ++i) {
        const double p = ph.events[static_cast<std::size_t>(i)].position;
        if (p > m_position - 0.02 && p < end) {
            m_nextEvent = i;
            break;
        }
    }
    if (m_nextEvent < 0) {
        const int startEvent = m_liveStartEvent[clampPhrase(playingPhrase())];
        if (m_shortPhrase && !m_transposedShort && startEvent >= 0) {
            for (int i = ph.count - 1; i >= startEvent; --i) {
                if (ph.events[static_cast<std::size_t>(i)].position < end) {
                    m_nextEvent = i;
                    break;
                }
            }
        }
        if (m_nextEvent < 0 && m_position >= 0.0 && startEvent >= 0) {
            m_position -= length;
            m_nextEvent = startEvent;
        }
    }
    addNextEvent();
    m_transposedShort = false;
}

void MonoPianoRoll::addNextEvent() noexcept
{
    if (!playing())
        return;
    const Phrase& ph = livePhrase();
    if (ph.count <= 0) {
        stopPlayback();
        return;
    }
    if (m_nextEvent < 0 || m_nextEvent >= ph.count) {
        m_noNextEvent = true;
        return;
    }
    m_noNextEvent = false;
    const int a = m_nextEvent;
    const PhraseEvent& ev = ph.events[static_cast<std::size_t>(a)];
    const double depth = m_grooveDepth.load(std::memory_order_relaxed);
    const double fpb = m_rates.framesPerBeat;
    m_currentEvent = a;
    const double due = ev.position + getGroove(ev.position) * depth;
    m_timeOffset = due < m_position ? static_cast<float>(due - m_position) : 0.0f;
    const std::int32_t wait = framesFor(std::max(m_position, due) - m_position, fpb);

    const int mode = m_scaleMode.load(std::memory_order_relaxed);
    const int root = m_scaleRoot.load(std::memory_order_relaxed);
    const int shift = transposition();
    const int note = scaleCorrected(ev.note, shift, mode, root);
    const int follow = a + 1 < ph.count ? a + 1 : 0;
    const PhraseEvent& next = ph.events[static_cast<std::size_t>(follow)];
    const int nextNote = scaleCorrected(next.note, shift, mode, root);
    double gap = 100.0;
    if (next.flags & kGlide) {
        const double wrapped = follow <= a ? ph.loopEnd - ph.loopStart : 0.0;
        gap = next.position + wrapped - (ev.position + ev.length);
    }
    int velocity = 0;
    if (!(ev.flags & kMuted)) {
        float v = ev.velocity;
        const float h = m_humanizeVelo.load(std::memory_order_relaxed);
        if (h > 0.0f) {
            const float r1 = m_random.unipolarRandom();
            const float k = m_random.unipolarRandom() * h;
            v = v * (1.0f - k) + k * r1;
        }
        velocity = std::clamp(static_cast<int>(127.0f * v), 0, 127);
    }
    unsigned char trigger[kTriggerBytes] = {};
    trigger[0] = 0x10;
    trigger[1] = static_cast<unsigned char>(note & 0xFF);
    trigger[2] = static_cast<unsigned char>(velocity);
    putFloat(trigger + 12, 1.0f);
    putInt(trigger + 32, wait);
    putInt(trigger + 36, a);
    (void)ZqMidiPartArp::midiMessage(trigger, kTriggerBytes);
    if (velocity == 0)
        return;

    double endBeat = ev.position + ev.length;
    const int startEvent = m_liveStartEvent[clampPhrase(playingPhrase())];
    if (endBeat > ph.loopEnd && startEvent >= 0) {
        const double lead = ph.events[static_cast<std::size_t>(startEvent)].position - ph.loopStart;
        if (endBeat - ph.loopEnd > lead)
            endBeat = ph.loopEnd;
    }
    const double grooved = endBeat + getGroove(endBeat) * depth;
    const bool tied = (next.flags & kGlide) && nextNote != note && gap == 0.0;
    std::int32_t off = framesFor(grooved - m_position, fpb);
    off = tied ? off + 10 : off - 5;
    if (off < 0)
        off = 0;
    const unsigned char dropOffs[3] = { 0x70, 5, static_cast<unsigned char>(note & 0xFF) };
    (void)ZqMidiPartArp::midiMessage(dropOffs, 3);
    unsigned char noteOff[kNoteOffBytes] = {};
    noteOff[0] = kNoteOffStatus;
    noteOff[1] = kNoteOffStatus;
    noteOff[2] = static_cast<unsigned char>(note & 0xFF);
    putInt(noteOff + 8, off);
    (void)ZqMidiPartArp::midiMessage(noteOff, kNoteOffBytes);
}

void MonoPianoRoll::processEvent(int frameOffset) noexcept
{
    // The due record leaves the ring first: what it schedules may sort in before it.
    unsigned char record[kEventBytes];
    std::memcpy(record, slotAt(0), sizeof record);
    m_readIndex = (m_readIndex + 1) & (kEvents - 1);
    --m_eventCount;

    const bool recordingKey = recording() && m_recordKeyFlags != 0;
    if (record[0] == kNoteOffStatus) {
        const auto note = static_cast<unsigned char>((record[2] + kNoteOffset) & 0xFF);
        if (recordingKey && note == m_recordedKey)
            return;
        sendPlain(record[1], note, record[3]);
        m_sounding.noteOff(note);
        m_firstSounding.store(m_sounding.first(), std::memory_order_relaxed);
        m_notifyEvent.store(true, std::memory_order_relaxed);
        return;
    }
    if (record[0] != 0x10)
        return;
    const Phrase& ph = livePhrase();
    const int index = readInt(record + 36);
    if (index < 0 || index >= ph.count)
        return;
    if (recordingKey) {
        if (!(ph.events[static_cast<std::size_t>(index)].flags & kRecordedThisPass)) {
            // Over a held key the phrase's own notes give way to the one being recorded.
            Phrase& live = m_live[clampPhrase(playingPhrase())];
            for (int k = index; k + 1 < live.count; ++k)
                live.events[static_cast<std::size_t>(k)] = live.events[static_cast<std::size_t>(k + 1)];
            --live.count;
            if (m_recordedEvent > index)
                --m_recordedEvent;
            m_liveStartEvent[clampPhrase(playingPhrase())] = startEventOf(live);
            m_liveDirty |= 1u << clampPhrase(playingPhrase());
            resyncPlayback();
            return;
        }
        advanceAfterTrigger();
        return;
    }
    const PhraseEvent& ev = ph.events[static_cast<std::size_t>(index)];
    const auto note = static_cast<unsigned char>((record[1] + kNoteOffset) & 0xFF);
    const unsigned char velocity = record[2];
    if (ev.flags & kGlide) {
        const unsigned char glide[3] = { kControl, 0x54, 0x80 };
        sendToChildren(glide, 3);
    }
    unsigned char message[kNoteMessageBytes] = {};
    message[0] = 0x60;
    message[1] = note;
    message[2] = velocity;
    message[3] = 1;
    putFloat(message + 12, 1.0f);
    putFloat(message + 32, (ev.pan + 1.0f) * 0.5f);
    putFloat(message + 36, ev.filter);
    putFloat(message + 40, ev.decay);
    putFloat(message + 44, m_timeOffset);
    const std::int32_t id = index + (m_timeOffset < -0.5f ? 1000 : 0);
    const int result = m_doubleTriggers.newTriggerEvent(
        static_cast<float>(frameOffset) * m_rates.invSampleRate, id, static_cast<std::int32_t>(note));
    if (result == DoubleTriggerHandler::SameValueRepeat) {
        m_doubleTriggerCount.fetch_add(1, std::memory_order_relaxed);
        m_doubleTriggerPhrase.store(playingPhrase(), std::memory_order_relaxed);
        m_doubleTriggerEvent.store(index, std::memory_order_relaxed);
        m_doubleTriggerQueued.fetch_add(1, std::memory_order_release);
    } else {
        sendPlain(kNoteOffStatus, note, result == DoubleTriggerHandler::OtherValueRepeat ? 0x80 : 0);
        sendToChildren(message, kNoteMessageBytes);
        if (velocity != 0) {
            m_sounding.noteOn(note);
            m_soundingTag[note & 0x7F] = static_cast<std::int16_t>(index);
            m_firstSounding.store(m_sounding.first(), std::memory_order_relaxed);
        }
    }
    advanceAfterTrigger();
}

void MonoPianoRoll::advanceAfterTrigger() noexcept
{
    m_notifyEvent.store(true, std::memory_order_relaxed);
    if (!playing())
        return;
    Phrase& ph = m_live[clampPhrase(playingPhrase())];
    m_lastPlayed = m_nextEvent;
    m_lastPlayedShown.store(m_lastPlayed, std::memory_order_relaxed);
    ++m_nextEvent;
    if (m_nextEvent >= ph.count || ph.events[static_cast<std::size_t>(m_nextEvent)].position >= ph.loopEnd) {
        m_position -= ph.loopEnd - ph.loopStart;
        m_nextEvent = m_liveStartEvent[clampPhrase(playingPhrase())];
        if (recording() && ph.count > 0) {
            for (int i = 0; i < ph.count; ++i)
                ph.events[static_cast<std::size_t>(i)].flags &= ~kRecordedThisPass;
            m_liveDirty |= 1u << clampPhrase(playingPhrase());
        }
    }
    addNextEvent();
}

double MonoPianoRoll::recordPosition() const noexcept
{
    const Phrase& ph = livePhrase();
    double m = playing() ? m_position : getSyncedPosition(true, false);
    if (m < 0.0)
        m += ph.loopEnd - ph.loopStart;
    return m;
}

void MonoPianoRoll::recordNote(int key, int velocity) noexcept
{
    const int base = kTriggerBaseKey;
    const std::size_t p = clampPhrase(playingPhrase());
    Phrase& ph = m_live[p];
    const double g = m_grid.load(std::memory_order_relaxed);
    m_displayDirty.store(true, std::memory_order_relaxed);
    if (velocity > 0) {
        if (key < base + 12) {
            m_recordKeyFlags |= 2;
            return;
        }
        if (!playing())
            tellParentPlaying(true);
        const int flags
            = (m_recordKeyFlags & 1) && key != m_recordedKey ? (kRecordedThisPass | kGlide) : kRecordedThisPass;
        const double m = recordPosition();
        const double q = std::floor(m / g) * g;
        if (ph.count >= kMaxEvents)
            return;
        PhraseEvent ev = templateEvent();
        ev.position = static_cast<float>(q);
        ev.length = static_cast<float>(g);
        ev.note = key - kNoteOffset;
        ev.velocity = static_cast<float>(velocity) / 127.0f;
        ph.events[static_cast<std::size_t>(ph.count)] = ev;
        int index = ph.count++;
        index = sortPhrase(ph, index);
        index = makePhraseMonophon(ph, index, static_cast<float>(g));
        ph.events[static_cast<std::size_t>(index)].flags |= flags;
        index = makePhraseMonophon(ph, index, static_cast<float>(g));
        m_recordedEvent = index;
        m_recordStart = static_cast<float>(q);
        m_recordedKey = key;
        if (!playing()) {
            m_position = q;
            m_playing.store(true, std::memory_order_release);
            m_hostPlay = true;
            tellParentPlaying(true);
        }
        m_recordKeyFlags |= 1;
    } else {
        if (key < base + 12) {
            m_recordKeyFlags &= ~2;
            return;
        }
        if (!playing())
            tellParentPlaying(true);
        if (key != m_recordedKey || m_recordedEvent < 0 || m_recordedEvent >= ph.count)
            return;
        const double m = recordPosition();
        PhraseEvent& ev = ph.events[static_cast<std::size_t>(m_recordedEvent)];
        ev.length = static_cast<float>(std::max(g, std::floor((m + g / 2.0) / g) * g - ev.position));
        ev.flags &= ~kRecordedThisPass;
        (void)makePhraseMonophon(ph, m_recordedEvent, static_cast<float>(g));
        m_recordedEvent = -1;
        if (!playing()) {
            m_position = m;
            m_playing.store(true, std::memory_order_release);
            tellParentPlaying(true);
        }
        m_recordKeyFlags &= ~1;
    }
    m_liveStartEvent[p] = startEventOf(ph);
    m_liveDirty |= 1u << p;
    resyncPlayback();
}

// --- the block ----------------------------------------------------------------------------------------------

void MonoPianoRoll::prerender(bool reset) noexcept
{
    if (reset) {
        if (playing() || m_pendingStop.load(std::memory_order_relaxed))
            stopPlayback();
        m_pendingTrigger.store(-1, std::memory_order_relaxed);
        m_speedChanged.store(false, std::memory_order_relaxed);
        if (m_hostPlay) {
            m_hostPlay = false;
            m_latchState.store(m_latch.load(std::memory_order_relaxed) ? 2 : 0, std::memory_order_relaxed);
            m_notifyTransport.store(true, std::memory_order_relaxed);
        }
        return;
    }
    if (m_latchOffRequest.exchange(false, std::memory_order_acq_rel)) {
        if (playing() && m_inputKeys.count() == 0)
            stopPlayback();
        m_hostPlay = false;
        recalcLatchState();
    }
    if (m_recordSwitchRequest.exchange(false, std::memory_order_acq_rel)) {
        m_recordKeyFlags = 0;
        m_recordedEvent = -1;
        if (!recording() && playing() && !m_latch.load(std::memory_order_relaxed) && !m_hostPlay)
            stopPlayback();
    }
    if (m_playNotesRequest.exchange(false, std::memory_order_acq_rel)) {
        const int range = m_noteRange.load(std::memory_order_relaxed);
        if (range != kRangeTransposePhrase)
            m_transposition.store(0, std::memory_order_relaxed);
        if (range == kRangePlayNotes && playing() && !m_latch.load(std::memory_order_relaxed) && !m_hostPlay
            && m_inputKeys.count() > 0) {
            bool selectKeyHeld = false;
            for (int i = 0; i < m_inputKeys.count(); ++i) {
                const int key = m_inputKeys.at(i);
                selectKeyHeld = selectKeyHeld || (key >= kTriggerBaseKey && key < kTriggerBaseKey + 12);
            }
            if (!selectKeyHeld) {
                m_inputKeys.allNotesOff();
                stopPlayback();
            }
        }
    }
    if (m_stopCommand.exchange(false, std::memory_order_acq_rel)) {
        m_hostPlay = false;
        stopPlayback();
    }
    if (m_heldStopCommand.exchange(false, std::memory_order_acq_rel)) {
        if (m_inputKeys.count() > 0)
            m_stoppedWhileHeld = true;
        stopPlayback();
    }
    if (m_playCommand.exchange(false, std::memory_order_acq_rel)) {
        m_inputKeys.allNotesOff();
        m_pendingTrigger.store(editPhrase(), std::memory_order_relaxed);
        m_hostPlay = true;
        recalcLatchState();
    }
    if (playing() && m_speedChanged.exchange(false, std::memory_order_relaxed)) {
        resync(4, 0.0);
        resyncPlayback();
    }
    if (m_realignRequest.exchange(false, std::memory_order_acq_rel) && playing())
        resyncPlayback();
    if (m_pendingStop.load(std::memory_order_relaxed))
        stopPlayback();
    const int trigger = m_pendingTrigger.exchange(-1, std::memory_order_acq_rel);
    if (trigger >= 0) {
        if (trigger & 0x100)
            m_inputKeys.allNotesOff();
        const int k = trigger & 0xFF;
        const unsigned char on[3]
            = { 0x90, static_cast<unsigned char>(kTriggerBaseKey + k), static_cast<unsigned char>(m_lastVelocity) };
        midiControl(on, 3, true);
        m_lastTriggered = k;
    }
    if (m_pendingRelease.exchange(-1, std::memory_order_acq_rel) >= 0 && !m_hostPlay && m_lastTriggered >= 0) {
        const unsigned char off[3] = { 0x80, static_cast<unsigned char>(kTriggerBaseKey + m_lastTriggered), 0 };
        midiControl(off, 3, true);
    }
    const int preview = m_previewNote.exchange(-1, std::memory_order_acq_rel);
    if (preview != -1) {
        unsigned char message[kNoteMessageBytes] = {};
        message[0] = 0x60;
        message[1] = static_cast<unsigned char>((preview + kNoteOffset) & 0x7F);
        message[2] = 100;
        message[3] = 1;
        putFloat(message + 12, 1.0f);
        putFloat(message + 32, 0.5f);
        putFloat(message + 36, 1.0f);
        putFloat(message + 40, 1.0f);
        sendToChildren(message, kNoteMessageBytes);
        m_previewSounding = preview;
    }
    if (m_previewRelease.exchange(false, std::memory_order_acq_rel) && m_previewSounding != -1) {
        sendPlain(kNoteOffStatus, static_cast<unsigned char>((m_previewSounding + kNoteOffset) & 0x7F), 100);
        m_previewSounding = -1;
    }
}

void MonoPianoRoll::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    exchangePhrases();
    if (const qkStreamInfo* info = getStreamInfo())
        refreshRates(*info);
    prerender(m_prerenderReset.exchange(false, std::memory_order_acq_rel));
    ZqMidiPartArp::render(inputs, outputs, frames, flags, offset);
    if (playing()) {
        if (!m_playingAcknowledged) {
            m_playingAcknowledged = true;
            m_notifyTransport.store(true, std::memory_order_relaxed);
        }
        const Phrase& ph = livePhrase();
        const double length = ph.loopEnd - ph.loopStart;
        const double shown = m_position < ph.loopStart ? m_position + length : m_position;
        m_loopStartShown.store(static_cast<float>(ph.loopStart), std::memory_order_relaxed);
        m_loopEndShown.store(static_cast<float>(ph.loopEnd), std::memory_order_relaxed);
        m_positionShown.store(static_cast<float>(shown), std::memory_order_release);
        if (recording() || m_posFollow.load(std::memory_order_relaxed)) {
            // The editor's view follows the play position across the two halves of the phrase.
            const double at = std::fmod(shown, 16.0);
            const float bar = m_viewBarOffset.load(std::memory_order_relaxed);
            if (at > 8.25 && bar < 8.0) {
                m_viewBarOffset.store(8.0f, std::memory_order_relaxed);
                changeParameterByItself(kViewBar, 1.0f);
                m_displayDirty.store(true, std::memory_order_relaxed);
            } else if (at < 7.75 && bar > 0.0f) {
                m_viewBarOffset.store(0.0f, std::memory_order_relaxed);
                changeParameterByItself(kViewBar, 0.0f);
                m_displayDirty.store(true, std::memory_order_relaxed);
            }
        }
        if (recording() && m_recordedEvent >= 0 && m_recordedEvent < ph.count) {
            const double g = m_grid.load(std::memory_order_relaxed);
            const double at = std::fmod(shown, 16.0);
            PhraseEvent& ev = m_live[clampPhrase(playingPhrase())].events[static_cast<std::size_t>(m_recordedEvent)];
            ev.length = static_cast<float>(std::max(g, std::floor((at + g / 2.0) / g) * g - ev.position));
            m_liveDirty |= 1u << clampPhrase(playingPhrase());
            m_displayDirty.store(true, std::memory_order_relaxed);
        }
        m_position += static_cast<double>(frames) * m_rates.beatsPerFrame;
        if ((m_noNextEvent && m_position >= ph.loopEnd) || (ph.count == 0 && m_position > ph.loopEnd))
            m_position = lowerBelow(m_position, ph.loopEnd - 1e-9, length);
        m_beatShown.store(static_cast<int>(std::trunc(std::fmod(m_position + 4.0, 4.0))), std::memory_order_relaxed);
    } else if (m_playingAcknowledged) {
        m_playingAcknowledged = false;
        m_notifyTransport.store(true, std::memory_order_relaxed);
    }
    m_doubleTriggers.timePassesBy(static_cast<float>(frames) * m_rates.invSampleRate);
}

// --- the keyboard ---------------------------------------------------------------------------------------------

long MonoPianoRoll::midi(const unsigned char* message)
{
    if (!message)
        return 0;
    // A slice note record comes whole (52 bytes); the base knows the other kinds' lengths.
    const int length = message[0] == 0x60 ? kNoteMessageBytes : recordLength(message[0]);
    return midiMessage(message, length) ? 1 : 0;
}

bool MonoPianoRoll::midi(const qkMidiMessage& message)
{
    return midiMessage(message.data(), 3);
}

bool MonoPianoRoll::midiMessage(const unsigned char* message, int length) noexcept
{
    if (!message || length <= 0)
        return true;
    // Buffer commands and whole timed MIDI records go to the ring. The ring's
    // note records are only the part's own triggers (put there directly): a
    // note record from above is a key like a note-on.
    if (message[0] == 0x70 || (message[0] == 0x80 && length >= kNoteOffBytes))
        return ZqMidiPartArp::midiMessage(message, length);
    if (!m_active.load(std::memory_order_relaxed)) {
        sendToChildren(message, length);
        return true;
    }
    // A key may start the phrase an editor has just changed.
    exchangePhrases();
    midiControl(message, length, false);
    return true;
}

void MonoPianoRoll::midiControl(const unsigned char* message, int length, bool fromCommand) noexcept
{
    if (length < 3) {
        sendToChildren(message, length);
        return;
    }
    const unsigned char status = message[0];
    const int kind = status & 0xF0;
    const int key = message[1];
    const int velocity = message[2];
    const int base = kTriggerBaseKey;
    const int range = m_noteRange.load(std::memory_order_relaxed);
    if ((kind == 0x90 || kind == 0x10) && velocity > 0) {
        if (key < base)
            return;
        if (recording() && !fromCommand) {
            recordNote(key, velocity);
            if (key < base + 12)
                return;
            if (m_thruKey >= 0)
                sendPlain(kNoteOffStatus, static_cast<unsigned char>(m_thruKey), 0);
            m_thruKey = key;
            sendToChildren(message, length);
            return;
        }
        const int previousPhrase = playingPhrase();
        if (key < base + 12) {
            m_playPhrase.store(key - base, std::memory_order_relaxed);
            m_notifyPhrase.store(true, std::memory_order_relaxed);
        } else {
            if (range == kRangePlayNotes) {
                sendToChildren(message, length);
                return;
            }
            if (range == kRangeTransposePhrase) {
                const int shift = key - base - 24;
                const int was = m_transposition.exchange(shift, std::memory_order_relaxed);
                if (was != shift && playing()) {
                    if (m_shortPhrase) {
                        unsigned char bend[kNoteMessageBytes] = {};
                        bend[0] = 0x20;
                        putFloat(bend + 4, static_cast<float>(shift - was));
                        sendToChildren(bend, 20);
                        m_transposedShort = true;
                    } else {
                        const unsigned char dropPending[3] = { 0x70, 2, 0 };
                        (void)ZqMidiPartArp::midiMessage(dropPending, 3);
                    }
                } else if (playing()) {
                    m_pendingStop.store(false, std::memory_order_relaxed);
                    return;
                }
            }
        }
        m_displayDirty.store(true, std::memory_order_relaxed);
        if (!m_hostPlay)
            m_inputKeys.noteOn(key);
        m_lastVelocity = velocity;
        const bool phraseChanged = playingPhrase() != previousPhrase;
        if (!playing()) {
            m_playing.store(true, std::memory_order_release);
            tellParentPlaying(true);
            m_position = getSyncedPosition(true, false);
            if (qkDSP_Parent* parent = getParent()) {
                const float start = static_cast<float>(m_position);
                (void)parent->setData(qkFourCC("strt"), &start, sizeof start);
            }
        } else if (phraseChanged) {
            m_position = getSyncedPosition(false, (status & 0x0F) == 1);
        }
        resyncPlayback();
        if (playing())
            m_pendingStop.store(false, std::memory_order_relaxed);
        return;
    }
    if (kind == 0x80 || kind == 0x90) {
        if (key < base)
            return;
        if (recording() && !fromCommand) {
            recordNote(key, 0);
            if (key < base + 12)
                return;
            if (key == m_thruKey)
                m_thruKey = -1;
            sendToChildren(message, length);
            return;
        }
        if (key >= base + 12 && range == kRangePlayNotes) {
            sendToChildren(message, length);
            return;
        }
        m_inputKeys.noteOff(key);
        if (m_inputKeys.count() > 0)
            return;
        const bool latch = m_latch.load(std::memory_order_relaxed);
        if ((!latch && !m_hostPlay) || m_stoppedWhileHeld) {
            m_pendingStop.store(true, std::memory_order_relaxed);
            return;
        }
        if (latch)
            return;
        // Host play keeps the phrase going; notes of this key end now.
        const unsigned char dropTagged[3] = { 0x70, 1, static_cast<unsigned char>(key) };
        (void)ZqMidiPartArp::midiMessage(dropTagged, 3);
        for (int n = 0; n < 128; ++n) {
            if (m_sounding.noteIsHeld(n) && m_soundingTag[static_cast<std::size_t>(n)] == key) {
                sendPlain(kNoteOffStatus, static_cast<unsigned char>(n), 0);
                m_sounding.noteOff(n);
            }
        }
        return;
    }
    if (kind == kControl && (key == 123 || key == 120)) {
        stopPlayback();
        sendToChildren(message, length);
        return;
    }
    sendToChildren(message, length);
}
