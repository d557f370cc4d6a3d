#include "engine/deck/deckcontrol.h"
#include "engine/network/beatinfosendercontrol.h"
#include "engine/network/networktimecontroller.h"

#include "engine/clientpaths.h"
#include "engine/deck/scratch/scratchcontrol.h"

#include "engine/deck/beatgridcontrol.h"
#include "engine/deck/deckservices.h"
#include "engine/deck/loadablefile.h"
#include "engine/deck/padsetfiletypes.h"
#include "engine/deck/trackdeckcontrolloadworker.h"
#include "engine/deck/trackloadsource.h"
#include "engine/mixer/decktypechecker.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/paddecks/paddeckhostsettings.h"
#include "engine/paddecks/djsamplercontrol.h"
#include "engine/paddecks/paddeck.h"
#include "engine/paddecks/zircontrol.h"
#include "engine/paddecks/zqvantorinstance.h"
#include "engine/pads/deckpadcontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/sync/synccontrol.h"
#include "engine/timer/vantortimer.h"
#include "engine/transport/playcuecontrol.h"

#include "library/track/itrackdatafactory.h"
#include "network/exchange/hostenumerator.h"
#include "network/statemirror/statemapnetworkadapter.h"
#include "state/bindings/qmlpropertyfilter.h"
#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/bytearraytranslator.h"
#include "state/translators/colortranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "state/translatorof.h"

#include "ulvo/taskqueue.h"

#include <QColor>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <cmath>
#include <functional>

namespace
{

// The two-state of `property`: on, off, or -1 when it is not a two-state.
int twoStateOf(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<TwoStateTranslator> twoState = translatorOf<TwoStateTranslator>(property);
    return twoState ? (twoState->state() ? 1 : 0) : -1;
}

void setTwoState(const ulvo::refptr<Property>& property, bool on)
{
    if (const ulvo::refptr<TwoStateTranslator> twoState = translatorOf<TwoStateTranslator>(property))
        twoState->toggle(on);
}

void fire(const ulvo::refptr<Property>& property)
{
    if (const ulvo::refptr<ActionTriggerTranslator> trigger = translatorOf<ActionTriggerTranslator>(property))
        trigger->trigger();
}

bool isPath(const Property* changed, const ulvo::refptr<Property>& property)
{
    return changed && changed == property.get();
}

State twoState(bool on, const char* off, const char* onText)
{
    return TwoStateTranslator::createInitialState(on, on, off, onText, false);
}

State volume()
{
    return NormalizedFloatTranslator::createInitialState(1.0f, 1.0f, 0.0f, 1.0f, 0.0f, "%f", 0);
}

std::string deckPath(unsigned index, const char* leaf)
{
    return "/Engine/Deck" + std::to_string(index + 1) + "/" + leaf;
}

// The container whose play-state mirror runs on this thread: its own write of
// "Play" is not routed back to the deck (each thread guards its own mirror).
thread_local const DeckControl* t_mirroringDeck = nullptr;

class MirrorScope
{
public:
    explicit MirrorScope(const DeckControl& deck) noexcept
        : m_previous(t_mirroringDeck)
    {
        t_mirroringDeck = &deck;
    }
    ~MirrorScope() { t_mirroringDeck = m_previous; }
    MirrorScope(const MirrorScope&) = delete;
    MirrorScope& operator=(const MirrorScope&) = delete;

private:
    const DeckControl* const m_previous;
};
constexpr const char* kAutoPflDeckIndexPath = "/Engine/Mixer/AutoPFLDeckIndex";

} // namespace

// While locked every change is refused; otherwise a list whose index names
// no deck of the configuration. The container opens it around its own writes.
class DeckControl::TypeFilter : public Property::Filter
{
public:
    TypeFilter(bool locked, int deckTypes)
        : m_locked(locked)
        , m_deckTypes(deckTypes)
    {
    }
    bool checkStateOperation(StateChannel::MessageType type, const State& state) override
    {
        if (m_opened.load(std::memory_order_acquire) > 0)
            return true;
        if (m_locked)
            return false;
        // A modification is judged again as the whole state it makes.
        StringListData list;
        if (!StringListData::read(state, list))
            return type == StateChannel::Modify;
        return list.currentIndex >= 0 && list.currentIndex < m_deckTypes;
    }
    // Lets the container's own writes through for its lifetime.
    class Opening
    {
    public:
        explicit Opening(TypeFilter& filter)
            : m_filter(filter)
        {
            m_filter.m_opened.fetch_add(1, std::memory_order_acq_rel);
        }
        ~Opening() { m_filter.m_opened.fetch_sub(1, std::memory_order_acq_rel); }
        Opening(const Opening&) = delete;
        Opening& operator=(const Opening&) = delete;

    private:
        TypeFilter& m_filter;
    };

private:
    const bool m_locked;
    const int m_deckTypes;
    std::atomic<int> m_opened { 0 };
};

DeckControl::DeckControl(ulvo::INode* parent, StateMap* map, const EnginePreferences& preferences, unsigned index,
    ulvoNetworkExchange::AbstractNetwork* network)
    : RefcountedStateNode(parent, "Deck" + std::to_string(index + 1), map, false)
    , m_preferences(preferences)
    , m_index(index)
{
    m_speedSlider = ulvo::refptr<SpeedSliderControl>(
        new SpeedSliderControl(this, map, m_preferences, static_cast<int>(index), nullptr));
    if (map) {
        registerDeckProperties();
        setupPadControls();
    }
    startHostEnumerator(network);
}

