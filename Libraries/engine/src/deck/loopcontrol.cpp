#include "engine/deck/loopcontrol.h"

#include "engine/preferences/enginepreferences.h"

#include "../loops/controlsupport.h"

#include "engine/deck/beatgridcontrol.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/loops/autoloopcontrol.h"
#include "engine/loops/loopregionscontrol.h"
#include "engine/mixer/decktypechecker.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/transport/playcuecontrol.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/events/timestretchingevents.h"
#include "playback/deck/position/beataudioreader.h"
#include "playback/deck/position/looputils.h"

#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translators/colortranslator.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "trackdata/beatgrid/beatgrid.h"

#include <QDebug>

#include <cmath>
#include <utility>

namespace LU = ulvoDj::LoopUtils;
using namespace loopsupport;
using Region = ulvoDj::LoopRegion;

LoopControl::LoopControl(RefcountedStateNode* node, StateMap* map, const EnginePreferences& preferences,
    unsigned int deckIndex, ulvo::refptr<TrackDeck> deck)
    : OtherStackListener(deck->eventManager(), deck->numberOfDecks(), deck)
    , m_map(map)
    , m_deckIndex(deckIndex)
    , m_deck(std::move(deck))
    , m_trackDeckControl(dynamic_cast<TrackDeckControl*>(node))
    , m_deckTypeChecker(new DeckTypeChecker(map, static_cast<int>(deckIndex)))
{
    registerProperties(node, preferences);
    m_loopRegions = ulvo::refptr<LoopRegionsControl>(new LoopRegionsControl(node, map, deckIndex, m_deck, this));
    m_autoLoop = ulvo::refptr<AutoLoopControl>(new AutoLoopControl(node, map, preferences, deckIndex, m_deck, this));
    subscribeEvents();
    m_constructed = true;
    setAllButtonsEnabled(false);
    updateLoopOperationsStatus();
    updateLoopProgressStatus();
    m_loopRegions->setButtonsEnabled(false);
    m_autoLoop->setButtonsEnabled(false);
}

LoopControl::~LoopControl()
{
    unsubscribeEvents();
}

void LoopControl::registerProperties(RefcountedStateNode* node, const EnginePreferences& preferences)
{
    if (!node || !m_map)
        return;
    constexpr int Force = StateNode::Force;
    constexpr int Listed = StateNode::Listed;
    const auto label = [&](const char* name, const char* text) {
        (void)node->registerProperty(name, StringTranslator::createInitialState(text, false), 0);
    };
    label("LoopInLabel", "Loop In");
    label("LoopOutLabel", "Loop Out");
    label("LoopEnableLabel", "Loop Enable");
    label("ReloopLabel", "Re-Loop");
    label("HalveLoopLabel", "Halve Loop");
    label("DoubleLoopLabel", "Double Loop");
    label("ShiftLeftLabel", "Shift Left");
    label("ShiftRightLabel", "Shift Right");
    m_pLoopEnableState = node->registerProperty("LoopEnableState", twoState("Off", "On"), Force | Listed);
    m_pLoopEnable = node->registerProperty("LoopEnable", trigger("Off", "On"), Force | Listed);
    m_pReloop = node->registerProperty("Reloop", trigger("Off", "On"), 0);
    m_pLoopIn = node->registerProperty("LoopIn", trigger("Idle", "Action"), 0);
    m_pLoopInState = node->registerProperty("LoopInState", twoState("Off", "On"), Listed);
    m_pLoopOut = node->registerProperty("LoopOut", trigger("Idle", "Action"), 0);
    m_pDeleteLoopIn = node->registerProperty("DeleteLoopIn", trigger("Idle", "Action"), 0);
    m_pHalveLoop = node->registerProperty("HalveLoop", trigger("Idle", "Action"), 0);
    m_pDoubleLoop = node->registerProperty("DoubleLoop", trigger("Idle", "Action"), 0);
    m_pShiftLoopLeft = node->registerProperty("ShiftLoopLeft", trigger("Idle", "Action"), 0);
    m_pShiftLoopRight = node->registerProperty("ShiftLoopRight", trigger("Idle", "Action"), 0);
    m_pCurrentLoopStatus
        = node->registerProperty("CurrentLoopStatus", IntegerTranslator::createInitialState(0, 0, 4), 0);
    m_pCurrentLoopInPosition
        = node->registerProperty("CurrentLoopInPosition", DoubleTranslator::createInitialState(-1.0), 0);
    m_pCurrentLoopOutPosition
        = node->registerProperty("CurrentLoopOutPosition", DoubleTranslator::createInitialState(-1.0), 0);
    m_pCurrentLoopSizeInBeats
        = node->registerProperty("CurrentLoopSizeInBeats", DoubleTranslator::createInitialState(0.0), 0);
    m_pPadView = m_map->getProperty(deckPath(m_deckIndex, "Pads/View"));
    m_pCuePosition = m_map->getProperty(deckPath(m_deckIndex, "Track/CuePosition"));
    (void)node->registerProperty("ActiveLoopColor", ColorTranslator::createInitialState(QString(kDefaultLoopColor)), 0);
    m_pLoopOutMode = preferences.property(EnginePreference::LoopOutMode);
    m_pCueToLoopIn = preferences.property(EnginePreference::CueToLoopIn);
    m_pLoopProgress = node->registerProperty(
        "LoopProgress", NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 1.0f, -1.0f, "%.0f", 0), 0);

    for (const ulvo::refptr<Property>& input : { m_pLoopEnable, m_pReloop, m_pLoopIn, m_pLoopOut, m_pDeleteLoopIn,
             m_pHalveLoop, m_pDoubleLoop, m_pShiftLoopLeft, m_pShiftLoopRight, m_pPadView, m_pCuePosition }) {
        if (input)
            input->addObserver(this);
    }
}

