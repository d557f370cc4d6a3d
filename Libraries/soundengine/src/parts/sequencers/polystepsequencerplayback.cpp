// The poly step sequencer's audio-thread half: the stream copies, the synced
// position, lane alignment and one scheduled record per running lane, due
// records turned into triggers, the trigger keys, recording and the block
// preamble that serves the editor's requests. Nothing here allocates, locks
// or logs (beyond the part's lock-free ring).
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/sequencers/polystepsequencer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr int kTriggerBase = 36;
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

float readFloat(const unsigned char* at) noexcept
{
    float value;
    std::memcpy(&value, at, 4);
    return value;
}

// fmod into [0, m) for m > 0.
double wrapInto(double x, double m) noexcept
{
    const double r = std::fmod(x, m);
    return r < 0.0 ? r + m : r;
}

float tableAt(const float* table, double position, double beatsPerBar) noexcept
{
    const double q = std::fmod(wrapInto(position, beatsPerBar) * 4.0, 16.0);
    const int i = std::clamp(static_cast<int>(q), 0, 15);
    const auto f = static_cast<float>(q - i);
    return table[i] + (table[i + 1] - table[i]) * f;
}

} // namespace

// --- stream copies ------------------------------------------------------------------------------

void PolyStepSequencer::refreshRates(const qkStreamInfo& info) noexcept
{
    const float speed = m_speedSetting.load(std::memory_order_relaxed);
    m_speedFactor = speed;
    const double rate = info.getSampleRate();
    if (rate > 0.0) {
        m_rates.sampleRate = rate;
        m_rates.invSampleRate = static_cast<float>(1.0 / rate);
        m_sampleRateShown.store(static_cast<float>(rate), std::memory_order_relaxed);
    }
    const double fpb = info.getFramesPerBeat();
    const double bpf = info.getBeatsPerFrame();
    if (std::isfinite(fpb) && fpb > 0.0 && bpf > 0.0) {
        m_rates.framesPerBeat = static_cast<float>(fpb / speed);
        m_rates.beatsPerFrame = static_cast<float>(bpf * speed);
    }
    double bar = info.getBeatsPerBar();
    if (!(bar > 0.0) || !std::isfinite(bar))
        bar = 4.0;
    while (bar > 7.0)
        bar *= 0.5;
    while (bar < 2.0)
        bar *= 2.0;
    m_rates.beatsPerBar = static_cast<float>(bar);
    if (info.getBeatsPerMinute() > 0.0)
        m_rates.tempo = static_cast<float>(info.getBeatsPerMinute());
    m_framesPerBeatShown.store(static_cast<int>(std::min(1e9f, m_rates.framesPerBeat)), std::memory_order_relaxed);
    m_beatsPerBarShown.store(m_rates.beatsPerBar, std::memory_order_relaxed);
    m_tempoShown.store(m_rates.tempo, std::memory_order_relaxed);
}

void PolyStepSequencer::reset(qkStreamInfo* streamInfo)
{
    ZqMidiPartArp::reset(streamInfo);
    for (long index = 0; index < kNumParameters; ++index) {
        if (index != kDummy1 && index != kDummy2)
            setParameter(index, getParameter(index));
    }
    if (const qkStreamInfo* info = getStreamInfo())
        refreshRates(*info);
    stopPlayback();
}

void PolyStepSequencer::resync(long flags, double jump)
{
    exchangePatterns();
    const qkStreamInfo* info = getStreamInfo();
    if (info && info->getBeatsPerMinute() > 0.0 && info->getBeatsPerFrame() > 0.0)
        refreshRates(*info);
    if (flags & kResyncStopped) {
        m_autoLatched.store(false);
        stopPlayback();
    }
    if (m_inStartNotice || !playing() || (!(flags & kResyncRunning) && std::fabs(jump) <= 0.01))
        return;
    const double position = getSyncedPosition(false, false);
    m_lanePos.fill(position);
    resyncPlayback();
}

// --- positions ------------------------------------------------------------------------------------

double PolyStepSequencer::songPosition() const noexcept
{
    const qkStreamInfo* info = getStreamInfo();
    const double h = info ? (info->getCurrentBeat() - info->getReferenceBeat()) * m_speedFactor : 0.0;
    return static_cast<double>(static_cast<float>(h));
}

