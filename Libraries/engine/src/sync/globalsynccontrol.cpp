#include "engine/sync/globalsynccontrol.h"

#include "../mixer/controltranslators.h"

#include "engine/clientpaths.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/synccontrol.h"
#include "playback/sync/synctrackdeck.h"
#include "engine/sync/syncupdater.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/events/syncevents.h"

#include "state/propertyvalues.h"
#include "state/statemap.h"
#include "trackdata/beatgrid/tempolimits.h"
#include "ulvo/approximateequality.h"

#include <cmath>
#include <thread>
#include <utility>

namespace tdp = PropertyValues;

const double GlobalSyncControl::kMinUserEditableTempo = TempoLimits::kMinUserEditableTempo;
const double GlobalSyncControl::kMaxUserEditableTempo = TempoLimits::kMaxUserEditableTempo;

namespace
{
ExternalControllerTranslator* controller(const ulvo::refptr<Property>& p, ulvo::refptr<Translator>& holder)
{
    holder = p ? p->translator() : ulvo::refptr<Translator>();
    return dynamic_cast<ExternalControllerTranslator*>(holder.get());
}

bool editable(const ulvo::refptr<Property>& p)
{
    ulvo::refptr<Translator> holder;
    const ExternalControllerTranslator* t = controller(p, holder);
    return t && t->editable();
}

void setEditable(const ulvo::refptr<Property>& p, bool on)
{
    ulvo::refptr<Translator> holder;
    if (ExternalControllerTranslator* t = controller(p, holder))
        t->setEditable(on);
}

double valueOf(const ulvo::refptr<Property>& p)
{
    return static_cast<double>(tdp::unnormalized(p));
}

// A tempo a property may hold: finite, above 0, at most the range's top.
bool acceptTempo(double& bpm)
{
    if (!std::isfinite(bpm) || bpm <= 0.0)
        return false;
    bpm = std::fmin(bpm, static_cast<double>(GlobalSyncControl::kTempoRangeMaximum));
    return true;
}
} // namespace

GlobalSyncControl::GlobalSyncControl(SyncControl* parent, StateMap* map, ulvo::refptr<ulvo::SyncUpdater> updater,
    ulvo::TimeService* timer, unsigned deckCount)
    : RefcountedStateNode(parent, "GlobalSync", map, false)
    , m_syncRoot(parent)
    , m_updater(std::move(updater))
    , m_deckCount(deckCount)
{
    if (timer) {
        m_stepUp = std::make_unique<Vantor::Utils::TimedRepeater>(
            timer, [this] { incDecMasterTempo(true); }, kStepPeriod, kStepDelay, true);
        m_stepDown = std::make_unique<Vantor::Utils::TimedRepeater>(
            timer, [this] { incDecMasterTempo(false); }, kStepPeriod, kStepDelay, true);
    }
    if (m_updater)
        (void)m_updater->moveSlaveToSyncGroup(0, m_syncable);
    if (!map)
        return;
    auto observe = [this, map](const char* path) {
        ulvo::refptr<Property> p = map->getProperty(path);
        p->addObserver(this);
        return p;
    };
    m_pMasterTempo = observe("/Engine/Master/MasterTempo");
    m_pIncrement = observe("/Engine/Master/IncrementMasterTempo");
    m_pDecrement = observe("/Engine/Master/DecrementMasterTempo");
    m_pProxy = observe("/Engine/Master/MasterTempoProxy");
    m_pMasterPhase = observe("/Engine/Master/MasterPhase");
    m_pMidiSyncActive = observe(EngineClientPaths::kMidiSyncActive);
    m_listening = true;
    m_pNetworkMasterStatus = observe("/Engine/Sync/GlobalSync/Network/MasterStatus");
    m_pSyncToExternal = parent ? parent->preferences().property(EnginePreference::SyncToExternal) : nullptr;
    if (m_pSyncToExternal)
        m_pSyncToExternal->addObserver(this);
    // The master node is built first and holds the restored tempo: the clock
    // starts from it, so the sync root's first look at the clock keeps it.
    updateMasterTempoFromProperty();
    setMasterTempoInSyncable();
}