void DeckControl::startHostEnumerator(ulvoNetworkExchange::AbstractNetwork* network)
{
    m_hostContext = std::make_unique<QObject>();
    m_hostEnumerator = std::make_unique<ulvoNetworkExchange::HostEnumerator>(
        ulvo::refptr<ulvoNetworkExchange::AbstractNetwork>(network),
        QStringList { StateMapNetworkAdapter::serviceName() }, true, false);
    // The signal leaves from the exchange thread; the volume is reset here.
    QObject::connect(m_hostEnumerator.get(), &ulvoNetworkExchange::HostEnumerator::hostEnumeratorEmpty,
        m_hostContext.get(), [this] { resetExternalVolume(); });
    m_hostEnumerator->start();
}

void DeckControl::setupPadControls()
{
    StateMap* const map = stateMap().get();
    std::vector<std::string> names { "Pads" };
    if (Configuration::isKS05(map) || Configuration::isTessaro(map))
        names.emplace_back("Pads2");
    for (const std::string& name : names) {
        ulvo::refptr<DeckPadControl> pads(new DeckPadControl(this, map, m_preferences, m_index, name));
        addChildNode(pads.get());
        // The banks learn the deck's type once, here; later changes reach them as they come.
        if (m_type)
            pads->stateChanged(m_type.get());
        m_padControls.push_back(std::move(pads));
    }
}

void DeckControl::registerDeckProperties()
{
    StateMap* const map = stateMap().get();
    constexpr int In = AssignableInput;
    constexpr int Out = AssignableOutput;
    registerProperty(
        "Sync", ActionTriggerTranslator::createInitialState(false, false, "Off", "On"), Force | Listed | In | Out);
    registerProperty("UnSync", ActionTriggerTranslator::createInitialState(false, false, "No Action", "Trigger Action"),
        Force | Listed | In);
    registerProperty("SyncMode",
        StringListTranslator::createInitialStateCStr(0, 0, { "Off", "TempoSync", "BeatOrBarSync" }, 0, false),
        Observe | Force | Listed | In | Out);
    registerProperty("SyncLEDState", twoState(false, "Off", "On"), Force | Out);
    registerProperty("DeckIsMaster", twoState(false, "Off", "On"), Force | Listed | Out);
    registerProperty("SetDeckToSyncMaster",
        ActionTriggerTranslator::createInitialState(false, false, "No Action", "Trigger Action"), Force | Listed | In);
    registerProperty(
        "SupportedFileTypes", StringListTranslator::createInitialState(0, 0, supportedFileTypes(), 0, false), 0);
    m_deckFaderVolume = registerProperty("DeckFaderVolume", volume(), In | Out);
    m_externalVolume = registerProperty("ExternalMixerVolume", volume(), Observe | Force | In | Out);
    // The channel's fader and its level after the crossfader, mirrored into
    // the two volumes above; only those that exist are observed.
    if (map && Configuration::hasChannelVolumeControl(map)) {
        const std::string channel = "/Engine/Mixer/Channel" + std::to_string(m_index + 1);
        m_channelLevel = map->findProperty(channel + "/Volume/Level");
        m_postCrossfadeLevel = map->findProperty(channel + "/Crossfader/PostCrossfadeLevel");
        for (const ulvo::refptr<Property>& level : { m_channelLevel, m_postCrossfadeLevel }) {
            if (level)
                level->addObserver(this);
        }
    }
    m_color = registerProperty("Color", ColorTranslator::createInitialState(QColor(Qt::white)), Observe | Force | Out);
    m_jogColor = registerProperty("JogColor", ColorTranslator::createInitialState(QColor(Qt::white)), Force | Out);
    m_onAirMode = m_preferences.property(EnginePreference::OnAirMode);
    m_onAirMode->addObserver(this);

    // Only the track deck exists outside the pad-deck configuration, and a
    // locked deck stays a track deck (there the filter refuses every change).
    const bool locked = Configuration::isDeckTypeLocked(map);
    m_type = registerProperty("Type",
        StringListTranslator::createInitialStateCStr(
            0, 0, { kDeckTypeTrackString, kDeckTypeClipString, kDeckTypeDrumString }, 0, false),
        Observe | Listed | In | Out | (locked ? Force : 0));
    m_typeFilter = ulvo::refptr<TypeFilter>(new TypeFilter(locked, Configuration::isULVODJ(map) ? 3 : 1));
    m_type->addFilter(m_typeFilter.get());
    m_dspType = map->getProperty("/Engine/Mixer/Channel" + std::to_string(m_index + 1) + "/DSPType");

    // Sent even when the text repeats: the same file may be asked for again.
    m_loadToDeck = registerProperty("LoadToDeck", StringTranslator::createInitialState("", true), Observe | Force);
    m_unload
        = registerProperty("Unload", ActionTriggerTranslator::createInitialState(false, false, "Off", "On"), Observe);
    m_trackUnload = map->getProperty(deckPath(m_index, "Track/Unload"));
    m_drumClear = map->getProperty(deckPath(m_index, "ZIR/ClearDeck"));
    m_clipClear = map->getProperty(deckPath(m_index, "Sampler/ClearDeck"));
    m_trackName = map->getProperty(absolutePropertyPath("Track/TrackName"));
    m_trackLoadSource = map->getProperty(deckPath(m_index, "Track/TrackLoadSource"));
    m_trackShowFileLoadError = map->getProperty(deckPath(m_index, "Track/ShowFileLoadError"));
    registerProperty("AlbumArt", ByteArrayTranslator::createInitialState(), 0);
    m_trackPlayPause = map->getProperty(deckPath(m_index, "Track/PlayPause"));
    m_clipPlay = map->getProperty(deckPath(m_index, "Sampler/GlobalPlay"));
    m_drumPlay = map->getProperty(deckPath(m_index, "ZIR/Play"));
    m_autoPflDeckIndex = map->getProperty(kAutoPflDeckIndexPath);

    m_play = registerProperty("Play", twoState(false, "Pause", "Play"), Observe | Force | In);
    m_playState = registerProperty("PlayState", twoState(false, "Pause", "Play"), Force | Out);
    m_remoteFilter = ulvo::refptr<SimpleFilter>(new SimpleFilter(false));
    m_remoteStart
        = registerProperty("RemoteStart", ActionTriggerTranslator::createInitialState(false, false, "", ""), Observe);
    m_remoteStop
        = registerProperty("RemoteStop", ActionTriggerTranslator::createInitialState(false, false, "", ""), Observe);
    m_remoteStart->addFilter(m_remoteFilter.get());
    m_remoteStop->addFilter(m_remoteFilter.get());
    m_remotePreference = m_preferences.property(EnginePreference::RemoteStartStop);
    m_lockPlayingDeck = m_preferences.property(EnginePreference::LockPlayingDeck);
    m_enableAutoPfl = m_preferences.property(EnginePreference::EnableAutoPflSelect);
    m_remotePreference->addObserver(this);
    m_remoteFilter->setOpen(twoStateOf(m_remotePreference) == 1);

    m_rejectedContentFlash = registerProperty(
        "RejectedContentFlash", ActionTriggerTranslator::createInitialState(false, false, "Off", "On"), Force | Out);
    const std::string ledPath = deckPath(m_index, "Track/PlayPauseLEDState");
    m_playStatePath = registerProperty(
        "PlayStatePath", StringTranslator::createInitialState(ledPath, false), Observe | Force | Out);
    if (const ulvo::refptr<StringTranslator> text = translatorOf<StringTranslator>(m_playStatePath))
        text->setEditable(false);
    m_currentPlayState = map->getProperty(ledPath);

    m_drumLoadAll = map->getProperty(deckPath(m_index, "ZIR/LoadAll"));
    m_clipLoadAll = map->getProperty(deckPath(m_index, "Sampler/LoadAll"));
    registerProperty("BeatNumber", IntegerTranslator::createInitialState(-1, -1, 3), Force);
    registerProperty("OnBeatWithOtherDecks", twoState(false, "No", "Yes"), Force);

    m_subMix = ulvo::refptr<DeckSubMixControl>(new DeckSubMixControl(this, map, m_index));
    addChildNode(m_subMix.get());
}

