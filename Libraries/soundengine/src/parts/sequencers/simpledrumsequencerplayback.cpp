// The simple drum sequencer's audio-thread half: the time base, the synced
// position, one queued record per lane, due records turned into drum
// triggers, the chain's advance at the end of a pass, pattern keys and lane
// notes, and the block preamble that serves the editor's requests. Nothing
// here allocates, locks or logs (beyond the part's lock-free ring).
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/sequencers/simpledrumsequencer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// A due time a hair below a whole frame still lands on that frame, so block
// splits never move a record by one frame through rounding.
constexpr double kFrameEpsilon = 1e-6;

// 36 → Kick, 37 → Rim, 38 → Snare, … the lane each trigger note 36..51 plays.
constexpr int kTriggerLanes[16] = { 0, 2, 1, 3, 1, 7, 4, 7, 4, 6, 5, 6, 6, 9, 6, 8 };

std::int32_t readInt(const unsigned char* at) noexcept
{
    std::int32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

} // namespace

// --- time base ------------------------------------------------------------------------------------

void SimpleDrumSequencer::refreshTimeBase(const qkStreamInfo& info) noexcept
{
    m_speedFactor = m_speedSetting.load(std::memory_order_relaxed);
    m_doubleTriggers.setDoubleTriggerTime(m_speedFactor >= 2.0f ? 0.02f : (m_speedFactor <= 0.5f ? 0.08f : 0.04f));
    const double rate = info.getSampleRate();
    if (rate > 0.0) {
        m_sampleRate = rate;
        m_invSampleRate = static_cast<float>(1.0 / rate);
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

void SimpleDrumSequencer::reset(qkStreamInfo* streamInfo)
{
    ZqMidiPartArp::reset(streamInfo);
    for (long index = 0; index < kNumParameters; ++index) {
        if (index != 29 && index != 30)
            setParameter(index, getParameter(index));
    }
    if (streamInfo)
        refreshTimeBase(*streamInfo);
    exchangePatterns();
    applyGrid();
    stopPlayback();
}

void SimpleDrumSequencer::resync(long flags, double jump)
{
    const qkStreamInfo* info = getStreamInfo();
    if (info && info->getBeatsPerMinute() > 0.0 && info->getBeatsPerFrame() > 0.0)
        refreshTimeBase(*info);
    if (flags & kResyncStopped) {
        m_hostRunning = false;
        stopPlayback();
    } else if (flags & kResyncRunning) {
        m_hostRunning = true;
    }
    if (!playing())
        return;
    if (!(flags & kResyncRunning) && std::fabs(jump) <= 0.01)
        return;
    setPositions(getSyncedPosition(false, false));
    resyncPlayback(0.0);
}

double SimpleDrumSequencer::getSyncedPosition(bool fromStart, bool clockOnly) const noexcept
{
    if (clockOnly)
        return fromStart ? 0.0 : static_cast<double>(static_cast<float>(m_playClock));
    const qkStreamInfo* info = getStreamInfo();
    const float phase
        = info ? static_cast<float>(info->getCurrentBeat() - info->getReferenceBeat()) * m_speedFactor : 0.0f;
    switch (m_syncMode.load(std::memory_order_relaxed)) {
    case kSyncBeat: {
        const float length = m_live[static_cast<std::size_t>(currentPattern())].length;
        const float m = length > 16.0f ? m_beatsPerBar : std::max(m_beatsPerBar, length);
        const float f = std::fmod(phase, m);
        return f > m - 0.02f ? f - m : f;
    }
    case kSyncSixteenth: {
        const float f = std::fmod(phase, 1.0f);
        if (fromStart)
            return f > 0.98f ? f - 1.0f : f;
        return std::trunc(m_playClock) + f;
    }
    case kSyncOff:
        return fromStart ? 0.0 : m_playClock;
    default:
        return 0.0;
    }
}

void SimpleDrumSequencer::setPositions(double p) noexcept
{
    m_lanePos.fill(p);
    m_playClock = p;
}

// --- scheduling -----------------------------------------------------------------------------------

float SimpleDrumSequencer::getGroove(float beat) const noexcept
{
    const float g = std::fmod(beat, 0.5f);
    const int k = static_cast<int>(4.0f * g);
    if (k == 0)
        return 4.0f * g * 0.0833332f;
    if (k == 1)
        return (1.0f - 4.0f * (g - 0.25f)) * 0.0833332f;
    return 0.0f;
}

int SimpleDrumSequencer::getVelocity(int level) const noexcept
{
    const float dynamics = m_dynamics.load(std::memory_order_relaxed);
    if (level == 0)
        return 127 - static_cast<int>(126.0f * dynamics);
    if (level == 1)
        return 127 - static_cast<int>(63.0f * dynamics);
    return 127;
}

bool SimpleDrumSequencer::laneSounds(int lane) const noexcept
{
    return m_laneMuteState[static_cast<std::size_t>(lane)].load(std::memory_order_relaxed) <= 1;
}

void SimpleDrumSequencer::resyncPlayback(double offsetBeats) noexcept
{
    if (!playing())
        return;
    const unsigned char empty[3] = { 0x70, 0x00, 0x00 };
    (void)ZqMidiPartArp::midiMessage(empty, 3);
    const double p = m_lanePos[0];
    const double length = m_live[static_cast<std::size_t>(currentPattern())].length;
    const double e = 0.02 / m_stepLength;
    for (std::size_t lane = 0; lane < static_cast<std::size_t>(kLanes); ++lane) {
        double pos = p;
        // Each fold is one step, however far the position lies outside the pattern.
        if (pos < -e)
            pos += std::max(1.0, std::ceil((-e - pos) / length)) * length;
        if (pos >= length)
            pos -= std::floor(pos / length) * length;
        if (!(pos >= -e && pos < length))
            pos = 0.0;
        const double t = std::max(0.0, pos + offsetBeats) / m_stepLength;
        int n = static_cast<int>(t);
        if (t - n > e)
            ++n;
        if (n >= m_steps) {
            // Past the last step: the next one is step 0 of the next pass.
            n = 0;
            pos -= length;
        }
        m_lanePos[lane] = pos;
        m_laneStep[lane] = n;
        addNextEvent(static_cast<int>(lane));
    }
}

void SimpleDrumSequencer::addNextEvent(int lane) noexcept
{
    if (!playing() || lane < 0 || lane >= kLanes)
        return;
    const auto l = static_cast<std::size_t>(lane);
    const DrumPatt& pattern = m_live[static_cast<std::size_t>(currentPattern())];
    const int n = std::clamp(m_laneStep[l], 0, kSteps - 1);
    const DrumPattStep& step = pattern.lanes[l].steps[static_cast<std::size_t>(n)];
    const float start = static_cast<float>(n) * m_stepLength;
    const float delay = getGroove(start) * m_grooveDepth.load(std::memory_order_relaxed);
    const double frames = (static_cast<double>(start) + delay - m_lanePos[l]) * m_framesPerBeat + kFrameEpsilon;
    const std::int32_t wait = frames > 0.0 ? static_cast<std::int32_t>(std::min(frames, 1e9)) : 0;
    const int level = pattern.lanes[l].active != 0 ? step.velocity : 0;
    int note = step.on() ? kLaneNoteBase + lane : 0;
    if (!laneSounds(lane))
        note = 0;
    unsigned char* record = m_noteRecord.data();
    record[1] = static_cast<unsigned char>(note);
    const std::int32_t stepIndex = n;
    const std::int32_t tag = lane;
    std::memcpy(record + 20, &stepIndex, 4);
    std::memcpy(record + 32, &wait, 4);
    std::memcpy(record + 36, &tag, 4);
    if (note != 0) {
        record[2] = static_cast<unsigned char>(std::clamp(getVelocity(level), 1, 127));
        record[24] = 0;
    }
    (void)ZqMidiPartArp::midiMessage(record, 44);
    m_laneStep[l] += 1;
    if (m_laneStep[l] >= m_steps) {
        m_lanePos[l] -= pattern.length;
        m_laneStep[l] = 0;
    }
    post(kNoticeCurrentEvent);
}

void SimpleDrumSequencer::processEvent(int frameOffset) noexcept
{
    const unsigned char* slot = eventSlot(readIndex());
    if (slot[0] == 0x10 && m_switchPending) {
        // The chain has moved on: every lane restarts from the new pattern here.
        setPositions(static_cast<float>(m_playClock));
        m_switchPending = false;
        resyncPlayback(frameOffset * m_beatsPerFrame);
        post(kNoticePatternData);
        return;
    }
    int n = -1;
    int lane = -1;
    if (slot[0] == 0x10) {
        n = readInt(slot + 20);
        lane = readInt(slot + 36);
        if (lane >= 0 && lane < kLanes)
            m_lastPlayedStep[static_cast<std::size_t>(lane)].store(n, std::memory_order_relaxed);
        else
            lane = -1;
        if (lane >= 0 && slot[1] != 0) {
            unsigned char* trigger = m_triggerRecord.data();
            trigger[1] = slot[1];
            trigger[2] = slot[2];
            const int r = m_doubleTriggers.newTriggerEvent(
                static_cast<float>(frameOffset) * m_invSampleRate, lane * 100, slot[2], nullptr);
            if (r == DoubleTriggerHandler::NewTrigger) {
                sendToChildren(trigger, 52);
                post(kNoticeLane0 << lane);
            } else if (r == DoubleTriggerHandler::OtherValueRepeat) {
                const unsigned char off[4] = { 0x80, slot[1], 0x80, 0x00 };
                sendToChildren(off, 3);
            } else {
                log(currentPattern(), lane);
            }
        }
    }
    m_readIndex = (m_readIndex + 1) & (kEvents - 1);
    --m_eventCount;
    if (n > 0 && chainingMode() != 0 && n < m_steps - 1)
        m_chainArmed = true;
    if (!playing())
        return;
    if (chainingMode() != 0 && m_chainArmed && lane == kLanes - 1 && n == m_steps - 1) {
        const int old = currentPattern();
        const int next = std::clamp(m_chain.getNextPattern(old), 0, kPatterns - 1);
        m_currentPattern.store(next, std::memory_order_release);
        m_chainArmed = false;
        if (next != old)
            m_switchPending = true;
    }
    addNextEvent(lane);
}

// --- the block ------------------------------------------------------------------------------------

void SimpleDrumSequencer::exchangePatterns() noexcept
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
            m_live[p] = m_patterns[p];
    }
    const bool resync = m_editResync.exchange(false, std::memory_order_acq_rel);
    lock.unlock();
    if (resync && playing() && (edited & (1u << currentPattern()))) {
        setPositions(m_lanePos[0]);
        resyncPlayback(0.0);
    }
}