GlobalSyncControl::~GlobalSyncControl()
{
    m_listening = false;
    if (m_stepUp)
        m_stepUp->stop();
    if (m_stepDown)
        m_stepDown->stop();
}

bool GlobalSyncControl::onIdleThread() const
{
    const ulvo::refptr<StateMap> map = stateMap();
    return !map || map->idleThreadId() == std::thread::id() || map->isIdleThread();
}

void GlobalSyncControl::stateChanged(Property* p)
{
    if (!m_listening || mixercontrols::isIgnoredControllerChange(p))
        return;
    using Input = SyncHandOver::Input;
    Input input;
    double value = 0.0;
    if (p == m_pMasterTempo.get()) {
        input = Input::MasterTempo;
        value = valueOf(m_pMasterTempo);
    } else if (p == m_pProxy.get()) {
        input = Input::MasterTempoProxy;
        value = valueOf(m_pProxy);
    } else if (p == m_pIncrement.get()) {
        input = Input::IncrementMasterTempo;
        value = tdp::isOn(m_pIncrement) ? 1.0 : 0.0;
    } else if (p == m_pDecrement.get()) {
        input = Input::DecrementMasterTempo;
        value = tdp::isOn(m_pDecrement) ? 1.0 : 0.0;
    } else if (p == m_pMidiSyncActive.get()) {
        input = Input::MidiSyncActive;
    } else if (p == m_pNetworkMasterStatus.get() || p == m_pSyncToExternal.get()) {
        input = Input::ExternalSyncStatus;
    } else {
        return;
    }
    if (onIdleThread()) {
        takeUp(input, value);
    } else if (const ulvo::refptr<SyncControl> root = m_syncRoot.lock()) {
        // A controller, MIDI or network thread's change: the root hands it
        // to idle in order with its other inputs. A step button's state is
        // taken now, so a press released before idle still steps once.
        (void)root->handOver({ input, 0, this, value });
    }
}

void GlobalSyncControl::takeUp(SyncHandOver::Input input, double value)
{
    using Input = SyncHandOver::Input;
    switch (input) {
    case Input::MasterTempo: {
        // A later input may have moved the tempo since: the one handed over
        // is put back, and its change runs from there.
        double bpm = value;
        if (acceptTempo(bpm) && !ulvo::approximatelyEqual(bpm, valueOf(m_pMasterTempo)))
            tdp::setUnnormalized(m_pMasterTempo, static_cast<float>(bpm));
        else
            onMasterTempoChanged(value);
        break;
    }
    case Input::MasterTempoProxy:
        updateMasterTempoFromProxy(value);
        break;
    case Input::IncrementMasterTempo:
        onMasterTempoInc(value != 0.0);
        break;
    case Input::DecrementMasterTempo:
        onMasterTempoDec(value != 0.0);
        break;
    case Input::MidiSyncActive:
        if (const ulvo::refptr<SyncControl> root = m_syncRoot.lock())
            root->propagateAnyOtherSyncedDeckPlaying();
        break;
    case Input::ExternalSyncStatus:
        updateEditableFields();
        break;
    default:
        break;
    }
}

void GlobalSyncControl::onMasterTempoChanged(double v)
{
    if (m_editableUpdate)
        return;
    if (!acceptTempo(v)) {
        // A tempo of 0 or less (or not finite) is refused: the last one stays.
        if (m_masterTempo > 0.0)
            tdp::setUnnormalized(m_pMasterTempo, static_cast<float>(m_masterTempo));
        return;
    }
    m_masterTempo = v;
    m_clockStepsAtChange = m_syncable->steps();
    m_clockMayLag = true;
    updateProxyFromMasterTempo();
    if (m_master)
        m_syncable->setMasterTempo(v);
    updateEditableFields();
    m_propagating = true;
    if (const ulvo::refptr<SyncControl> root = m_syncRoot.lock())
        root->propagateTempoToSyncedDecks(v);
    m_propagating = false;
}