DeckControl::~DeckControl()
{
    // First the enumerator, then the object its signal reaches us through.
    m_hostEnumerator.reset();
    m_hostContext.reset();
    if (m_type && m_typeFilter)
        m_type->removeFilter(m_typeFilter.get());
    for (const ulvo::refptr<Property>& remote : { m_remoteStart, m_remoteStop }) {
        if (remote && m_remoteFilter)
            remote->removeFilter(m_remoteFilter.get());
    }
    for (const ulvo::refptr<Property>& watched :
        { m_onAirMode, m_remotePreference, m_currentPlayState, m_channelLevel, m_postCrossfadeLevel }) {
        if (watched)
            watched->removeObserver(this);
    }
    // Nor is the scratch hub: it lets go of the track deck and leaves here.
    if (m_scratch) {
        m_scratch->setScratchReceiver(nullptr);
        m_scratch->cleanForDestruction(false);
    }
    // The fader is not among the deck's child nodes, so the deck's own
    // teardown would leave it pointing at a deck that is gone.
    if (m_speedSlider)
        m_speedSlider->cleanForDestruction(false);
}

void DeckControl::setSamplerate(float rate) noexcept
{
    m_sampleRate.store(rate, std::memory_order_relaxed);
    if (m_scratch)
        m_scratch->setSamplerate(rate);
}

void DeckControl::prepareExit()
{
    if (m_exitPrepared)
        return;
    if (m_scratch)
        m_scratch->setScratchReceiver(nullptr);
    if (m_instantDouble)
        m_instantDouble->prepareExit();
    if (m_trackDeckControl)
        m_trackDeckControl->prepareExit();
    m_exitPrepared = true;
    if (m_speedSlider)
        m_speedSlider->prepareExit();
    if (m_drumDeck)
        m_drumDeck->prepareExit();
}

