#include "playback/deck/position/playbackmodifier.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/positionmodifierstack.h"

#include "trackdata/beatgrid/beatdomainresolver.h"
#include "trackdata/beatgrid/beatgrid.h"

#include <cmath>

using Side = EventManager::Side;

PlaybackModifier::PlaybackModifier(PositionModifierStack* stack)
    : PositionModifierBase(stack, 3)
    , m_tempo(BeatGrid::kStandardTempo)
{
    EventManager* m = stack->eventManager();
    m->subscribe(this, &PlaybackModifier::playHandler, Side::Audio);
    m->subscribe(this, &PlaybackModifier::stop, Side::Audio);
    m->subscribe(this, &PlaybackModifier::stopImmediately, Side::Audio);
    m->subscribe(this, &PlaybackModifier::onQuickCueTriggered, Side::Audio);
    m->subscribe(this, &PlaybackModifier::directionChange, Side::Audio);
    m->subscribe(this, &PlaybackModifier::tempoChange, Side::Audio);
    m->subscribe(this, &PlaybackModifier::tempoCorrectionHandler, Side::Audio);
    m->subscribe(this, &PlaybackModifier::onScratchStart, Side::Audio);
    m->subscribe(this, &PlaybackModifier::onScratchStop, Side::Audio);
    m->subscribe(this, &PlaybackModifier::onRampUpStart, Side::Audio);
    m->subscribe(this, &PlaybackModifier::onRampUpStop, Side::Audio);
    m->subscribe(this, &PlaybackModifier::onRampDownStart, Side::Audio);
    m->subscribe(this, &PlaybackModifier::onRampDownStop, Side::Audio);
    m->subscribe(this, &PlaybackModifier::onMotorStateChanged, Side::Audio);
    m->subscribe(this, &PlaybackModifier::onRampTimeChanged, Side::Idle);
    m->subscribe(this, &PlaybackModifier::onNudgeStart, Side::Audio);
    m->subscribe(this, &PlaybackModifier::onNudgeStop, Side::Audio);
    m->subscribe(this, &PlaybackModifier::onNudge, Side::Audio);
    m->subscribe(this, &PlaybackModifier::muteFadeOutStopHandler, Side::Audio);
}

PlaybackModifier::~PlaybackModifier()
{
    EventManager* m = stack()->eventManager();
    m->unsubscribe(this, &PlaybackModifier::playHandler, Side::Audio);
    m->unsubscribe(this, &PlaybackModifier::stop, Side::Audio);
    m->unsubscribe(this, &PlaybackModifier::stopImmediately, Side::Audio);
    m->unsubscribe(this, &PlaybackModifier::onQuickCueTriggered, Side::Audio);
    m->unsubscribe(this, &PlaybackModifier::directionChange, Side::Audio);
    m->unsubscribe(this, &PlaybackModifier::tempoChange, Side::Audio);
    m->unsubscribe(this, &PlaybackModifier::tempoCorrectionHandler, Side::Audio);
    m->unsubscribe(this, &PlaybackModifier::onScratchStart, Side::Audio);
    m->unsubscribe(this, &PlaybackModifier::onScratchStop, Side::Audio);
    m->unsubscribe(this, &PlaybackModifier::onRampUpStart, Side::Audio);
    m->unsubscribe(this, &PlaybackModifier::onRampUpStop, Side::Audio);
    m->unsubscribe(this, &PlaybackModifier::onRampDownStart, Side::Audio);
    m->unsubscribe(this, &PlaybackModifier::onRampDownStop, Side::Audio);
    m->unsubscribe(this, &PlaybackModifier::onMotorStateChanged, Side::Audio);
    m->unsubscribe(this, &PlaybackModifier::onRampTimeChanged, Side::Idle);
    m->unsubscribe(this, &PlaybackModifier::onNudgeStart, Side::Audio);
    m->unsubscribe(this, &PlaybackModifier::onNudgeStop, Side::Audio);
    m->unsubscribe(this, &PlaybackModifier::onNudge, Side::Audio);
    m->unsubscribe(this, &PlaybackModifier::muteFadeOutStopHandler, Side::Audio);
}

void PlaybackModifier::calculateBeatIncrement()
{
    if (m_scratching) {
        m_beatIncrement = 0.0;
    } else if (playing() || m_runningOut) {
        const double sign = m_direction == ulvoDj::PlayDirection::Backward ? -1.0 : 1.0;
        m_beatIncrement = BeatDomainResolver::bpmToBeatsPerFrame(combinedTempo(), sampleRate()) * sign;
    } else {
        m_beatIncrement = 0.0;
    }
    m_playingSnapshot.store(m_playing, std::memory_order_relaxed);
}