template <class Handler> void LoopControl::forEachSubscription(Handler&& handler)
{
    handler(&LoopControl::onEnableEvent);
    handler(&LoopControl::onEnableClosestEvent);
    handler(&LoopControl::onDisableEvent);
    handler(&LoopControl::onDeleteEvent);
    handler(&LoopControl::onDeleteLoopOutEvent);
    handler(&LoopControl::onReloopEvent);
    handler(&LoopControl::onAutoLoopCreatedEvent);
    handler(&LoopControl::onLoopCreatedAtEvent);
    handler(&LoopControl::onSetLoopInEvent);
    handler(&LoopControl::onSetLoopOutEvent);
    handler(&LoopControl::onHalveLoopEvent);
    handler(&LoopControl::onDoubleLoopEvent);
    handler(&LoopControl::onShiftLeftEvent);
    handler(&LoopControl::onShiftRightEvent);
    handler(&LoopControl::onChangeLengthEvent);
    handler(&LoopControl::onBeatChanged);
    handler(&LoopControl::onDirectionChanged);
    handler(&LoopControl::onBeatGridUpdated);
    handler(&LoopControl::onHalveAutoLoopEvent);
    handler(&LoopControl::onDoubleAutoLoopEvent);
    handler(&LoopControl::onHalveLoopDeferredEvent);
    handler(&LoopControl::onHalveAutoLoopDeferredEvent);
    handler(&LoopControl::onChangeAutoLoopLengthDeferred);
}

void LoopControl::subscribeEvents()
{
    EventManager* events = m_deck->eventManager();
    forEachSubscription([&](auto member) { events->subscribe(this, member, EventManager::Side::Idle); });
    events->subscribe(this, &LoopControl::onLoopActiveChangedEvent, EventManager::Side::Audio);
}

void LoopControl::unsubscribeEvents()
{
    EventManager* events = m_deck->eventManager();
    forEachSubscription([&](auto member) { events->unsubscribe(this, member, EventManager::Side::Idle); });
    events->unsubscribe(this, &LoopControl::onLoopActiveChangedEvent, EventManager::Side::Audio);
}

void LoopControl::registerIdleCallbackToOtherStacks(EventManager* manager)
{
    if (manager)
        manager->subscribe(this, &LoopControl::onBeatGridUpdated, EventManager::Side::Idle);
}

void LoopControl::unregisterIdleCallbackFromOtherStacks(EventManager* manager)
{
    if (manager)
        manager->unsubscribe(this, &LoopControl::onBeatGridUpdated, EventManager::Side::Idle);
}

ulvo::refptr<LoopRegionsControl> LoopControl::loopRegionsControl() const
{
    return m_loopRegions;
}

ulvo::refptr<AutoLoopControl> LoopControl::autoLoopControl() const
{
    return m_autoLoop;
}

