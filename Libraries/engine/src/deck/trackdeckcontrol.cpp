// The track deck control's construction: the property table, the held
// outside properties, the child controls and the stack subscriptions; and
// its teardown, which undoes them in order.

#include "engine/deck/trackdeckcontrol.h"

#include "trackdeckcontrolproperties.h"

#include "engine/clientpaths.h"
#include "engine/deck/beatgridcontrol.h"
#include "engine/deck/beatjumpcontrol.h"
#include "engine/deck/deckservices.h"
#include "engine/deck/loopcontrol.h"
#include "engine/deck/looprollcontrol.h"
#include "engine/deck/quickcuecontrol.h"
#include "engine/deck/slicercontrol.h"
#include "engine/deck/timedisplaycontrol.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckbinding.h"
#include "engine/deck/trackdecksubmixcontrol.h"
#include "engine/mixer/decktypechecker.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/transport/playcuecontrol.h"
#include "playback/deck/events/eventmanager.h"

#include "library/track/itrackdatafactory.h"
#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/lockfreeringbuffertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QLoggingCategory>

#include <climits>
#include <iterator>
#include <utility>

Q_LOGGING_CATEGORY(lcTrackDeckControl, "ulvo.vantor.engine.trackdeck")
Q_LOGGING_CATEGORY(lcTrackDeckControlEngine, "ulvo.vantor.engine")

namespace tdp = TrackDeckControlProperties;

namespace
{

constexpr int O = StateNode::Observe;
constexpr int I = StateNode::Force;
constexpr int S = StateNode::Listed;
constexpr int A = StateNode::AssignableInput | StateNode::AssignableOutput;

State twoState(const char* off, const char* on, bool value = false)
{
    return TwoStateTranslator::createInitialState(value, value, off, on, false);
}
State hold(const char* off, const char* on)
{
    return ActionHoldTranslator::createInitialState(false, false, off, on, false);
}
State action(const char* off, const char* on)
{
    return ActionTriggerTranslator::createInitialState(false, false, off, on);
}
State integer(int value, int minimum, int maximum)
{
    return IntegerTranslator::createInitialState(value, minimum, maximum);
}
State stringState(bool alwaysSend = false)
{
    return alwaysSend ? StringTranslator::createInitialState("", true) : StringTranslator::createInitialState();
}
State normalized(float value, float minimum, float maximum, float grid, const char* format)
{
    return NormalizedFloatTranslator::createInitialState(value, value, minimum, maximum, grid, format, 0);
}
State real(double value)
{
    return DoubleTranslator::createInitialState(value);
}

std::string deckPath(const char* prefix, unsigned int deckIndex, const char* leaf)
{
    return QStringLiteral("%1%2/%3")
        .arg(QString::fromLatin1(prefix))
        .arg(deckIndex + 1)
        .arg(QString::fromLatin1(leaf))
        .toStdString();
}
} // namespace