void SimpleDrumSequencer::applyGrid() noexcept
{
    const int steps = m_stepCount.load(std::memory_order_acquire);
    if (steps == m_steps)
        return;
    m_steps = steps;
    m_stepLength = steps == 12 ? kTriplet : kStraight;
    if (playing()) {
        setPositions(m_lanePos[0]);
        resyncPlayback(0.0);
    }
}

void SimpleDrumSequencer::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    exchangePatterns();
    const int request = m_prerenderRequest.exchange(-1, std::memory_order_acq_rel);
    if (request >= 0)
        prerender(request != 0);
    if (m_zqzzRequested.exchange(false, std::memory_order_acq_rel)) {
        if (m_heldNotes.count() > 0)
            m_releaseAlwaysStops.store(true, std::memory_order_release);
        stopPlayback();
    }
    if (m_stopRequested.exchange(false, std::memory_order_acq_rel) && playing())
        stopPlayback();
    if (m_latchOffRequested.exchange(false, std::memory_order_acq_rel) && playing()) {
        if (m_heldNotes.count() == 0)
            stopPlayback();
        m_playMode.store(false);
        recalcLatchState();
    }
    if (m_releaseAllRequested.exchange(false, std::memory_order_acq_rel))
        m_heldNotes.allNotesOff();
    if (m_gridPending.exchange(false, std::memory_order_acq_rel))
        applyGrid();
    prerender(false);
    ZqMidiPartArp::render(inputs, outputs, frames, flags, offset);
    if (eventCount() > m_peakRecords.load(std::memory_order_relaxed))
        m_peakRecords.store(eventCount(), std::memory_order_relaxed);
    if (playing()) {
        if (m_transportShown == 0) {
            m_transportShown = 1;
            m_transportWords[1].store(1, std::memory_order_relaxed);
            post(kNoticeTransport);
        }
        const double advance = m_beatsPerFrame * static_cast<double>(frames);
        for (double& p : m_lanePos)
            p += advance;
        m_playClock += advance;
        m_positionShown.store(static_cast<float>(m_lanePos[0]), std::memory_order_relaxed);
        m_beatShown.store(static_cast<int>(std::fmod(m_playClock + 4.0, 4.0)), std::memory_order_relaxed);
    } else if (m_transportShown != 0) {
        m_transportShown = 0;
        m_transportWords[1].store(0, std::memory_order_relaxed);
        post(kNoticeTransport);
    }
    m_doubleTriggers.timePassesBy(static_cast<float>(frames) * m_invSampleRate);
}

