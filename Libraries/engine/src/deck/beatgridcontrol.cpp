#include "engine/deck/beatgridcontrol.h"

#include "../loops/controlsupport.h"
#include "trackdeckcontrolproperties.h"

#include "engine/deck/continousgridshifter.h"
#include "engine/deck/deckcontrol.h"
#include "engine/deck/deckservices.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/preferences/enginepreferences.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/sync/synccontrol.h"
#include "engine/timer/vantortimer.h"
#include "playback/deck/events/eventmanager.h"

#include "library/track/itrackdata.h"
#include "state/presentationchange.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/normalizedfloattranslator.h"

#include <QLoggingCategory>
#include <QObject>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

namespace
{
Q_LOGGING_CATEGORY(log_beatgridcontrol, "ulvo.vantor.engine.trackdeck")

ulvo::refptr<TrackDeck> deckOf(TrackDeckControl* owner)
{
    return owner ? owner->trackDeck() : nullptr;
}

EventManager* eventsOf(TrackDeckControl* owner)
{
    const ulvo::refptr<TrackDeck> deck = deckOf(owner);
    return deck ? deck->eventManager() : nullptr;
}

unsigned int decksOf(TrackDeckControl* owner)
{
    const ulvo::refptr<TrackDeck> deck = deckOf(owner);
    return deck ? deck->numberOfDecks() : 0;
}

std::pair<double, double> limitsOf(const EnginePreferences& preferences)
{
    const std::pair<float, float> limits = preferences.tempoLimits();
    return { static_cast<double>(limits.first), static_cast<double>(limits.second) };
}

using TrackDeckControlProperties::isOn;
using TrackDeckControlProperties::translatorAs;

void setOff(const ulvo::refptr<Property>& property)
{
    loopsupport::setOn(property, false);
}

double unnormalized(const ulvo::refptr<Property>& property)
{
    const auto value = translatorAs<NormalizedFloatTranslator>(property);
    return value ? static_cast<double>(value->unnormalized()) : 0.0;
}

State tempoState(const std::pair<double, double>& limits)
{
    const auto minimum = static_cast<float>(limits.first);
    const auto maximum = static_cast<float>(limits.second);
    // The state holds the position within the range, not the tempo.
    const float standard
        = NormalizedFloatTranslator::normalize(static_cast<float>(BeatGrid::kStandardTempo), minimum, maximum, 0);
    return NormalizedFloatTranslator::createInitialState(standard, standard, minimum, maximum, 0.0f, "%.3f", 0);
}

using loopsupport::Change;
using loopsupport::hold;
using loopsupport::trigger;

// Taps are timed on the wall clock, as a DJ taps along; while the host
// clock is left out (an offline render) on the engine time rendered, as the
// held buttons are. The choice is read at every tap, so a rig may change it
// at any time; the interval across a change means nothing in either clock,
// so it is made a pause long enough to start a new series.
class TapClock
{
public:
    explicit TapClock(const VantorTimer* timer)
        : m_timer(timer)
    {
    }

    std::int64_t operator()()
    {
        const bool wallClock = !m_timer || m_timer->hostClockIncluded();
        const std::int64_t now = wallClock ? wallMilliseconds() : engineMilliseconds();
        if (m_started && wallClock != m_wallClock)
            m_offset = m_last + kSeriesBreakMs - now;
        m_started = true;
        m_wallClock = wallClock;
        m_last = now + m_offset;
        return m_last;
    }

private:
    // An hour: slower than any tempo limit at any speed a tap can measure.
    static constexpr std::int64_t kSeriesBreakMs = 3600 * 1000;

    static std::int64_t wallMilliseconds()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    std::int64_t engineMilliseconds() const
    {
        return static_cast<std::int64_t>(std::llround(m_timer->engineTime() * 1000.0));
    }

    const VantorTimer* m_timer;
    bool m_started = false;
    bool m_wallClock = true;
    std::int64_t m_last = 0;
    std::int64_t m_offset = 0;
};

bool isValidGrid(const ulvo::refptr<BeatGrid>& grid)
{
    return grid && grid->isValid();
}
} // namespace

