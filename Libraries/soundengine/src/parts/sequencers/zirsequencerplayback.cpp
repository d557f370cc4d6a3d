// The sequencer's audio-thread half: per block, the requests and control
// messages, drift correction, note repeat and live triggers, then the event
// ring with one queued step per lane. Nothing here allocates, locks (beyond
// try-locks) or logs (beyond the warning ring).
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqslicenoteon.h"
#include "soundengine/parts/sequencers/zirsequencer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// The swing's peak at the sixteenth off-beats, in beats (just under 1/12).
constexpr float kSwingPeak = 0.08333325f;
// Swing offsets of the steps of one beat, with a guard entry a whole beat on.
constexpr float kStraightSwing[9]
    = { 0.0f, 1.0f / 24, 1.0f / 12, 1.0f / 24, 0.0f, 1.0f / 24, 1.0f / 12, 1.0f / 24, 0.0f };
constexpr float kTripletSwing[7] = { 0.0f, 1.0f / 18, 1.0f / 18, 0.0f, 1.0f / 18, 1.0f / 18, 0.0f };
// A due time a hair below a whole frame still lands on that frame, so block
// splits never move an event by one frame through rounding.
constexpr double kFrameEpsilon = 1e-6;

double positiveMod(double x, double m) noexcept
{
    const double r = std::fmod(x, m);
    return r < 0.0 ? r + m : r;
}

int framesUntil(double beats, double framesPerBeat) noexcept
{
    const double frames = beats * framesPerBeat + kFrameEpsilon;
    if (!(frames > 0.0))
        return 0;
    return frames > 1e9 ? 1000000000 : static_cast<int>(frames);
}

// The queued-event record (44 bytes) handed to the event ring.
struct QueuedEvent {
    unsigned char bytes[44] = {};

    QueuedEvent(int note, int velocity, int step, int frames, int laneCode) noexcept
    {
        const float one = 1.0f;
        const std::int32_t stepIndex = step & 0xFF;
        bytes[0] = 0x10;
        bytes[1] = static_cast<unsigned char>(note);
        bytes[2] = static_cast<unsigned char>(velocity);
        bytes[3] = 1;
        std::memcpy(bytes + 12, &one, 4);
        bytes[16] = 1;
        std::memcpy(bytes + 20, &stepIndex, 4);
        std::memcpy(bytes + 32, &frames, 4);
        std::memcpy(bytes + 36, &laneCode, 4);
    }
};

std::int32_t readInt(const unsigned char* at) noexcept
{
    std::int32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

} // namespace

float ZIRSequencer::getGroove(double position) noexcept
{
    const double x = positiveMod(position, 0.5);
    const double shape = x < 0.25 ? 4.0 * x : 1.0 - 4.0 * (x - 0.25);
    return static_cast<float>(shape * kSwingPeak);
}

double ZIRSequencer::songPosition() const noexcept
{
    const qkStreamInfo* info = getStreamInfo();
    return info ? info->getCurrentBeat() - info->getReferenceBeat() : 0.0;
}

void ZIRSequencer::updateSpeedVariables() noexcept
{
    const qkStreamInfo* info = getStreamInfo();
    if (!info)
        return;
    const double speed = m_speedFactor.load();
    const double rate = info->getSampleRate() > 0.0f ? info->getSampleRate() : 44100.0;
    m_samplePeriod = 1.0 / rate;
    m_beatsPerFrame = info->getBeatsPerFrame() * speed;
    m_framesPerBeat = info->getFramesPerBeat() / speed;
    m_tempo = info->getBeatsPerMinute();
    m_beatsPerMs = m_tempo / 60000.0;
    const bool invalid = !(m_tempo >= 0.1) || !std::isfinite(m_framesPerBeat) || m_framesPerBeat < 0.0;
    m_tempoInvalid = invalid ? 1.0f : 0.0f;
}

void ZIRSequencer::reset(qkStreamInfo* streamInfo)
{
    if (streamInfo)
        m_realtimeStreamInfo = streamInfo;
    resetForOffline(streamInfo);
}

void ZIRSequencer::resetForOffline(qkStreamInfo* streamInfo)
{
    clearMIDIBuf();
    qkDSP::reset(streamInfo);
    for (long index = 0; index < kNumParameters; ++index)
        setParameter(index, getParameter(index));
    if (getStreamInfo())
        updateSpeedVariables();
}

