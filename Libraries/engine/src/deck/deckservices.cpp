#include "engine/deck/deckservices.h"

#include "trackdeckcontrolproperties.h"
#include "engine/deck/beatgridcontrol.h"
#include "engine/deck/deckcontrol.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/loopcontrol.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/loops/autoloopcontrol.h"
#include "engine/loops/loopregionscontrol.h"
#include "engine/preferences/enginepreferences.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/sync/synccontrol.h"
#include "engine/transport/playcuecontrol.h"

#include "state/files/configuration.h"
#include "state/redirectproperty.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/stringlisttranslator.h"

#include "trackdata/beatgrid/beatgrid.h"
#include "ulvo/realtimescope.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace tdp = TrackDeckControlProperties;

namespace
{
std::string deckNumber(unsigned int index)
{
    return std::to_string(index + 1);
}

} // namespace

DeckDoubleControl::DeckDoubleControl(ulvo::INode* parent, StateMap* map, const EnginePreferences& preferences,
    ulvo::refptr<SyncControl> sync, std::vector<ulvo::refptr<DeckControl>> decks)
    : RefcountedStateNode(parent, "DeckDouble", map, false)
    , m_sync(std::move(sync))
    , m_decks(std::move(decks))
{
    if (!map)
        return;
    // One trigger per ordered pair of the decks that exist, however many the
    // configuration asks for.
    const auto n = static_cast<unsigned int>(m_decks.size());
    m_copyTriggers.reserve(static_cast<size_t>(n) * (n > 0 ? n - 1 : 0));
    for (unsigned int s = 0; s < n; ++s) {
        for (unsigned int d = 0; d < n; ++d) {
            if (s == d)
                continue;
            const ulvo::refptr<Property> trigger
                = registerProperty("CopyDeckFrom" + deckNumber(s) + "To" + deckNumber(d),
                    ActionTriggerTranslator::createInitialState(false, false, "No", "Yes"), Observe | Force);
            trigger->setNotifyInIdle(true);
            m_copyTriggers.push_back(trigger);
            m_pairs.push_back({ s, d });
        }
    }
    for (unsigned int i = 0; i < n; ++i)
        m_rejectFlashes.push_back(map->getProperty("/Engine/Deck" + deckNumber(i) + "/RejectedContentFlash"));
    m_lockPlayingDeck = preferences.property(EnginePreference::LockPlayingDeck);
    // Direct on the control's own thread, through its event loop from any other.
    connect(this, &DeckDoubleControl::doubleDeck, this, &DeckDoubleControl::doubleDeckSlot, Qt::AutoConnection);
}

DeckDoubleControl::~DeckDoubleControl() = default;

void DeckDoubleControl::stateChanged(Property* property)
{
    if (!property)
        return;
    for (size_t i = 0; i < m_copyTriggers.size(); ++i) {
        if (m_copyTriggers[i].get() != property)
            continue;
        if (ActionTriggerTranslator::stateFromState(property->state()) != 1)
            return;
        const Pair pair = m_pairs[i];
        const ulvo::refptr<StateMap> map = stateMap();
        // Set off the main thread, the copy waits for the main thread's
        // event loop; with none, nothing would ever carry it out.
        if (map && !map->isIdleThread() && !QCoreApplication::instance()) {
            if (!ulvo::RealtimeScope::isCurrentThreadRealtime())
                qWarning() << "Deck doubling: no main thread to copy deck" << pair.from + 1 << "to deck" << pair.to + 1
                           << "on; the trigger is dropped";
            else
                m_droppedTriggers.fetch_add(1, std::memory_order_relaxed);
        } else {
            emit doubleDeck(pair.from, pair.to);
        }
        if (const auto trigger = tdp::translatorAs<ActionTriggerTranslator>(m_copyTriggers[i]))
            trigger->toggle(false);
        return;
    }
}

void DeckDoubleControl::doubleDeckSlot(unsigned int from, unsigned int to)
{
    if (const int dropped = m_droppedTriggers.exchange(0, std::memory_order_relaxed))
        qWarning() << "Deck doubling:" << dropped << "triggers set with no main thread to copy on were dropped";
    if (from >= m_decks.size() || to >= m_decks.size() || from == to || !m_decks[from] || !m_decks[to]) {
        qWarning() << "Deck doubling refused: no copy from deck" << from + 1 << "to deck" << to + 1 << "of"
                   << m_decks.size();
        return;
    }
    if (!deckCanBeDoubled(from)) {
        showDeckDoublingRejected(from);
        return;
    }
    const DeckControl& target = *m_decks[to];
    if (isPlayingDeckLocked() && (target.isPlaying() || target.trackDeckIsPlaying())) {
        showDeckDoublingRejected(to);
        return;
    }
    const int type = m_decks[from]->activeDeckType();
    const bool switched = switchDeckType(to, type);
    if (type == MixerChannelControl::Track)
        doubleTrackDeck(from, to, !switched);
}

