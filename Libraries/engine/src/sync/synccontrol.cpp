#include "engine/sync/synccontrol.h"

#include "../mixer/controltranslators.h"

#include "engine/mixer/deckaudibletimecalculator.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/sync/effectssynccontrol.h"
#include "engine/sync/keysynccontrol.h"
#include "engine/sync/networksynccontroldummy.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/sync/syncdeck.h"
#include "engine/sync/synctrackcontrol.h"
#include "engine/sync/syncupdater.h"
#include "engine/timer/vantortimer.h"

#include "state/files/configuration.h"
#include "state/propertyvalues.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "ulvo/approximateequality.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace tdp = PropertyValues;
using namespace SyncControlDefinitions;

namespace
{
Q_LOGGING_CATEGORY(lcSyncRoot, "default")

unsigned syncedDeckCount(StateMap* map, std::size_t decks)
{
    // A user-edited configuration may name more decks than exist, or more
    // than sync can name as sources.
    std::size_t count = decks;
    if (map)
        count = std::min<std::size_t>(count, Configuration::numberOfDecks(map));
    return static_cast<unsigned>(std::min<std::size_t>(count, kMaxDeckSources));
}

std::string deckPath(unsigned deck, const char* name)
{
    return "/Engine/Deck" + std::to_string(deck + 1) + "/" + name;
}

State actionTrigger()
{
    return ActionTriggerTranslator::createInitialState(false, false, "Off", "On");
}
} // namespace

SyncControl::SyncControl(ulvo::INode* parent, StateMap* map, const EnginePreferences& preferences,
    std::vector<ulvo::refptr<SyncDeck>> decks, std::vector<ulvo::refptr<DeckAudibleTimeCalculator>> calculators)
    : RefcountedStateNode(parent, "Sync", map, false)
    , m_preferences(preferences)
    , m_decks(std::move(decks))
    , m_calculators(std::move(calculators))
    , m_deckCount(syncedDeckCount(map, m_decks.size()))
    , m_deckTempos(m_deckCount, 1.0)
    , m_forceGlobalMaster(map && Configuration::forceGlobalMaster(map))
{
}

SyncControl::~SyncControl() = default;

SyncControl::SyncSource SyncControl::intToSyncSource(int value)
{
    if (value < Deck1 || value > External)
        throw std::runtime_error("tried to convert invalid int to SyncSource");
    return static_cast<SyncSource>(value);
}

void SyncControl::initialize(
    ulvo::refptr<ulvo::SyncUpdater> updater, VantorTimer* timer, ulvo::refptr<MixerControl> mixer)
{
    m_updater = std::move(updater);
    m_timer = timer;
    m_mixer = std::move(mixer);
    StateMap* const map = stateMap().get();
    m_global = ulvo::refptr<GlobalSyncControl>(new GlobalSyncControl(this, map, m_updater, timer, m_deckCount));
    addChildNode(m_global.get());
    m_padDecks = map && Configuration::isULVODJ(map);
    const ulvo::refptr<SyncControl> self(this);
    // The decks start unsynced; their faders keep the state the decks gave them.
    m_initializing = true;
    for (unsigned i = 0; i < m_deckCount; ++i) {
        const ulvo::refptr<SyncDeck>& deck = m_decks[i];
        const int index = static_cast<int>(i);
        const ulvo::refptr<DeckSyncControl> track(new TrackDeckSyncControl(index, map, index, m_updater, self, deck));
        if (const ulvo::refptr<ulvo::Syncable> s = track->syncable())
            (void)m_updater->moveSlaveToSyncGroup(track->deckIndex() + 1, s);
        m_deckSyncControls.push_back(track);
        track->disableSync();
        if (m_padDecks) {
            const ulvo::refptr<DeckSyncControl> clip(new ClipDeckSyncControl(index, map, index, m_updater, self, deck));
            const ulvo::refptr<DeckSyncControl> drum(new DrumDeckSyncControl(index, map, index, m_updater, self, deck));
            for (const ulvo::refptr<DeckSyncControl>& pad : { clip, drum }) {
                if (const ulvo::refptr<ulvo::Syncable> s = pad->syncable())
                    (void)m_updater->moveSlaveToSyncGroup(pad->deckIndex() + 1, s);
            }
            m_deckSyncControls.push_back(clip);
            m_deckSyncControls.push_back(drum);
            clip->disableSync();
            drum->disableSync();
        }
        if (const ulvo::refptr<SyncTrackControl> control = deck ? deck->syncTrackControl() : nullptr)
            control->setDeckSyncControl(track);
    }
    // Each deck's controls follow the deck type its mixer channel plays.
    for (const ulvo::refptr<DeckSyncControl>& control : m_deckSyncControls) {
        if (m_mixer)
            control->observeChannel(m_mixer->mixerChannelControl(static_cast<unsigned>(control->deckIndex())));
    }
    m_initializing = false;
    if (map)
        setupProperties(map);
    m_global->updateTempoFromSyncable();
    (void)automaticallyChooseBestMasterDeck();
    m_pSyncAll = registerProperty("SyncAll", actionTrigger(), Observe);
    m_pUnSyncAll = registerProperty("UnSyncAll", actionTrigger(), Observe);
    m_keySync = ulvo::refptr<KeySyncControl>(new KeySyncControl(self, stateMap(), m_mixer, m_decks));
    addChildNode(m_keySync.get());
    if (map && Configuration::hasFxBanks(map)) {
        m_effectsSync
            = ulvo::refptr<EffectsSyncControl>(new EffectsSyncControl(m_updater, self, stateMap(), m_mixer, m_decks));
        addChildNode(m_effectsSync.get());
        m_effectsSync->attachToBankSwitchers(m_mixer);
    }
}