TrackDeckControl::TrackDeckControl(ulvo::refptr<ITrackDataFactory> factory, RefcountedStateNode* parent,
    unsigned int deckIndex, StateMap* map, const EnginePreferences& preferences, VantorTimer* timer,
    ulvo::refptr<SpeedSliderControl> speedSlider, ulvo::refptr<MixerChannelControl> mixerChannel,
    ulvo::refptr<AutoPlayControl> autoPlay, ulvoDeviceManager* devices, TrackDeckSettings settings)
    : QObject(nullptr)
    , Deck(parent, kNodeName, map)
    , ScratchReceiver()
    , m_preferences(preferences)
    , m_deckIndex(deckIndex)
    , m_timer(timer)
    , m_speedSliderControl(std::move(speedSlider))
    , m_mixerChannelControl(mixerChannel)
    , m_trackDataFactory(std::move(factory))
    , m_deviceManager(devices)
{
    m_timeDisplayControl = ulvo::refptr<TimeDisplayControl>(new TimeDisplayControl(this, map, preferences, this));
    m_deckTypeChecker = ulvo::refptr<DeckTypeChecker>(new DeckTypeChecker(map, static_cast<int>(deckIndex)));
    m_readerCreationTimer.setParent(nullptr);
    m_loadWorker = std::make_unique<TrackDeckControlLoadWorker>(m_trackDataFactory);
    m_taskQueue = std::make_unique<ulvo::TaskQueue>();
    m_loadWorker->start(QThread::InheritPriority);
    m_numberOfDecks = Configuration::numberOfDecks(map);

    m_trackDeck = makeTrackDeck(static_cast<EDeck>(deckIndex), static_cast<TrackDeckControlInjection*>(this),
        ulvo::refptr<StateMap>(map), timer, m_numberOfDecks, settings);

    m_pQuit = map->getProperty(EngineClientPaths::kQuit);
    m_pQuit->addObserver(this);
    m_pSlipMode = registerProperty("SlipMode", twoState("Off", "On"), O | I | S);
    m_pSlipModeActive = registerProperty("SlipModeActive", twoState("False", "True"), I | S);
    m_pSlipModePosition = registerProperty("SlipModePosition", integer(0, 0, INT_MAX), I | S);

    m_beatGridControl
        = ulvo::refptr<BeatGridControl>(new BeatGridControl(this, map, preferences, this, timer, m_speedSliderControl));
    m_playCueControl = ulvo::refptr<PlayCueControl>(
        new PlayCueControl(this, map, preferences, deckIndex, m_trackDeck, std::move(autoPlay)));
    m_pTrackWasPlayed = getProperty("TrackWasPlayed");
    m_pTrackWasPlayed->addObserver(this);

    m_quickCueControl = ulvo::refptr<QuickCueControl>(new QuickCueControl(this, map, deckIndex, m_trackDeck));
    m_loopControl = ulvo::refptr<LoopControl>(new LoopControl(this, map, preferences, deckIndex, m_trackDeck));
    m_beatJumpControl = ulvo::refptr<BeatJumpControl>(new BeatJumpControl(this, map));
    m_loopRollControl = ulvo::refptr<LoopRollControl>(new LoopRollControl(this, map, deckIndex, m_trackDeck));
    m_subMixControl = ulvo::refptr<TrackDeckSubMixControl>(new TrackDeckSubMixControl(this, map, m_trackDeck));
    addChildNode(m_subMixControl.get());
    m_slicerControl = ulvo::refptr<SlicerControl>(new SlicerControl(this, map, m_trackDeck, deckIndex));

    registerTrackProperties();
    holdCopiedTranslators();
    holdOutsideProperties();

    m_trackLengthInSamples = 0;
    m_keyLockActive = true;
    registerPrivateProperties();

    m_pSupportedFileTypes = map->getProperty(EngineClientPaths::kSupportedFileTypes);
    m_pSupportedFileTypes->addObserver(this);
    m_quickCueControl->setAllButtonsEnabled(false);

    m_pNeedleAngle = registerProperty("NeedleAngle", normalized(0.0f, 0.0f, 360.0f, -1.0f, "%.1f %%"), 0);
    m_pSlipModeAngle = registerProperty("SlipModeAngle", normalized(0.0f, 0.0f, 360.0f, -1.0f, "%.1f %%"), 0);
    m_pScratching = registerProperty("Scratching", twoState("", ""), 0);

    m_pTimestretchMode = preferences.property(EnginePreference::TimestretchMode);
    m_pTimestretchMode->addObserver(this);
    m_pQuantizeToGrid = preferences.property(EnginePreference::QuantizeToGrid);
    m_pQuantizeToGrid->addObserver(this);
    m_pQuantizeEnabled = preferences.property(EnginePreference::QuantizeEnabled);
    if (!Configuration::quantizeIncludesOffState(map))
        m_pQuantizeEnabled->addObserver(this);

    subscribeEvents();

    m_readerCreationTimer.setInterval(kReaderCreationTimeoutInMilliseconds);
    m_readerCreationTimer.setSingleShot(true);
    connect(&m_readerCreationTimer, &QTimer::timeout, this, &TrackDeckControl::onReaderCreationTimeout,
        Qt::DirectConnection);
    connect(m_loadWorker.get(), &TrackDeckControlLoadWorker::finishedReaderCreation, this,
        &TrackDeckControl::onFinishedReaderCreation, Qt::QueuedConnection);
    connect(m_loadWorker.get(), &TrackDeckControlLoadWorker::finishedLoadTrackToTrackDeck, this,
        &TrackDeckControl::onFinishedLoadTrackToTrackDeck, Qt::QueuedConnection);
    connect(m_loadWorker.get(), &TrackDeckControlLoadWorker::rejectedLoadTrackToTrackDeck, this,
        &TrackDeckControl::onRejectedLoadTrackToTrackDeck, Qt::QueuedConnection);
    requestNextLoadAheadWhenChanged();
}