double PolyStepSequencer::getSyncedPosition(bool fromStart, bool clockOnly) const noexcept
{
    if (clockOnly)
        return fromStart ? 0.0 : m_playClock;
    const auto p = clampPattern(playPattern());
    const double start = m_liveLoopStart[p];
    const double bar = m_rates.beatsPerBar;
    const double h = songPosition();
    switch (m_syncMode.load(std::memory_order_relaxed)) {
    case kSyncBar: {
        double length = m_liveLoopEnd[p] - m_liveLoopStart[p];
        if (!(length >= bar) || length > 16.0)
            length = bar;
        double r = wrapInto(h, length) + start;
        if (r > length - 0.02)
            r -= length;
        return r;
    }
    case kSyncBeat: {
        if (fromStart) {
            double r = wrapInto(h, bar) + start;
            if (r > bar - 0.02)
                r -= bar;
            return r;
        }
        return wrapInto(h, bar) + bar * std::trunc(m_playClock / bar);
    }
    case kSyncSixteenth: {
        if (fromStart) {
            double r = wrapInto(h, 1.0) + start;
            if (r > 0.98)
                r -= 1.0;
            return r;
        }
        return wrapInto(h, 1.0) + std::trunc(m_playClock);
    }
    default:
        return fromStart ? start : m_playClock;
    }
}

double PolyStepSequencer::getCurPos() noexcept
{
    if (!playing())
        return -100.0;
    const DrumPatt& patt = m_live[clampPattern(playPattern())];
    for (int l = 0; l < kLanes; ++l) {
        if (patt.lanes[static_cast<std::size_t>(l)].active && m_lanePos[static_cast<std::size_t>(l)] > -99.0)
            return m_lanePos[static_cast<std::size_t>(l)];
    }
    stopPlayback();
    return -100.0;
}

float PolyStepSequencer::getGroove(double t) noexcept
{
    return grooveAt(t, m_grooveRandom);
}

float PolyStepSequencer::grooveAt(double t, ZqRandom& random) const noexcept
{
    const int mode = m_grooveMode.load(std::memory_order_relaxed);
    const double bar = m_rates.beatsPerBar;
    switch (mode) {
    case kGrooveMaster: {
        long size = 0;
        const char* table = m_patch ? m_patch->getData(qkFourCC("mgrv"), size) : nullptr;
        if (!table || size != 64)
            return 0.0f;
        float entries[16];
        std::memcpy(entries, table, sizeof entries);
        const double q = std::fmod(wrapInto(t, bar) * 4.0, 16.0);
        const int i = std::clamp(static_cast<int>(q), 0, 15);
        const auto f = static_cast<float>(q - i);
        return entries[i] + (entries[(i + 1) % 16] - entries[i]) * f;
    }
    case 1:
    case 2:
    case 3:
    case 4: {
        const double s = m_swingLength.load(std::memory_order_relaxed);
        const double p = wrapInto(t, 2.0 * s);
        return static_cast<float>(p < s ? p * 0.333333 : (1.0 - (p - s) / s) * s * 0.333333);
    }
    case kGrooveLaidBack:
        return tableAt(kLaidBack, t, bar) * 0.2f;
    case kGrooveAhead:
        return tableAt(kAhead, t, bar) * 0.2f;
    case kGrooveRandom:
        // The part's own generator with the 2^-31 scaling of a 31-bit draw.
        return static_cast<float>(static_cast<double>(random.next() >> 1) * (1.0 / 2147483648.0)) * 0.05f;
    default:
        return 0.0f;
    }
}

// --- alignment and scheduling ---------------------------------------------------------------------