void SyncControl::setupProperties(StateMap* map)
{
    m_pMasterTempoLock = map->getProperty("/Engine/Master/MasterTempoLock");
    m_pShowMasterStatus = m_preferences.property(EnginePreference::ShowSyncMasterStatus);
    m_pShowMasterStatus->addObserver(this);
    m_pNetworkSyncMode = map->getProperty("/Engine/Sync/GlobalSync/Network/SyncMode");
    for (unsigned i = 0; i < m_deckCount; ++i) {
        m_pSetMaster.push_back(map->getProperty(deckPath(i, "SetDeckToSyncMaster")));
        m_pUnSync.push_back(map->getProperty(deckPath(i, "UnSync")));
    }
    m_pMasterTempoLock->addObserver(this);
    for (unsigned i = 0; i < m_deckCount; ++i) {
        m_pSetMaster[i]->addObserver(this);
        m_pUnSync[i]->addObserver(this);
    }
}

void SyncControl::setupNetworkSyncControl(
    ulvoNetworkExchange::AbstractNetwork* network, NetworkService::NetworkTimeController* timeController)
{
    if (!m_global) {
        qCWarning(lcSyncRoot) << "The network sync control was not set up: the global sync control is not made yet";
        return;
    }
    if (m_networkSyncSetUp)
        return;
    m_networkSyncSetUp = true;
    // This engine has no control that syncs over a network: with or without
    // one, the stand-in that is never connected takes its place, unless a
    // control was installed already.
    if (!networkSyncControl()) {
        const ulvo::refptr<NetworkSyncControlDummy> dummy(
            new NetworkSyncControlDummy(network, this, stateMap().get(), timeController));
        m_global->setNetworkSyncControl(dummy);
        addChildNode(dummy.get());
    }
    if (m_pNetworkSyncMode)
        m_pNetworkSyncMode->addObserver(this);
}

ulvo::refptr<NetworkSyncControlBase> SyncControl::networkSyncControl() const
{
    return m_global ? m_global->networkSyncControl() : ulvo::refptr<NetworkSyncControlBase>();
}

// ---- changes ----

bool SyncControl::onIdleThread() const
{
    const ulvo::refptr<StateMap> map = stateMap();
    return !map || map->idleThreadId() == std::thread::id() || map->isIdleThread();
}

bool SyncControl::handOver(const SyncHandOver::Change& change) noexcept
{
    return m_handOver.put(change);
}

void SyncControl::handle(Action action, int deck, double value)
{
    switch (action) {
    case Action::SyncAll:
        onSyncAll();
        break;
    case Action::UnSyncAll:
        onUnSyncAll();
        break;
    case Action::SetMaster:
        onSetDeckToMasterChanged(deck);
        break;
    case Action::UnSync:
        onUnSync(deck);
        break;
    case Action::MasterTempoLock:
        onMasterTempoLockChanged(value != 0.0);
        break;
    default:
        break;
    }
}

