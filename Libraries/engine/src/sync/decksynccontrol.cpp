#include "engine/sync/decksynccontrol.h"

#include "../mixer/controltranslators.h"

#include "engine/paddecks/djsamplercontrol.h"
#include "engine/paddecks/zircontrol.h"
#include "engine/paddecks/zqvantorinstance.h"
#include "engine/sync/globalsynccontrol.h"
#include "engine/sync/networksynccontrolbase.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/sync/synccontrol.h"
#include "engine/sync/syncdeck.h"
#include "engine/sync/synctrackcontrol.h"
#include "playback/sync/synctrackdeck.h"
#include "engine/sync/syncupdater.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/events/syncevents.h"

#include "state/propertyvalues.h"
#include "state/statemap.h"

#include <QLoggingCategory>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace tdp = PropertyValues;
using ulvo::SyncDefinitions::Mode;

namespace
{
Q_LOGGING_CATEGORY(lcDeckSync, "default")

std::string deckPrefix(int deckIndex)
{
    return "/Engine/Deck" + std::to_string(deckIndex + 1) + "/";
}

bool holdsTwoState(const ulvo::refptr<Property>& p)
{
    return tdp::translatorAs<TwoStateTranslator>(p) != nullptr;
}
} // namespace

// Forwards the track deck's calls while the control lives; does nothing after.
class DeckSyncControl::Injection : public DeckSyncControlInjection
{
public:
    explicit Injection(DeckSyncControl* owner)
        : m_owner(owner)
    {
    }
    void scheduleSwitchToTempoSyncForIdleCall() override
    {
        if (const auto c = m_owner.lock())
            c->scheduleSwitchToTempoSyncForIdleCall();
    }
    void scheduleSwitchToTempoSyncForIdleCallIfNotMaster() override
    {
        if (const auto c = m_owner.lock())
            c->scheduleSwitchToTempoSyncForIdleCallIfNotMaster();
    }
    void scheduleDisableMasterAndRequestAutoMasterIfNeeded(bool urgent) override
    {
        if (const auto c = m_owner.lock())
            c->scheduleDisableMasterAndRequestAutoMasterIfNeeded(urgent);
    }
    void scheduleDisableMasterAndSwitchToTempoIfInBeatSync() override
    {
        if (const auto c = m_owner.lock())
            c->scheduleDisableMasterAndSwitchToTempoIfInBeatSync();
    }
    bool syncEnabled() const override
    {
        const auto c = m_owner.lock();
        return c && c->syncEnabled();
    }
    bool isMaster() const override
    {
        const auto c = m_owner.lock();
        return c && c->isMaster();
    }
    void stopScratching() override
    {
        if (const auto c = m_owner.lock())
            c->stopScratching();
    }

private:
    const ulvo::weakptr<DeckSyncControl> m_owner;
};

DeckSyncControl::DeckSyncControl(int ownSource, StateMap* map, int deckIndex, ulvo::refptr<ulvo::SyncUpdater> updater,
    ulvo::refptr<SyncControl> syncRoot, ulvo::refptr<SyncDeck> deck)
    : RefcountedStateNode(nullptr, "DeckSync", map, false)
    , m_ownSource(ownSource)
    , m_deckIndex(deckIndex)
    , m_deck(deck.get())
    , m_updater(updater.get())
    , m_syncRoot(syncRoot.get())
    , m_injection(new Injection(this))
{
    if (deck) {
        if (const ulvo::refptr<SyncTrackControl> control = deck->syncTrackControl())
            m_trackDeck = ulvo::weakptr<SyncTrackDeck>(control->syncTrackDeck().get());
    }
    if (map)
        setupProperties(map);
    m_preferred = getBeatSyncOnActivationFromProperty();
    m_slipMode.store(tdp::isOn(m_pSlipMode), std::memory_order_release);
}

DeckSyncControl::DeckSyncControl(ulvo::refptr<SyncControl> syncControl, unsigned int deckIndex)
    : RefcountedStateNode(nullptr, "DeckSync", nullptr, false)
    , m_ownSource(static_cast<int>(deckIndex))
    , m_deckIndex(static_cast<int>(deckIndex))
    , m_syncRoot(syncControl.get())
    , m_injection(new Injection(this))
{
}

DeckSyncControl::~DeckSyncControl()
{
    if (const ulvo::refptr<MixerChannelControl> channel = m_channel.lock())
        channel->removeObserver(this);
}