void ZIRSequencer::resync(long flags, double offset)
{
    m_eventsThisBlock = 0;
    const double tempo = m_tempo;
    updateSpeedVariables();
    if (m_playing.load() && ((flags & 2) || std::fabs(offset) > 0.01 || tempo != m_tempo)) {
        // The stream still holds the beat before the jump: the lanes go to
        // the beat it jumps to, or they would stay the jump away from the
        // group (a jump under the drift correction's threshold for good).
        const double position = getSyncedPosition(offset);
        m_lanePosition.fill(position);
        resyncPlayback(0.0, false);
    }
}

double ZIRSequencer::getSyncedPosition(double jump) const noexcept
{
    double p = m_lanePosition[0];
    if (p < 0.0)
        p += m_live[static_cast<std::size_t>(m_currentPattern.load())].length;
    const double song = (songPosition() + jump) * m_speedFactor.load();
    if (m_syncMode.load() == 1)
        return std::floor(p) + positiveMod(song, 1.0);
    return 4.0 * std::floor(p / 4.0) + positiveMod(song, 4.0);
}

// --- the block --------------------------------------------------------------------------------------

void ZIRSequencer::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    // Announce the render before looking at the render state, so a render job
    // that starts now waits for this block (both sides are sequentially consistent).
    m_inRender.store(true);
    if (!m_offlineOnly.load() && m_renderState.load() == 0)
        renderBlock(inputs, outputs, frames, flags, offset);
    m_inRender.store(false);
}

void ZIRSequencer::renderBlock(float** inputs, float** outputs, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0)
        return;
    m_eventsThisBlock = 0;
    m_blockLength = frames;
    m_doubleTrigger.setDoubleTriggerTime(m_doubleTriggerWindow.load());
    exchangePatterns();
    prerender(frames);
    ZqMidiPartArp::render(inputs, outputs, frames, flags, offset);
    if (m_playing.load()) {
        const double advance = m_beatsPerFrame * static_cast<double>(frames);
        for (double& position : m_lanePosition)
            position += advance;
        const ZIRPatt& pattern = currentPatt();
        m_nowPosition += advance;
        if (m_nowPosition >= pattern.length)
            m_nowPosition = positiveMod(m_nowPosition, pattern.length);
        const int bars = std::max(1, static_cast<int>((pattern.length + 0.1f) / 4.0f));
        const double now = std::max(0.0, m_nowPosition);
        m_currentBar.store(static_cast<int>(now / 4.0) % bars);
        m_currentStep.store(static_cast<int>(now / pattern.stepLength + 0.5) % std::max(1, pattern.stepCount));
    }
    m_doubleTrigger.timePassesBy(static_cast<float>(static_cast<double>(frames) * m_samplePeriod));
    publishTransport();
}

void ZIRSequencer::publishTransport() noexcept
{
    m_playPosition.store(static_cast<float>(m_playing.load() ? m_lanePosition[0] : 0.0));
}