bool DeckDoubleControl::deckCanBeDoubled(unsigned int i) const
{
    if (i >= m_decks.size() || !m_decks[i] || m_decks[i]->activeDeckType() != MixerChannelControl::Track)
        return false;
    const ulvo::refptr<TrackDeckControl> track = m_decks[i]->trackDeckControl();
    return track && track->canBeSynchronized() && !track->slipModeActive();
}

bool DeckDoubleControl::isPlayingDeckLocked() const
{
    const auto list = tdp::translatorAs<StringListTranslator>(m_lockPlayingDeck);
    return list && list->string() == QLatin1String("On");
}

void DeckDoubleControl::showDeckDoublingRejected(unsigned int i) const
{
    if (i >= m_rejectFlashes.size())
        return;
    if (const auto flash = tdp::translatorAs<ActionTriggerTranslator>(m_rejectFlashes[i]))
        flash->trigger();
}

bool DeckDoubleControl::switchDeckType(unsigned int i, int type) const
{
    const DeckControl& deck = *m_decks[i];
    if (deck.activeDeckType() == type)
        return false;
    if (const auto list = tdp::translatorAs<StringListTranslator>(deck.deckTypeProperty()))
        list->setCurrentIdx(type);
    return true;
}

void DeckDoubleControl::doubleTrackDeck(unsigned int from, unsigned int to, bool sourceChecked)
{
    const ulvo::refptr<TrackDeckControl> source = m_decks[from]->trackDeckControl();
    const ulvo::refptr<TrackDeckControl> target = m_decks[to]->trackDeckControl();
    if (!source || !target)
        return;
    // A destination that holds the source's track already is copied at once;
    // the names are compared without decoding the source's.
    const QString loaded = target->finishedTrackPath();
    if (!loaded.isEmpty() && source->hasTrackName(loaded)) {
        copyLoadedTrackDeck(*source, *target, loaded, from, to, sourceChecked);
        return;
    }
    const QString name = source->trackName();
    // The destination loads the source's track first; the rest is copied
    // once its controls hold the track, so that the load cannot undo it.
    target->setTrackName(name);
    const ulvo::weakptr<DeckDoubleControl> weak(this);
    target->callWhenTrackLoaded(name, [weak, from, to] {
        if (const ulvo::refptr<DeckDoubleControl> self = weak.lock())
            self->copyLoadedTrackDeck(from, to);
    });
}

void DeckDoubleControl::copyLoadedTrackDeck(unsigned int from, unsigned int to)
{
    const ulvo::refptr<TrackDeckControl> source = m_decks[from]->trackDeckControl();
    const ulvo::refptr<TrackDeckControl> target = m_decks[to]->trackDeckControl();
    if (source && target)
        copyLoadedTrackDeck(*source, *target, source->trackName(), from, to, false);
}

void DeckDoubleControl::copyLoadedTrackDeck(const TrackDeckControl& source, TrackDeckControl& target,
    const QString& sourceName, unsigned int from, unsigned int to, bool sourceChecked)
{
    if (!target.hasTrackName(sourceName) || (!sourceChecked && !deckCanBeDoubled(from))) {
        qWarning() << "Deck doubling: deck" << from + 1 << "changed before deck" << to + 1 << "had loaded its track";
        return;
    }
    copyLoopState(source, target);
    copySlipModeState(source, target);
    copyKeyLockState(source, target);
    copySpeed(source, target);
    copySyncState(source, target);
    const ulvo::refptr<PlayCueControl> sourceTransport = source.playCueControl();
    const ulvo::refptr<PlayCueControl> targetTransport = target.playCueControl();
    if (!sourceTransport || !targetTransport || !copyPlayState(*sourceTransport, *targetTransport))
        qWarning() << "Deck doubling: the transport state of deck" << from + 1 << "was not taken by deck" << to + 1;
    // The destination's speed fader follows the sync it was given.
    if (m_sync)
        m_sync->updateSpeedSlidersEditableStatus();
}

void DeckDoubleControl::copyLoopState(const TrackDeckControl& source, TrackDeckControl& target)
{
    const ulvo::refptr<LoopControl> from = source.loopControl();
    const ulvo::refptr<LoopControl> to = target.loopControl();
    if (!from || !to)
        return;
    const ulvo::refptr<LoopRegionsControl> fromRegions = from->loopRegionsControl();
    const int region = fromRegions ? fromRegions->activeLoopRegionIndex() : -1;
    const ulvo::refptr<LoopRegionsControl> toRegions = to->loopRegionsControl();
    if (region == -1 || !toRegions) {
        // A source without loop points passes them unset; the loop control refuses them.
        // A new loop starts active: a source loop that is off is switched
        // off after it, without a jump into it. A destination that already
        // holds the same loop, on or off alike, is sent nothing.
        const bool held = to->loopStartSet() && to->loopIn() == from->loopIn() && to->loopOut() == from->loopOut()
            && to->loopActive() == from->loopActive();
        if (!held && to->createLoop(from->loopIn(), from->loopOut(), false) && !from->loopActive())
            to->disableCurrentLoop();
    } else {
        toRegions->activateLoopRegion(region, false);
    }
    const ulvo::refptr<AutoLoopControl> fromAuto = from->autoLoopControl();
    const ulvo::refptr<AutoLoopControl> toAuto = to->autoLoopControl();
    const int autoLoop = fromAuto ? fromAuto->activeAutoLoopIndex() : -1;
    if (autoLoop != -1 && toAuto)
        toAuto->activateAutoLoopAtIndex(autoLoop, true);
}