void PolyStepSequencer::resyncPlayback() noexcept
{
    if (!playing())
        return;
    const int p = playPattern();
    if (!loopHasLength(m_liveLoopStart[clampPattern(p)], m_liveLoopEnd[clampPattern(p)])) {
        if (!m_badLoopReported)
            log(2, p, 0);
        m_badLoopReported = true;
        stopPlayback();
        return;
    }
    m_badLoopReported = false;
    const unsigned char empty[3] = { 0x70, 0x00, 0x00 };
    (void)ZqMidiPartArp::midiMessage(empty, 3);
    const double pos = getCurPos();
    if (pos <= -99.0)
        return;
    const auto pi = clampPattern(p);
    const double start = m_liveLoopStart[pi];
    const double end = m_liveLoopEnd[pi];
    const double length = end - start;
    if (!(length > 0.0 && length <= 16.0)) {
        stopPlayback();
        return;
    }
    DrumPatt& patt = m_live[pi];
    for (int l = 0; l < kLanes && playing(); ++l) {
        const auto li = static_cast<std::size_t>(l);
        const DrumPattLane& lane = patt.lanes[li];
        const bool straight = lane.stepLength == kStraightStep || lane.stepLength == kTripletStep;
        const int loopStart = lane.loopStart;
        const int loopEnd = lane.loopEnd;
        if (!lane.active || !straight || loopEnd <= loopStart || loopStart < 0 || loopEnd > kSteps) {
            m_lanePos[li] = -100.0;
            continue;
        }
        double x = pos;
        if (x < start - 0.02)
            x += std::ceil((start - 0.02 - x) / length) * length;
        if (x >= end)
            x -= (std::floor((x - end) / length) + 1.0) * length;
        m_lanePos[li] = x;
        const double t = std::max(x, 0.0) / lane.stepLength;
        int step = static_cast<int>(t);
        if (std::fmod(t, 1.0) > 0.02) {
            step += 1;
            if (step >= loopEnd) {
                step = loopStart;
                m_lanePos[li] -= length;
            }
        }
        if (step < 0) {
            stopPlayback();
            return;
        }
        m_laneStep[li] = std::clamp(step, loopStart, loopEnd - 1);
        addNextEvent(l);
    }
    recalcCADstate();
}

void PolyStepSequencer::addNextEvent(int lane) noexcept
{
    if (lane < 0 || lane >= kLanes || !playing())
        return;
    const auto li = static_cast<std::size_t>(lane);
    DrumPatt& patt = m_live[clampPattern(playPattern())];
    DrumPattLane& ln = patt.lanes[li];
    // The editor may rewrite the header meanwhile: one read of each bound.
    const int loopStart = ln.loopStart;
    const int loopEnd = ln.loopEnd;
    if (!ln.active || loopEnd <= loopStart || loopStart < 0 || loopEnd > kSteps)
        return;
    int i = m_laneStep[li];
    if (i < loopStart || i >= loopEnd)
        i = loopStart;
    DrumPattStep& s = ln.steps[static_cast<std::size_t>(i)];
    const float stepLength = ln.stepLength;
    double t = 0.0;
    bool silentClock = false;
    if (m_recording.load(std::memory_order_relaxed) && m_recordHold[li].load(std::memory_order_relaxed)) {
        s = defaultStep();
        m_liveDirty |= 1u << clampPattern(playPattern());
        ln.active = std::any_of(ln.steps.begin(), ln.steps.end(), [](const DrumPattStep& x) { return x.hasNote(); });
        m_displayRedraw.store(true, std::memory_order_relaxed);
        if (!ln.active) {
            t = static_cast<double>(stepLength) * i;
            silentClock = true;
        }
    }
    if (!silentClock) {
        t = (static_cast<double>(m_timingDepth.load(std::memory_order_relaxed)) * s.timing + i) * stepLength;
        t += static_cast<double>(getGroove(t)) * m_grooveDepth.load(std::memory_order_relaxed);
    }
    int note = s.hasNote() ? kLaneNoteBase + lane : 0;
    if ((i % 2 == 1 && ln.subStepsUsed < 1) || m_laneMuteState[li].load(std::memory_order_relaxed) >= 2 || silentClock)
        note = 0;
    const double frames = (t - m_lanePos[li]) * m_rates.framesPerBeat + kFrameEpsilon;
    const std::int32_t wait = frames > 0.0 ? static_cast<std::int32_t>(std::min(frames, 1e9)) : 0;
    const std::int32_t tag = lane;
    std::int32_t velocity = 0;
    float pitch = 0.0f;
    if (note != 0) {
        const float importance = stepImportance(i, s.velocity, stepLength);
        if (patt.aveImportance[li] * m_simplify.load(std::memory_order_relaxed) <= importance) {
            const float v = static_cast<float>(std::clamp(s.velocity, 0, 127));
            const float k = m_intensity.load(std::memory_order_relaxed);
            velocity = std::clamp(static_cast<int>(v + (k < 0.0f ? v : 127.0f - v) * k), 0, 127);
            pitch = std::trunc(s.tuning * 24.0f);
            if (!std::isfinite(pitch))
                pitch = 0.0f;
        } else {
            note = 0;
        }
    }
    unsigned char* record = m_noteTemplate.data();
    record[1] = static_cast<unsigned char>(note);
    record[2] = static_cast<unsigned char>(velocity);
    std::memcpy(record + 8, &pitch, 4);
    const std::int32_t stepField = i;
    std::memcpy(record + 20, &stepField, 4);
    record[24] = 0;
    std::memcpy(record + 32, &wait, 4);
    std::memcpy(record + 36, &tag, 4);
    (void)ZqMidiPartArp::midiMessage(record, 44);
    m_lastStep[li] = i;
    m_lastStepShown[li].store(i, std::memory_order_relaxed);
    m_laneStep[li] = i + 1;
    if (m_laneStep[li] >= loopEnd) {
        const float length = patt.length;
        if (std::isfinite(length) && length > 0.0f && length <= 16.0f)
            m_lanePos[li] -= length;
        m_laneStep[li] = loopStart;
    }
}