void DeckSyncControl::observeChannel(MixerChannelControl* channel)
{
    if (!channel)
        return;
    m_channel = ulvo::weakptr<MixerChannelControl>(channel);
    channel->addObserver(this);
}

void DeckSyncControl::notifyDspTypeChange(MixerChannelControl::DspType type)
{
    if (type == dspType()) {
        if (syncEnabled() && isMaster())
            makeSyncableTheMaster();
        else if (syncEnabled())
            makeSyncableSyncToMaster();
        else
            makeSyncableSyncToItself();
        return;
    }
    // Another deck type plays: this one's syncable leaves the groups; its
    // sync state and master flag stay for when its type plays again.
    const ulvo::refptr<ulvo::SyncUpdater> updater = m_updater.lock();
    const ulvo::refptr<ulvo::Syncable> s = syncable();
    if (!updater || !s)
        return;
    // The master seats first: a group keeps its master among its members, so
    // a master taken out as a member first would stay behind as one.
    const unsigned long own = static_cast<unsigned long>(m_deckIndex) + 1;
    stopThisBeingTheMaster();
    (void)updater->removeMasterIfIsMasterFromSyncGroup(own, s);
    (void)updater->removeSlaveFromSyncGroup(own, s);
    (void)updater->removeSlaveFromSyncGroup(SyncControlDefinitions::MainGroup, s);
}

void DeckSyncControl::setupProperties(StateMap* map)
{
    const std::string prefix = deckPrefix(m_deckIndex);
    m_pMaster = map->getProperty(prefix + "DeckIsMaster");
    m_pSync = map->getProperty(prefix + "Sync");
    m_pSync->addObserver(this);
    m_pSyncLED = map->getProperty(prefix + "SyncLEDState");
    m_pSyncMode = map->getProperty(prefix + "SyncMode");
    // The sync root's preferences.
    const ulvo::refptr<SyncControl> root = m_syncRoot.lock();
    m_pModePreference = root ? root->preferences().property(EnginePreference::SyncMode) : ulvo::refptr<Property>();
    if (m_pModePreference)
        m_pModePreference->addObserver(this);
    // The deck's scratch sources register these on the deck node itself.
    m_pScratchWheelTouch = map->getProperty(prefix + "ExternalScratchWheelTouch");
    m_pScratchWheelTouch->addObserver(this);
    m_pMotorizedPlatter = map->getProperty(prefix + "MotorizedPlatterScratch");
    m_pMotorizedPlatter->addObserver(this);
    m_pSlipMode = map->getProperty(prefix + "Track/SlipMode");
    m_pSlipMode->addObserver(this);
}

// ---- the state table ----

DeckSyncControl::SyncState DeckSyncControl::stateForMode(MixerChannelControl::DspType type, Mode mode) noexcept
{
    if (type != MixerChannelControl::Track)
        return BeatOrBarSync;
    switch (mode) {
    case ulvo::SyncDefinitions::Bar:
    case ulvo::SyncDefinitions::Beat:
        return BeatOrBarSync;
    case ulvo::SyncDefinitions::Tempo:
        return TempoSync;
    default:
        return Off;
    }
}

Mode DeckSyncControl::syncableModeFor(MixerChannelControl::DspType type, Mode mode) noexcept
{
    return type == MixerChannelControl::Track ? mode : ulvo::SyncDefinitions::Bar;
}

Mode DeckSyncControl::modeOnActivation(
    ulvoDj::PlayDirection direction, MixerChannelControl::DspType activeType, Mode preferred) noexcept
{
    if (direction == ulvoDj::PlayDirection::Backward)
        return ulvo::SyncDefinitions::Tempo;
    if (activeType != MixerChannelControl::Track)
        return ulvo::SyncDefinitions::Bar;
    return preferred;
}

double DeckSyncControl::quantizationForMode(int mode) noexcept
{
    switch (mode) {
    case ulvo::SyncDefinitions::Bar:
        return 4.0;
    case ulvo::SyncDefinitions::Beat:
        return 1.0;
    case ulvo::SyncDefinitions::Tempo:
        return 0.0;
    default:
        // Only an internal fault sets another mode: the control never does.
        qCCritical(lcDeckSync, "unknown syncmode set: %d", mode);
        std::fflush(stderr);
        std::abort();
    }
}

// ---- queries ----

ulvo::refptr<SyncControl> DeckSyncControl::syncControl() const
{
    return m_syncRoot.lock();
}

ulvo::refptr<SyncDeck> DeckSyncControl::deck() const
{
    return m_deck.lock();
}