void SyncControl::stateChanged(Property* p)
{
    if (mixercontrols::isIgnoredControllerChange(p) || m_quit)
        return;
    const bool idleThread = onIdleThread();
    auto act = [&](Action action, int deck, double value = 1.0) {
        if (idleThread)
            handle(action, deck, value);
        else
            (void)handOver({ action, deck, nullptr, value });
    };
    if (p == m_pMasterTempoLock.get()) {
        // The switch's value now, as a later change may turn it back.
        act(Action::MasterTempoLock, 0, tdp::isOn(m_pMasterTempoLock) ? 1.0 : 0.0);
    } else if (p == m_pShowMasterStatus.get()) {
        if (tdp::translatorAs<StringListTranslator>(p))
            m_showMasterStatus = tdp::listIndex(m_pShowMasterStatus) != 0;
    } else if (p == m_pNetworkSyncMode.get()) {
        updateSpeedSlidersEditableStatus();
    } else if (p == m_pSyncAll.get()) {
        // The trigger is back off by the time a queued press runs: its
        // value is taken here.
        if (tdp::isOn(m_pSyncAll))
            act(Action::SyncAll, 0);
    } else if (p == m_pUnSyncAll.get()) {
        if (tdp::isOn(m_pUnSyncAll))
            act(Action::UnSyncAll, 0);
    } else {
        for (unsigned i = 0; i < m_deckCount; ++i) {
            if (p == m_pSetMaster[i].get()) {
                if (tdp::translatorAs<ActionTriggerTranslator>(p) && tdp::isOn(m_pSetMaster[i]))
                    act(Action::SetMaster, static_cast<int>(i));
                return;
            }
            if (p == m_pUnSync[i].get()) {
                if (tdp::translatorAs<ActionTriggerTranslator>(p) && tdp::isOn(m_pUnSync[i]))
                    act(Action::UnSync, static_cast<int>(i));
                return;
            }
        }
    }
}

void SyncControl::takeUp(const SyncHandOver::Change& change)
{
    using Input = SyncHandOver::Input;
    switch (change.input) {
    case Input::SyncAll:
    case Input::UnSyncAll:
    case Input::SetMaster:
    case Input::UnSync:
    case Input::MasterTempoLock:
        handle(change.input, change.deck, change.value);
        break;
    case Input::DeckSync:
    case Input::DeckScratchTouch:
        // The control that handed it over, if the root still holds it.
        for (const ulvo::refptr<DeckSyncControl>& control : m_deckSyncControls) {
            if (control.get() == change.source) {
                control->takeUp(change.input, change.value);
                break;
            }
        }
        break;
    case Input::MasterTempo:
    case Input::MasterTempoProxy:
    case Input::IncrementMasterTempo:
    case Input::DecrementMasterTempo:
    case Input::MidiSyncActive:
    case Input::ExternalSyncStatus:
        if (m_global)
            m_global->takeUp(change.input, change.value);
        break;
    }
}

void SyncControl::idle()
{
    if (const std::size_t dropped = m_handOver.takeDropped())
        qCWarning(lcSyncRoot) << "Sync inputs dropped:" << dropped << "more were pending than the sync root holds";
    SyncHandOver::Change change;
    while (!m_quit && m_handOver.take(change))
        takeUp(change);
    if (m_global)
        m_global->idle();
    for (unsigned i = 0; i < m_deckCount; ++i) {
        if (const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(i))
            control->idle();
    }
    if (m_keySync && !m_quit)
        m_keySync->idle();
    if (m_effectsSync && !m_quit)
        updateEffectSyncOnPlayChanges(false);
}

void SyncControl::deckPlayChanged()
{
    if (m_effectsSync && !m_quit)
        updateEffectSyncOnPlayChanges(true);
}

void SyncControl::updateEffectSyncOnPlayChanges(const bool evenIfUnchanged)
{
    unsigned playing = 0;
    unsigned synced = 0;
    for (unsigned i = 0; i < m_deckCount; ++i) {
        if (!deckPlays(i))
            continue;
        playing |= 1u << i;
        const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(i);
        if (control && control->syncEnabled())
            synced |= 1u << i;
    }
    if (!evenIfUnchanged && playing == m_playingMask && synced == m_syncedMask)
        return;
    m_playingMask = playing;
    m_syncedMask = synced;
    m_effectsSync->updateEffectSync();
}