void PolyStepSequencer::processEvent(int frameOffset) noexcept
{
    const unsigned char* slot = eventSlot(readIndex());
    std::int32_t tag = -1;
    if (slot[0] == 0x10) {
        tag = readInt(slot + 36);
        const int lane = tag >= 100 ? tag - 100 : tag;
        const int note = slot[1];
        const int velocity = slot[2];
        if (note != 0 && lane >= 0 && lane < kLanes) {
            const float pitch = m_transposition.load(std::memory_order_relaxed) + readFloat(slot + 8);
            if (velocity == 0) {
                const unsigned char off[3] = { 0x80, static_cast<unsigned char>(note), 0x80 };
                sendToChildren(off, 3);
            } else {
                const int step = std::clamp(static_cast<int>(readInt(slot + 20)), 0, kSteps - 1);
                const DrumPattStep& s = m_live[clampPattern(playPattern())]
                                            .lanes[static_cast<std::size_t>(lane)]
                                            .steps[static_cast<std::size_t>(step)];
                unsigned char* trigger = m_triggerTemplate.data();
                trigger[1] = static_cast<unsigned char>(note);
                trigger[2] = static_cast<unsigned char>(velocity);
                std::memcpy(trigger + 8, &pitch, 4);
                const float pan = s.pan * 0.5f + 0.5f;
                std::memcpy(trigger + 32, &pan, 4);
                std::memcpy(trigger + 36, &s.filter, 4);
                std::memcpy(trigger + 40, &s.decay, 4);
                const int result = m_doubleTriggers.newTriggerEvent(
                    static_cast<float>(frameOffset) * m_rates.invSampleRate, lane * 100 + step, velocity, nullptr);
                if (result == DoubleTriggerHandler::NewTrigger) {
                    sendToChildren(trigger, 52);
                } else if (result == DoubleTriggerHandler::OtherValueRepeat) {
                    const unsigned char off[3] = { 0x80, static_cast<unsigned char>(note), 0x80 };
                    sendToChildren(off, 3);
                    sendToChildren(trigger, 52);
                } else {
                    log(1, playPattern(), lane);
                }
            }
        }
    }
    m_readIndex = (m_readIndex + 1) & (kEvents - 1);
    --m_eventCount;
    if (tag >= 0 && tag < 100 && playing()) {
        addNextEvent(tag);
        m_dpchFlag.store(true, std::memory_order_relaxed);
    }
}

// --- the block ------------------------------------------------------------------------------------