void ZIRSequencer::prerender(long frames) noexcept
{
    const double b0 = songPosition();
    const double b1 = b0 + static_cast<double>(frames) * m_beatsPerFrame;
    // 1. A quantised start or stop at the next beat or bar line.
    const int countdown = m_countdown.load();
    if (countdown == 1 || countdown == 2) {
        const double line = std::floor(b1);
        if (line > std::floor(b0) && (countdown == 1 || (positiveMod(line, 4.0) == 0.0 || m_syncMode.load() == 1))) {
            if (m_pendingPattern.load() < 0) {
                m_stopRequest.store(true);
            } else {
                startPlaying(startPosition(), false);
                m_resyncRequest.store(true);
            }
            m_pendingPattern.store(-1);
            m_countdown.store(-1);
            m_reportPendingAgain.store(true);
        }
    }
    // 2. The control messages.
    processMIDIBuf();
    // 3. A pattern chosen through CurrentPattern.
    const int requested = m_requestedPattern.exchange(-1);
    if (requested >= 0 && requested < kPatterns) {
        if (!m_playing.load()) {
            m_currentPattern.store(requested);
        } else {
            const unsigned char message[4] = { 0x92, static_cast<unsigned char>(kPatternNoteBase + requested),
                static_cast<unsigned char>(m_lastPatternNoteVelocity), 0 };
            midiControl(message);
            m_startRequest.store(-1);
        }
    }
    // 4.–6. Resync, stop and start requests.
    if (m_resyncRequest.exchange(false)) {
        updateSpeedVariables();
        resyncPlayback(0.0, false);
    }
    if (m_stopRequest.exchange(false))
        stopPlayback();
    const int start = m_startRequest.exchange(-1);
    if (start >= 0 && start < kPatterns) {
        const unsigned char message[4] = { 0x92, static_cast<unsigned char>(kPatternNoteBase + start),
            static_cast<unsigned char>(m_lastPatternNoteVelocity), 0 };
        midiControl(message);
    }
    const double speed = m_speedFactor.load();
    // 7. Drift correction.
    if (m_playing.load()) {
        const double unit = m_syncMode.load() == 1 ? 1.0 : 4.0;
        const double p = m_lanePosition[0];
        double target = positiveMod(b0 * speed, unit) + std::trunc(p / unit) * unit;
        if (target + unit / 2 < p)
            target += unit;
        if (p < target - unit / 2)
            target -= unit;
        if (std::fabs(target - p) > 0.05) {
            m_lanePosition.fill(target);
            resyncPlayback(0.0, false);
        }
    }
    if (m_tempoInvalid != 0.0f)
        return;
    const ZIRPatt& pattern = currentPatt();
    const double swing = m_swing.load();
    // 8. Note repeat while stopped, on the edit grid of song time.
    if (!m_playing.load()) {
        bool anyRepeat = false;
        for (const auto& velocity : m_repeatVelocity)
            anyRepeat |= velocity.load() != 0;
        if (anyRepeat) {
            const double grid = laneStride(pattern) * static_cast<double>(pattern.stepLength);
            if (grid > 0.0) {
                for (double t = std::ceil((b0 - 0.00001) / grid) * grid; t < b1; t += grid) {
                    const double due = t - b0 + swing * getGroove(t);
                    queueRecord(0, 100, 0, framesUntil(due, m_framesPerBeat), kRepeatTick);
                }
            }
        }
    }
    // 9. Live triggers waiting for the trigger grid.
    const double triggerGrid = (laneStride(pattern) + 1) * static_cast<double>(pattern.stepLength);
    const double tolerance = m_beatsPerMs * m_latenessTolerance.load();
    for (int lane = 0; lane < kLanes; ++lane) {
        TriggerSlot& slot = m_triggers[static_cast<std::size_t>(lane)];
        if (slot.state != 2)
            continue;
        const double r = positiveMod(b0, triggerGrid);
        const double t = triggerGrid - r + swing * getGroove(b0 + triggerGrid - r);
        const int due = r < tolerance ? 0 : framesUntil(t, m_framesPerBeat);
        queueRecord(lane, slot.velocity, 0, due, kLiveTrigger);
        slot.state = 1;
    }
}

// --- control messages -----------------------------------------------------------------------------------

double ZIRSequencer::startPosition() const noexcept
{
    const ZIRPatt& pattern = m_live[static_cast<std::size_t>(m_currentPattern.load())];
    const double song = songPosition() * m_speedFactor.load();
    const double unit = m_syncMode.load() == 1 ? 1.0 : 4.0;
    double s = positiveMod(song, unit);
    if (s > unit - 0.95 * pattern.stepLength)
        s -= unit;
    return s;
}

void ZIRSequencer::startPlaying(double position, bool resyncNow) noexcept
{
    m_playing.store(true);
    const int p = m_currentPattern.load();
    changeParameterByItself(kPlaying1 + p, 1.0f);
    changeParameterByItself(kPlay, 1.0f);
    m_lanePosition.fill(position);
    m_nowPosition = position;
    if (resyncNow)
        resyncPlayback(0.0, false);
}