bool SyncControl::hasQuit() const noexcept
{
    return m_quit.load(std::memory_order_acquire);
}

void SyncControl::onQuit()
{
    m_quit = true;
    for (const ulvo::refptr<DeckSyncControl>& control : m_deckSyncControls)
        control->onQuit();
}

// ---- master ----

bool SyncControl::deckPlays(const SyncDeck& deck)
{
    // The container answers for its active deck type: a track deck about to
    // play counts, one about to pause does not.
    return deck.isPlaying();
}

bool SyncControl::deckPlays(unsigned i) const
{
    return i < m_deckCount && m_decks[i] && deckPlays(*m_decks[i]);
}

MasterCandidate SyncControl::masterCandidate(unsigned i, bool forHandOver) const
{
    MasterCandidate c;
    const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(i);
    if (!control || !deckPlays(i) || !control->syncEnabled())
        return c;
    if (forHandOver) {
        if (!control->canBeSynchronized() || control->direction() != ulvoDj::PlayDirection::Forward)
            return c;
    } else if (!control->canBeMaster()) {
        return c;
    }
    if (m_decks[i]->activeDeckType() == MixerChannelControl::Track) {
        const ulvo::refptr<SyncTrackControl> track = m_decks[i]->syncTrackControl();
        if (track && track->isScratching())
            return c;
        if (!control->isCurrentLoopLengthValidForBeatOrBarSync(control->syncModeOnActivation()))
            return c;
    }
    c.eligible = true;
    const ulvo::refptr<DeckAudibleTimeCalculator> calculator = deckAudibleTimeCalculator(i);
    c.audibleSeconds = calculator ? calculator->audibleTime() : 0.0;
    c.beatOrBarSync = control->syncState() == DeckSyncControl::BeatOrBarSync;
    return c;
}

SyncControl::SyncSource SyncControl::getBestMasterDeckFromDeckParameters(SyncSource excluded) const
{
    std::array<MasterCandidate, kMaxDeckSources> candidates {};
    for (unsigned i = 0; i < m_deckCount; ++i)
        candidates[i] = masterCandidate(i, false);
    return bestMasterDeck(candidates.data(), m_deckCount, excluded);
}

SyncControl::SyncSource SyncControl::determineBestMaster(SyncSource excluded) const
{
    if (masterTempoLock())
        return Global;
    const SyncSource best = getBestMasterDeckFromDeckParameters(excluded);
    return best == None ? Global : best;
}

bool SyncControl::automaticallyChooseBestMasterDeck()
{
    SyncSource choice = Global;
    if (!masterTempoLock()) {
        const SyncSource best = getBestMasterDeckFromDeckParameters(m_masterSource);
        if (best != None)
            choice = best;
    }
    if (isDeckSource(choice)) {
        if (const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(static_cast<unsigned long>(choice)))
            (void)control->enableMaster();
    }
    return setMasterSource(choice);
}

bool SyncControl::setMasterSource(SyncSource source)
{
    if (source == m_masterSource)
        return false;
    if (!setMasterOnDecks(source))
        return false;
    m_masterSource = source;
    if (source == Global) {
        if (m_global)
            m_global->enableMaster();
        return true;
    }
    toggleMasterTempoLock(false);
    if (m_global)
        m_global->disableMaster();
    if (source == External)
        qCDebug(lcSyncRoot) << "const bool SyncControl::setMasterSource(const SyncControlDefinitions::SyncSource)"
                            << "Master should be external.";
    return true;
}

bool SyncControl::setMasterOnDecks(SyncSource source)
{
    if (isDeckSource(source)) {
        const unsigned deck = static_cast<unsigned>(source);
        const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(deck);
        if (!control)
            return false;
        if (isDeckSource(m_masterSource) && control->syncState() == DeckSyncControl::TempoSync) {
            for (unsigned i = 0; i < m_deckCount; ++i) {
                const ulvo::refptr<DeckSyncControl> other = activeDeckSyncControl(i);
                if (i != deck && other && other->syncEnabled() && other->syncState() == DeckSyncControl::BeatOrBarSync)
                    other->setSyncStateAndPropertyFromSyncableMode(ulvo::SyncDefinitions::Tempo);
            }
        }
        if (!control->enableMaster())
            return false;
    }
    for (unsigned i = 0; i < m_deckCount; ++i) {
        if (isDeckSource(source) && static_cast<unsigned>(source) == i)
            continue;
        if (const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(i); control && control->isMaster())
            control->disableMaster();
    }
    return true;
}