ulvo::refptr<SyncTrackDeck> DeckSyncControl::trackDeck() const
{
    return m_trackDeck.lock();
}

int DeckSyncControl::getKeyInfo(int& key, double& ratio) const
{
    key = 0;
    ratio = 1.0;
    // The pad decks' sound-engine instances report no key yet.
    if (!isTrackDeck())
        return 0;
    const ulvo::refptr<SyncDeck> deck = this->deck();
    const ulvo::refptr<SyncTrackControl> control = deck ? deck->syncTrackControl() : nullptr;
    return control ? control->getKeyInfo(key, ratio) : 0;
}

bool DeckSyncControl::canBeSynchronized() const
{
    const ulvo::refptr<SyncDeck> deck = this->deck();
    const ulvo::refptr<SyncTrackControl> control = deck ? deck->syncTrackControl() : nullptr;
    return control && control->canBeSynchronized();
}

ulvo::refptr<ulvo::Syncable> DeckSyncControl::syncable() const
{
    const ulvo::refptr<SyncTrackDeck> deck = trackDeck();
    return deck ? ulvo::refptr<ulvo::Syncable>(&deck->syncable()) : nullptr;
}

bool DeckSyncControl::isCurrentLoopLengthValidForBeatOrBarSync(Mode) const
{
    return true;
}

bool DeckSyncControl::isActiveDsp() const
{
    const ulvo::refptr<SyncDeck> deck = this->deck();
    return deck && deck->activeDeckType() == dspType();
}

Mode DeckSyncControl::syncModeOnActivation() const
{
    const ulvo::refptr<SyncDeck> deck = this->deck();
    const MixerChannelControl::DspType type = deck ? deck->activeDeckType() : dspType();
    return modeOnActivation(direction(), type, m_preferred);
}

Mode DeckSyncControl::getBeatSyncOnActivationFromProperty() const
{
    const ulvo::refptr<SyncDeck> deck = this->deck();
    if (deck && deck->activeDeckType() != MixerChannelControl::Track)
        return ulvo::SyncDefinitions::Bar;
    const int index = tdp::listIndex(m_pModePreference);
    // An index outside the list (a user-edited profile) counts as bar sync.
    return index >= 0 && index <= ulvo::SyncDefinitions::Tempo ? static_cast<Mode>(index) : ulvo::SyncDefinitions::Bar;
}

int DeckSyncControl::syncMode() const noexcept
{
    if (const ulvo::refptr<ulvo::Syncable> s = syncable())
        return s->syncMode();
    return m_ownMode.load(std::memory_order_acquire);
}

bool DeckSyncControl::setSyncMode(int mode)
{
    if (mode < ulvo::SyncDefinitions::Bar || mode > ulvo::SyncDefinitions::Tempo)
        return false;
    m_ownMode.store(mode, std::memory_order_release);
    if (const ulvo::refptr<ulvo::Syncable> s = syncable())
        s->setSyncMode(static_cast<Mode>(mode));
    return true;
}

double DeckSyncControl::syncQuantization() const noexcept
{
    const int mode = syncMode();
    // A deck not yet given a mode follows in tempo only.
    return quantizationForMode(mode == ulvo::SyncDefinitions::Unset ? ulvo::SyncDefinitions::Tempo : mode);
}

bool DeckSyncControl::onIdleThread() const
{
    const ulvo::refptr<StateMap> map = stateMap();
    return !map || map->idleThreadId() == std::thread::id() || map->isIdleThread();
}

// ---- properties ----

void DeckSyncControl::stateChanged(Property* p)
{
    if (mixercontrols::isIgnoredControllerChange(p) || m_quit)
        return;
    if (p == m_pSync.get()) {
        if (!tdp::isOn(m_pSync))
            return;
        // A controller thread's press is carried out on the idle thread,
        // in order with the root's other inputs.
        if (onIdleThread())
            onDeckSyncChanged();
        else
            handOver(SyncHandOver::Input::DeckSync, 1.0);
    } else if (p == m_pModePreference.get()) {
        onSyncModeChanged();
    } else if (p == m_pScratchWheelTouch.get() || p == m_pMotorizedPlatter.get()) {
        const bool touched = (holdsTwoState(m_pScratchWheelTouch) && tdp::isOn(m_pScratchWheelTouch))
            || (holdsTwoState(m_pMotorizedPlatter) && tdp::isOn(m_pMotorizedPlatter));
        if (onIdleThread())
            onExternalScratchWheelTouch(touched);
        else
            handOver(SyncHandOver::Input::DeckScratchTouch, touched ? 1.0 : 0.0);
    } else if (p == m_pSlipMode.get()) {
        m_slipMode.store(tdp::isOn(m_pSlipMode), std::memory_order_release);
    }
}