void ZIRSequencer::midiControl(const unsigned char* message) noexcept
{
    const unsigned char status = message[0];
    const int kind = status & 0xF0;
    const int note = message[1];
    const int velocity = message[2];
    const bool deleting = message[3] != 0;
    const bool noteOn = (kind == 0x10 || kind == 0x90) && velocity > 0;
    const bool noteOff = kind == 0x80 || ((kind == 0x10 || kind == 0x90) && velocity == 0);
    const int lane = note - kPadNoteBase;
    const bool drumPad = lane >= 0 && lane < kLanes;
    if (status >= 0x10 && status <= 0xBF && noteOn) {
        if (drumPad) {
            if (m_recording.load() && deleting) {
                m_deleteWhileHeld[static_cast<std::size_t>(lane)].store(true);
                return;
            }
            if (m_muteState[static_cast<std::size_t>(lane)].load() > 1)
                return;
            const int corrected = getVelocityCorrected(velocity);
            if (m_quantiseLive.load()) {
                TriggerSlot& slot = m_triggers[static_cast<std::size_t>(lane)];
                if (slot.state == 0) {
                    slot.velocity = corrected;
                    slot.state = 2;
                }
            } else {
                QueuedEvent event(kDrumNoteBase + lane, corrected, 0, 0, lane);
                std::memset(event.bytes + 4, 0, 8);
                event.bytes[16] = 0;
                (void)forward(event.bytes, 44);
                m_laneHits.fetch_or(1u << lane, std::memory_order_acq_rel);
                if (m_playing.load() && m_recording.load())
                    recordHit(lane, corrected, m_nowPosition);
            }
            return;
        }
        const int pattern = note - kPatternNoteBase;
        if (pattern < 0 || pattern >= kPatterns)
            return;
        m_lastPatternNoteVelocity = velocity;
        if (m_playing.load()) {
            const ZIRPatt& current = currentPatt();
            const int n = current.triplet() ? 6 : 8;
            const int last = m_lastPlayedStep[0];
            int switchStep = m_countdownLength.load() == 1 ? (last / n + 1) * n : (last / (4 * n)) * 4 * n + 4 * n;
            if (switchStep >= current.stepCount)
                switchStep = 0;
            m_pendingPattern.store(pattern);
            m_switchStep.store(switchStep);
            m_countdown.store(-1);
            m_stopRequest.store(false);
            return;
        }
        if (m_recording.load())
            cleanJustRecordedPattern(m_currentPattern.load());
        m_currentPattern.store(pattern);
        changeParameterByItself(kCurrentPattern, static_cast<float>(pattern) / 7.0f);
        const double s = startPosition();
        if (s >= 0.001) {
            m_pendingPattern.store(pattern);
            m_switchStep.store(-1);
            m_countdown.store(m_countdownLength.load());
            m_lanePosition.fill(s);
        } else {
            startPlaying(s, true);
            m_stopRequest.store(false);
        }
        return;
    }
    if (status >= 0x10 && status <= 0xBF && noteOff) {
        if (!drumPad)
            return;
        if (m_recording.load() && deleting) {
            m_deleteWhileHeld[static_cast<std::size_t>(lane)].store(false);
            return;
        }
        if (m_muteState[static_cast<std::size_t>(lane)].load() <= 1 && m_noteOffResponse.load()
            && !m_quantiseLive.load()) {
            const unsigned char off[3] = { 0x80, static_cast<unsigned char>(kDrumNoteBase + lane), 0x80 };
            (void)forward(off, 3);
        }
        return;
    }
    if (kind == 0xB0 && (note == 123 || note == 120))
        m_stopRequest.store(true);
    (void)forward(message, 3);
}

void ZIRSequencer::stopPlayback() noexcept
{
    m_stopRequest.store(false);
    m_playing.store(false);
    m_pendingPattern.store(-1);
    m_switchStep.store(-1);
    m_countdown.store(-1);
    for (int n = 0; n < kPatterns; ++n) {
        if (getParameter(kPlaying1 + n) != 0.0f)
            changeParameterByItself(kPlaying1 + n, 0.0f);
    }
    cleanJustRecordedPattern(m_currentPattern.load());
    for (TriggerSlot& slot : m_triggers)
        slot = TriggerSlot {};
    changeParameterByItself(kPlay, 0.0f);
    m_doubleTrigger.clear();
    m_lanePosition.fill(-100.0);
    m_nowPosition = -100.0;
    const unsigned char clear[2] = { 0x70, 0 };
    (void)ZqMidiPartArp::midiMessage(clear, 2);
    const unsigned char allOff[3] = { 0xB0, 123, 0 };
    (void)forward(allOff, 3);
    m_currentBar.store(0);
    m_currentStep.store(0);
}

// --- scheduling ---------------------------------------------------------------------------------------

