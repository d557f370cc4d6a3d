#pragma once
// Records what the track deck control sends its deck's stack: a listener on
// the audio side of the deck's event manager, fed by the test thread standing
// in for the audio thread (processAudioEvents).

#include "playback/deck/trackdeck.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/events/syncevents.h"
#include "playback/deck/events/timestretchingevents.h"

#include <cstdio>
#include <string>
#include <vector>

namespace deckcontroltest
{

class DeckEventRecorder
{
public:
    explicit DeckEventRecorder(EventManager* events)
        : m_events(events)
    {
        using S = EventManager::Side;
        m_events->subscribe(this, &DeckEventRecorder::onNudgeStart, S::Audio);
        m_events->subscribe(this, &DeckEventRecorder::onNudgeStop, S::Audio);
        m_events->subscribe(this, &DeckEventRecorder::onNudge, S::Audio);
        m_events->subscribe(this, &DeckEventRecorder::onDirection, S::Audio);
        m_events->subscribe(this, &DeckEventRecorder::onTempo, S::Audio);
        m_events->subscribe(this, &DeckEventRecorder::onDeferredSync, S::Audio);
        m_events->subscribe(this, &DeckEventRecorder::onPitch, S::Audio);
        m_events->subscribe(this, &DeckEventRecorder::onKeyLock, S::Audio);
        m_events->subscribe(this, &DeckEventRecorder::onQuantize, S::Audio);
        m_events->subscribe(this, &DeckEventRecorder::onSeekForwardStart, S::Audio);
        m_events->subscribe(this, &DeckEventRecorder::onSeekForwardStop, S::Audio);
        m_events->subscribe(this, &DeckEventRecorder::onMotor, S::Audio);
        m_events->subscribe(this, &DeckEventRecorder::onRampTime, S::Idle);
    }
    ~DeckEventRecorder()
    {
        using S = EventManager::Side;
        m_events->unsubscribe(this, &DeckEventRecorder::onNudgeStart, S::Audio);
        m_events->unsubscribe(this, &DeckEventRecorder::onNudgeStop, S::Audio);
        m_events->unsubscribe(this, &DeckEventRecorder::onNudge, S::Audio);
        m_events->unsubscribe(this, &DeckEventRecorder::onDirection, S::Audio);
        m_events->unsubscribe(this, &DeckEventRecorder::onTempo, S::Audio);
        m_events->unsubscribe(this, &DeckEventRecorder::onDeferredSync, S::Audio);
        m_events->unsubscribe(this, &DeckEventRecorder::onPitch, S::Audio);
        m_events->unsubscribe(this, &DeckEventRecorder::onKeyLock, S::Audio);
        m_events->unsubscribe(this, &DeckEventRecorder::onQuantize, S::Audio);
        m_events->unsubscribe(this, &DeckEventRecorder::onSeekForwardStart, S::Audio);
        m_events->unsubscribe(this, &DeckEventRecorder::onSeekForwardStop, S::Audio);
        m_events->unsubscribe(this, &DeckEventRecorder::onMotor, S::Audio);
        m_events->unsubscribe(this, &DeckEventRecorder::onRampTime, S::Idle);
    }
    DeckEventRecorder(const DeckEventRecorder&) = delete;
    DeckEventRecorder& operator=(const DeckEventRecorder&) = delete;

    // Delivers what is queued and returns the records since the last call.
    std::vector<std::string> take()
    {
        m_events->processAudioEvents();
        m_events->idle();
        std::vector<std::string> out;
        out.swap(m_records);
        return out;
    }

    void onNudgeStart(NudgeEvents::Start*) { m_records.push_back("nudge start"); }
    void onNudgeStop(NudgeEvents::Stop*) { m_records.push_back("nudge stop"); }
    void onNudge(NudgeEvents::Nudge* e) { m_records.push_back("nudge " + number(e->value())); }
    void onDirection(PlaybackEvents::DirectionChange* e)
    {
        m_records.push_back(std::string("direction ")
            + (e->direction == ulvoDj::PlayDirection::Backward ? "backward" : "forward") + (e->bleep ? " bleep" : ""));
    }
    void onTempo(PlaybackEvents::TempoChange* e) { m_records.push_back("tempo " + number(e->value())); }
    void onDeferredSync(SyncEvents::DeferredSyncEnable*) { m_records.push_back("deferred sync"); }
    void onPitch(TimeStretchingEvents::PitchChanged* e) { m_records.push_back("pitch " + number(e->value())); }
    void onKeyLock(TimeStretchingEvents::KeyLockActive* e)
    {
        m_records.push_back(std::string("key lock ") + (e->keyLockActive ? "on" : "off"));
    }
    void onQuantize(TrackDeckEvents::SetQuantize* e) { m_records.push_back("quantize " + std::to_string(e->value)); }
    void onSeekForwardStart(SeekEvents::ForwardStart*) { m_records.push_back("seek forward start"); }
    void onSeekForwardStop(SeekEvents::ForwardStop*) { m_records.push_back("seek forward stop"); }
    void onMotor(MotorStateChangeEvent* e) { m_records.push_back(std::string("motor ") + (e->value ? "on" : "off")); }
    void onRampTime(RampDownEvents::ChangeRampTime* e) { m_records.push_back("ramp " + number(e->value)); }

    static std::string number(double v)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.7g", v);
        return text;
    }

private:
    EventManager* const m_events;
    std::vector<std::string> m_records;
};

} // namespace deckcontroltest