void TrackDeckControl::registerTrackProperties()
{
    m_pButtonFlashState = registerProperty("ButtonFlashState", twoState("Off", "On"), I);
    m_pShowFileLoadError = registerProperty("ShowFileLoadError", integer(0, 0, 8), S);
    m_pTrackLength = registerProperty("TrackLength", integer(0, -1, INT_MAX), I);
    m_pTrackLengthFormatted = registerProperty("TrackLengthFormatted", stringState(), 0);
    m_pTrackName = registerProperty("TrackName", stringState(true), O | I | S);
    m_pTrackLoadSource = registerProperty("TrackLoadSource", integer(0, 0, 3), 0);
    m_pTrackNetworkPath = registerProperty("TrackNetworkPath", stringState(true), O | I | S);
    m_pArtistName = registerProperty("ArtistName", stringState(), 0);
    // Observed: a title edited on the deck goes to the loaded track.
    m_pSongName = registerProperty("SongName", stringState(), O);
    m_pGenre = registerProperty("Genre", stringState(), 0);
    m_pAlbumArtPath = registerProperty("AlbumArtPath", stringState(), 0);

    m_pAlbumArt = stateMap()->getProperty(deckPath("/Engine/Deck", m_deckIndex, "AlbumArt"));

    m_pFileName = registerProperty("FileName", stringState(), 0);
    m_pBrightwhirlGuid = registerProperty("BrightwhirlGuid", stringState(), 0);
    m_pSampleRate = registerProperty("SampleRate", real(44100.0), I);
    m_pMetaDataBPM = registerProperty("MetaDataBPM", stringState(), 0);
    m_pLoadTrackToDeck = registerProperty("LoadTrackToDeck", action("", "Load"), I);
    m_pUnload = registerProperty("Unload", action("", "Unload"), O | I);
    m_pIsStemLoaded = registerProperty("IsStemLoaded", twoState("", ""), 0);
    m_pShowMultiChannelMixer = registerProperty("ShowMultiChannelMixer", twoState("Visible", "Invisible"), A);

    m_pSendMIDIBeatFlash = m_preferences.property(EnginePreference::SendMidiBeatFlash);
    m_pSendMIDIBeatFlash->addObserver(this);

    m_pTimeViewMode = registerProperty("TimeViewMode", twoState("RemainingTime", "ElapsedTime"), S);
    m_pBarViewMode = registerProperty("BarViewMode", twoState("BarsRemaining", "BarsElapsed"), S);
    m_pNudgeForward = registerProperty("NudgeForward", hold("Off", "On"), O | I);
    m_pNudgeBackward = registerProperty("NudgeBackward", hold("Off", "On"), O | I);
    m_pShowClock = registerProperty("ShowClock", twoState("Hide", "Show"), O | S);
    m_pClockAngle = registerProperty("ClockAngle", normalized(0.0f, 0.0f, 1.0f, 0.01f, "%.2f"), I);
    m_pTrackPosition = registerProperty("TrackPosition", integer(0, INT_MIN, INT_MAX), I);
    m_pKeyLock = registerProperty("KeyLock", twoState("Off", "On", true), O | S);
    m_pIgnoreNextKeyLockEvent = registerProperty("IgnoreNextKeyLockEvent", twoState("Off", "On", true), O | S);
    m_pTrackHasAnchors = registerProperty("TrackHasAnchors", twoState("Off", "On"), O | I);
    m_pAddAnchorAtNowLine = registerProperty("AddAnchorAtNowLine", action("Do", "Do not"), O | I);
    m_pTune = registerProperty("Tune", normalized(0.5f, -12.0f, 12.0f, 0.01f, "%.2f"), O | I);
    m_pIncrementKey = registerProperty("IncrementKey", hold("Button Released", "Button Pressed"), O | I);
    m_pIncrementKeyByCent = registerProperty("IncrementKeyByCent", hold("Button Released", "Button Pressed"), O | I);
    m_pDecrementKey = registerProperty("DecrementKey", hold("Button Released", "Button Pressed"), O | I);
    m_pDecrementKeyByCent = registerProperty("DecrementKeyByCent", hold("Button Released", "Button Pressed"), O | I);
    m_pKeyIsPitchedUp = registerProperty("KeyIsPitchedUp", twoState("Off", "On"), I);
    m_pKeyIsPitchedDown = registerProperty("KeyIsPitchedDown", twoState("Off", "On"), I);
    m_pKeyReset = registerProperty("KeyReset", action("Button Down", "Button Released"), O | I);
    m_pKeyResetDecimal = registerProperty("KeyResetDecimal", action("Button Down", "Button Released"), O | I);
    m_pCurrentKey = registerProperty("CurrentKey", stringState(), O);
    m_pOriginalKey = registerProperty("OriginalKey", stringState(), O);
    m_pSetOriginalKey = registerProperty("SetOriginalKey", stringState(), O);
    m_pNextKey = registerProperty("NextKey", stringState(), O);
    m_pPrevKey = registerProperty("PrevKey", stringState(), O);
    m_pKeyOffset = registerProperty("KeyOffset", integer(0, INT_MIN, INT_MAX), O | I);
    m_pCurrentKeyIndex = registerProperty("CurrentKeyIndex", integer(0, 0, 24), I);
    m_pCurrentKeyCents = registerProperty("CurrentKeyCents", normalized(0.5f, -50.0f, 50.0f, 1.0f, "%.f %%"), I);
    m_pRating = registerProperty("Rating", integer(0, 0, 100), O);
    m_pDirection = registerProperty("Direction", twoState("Forward", "Backward"), O);
    m_pBleep = registerProperty("Bleep", hold("Off", "On"), O);
    m_pSeekForward = registerProperty("SeekForward", hold("", ""), O);
    m_pSeekBackward = registerProperty("SeekBackward", hold("", ""), O);
    m_pWaveformStaticViewStart = registerProperty("WaveformStaticViewStart", real(0.0), I);
    m_pWaveformStaticViewLength = registerProperty("WaveformStaticViewLength", real(0.0), I);
    m_pWaveformStaticViewActive = registerProperty("WaveformStaticViewActive", twoState("Off", "On"), I);
}