void DeckSyncControl::onDeckSyncChanged()
{
    if (!syncEnabled()) {
        enableSync(syncModeOnActivation(), false);
        return;
    }
    const ulvo::refptr<SyncDeck> deck = this->deck();
    if (deck && deck->activeDeckType() == MixerChannelControl::Track) {
        switchToBarOrBeatSyncIfInTempoSync();
        if (const ulvo::refptr<SyncControl> root = syncControl())
            root->propagateAnyOtherSyncedDeckPlaying();
    }
}

void DeckSyncControl::onSyncModeChanged()
{
    m_preferred = getBeatSyncOnActivationFromProperty();
    auto e = std::make_unique<SyncEvents::SyncModeOnActivationChanged>();
    e->syncMode = syncModeOnActivation();
    sendEvent(e.release());
    const ulvo::refptr<SyncDeck> deck = this->deck();
    if (deck && deck->activeDeckType() == MixerChannelControl::Track && syncEnabled())
        disableSync();
}

void DeckSyncControl::handOver(SyncHandOver::Input input, double value)
{
    // Without a root nothing would act on it.
    if (const ulvo::refptr<SyncControl> root = syncControl())
        (void)root->handOver({ input, m_deckIndex, this, value });
}

void DeckSyncControl::takeUp(SyncHandOver::Input input, double value)
{
    if (m_quit)
        return;
    if (input == SyncHandOver::Input::DeckSync)
        onDeckSyncChanged();
    else if (input == SyncHandOver::Input::DeckScratchTouch)
        onExternalScratchWheelTouch(value != 0.0);
}

void DeckSyncControl::onExternalScratchWheelTouch(bool touched)
{
    if (!touched)
        return;
    const ulvo::refptr<SyncDeck> deck = this->deck();
    const ulvo::refptr<SyncTrackControl> control = deck ? deck->syncTrackControl() : nullptr;
    if (!control || !control->transportIsPlaying() || slipModeActive()
        || deck->activeDeckType() != MixerChannelControl::Track)
        return;
    if (isMaster()) {
        disableMaster();
        requestAutoMaster();
    }
    switchToTempoSyncIfInBeatSync();
}

void DeckSyncControl::writeStateProperties(SyncState state)
{
    tdp::setListIndex(m_pSyncMode, state);
    tdp::setOn(m_pSyncLED, state != Off);
    tellNetworkSync();
}

void DeckSyncControl::tellNetworkSync() const
{
    if (const ulvo::refptr<SyncControl> root = syncControl()) {
        if (const ulvo::refptr<NetworkSyncControlBase> network = root->networkSyncControl())
            network->syncStateChanged();
    }
}

void DeckSyncControl::sendEvent(Event* e) const
{
    std::unique_ptr<Event> owned(e);
    const ulvo::refptr<SyncTrackDeck> deck = trackDeck();
    EventManager* events = deck ? deck->eventManager() : nullptr;
    if (events)
        (void)events->scheduleEventForAudio(std::move(owned));
}

// ---- switching sync ----

void DeckSyncControl::enableSync()
{
    enableSync(syncModeOnActivation(), false);
}

void DeckSyncControl::enableSync(Mode mode, bool resetPhase)
{
    const ulvo::refptr<SyncDeck> deck = this->deck();
    if (!deck) {
        // No deck behind it: only the switch and the mode.
        (void)setSyncMode(mode);
        setSyncState(stateForMode(MixerChannelControl::Track, mode));
        return;
    }
    if (!canBeSynchronized() || !isActiveDsp())
        return;
    const ulvo::refptr<SyncControl> root = syncControl();
    if (deck->activeDeckType() == MixerChannelControl::Track) {
        // Sync owns the tempo: taps no longer set it.
        if (const ulvo::refptr<SyncTrackControl> control = deck->syncTrackControl())
            control->setTapTempoEditable(false);
        if (const ulvo::refptr<SyncTrackDeck> track = trackDeck()) {
            if (resetPhase || (root && root->isAnyOtherSyncedDeckPlaying(m_deckIndex)))
                (void)track->requestPhaseResetToCurrentPosition();
        }
    }
    setSyncStateAndPropertyFromSyncableMode(mode);
    if (deckShouldBecomeMaster()) {
        requestMaster();
        propagateTempoToGlobalSyncControl();
    } else if (root) {
        const bool external = root->masterTempoLock() && root->isSyncedToExternalSource();
        if (root->isAnyOtherActiveDeckSynced(static_cast<unsigned long>(m_deckIndex)) || external)
            root->setDeckTempo(m_deckIndex, root->globalSyncControl()->masterTempo());
        else
            propagateTempoToGlobalSyncControl();
    }
    makeSyncableSyncToMaster();
    propagateSyncState();
}

