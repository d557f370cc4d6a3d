// The mono step sequencer's audio-thread half: the time base, the lanes'
// loops in beats, positioning, one queued record per lane, due records
// turned into notes and chords (groove, humanize, scale correction), the
// pattern and key-root keys, and the block preamble that serves the editor's
// requests. Nothing here allocates, locks or logs (beyond the part's ring).
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/sequencers/monostepsequencer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// A due time a hair below a whole frame still lands on that frame, so block
// splits never move a record by one frame through rounding.
constexpr double kFrameEpsilon = 1e-6;
constexpr double kNotRunning = -100.0;

std::int32_t readInt(const unsigned char* at) noexcept
{
    std::int32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

void writeInt(unsigned char* at, std::int32_t value) noexcept
{
    std::memcpy(at, &value, 4);
}

std::int32_t framesFrom(double frames) noexcept
{
    frames += kFrameEpsilon;
    if (!(frames > 0.0))
        return 0;
    return static_cast<std::int32_t>(std::min(frames, 1e9));
}

// A lane's loop with its values brought into range: pattern blocks are taken
// as they are, and nothing outside 0..5 or 0..64 may index a table.
struct LoopRange {
    int start = 0;
    int end = 16;
    double length = 0.25;
};

LoopRange loopOf(const MonoStepSequencer::SeqLane& lane) noexcept
{
    LoopRange r;
    r.start = lane.loopFirst();
    r.end = lane.loopBound();
    r.length = MonoStepSequencer::stepLength(lane.resolution);
    return r;
}

// The positive remainder of the beat's place in a 16-sixteenth group of a bar.
double sixteenthIn(double t, double bar) noexcept
{
    double g = std::fmod(std::fmod(t, bar) * 4.0, 16.0);
    if (g < 0.0)
        g += 16.0;
    return std::isfinite(g) ? g : 0.0;
}

} // namespace

// --- time base ------------------------------------------------------------------------------------

