#include "engine/deck/beatgridcontrol.h"

#include "trackdeckcontrolproperties.h"

#include "engine/deck/deckcontrol.h"
#include "engine/deck/deckservices.h"
#include "engine/deck/events/eventmanager.h"
#include "engine/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/sync/synccontrol.h"

#include "library/analysis/analysispreferenceproperties.h"
#include "library/track/itrackdata.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/normalizedfloattranslator.h"

#include <QLoggingCategory>
#include <QObject>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace
{
Q_LOGGING_CATEGORY(log_beatgridcontrol, "ulvo.vantor.engine.trackdeck")

EventManager* eventsOf(TrackDeckControl* owner)
{
    const ulvo::refptr<TrackDeck> deck = owner ? owner->trackDeck() : nullptr;
    return deck ? deck->eventManager() : nullptr;
}

unsigned int decksOf(TrackDeckControl* owner)
{
    const ulvo::refptr<TrackDeck> deck = owner ? owner->trackDeck() : nullptr;
    return deck ? deck->numberOfDecks() : 0;
}

std::pair<double, double> limitsOf(StateMap* map)
{
    const std::pair<float, float> limits = AnalysisPreferenceProperties::tempoLimits(map);
    return { static_cast<double>(limits.first), static_cast<double>(limits.second) };
}

using TrackDeckControlProperties::isOn;
using TrackDeckControlProperties::translatorAs;

void setOff(const ulvo::refptr<Property>& property)
{
    if (const auto twoState = translatorAs<TwoStateTranslator>(property)) {
        if (twoState->state())
            twoState->toggle(false);
    }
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
    const float standard = static_cast<float>(BeatGrid::kStandardTempo);
    return NormalizedFloatTranslator::createInitialState(standard, standard, minimum, maximum, 0.0f, "%.3f", 0);
}

State trigger(const char* off, const char* on)
{
    return ActionTriggerTranslator::createInitialState(false, false, off, on);
}
} // namespace

BeatGridControl::BeatGridControl(RefcountedStateNode* node, StateMap* map, TrackDeckControl* owner, VantorTimer*,
    ulvo::refptr<SpeedSliderControl> speedSlider)
    : OtherStackListener(eventsOf(owner), decksOf(owner))
    , m_owner(owner)
    , m_map(map)
    , m_speedSlider(std::move(speedSlider))
    , m_tempoLimits(limitsOf(map))
    , m_tap(m_tempoLimits)
    , m_events(eventsOf(owner))
{
    if (m_events) {
        m_events->subscribe(this, &BeatGridControl::onInsertAnchorAtPlayPositionEvent, EventManager::Side::Idle);
        m_events->subscribe(this, &BeatGridControl::onDeleteAnchorAtPlayPositionEvent, EventManager::Side::Idle);
        m_events->subscribe(this, &BeatGridControl::onBeatGridUpdatedEvent, EventManager::Side::Idle);
    }
    if (!node || !map)
        return;
    // Not observed by the node: this control observes them itself.
    constexpr int kKept = StateNode::Force | StateNode::Listed;
    m_pOffsetForward = node->registerProperty("OffsetPhaseForward", trigger("Button Down", "Button Released"), kKept);
    m_pOffsetBackward = node->registerProperty("OffsetPhaseBackward", trigger("Button Down", "Button Released"), kKept);
    m_pOriginalTempo = node->registerProperty("OriginalTempo", tempoState(m_tempoLimits), kKept);
    m_pOriginalTempoProxy = node->registerProperty("OriginalTempoProxy", tempoState(m_tempoLimits), kKept);
    m_pResetTempo = node->registerProperty("ResetTempo", trigger("Idle", "Action"), StateNode::Listed);
    m_pDoubleTempo = node->registerProperty("DoubleTempo", trigger("Idle", "Action"), StateNode::Listed);
    m_pHalveTempo = node->registerProperty("HalveTempo", trigger("Idle", "Action"), StateNode::Listed);
    m_pTapTempo = node->registerProperty("TapTempo", trigger("Button Released", "Button Pressed"), StateNode::Listed);
    m_pInsertAnchor = node->registerProperty("InsertAnchorAtPlayPosition", trigger("", ""), StateNode::Listed);
    m_pDeleteAnchor = node->registerProperty("DeleteAnchorAtPlayPosition", trigger("", ""), StateNode::Listed);
    for (const ulvo::refptr<Property>& p : { m_pOffsetForward, m_pOffsetBackward, m_pOriginalTempoProxy, m_pResetTempo,
             m_pDoubleTempo, m_pHalveTempo, m_pTapTempo, m_pInsertAnchor, m_pDeleteAnchor }) {
        if (p)
            p->addObserver(this);
    }
}