void DeckControl::idle()
{
    m_events.idle();
    for (const ulvo::refptr<DeckPadControl>& pads : m_padControls)
        pads->idle();
    if (m_trackDeckControl)
        m_trackDeckControl->idle();
    if (m_instantDouble)
        m_instantDouble->idle();
    if (m_clipDeck)
        m_clipDeck->idle();
    if (m_drumDeck)
        m_drumDeck->idle();
}

void DeckControl::setPropertyFilterState(bool on)
{
    m_propertyFilters = on;
    for (PadDeck* deck : { static_cast<PadDeck*>(m_clipDeck.get()), static_cast<PadDeck*>(m_drumDeck.get()) }) {
        if (deck)
            deck->setPropertyFilterState(on);
    }
}

bool DeckControl::isPlaying() const noexcept
{
    // One read of the active deck: the type and the deck asked agree.
    const Deck* const deck = m_activeDeck.load(std::memory_order_acquire);
    if (!deck)
        return false;
    if (deck != m_trackDeckControl.get())
        return m_playStateOn.load(std::memory_order_acquire);
    const PlayCueControl* const transport = m_transport;
    const bool entering = transport && transport->isEnteringPlayState();
    const bool leaving = transport && transport->isEnteringPauseState();
    return (deck->slipModePlaying() || entering || deck->isPlaying()) && !leaving;
}

ulvo::refptr<DJSamplerControl> DeckControl::djSamplerControl() const
{
    return m_clipDeck;
}

ulvo::refptr<ZIRControl> DeckControl::zirControl() const
{
    return m_drumDeck;
}

Deck* DeckControl::deckOfType(int type) const noexcept
{
    switch (type) {
    case MixerChannelControl::Track:
        return m_trackDeckControl.get();
    case MixerChannelControl::DivirOdodaz:
        return m_clipDeck.get();
    case MixerChannelControl::ZIR:
        return m_drumDeck.get();
    default:
        return nullptr;
    }
}

void DeckControl::setupPadDecks(const ulvo::refptr<MixerChannelControl>& mixerChannel, LocationControl* locations,
    const ulvo::refptr<ITrackDataFactory>& factory)
{
    StateMap* const map = stateMap().get();
    if (!map || !Configuration::isULVODJ(map) || m_clipDeck)
        return;
    m_clipDeck = ulvo::refptr<DJSamplerControl>(
        new DJSamplerControl(m_index, m_timer, locations, this, map, m_preferences, m_speedSlider, nullptr, factory));
    addChildNode(m_clipDeck.get());
    m_drumDeck = ulvo::refptr<ZIRControl>(
        new ZIRControl(m_index, m_timer, locations, this, map, m_preferences, m_speedSlider));
    addChildNode(m_drumDeck.get());
    m_drumDeck->setDeckTypeQuery(ulvo::refptr<DeckTypeQuery>(new DeckTypeChecker(map, static_cast<int>(m_index))));
    m_padDeckHost = ulvo::refptr<PadDeckHostSettings>(new PadDeckHostSettings(m_preferences, map,
        { ulvo::refptr<ZqVantorInstance>(m_clipDeck->zqInstance()),
            ulvo::refptr<ZqVantorInstance>(m_drumDeck->zqInstance()) }));
    if (mixerChannel) {
        mixerChannel->registerDsp(MixerChannelControl::DivirOdodaz, m_clipDeck->zqInstance());
        mixerChannel->registerDsp(MixerChannelControl::ZIR, m_drumDeck->zqInstance());
    }
    m_clipDeck->setPropertyFilterState(m_propertyFilters);
    m_drumDeck->setPropertyFilterState(m_propertyFilters);
}

void DeckControl::setupDeckSyncControls(const ulvo::refptr<SyncControl>& sync)
{
    if (!sync)
        return;
    if (m_clipDeck)
        m_clipDeck->setDeckSyncControl(sync->deckSyncControl(m_index, MixerChannelControl::DivirOdodaz));
    if (m_drumDeck)
        m_drumDeck->setDeckSyncControl(sync->deckSyncControl(m_index, MixerChannelControl::ZIR));
}

void DeckControl::setupTrackDeck(ulvo::refptr<ITrackDataFactory> factory, VantorTimer* timer,
    ulvo::refptr<SpeedSliderControl> speedSlider, ulvo::refptr<MixerChannelControl> mixerChannel,
    ulvo::refptr<AutoPlayControl> autoPlay, ulvoDeviceManager* devices, LocationControl* locations,
    TrackDeckSettings settings)
{
    if (m_trackDeckControl)
        return;
    m_timer = timer;
    if (!speedSlider)
        speedSlider = m_speedSlider;
    ulvo::refptr<TrackDeckControl> control(new TrackDeckControl(factory, this, m_index, stateMap().get(), m_preferences,
        timer, std::move(speedSlider), mixerChannel, autoPlay, devices, settings));
    addChildNode(control.get());
    control->setAutoPlayControl(std::move(autoPlay));
    m_trackDeckControl = std::move(control);
    m_transport = m_trackDeckControl->playCueControl().get();
    m_scratch = ulvo::refptr<ScratchControl>(new ScratchControl(this, m_index, stateMap().get(), m_preferences));
    m_scratch->setScratchReceiver(m_trackDeckControl.get());
    m_scratch->setSamplerate(samplerate());
    if (m_deckType.load(std::memory_order_acquire) == MixerChannelControl::Track) {
        m_activeDeck.store(m_trackDeckControl.get(), std::memory_order_release);
        (void)m_trackDeckControl->activeStateChanged(true);
    }
    setupPadDecks(mixerChannel, locations, factory);
}