void GlobalSyncControl::updateMasterTempoFromProperty()
{
    double v = valueOf(m_pMasterTempo);
    if (acceptTempo(v))
        m_masterTempo = v;
}

void GlobalSyncControl::setMasterTempoInSyncable()
{
    if (m_masterTempo > 0.0)
        m_syncable->setMasterTempo(m_masterTempo);
}

void GlobalSyncControl::updateMasterTempoFromProxy(double p)
{
    if (!acceptTempo(p)) {
        updateProxyFromMasterTempo();
        return;
    }
    if (!ulvo::approximatelyEqual(p, m_masterTempo))
        tdp::setUnnormalized(m_pMasterTempo, static_cast<float>(p));
    updateProxyFromMasterTempo();
}

void GlobalSyncControl::updateProxyFromMasterTempo()
{
    const double m = valueOf(m_pMasterTempo);
    const double p = valueOf(m_pProxy);
    if (!ulvo::approximatelyEqual(m, p))
        tdp::setUnnormalized(m_pProxy, static_cast<float>(m));
}

void GlobalSyncControl::onMasterTempoInc(bool held)
{
    if (!m_stepUp)
        return;
    if (held) {
        if (!m_stepUp->isRunning())
            m_stepUp->start();
    } else {
        m_stepUp->stop();
    }
}

void GlobalSyncControl::onMasterTempoDec(bool held)
{
    if (!m_stepDown)
        return;
    if (held) {
        if (!m_stepDown->isRunning())
            m_stepDown->start();
    } else {
        m_stepDown->stop();
    }
}

void GlobalSyncControl::incDecMasterTempo(bool up)
{
    const double proxy = std::floor(valueOf(m_pProxy) + 0.5);
    if (up && m_masterTempo <= kHighestStepTempo)
        tdp::setUnnormalized(m_pProxy, static_cast<float>(proxy + 1.0));
    else if (!up && m_masterTempo >= kLowestStepTempo)
        tdp::setUnnormalized(m_pProxy, static_cast<float>(proxy - 1.0));
}

void GlobalSyncControl::updateEditableFields()
{
    m_editableUpdate = true;
    // Editable only with a network sync control (the stand-in without a
    // network) that follows no other device.
    if (m_master && m_network && !m_network->isSlave()) {
        if (!editable(m_pMasterTempo))
            setEditable(m_pMasterTempo, true);
        if (!editable(m_pProxy))
            setEditable(m_pProxy, true);
        if (!editable(m_pIncrement))
            setEditable(m_pIncrement, m_masterTempo <= kHighestStepTempo);
        if (!editable(m_pDecrement))
            setEditable(m_pDecrement, m_masterTempo >= kLowestStepTempo);
        for (const ulvo::refptr<Property>* step : { &m_pIncrement, &m_pDecrement }) {
            if (!editable(*step) && tdp::isOn(*step))
                tdp::setOn(*step, false);
        }
    } else {
        if (editable(m_pMasterTempo)) {
            setEditable(m_pMasterTempo, false);
            if (const auto t = tdp::translatorAs<NormalizedFloatTranslator>(m_pMasterTempo))
                t->setRange(0.0f, kTempoRangeMaximum);
        }
        for (const ulvo::refptr<Property>* p : { &m_pProxy, &m_pIncrement, &m_pDecrement }) {
            if (editable(*p))
                setEditable(*p, false);
        }
    }
    m_editableUpdate = false;
}

void GlobalSyncControl::setMasterTempo(double bpm)
{
    if (m_propagating || !acceptTempo(bpm))
        return;
    tdp::setUnnormalized(m_pMasterTempo, static_cast<float>(bpm));
    if (!m_pMasterTempo || !tdp::translatorAs<NormalizedFloatTranslator>(m_pMasterTempo)) {
        // No master tempo property (a tool without the master node): the
        // clock takes the tempo directly.
        m_masterTempo = bpm;
        if (m_master)
            m_syncable->setMasterTempo(bpm);
    }
}