void DeckSyncControl::setSyncStateAndPropertyFromSyncableMode(Mode mode)
{
    const ulvo::refptr<SyncDeck> deck = this->deck();
    const MixerChannelControl::DspType type = deck ? deck->activeDeckType() : dspType();
    const SyncState state = stateForMode(type, mode);
    const Mode syncableMode = syncableModeFor(type, mode);
    if (type == MixerChannelControl::Track)
        (void)setSyncMode(syncableMode);
    setSyncState(state);
    writeStateProperties(state);
}

void DeckSyncControl::disableSyncStateAndProperty()
{
    setSyncState(Off);
    writeStateProperties(Off);
}

void DeckSyncControl::disableSync()
{
    disableSyncStateAndProperty();
    const ulvo::refptr<SyncDeck> deck = this->deck();
    if (!deck)
        return;
    if (deck->activeDeckType() == MixerChannelControl::Track) {
        (void)setSyncMode(syncModeOnActivation());
        const ulvo::refptr<SyncTrackControl> control = deck->syncTrackControl();
        if (const ulvo::refptr<SpeedSliderControl> slider = control ? control->speedSliderControl() : nullptr)
            slider->setCurrentTempoEditable(true);
        if (control)
            control->setTapTempoEditable(true);
    }
    if (isActiveDsp())
        makeSyncableSyncToItself();
    if (isMaster()) {
        disableMaster();
        requestAutoMaster();
    }
    propagateSyncState();
}

void DeckSyncControl::setSyncState(SyncState state)
{
    m_state.store(state, std::memory_order_release);
}

void DeckSyncControl::setDirection(ulvoDj::PlayDirection direction)
{
    m_direction.store(direction, std::memory_order_release);
}

void DeckSyncControl::switchToBarOrBeatSyncIfInTempoSync()
{
    if (syncMode() != ulvo::SyncDefinitions::Tempo || !canBeSynchronized()
        || direction() != ulvoDj::PlayDirection::Forward || m_preferred == ulvo::SyncDefinitions::Tempo)
        return;
    const ulvo::refptr<SyncControl> root = syncControl();
    if (!root)
        return;
    const bool becomeMaster = deckShouldBecomeMaster();
    const bool othersLead = root->isAnyOtherBarBeatSyncedDeckPlaying(m_deckIndex) || root->isSyncedToExternalSource();
    if (becomeMaster || !othersLead) {
        if (const ulvo::refptr<SyncTrackDeck> track = trackDeck())
            root->globalSyncControl()->setPhase(track->beatToSyncTo());
    }
    setSyncStateAndPropertyFromSyncableMode(syncModeOnActivation());
    if (becomeMaster)
        requestThisAsMaster();
}

void DeckSyncControl::switchToTempoSyncIfInBeatSync()
{
    if (!isTrackDeck())
        return;
    const bool wasMaster = isMaster();
    if (wasMaster)
        disableMaster();
    bool switched = false;
    if (syncState() == BeatOrBarSync) {
        setSyncStateAndPropertyFromSyncableMode(ulvo::SyncDefinitions::Tempo);
        switched = true;
    }
    if (wasMaster)
        requestAutoMaster();
    const ulvo::refptr<SyncControl> root = syncControl();
    if (!root)
        return;
    // Leaving beat sync while another device plays beat-synced: the lead of
    // the network goes to the device synced longest.
    const ulvo::refptr<NetworkSyncControlBase> network = root->networkSyncControl();
    if (switched && network && network->isMaster() && network->isAnyOtherDeviceBeatOrBarSyncedAndPlaying()) {
        network->setMasterStatus(false);
        network->delegateMasterIfNeeded(true);
    }
    if (switched)
        root->propagateAnyOtherSyncedDeckPlaying();
    if (direction() == ulvoDj::PlayDirection::Forward && m_preferred != ulvo::SyncDefinitions::Tempo
        && !root->isAnyOtherBarBeatSyncedDeckPlaying(m_deckIndex) && !anyOtherDeviceSyncedAndPlaying(*root))
        (void)root->switchLongestPlayingTempoSyncedDeckToBeatSync(m_ownSource);
}