void SimpleDrumSequencer::prerender(bool reset) noexcept
{
    if (reset) {
        if (m_stopPending || playing())
            stopPlayback();
        m_pendingSelect.store(-1);
        m_pendingRelease.store(-1);
        m_lanePreviewRequest.store(-1);
        m_pendingPatternCommand.store(-1);
        m_resyncPending.store(false);
        if (m_playMode.exchange(false)) {
            m_transportWords[3].store(m_latch.load() ? 2 : 0, std::memory_order_relaxed);
            post(kNoticeTransport);
        }
        return;
    }
    if (m_resyncPending.exchange(false, std::memory_order_acq_rel)) {
        if (const qkStreamInfo* info = getStreamInfo())
            refreshTimeBase(*info);
        resyncPlayback(0.0);
    }
    if (m_stopPending)
        stopPlayback();
    const int select = m_pendingSelect.exchange(-1, std::memory_order_acq_rel);
    if (select >= 0 && select < kPatterns) {
        const unsigned char on[4]
            = { 0x92, static_cast<unsigned char>(kPatternNoteBase + select), m_lastSelectVelocity, 0 };
        midiControl(on, 3);
        m_lastSelected = select;
    }
    int release = m_pendingRelease.exchange(-1, std::memory_order_acq_rel);
    if (release == -2)
        release = m_lastSelected;
    if (release >= 0 && release < kPatterns) {
        const unsigned char off[4] = { 0x80, static_cast<unsigned char>(kPatternNoteBase + release), 0, 0 };
        midiControl(off, 3);
    }
    const int command = m_pendingPatternCommand.exchange(-1, std::memory_order_acq_rel);
    if (command >= 0 && command < 2 * kPatterns) {
        const int old = currentPattern();
        if (command < kPatterns) {
            m_currentPattern.store(command, std::memory_order_release);
            m_chain.resetChain();
            if (playing() && command != old) {
                setPositions(static_cast<float>(m_playClock));
                resyncPlayback(0.0);
            }
            if (chainingMode() != 0)
                m_chain.addPatternToChain(command);
        } else {
            const int n = command - kPatterns;
            m_currentPattern.store(n, std::memory_order_release);
            if (chainingMode() != 0) {
                if (m_chain.numChainPatterns() > 0)
                    m_chain.togglePatternInChain(n);
                else
                    m_chain.addPatternToChain(n);
                if (m_chain.numChainPatterns() > 0)
                    m_currentPattern.store(old, std::memory_order_release);
            }
        }
        publishChain();
        post(kNoticePatternData);
    }
    const int preview = m_lanePreviewRequest.exchange(-1, std::memory_order_acq_rel);
    if (preview >= 0 && preview < kLanes && laneSounds(preview))
        sendDirect(preview, getVelocity(1), 1);
}