void TrackDeckControl::holdOutsideProperties()
{
    StateMap* const map = stateMap().get();
    m_pManualKeyMasterDeck = map->getProperty("/Engine/Sync/KeySync/ManualKeyMasterDeck");
    m_pManualKeyMasterDeck->addObserver(this);
    m_pTransportMode = m_preferences.property(EnginePreference::TransportMode);
    m_pTransportMode->addObserver(this);
    setRampDownTimeProperty();

    m_pExternalPlatterMotorOn = map->getProperty(deckPath("/Engine/Deck", m_deckIndex, "ExternalPlatterMotorOn"));
    m_pExternalPlatterLayerActive
        = map->getProperty(deckPath("/Engine/Deck", m_deckIndex, "ExternalPlatterLayerActive"));
    m_pExternalPlatterSpeedOutOfRange
        = map->getProperty(deckPath("/Engine/Deck", m_deckIndex, "ExternalPlatterSpeedOutOfRange"));
    m_pExternalPlatterMotorOn->addObserver(this);
    m_pExternalPlatterLayerActive->addObserver(this);
    m_pExternalPlatterSpeedOutOfRange->addObserver(this);
    m_pAnalysisRangeMinTempo = map->getProperty(EngineClientPaths::kAnalysisRangeMinTempo);
    m_pAnalysisRangeMaxTempo = map->getProperty(EngineClientPaths::kAnalysisRangeMaxTempo);
    m_pAnalysisKeyDetection = map->getProperty(EngineClientPaths::kAnalysisKeyDetection);
    m_pImportKeys = map->getProperty(EngineClientPaths::kImportKeys);
    m_pResetPlayedTracks = map->getProperty(EngineClientPaths::kResetPlayedTracks);
    m_pResetPlayedTracks->addObserver(this);
    m_pRejectedContentFlash = map->getProperty(deckPath("/Engine/Deck", m_deckIndex, "RejectedContentFlash"));
    m_pPlayPosition = getProperty("PlayPosition");
    m_pKeyDisplayMode = m_preferences.property(EnginePreference::KeyDisplayMode);
    m_pKeyDisplayMode->addObserver(this);

    m_pTrackData = registerProperty("TrackData", action("No", "Yes"), O | I);
    m_pSongLoaded = registerProperty("SongLoaded", twoState("No Song", "Song Loaded"), 0);
    m_pSongLoading = registerProperty("SongLoading", twoState("Pending", "Loading"), 0);
    m_pLoadButtonPressed = registerProperty("LoadButtonPressed", twoState("Pressed", "Unpressed"), 0);
    m_pSongLoadingComplete = registerProperty("SongLoadingComplete", action("", "Complete"), 0);
    m_pSongLoadingFailed = registerProperty("SongLoadingFailed", action("", "Failed"), 0);
    m_pSongAnalyzed = registerProperty("SongAnalyzed", twoState("Not Analyzed", "Song Analyzed"), 0);
}