// ---- mastership ----

bool DeckSyncControl::canBeMaster() const
{
    const ulvo::refptr<SyncControl> root = syncControl();
    return canBeSynchronized() && !(root && root->masterTempoLock()) && direction() == ulvoDj::PlayDirection::Forward;
}

bool DeckSyncControl::deckShouldBecomeMaster() const
{
    const ulvo::refptr<SyncDeck> deck = this->deck();
    const ulvo::refptr<SyncControl> root = syncControl();
    if (!deck || !root || !SyncControl::deckPlays(*deck) || root->masterTempoLock())
        return false;
    const bool masterDeckPlays
        = static_cast<unsigned>(root->masterSource()) < root->deckCount() && root->isAnyMasterDeckPlaying();
    return !masterDeckPlays;
}

void DeckSyncControl::requestMaster()
{
    const ulvo::refptr<SyncControl> root = syncControl();
    if (root && root->setMasterSource(static_cast<SyncControlDefinitions::SyncSource>(m_ownSource)) && isActiveDsp())
        makeSyncableSyncToMaster();
}

void DeckSyncControl::requestThisAsMaster()
{
    const ulvo::refptr<SyncControl> root = syncControl();
    if (!root)
        return;
    const bool othersLead = root->isAnyOtherBarBeatSyncedDeckPlaying(m_deckIndex) || root->isSyncedToExternalSource();
    const ulvo::refptr<SyncDeck> deck = this->deck();
    if (!othersLead && deck && deck->activeDeckType() == MixerChannelControl::Track) {
        if (const ulvo::refptr<SyncTrackDeck> track = trackDeck())
            root->globalSyncControl()->setPhase(track->beatToSyncTo());
    }
    if (root->setMasterSource(static_cast<SyncControlDefinitions::SyncSource>(m_ownSource))) {
        m_masterDrop.store(false, std::memory_order_release);
        m_dropAndSwitch.store(false, std::memory_order_release);
    }
}

void DeckSyncControl::requestAutoMaster()
{
    if (const ulvo::refptr<SyncControl> root = syncControl())
        (void)root->automaticallyChooseBestMasterDeck();
}

bool DeckSyncControl::enableMaster()
{
    if (!canBeMaster())
        return false;
    const ulvo::refptr<SyncDeck> deck = this->deck();
    const ulvo::refptr<SpeedSliderControl> slider = deck ? deck->speedSliderControl() : nullptr;
    const double bpm = slider ? slider->currentBPM() : (syncable() ? syncable()->tempo() : 0.0);
    if (!syncEnabled())
        enableSync(syncModeOnActivation(), false);
    if (holdsTwoState(m_pMaster))
        tdp::setOn(m_pMaster, true);
    m_master.store(true, std::memory_order_release);
    setSyncStateAndPropertyFromSyncableMode(syncModeOnActivation());
    if (isActiveDsp())
        makeSyncableTheMaster();
    if (const ulvo::refptr<SyncControl> root = syncControl()) {
        root->propagateAnyOtherSyncedDeckPlaying();
        root->setDeckTempo(m_deckIndex, bpm);
    }
    return true;
}

void DeckSyncControl::disableMaster()
{
    if (holdsTwoState(m_pMaster))
        tdp::setOn(m_pMaster, false);
    if (isActiveDsp()) {
        stopThisBeingTheMaster();
        if (syncEnabled())
            makeSyncableSyncToMaster();
    }
    m_master.store(false, std::memory_order_release);
    if (const ulvo::refptr<SyncControl> root = syncControl())
        root->propagateAnyOtherSyncedDeckPlaying();
}

void DeckSyncControl::disableMasterAndRequestAutoMasterIfIsMaster()
{
    if (!isMaster())
        return;
    disableMaster();
    requestAutoMaster();
}

// ---- the syncable in the groups ----

void DeckSyncControl::makeSyncableSyncToMaster()
{
    const ulvo::refptr<ulvo::SyncUpdater> updater = m_updater.lock();
    if (const ulvo::refptr<ulvo::Syncable> s = syncable(); updater && s)
        (void)updater->moveSlaveToSyncGroup(SyncControlDefinitions::MainGroup, s);
}

void DeckSyncControl::makeSyncableSyncToItself()
{
    sendEvent(new SyncEvents::CanHaveSlaves(false));
    const ulvo::refptr<ulvo::SyncUpdater> updater = m_updater.lock();
    const ulvo::refptr<ulvo::Syncable> s = syncable();
    if (!updater || !s)
        return;
    const unsigned long own = static_cast<unsigned long>(m_deckIndex) + 1;
    (void)updater->moveSlaveToSyncGroup(own, s);
    (void)updater->setMasterInSyncGroup(own, s);
}