void PolyStepSequencer::exchangePatterns() noexcept
{
    if (m_editDirty.load(std::memory_order_acquire) == 0 && m_liveDirty == 0)
        return;
    // An editor in the middle of a change keeps it for a later block.
    std::unique_lock<std::recursive_mutex> lock(m_editMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    const std::uint32_t edited = m_editDirty.exchange(0, std::memory_order_acq_rel);
    for (std::size_t p = 0; p < static_cast<std::size_t>(kPatterns); ++p) {
        if (edited & (1u << p))
            m_live[p] = m_patterns[p];
        else if (m_liveDirty & (1u << p))
            m_patterns[p] = m_live[p];
    }
    m_liveLoopStart = m_loopStartBeat;
    m_liveLoopEnd = m_loopEndBeat;
    m_liveDirty = 0;
}

void PolyStepSequencer::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    exchangePatterns();
    const int request = m_prerenderRequest.exchange(-1, std::memory_order_acq_rel);
    if (request >= 0)
        prerender(request != 0);
    prerender(false);
    ZqMidiPartArp::render(inputs, outputs, frames, flags, offset);
    // The editor's scroll hold-off counts rendered frames (a newer value from the editor wins).
    int holdOff = m_scrollHoldOff.load(std::memory_order_relaxed);
    if (holdOff > 0)
        (void)m_scrollHoldOff.compare_exchange_strong(
            holdOff, holdOff > frames ? holdOff - static_cast<int>(frames) : 0, std::memory_order_relaxed);
    if (playing()) {
        if (m_transportShown == 0) {
            m_transportShown = 1;
            m_tranFlag.store(true, std::memory_order_relaxed);
        }
        const double d = static_cast<double>(m_rates.beatsPerFrame) * frames;
        const DrumPatt& patt = m_live[clampPattern(playPattern())];
        for (int l = 0; l < kLanes; ++l) {
            if (patt.lanes[static_cast<std::size_t>(l)].active)
                m_lanePos[static_cast<std::size_t>(l)] += d;
        }
        // Position follow holds off while the editor drags, so the view stays under the pointer.
        const bool following
            = m_posFollow.load(std::memory_order_relaxed) && m_dragMode.load(std::memory_order_relaxed) == -8;
        if (m_recording.load(std::memory_order_relaxed) || following) {
            double pos = getCurPos();
            if (pos > -99.0) {
                if (pos < 0.0)
                    pos += patt.length;
                pos = wrapInto(pos, 16.0);
                const int bar = m_viewBar.load(std::memory_order_relaxed);
                if (pos > (bar + 1) * 4.0 + 0.25 || pos < bar * 4.0 - 0.25) {
                    const int next = std::clamp(static_cast<int>(pos / 4.0), 0, 3);
                    m_viewBar.store(next, std::memory_order_relaxed);
                    changeParameterByItself(kViewBar, static_cast<float>(next) / 3.0f);
                }
            }
        }
        m_playClock += d;
    } else if (m_transportShown == 1) {
        m_transportShown = 0;
        m_tranFlag.store(true, std::memory_order_relaxed);
    }
    // What the editor side reads of the transport.
    float shown = -100.0f;
    if (playing()) {
        const DrumPatt& patt = m_live[clampPattern(playPattern())];
        for (int l = 0; l < kLanes; ++l) {
            if (patt.lanes[static_cast<std::size_t>(l)].active && m_lanePos[static_cast<std::size_t>(l)] > -99.0) {
                shown = static_cast<float>(m_lanePos[static_cast<std::size_t>(l)]);
                break;
            }
        }
    }
    m_curPosShown.store(shown, std::memory_order_relaxed);
    m_playClockShown.store(static_cast<float>(m_playClock), std::memory_order_relaxed);
    for (int l = 0; l < kLanes; ++l) {
        m_laneStepShown[static_cast<std::size_t>(l)].store(m_laneStep[static_cast<std::size_t>(l)]);
        m_lanePosShown[static_cast<std::size_t>(l)].store(static_cast<float>(m_lanePos[static_cast<std::size_t>(l)]));
    }
    m_doubleTriggers.timePassesBy(static_cast<float>(frames) * m_rates.invSampleRate);
}