BeatGridControl::BeatGridControl(RefcountedStateNode* node, StateMap* map, const EnginePreferences& preferences,
    TrackDeckControl* owner, VantorTimer* timer, ulvo::refptr<SpeedSliderControl> speedSlider)
    // The deck is held with the listener: this control's own teardown still
    // leaves the deck's event manager.
    : OtherStackListener(eventsOf(owner), decksOf(owner), deckOf(owner))
    , m_owned(owner != nullptr)
    , m_ownerRef(owner)
    , m_map(map)
    , m_speedSlider(std::move(speedSlider))
    , m_tempoLimits(limitsOf(preferences))
    , m_tap(m_tempoLimits, TapClock(timer))
    , m_events(eventsOf(owner))
    , m_shifter(std::make_unique<ContinousGridShifter>(timer))
    , m_decrementRepeater(
          timer, [this] { continousDecreaseTempo(); }, kTempoIncreaseDecreaseRepeatInSeconds,
          kTempoIncreaseDecreaseWaitInSeconds, true)
    , m_incrementRepeater(
          timer, [this] { continousIncreaseTempo(); }, kTempoIncreaseDecreaseRepeatInSeconds,
          kTempoIncreaseDecreaseWaitInSeconds, true)
{
    if (m_events) {
        m_events->subscribe(this, &BeatGridControl::onInsertAnchorAtPlayPositionEvent, EventManager::Side::Idle);
        m_events->subscribe(this, &BeatGridControl::onDeleteAnchorAtPlayPositionEvent, EventManager::Side::Idle);
        m_events->subscribe(this, &BeatGridControl::onBeatGridUpdatedEvent, EventManager::Side::Idle);
        m_events->subscribe(this, &BeatGridControl::onPlayDirectionChange, EventManager::Side::Idle);
    }
    if (!node || !map)
        return;
    // Not observed by the node: this control observes them itself.
    constexpr int kKept = StateNode::Force | StateNode::Listed;
    m_pOffsetForward = node->registerProperty("OffsetPhaseForward", trigger("Button Down", "Button Released"), kKept);
    m_pOffsetBackward = node->registerProperty("OffsetPhaseBackward", trigger("Button Down", "Button Released"), kKept);
    m_pNudgeForward = node->registerProperty("NudgePhaseForward", hold("Off", "On"), kKept);
    m_pNudgeBackward = node->registerProperty("NudgePhaseBackward", hold("Off", "On"), kKept);
    m_pOriginalTempo = node->registerProperty("OriginalTempo", tempoState(m_tempoLimits), kKept);
    m_pOriginalTempoProxy = node->registerProperty("OriginalTempoProxy", tempoState(m_tempoLimits), kKept);
    m_pResetTempo = node->registerProperty("ResetTempo", trigger("Idle", "Action"), StateNode::Listed);
    m_pDoubleTempo = node->registerProperty("DoubleTempo", trigger("Idle", "Action"), StateNode::Listed);
    m_pHalveTempo = node->registerProperty("HalveTempo", trigger("Idle", "Action"), StateNode::Listed);
    m_pDecrementTempo
        = node->registerProperty("DecrementTempo", hold("Button Released", "Button Pressed"), StateNode::Listed);
    m_pIncrementTempo
        = node->registerProperty("IncrementTempo", hold("Button Released", "Button Pressed"), StateNode::Listed);
    m_pTapTempo = node->registerProperty("TapTempo", trigger("Button Released", "Button Pressed"), StateNode::Listed);
    m_pInsertAnchor = node->registerProperty("InsertAnchorAtPlayPosition", trigger("", ""), StateNode::Listed);
    m_pDeleteAnchor = node->registerProperty("DeleteAnchorAtPlayPosition", trigger("", ""), StateNode::Listed);
    // Not listed: a save is never restored.
    m_pSaveState = node->registerProperty("SaveState", trigger("", ""), 0);
    for (const ulvo::refptr<Property>& p : { m_pOffsetForward, m_pOffsetBackward, m_pNudgeForward, m_pNudgeBackward,
             m_pOriginalTempoProxy, m_pResetTempo, m_pDoubleTempo, m_pHalveTempo, m_pDecrementTempo, m_pIncrementTempo,
             m_pTapTempo, m_pInsertAnchor, m_pDeleteAnchor, m_pSaveState }) {
        if (p)
            p->addObserver(this);
    }
    // Nothing is editable before a track's grid arrives.
    updateGridEditButtons(false, 0.0);
}

BeatGridControl::~BeatGridControl()
{
    m_decrementRepeater.stop();
    m_incrementRepeater.stop();
    if (m_events) {
        m_events->unsubscribe(this, &BeatGridControl::onInsertAnchorAtPlayPositionEvent, EventManager::Side::Idle);
        m_events->unsubscribe(this, &BeatGridControl::onDeleteAnchorAtPlayPositionEvent, EventManager::Side::Idle);
        m_events->unsubscribe(this, &BeatGridControl::onBeatGridUpdatedEvent, EventManager::Side::Idle);
        m_events->unsubscribe(this, &BeatGridControl::onPlayDirectionChange, EventManager::Side::Idle);
    }
}