void PlaybackModifier::processWaitingForBuffer(const double& beat)
{
    if (!m_waitingForBuffer)
        return;
    BeatAudioReaderBase* reader = stack()->reader();
    if (reader && reader->isPositionStreamed(beat)) {
        setPlaying(true);
        m_waitingForBuffer = false;
    }
}

void PlaybackModifier::process(double const& beat)
{
    processWaitingForBuffer(beat);
    if (m_skipNextAdvance) {
        m_skipNextAdvance = false;
        return;
    }
    stack()->setBeat(beat + m_beatIncrement);
    if (m_tempoCorrection != 1.0)
        calculateBeatIncrement();
}

void PlaybackModifier::leadRun(double* beats, unsigned int count) noexcept
{
    // process() frame by frame, the beat kept at hand between frames (written
    // out: a step shared with process() measured a tenth slower here).
    PositionModifierStack& s = *stack();
    double beat = s.beat();
    for (unsigned int k = 0; k < count; ++k) {
        processWaitingForBuffer(beat);
        if (m_skipNextAdvance) {
            m_skipNextAdvance = false;
        } else {
            s.setBeat(beat + m_beatIncrement);
            beat = s.beat();
            if (m_tempoCorrection != 1.0)
                calculateBeatIncrement();
        }
        beats[k] = beat;
    }
}

void PlaybackModifier::play(PlaybackEvents::Play* e)
{
    BeatAudioReaderBase* reader = stack()->reader();
    const bool streamed = reader && reader->isPositionStreamed(stack()->beat());
    if (streamed || e->force) {
        setPlaying(true);
        e->accepted = true;
    } else {
        m_waitingForBuffer = true;
    }
}

void PlaybackModifier::stop(PlaybackEvents::Stop* e)
{
    m_waitingForBuffer = false;
    m_runOutOnStop = m_rampTimeSet.load(std::memory_order_relaxed) ? false : !m_motorOn.load(std::memory_order_relaxed);
    setPlaying(false);
    e->accepted = true;
}

void PlaybackModifier::stopImmediately(PlaybackEvents::StopImmediately* e)
{
    m_waitingForBuffer = false;
    m_runOutOnStop = true;
    setPlaying(false);
    e->accepted = true;
}

void PlaybackModifier::setPlaying(const bool& on)
{
    if (on == m_playing)
        return;
    if (on)
        stack()->resetIsAtEnd();
    m_playing = on;
    m_runningOut = on ? false : m_runOutOnStop;
    calculateBeatIncrement();
}

void PlaybackModifier::setScratching(const bool& on)
{
    m_scratching = on;
    calculateBeatIncrement();
}

void PlaybackModifier::setDirection(const ulvoDj::PlayDirection& d, const bool&)
{
    if (d == m_direction)
        return;
    m_direction = d;
    calculateBeatIncrement();
}

void PlaybackModifier::jumpEvent(double const&, double const&, PositionModifierBase*)
{
    m_skipNextAdvance = true;
}

void PlaybackModifier::tempoCorrection(PlaybackEvents::TempoCorrection* e)
{
    m_tempoCorrection = e->value();
    calculateBeatIncrement();
}

void PlaybackModifier::onMuteFadeOutStop(MuteFadeOutEvents::Stop*)
{
    m_runningOut = false;
    calculateBeatIncrement();
}

void PlaybackModifier::onQuickCueTriggered(CueEvents::TriggerQuickCue*)
{
    if (m_runningOut) {
        m_runningOut = false;
        calculateBeatIncrement();
    }
}

void PlaybackModifier::directionChange(PlaybackEvents::DirectionChange* e)
{
    setDirection(e->direction, e->bleep);
}

void PlaybackModifier::tempoChange(PlaybackEvents::TempoChange* e)
{
    m_tempo.store(e->value(), std::memory_order_relaxed);
    calculateBeatIncrement();
}

void PlaybackModifier::onMotorStateChanged(MotorStateChangeEvent* e)
{
    m_motorOn.store(e->value, std::memory_order_relaxed);
}

void PlaybackModifier::onRampTimeChanged(RampDownEvents::ChangeRampTime* e)
{
    m_rampTimeSet.store(e->seconds() > 0.0, std::memory_order_relaxed);
}

void PlaybackModifier::onNudgeStop(NudgeEvents::Stop*)
{
    m_nudge = 1.0;
    calculateBeatIncrement();
}

void PlaybackModifier::onNudge(NudgeEvents::Nudge* e)
{
    m_nudge = e->value();
    calculateBeatIncrement();
}

void PlaybackModifier::reset()
{
    m_beatIncrement = 0.0;
    m_playing = false;
    m_runningOut = false;
    m_skipNextAdvance = false;
    m_scratching = false;
    m_direction = ulvoDj::PlayDirection::Forward;
    m_tempoCorrection = 1.0;
    m_nudge = 1.0;
    m_waitingForBuffer = false;
    m_playingSnapshot.store(false, std::memory_order_relaxed);
}