ulvo::refptr<TrackDeckControl> LoopControl::trackDeckControl() const
{
    return m_trackDeckControl.lock();
}

void LoopControl::callOnMainThread(std::function<void()> call)
{
    if (const ulvo::refptr<TrackDeckControl> deck = trackDeckControl())
        deck->callOnMainThread(std::move(call));
}

// --- Inputs ---

void LoopControl::stateChanged(Property* property)
{
    if (!m_constructed || !property || ControllerChange::isPresentationOnly(property))
        return;
    const Change change = Change::of(property);
    if (handledHere(m_map)) {
        handleChange(property, change);
        return;
    }
    if (const ulvo::refptr<TrackDeckControl> deck = trackDeckControl())
        deck->callOnMainThread([self = keptAlive(this), property, change] {
            if (self)
                self->handleChange(property, change);
        });
}

void LoopControl::handleChange(Property* p, const Change& change)
{
    if (!m_deckTypeChecker->currentDeckTypeIs(MixerChannelControl::Track))
        return;
    const auto triggered
        = [p, &change](const ulvo::refptr<Property>& trigger) { return p == trigger.get() && change.on; };
    const auto act = [](const ulvo::refptr<Property>& trigger, auto&& action) {
        action();
        release(trigger);
    };
    if (triggered(m_pDeleteLoopIn)) {
        act(m_pDeleteLoopIn, [this] {
            if (m_loopInPending)
                (void)schedule(std::make_unique<LoopEvents::Delete>());
        });
    } else if (triggered(m_pLoopEnable)) {
        act(m_pLoopEnable, [this] { onLoopEnable(); });
    } else if (triggered(m_pReloop)) {
        act(m_pReloop, [this] { (void)schedule(std::make_unique<LoopEvents::Reloop>()); });
    } else if (triggered(m_pHalveLoop)) {
        act(m_pHalveLoop, [this] { onHalveLoop(); });
    } else if (triggered(m_pDoubleLoop)) {
        act(m_pDoubleLoop, [this] { onDoubleLoop(); });
    } else if (triggered(m_pShiftLoopLeft)) {
        act(m_pShiftLoopLeft, [this] { (void)schedule(std::make_unique<LoopEvents::ShiftLeft>()); });
    } else if (triggered(m_pShiftLoopRight)) {
        act(m_pShiftLoopRight, [this] { (void)schedule(std::make_unique<LoopEvents::ShiftRight>()); });
    } else if (triggered(m_pLoopIn)) {
        act(m_pLoopIn, [this] { onLoopInPressed(); });
    } else if (triggered(m_pLoopOut)) {
        act(m_pLoopOut, [this] { onLoopOutPressed(); });
    } else if (p == m_pPadView.get()) {
        padViewStateChanged();
    } else if (p == m_pCuePosition.get()) {
        updateCueBeat();
    }
}

void LoopControl::onLoopInPressed()
{
    m_loopRegions->cancelLoopRegionCreation();
    if (!m_currentLoop.active() || LU::beatBeforeStart(m_currentBeat, m_currentLoop, m_direction))
        dropLoopIn();
    else
        (void)schedule(std::make_unique<LoopEvents::SetLoopIn>());
}

void LoopControl::onLoopOutPressed()
{
    if (m_currentLoop.active())
        (void)schedule(std::make_unique<LoopEvents::Disable>());
    else
        dropLoopOut();
}

void LoopControl::updateCueBeat()
{
    const std::shared_ptr<BeatAudioReaderBase> reader = m_deck->beatAudioReader();
    const ulvo::refptr<BeatGrid> grid = reader ? reader->beatGrid() : ulvo::refptr<BeatGrid>();
    const auto position = translatorAs<DoubleTranslator>(m_pCuePosition);
    if (grid && grid->isValid() && position) {
        const double beat = grid->positionInSamplesToPositionInBeats(position->value());
        m_cueBeat = std::isfinite(beat) ? beat : 0.0;
    } else {
        m_cueBeat = 0.0;
    }
}

// --- Commands ---

bool LoopControl::schedule(std::unique_ptr<Event> event) const
{
    return event && m_deck->eventManager()->scheduleEventForAudio(std::move(event));
}

void LoopControl::createPreBuffer(double beat, int purpose) const
{
    const std::shared_ptr<BeatAudioReaderBase> reader = m_deck->beatAudioReader();
    if (reader && std::isfinite(beat))
        reader->createSpecialBufferAt(beat, purpose);
}