EnginePreference TrackDeckControl::rampDownTimePreference(StateMap* map, unsigned int deckIndex)
{
    // One a deck (of the mixer's four at most), one a side, or one for all.
    constexpr EnginePreference kPerDeck[] = { EnginePreference::RampDownTimeDeck1, EnginePreference::RampDownTimeDeck2,
        EnginePreference::RampDownTimeDeck3, EnginePreference::RampDownTimeDeck4 };
    if (Configuration::hasRampDownTimeControlPerLayer(map)) {
        if (deckIndex < std::size(kPerDeck))
            return kPerDeck[deckIndex];
    } else if (Configuration::hasRampDownTimeControlPerDeck(map)) {
        const unsigned int sides = Configuration::numberOfDecks(map) >> (Configuration::hasDeckLayers(map) ? 1 : 0);
        if (sides == 2)
            return (deckIndex % 2 == 0) ? EnginePreference::RampDownTimeDeckLeft
                                        : EnginePreference::RampDownTimeDeckRight;
    }
    return EnginePreference::RampDownTime;
}

void TrackDeckControl::setRampDownTimeProperty()
{
    StateMap* const map = stateMap().get();
    if (!map)
        return;
    if (m_pRampDownTime)
        m_pRampDownTime->removeObserver(this);
    m_pRampDownTime = m_preferences.property(rampDownTimePreference(map, m_deckIndex));
    m_pRampDownTime->addObserver(this);
}

void TrackDeckControl::holdCopiedTranslators()
{
    m_held.slipMode = tdp::translatorAs<TwoStateTranslator>(m_pSlipMode);
    m_held.slipModePosition = tdp::translatorAs<IntegerTranslator>(m_pSlipModePosition);
    m_held.trackName = tdp::translatorAs<StringTranslator>(m_pTrackName);
    m_held.keyLock = tdp::translatorAs<TwoStateTranslator>(m_pKeyLock);
    m_held.ignoreNextKeyLockEvent = tdp::translatorAs<TwoStateTranslator>(m_pIgnoreNextKeyLockEvent);
    m_held.incrementKeyByCent = tdp::translatorAs<TwoStateTranslator>(m_pIncrementKeyByCent);
    m_held.decrementKeyByCent = tdp::translatorAs<TwoStateTranslator>(m_pDecrementKeyByCent);
    m_held.tune = tdp::translatorAs<NormalizedFloatTranslator>(m_pTune);
    m_held.keyOffset = tdp::translatorAs<IntegerTranslator>(m_pKeyOffset);
}