void SyncControl::toggleMasterTempoLock(bool on)
{
    if (tdp::translatorAs<TwoStateTranslator>(m_pMasterTempoLock) && tdp::isOn(m_pMasterTempoLock) != on)
        tdp::setOn(m_pMasterTempoLock, on);
}

void SyncControl::onMasterTempoLockChanged(bool lock)
{
    m_masterTempoLock.store(lock, std::memory_order_release);
    if (lock && m_masterSource != Global) {
        if (setMasterOnDecks(Global)) {
            m_masterSource = Global;
            if (m_global)
                m_global->enableMaster();
        }
    } else if (!lock && m_masterSource == Global) {
        (void)automaticallyChooseBestMasterDeck();
    }
    updateSpeedSlidersEditableStatus();
}

// ---- tempo ----

void SyncControl::setDeckTempo(const int& deckIndex, const double& bpm)
{
    if (deckIndex < 0 || static_cast<unsigned>(deckIndex) >= m_deckCount || !std::isfinite(bpm) || bpm <= 0.0)
        return;
    const std::size_t i = static_cast<std::size_t>(deckIndex);
    if (ulvo::isNegligibleTempoChange(m_deckTempos[i], bpm))
        return;
    m_deckTempos[i] = bpm;
    const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(i);
    if (control && control->syncEnabled()) {
        setBPMInMasterSource(bpm);
    } else if (m_decks[i]) {
        m_decks[i]->setActiveDeckTempo(bpm);
    }
    if (const ulvo::refptr<SpeedSliderControl> slider = m_decks[i] ? m_decks[i]->speedSliderControl() : nullptr)
        slider->setCurrentBPM(bpm);
}

void SyncControl::setBPMInMasterSource(const double& bpm)
{
    if (isDeckSource(m_masterSource) && static_cast<unsigned>(m_masterSource) < m_deckCount) {
        m_decks[static_cast<std::size_t>(m_masterSource)]->setActiveDeckTempo(bpm);
    }
    for (unsigned i = 0; i < m_deckCount; ++i) {
        if (isDeckSource(m_masterSource) && static_cast<unsigned>(m_masterSource) == i)
            continue;
        const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(i);
        if (control && control->syncEnabled())
            m_decks[i]->setActiveDeckTempo(bpm);
    }
    if (m_global)
        m_global->setMasterTempo(bpm);
}

void SyncControl::propagateTempoToSyncedDecks(const double& bpm)
{
    for (unsigned i = 0; i < m_deckCount; ++i) {
        const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(i);
        if (control && control->syncEnabled())
            setDeckTempo(static_cast<int>(i), bpm);
    }
}

double SyncControl::masterTempo() const
{
    return m_global ? m_global->globalSyncable()->masterTempo() : GlobalSyncable::kInitialTempo;
}

double SyncControl::masterDeckTempo() const noexcept
{
    if (!SyncControlDefinitions::isDeckSource(m_masterSource))
        return 0.0;
    const auto index = static_cast<std::size_t>(m_masterSource - SyncControlDefinitions::Deck1);
    return index < m_decks.size() && m_decks[index] ? m_decks[index]->beatInfo().tempo : 0.0;
}

double SyncControl::deckTempo(int deckIndex) const
{
    return deckIndex >= 0 && static_cast<unsigned>(deckIndex) < m_deckCount
        ? m_deckTempos[static_cast<std::size_t>(deckIndex)]
        : 0.0;
}

double SyncControl::audioThreadSyncBeat() const noexcept
{
    return masterTempoLock() && m_global ? m_global->globalSyncable()->getCurrentBeat() : 0.0;
}

// ---- actions ----

void SyncControl::onSyncAll()
{
    tdp::setOn(m_pSyncAll, false);
    bool first = true;
    for (unsigned i = 0; i < m_deckCount; ++i) {
        if (!m_decks[i])
            continue;
        if (const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(i)) {
            control->enableSync(control->syncModeOnActivation(), first);
            first = false;
        }
    }
}

void SyncControl::onUnSyncAll()
{
    tdp::setOn(m_pUnSyncAll, false);
    for (unsigned i = 0; i < m_deckCount; ++i) {
        if (const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(i))
            control->disableSync();
    }
}