DeckBeatInfo DeckControl::beatInfo() const noexcept
{
    const Deck* const deck = m_activeDeck.load(std::memory_order_acquire);
    return deck ? deck->beatInfo() : DeckBeatInfo {};
}

void DeckControl::setActiveDeckTempo(double bpm)
{
    if (Deck* const deck = activeDeck())
        deck->setCurrentTempo(bpm);
}

ulvo::refptr<SyncTrackControl> DeckControl::syncTrackControl() const
{
    return m_trackDeckControl;
}

void DeckControl::connectTrackDecks(const std::vector<ulvo::refptr<DeckControl>>& decks)
{
    for (const ulvo::refptr<DeckControl>& deck : decks) {
        if (deck && deck->m_trackDeckControl)
            deck->m_trackDeckControl->setAllTrackDecks(decks);
    }
}

void DeckControl::setupInstantDoubleControl(InstantDoubleControl::Services services)
{
    if (m_instantDouble)
        return;
    m_instantDouble = ulvo::refptr<InstantDoubleControl>(new InstantDoubleControl(
        this, stateMap().get(), m_preferences, static_cast<int>(m_index), m_trackDeckControl, std::move(services)));
    addChildNode(m_instantDouble.get());
}

bool DeckControl::somethingLoaded() const
{
    // The shown deck type answers: a track deck with a track, a pad deck
    // as it says (the clip deck always).
    const Deck* const deck = m_activeDeck.load(std::memory_order_acquire);
    return deck && deck->somethingLoaded();
}

bool DeckControl::trackDeckIsPlaying() const
{
    return m_trackDeckControl && m_trackDeckControl->isPlaying();
}

ulvo::refptr<DeckSyncControl> DeckControl::activeDeckSyncControl() const
{
    // The sync root holds one control per deck type (the pad decks' too) and
    // answers for the active one; the track deck's control leads to it.
    const ulvo::refptr<SyncControl> root = syncRoot();
    return root ? root->activeDeckSyncControl(m_index) : nullptr;
}

ulvo::refptr<SyncControl> DeckControl::syncRoot() const
{
    const ulvo::refptr<DeckSyncControl> track = m_trackDeckControl ? m_trackDeckControl->deckSyncControl() : nullptr;
    return track ? track->syncControl() : nullptr;
}

bool DeckControl::onIdleThread() const
{
    const ulvo::refptr<StateMap> map = stateMap();
    return !map || map->isIdleThread();
}

// Off the idle thread: `call` is queued to it, in order, and true comes back.
bool DeckControl::handedToIdleThread(std::function<void()> call)
{
    if (onIdleThread())
        return false;
    return queueForIdleThread(std::move(call));
}

bool DeckControl::queueForIdleThread(std::function<void()> call)
{
    if (m_timer)
        m_timer->scheduleCallForIdleThread(std::move(call));
    else if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(call), Qt::QueuedConnection);
    else
        return false;
    return true;
}

// The pitch fader's new tempo: the sync root learns it first (a synced deck's
// tempo is the master's), then the active deck plays it. The root stores the
// tempo before it relays it, so the faders it moves in turn tell it nothing new.
// The root is the idle thread's: a move heard on a controller thread is
// handed there, in order.
void DeckControl::tempoChanged(double bpm)
{
    // The hand-over is built only off the idle thread, where fader moves are rare.
    if (!onIdleThread()) {
        const ulvo::refptr<DeckControl> self(this);
        if (handedToIdleThread([self, bpm] { self->tempoChanged(bpm); }))
            return;
    }
    // The root learns it while it answers for the active deck type (its
    // controls lead back to it).
    if (const ulvo::refptr<SyncControl> root = syncRoot(); root && root->activeDeckSyncControl(m_index))
        root->setDeckTempo(static_cast<int>(m_index), bpm);
    // The root may have settled this deck's fader on another tempo (its
    // range clamps it): the deck plays where the fader ended.
    const double settled = m_speedSlider ? m_speedSlider->currentBPM() : bpm;
    if (Deck* const deck = activeDeck())
        deck->tempoChanged(settled > 0.0 ? settled : bpm);
}

QStringList DeckControl::supportedFileTypes() const
{
    StateMap* const map = stateMap().get();
    QStringList types;
    if (!map)
        return types;
    const ulvo::refptr<Property> client = map->findProperty(EngineClientPaths::kSupportedFileTypes);
    if (const ulvo::refptr<StringListTranslator> list = translatorOf<StringListTranslator>(client))
        types = list->getQStringList();
    // The client's audio types, then the deck's own set types once each.
    types = PadSetFileTypes::withoutSetExtensions(types);
    if (!Configuration::isDeckTypeLocked(map))
        types = PadSetFileTypes::appendedOnce(types, PadSetFileTypes::fileExtensions());
    return types;
}

// --- Dispatch ----------------------------------------------------------------