void BeatGridControl::registerIdleCallbackToOtherStacks(EventManager* other)
{
    if (other && other != m_events)
        other->subscribe(this, &BeatGridControl::onBeatGridUpdatedEvent, EventManager::Side::Idle);
}

void BeatGridControl::unregisterIdleCallbackFromOtherStacks(EventManager* other)
{
    if (other && other != m_events)
        other->unsubscribe(this, &BeatGridControl::onBeatGridUpdatedEvent, EventManager::Side::Idle);
}

void BeatGridControl::installGrid(ulvo::refptr<BeatGrid> grid)
{
    // The exchange waits until no reader can still be taking the old grid;
    // its last reference, wherever it goes, hands it to the "Garbage" thread.
    const ulvo::refptr<BeatGrid> replaced = m_grid.exchange(std::move(grid));
    static_cast<void>(replaced);
}

ulvo::refptr<BeatGrid> BeatGridControl::gridCopy() const
{
    const ulvo::refptr<BeatGrid> current = beatGrid();
    return current ? current->copy() : nullptr;
}

bool BeatGridControl::setBeatGrid(const ulvo::refptr<BeatGrid>& grid, int options)
{
    // The repeaters call this from the timer's pass: the owner is taken for
    // the call, and a deck that has gone gets no grid.
    const ulvo::refptr<TrackDeckControl> deck = owner();
    EventManager* const events = eventsOf(deck.get());
    if (!grid || !events)
        return false;
    const double multiplier = m_speedSlider ? m_speedSlider->speedMultiplier() : 1.0;
    QString error;
    std::unique_ptr<BeatGridEvents::BeatGridUpdated> event
        = BeatGridEvents::BeatGridUpdated::create(grid, multiplier, options, deck->deckIndex(), &error);
    if (!event) {
        qCWarning(log_beatgridcontrol) << "Beat grid not handed to the deck:" << error;
        return false;
    }
    // The grid is the track on the deck's: a newer track still loading keeps its own.
    event->trackData = ulvo::weakptr<ITrackData>(deck->publishedTrack());
    // The marks and the shown tempo follow when the update comes back.
    installGrid(grid);
    return events->scheduleEventForAudio(std::move(event));
}

void BeatGridControl::updateGridEditButtons(bool anchored, double tempo)
{
    using TrackDeckControlProperties::setEditable;
    const bool valid = isValidGrid(beatGrid());
    const bool free = valid && !anchored;
    for (const ulvo::refptr<Property>& p : { m_pOffsetBackward, m_pOffsetForward, m_pNudgeBackward, m_pNudgeForward,
             m_pOriginalTempoProxy, m_pDoubleTempo, m_pHalveTempo, m_pDecrementTempo, m_pIncrementTempo, m_pTapTempo })
        setEditable(p, free);
    setEditable(m_pResetTempo, valid);
    setEditable(m_pInsertAnchor, valid);
    setEditable(m_pDeleteAnchor, valid && anchored);
    // Playing backward, the limits are not looked at (the handlers still are).
    if (free && m_playDirection == ulvoDj::PlayDirection::Forward) {
        setEditable(m_pHalveTempo, isHalveAllowed(tempo));
        setEditable(m_pDoubleTempo, isDoubleAllowed(tempo));
    }
    showTempo(tempo);
}

void BeatGridControl::setTapTempoEditable(bool editable)
{
    const ulvo::refptr<BeatGrid> grid = beatGrid();
    TrackDeckControlProperties::setEditable(m_pTapTempo, isValidGrid(grid) && !grid->isAnchored() && editable);
}

void BeatGridControl::showTempo(double bpm)
{
    if (!std::isfinite(bpm) || !(bpm > 0.0001))
        return;
    for (const ulvo::refptr<Property>& p : { m_pOriginalTempo, m_pOriginalTempoProxy }) {
        if (const auto value = translatorAs<NormalizedFloatTranslator>(p)) {
            if (!(value->unnormalized() == static_cast<float>(bpm)))
                value->setUnnormalized(static_cast<float>(bpm));
        }
    }
}