void SimpleDrumSequencer::stopPlayback() noexcept
{
    m_switchPending = false;
    m_stopPending = false;
    m_playing.store(false, std::memory_order_release);
    m_doubleTriggers.clear();
    m_chain.resetChain();
    publishChain();
    m_lanePos.fill(-100.0);
    m_playClock = 0.0;
    const unsigned char empty[3] = { 0x70, 0x00, 0x00 };
    (void)ZqMidiPartArp::midiMessage(empty, 3);
    const unsigned char allOff[4] = { 0xB0, 0x7B, 0x00, 0x00 };
    sendToChildren(allOff, 3);
    m_transportShown = 0;
    m_transportWords[1].store(0, std::memory_order_relaxed);
    m_positionShown.store(-100.0f, std::memory_order_relaxed);
    recalcLatchState();
    post(kNoticeCurrentEvent);
}

void SimpleDrumSequencer::recalcLatchState() noexcept
{
    m_transportWords[3].store(m_latch.load() ? 2 : (m_playMode.load() ? 1 : 0), std::memory_order_relaxed);
    post(kNoticeTransport);
}

void SimpleDrumSequencer::publishChain() noexcept
{
    std::uint32_t mask = 0;
    const int* order = m_chain.chain();
    for (int p = 0; p < kPatterns && p < m_chain.slotCount(); ++p) {
        if (order[p] >= 0)
            mask |= 1u << p;
    }
    m_chainShown.store(mask, std::memory_order_release);
    post(kNoticePatternOrChain);
}

void SimpleDrumSequencer::sendToChildren(const unsigned char* message, int length) noexcept
{
    (void)ZqMidiPart::midiMessage(message, length);
}