BeatGridControl::~BeatGridControl()
{
    if (m_events) {
        m_events->unsubscribe(this, &BeatGridControl::onInsertAnchorAtPlayPositionEvent, EventManager::Side::Idle);
        m_events->unsubscribe(this, &BeatGridControl::onDeleteAnchorAtPlayPositionEvent, EventManager::Side::Idle);
        m_events->unsubscribe(this, &BeatGridControl::onBeatGridUpdatedEvent, EventManager::Side::Idle);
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
    EventManager* const events = eventsOf(m_owner);
    if (!grid || !events)
        return false;
    const double multiplier = m_speedSlider ? m_speedSlider->speedMultiplier() : 1.0;
    QString error;
    std::unique_ptr<BeatGridEvents::BeatGridUpdated> event
        = BeatGridEvents::BeatGridUpdated::create(grid, multiplier, options, m_owner->deckIndex(), &error);
    if (!event) {
        qCWarning(log_beatgridcontrol) << "Beat grid not handed to the deck:" << error;
        return false;
    }
    event->trackData = ulvo::weakptr<ITrackData>(m_owner->trackData());
    installGrid(grid);
    showTempo(grid->getMeanTempoInBpm());
    return events->scheduleEventForAudio(std::move(event));
}

void BeatGridControl::showTempo(double bpm)
{
    if (!std::isfinite(bpm) || !(bpm > 0.0))
        return;
    for (const ulvo::refptr<Property>& p : { m_pOriginalTempo, m_pOriginalTempoProxy }) {
        if (const auto value = translatorAs<NormalizedFloatTranslator>(p)) {
            if (value->unnormalized() != static_cast<float>(bpm))
                value->setUnnormalized(static_cast<float>(bpm));
        }
    }
}

void BeatGridControl::moveGrid(double beats, int options)
{
    if (!std::isfinite(beats))
        return;
    // Shared grids are never edited in place: a copy moves and replaces it.
    const ulvo::refptr<BeatGrid> moved = gridCopy();
    if (!moved)
        return;
    moved->moveDownbeat(beats);
    if (!setBeatGrid(moved, options))
        qCWarning(log_beatgridcontrol) << "The moved grid was not handed to the deck";
}

void BeatGridControl::fileUnLoaded()
{
    installGrid(nullptr);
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
    if (!property || (m_map && m_map->isUpdatingObservers()))
        return;
    if (!m_map || m_map->isIdleThread()) {
        handle(property);
        return;
    }
    const std::lock_guard<std::mutex> lock(m_pendingMutex);
    if (m_pendingCount < kPendingCapacity)
        m_pending[m_pendingCount++] = property;
}

void BeatGridControl::idle()
{
    std::array<Property*, kPendingCapacity> pending;
    std::size_t count = 0;
    {
        const std::lock_guard<std::mutex> lock(m_pendingMutex);
        std::copy_n(m_pending.begin(), m_pendingCount, pending.begin());
        count = m_pendingCount;
        m_pendingCount = 0;
    }
    for (std::size_t i = 0; i < count; ++i)
        handle(pending[i]);
}

void BeatGridControl::handle(Property* property)
{
    if (property == m_pOffsetForward.get() && isOn(m_pOffsetForward)) {
        moveGrid(1.0, 1);
    } else if (property == m_pOffsetBackward.get() && isOn(m_pOffsetBackward)) {
        moveGrid(-1.0, 1);
    } else if (property == m_pOriginalTempoProxy.get()) {
        handleOriginalTempoEdit();
    } else if (property == m_pResetTempo.get() && isOn(m_pResetTempo)) {
        resetGridToInitialState();
    } else if (property == m_pDoubleTempo.get() && isOn(m_pDoubleTempo)) {
        handleDoubleTempo();
    } else if (property == m_pHalveTempo.get() && isOn(m_pHalveTempo)) {
        handleHalveTempo();
    } else if (property == m_pTapTempo.get() && isOn(m_pTapTempo)) {
        handleTapTempo();
    } else if (property == m_pInsertAnchor.get() && isOn(m_pInsertAnchor)) {
        requestAnchorEdit<BeatGridEvents::InsertAnchorAtPlayPosition>(m_pInsertAnchor);
    } else if (property == m_pDeleteAnchor.get() && isOn(m_pDeleteAnchor)) {
        requestAnchorEdit<BeatGridEvents::DeleteAnchorAtPlayPosition>(m_pDeleteAnchor);
    }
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

void BeatGridControl::handleOriginalTempoEdit()
{
    const auto shown = static_cast<float>(unnormalized(m_pOriginalTempo));
    const auto wanted = static_cast<float>(unnormalized(m_pOriginalTempoProxy));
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
    return isLocalStack(e) || (m_owner && e->deckIndex == m_owner->deckIndex());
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
    showTempo(tempo);
    // The own stack's grid became current when it was handed over.
    if (!own && e->grid)
        installGrid(e->grid);
}

void BeatGridControl::publishBeatGrid(BeatGridEvents::BeatGridUpdated* e)
{
    ITrackData* const track = m_owner ? m_owner->trackData() : nullptr;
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
    const ulvo::refptr<DeckSyncControl> sync = m_owner ? m_owner->deckSyncControl() : nullptr;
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
    const ulvo::refptr<DeckControl> deck = sync->deckControl();
    const ulvo::refptr<InstantDoubleControl> doubling = deck ? deck->instantDoubleControl() : nullptr;
    const double suggested = doubling ? doubling->suggestedBpm() : 0.0;
    const int index = static_cast<int>(m_owner->deckIndex());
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
    } else if (const ulvo::refptr<TrackDeck> trackDeck = m_owner->trackDeck()) {
        root->setDeckTempo(index, trackDeck->tempo());
    }
}