void BeatGridControl::moveGrid(double beats, int options)
{
    if (!std::isfinite(beats))
        return;
    // Shared grids are never edited in place: a copy moves and replaces it.
    // An anchored grid stays where its anchors put it.
    const ulvo::refptr<BeatGrid> moved = gridCopy();
    if (!moved || moved->isAnchored())
        return;
    moved->moveDownbeat(beats);
    if (!setBeatGrid(moved, options | 2))
        qCWarning(log_beatgridcontrol) << "The moved grid was not handed to the deck";
}

ulvo::refptr<TrackDeckControl> BeatGridControl::owner() const noexcept
{
    return m_ownerRef.lock();
}

void BeatGridControl::prepareExit()
{
    m_exiting = true;
    stopGridMove();
    stopTempoSteps();
}

void BeatGridControl::fileUnLoaded()
{
    stopGridMove();
    stopTempoSteps();
    installGrid(nullptr);
    updateGridEditButtons(false, 0.0);
}

void BeatGridControl::stopGridMove()
{
    // Released through the properties, so that the interface and mappings
    // see both buttons go off; the release stops the shifter, and so does
    // the direct stop for a control built without properties.
    setOff(m_pNudgeBackward);
    setOff(m_pNudgeForward);
    m_shifter->stopGridShifting();
}

void BeatGridControl::stopTempoSteps()
{
    // As with the nudge buttons: the interface and mappings see both
    // released, and the direct stop covers a control without properties
    // (or one exiting, which handles no release).
    setOff(m_pDecrementTempo);
    setOff(m_pIncrementTempo);
    m_decrementRepeater.stop();
    m_incrementRepeater.stop();
}

bool BeatGridControl::originalTempoChange(double bpm)
{
    if (!std::isfinite(bpm) || !(bpm > 0.0)) {
        qCWarning(log_beatgridcontrol) << "A grid tempo of" << bpm << "BPM was refused";
        return false;
    }
    const ulvo::refptr<BeatGrid> edited = gridCopy();
    if (!edited)
        return false;
    edited->setTempo(bpm, false);
    return setBeatGrid(edited, 3);
}

void BeatGridControl::stateChanged(Property* property)
{
    // Marks, flashing and texts are not presses.
    if (!property || (m_map && m_map->isUpdatingObservers()) || ControllerChange::isPresentationOnly(property))
        return;
    // A controller's thread: the handlers start repeaters and the shifter
    // and replace the grid, so they run on the idle thread, with the values
    // seen here and in the order they were set.
    // A change that comes once the deck has gone is dropped.
    const ulvo::refptr<TrackDeckControl> deck = owner();
    if (m_owned && !deck)
        return;
    loopsupport::handleOrPost(this, &BeatGridControl::handle, m_map.get(), deck.get(), property);
}

void BeatGridControl::idle()
{
    const double beats = m_shifter->idle();
    if (beats != 0.0)
        moveGrid(beats, 0);
}

void BeatGridControl::handle(Property* property, const Change& input)
{
    // After prepareExit nothing starts again.
    if (m_exiting)
        return;
    if (property == m_pOffsetForward.get()) {
        if (input.on)
            moveGrid(1.0, 1);
    } else if (property == m_pOffsetBackward.get()) {
        if (input.on)
            moveGrid(-1.0, 1);
    } else if (property == m_pNudgeForward.get()) {
        handleShiftGrid(ulvoDj::PlayDirection::Forward, input.on, isOn(property));
    } else if (property == m_pNudgeBackward.get()) {
        handleShiftGrid(ulvoDj::PlayDirection::Backward, input.on, isOn(property));
    } else if (property == m_pOriginalTempoProxy.get()) {
        handleOriginalTempoEdit(input.value);
    } else if (property == m_pResetTempo.get()) {
        if (input.on)
            resetGridToInitialState();
    } else if (property == m_pDoubleTempo.get()) {
        if (input.on)
            handleDoubleTempo();
    } else if (property == m_pHalveTempo.get()) {
        if (input.on)
            handleHalveTempo();
    } else if (property == m_pDecrementTempo.get()) {
        handleTempoRepeater(m_decrementRepeater, input.on, isOn(property));
    } else if (property == m_pIncrementTempo.get()) {
        handleTempoRepeater(m_incrementRepeater, input.on, isOn(property));
    } else if (property == m_pTapTempo.get()) {
        if (input.on)
            handleTapTempo();
    } else if (property == m_pInsertAnchor.get()) {
        if (input.on)
            requestAnchorEdit<BeatGridEvents::InsertAnchorAtPlayPosition>(m_pInsertAnchor);
    } else if (property == m_pDeleteAnchor.get()) {
        if (input.on)
            requestAnchorEdit<BeatGridEvents::DeleteAnchorAtPlayPosition>(m_pDeleteAnchor);
    } else if (property == m_pSaveState.get()) {
        if (input.on) {
            handleSaveState();
            setOff(m_pSaveState);
        }
    }
}