void DeckControl::stateChanged(Property* p)
{
    if (!p)
        return;
    if (isPath(p, m_type)) {
        if (const ulvo::refptr<StringListTranslator> list = translatorOf<StringListTranslator>(m_type))
            onDeckTypeIndexChanged(list->currentIdx());
    } else if (isPath(p, m_playStatePath)) {
        repointPlayState();
    } else if (p == m_currentPlayStateSeen.load(std::memory_order_acquire)) {
        // The property handed in, not the member: the idle thread may be repointing it.
        mirrorPlayState(*p);
    } else if (isPath(p, m_loadToDeck)) {
        load();
    } else if (isPath(p, m_unload)) {
        unload();
    } else if (isPath(p, m_play)) {
        if (!m_routing.load(std::memory_order_acquire))
            routePlay();
    } else if (isPath(p, m_remoteStart)) {
        onRemoteStart();
    } else if (isPath(p, m_remoteStop)) {
        onRemoteStop();
    } else if (isPath(p, m_remotePreference)) {
        m_remoteFilter->setOpen(twoStateOf(m_remotePreference) == 1);
    } else if (isPath(p, m_color) || isPath(p, m_externalVolume) || isPath(p, m_onAirMode)) {
        updateCurrentDeckColor();
    } else if (isPath(p, m_channelLevel)) {
        copyVolume(m_channelLevel, m_deckFaderVolume);
    } else if (isPath(p, m_postCrossfadeLevel)) {
        copyVolume(m_postCrossfadeLevel, m_externalVolume);
    }
}

void DeckControl::copyVolume(const ulvo::refptr<Property>& from, const ulvo::refptr<Property>& to)
{
    const ulvo::refptr<NormalizedFloatTranslator> source = translatorOf<NormalizedFloatTranslator>(from);
    const ulvo::refptr<NormalizedFloatTranslator> target = translatorOf<NormalizedFloatTranslator>(to);
    if (!source || !target)
        return;
    const float value = source->value();
    if (std::isfinite(value))
        target->setValue(value, 0, 0);
}

// --- Deck type ---------------------------------------------------------------

void DeckControl::onDeckTypeIndexChanged(int type)
{
    // Off the idle thread the switch is queued there; on it too while an
    // earlier switch waits, so switches and the loads behind them keep their
    // order. Counted while queued.
    if (!onIdleThread() || m_pendingSwitches.load() > 0) {
        const ulvo::refptr<DeckControl> self(this);
        m_pendingSwitches.fetch_add(1);
        if (queueForIdleThread([self, type] {
                self->m_pendingSwitches.fetch_sub(1);
                self->applyDeckType(type);
            }))
            return;
        m_pendingSwitches.fetch_sub(1);
    }
    applyDeckType(type);
}

void DeckControl::applyDeckType(int type)
{
    // The sub-mix follows every type the deck is told, also one it puts back.
    if (m_subMix)
        m_subMix->onDeckTypeIndexChanged(type);
    const int current = m_deckType.load(std::memory_order_acquire);
    if (type == current)
        return;
    Deck* const next = deckOfType(type);
    // A type the configuration has no deck for puts "Type" back.
    if (!next) {
        writeType(current);
        return;
    }
    const ulvo::refptr<StringListTranslator> dsp = translatorOf<StringListTranslator>(m_dspType);
    if (!dsp)
        return;
    dsp->setCurrentIdx(type);
    Deck* const previous = m_activeDeck.load(std::memory_order_acquire);
    // The audio thread reads the play state of the deck it finds active.
    m_playStateOn.store(next->isPlaying(), std::memory_order_release);
    m_deckType.store(type, std::memory_order_release);
    m_activeDeck.store(next, std::memory_order_release);
    // The track deck always starts paused; a pad deck that already plays is stopped.
    std::string playState;
    if (type == MixerChannelControl::Track) {
        setTwoState(m_play, false);
        playState = deckPath(m_index, "Track/PlayPauseLEDState");
    } else {
        if (next->isPlaying()) {
            setTwoState(m_play, false);
            // "Play" may have been off already: the deck itself is stopped.
            toggleDeckPlayProperty(static_cast<MixerChannelControl::DspType>(type), false);
        }
        playState = deckPath(m_index, type == MixerChannelControl::ZIR ? "ZIR/PlayState" : "Sampler/GlobalPlayState");
    }
    if (const ulvo::refptr<StringTranslator> path = translatorOf<StringTranslator>(m_playStatePath))
        path->setString(playState);
    if (previous)
        (void)previous->activeStateChanged(false);
    (void)next->activeStateChanged(true);
    if (const ulvo::refptr<SyncControl> root = syncRoot())
        root->updateSpeedSlidersEditableStatus();
}

void DeckControl::writeType(int type)
{
    const ulvo::refptr<StringListTranslator> list = translatorOf<StringListTranslator>(m_type);
    if (!list || list->currentIdx() == type)
        return;
    if (m_typeFilter) {
        const TypeFilter::Opening opening(*m_typeFilter);
        list->setCurrentIdx(type);
    } else {
        list->setCurrentIdx(type);
    }
}

// --- Play routing --------------------------------------------------------------