int ZIRSequencer::getStepForPos(double position, bool triplet) const noexcept
{
    const int n = triplet ? 6 : 8;
    const float* table = triplet ? kTripletSwing : kStraightSwing;
    const double step = triplet ? 0.16666667f : 0.125;
    const double swing = m_swing.load();
    const double whole = std::floor(position);
    const double fraction = position - whole;
    for (int k = 0; k <= n; ++k) {
        if (fraction <= table[k] * swing + k * step)
            return n * static_cast<int>(whole) + k;
    }
    return -1;
}

void ZIRSequencer::resyncPlayback(double offset, bool keepBar) noexcept
{
    if (!m_playing.load())
        return;
    const unsigned char clear[2] = { 0x70, 0 };
    (void)ZqMidiPartArp::midiMessage(clear, 2);
    const ZIRPatt& pattern = currentPatt();
    const double length = pattern.length;
    const double first = m_lanePosition[0];
    for (int lane = 0; lane < kLanes; ++lane) {
        double position = first;
        if (!keepBar) {
            position = positiveMod(position, length);
        } else {
            const double low = -2.0 * pattern.stepLength;
            position = low + positiveMod(position - low, 4.0);
            if (position < 0.0)
                position += length;
        }
        const double q = std::max(0.0, position + offset);
        const int step = getStepForPos(q, pattern.triplet());
        int& next = m_nextStep[static_cast<std::size_t>(lane)];
        if (step >= 0 && step < pattern.stepCount) {
            next = step;
        } else {
            position -= length;
            next = 0;
        }
        m_lanePosition[static_cast<std::size_t>(lane)] = position;
        addNextEvent(lane);
    }
    m_nowPosition = m_lanePosition[0];
}

void ZIRSequencer::queueRecord(int note, int velocity, int step, int frames, int laneCode) noexcept
{
    const QueuedEvent event(note, velocity, step, frames, laneCode);
    (void)ZqMidiPartArp::midiMessage(event.bytes, 44);
}

void ZIRSequencer::addNextEvent(int lane) noexcept
{
    const int p = m_currentPattern.load();
    ZIRPatt& pattern = m_live[static_cast<std::size_t>(p)];
    int& next = m_nextStep[static_cast<std::size_t>(lane)];
    const int k = next;
    if (!m_playing.load() || m_tempoInvalid != 0.0f || !(pattern.flags & 1u) || k < 0)
        return;
    if (k >= pattern.stepCount || k >= kSteps) {
        // The pattern became shorter under the lane: it re-locks next block.
        m_resyncRequest.store(true);
        return;
    }
    if (++m_eventsThisBlock > 100)
        log(1, m_eventsThisBlock, 0);
    const double stepTime = k * static_cast<double>(pattern.stepLength);
    const double due = stepTime + m_swing.load() * getGroove(stepTime);
    ZIRStep& step = pattern.lanes[static_cast<std::size_t>(lane)].steps[static_cast<std::size_t>(k)];
    const bool recording = m_recording.load();
    const bool deleting = m_deleteWhileHeld[static_cast<std::size_t>(lane)].load();
    const int repeat = m_repeatVelocity[static_cast<std::size_t>(lane)].load();
    const int stride = laneStride(pattern);
    int note = 0;
    int velocity = 0;
    bool normal = true;
    if (recording && deleting && step.flags != 0) {
        step.flags = 0;
        markLiveLane(p, lane, true);
        m_patternFlagsDirty.store(true);
    }
    if (repeat != 0 && stride > 0 && k % stride == 0) {
        if (recording && !deleting) {
            step = { 1, repeat };
            markLiveLane(p, lane, true);
        } else if (!recording) {
            note = kDrumNoteBase + lane;
            velocity = repeat;
            normal = false;
        }
    }
    if (normal) {
        if ((step.flags & 1u) && !(step.flags & 2u)) {
            note = kDrumNoteBase + lane;
            velocity = step.velocity;
        }
        if (recording)
            cleanJustRecorded(lane);
    }
    if (m_muteState[static_cast<std::size_t>(lane)].load() > 1)
        note = 0;
    const double position = m_lanePosition[static_cast<std::size_t>(lane)];
    queueRecord(note, note ? velocity : 0, k, framesUntil(due - position, m_framesPerBeat), lane);
    next = k + 1;
    if (next >= pattern.stepCount) {
        next = 0;
        m_lanePosition[static_cast<std::size_t>(lane)] -= pattern.length;
    }
}