// A press handled after its button was released again (a release on the
// idle thread, an unload or stopGridMove overtook the posted press) starts
// nothing that would then run with the button off; a tempo press still makes
// its one step.
void BeatGridControl::handleShiftGrid(ulvoDj::PlayDirection direction, bool pressed, bool stillHeld)
{
    // Both buttons share the one shifter: the latest press or release wins.
    if (pressed && stillHeld)
        m_shifter->startGridShifting(direction);
    else if (!pressed)
        m_shifter->stopGridShifting();
}

void BeatGridControl::handleTempoRepeater(Vantor::Utils::TimedRepeater& repeater, bool pressed, bool stillHeld)
{
    if (!pressed) {
        repeater.stop();
    } else if (stillHeld) {
        repeater.start();
    } else if (&repeater == &m_incrementRepeater) {
        continousIncreaseTempo();
    } else {
        continousDecreaseTempo();
    }
}

void BeatGridControl::continousDecreaseTempo()
{
    // A step that would reach 0 BPM is refused by originalTempoChange.
    if (const ulvo::refptr<BeatGrid> grid = beatGrid())
        (void)originalTempoChange(grid->getMeanTempoInBpm() - kTempoIncreaseDecreaseStep);
}

void BeatGridControl::continousIncreaseTempo()
{
    if (const ulvo::refptr<BeatGrid> grid = beatGrid())
        (void)originalTempoChange(grid->getMeanTempoInBpm() + kTempoIncreaseDecreaseStep);
}

void BeatGridControl::handleSaveState()
{
    // The track on the deck, not a newer one still loading.
    const ulvo::refptr<TrackDeckControl> deck = owner();
    if (ITrackData* track = deck ? deck->publishedTrack() : nullptr)
        track->saveTrackInfo();
}

template <class E> void BeatGridControl::requestAnchorEdit(const ulvo::refptr<Property>& property)
{
    if (m_events && !m_events->scheduleEventForAudio(std::make_unique<E>(0.0)))
        qCWarning(log_beatgridcontrol) << "An anchor request was not handed to the deck";
    setOff(property);
}

void BeatGridControl::onInsertAnchorAtPlayPositionEvent(BeatGridEvents::InsertAnchorAtPlayPosition* e)
{
    if (!e || !e->accepted)
        return;
    const ulvo::refptr<BeatGrid> edited = gridCopy();
    if (edited && edited->insertAnchorAtBeatPosition(e->value))
        (void)setBeatGrid(edited, 3);
}

void BeatGridControl::onDeleteAnchorAtPlayPositionEvent(BeatGridEvents::DeleteAnchorAtPlayPosition* e)
{
    if (!e || !e->accepted)
        return;
    const ulvo::refptr<BeatGrid> edited = gridCopy();
    if (edited && edited->deleteAnchorAtBeatPosition(e->value))
        (void)setBeatGrid(edited, 3);
}

void BeatGridControl::onPlayDirectionChange(PlaybackEvents::DirectionChange* e)
{
    if (!e)
        return;
    m_playDirection = e->direction;
    const ulvo::refptr<BeatGrid> grid = beatGrid();
    updateGridEditButtons(grid && grid->isAnchored(), grid ? grid->getMeanTempoInBpm() : 0.0);
}

void BeatGridControl::handleOriginalTempoEdit(float wanted)
{
    const auto shown = static_cast<float>(unnormalized(m_pOriginalTempo));
    if (std::fabs(static_cast<double>(wanted) - static_cast<double>(shown)) > kTempoDeadBand)
        (void)originalTempoChange(static_cast<double>(wanted));
}

void BeatGridControl::handleDoubleTempo()
{
    if (const ulvo::refptr<BeatGrid> grid = beatGrid()) {
        const double doubled = grid->getMeanTempoInBpm() * 2.0;
        if (isDoubleAllowed(grid->getMeanTempoInBpm()))
            (void)originalTempoChange(doubled);
    }
    setOff(m_pDoubleTempo);
}

void BeatGridControl::handleHalveTempo()
{
    if (const ulvo::refptr<BeatGrid> grid = beatGrid()) {
        const double halved = grid->getMeanTempoInBpm() * 0.5;
        if (isHalveAllowed(grid->getMeanTempoInBpm()))
            (void)originalTempoChange(halved);
    }
    setOff(m_pHalveTempo);
}