void PolyStepSequencer::prerender(bool stopAll) noexcept
{
    if (stopAll) {
        if (playing() || m_stopPending.load(std::memory_order_acquire))
            stopPlayback();
        m_padOnRequest.store(-1);
        m_padOffRequest.store(-1);
        m_lanePreviewRequest.store(-1);
        m_resyncPending.store(false);
        if (m_autoLatched.exchange(false)) {
            m_latchState.store(m_latch.load() ? 2 : 0);
            m_tranFlag.store(true, std::memory_order_relaxed);
        }
        return;
    }
    if (m_resyncPending.exchange(false, std::memory_order_acq_rel) && playing()) {
        resync(kResyncRunning, 0.0);
        resyncPlayback();
    }
    if (m_realignRequest.exchange(false, std::memory_order_acq_rel) && playing())
        resyncPlayback();
    if (m_stopPending.load(std::memory_order_acquire))
        stopPlayback();
    if (m_clearHeldRequest.exchange(false, std::memory_order_acq_rel)) {
        m_heldNotes.allNotesOff();
        m_heldCount.store(0, std::memory_order_relaxed);
    }
    if (m_playPadsCheck.exchange(false, std::memory_order_acq_rel) && playing() && m_heldNotes.count() > 0) {
        bool allAbove = true;
        for (int k = 0; k < m_heldNotes.count(); ++k)
            allAbove = allAbove && m_heldNotes.at(k) >= kTriggerBase + 12;
        if (allAbove) {
            m_heldNotes.allNotesOff();
            m_heldCount.store(0, std::memory_order_relaxed);
            stopPlayback();
        }
    }
    if (const int p = m_padOnRequest.exchange(-1, std::memory_order_acq_rel); p >= 0) {
        const unsigned char on[3]
            = { 0x90, static_cast<unsigned char>(std::min(kTriggerBase + p, 127)), m_lastVelocity };
        midiControl(on, 3);
        m_lastPadServed.store(p, std::memory_order_relaxed);
    }
    if (const int p = m_padOffRequest.exchange(-1, std::memory_order_acq_rel); p >= 0) {
        const unsigned char off[3] = { 0x80, static_cast<unsigned char>(std::min(kTriggerBase + p, 127)), 0 };
        midiControl(off, 3);
    }
    if (const int l = m_lanePreviewRequest.exchange(-1, std::memory_order_acq_rel); l >= 0 && l < kLanes) {
        DrumPattStep step = defaultStep();
        step.flags = 1;
        step.velocity = 100;
        sendSingleMidiEvent(step, l);
    }
}

void PolyStepSequencer::sendSingleMidiEvent(const DrumPattStep& step, int lane) noexcept
{
    unsigned char record[44] = {};
    std::memcpy(record, m_noteTemplate.data(), 44);
    const int velocity = std::clamp(step.velocity, 0, 127);
    record[1] = static_cast<unsigned char>(velocity == 0 ? 0 : kLaneNoteBase + lane);
    record[2] = static_cast<unsigned char>(velocity);
    float pitch = 0.0f;
    std::int32_t stepField = 0;
    if (velocity != 0) {
        stepField = static_cast<std::int32_t>(std::clamp(step.decay, 0.0f, 1.0f) * 127.0f) & 0xFF;
        record[24] = static_cast<unsigned char>(std::clamp(step.filter, 0.0f, 1.0f) * 127.0f);
        pitch = std::trunc(step.tuning * 24.0f);
    }
    std::memcpy(record + 8, &pitch, 4);
    std::memcpy(record + 20, &stepField, 4);
    std::memset(record + 32, 0, 8);
    sendToChildren(record, 44);
}

void PolyStepSequencer::sendToChildren(const unsigned char* message, int length) noexcept
{
    (void)ZqMidiPart::midiMessage(message, length);
}

void PolyStepSequencer::tellHost(bool running) noexcept
{
    qkDSP_Parent* host = m_patch ? m_patch->getParent() : nullptr;
    if (!host)
        return;
    const unsigned char flag = running ? 1 : 0;
    m_inStartNotice = true;
    (void)host->setData(qkFourCC("play"), &flag, 1);
    m_inStartNotice = false;
}