bool LoopControl::createLoop(double loopIn, double loopOut, bool jump)
{
    if (!std::isfinite(loopIn) || !std::isfinite(loopOut)) {
        qWarning() << "bool LoopControl::createLoop(double, double, bool)"
                   << "loopIn or loopOut are invalid! Creating no loop. loopIn:" << loopIn << " loopOut:" << loopOut;
        return false;
    }
    // The loop stage installs only a loop with its end after its start, so
    // equal points change nothing and send nothing.
    std::unique_ptr<LoopEvents::CreateLoopAt> e
        = LoopEvents::CreateLoopAt::create(std::min(loopIn, loopOut), std::max(loopIn, loopOut));
    if (!e)
        return true;
    e->jump = jump;
    // A full event queue sends nothing: that is no loop.
    return schedule(std::move(e));
}

void LoopControl::createAutoLoop(int index, bool fromStart)
{
    (void)schedule(LoopEvents::CreateAutoLoop::create(index, fromStart));
}

void LoopControl::changeLoopLength(int index, bool fromStart)
{
    prepareLoopLengthChangeJump(index, fromStart);
    (void)schedule(LoopEvents::ChangeAutoLoopLengthDeferred::create(index, fromStart));
}

void LoopControl::prepareLoopLengthChangeJump(int index, bool fromStart)
{
    const double size = LU::autoLoopSizeByIndex(index);
    Region copy = m_currentLoop;
    const bool forward = LU::forward(m_direction);
    if ((fromStart && forward) || (!fromStart && !forward))
        (void)copy.setEnd(copy.start() + size);
    else
        (void)copy.setStart(copy.end() - size);
    const double b = m_currentBeat;
    if (copy.isBeatPositionInLoop(b, m_direction))
        return;
    const double s = copy.start();
    const double e = copy.end();
    double target = 0.0;
    if (!forward)
        target = e - std::fmod(s + b, size);
    else if (b > s)
        target = s + std::fmod(b - e, size);
    else
        target = s + std::fmod(b + e, size);
    createPreBuffer(target, kJumpPreBufferPurpose);
}

void LoopControl::disableCurrentLoop()
{
    (void)schedule(std::make_unique<LoopEvents::Disable>());
}

void LoopControl::deleteLoop()
{
    (void)schedule(std::make_unique<LoopEvents::Delete>());
}

void LoopControl::dropLoopIn()
{
    (void)schedule(std::make_unique<LoopEvents::Delete>());
    (void)schedule(std::make_unique<LoopEvents::SetLoopIn>());
}

void LoopControl::dropLoopOut()
{
    if (!m_loopInPending && LU::forward(m_direction))
        (void)schedule(LoopEvents::SetLoopIn::at(m_cueBeat));
    const auto mode = translatorAs<StringListTranslator>(m_pLoopOutMode);
    auto e = std::make_unique<LoopEvents::SetLoopOut>();
    e->smart = mode && mode->currentIdx() == 1;
    (void)schedule(std::move(e));
}

void LoopControl::onLoopEnable()
{
    if (m_currentLoop.active()) {
        (void)schedule(std::make_unique<LoopEvents::Disable>());
        return;
    }
    (void)schedule(LoopEvents::EnableClosest::create(m_loopRegions->savedLoopRegions()));
}

void LoopControl::onHalveLoop()
{
    createPreBuffer(beatAfterHalveLoop(), kJumpPreBufferPurpose);
    (void)schedule(std::make_unique<LoopEvents::HalveLoopDeferred>(false));
}

void LoopControl::onDoubleLoop()
{
    (void)schedule(std::make_unique<LoopEvents::DoubleLoop>());
}

// --- Queries ---

bool LoopControl::loopStartSet() const noexcept
{
    return LU::startSet(m_currentLoop, m_direction);
}

bool LoopControl::loopEndSet() const noexcept
{
    return LU::endSet(m_currentLoop, m_direction);
}

bool LoopControl::isCurrentBeatBeforeLoopStart() const noexcept
{
    return LU::beatBeforeStart(m_currentBeat, m_currentLoop, m_direction);
}