void DeckSyncControl::makeSyncableTheMaster()
{
    const ulvo::refptr<ulvo::SyncUpdater> updater = m_updater.lock();
    const ulvo::refptr<ulvo::Syncable> s = syncable();
    if (s)
        s->setMasterPhaseStopped(false);
    sendEvent(new SyncEvents::CanHaveSlaves(true));
    if (updater && s)
        (void)updater->setMasterInSyncGroup(SyncControlDefinitions::MainGroup, s);
}

void DeckSyncControl::stopThisBeingTheMaster()
{
    sendEvent(new SyncEvents::CanHaveSlaves(false));
    const ulvo::refptr<ulvo::SyncUpdater> updater = m_updater.lock();
    if (const ulvo::refptr<ulvo::Syncable> s = syncable(); updater && s)
        (void)updater->removeMasterIfIsMasterFromSyncGroup(SyncControlDefinitions::MainGroup, s);
}

void DeckSyncControl::propagateSyncState()
{
    if (const ulvo::refptr<SyncControl> root = syncControl()) {
        root->propagateAnyOtherSyncedDeckPlaying();
        root->updateSpeedSlidersEditableStatus();
    }
}

void DeckSyncControl::propagateTempoToGlobalSyncControl()
{
    const ulvo::refptr<ulvo::Syncable> s = syncable();
    const ulvo::refptr<SyncControl> root = syncControl();
    if (!s || !root)
        return;
    const double t = s->tempo();
    if (t >= 0.0)
        root->globalSyncControl()->setMasterTempo(t);
}

// ---- scheduled work ----

void DeckSyncControl::scheduleSwitchToTempoSyncForIdleCall() noexcept
{
    m_tempoSwitch.store(true, std::memory_order_release);
}

void DeckSyncControl::scheduleSwitchToTempoSyncForIdleCallIfNotMaster() noexcept
{
    if (!isMaster())
        scheduleSwitchToTempoSyncForIdleCall();
}

void DeckSyncControl::scheduleDisableMasterAndRequestAutoMasterIfNeeded(bool urgent) noexcept
{
    (urgent ? m_urgentMasterDrop : m_masterDrop).store(true, std::memory_order_release);
}

void DeckSyncControl::scheduleDisableMasterAndSwitchToTempoIfInBeatSync() noexcept
{
    m_dropAndSwitch.store(true, std::memory_order_release);
}

void DeckSyncControl::stopScratching() noexcept
{
    m_scratchEnded.store(true, std::memory_order_release);
}

void DeckSyncControl::handOverNetworkLeadAfterScratch()
{
    // Scratching the deck that leads the network moved the network's beat:
    // while another device plays beat-synced and no other deck here does,
    // this deck drops to tempo sync and the lead goes to that device.
    const ulvo::refptr<SyncControl> root = syncControl();
    const ulvo::refptr<NetworkSyncControlBase> network = root ? root->networkSyncControl() : nullptr;
    if (!network || !network->isMaster() || slipModeActive() || root->isAnyOtherBarBeatSyncedDeckPlaying(m_deckIndex)
        || !network->isAnyOtherDeviceBeatOrBarSyncedAndPlaying())
        return;
    scheduleSwitchToTempoSyncForIdleCall();
    network->setMasterStatus(false);
    network->delegateMasterIfNeeded(true);
}

void DeckSyncControl::setAnyOtherSyncedDeckPlaying(bool playing)
{
    if (const ulvo::refptr<SyncTrackDeck> track = trackDeck())
        (void)track->setAnyOtherSyncedDeckPlaying(playing);
}

void DeckSyncControl::updateAnyOtherSyncedDeckPlayingIfNeeded()
{
    const ulvo::refptr<SyncControl> root = syncControl();
    if (!root)
        return;
    const bool playing = root->isAnyOtherSyncedDeckPlaying(m_deckIndex);
    if (playing == m_anyOtherSyncedDeckPlaying)
        return;
    m_anyOtherSyncedDeckPlaying = playing;
    setAnyOtherSyncedDeckPlaying(playing);
}

bool DeckSyncControl::anyOtherDeviceSyncedAndPlaying(const SyncControl& root)
{
    const ulvo::refptr<NetworkSyncControlBase> network = root.networkSyncControl();
    return network && network->isAnyOtherDeviceSyncedAndPlaying();
}