void GlobalSyncControl::setPhase(double beat)
{
    m_syncable->setPhase(beat);
}

void GlobalSyncControl::idle()
{
    // What the clock's steps refused on the audio thread is logged here.
    m_syncable->reportProblems();
    const ulvo::refptr<SyncControl> root = m_syncRoot.lock();
    if (m_network && m_network->isSlave() && root) {
        const double t = m_network->tempo();
        if (!ulvo::approximatelyEqual(t, valueOf(m_pProxy)))
            tdp::setUnnormalized(m_pProxy, static_cast<float>(t));
    }
    updateTempoFromSyncable();
    updatePulseBeat();
}

void GlobalSyncControl::updateTempoFromSyncable()
{
    const ulvo::refptr<SyncControl> root = m_syncRoot.lock();
    if (!root)
        return;
    // The step in progress when the tempo changed may have copied the old
    // group tempo; the one after it normally has the master deck's new
    // tempo. The deck may take it later (its commands wait for a free queue
    // or its own render): while the clock still differs and the deck has not
    // played the new tempo yet, the clock's copy is stale, for a bounded while.
    const double t = root->masterTempo();
    if (m_clockMayLag) {
        const std::uint64_t steps = m_syncable->steps();
        if (steps < m_clockStepsAtChange + 2)
            return;
        const double deckTempo = root->masterDeckTempo();
        const bool deckBehind = deckTempo > 0.0 && !ulvo::approximatelyEqual(deckTempo, m_masterTempo);
        if (deckBehind && !ulvo::approximatelyEqual(t, m_masterTempo)
            && steps < m_clockStepsAtChange + kClockLagLimitSteps)
            return;
    }
    m_clockMayLag = false;
    if (!ulvo::approximatelyEqual(t, m_masterTempo))
        tdp::setUnnormalized(m_pMasterTempo, static_cast<float>(t));
}

void GlobalSyncControl::updatePulseBeat()
{
    const int n = static_cast<int>(m_syncable->beatPhase()) + 1;
    if (n == m_pulseIndex || n < 1 || n > 4)
        return;
    m_pulseIndex = n;
    tdp::setListIndex(m_pMasterPhase, n);
}

void GlobalSyncControl::enableMaster()
{
    m_master = true;
    sendGlobalTempoLockEvent(true);
    if (m_updater)
        (void)m_updater->setMasterInSyncGroup(0, m_syncable);
    setMasterTempoInSyncable();
    updateEditableFields();
}

void GlobalSyncControl::disableMaster()
{
    m_master = false;
    sendGlobalTempoLockEvent(false);
    if (m_updater) {
        (void)m_updater->removeMasterIfIsMasterFromSyncGroup(0, m_syncable);
        (void)m_updater->moveSlaveToSyncGroup(0, m_syncable);
    }
    updateEditableFields();
}

void GlobalSyncControl::sendGlobalTempoLockEvent(bool locked)
{
    const ulvo::refptr<SyncControl> root = m_syncRoot.lock();
    if (!root)
        return;
    for (unsigned i = 0; i < m_deckCount; ++i) {
        const ulvo::refptr<DeckSyncControl> control = root->deckSyncControl(i, MixerChannelControl::Track);
        const ulvo::refptr<SyncTrackDeck> deck = control ? control->trackDeck() : nullptr;
        if (EventManager* events = deck ? deck->eventManager() : nullptr)
            (void)events->scheduleEventForAudio(std::make_unique<SyncEvents::GlobalTempoLock>(locked));
    }
}

void GlobalSyncControl::setNetworkSyncControl(const ulvo::refptr<NetworkSyncControlBase>& network)
{
    // The clock keeps the first unless it was a stand-in, as the audio side may use it.
    m_syncable->setNetworkSyncControl(network);
    m_network = m_syncable->networkSyncControl();
    updateEditableFields();
}