double LoopControl::beatAfterHalveLoop() const noexcept
{
    Region copy = m_currentLoop;
    const double length = copy.length();
    if (length <= 0.0)
        return m_currentBeat;
    (void)LU::setLoopEnd(
        copy, LU::advance(LU::getLoopStart(copy, m_direction), length * 0.5, m_direction), m_direction);
    if (copy.isBeatPositionInLoop(m_currentBeat, m_direction))
        return m_currentBeat;
    // Where the deck's halving puts the beat: back by whole new lengths.
    return LU::wrappedIntoShorterLoop(m_currentBeat, copy, m_direction);
}

bool LoopControl::loopInSyncRelevantMode() const
{
    const ulvo::refptr<TrackDeckControl> deck = trackDeckControl();
    const ulvo::refptr<DeckSyncControl> sync = deck ? deck->deckSyncControl() : ulvo::refptr<DeckSyncControl>();
    return sync && (sync->isMaster() || (sync->syncEnabled() && sync->syncState() == 2));
}

bool LoopControl::loopLengthFitsToSyncMode(double) const
{
    const ulvo::refptr<TrackDeckControl> deck = trackDeckControl();
    const ulvo::refptr<DeckSyncControl> sync = deck ? deck->deckSyncControl() : ulvo::refptr<DeckSyncControl>();
    if (!sync || !loopInSyncRelevantMode())
        return true;
    return m_currentLoop.lengthIsMultipleOf(sync->syncQuantization());
}

bool LoopControl::currenLoopFitsToSyncMode() const
{
    return !m_currentLoop.active() || loopLengthFitsToSyncMode(m_currentLoop.length());
}

bool LoopControl::canBeSynchronized() const
{
    return currenLoopFitsToSyncMode();
}

// --- Returned events ---

void LoopControl::onEnableEvent(LoopEvents::Enable* e)
{
    if (!e->accepted)
        return;
    setEditableAlways(m_pLoopOut, true);
    updateFromLoopRegion(e->loop);
    m_loopRegions->onEnableEvent(e);
}

void LoopControl::onEnableClosestEvent(LoopEvents::EnableClosest* e)
{
    if (!e->accepted)
        return;
    updateFromLoopRegion(e->loop);
    m_loopRegions->onEnableClosestEvent(e);
    m_autoLoop->updateAutoLoopButtonStates(e->loop);
}

void LoopControl::onDisableEvent(LoopEvents::Disable* e)
{
    if (!e->accepted)
        return;
    setEditableAlways(m_pLoopOut, false);
    updateFromLoopRegion(e->loop);
    m_loopRegions->onDisableEvent(e);
    m_autoLoop->updateAutoLoopButtonStates(e->loop);
}

void LoopControl::onDeleteEvent(LoopEvents::Delete* e)
{
    updateFromLoopRegion(Region());
    updateLoopInOutStatus(m_currentBeat);
    m_loopRegions->onDeleteEvent(e);
    m_autoLoop->updateAutoLoopButtonStates(e->loop);
}

void LoopControl::onDeleteLoopOutEvent(LoopEvents::DeleteLoopOut* e)
{
    if (!e->accepted)
        return;
    updateFromLoopRegion(e->loop);
    m_loopRegions->onDeleteLoopOutEvent(e);
}

void LoopControl::onReloopEvent(LoopEvents::Reloop* e)
{
    if (e->accepted)
        updateFromLoopRegion(e->loop);
}

void LoopControl::onAutoLoopCreatedEvent(LoopEvents::CreateAutoLoop* e)
{
    if (!e->accepted)
        return;
    updateFromLoopRegion(e->loop);
    m_loopRegions->onCreatedAutoLoopEvent(e);
    m_autoLoop->updateAutoLoopButtonStates(e->loop);
    processCuePointToCurrentLoopStart();
}

void LoopControl::onLoopCreatedAtEvent(LoopEvents::CreateLoopAt* e)
{
    updateFromLoopRegion(e->loop);
    m_loopRegions->onCreateLoopAtEvent(e);
    m_autoLoop->updateAutoLoopButtonStates(e->loop);
}

void LoopControl::onSetLoopInEvent(LoopEvents::SetLoopIn* e)
{
    if (!e->accepted)
        return;
    updateFromLoopRegion(e->loop);
    updateLoopEnableStatus();
    setEditableAlways(m_pLoopOut, true);
    m_loopRegions->onSetLoopInEvent(e);
    m_autoLoop->updateAutoLoopButtonStates(e->loop);
    processCuePointToCurrentLoopStart();
}