void DeckSyncControl::updateScheduledSyncStateChanges()
{
    if (direction() == ulvoDj::PlayDirection::Backward)
        return;
    const ulvo::refptr<SyncControl> root = syncControl();
    if (!root || (!root->forceGlobalMaster() && root->globalTempoIsMaster()))
        return;
    if (!m_tempoSwitch.load(std::memory_order_acquire) && !m_masterDrop.load(std::memory_order_acquire)
        && !m_dropAndSwitch.load(std::memory_order_acquire))
        return;
    if (anyOtherDeviceSyncedAndPlaying(*root) || root->isAnyOtherSyncedDeckPlaying(m_deckIndex) || !canBeSynchronized())
        return;
    m_tempoSwitch.store(false, std::memory_order_release);
    sendEvent(new SyncEvents::TempoSyncDiscarded);
    m_masterDrop.store(false, std::memory_order_release);
    m_dropAndSwitch.store(false, std::memory_order_release);
}

void DeckSyncControl::idle()
{
    // First, so that the tempo switch it may schedule is carried out below.
    if (m_scratchEnded.exchange(false, std::memory_order_acq_rel))
        handOverNetworkLeadAfterScratch();
    updateAnyOtherSyncedDeckPlayingIfNeeded();
    if (m_urgentMasterDrop.exchange(false, std::memory_order_acq_rel))
        disableMasterAndRequestAutoMasterIfIsMaster();
    updateScheduledSyncStateChanges();
    if (m_tempoSwitch.exchange(false, std::memory_order_acq_rel)) {
        switchToTempoSyncIfInBeatSync();
        sendEvent(new SyncEvents::TempoSyncAccepted);
    }
    if (m_masterDrop.exchange(false, std::memory_order_acq_rel))
        disableMasterAndRequestAutoMasterIfIsMaster();
    if (m_dropAndSwitch.exchange(false, std::memory_order_acq_rel)) {
        disableMasterAndRequestAutoMasterIfIsMaster();
        switchToTempoSyncIfInBeatSync();
    }
}

bool DeckSyncControl::hasQuit() const noexcept
{
    return m_quit.load(std::memory_order_acquire);
}

void DeckSyncControl::onQuit()
{
    m_quit = true;
}

// ---- the track deck's adapter ----

TrackDeckSyncControl::TrackDeckSyncControl(int ownSource, StateMap* map, int deckIndex,
    ulvo::refptr<ulvo::SyncUpdater> updater, ulvo::refptr<SyncControl> syncRoot, ulvo::refptr<SyncDeck> deck)
    : DeckSyncControl(ownSource, map, deckIndex, std::move(updater), std::move(syncRoot), std::move(deck))
{
    if (const ulvo::refptr<SyncTrackDeck> track = trackDeck())
        (void)track->setDeckSyncControlInjection(injection());
}

TrackDeckSyncControl::~TrackDeckSyncControl() = default;

bool TrackDeckSyncControl::isCurrentLoopLengthValidForBeatOrBarSync(Mode mode) const
{
    const ulvo::refptr<SyncTrackDeck> track = trackDeck();
    return !track || track->isCurrentLoopLengthValidForSyncMode(mode);
}

void TrackDeckSyncControl::requestPhaseResetToNextPlaybackPosition()
{
    const ulvo::refptr<SyncDeck> deck = this->deck();
    if (const ulvo::refptr<SyncTrackControl> control = deck ? deck->syncTrackControl() : nullptr)
        control->requestPhaseResetToNextPlaybackPosition();
}

ulvo::refptr<ulvo::Syncable> ClipDeckSyncControl::syncable() const
{
    const ulvo::refptr<SyncDeck> container = deck();
    const ulvo::refptr<DJSamplerControl> clips = container ? container->djSamplerControl() : nullptr;
    ZqVantorInstance* const instance = clips ? clips->zqInstance() : nullptr;
    return instance ? ulvo::refptr<ulvo::Syncable>(static_cast<ulvo::Syncable*>(instance)) : nullptr;
}

ulvo::refptr<ulvo::Syncable> DrumDeckSyncControl::syncable() const
{
    const ulvo::refptr<SyncDeck> container = deck();
    const ulvo::refptr<ZIRControl> drums = container ? container->zirControl() : nullptr;
    ZqVantorInstance* const instance = drums ? drums->zqInstance() : nullptr;
    return instance ? ulvo::refptr<ulvo::Syncable>(static_cast<ulvo::Syncable*>(instance)) : nullptr;
}