void SyncControl::onSetDeckToMasterChanged(int deckIndex)
{
    if (deckIndex >= 0 && static_cast<unsigned>(deckIndex) < m_pSetMaster.size())
        tdp::setOn(m_pSetMaster[static_cast<std::size_t>(deckIndex)], false);
    qCDebug(lcSyncRoot) << "void SyncControl::onSetDeckToMasterChanged(const int)"
                        << "Deck " << deckIndex << " requested master";
    if (!m_showMasterStatus || masterTempoLock() || deckIndex < 0 || static_cast<unsigned>(deckIndex) >= m_deckCount
        || !deckPlays(static_cast<unsigned>(deckIndex)))
        return;
    if (const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(static_cast<unsigned long>(deckIndex)))
        control->requestThisAsMaster();
}

void SyncControl::onUnSync(int deckIndex)
{
    if (deckIndex >= 0 && static_cast<unsigned>(deckIndex) < m_pUnSync.size())
        tdp::setOn(m_pUnSync[static_cast<std::size_t>(deckIndex)], false);
    if (deckIndex < 0 || static_cast<unsigned>(deckIndex) >= m_deckCount)
        return;
    const ulvo::refptr<SyncDeck>& deck = m_decks[static_cast<std::size_t>(deckIndex)];
    const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(static_cast<unsigned long>(deckIndex));
    if (deck && control && deck->activeDeckType() == MixerChannelControl::Track && control->syncEnabled())
        control->disableSync();
}

bool SyncControl::switchLongestPlayingTempoSyncedDeckToBeatSync(int excluded)
{
    if (m_deckCount == 0)
        return false;
    std::array<MasterCandidate, kMaxDeckSources> candidates {};
    for (unsigned i = 0; i < m_deckCount; ++i)
        candidates[i] = masterCandidate(i, true);
    const SyncSource best = bestMasterDeck(candidates.data(), m_deckCount,
        excluded >= Deck1 && excluded <= None ? static_cast<SyncSource>(excluded) : None);
    if (best == None)
        return false;
    if (const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(static_cast<unsigned long>(best)))
        control->enableSync(ulvo::SyncDefinitions::Beat, true);
    return true;
}

void SyncControl::updateSpeedSlidersEditableStatus()
{
    if (m_initializing)
        return;
    StateMap* const map = stateMap().get();
    // Only a configuration that names the switch locks the fader of an empty
    // deck; without it the fader stays free, as it always was.
    const bool lockWhenEmpty = map && map->findProperty("/Configuration/SpeedEditableWhenNoTrackLoaded")
        && !Configuration::speedEditableWhenNoTrackLoaded(map);
    const bool follower = m_global && m_global->followsNetwork();
    for (unsigned i = 0; i < m_deckCount; ++i) {
        const ulvo::refptr<SyncDeck>& deck = m_decks[i];
        const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(i);
        if (!deck || !control)
            continue;
        const bool loaded = deck->somethingLoaded();
        const bool synced = control->syncEnabled();
        const bool external = masterTempoLock() && synced && isSyncedToExternalSource();
        // A synced deck plays the tempo of the device the network follows.
        const bool editable = !(external || (!loaded && lockWhenEmpty)) && !(synced && follower);
        if (const ulvo::refptr<SpeedSliderControl> slider = deck->speedSliderControl())
            slider->setSpeedSliderEditable(editable);
        if (deck->activeDeckType() == MixerChannelControl::Track) {
            const ulvo::refptr<SyncTrackControl> track = deck->syncTrackControl();
            if (const ulvo::refptr<SpeedSliderControl> slider = track ? track->speedSliderControl() : nullptr)
                slider->setCurrentTempoEditable(editable);
        }
    }
}

void SyncControl::propagateAnyOtherSyncedDeckPlaying()
{
    for (unsigned i = 0; i < m_deckCount; ++i) {
        if (const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(i))
            control->setAnyOtherSyncedDeckPlaying(isAnyOtherSyncedDeckPlaying(static_cast<int>(i)));
    }
}

void SyncControl::networkSyncStatusChanged()
{
    const ulvo::refptr<NetworkSyncControlBase> network = networkSyncControl();
    if (!network)
        return;
    const bool playing = network->isAnyOtherDeviceSyncedAndPlaying();
    for (unsigned i = 0; i < m_deckCount; ++i) {
        if (const ulvo::refptr<SyncTrackControl> track = m_decks[i] ? m_decks[i]->syncTrackControl() : nullptr)
            track->setIsAnyOtherDeviceSyncedAndPlaying(playing);
    }
}