void TrackDeckControl::registerPrivateProperties()
{
    StateMap* const map = stateMap().get();
    m_pSamplePosition = map->getProperty(deckPath("/Private/Deck", m_deckIndex, "SamplePosition"));
    m_pMidiSamplePosition = map->getProperty(deckPath("/Private/Deck", m_deckIndex, "MidiSamplePosition"));
    for (const ulvo::refptr<Property>& ring : { m_pSamplePosition, m_pMidiSamplePosition })
        ring->set(LockFreeRingBufferTranslator::createInitialState(kPositionRingEntries), true);
}

void TrackDeckControl::subscribeEvents()
{
    EventManager* const events = m_trackDeck->eventManager();
    using Side = EventManager::Side;
    events->subscribe(this, &TrackDeckControl::onEndOfFileEvent, Side::Idle);
    events->subscribe(this, &TrackDeckControl::onBeatChanged, Side::Idle);
    events->subscribe(this, &TrackDeckControl::onInSlipModeActionChanged, Side::Idle);
    events->subscribe(this, &TrackDeckControl::onSlipModeBeatChanged, Side::Idle);
    events->subscribe(this, &TrackDeckControl::onSlipModeActiveChanged, Side::Idle);
    events->subscribe(this, &TrackDeckControl::onBeatGridUpdated, Side::Idle);
    events->subscribe(this, &TrackDeckControl::onScratchStart, Side::Idle);
    events->subscribe(this, &TrackDeckControl::onScratchStop, Side::Idle);
    events->subscribe(this, &TrackDeckControl::onKeyLockActiveEvent, Side::Idle);
    events->subscribe(this, &TrackDeckControl::onTrackLoaded, Side::Idle);
    events->subscribe(this, &TrackDeckControl::onTrackUnLoaded, Side::Idle);
    auto deckIndexEvent = std::make_unique<StackEvents::SetDeckIndex>();
    deckIndexEvent->deckIndex = m_deckIndex;
    if (!events->scheduleEventForAudio(std::move(deckIndexEvent)))
        qCWarning(lcTrackDeckControlEngine) << "The deck index did not reach the stack of deck" << m_deckIndex + 1;
    events->subscribe(this, &TrackDeckControl::onSlipModePauseChanged, Side::Audio);
    events->subscribe(this, &TrackDeckControl::onDeferredSyncEnable, Side::Idle);
}

void TrackDeckControl::unsubscribeEvents()
{
    EventManager* const events = m_trackDeck->eventManager();
    using Side = EventManager::Side;
    events->unsubscribe(this, &TrackDeckControl::onEndOfFileEvent, Side::Idle);
    events->unsubscribe(this, &TrackDeckControl::onBeatChanged, Side::Idle);
    events->unsubscribe(this, &TrackDeckControl::onInSlipModeActionChanged, Side::Idle);
    events->unsubscribe(this, &TrackDeckControl::onSlipModeBeatChanged, Side::Idle);
    events->unsubscribe(this, &TrackDeckControl::onSlipModeActiveChanged, Side::Idle);
    events->unsubscribe(this, &TrackDeckControl::onBeatGridUpdated, Side::Idle);
    events->unsubscribe(this, &TrackDeckControl::onScratchStart, Side::Idle);
    events->unsubscribe(this, &TrackDeckControl::onScratchStop, Side::Idle);
    events->unsubscribe(this, &TrackDeckControl::onKeyLockActiveEvent, Side::Idle);
    events->unsubscribe(this, &TrackDeckControl::onTrackLoaded, Side::Idle);
    events->unsubscribe(this, &TrackDeckControl::onTrackUnLoaded, Side::Idle);
    events->unsubscribe(this, &TrackDeckControl::onSlipModePauseChanged, Side::Audio);
    events->unsubscribe(this, &TrackDeckControl::onDeferredSyncEnable, Side::Idle);
}