void MonoStepSequencer::refreshTimeBase(const qkStreamInfo& info) noexcept
{
    m_speedFactor = m_speedSetting.load(std::memory_order_relaxed);
    const double rate = info.getSampleRate();
    if (rate > 0.0) {
        m_sampleRate = rate;
        m_sampleRateShown.store(rate, std::memory_order_relaxed);
    }
    const double fpb = info.getFramesPerBeat();
    const double bpf = info.getBeatsPerFrame();
    if (std::isfinite(fpb) && fpb > 0.0 && std::isfinite(bpf) && bpf > 0.0) {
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
}

void MonoStepSequencer::reset(qkStreamInfo* streamInfo)
{
    ZqMidiPartArp::reset(streamInfo);
    for (long index = 0; index < kNumParameters; ++index)
        setParameter(index, getParameter(index));
    if (streamInfo)
        refreshTimeBase(*streamInfo);
    exchangePatterns();
    m_speedRequest.store(false);
    m_latchOffRequest.store(false);
    stopPlayback();
}

void MonoStepSequencer::resync(long flags, double)
{
    const qkStreamInfo* info = getStreamInfo();
    if (info && info->getBeatsPerMinute() > 0.0 && info->getBeatsPerFrame() > 0.0)
        refreshTimeBase(*info);
    if (flags & kResyncStopped)
        stopPlayback();
}

// --- lanes ----------------------------------------------------------------------------------------

const MonoStepSequencer::SeqLane& MonoStepSequencer::liveLane(int lane) const noexcept
{
    return (*m_live)[static_cast<std::size_t>(currentPattern())].lanes[static_cast<std::size_t>(lane & 7)];
}

void MonoStepSequencer::calcLaneAtrributes(int lane) noexcept
{
    for (int l = 0; l < kLanes; ++l) {
        if (lane >= 0 && l != lane)
            continue;
        const LoopRange r = loopOf(liveLane(l));
        const auto i = static_cast<std::size_t>(l);
        m_loopLenBeats[i] = (r.end - r.start) * r.length;
        m_loopStartBeats[i] = r.start * r.length;
        m_loopEndBeats[i] = r.end * r.length;
    }
}

void MonoStepSequencer::resyncPlayback() noexcept
{
    if (!playing())
        return;
    const unsigned char keepNoteOffs[3] = { 0x70, 0x02, 0x00 };
    post(keepNoteOffs, 3);
    // Lanes that were not running take the position of the first lane that was.
    double reference = kNotRunning;
    for (const double p : m_lanePos) {
        if (p > -99.0) {
            reference = p;
            break;
        }
    }
    for (int l = 0; l < kLanes; ++l) {
        const auto i = static_cast<std::size_t>(l);
        const SeqLane& lane = liveLane(l);
        if (lane.active == 0) {
            m_lanePos[i] = kNotRunning;
            continue;
        }
        if (m_lanePos[i] < -99.0) {
            if (reference < -99.0) {
                stopPlayback();
                return;
            }
            m_lanePos[i] = reference;
        }
        const LoopRange r = loopOf(lane);
        const bool backward = m_laneDir[i] != 0;
        double pos = m_lanePos[i];
        const auto stepAt = [&](double p) {
            return static_cast<int>(std::floor(backward ? p / r.length : (p + 0.99 * r.length) / r.length));
        };
        int step = stepAt(pos);
        if (step >= r.end) {
            pos -= m_loopLenBeats[i];
            step = stepAt(pos);
        }
        if (step < r.start) {
            pos += m_loopLenBeats[i];
            step = stepAt(pos);
        }
        if ((step < r.start || step >= r.end) && m_loopLenBeats[i] > 0.0) {
            // Still outside after one correction (a loop edited far away): one bounded fold.
            pos -= std::floor((pos - m_loopStartBeats[i]) / m_loopLenBeats[i]) * m_loopLenBeats[i];
            step = stepAt(pos);
            if (step >= r.end) {
                pos -= m_loopLenBeats[i];
                step = stepAt(pos);
            }
        }
        m_lanePos[i] = pos;
        m_laneStep[i] = step;
        if (step < 0 || step >= kSteps) {
            stopPlayback();
            return;
        }
        addNextEvent(l);
    }
}

double MonoStepSequencer::grooveTime(double t, float len) noexcept
{
    const double bar = m_beatsPerBar;
    const double g = sixteenthIn(t, bar);
    const int i = static_cast<int>(g) & 15;
    const double f = g - std::floor(g);
    const double t2 = t
        + ((1.0 - f) * m_liveGroove[static_cast<std::size_t>(i)]
              + f * m_liveGroove[static_cast<std::size_t>((i + 1) & 15)])
            * m_masterGrooveDepth.load(std::memory_order_relaxed);
    const int mode = m_grooveMode.load(std::memory_order_relaxed);
    double offset = 0.0;
    if (mode >= 0 && mode < 4) {
        const float unit = m_swingUnit.load(std::memory_order_relaxed);
        if (unit > 0.0f)
            offset = ZqMidiPartArp::getSwing(static_cast<float>(t2), unit);
    } else if (mode == kLaidBack || mode == kAhead) {
        const double g2 = sixteenthIn(t2, bar);
        const int i2 = static_cast<int>(g2) & 15;
        const double f2 = g2 - std::floor(g2);
        offset = ((1.0 - f2) * grooveShape(mode, i2) + f2 * grooveShape(mode, i2 + 1)) * 0.2;
    }
    double time = t2 + m_grooveDepth.load(std::memory_order_relaxed) * offset;
    const float humanize = m_humanizeDepth.load(std::memory_order_relaxed);
    if (humanize > 0.0f)
        time += m_random.unipolarRandom() * 0.7 * len * humanize;
    return std::isfinite(time) ? time : t;
}

void MonoStepSequencer::addNextEvent(int lane) noexcept
{
    if (!playing() || lane < 0 || lane >= kLanes)
        return;
    const auto i = static_cast<std::size_t>(lane);
    const SeqLane& l = liveLane(lane);
    if (l.active == 0)
        return;
    const int s = m_laneStep[i];
    if (s < 0 || s >= kSteps)
        return;
    const float len = stepLength(l.resolution);
    const double t = s * static_cast<double>(len);
    // Groove and humanize only ever delay a step, whichever way the lane runs.
    const double delay = std::max(0.0, grooveTime(t, len) - t);
    const double ahead = m_laneDir[i] == 0 ? t - m_lanePos[i] : m_lanePos[i] - t;
    const std::int32_t wait = framesFrom((ahead + delay) * m_framesPerBeat);
    const SeqStep& step = l.steps[static_cast<std::size_t>(s)];
    m_laneStepShown[i].store(s, std::memory_order_relaxed);
    if (step.on() && m_laneEnabled[i].load(std::memory_order_relaxed)) {
        if (l.laneType == 0) {
            m_noteEvent[1] = static_cast<unsigned char>(s);
            m_noteEvent[2] = 0;
            writeInt(m_noteEvent.data() + 32, wait);
            writeInt(m_noteEvent.data() + 36, lane);
            post(m_noteEvent.data(), 44);
        } else if (l.laneType == 1) {
            writeInt(m_autoEvent.data() + 4, wait);
            writeInt(m_autoEvent.data() + 8, lane);
            writeInt(m_autoEvent.data() + 16, step.pitchOffset);
            std::memcpy(m_autoEvent.data() + 20, &step.autoValue, 4);
            post(m_autoEvent.data(), 24);
        } else {
            log(1, lane, l.laneType); // the lane stops advancing
        }
        return;
    }
    writeInt(m_restEvent.data() + 8, wait);
    writeInt(m_restEvent.data() + 12, lane);
    post(m_restEvent.data(), 16);
}

void MonoStepSequencer::processEvent(int frameOffset) noexcept
{
    m_frameOffset = frameOffset;
    // What the record holds is read before the ring moves on and new records go in.
    const unsigned char* slot = slotAt(0);
    const unsigned char kind = slot[0];
    unsigned char midiBytes[3] = { slot[1], slot[2], slot[3] };
    int lane = -1;
    if (kind == 0x10)
        lane = readInt(slot + 36);
    else if (kind == 0x80)
        lane = readInt(slot + 12);
    else if (kind == 0xA0)
        lane = readInt(slot + 8);
    const int stepIndex = slot[1];
    m_readIndex = (m_readIndex + 1) & (kEvents - 1);
    --m_eventCount;

    const bool laneValid = lane >= 0 && lane < kLanes;
    if (kind == 0x10 && laneValid) {
        const SeqLane& l = liveLane(lane);
        const int selB = m_liveOutputs[static_cast<std::size_t>(lane)].selB;
        const int transposition = selB >= 0 && selB <= 5 ? 12 * selB : 0;
        sendNoteOn(l.steps[static_cast<std::size_t>(stepIndex & (kSteps - 1))], transposition);
    } else if (kind == 0x80 && midiBytes[0] != 0) {
        // A note-off record (a rest record carries no message).
        sendToChildren(midiBytes, 3);
    }
    if (!laneValid || !playing() || liveLane(lane).active == 0)
        return;
    const auto i = static_cast<std::size_t>(lane);
    const SeqLane& l = liveLane(lane);
    const LoopRange r = loopOf(l);
    const int s = m_laneStep[i];
    const double turn = 2.0 * frameOffset * m_beatsPerFrame;
    if (m_laneDir[i] != 0) {
        m_laneStep[i] = s - 1;
        if (s <= r.start) {
            // The turn at frameOffset: the lane runs forward from here, playing loopStart again one step on.
            m_laneDir[i] = 0;
            m_laneStep[i] = r.start;
            m_lanePos[i] -= turn + r.length;
        }
    } else {
        m_laneStep[i] = s + 1;
        if (s + 1 >= r.end) {
            if (l.pingPong != 0) {
                m_laneDir[i] = 1;
                m_lanePos[i] += turn + r.length;
                m_laneStep[i] = s;
            } else {
                // A lane more than a whole loop past its end (a loop shrunk under it by a paste or a
                // block) is brought back in one step rather than replaying the loop on one frame.
                const double at = m_lanePos[i] + frameOffset * m_beatsPerFrame;
                if (at > m_loopEndBeats[i] + m_loopLenBeats[i])
                    m_lanePos[i] = m_loopStartBeats[i] - r.length - frameOffset * m_beatsPerFrame;
                else
                    m_lanePos[i] -= m_loopLenBeats[i];
                m_laneStep[i] = r.start;
            }
        }
    }
    addNextEvent(lane);
}

// --- notes ----------------------------------------------------------------------------------------

bool MonoStepSequencer::correctedNote(int raw, int& note) const noexcept
{
    const int key = m_keyNote;
    if ((((raw - key) % 12) + 12) % 12 != 0) {
        const int root = m_scaleRoot.load(std::memory_order_relaxed);
        raw += scaleCorrection(m_scaleType.load(std::memory_order_relaxed), raw + 3 - root);
    }
    if (raw < 0 || raw > 127)
        return false; // a note outside MIDI's range is dropped
    note = raw;
    return true;
}

void MonoStepSequencer::sendNoteOn(const SeqStep& step, int transposition) noexcept
{
    const int velocity = std::clamp(step.velocity, 1, 127);
    const int pitchOffset = std::clamp(step.pitchOffset, -128, 128);
    const std::int32_t offWait = m_frameOffset + framesFrom(noteLengthBeats(step.noteLength) * m_framesPerBeat);
    const auto sound = [&](int note) {
        const unsigned char off[3] = { 0x80, static_cast<unsigned char>(note), 0x00 };
        sendToChildren(off, 3);
        m_noteEvent[1] = static_cast<unsigned char>(note);
        m_noteEvent[2] = static_cast<unsigned char>(velocity);
        writeInt(m_noteEvent.data() + 32, 0);
        writeInt(m_noteEvent.data() + 36, 0);
        sendToChildren(m_noteEvent.data(), 44);
        const unsigned char cancel[3] = { 0x70, 0x03, static_cast<unsigned char>(note) };
        post(cancel, 3);
    };
    m_chordNoteCount = 0;
    const int* voicing = chordVoicing(step.chordType);
    if (!voicing) {
        int note = 0;
        if (correctedNote(transposition + m_keyNote + pitchOffset + 24, note)) {
            sound(note);
            m_chordNotes[0] = static_cast<unsigned char>(note);
            m_chordNoteCount = 1;
        }
    } else {
        for (int k = 0; k < 10 && voicing[k] >= 0; ++k) {
            int note = 0;
            if (voicing[k] == 0 || !correctedNote(voicing[k] - 12 + transposition + m_keyNote + pitchOffset, note))
                continue;
            sound(note);
            m_chordNotes[static_cast<std::size_t>(m_chordNoteCount++)] = static_cast<unsigned char>(note);
        }
    }
    writeInt(m_noteOffEvent.data() + 8, offWait);
    for (int k = 0; k < m_chordNoteCount; ++k) {
        m_noteOffEvent[2] = m_chordNotes[static_cast<std::size_t>(k)];
        post(m_noteOffEvent.data(), 16);
    }
}

void MonoStepSequencer::sendToChildren(const unsigned char* message, int length) noexcept
{
    (void)ZqMidiPart::midiMessage(message, length);
}

void MonoStepSequencer::post(const unsigned char* record, int length) noexcept
{
    (void)ZqMidiPartArp::midiMessage(record, length);
}

void MonoStepSequencer::stopPlayback() noexcept
{
    m_playing.store(false, std::memory_order_release);
    m_lanePos.fill(kNotRunning);
    const unsigned char empty[3] = { 0x70, 0x00, 0x00 };
    post(empty, 3);
    const unsigned char allOff[3] = { 0xB0, 0x7B, 0x00 };
    sendToChildren(allOff, 3);
    for (auto& step : m_laneStepShown)
        step.store(-1, std::memory_order_relaxed);
}

// --- MIDI input -----------------------------------------------------------------------------------

bool MonoStepSequencer::midi(const qkMidiMessage& message)
{
    return midiMessage(message.data(), 3);
}

bool MonoStepSequencer::midiMessage(const unsigned char* message, int length) noexcept
{
    if (!message || length <= 0)
        return true;
    if (!m_partActive.load(std::memory_order_relaxed))
        return ZqMidiPart::midiMessage(message, length);
    // A key may start a pattern before the next block: playback takes the edits first.
    exchangePatterns();
    midiControl(message, length);
    return true;
}

void MonoStepSequencer::midiControl(const unsigned char* message, int length) noexcept
{
    const int status = message[0] & 0xF0;
    const int note = length > 1 ? message[1] & 0x7F : 0;
    const int velocity = length > 2 ? message[2] & 0x7F : 0;
    const bool isNote = status == 0x10 || status == 0x90;
    const bool noteOn = isNote && velocity > 0;
    const bool noteOff = status == 0x80 || (isNote && velocity == 0);
    if (noteOn) {
        if (note >= kKeyRootThreshold) {
            m_keyNote = note % 12;
            m_keyNoteShown.store(m_keyNote, std::memory_order_relaxed);
        } else if (note >= kPatternKeyBase && note < kPatternKeyBase + kPatterns) {
            patternKeyOn(note);
        }
        return;
    }
    if (noteOff) {
        if (note >= kPatternKeyBase && note < kPatternKeyBase + kPatterns)
            patternKeyOff(note);
        return;
    }
    sendToChildren(message, std::max(length, 3));
}

void MonoStepSequencer::patternKeyOn(int note) noexcept
{
    m_heldKeys.noteOn(note);
    const int p = note - kPatternKeyBase;
    const bool wasPlaying = playing();
    const bool anyRunning = std::any_of(m_lanePos.begin(), m_lanePos.end(), [](double x) { return x > -99.0; });
    if (!wasPlaying || !anyRunning) {
        // A start (or a key while nothing runs) begins every lane at the pattern's start.
        m_lanePos.fill(0.0);
        m_laneDir.fill(0);
    }
    const bool changed = p != currentPattern();
    if (changed) {
        m_curPattern.store(p, std::memory_order_release);
        calcLaneAtrributes(-1);
        m_redrawRequest.store(true, std::memory_order_release);
    }
    if (!wasPlaying || changed || !anyRunning) {
        m_playing.store(true, std::memory_order_release);
        resyncPlayback();
    }
}

void MonoStepSequencer::patternKeyOff(int note) noexcept
{
    m_heldKeys.noteOff(note);
    if (m_heldKeys.count() == 0 && playing() && (!m_latch.load(std::memory_order_relaxed) || m_stopOnRelease))
        stopPlayback();
}

// --- the block ------------------------------------------------------------------------------------

void MonoStepSequencer::exchangePatterns() noexcept
{
    if (m_editDirty.load(std::memory_order_acquire) == 0)
        return;
    // An editor in the middle of a change keeps it for a later block.
    std::unique_lock<std::recursive_mutex> lock(m_editMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    const std::uint32_t edited = m_editDirty.exchange(0, std::memory_order_acq_rel);
    for (std::size_t p = 0; p < static_cast<std::size_t>(kPatterns); ++p) {
        if (edited & (1u << p))
            (*m_live)[p] = (*m_patterns)[p];
    }
    if (edited & kDirtyOutputs)
        m_liveOutputs = m_outputs;
    if (edited & kDirtyGroove)
        m_liveGroove = m_grooveTable;
    const std::uint32_t joins = m_joinLanes;
    const bool resync = m_resyncWanted;
    m_joinLanes = 0;
    m_resyncWanted = false;
    lock.unlock();
    if (edited & (1u << currentPattern()))
        calcLaneAtrributes(-1);
    if (!playing())
        return;
    if (joins != 0) {
        // A lane that just became active comes in at the position of the running lanes.
        double reference = kNotRunning;
        for (int l = 0; l < kLanes && reference < -99.0; ++l) {
            if (!(joins & (1u << l)) && liveLane(l).active != 0 && m_lanePos[static_cast<std::size_t>(l)] > -99.0)
                reference = m_lanePos[static_cast<std::size_t>(l)];
        }
        for (int l = 0; l < kLanes; ++l) {
            if ((joins & (1u << l)) && liveLane(l).active != 0) {
                m_lanePos[static_cast<std::size_t>(l)] = reference > -99.0 ? reference : 0.0;
                m_laneDir[static_cast<std::size_t>(l)] = 0;
            }
        }
    }
    if (joins != 0 || resync)
        resyncPlayback();
}

void MonoStepSequencer::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    exchangePatterns();
    if (m_stopRequest.exchange(false, std::memory_order_acq_rel)) {
        if (m_heldKeys.count() > 0)
            m_stopOnRelease = true;
        else if (playing())
            stopPlayback();
    }
    if (m_latchOffRequest.exchange(false, std::memory_order_acq_rel) && playing() && m_heldKeys.count() == 0
        && !m_latch.load(std::memory_order_relaxed))
        stopPlayback();
    if (m_speedRequest.exchange(false, std::memory_order_acq_rel)) {
        if (const qkStreamInfo* info = getStreamInfo())
            refreshTimeBase(*info);
        resyncPlayback();
    }
    if (m_notesOffRequest.exchange(false, std::memory_order_acq_rel)) {
        const unsigned char allOff[3] = { 0xB0, 0x7B, 0x00 };
        sendToChildren(allOff, 3);
    }
    m_frameOffset = 0;
    ZqMidiPartArp::render(inputs, outputs, frames, flags, offset);
    m_frameOffset = 0;
    if (playing()) {
        const double advance = static_cast<double>(frames) * m_beatsPerFrame;
        for (int l = 0; l < kLanes; ++l) {
            if (liveLane(l).active == 0)
                continue;
            const auto i = static_cast<std::size_t>(l);
            m_lanePos[i] += m_laneDir[i] == 0 ? advance : -advance;
        }
    }
    // The editor's drag hold-off counts down in rendered frames (a mouse-up may clear it meanwhile).
    int hold = m_scrollHold.load(std::memory_order_relaxed);
    if (hold > 0)
        (void)m_scrollHold.compare_exchange_strong(
            hold, static_cast<int>(std::max<long>(0, hold - frames)), std::memory_order_relaxed);
}