void DeckControl::repointPlayState()
{
    const ulvo::refptr<StringTranslator> path = translatorOf<StringTranslator>(m_playStatePath);
    if (!path)
        return;
    if (m_currentPlayState && m_playStateObserved.exchange(false))
        m_currentPlayState->removeObserver(this);
    m_currentPlayStateSeen.store(nullptr, std::memory_order_release);
    const std::string target = path->string().toStdString();
    m_currentPlayState = target.empty() ? ulvo::refptr<Property>() : stateMap()->getProperty(target);
    if (!m_currentPlayState)
        return;
    // Seen first: the observer's first report (the current state) is mirrored too.
    m_currentPlayStateSeen.store(m_currentPlayState.get(), std::memory_order_release);
    m_currentPlayState->addObserver(this);
    m_playStateObserved.store(true);
}

void DeckControl::mirrorPlayState(Property& current)
{
    const int state = twoStateOf(ulvo::refptr<Property>(&current));
    const int play = twoStateOf(m_play);
    if (state < 0 || twoStateOf(m_playState) < 0)
        return;
    if (play >= 0 && play != state) {
        const MirrorScope mirroring(*this);
        setTwoState(m_play, state == 1);
    }
    setTwoState(m_playState, state == 1);
    m_playStateOn.store(state == 1, std::memory_order_release);
    // Another thread may have repointed "PlayStatePath" or moved the state
    // on while this ran: the idle thread mirrors again from the property
    // named now, so a stale write never stays.
    if (m_currentPlayStateSeen.load() != &current || twoStateOf(ulvo::refptr<Property>(&current)) != state) {
        const ulvo::refptr<DeckControl> self(this);
        (void)queueForIdleThread([self] { self->remirrorPlayState(); });
    }
}

void DeckControl::remirrorPlayState()
{
    if (m_currentPlayState)
        mirrorPlayState(*m_currentPlayState);
}

void DeckControl::routePlay()
{
    const int play = twoStateOf(m_play);
    if (play < 0)
        return;
    toggleDeckPlayProperty(activeDeckType(), play == 1);
    updateGlobalPlayState();
}

void DeckControl::toggleDeckPlayProperty(MixerChannelControl::DspType type, bool play) const
{
    if (t_mirroringDeck == this)
        return;
    if (type == MixerChannelControl::ZIR || type == MixerChannelControl::DivirOdodaz) {
        // A pad deck's play is a toggle: pressed only when the deck must change.
        const Deck* const deck = deckOfType(type);
        const ulvo::refptr<Property>& target = type == MixerChannelControl::ZIR ? m_drumPlay : m_clipPlay;
        if (deck && translatorOf<ActionTriggerTranslator>(target) && deck->isPlaying() != play)
            fire(target);
        return;
    }
    if (type != MixerChannelControl::Track)
        return;
    const ulvo::refptr<ActionHoldTranslator> playPause = translatorOf<ActionHoldTranslator>(m_trackPlayPause);
    const ulvo::refptr<PlayCueControl> transport
        = m_trackDeckControl ? m_trackDeckControl->playCueControl() : ulvo::refptr<PlayCueControl>();
    // A primed transport starts by itself once its load lands: a press would undo that.
    if (!playPause || !transport || play == transport->isPlaying() || transport->isPrimed())
        return;
    playPause->toggle(true);
    playPause->toggle(false);
}

void DeckControl::updateGlobalPlayState()
{
    const ulvo::refptr<StringTranslator> path = translatorOf<StringTranslator>(m_playStatePath);
    const std::string target = path ? path->string().toStdString() : std::string();
    if (target.empty())
        return;
    const int state = twoStateOf(stateMap()->findProperty(target));
    const int play = twoStateOf(m_play);
    if (state < 0 || play < 0 || state == play)
        return;
    m_routing.store(true, std::memory_order_release);
    toggleDeckPlayProperty(activeDeckType(), state == 1);
    m_routing.store(false, std::memory_order_release);
}

void DeckControl::onRemoteStart()
{
    if (twoStateOf(m_remoteStart) != 1)
        return;
    if (twoStateOf(m_playState) == 0)
        setTwoState(m_play, true);
    const SimpleFilter::Opening opening(*m_remoteFilter);
    setTwoState(m_remoteStart, false);
}

void DeckControl::onRemoteStop()
{
    if (twoStateOf(m_remoteStop) != 1)
        return;
    if (twoStateOf(m_playState) == 1) {
        setTwoState(m_play, false);
        // A remote stop leaves the track waiting at its cue point, as a cue press would.
        if (activeDeckType() == MixerChannelControl::Track && m_trackDeckControl) {
            if (const ulvo::refptr<PlayCueControl> transport = m_trackDeckControl->playCueControl())
                transport->jumpToCuePositionAndPause();
        }
    }
    const SimpleFilter::Opening opening(*m_remoteFilter);
    setTwoState(m_remoteStop, false);
}

// --- Loading -----------------------------------------------------------------

bool DeckControl::lockedWhilePlaying() const
{
    if (twoStateOf(m_playState) != 1)
        return false;
    const ulvo::refptr<StringListTranslator> lock = translatorOf<StringListTranslator>(m_lockPlayingDeck);
    return lock && lock->string() == QLatin1String("On");
}