TrackDeckControl::~TrackDeckControl()
{
    // The worker stops before anything it could still answer goes away.
    m_loadWorker->quit();
    m_loadWorker->wait();
    m_readerCreationTimer.stop();
    disconnect(m_loadWorker.get(), nullptr, this, nullptr);
    // A deck torn down without prepareExit leaves no listeners in the others.
    unregisterFromOtherDecks();
    unsubscribeEvents();
    // The rings are detached before they are freed.
    for (const ulvo::refptr<Property>& ring : { m_pSamplePosition, m_pMidiSamplePosition }) {
        if (ring)
            ring->set(State(-1, 0), false);
    }
    for (const ulvo::refptr<Property>& p : { m_pQuit, m_pTrackWasPlayed, m_pSendMIDIBeatFlash, m_pManualKeyMasterDeck,
             m_pTransportMode, m_pRampDownTime, m_pExternalPlatterMotorOn, m_pExternalPlatterLayerActive,
             m_pExternalPlatterSpeedOutOfRange, m_pResetPlayedTracks, m_pKeyDisplayMode, m_pSupportedFileTypes,
             m_pTimestretchMode, m_pQuantizeToGrid, m_pQuantizeEnabled }) {
        if (p)
            p->removeObserver(this);
    }
    // These controls are not among the deck's child nodes, so the deck's own
    // teardown would leave them pointing at a deck that is gone; with the
    // collector running they are destroyed after it.
    if (m_beatJumpControl)
        m_beatJumpControl->cleanForDestruction(false);
    if (m_loopRollControl)
        m_loopRollControl->cleanForDestruction(false);
    if (m_slicerControl)
        m_slicerControl->cleanForDestruction(false);
}

void TrackDeckControl::onReaderCreationTimeout()
{
    qCWarning(lcTrackDeckControlEngine) << "Could not get reader in appropriate time. Aborting loading!";
    // In order with the load steps already queued (see the reader's answer).
    // Dropped when the request's answer came meanwhile (already queued when
    // the timer fired).
    const QString path = tdp::text(m_pTrackName);
    const std::uint64_t answers = m_readerAnswers;
    const std::uint64_t request = m_newestRequest;
    pushStep([this, path, answers, request] {
        if (path == tdp::text(m_pTrackName) && answers == m_readerAnswers && request == m_newestRequest)
            handleFailedPreparation(PreparationError::READER_CREATION_TIMEOUT);
    });
}

void TrackDeckControl::setReaderCreationTimeoutForTesting(int milliseconds)
{
    m_readerCreationTimer.setInterval(milliseconds);
}

ulvo::refptr<Property> TrackDeckControl::trackProperty(const std::string& name) const
{
    const ulvo::refptr<StateMap> map = stateMap();
    return map ? map->findProperty(absolutePropertyPath(name)) : ulvo::refptr<Property>();
}

ulvo::refptr<TrackDeck> TrackDeckControl::trackDeck() const
{
    return m_trackDeck;
}

ulvo::refptr<SpeedSliderControl> TrackDeckControl::speedSliderControl() const
{
    return m_speedSliderControl;
}

ulvo::refptr<PlayCueControl> TrackDeckControl::playCueControl() const
{
    return m_playCueControl;
}

bool TrackDeckControl::transportIsPlaying() const
{
    return m_playCueControl && m_playCueControl->isPlaying();
}

void TrackDeckControl::setTapTempoEditable(bool editable)
{
    if (m_beatGridControl)
        m_beatGridControl->setTapTempoEditable(editable);
}

ulvo::refptr<SyncTrackDeck> TrackDeckControl::syncTrackDeck() const
{
    return m_trackDeck;
}

ulvo::refptr<QuickCueControl> TrackDeckControl::quickCueControl() const
{
    return m_quickCueControl;
}

ulvo::refptr<BeatGridControl> TrackDeckControl::beatGridControl() const
{
    return m_beatGridControl;
}

ulvo::refptr<BeatGrid> TrackDeckControl::beatGrid() const
{
    return m_beatGridControl ? m_beatGridControl->beatGrid() : ulvo::refptr<BeatGrid>();
}

ulvo::refptr<LoopRollControl> TrackDeckControl::loopRollControl() const
{
    return m_loopRollControl;
}

ulvo::refptr<SlicerControl> TrackDeckControl::slicerControl() const
{
    return m_slicerControl;
}

ulvo::refptr<TrackDeckSubMixControl> TrackDeckControl::subMixControl() const
{
    return m_subMixControl;
}

ulvo::refptr<BeatJumpControl> TrackDeckControl::beatJumpControl() const
{
    return m_beatJumpControl;
}