// ---- questions ----

bool SyncControl::isAnyDeckPlaying() const
{
    for (unsigned i = 0; i < m_deckCount; ++i) {
        if (deckPlays(i))
            return true;
    }
    return false;
}

bool SyncControl::isAnyOtherSyncedDeckPlaying(int deckIndex) const
{
    for (unsigned i = 0; i < m_deckCount; ++i) {
        if (static_cast<int>(i) == deckIndex || !deckPlays(i))
            continue;
        const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(i);
        if (control && control->syncEnabled())
            return true;
    }
    return isSyncedToExternalSource();
}

bool SyncControl::isAnySyncedDeckPlaying() const
{
    return isAnyOtherSyncedDeckPlaying(static_cast<int>(m_deckCount));
}

bool SyncControl::isAnyOtherSyncedTrackDeckPlaying(int deckIndex) const
{
    for (unsigned i = 0; i < m_deckCount; ++i) {
        if (static_cast<int>(i) == deckIndex || !deckPlays(i))
            continue;
        const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(i);
        if (control && control->syncEnabled() && control->isTrackDeck())
            return true;
    }
    return false;
}

bool SyncControl::isAnySyncedTrackDeckPlaying() const
{
    return isAnyOtherSyncedTrackDeckPlaying(static_cast<int>(m_deckCount));
}

bool SyncControl::isAnyLocalSyncedDeckPlaying() const
{
    for (unsigned i = 0; i < m_deckCount; ++i) {
        const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(i);
        if (deckPlays(i) && control && control->syncEnabled())
            return true;
    }
    return false;
}

bool SyncControl::isAnyBarBeatSyncedDeckPlaying() const
{
    for (unsigned i = 0; i < m_deckCount; ++i) {
        const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(i);
        if (deckPlays(i) && control && control->syncState() == DeckSyncControl::BeatOrBarSync)
            return true;
    }
    return false;
}

bool SyncControl::isAnyOtherBarBeatSyncedDeckPlaying(int deckIndex) const
{
    for (unsigned i = 0; i < m_deckCount; ++i) {
        if (static_cast<int>(i) == deckIndex || !deckPlays(i))
            continue;
        const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(i);
        if (control && control->syncState() == DeckSyncControl::BeatOrBarSync)
            return true;
    }
    return isSyncedToExternalSource();
}

bool SyncControl::isAnyMasterDeckPlaying() const
{
    for (unsigned i = 0; i < m_deckCount; ++i) {
        const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(i);
        if (deckPlays(i) && control && control->isMaster())
            return true;
    }
    return false;
}

bool SyncControl::isAnyOtherActiveDeckSynced(unsigned long const& deckIndex) const
{
    for (unsigned i = 0; i < m_deckCount; ++i) {
        if (i == deckIndex)
            continue;
        const ulvo::refptr<DeckSyncControl> control = activeDeckSyncControl(i);
        if (control && control->syncEnabled())
            return true;
    }
    return false;
}

bool SyncControl::isSyncedToExternalSource() const
{
    return m_global && m_global->globalSyncable()->isSyncedToExternalSource();
}

// ---- accessors ----

ulvo::refptr<DeckSyncControl> SyncControl::deckSyncControl(
    unsigned long deckIndex, MixerChannelControl::DspType type) const
{
    const std::size_t perDeck = m_padDecks ? 3 : 1;
    std::size_t slot = deckIndex * perDeck;
    if (m_padDecks && type >= MixerChannelControl::Track && type <= MixerChannelControl::ZIR)
        slot += static_cast<std::size_t>(type);
    return slot < m_deckSyncControls.size() ? m_deckSyncControls[slot] : nullptr;
}

ulvo::refptr<DeckSyncControl> SyncControl::activeDeckSyncControl(unsigned long deckIndex) const
{
    if (deckIndex >= m_deckCount || !m_decks[deckIndex])
        return nullptr;
    return deckSyncControl(deckIndex, m_decks[deckIndex]->activeDeckType());
}

ulvo::refptr<DeckAudibleTimeCalculator> SyncControl::deckAudibleTimeCalculator(unsigned long deckIndex) const
{
    return deckIndex < m_calculators.size() ? m_calculators[deckIndex] : nullptr;
}