void DeckControl::load()
{
    StateMap* const map = stateMap().get();
    if (lockedWhilePlaying())
        return;
    // The translator's text ends at a NUL, so the name checked here is the
    // name the task writes and the deck loads. (Read whole, a refused name
    // holding a NUL would stand in for the same name written again without
    // it, which compares equal.)
    const ulvo::refptr<StringTranslator> text = translatorOf<StringTranslator>(m_loadToDeck);
    const QString path = text ? text->string() : QString();
    if (path.isEmpty())
        return;
    // Peers reach this property too: only a regular readable file is loaded.
    if (!isRegularReadableFile(path)) {
        fire(m_rejectedContentFlash);
        // A track the track deck would have loaded says why, as that deck's
        // own refusal of a missing file does ("File unavailable.").
        const bool forTrackDeck = Configuration::isDeckTypeLocked(map)
            ? activeDeckType() == MixerChannelControl::Track
            : !PadSetFileTypes::isDrumSet(path) && !PadSetFileTypes::isClipSet(path);
        if (forTrackDeck) {
            if (const auto error = translatorOf<IntegerTranslator>(m_trackShowFileLoadError))
                error->setUnnormalized(
                    static_cast<int>(TrackDeckControlLoadWorker::PreparationError::FILE_DOES_NOT_EXIST));
        }
        return;
    }
    if (!Configuration::isDeckTypeLocked(map)) {
        const int wanted = PadSetFileTypes::isDrumSet(path) ? MixerChannelControl::ZIR
            : PadSetFileTypes::isClipSet(path)              ? MixerChannelControl::DivirOdodaz
                                                            : MixerChannelControl::Track;
        writeType(wanted);
        // Off the idle thread a switch waits for it, and an earlier load may
        // have queued one not applied yet: the load always queues behind
        // them, or the file would reach a deck type about to be left. On
        // the idle thread it queues too while a switch is still on its way.
        const ulvo::refptr<DeckControl> self(this);
        const auto queued = [self, path] { self->loadIntoActiveDeck(path); };
        if (handedToIdleThread(queued))
            return;
        if (m_pendingSwitches.load() > 0 && queueForIdleThread(queued))
            return;
    }
    loadIntoActiveDeck(path);
}

void DeckControl::loadIntoActiveDeck(const QString& path)
{
    // The deck may have started playing while the load waited.
    if (lockedWhilePlaying())
        return;
    switch (activeDeckType()) {
    case MixerChannelControl::Track:
        pushTrackLoad(path);
        break;
    case MixerChannelControl::DivirOdodaz:
        if (const ulvo::refptr<StringTranslator> target = translatorOf<StringTranslator>(m_clipLoadAll))
            target->setString(path);
        break;
    case MixerChannelControl::ZIR:
        if (const ulvo::refptr<StringTranslator> target = translatorOf<StringTranslator>(m_drumLoadAll))
            target->setString(path);
        break;
    }
}

void DeckControl::pushTrackLoad(const QString& path)
{
    if (!m_trackDeckControl)
        return;
    // The task holds the deck: a queued load never meets a deck that is gone.
    const ulvo::refptr<DeckControl> self(this);
    m_trackDeckControl->taskQueue().push(
        { nullptr, [self, path] {
             StateMap* const map = self->stateMap().get();
             if (!map)
                 return;
             if (const auto source = translatorOf<IntegerTranslator>(self->m_trackLoadSource))
                 source->setUnnormalized(static_cast<int>(TrackLoadSource::DeckControl));
             if (const auto name = translatorOf<StringTranslator>(self->m_trackName))
                 name->setString(path);
             if (twoStateOf(self->m_enableAutoPfl) != 1)
                 return;
             if (const auto pfl = translatorOf<IntegerTranslator>(self->m_autoPflDeckIndex))
                 pfl->setUnnormalized(static_cast<int>(self->m_index));
         } });
}

void DeckControl::unload()
{
    if (twoStateOf(m_unload) != 1)
        return;
    switch (activeDeckType()) {
    case MixerChannelControl::Track:
        fire(m_trackUnload);
        break;
    case MixerChannelControl::DivirOdodaz:
        fire(m_clipClear);
        break;
    case MixerChannelControl::ZIR:
        fire(m_drumClear);
        break;
    }
    setTwoState(m_unload, false);
}

// --- Colour and volume ---------------------------------------------------------

void DeckControl::updateCurrentDeckColor()
{
    const ulvo::refptr<ColorTranslator> color = translatorOf<ColorTranslator>(m_color);
    const ulvo::refptr<ColorTranslator> jog = translatorOf<ColorTranslator>(m_jogColor);
    if (!color || !jog)
        return;
    QColor shown = color->color();
    const ulvo::refptr<NormalizedFloatTranslator> external = translatorOf<NormalizedFloatTranslator>(m_externalVolume);
    if (twoStateOf(m_onAirMode) == 1 && external && external->unnormalized() < kOnAirVolumeThreshold)
        shown = QColor(215, 215, 215);
    jog->setColor(shown);
}

void DeckControl::resetExternalVolume()
{
    if (const ulvo::refptr<NormalizedFloatTranslator> external
        = translatorOf<NormalizedFloatTranslator>(m_externalVolume))
        external->setValueToDefault();
}