void PolyStepSequencer::stopPlayback() noexcept
{
    m_stopPending.store(false, std::memory_order_release);
    if (m_playing.exchange(false, std::memory_order_acq_rel))
        tellHost(false);
    m_doubleTriggers.clear();
    m_lanePos.fill(-100.0);
    m_playClock = 0.0;
    const unsigned char empty[3] = { 0x70, 0x00, 0x00 };
    (void)ZqMidiPartArp::midiMessage(empty, 3);
    const unsigned char allOff[3] = { 0xB0, 123, 0 };
    sendToChildren(allOff, 3);
    m_dpchFlag.store(true, std::memory_order_relaxed);
    m_transportShown = 0;
    m_latchState.store(m_latch.load() ? 2 : (m_autoLatched.load() ? 1 : 0));
    m_transportShownAtomic.store(0, std::memory_order_relaxed);
    m_tranFlag.store(true, std::memory_order_relaxed);
}

void PolyStepSequencer::startPlaying() noexcept
{
    m_playing.store(true, std::memory_order_release);
    tellHost(true);
    const double pos = getSyncedPosition(true, false);
    if (m_patch) {
        const float start = static_cast<float>(pos);
        (void)m_patch->setData(qkFourCC("strt"), &start, 4);
    }
    m_lanePos.fill(pos);
    resyncPlayback();
    if (playing())
        m_stopPending.store(false, std::memory_order_release);
    m_transportShownAtomic.store(playing() ? 1 : 0, std::memory_order_relaxed);
}

// --- MIDI input -----------------------------------------------------------------------------------

bool PolyStepSequencer::midi(const qkMidiMessage& message)
{
    return midiMessage(message.data(), 3);
}

bool PolyStepSequencer::midiMessage(const unsigned char* message, int length) noexcept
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

void PolyStepSequencer::midiControl(const unsigned char* message, int length) noexcept
{
    const int status = message[0] & 0xF0;
    const int n = message[1] & 0x7F;
    const int v = message[2] & 0x7F;
    const int base = kTriggerBase;
    const bool recording = m_recording.load(std::memory_order_relaxed);
    const bool padPending = m_padOnRequest.load(std::memory_order_relaxed) >= 0;
    const int range = m_noteRange.load(std::memory_order_relaxed);
    const bool noteOn = (status == 0x90 || status == 0x10) && v > 0;
    const bool noteOff = status == 0x80 || (status == 0x90 && v == 0) || (status == 0x10 && v == 0);

    if (recording && !padPending && (status == 0x90 || status == 0x10 || status == 0x80 || status == 0x70)) {
        unsigned char copy[ZqMidiPart::kMessageBytes] = {};
        std::memcpy(copy, message, static_cast<std::size_t>(std::clamp(length, 3, ZqMidiPart::kMessageBytes)));
        copy[1] = static_cast<unsigned char>(n % 12 + kLaneNoteBase);
        if (status == 0x90 || status == 0x10) {
            recordNote(n, v);
            if (n < kLaneNoteBase)
                return;
            if (status == 0x10)
                sendToChildren(copy, std::max(length, 3));
            else if (v == 0)
                sendToChildren(copy, 3);
            return;
        }
        if (status == 0x80) {
            m_recordHold[static_cast<std::size_t>(n % 12)].store(false);
            if (n >= kLaneNoteBase)
                sendToChildren(copy, 3);
            return;
        }
        // Status 0x7_: record keys.
        if (n < base)
            return;
        if (v == 0) {
            recordNote(n, 0);
            return;
        }
        if (n < base + 12)
            return;
        recordNote(n, v);
        return;
    }

    if (noteOn) {
        if (n < base)
            return;
        if (n >= base + 12 && range == kPlayPads) {
            sendToChildren(message, std::max(length, 3));
            return;
        }
        m_lastVelocity = static_cast<unsigned char>(v);
        if (!m_autoLatched.load(std::memory_order_relaxed))
            m_heldNotes.noteOn(n);
        m_heldCount.store(m_heldNotes.count(), std::memory_order_relaxed);
        const int previous = playPattern();
        const int editBefore = editPattern();
        if (n < base + 12) {
            m_playPattern.store(n - base, std::memory_order_relaxed);
            // Another pattern: the next randomise starts from it.
            if (n - base != previous)
                m_variationBaseSet.store(false, std::memory_order_relaxed);
            if (m_keyFollow) {
                m_editPattern.store(n - base, std::memory_order_relaxed);
                changeParameterByItself(kViewPatt, static_cast<float>(n - base) / 11.0f);
            }
            m_lnctFlag.store(true, std::memory_order_relaxed);
        } else if (range == kTransposePattern) {
            m_transposition.store(static_cast<float>(n - base - 24), std::memory_order_relaxed);
        } else if (range == kTriggerPattern) {
            m_transposition.store(0.0f, std::memory_order_relaxed);
        }
        if (!playing())
            m_lanePos.fill(getSyncedPosition(true, false));
        if (playPattern() == previous) {
            if (!playing())
                startPlaying();
            else
                m_stopPending.store(false, std::memory_order_release);
        } else if (!playing()) {
            startPlaying();
        } else {
            m_lanePos.fill(getSyncedPosition(false, message[0] == 0x91));
            resyncPlayback();
            m_stopPending.store(false, std::memory_order_release);
        }
        if (editPattern() != editBefore)
            m_displayRedraw.store(true, std::memory_order_relaxed);
        return;
    }
    if (noteOff && status != 0x10) {
        if (n < base)
            return;
        if (n < base + 12 || range != kPlayPads) {
            m_heldNotes.noteOff(n);
            m_heldCount.store(m_heldNotes.count(), std::memory_order_relaxed);
            const bool held = m_heldNotes.count() > 0;
            const bool latched = m_latch.load(std::memory_order_relaxed) || m_autoLatched.load();
            if (held || (latched && !m_releaseStops.load(std::memory_order_relaxed)))
                return;
            if (playing())
                m_stopPending.store(true, std::memory_order_release);
            return;
        }
        sendToChildren(message, 3);
        return;
    }
    if (status == 0xB0 && (n == 123 || n == 120)) {
        stopPlayback();
        sendToChildren(message, 3);
        return;
    }
    sendToChildren(message, std::max(length, 3));
}