// Each step below writes only what differs on the destination: a deck
// copied again (or onto a deck that already matches) re-sends nothing, and
// a write that would change nothing has nothing else to do either.
void DeckDoubleControl::copySlipModeState(const TrackDeckControl& source, TrackDeckControl& target)
{
    const bool on = source.slipModeTurnedOn();
    // The write is also what re-sends slip mode to an audio side that
    // missed a switch: it is skipped only when that side holds it too.
    if (!target.slipModeHolds(on))
        target.setSlipModeTurnedOn(on);
    const int position = std::max(source.slipModePosition(), 0);
    if (target.slipModePosition() != position)
        target.setSlipModePosition(position);
}

void DeckDoubleControl::copyKeyLockState(const TrackDeckControl& source, TrackDeckControl& target)
{
    const bool on = source.keyLockState();
    if (!target.keyLockStateHolds(on))
        target.setKeyLockState(on);
}

void DeckDoubleControl::copySpeed(const TrackDeckControl& source, TrackDeckControl& target)
{
    const ulvo::refptr<SpeedSliderControl> from = source.speedSliderControl();
    const ulvo::refptr<SpeedSliderControl> to = target.speedSliderControl();
    if (!from || !to)
        return;
    const int range = from->speedRangeIndex();
    const double multiplier = from->speedMultiplier();
    if (to->holdsSpeed(range, multiplier)) {
        // The deck is still told its tempo, as the full copy would.
        to->retellTempo();
        return;
    }
    // The same range again would only re-apply the old speed before the new
    // one. A different one comes with the speed in one change: on its own it
    // would first move the old speed into it and could widen it back for that.
    if (to->holdsSpeedRange(range))
        to->setSpeedMultiplier(multiplier, false);
    else
        to->setSpeedRangeAndMultiplier(range, multiplier);
}

void DeckDoubleControl::copySyncState(const TrackDeckControl& source, TrackDeckControl& target)
{
    const ulvo::refptr<DeckSyncControl> from = source.deckSyncControl();
    const ulvo::refptr<DeckSyncControl> to = target.deckSyncControl();
    if (!source.canBeSynchronized() || !from || !to)
        return;
    if (from->syncEnabled()) {
        // The destination syncs in the source's mode, not the one switching
        // sync on would choose.
        const int mode = from->syncMode();
        const bool known = mode >= ulvo::SyncDefinitions::Bar && mode <= ulvo::SyncDefinitions::Tempo;
        to->enableSync(known ? static_cast<ulvo::SyncDefinitions::Mode>(mode) : to->syncModeOnActivation(), false);
    } else if (to->syncEnabled()) {
        to->disableSync();
    }
    // The sync an unload remembered for the new track's grid follows the
    // source too: it comes back only where the copy could not switch it on.
    target.setSyncReturnsWithGrid(from->syncEnabled() && !to->syncEnabled());
}

LegacyControl::LegacyControl(ulvo::INode* parent, StateMap* map)
    : RefcountedStateNode(parent, std::string(), map, false)
{
    if (!map)
        return;
    const unsigned int decks = Configuration::numberOfDecks(map);
    for (unsigned int n = 1; n <= decks; ++n) {
        const std::string deck = "/Engine/Deck" + std::to_string(n);
        addRedirectedProperty(deck + "/Track/CurrentBPM", deck + "/CurrentBPM");
    }
}

void LegacyControl::addRedirectedProperty(const std::string& legacyPath, const std::string& currentPath)
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (const ulvo::refptr<RedirectProperty> redirect = map ? map->getRedirectProperty(legacyPath) : nullptr)
        redirect->setupRedirectedProperty(currentPath);
}

LegacyControl::~LegacyControl() = default;

void LegacyControl::stateChanged(Property*) { }

bool DeckDoubleControl::copyPlayState(const PlayCueControl& source, PlayCueControl& target)
{
    if (&source == &target)
        return false;
    return target.deserializeStateMachine(source.serializeStateMachine());
}

bool DeckDoubleControl::copyPlayState(
    const ulvo::refptr<TrackDeckControl>& source, const ulvo::refptr<TrackDeckControl>& target)
{
    const ulvo::refptr<PlayCueControl> from = source ? source->playCueControl() : nullptr;
    const ulvo::refptr<PlayCueControl> to = target ? target->playCueControl() : nullptr;
    return from && to && copyPlayState(*from, *to);
}