void ZIRSequencer::sendNote(int lane, int velocity) noexcept
{
    ZqSliceNoteOn record;
    record.status = 0x60;
    record.note = static_cast<std::uint8_t>(kDrumNoteBase + lane);
    record.velocity = static_cast<std::uint8_t>(std::clamp(velocity, 0, 127));
    (void)forward(record.bytes(), ZqSliceNoteOn::kBytes);
    m_laneHits.fetch_or(1u << lane, std::memory_order_acq_rel);
}

void ZIRSequencer::processEvent(int frameInBlock) noexcept
{
    const unsigned char* front = slotAt(0);
    const int status = front[0];
    const int note = front[1];
    const int velocity = front[2];
    const int step = readInt(front + 20);
    const int laneCode = readInt(front + 36);
    // The front event is taken off first; what it causes may queue more.
    m_readIndex = (m_readIndex + 1) & (kEvents - 1);
    --m_eventCount;
    if (status != 0x10)
        return;
    const double samplePeriod = m_samplePeriod;
    const float when = static_cast<float>(frameInBlock * samplePeriod);
    // The pending pattern is taken once: the control side may withdraw it
    // (a quantised stop) between a look and the take.
    const int pattern = laneCode == 0 && step == m_switchStep.load() ? m_pendingPattern.exchange(-1) : -1;
    if (pattern >= 0) {
        // The pattern switch: the new pattern goes on at the same place in the bar.
        if (m_recording.load())
            cleanJustRecordedPattern(m_currentPattern.load());
        m_currentPattern.store(pattern);
        m_switchStep.store(-1);
        resyncPlayback(frameInBlock * m_beatsPerFrame, true);
        changeParameterByItself(kCurrentPattern, static_cast<float>(pattern) / 7.0f);
        return;
    }
    if (laneCode == kLiveTrigger) {
        const int lane = note;
        if (lane < 0 || lane >= kLanes)
            return;
        if (m_doubleTrigger.newTriggerEvent(when, lane * 100, velocity) == DoubleTriggerHandler::NewTrigger)
            sendNote(lane, velocity);
        m_triggers[static_cast<std::size_t>(lane)].state = 0;
        if (m_recording.load())
            recordHit(lane, velocity, m_nowPosition + frameInBlock * m_beatsPerFrame);
        return;
    }
    if (laneCode == kRepeatTick) {
        for (int lane = 0; lane < kLanes; ++lane) {
            const int repeat = m_repeatVelocity[static_cast<std::size_t>(lane)].load();
            if (repeat != 0 && m_muteState[static_cast<std::size_t>(lane)].load() <= 1)
                sendNote(lane, repeat);
        }
        return;
    }
    if (laneCode < 0 || laneCode >= kLanes)
        return;
    const int lane = laneCode;
    m_lastPlayedStep[static_cast<std::size_t>(lane)] = step;
    if (note != 0) {
        const int result = m_doubleTrigger.newTriggerEvent(when, lane * 100, velocity);
        if (result == DoubleTriggerHandler::NewTrigger)
            sendNote(lane, velocity);
        else if (result == DoubleTriggerHandler::SameValueRepeat)
            log(2, m_currentPattern.load(), lane);
    }
    if (m_playing.load())
        addNextEvent(lane);
}

void ZIRSequencer::recordHit(int lane, int velocity, double position) noexcept
{
    if (m_nowPosition < 0.0 || lane < 0 || lane >= kLanes)
        return;
    const int p = m_currentPattern.load();
    ZIRPatt& pattern = m_live[static_cast<std::size_t>(p)];
    double t = position;
    if (!m_quantiseLive.load()) {
        const qkStreamInfo* info = getStreamInfo();
        t -= (info ? info->getBeatsPerFrame() : 0.0) * 0.5 * static_cast<double>(m_blockLength);
    }
    if (t < 0.0)
        t += pattern.length;
    const int stride = std::max(1, laneStride(pattern));
    const int lines = std::max(1, pattern.stepCount / stride);
    const int line = static_cast<int>(t / (stride * static_cast<double>(pattern.stepLength)) + 0.5);
    const int s = stride * (((line % lines) + lines) % lines);
    if (s < 0 || s >= kSteps)
        return;
    pattern.lanes[static_cast<std::size_t>(lane)].steps[static_cast<std::size_t>(s)]
        = { 3, std::clamp(velocity, 0, 127) };
    markLiveLane(p, lane, true);
    m_patternFlagsDirty.store(true);
    updateLiveFlags(p, lane);
}