void PolyStepSequencer::recordNote(int n, int v) noexcept
{
    const int lane = n % 12;
    const auto li = static_cast<std::size_t>(lane);
    if (v == 0) {
        m_recordHold[li].store(false);
        return;
    }
    if (n < kLaneNoteBase) {
        m_recordHold[li].store(true);
        return;
    }
    const auto p = clampPattern(editPattern());
    DrumPatt& patt = m_live[p];
    DrumPattLane& ln = patt.lanes[li];
    const bool straightStep = ln.stepLength == kStraightStep || ln.stepLength == kTripletStep;
    const double g = (straightStep ? ln.stepLength : kStraightStep) * (ln.subStepsUsed == 0 ? 2.0 : 1.0);
    const double half = g / 2.0;
    double pos = 0.0;
    if (!playing()) {
        tellHost(true);
        pos = playing() ? getCurPos() : getSyncedPosition(true, false);
    } else {
        pos = getCurPos();
    }
    if (pos < -half)
        pos += patt.length;
    const int k = static_cast<int>(std::trunc((pos + half) / g));
    const int target = ln.subStepsUsed == 0 ? 2 * k : k;
    // A note past the last step (the end of a 16-beat pattern) is dropped.
    if (target < 0 || target >= kSteps)
        return;
    const bool wasActive = ln.active != 0;
    DrumPattStep& s = ln.steps[static_cast<std::size_t>(target)];
    s = defaultStep();
    s.flags = 1;
    s.velocity = v;
    s.timing = m_recordQuantize.load(std::memory_order_relaxed) ? 0.0f : static_cast<float>((pos - k * g) / g);
    ln.active = 1;
    recalcLoop(patt, m_liveLoopStart[p], m_liveLoopEnd[p]);
    m_liveDirty |= 1u << p;
    if (!playing()) {
        m_lanePos.fill(pos);
        m_playing.store(true, std::memory_order_release);
        m_autoLatched.store(true);
        resyncPlayback();
    } else if (!wasActive) {
        resyncPlayback();
    }
    m_recordHold[li].store(true);
    m_displayRedraw.store(true, std::memory_order_relaxed);
}