void LoopControl::onSetLoopOutEvent(LoopEvents::SetLoopOut* e)
{
    if (!e->accepted)
        return;
    updateFromLoopRegion(e->loop);
    updateLoopEnableStatus();
    m_loopRegions->onSetLoopOutEvent(e);
    m_autoLoop->updateAutoLoopButtonStates(e->loop);
}

void LoopControl::afterAutoLoopChange(const Region& region)
{
    updateFromLoopRegion(region);
    updateSubControls(region);
}

void LoopControl::onHalveLoopEvent(LoopEvents::HalveLoop* e)
{
    if (e->accepted)
        afterAutoLoopChange(e->loop);
}

void LoopControl::onDoubleLoopEvent(LoopEvents::DoubleLoop* e)
{
    if (e->accepted)
        afterAutoLoopChange(e->loop);
}

void LoopControl::onShiftLeftEvent(LoopEvents::ShiftLeft* e)
{
    if (e->accepted)
        afterAutoLoopChange(e->loop);
}

void LoopControl::onShiftRightEvent(LoopEvents::ShiftRight* e)
{
    if (e->accepted)
        afterAutoLoopChange(e->loop);
}

void LoopControl::onHalveAutoLoopEvent(LoopEvents::HalveAutoLoop* e)
{
    if (e->accepted)
        afterAutoLoopChange(e->loop);
}

void LoopControl::onDoubleAutoLoopEvent(LoopEvents::DoubleAutoLoop* e)
{
    if (e->accepted)
        afterAutoLoopChange(e->loop);
}

void LoopControl::onChangeLengthEvent(LoopEvents::ChangeAutoLoopLength* e)
{
    updateFromLoopRegion(e->loop);
    m_loopRegions->onChangeLengthEvent(e);
    m_autoLoop->updateAutoLoopButtonStates(e->loop);
}

void LoopControl::onHalveLoopDeferredEvent(LoopEvents::HalveLoopDeferred* e)
{
    if (e->value)
        (void)schedule(std::make_unique<LoopEvents::HalveLoopDeferred>(false));
    else
        (void)schedule(std::make_unique<LoopEvents::HalveLoop>());
}

void LoopControl::onHalveAutoLoopDeferredEvent(LoopEvents::HalveAutoLoopDeferred* e)
{
    if (e->value)
        (void)schedule(std::make_unique<LoopEvents::HalveAutoLoopDeferred>(false));
    else
        (void)schedule(std::make_unique<LoopEvents::HalveAutoLoop>());
}

void LoopControl::onChangeAutoLoopLengthDeferred(LoopEvents::ChangeAutoLoopLengthDeferred* e)
{
    (void)schedule(LoopEvents::ChangeAutoLoopLength::create(e->index(), e->fromStart));
}

void LoopControl::onLoopActiveChangedEvent(LoopEvents::ActiveChangedEvent* e)
{
    (void)m_engineLoopActive.exchange(e->value, std::memory_order_acq_rel);
}

void LoopControl::onBeatGridUpdated(BeatGridEvents::BeatGridUpdated* e)
{
    if (!isLocalStack(e) && e->deckIndex != m_deckIndex && !isListeningToOtherStack(e))
        return;
    if (m_currentLoop.loopComplete() && e->grid && e->replacedGrid) {
        Region moved = m_currentLoop;
        if (LU::updateLoopRegionInBeatsUponTempoChange(moved, *e->grid, *e->replacedGrid)
            && moved.start() < moved.end())
            updateFromLoopRegion(moved);
        else
            qWarning() << "The loop keeps its beats: the new beat grid would not give a loop from" << moved.start()
                       << "to" << moved.end();
    }
    m_autoLoop->updateAutoLoopButtonStates(m_currentLoop);
}

void LoopControl::processCuePointToCurrentLoopStart()
{
    if (!isOn(m_pCueToLoopIn) || !m_currentLoop.startSet())
        return;
    const ulvo::refptr<TrackDeckControl> deck = trackDeckControl();
    const ulvo::refptr<PlayCueControl> playCue = deck ? deck->playCueControl() : ulvo::refptr<PlayCueControl>();
    if (playCue)
        playCue->moveCuePointTo(m_currentLoop.start());
}