void BeatGridControl::handleTapTempo()
{
    double bpm = BeatGrid::kStandardTempo;
    const double multiplier = m_speedSlider ? m_speedSlider->speedMultiplier() : 1.0;
    if (m_tap.tapNewBpmValue(bpm, multiplier))
        (void)originalTempoChange(bpm);
    setOff(m_pTapTempo);
}

void BeatGridControl::resetGridToInitialState()
{
    const ulvo::refptr<BeatGrid> reset = gridCopy();
    if (!reset)
        return;
    reset->resetToInitialState();
    (void)setBeatGrid(reset, 3);
}

bool BeatGridControl::isOwnStack(BeatGridEvents::BeatGridUpdated* e) const noexcept
{
    // The stack's index arrives with the deck's first block; until then the
    // sender's index tells.
    const ulvo::refptr<TrackDeckControl> deck = owner();
    return isLocalStack(e) || (deck && e->deckIndex == deck->deckIndex());
}

void BeatGridControl::onBeatGridUpdatedEvent(BeatGridEvents::BeatGridUpdated* e)
{
    if (!e)
        return;
    const bool own = isOwnStack(e);
    if (!own && !isListeningToOtherStack(e))
        return;
    publishBeatGrid(e);
    const double tempo = e->grid ? e->grid->getMeanTempoInBpm() : 0.0;
    if (m_speedSlider && std::isfinite(tempo) && tempo > 0.0)
        m_speedSlider->setOriginalBPM(tempo);
    updateSyncing(e);
    // The own stack's grid became current when it was handed over; a
    // followed deck's becomes current before the marks judge it.
    if (!own && e->grid)
        installGrid(e->grid);
    updateGridEditButtons(e->grid && e->grid->isAnchored(), tempo);
}

void BeatGridControl::publishBeatGrid(BeatGridEvents::BeatGridUpdated* e)
{
    const ulvo::refptr<TrackDeckControl> deck = owner();
    ITrackData* const track = deck ? deck->publishedTrack() : nullptr;
    if (!e || !e->grid || !track)
        return;
    // Sent for another track (the deck loaded a new one meanwhile): the new
    // track keeps its own grid, so no stored grid takes another track's.
    if (e->trackData.lock().get() != track)
        return;
    track->setBeatGrid(e->grid, (e->options & BeatGridEvents::BeatGridUpdated::kTempoFromGrid) != 0);
}

void BeatGridControl::updateSyncing(BeatGridEvents::BeatGridUpdated* e)
{
    const ulvo::refptr<TrackDeckControl> owner = this->owner();
    const ulvo::refptr<DeckSyncControl> sync = owner ? owner->deckSyncControl() : nullptr;
    if (!e || !sync)
        return;
    if ((e->options & BeatGridEvents::BeatGridUpdated::kUserEdit) != 0)
        sync->disableSync();
    // A synced deck's tempo belongs to sync.
    if (sync->syncEnabled())
        return;
    const ulvo::refptr<SyncControl> root = sync->syncControl();
    if (!root)
        return;
    // Sync was handed the deck itself; its instant doubling may suggest the tempo.
    const ulvo::refptr<DeckControl> deck = ulvo::dynamic_refptr_cast<DeckControl>(sync->deck());
    const ulvo::refptr<InstantDoubleControl> doubling = deck ? deck->instantDoubleControl() : nullptr;
    const double suggested = doubling ? doubling->suggestedBpm() : 0.0;
    const int index = static_cast<int>(owner->deckIndex());
    if (suggested > 0.0) {
        root->setDeckTempo(index, suggested);
    } else if (isOwnStack(e)) {
        // The playback tempo the audio side wrote was computed with the speed
        // multiplier of the moment the update was sent; a fader moved since
        // then would be undone by it, so the grid's tempo goes with the
        // fader's multiplier as it is now.
        const double mean = e->grid ? e->grid->getMeanTempoInBpm() : 0.0;
        const double multiplier = m_speedSlider ? m_speedSlider->speedMultiplier() : 0.0;
        const double tempo = mean > 0.0 && multiplier > 0.0 ? mean * multiplier : e->playbackTempo;
        root->setDeckTempo(index, tempo);
    } else if (const ulvo::refptr<TrackDeck> trackDeck = owner->trackDeck()) {
        root->setDeckTempo(index, trackDeck->tempo());
    }
}