void SimpleDrumSequencer::sendDirect(int lane, int velocity, unsigned char byte16) noexcept
{
    unsigned char* record = m_noteRecord.data();
    record[1] = static_cast<unsigned char>(kLaneNoteBase + lane);
    record[2] = static_cast<unsigned char>(std::clamp(velocity, 0, 127));
    std::memset(record + 4, 0, 8);
    record[16] = byte16;
    sendToChildren(record, 44);
    record[16] = 1;
}

// --- MIDI input -----------------------------------------------------------------------------------

bool SimpleDrumSequencer::midi(const qkMidiMessage& message)
{
    return midiMessage(message.data(), 3);
}

bool SimpleDrumSequencer::midiMessage(const unsigned char* message, int length) noexcept
{
    if (!message || length <= 0)
        return true;
    if (!m_activeFlag.load(std::memory_order_relaxed))
        return ZqMidiPart::midiMessage(message, length);
    // A key may start a pattern before the next block: playback takes the edits first.
    exchangePatterns();
    midiControl(message, length);
    return true;
}

void SimpleDrumSequencer::midiControl(const unsigned char* message, int length) noexcept
{
    const int status = message[0] & 0xF0;
    const int note = length > 1 ? message[1] & 0x7F : 0;
    const int velocity = length > 2 ? message[2] & 0x7F : 0;
    const bool noteOn = (status == 0x90 || status == 0x10) && velocity > 0;
    const bool noteOff = status == 0x80 || ((status == 0x90 || status == 0x10) && velocity == 0);
    if (noteOn || noteOff) {
        if (note >= kTriggerBase && note < kTriggerBase + 16) {
            const int lane = kTriggerLanes[note - kTriggerBase];
            if (noteOn)
                laneNoteOn(lane, velocity);
            else
                laneNoteOff(lane);
        } else if (note >= kPatternNoteBase && note < kPatternNoteBase + kPatterns) {
            if (noteOn)
                patternKeyPress(message[0], note - kPatternNoteBase, velocity);
            else
                patternKeyRelease(note - kPatternNoteBase);
        }
        return; // notes are taken, whatever their range
    }
    if (status == 0xB0 && (note == 120 || note == 123))
        stopPlayback();
    sendToChildren(message, std::max(length, 3));
}

void SimpleDrumSequencer::laneNoteOn(int lane, int velocity) noexcept
{
    if (!laneSounds(lane))
        return;
    sendDirect(lane, velocity, 0);
    post(kNoticeLane0 << lane);
}

void SimpleDrumSequencer::laneNoteOff(int lane) noexcept
{
    if (!laneSounds(lane) || !m_noteOffResponse.load(std::memory_order_relaxed))
        return;
    const unsigned char off[4] = { 0x80, static_cast<unsigned char>(kLaneNoteBase + lane), 0x80, 0x00 };
    sendToChildren(off, 3);
}

void SimpleDrumSequencer::patternKeyPress(int status, int n, int velocity) noexcept
{
    m_lastSelectVelocity = static_cast<unsigned char>(velocity);
    const bool playMode = m_playMode.load(std::memory_order_relaxed);
    const int note = kPatternNoteBase + n;
    if (chainingMode() != 0) {
        m_chain.addPatternToChain(n);
        publishChain();
        if (m_heldNotes.count() > 0) {
            if (!playMode)
                m_heldNotes.noteOn(note);
            return; // the pattern only joins the chain
        }
        if (playMode && playing() && m_chain.numChainPatterns() >= 2)
            return; // the chain decides at the end of the pass
    }
    if (!playMode)
        m_heldNotes.noteOn(note);
    const int old = currentPattern();
    m_currentPattern.store(n, std::memory_order_release);
    double p = 0.0;
    if (playing()) {
        if (old == n) {
            m_stopPending = false;
            return;
        }
        p = getSyncedPosition(false, status == 0x91);
    } else {
        m_playing.store(true, std::memory_order_release);
        if (m_hostRunning)
            p = getSyncedPosition(true, false);
    }
    setPositions(p);
    resyncPlayback(0.0);
    m_stopPending = false;
    if (old != n)
        post(kNoticePatternData);
}

void SimpleDrumSequencer::patternKeyRelease(int n) noexcept
{
    m_heldNotes.noteOff(kPatternNoteBase + n);
    if (chainingMode() != 0) {
        m_chain.takePatternFromChain(n);
        publishChain();
    }
    if (m_heldNotes.count() == 0 && playing()
        && (m_releaseAlwaysStops.load(std::memory_order_acquire)
            || (!m_latch.load(std::memory_order_relaxed) && !m_playMode.load(std::memory_order_relaxed))))
        m_stopPending = true;
}
