#include "engine/transport/playcuecontrol.h"

#include "engine/preferences/enginepreferences.h"

#include "engine/sync/decksynccontrol.h"
#include "engine/sync/synccontrol.h"
#include "engine/transport/cuepointproximity.h"
#include "playback/deck/events/trackdeckloadevents.h"
#include "engine/transport/transportautoplay.h"
#include "engine/transport/transportlogging.h"
#include "engine/transport/transporttrackcontrol.h"
#include "playback/sync/syncable.h"
#include "playback/transport/transporttrackdeck.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/event.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/events/timestretchingevents.h"
#include "playback/deck/position/beataudioreader.h"

#include "state/presentationchange.h"
#include "state/propertyvalues.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/cues/cuedata.h"
#include "trackdata/cues/quickcue.h"

#include <QLoggingCategory>

#include <cmath>
#include <memory>
#include <utility>

namespace M = PlayPauseCueStutterMachine;

namespace
{

constexpr int kPlayedTimeoutMs = 30000;
constexpr int kSongPositionPreBufferPurpose = 47;
constexpr int kCuePreBufferPurpose = 3;

using PropertyValues::isOn;
using PropertyValues::setOn;
using PropertyValues::translatorAs;

QString textOf(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> t = property ? property->translator() : ulvo::refptr<Translator>();
    return t ? t->string() : QString();
}

float normalizedValue(const ulvo::refptr<Property>& property)
{
    const auto t = translatorAs<NormalizedFloatTranslator>(property.get());
    return t ? t->value() : 0.0f;
}

std::string deckPath(unsigned int deckIndex, const char* leaf)
{
    return "/Engine/Deck" + std::to_string(deckIndex + 1) + "/" + leaf;
}

State twoState(const char* off, const char* on)
{
    return TwoStateTranslator::createInitialState(false, false, off, on, false);
}
State hold(const char* off, const char* on)
{
    return ActionHoldTranslator::createInitialState(false, false, off, on, false);
}
State trigger(const char* off, const char* on)
{
    return ActionTriggerTranslator::createInitialState(false, false, off, on);
}
State fraction()
{
    return NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 1.0f, -1.0f, "%.2f %%", 0);
}

} // namespace

// --- TrackSkipFilter ---

TrackSkipFilter::TrackSkipFilter(const ulvo::refptr<TransportAutoPlay>& autoPlay, int deckIndex)
    : m_autoPlay(autoPlay)
    , m_deckIndex(deckIndex)
{
}

TrackSkipFilter::~TrackSkipFilter() = default;

bool TrackSkipFilter::checkStateOperation(StateChannel::MessageType, const State& state)
{
    std::uint8_t on = 0;
    if (TwoStateTranslator::isTwoStateType(state.type())) {
        if (!state.read(TwoStateData::kValueOffset, on))
            return false;
    } else if (state.type() == TwoStateTranslator::kModifyValue) {
        if (!state.read(5, on))
            return false;
    } else if (state.type() == TwoStateTranslator::kModifyEditable) {
        return false;
    } else {
        qCritical() << "unexpected state type" << state.type() << "in"
                    << "virtual bool TrackSkipFilter::checkStateOperation(StateChannel::MessageType, const State &)";
        return false;
    }
    if (on == 0)
        return true;
    const ulvo::refptr<TransportAutoPlay> autoPlay = m_autoPlay.lock();
    return autoPlay && !autoPlay->isWaitingForFileLoad(m_deckIndex);
}

// --- Construction ---

PlayCueControl::PlayCueControl(RefcountedStateNode* node, StateMap* map, const EnginePreferences& preferences,
    unsigned int deckIndex, ulvo::refptr<TransportTrackDeck> deck, ulvo::refptr<TransportAutoPlay> autoPlay)
    : m_node(node)
    , m_map(map)
    , m_trackDeckControl(dynamic_cast<TransportTrackControl*>(node))
    , m_deckIndex(deckIndex)
    , m_deck(std::move(deck))
    , m_autoPlay(autoPlay)
    , m_signalContext(new QObject)
    , m_machine(*this)
    , m_playedTimer(new QTimer)
{
    registerProperties(preferences);
    m_trackSkipFilter = ulvo::refptr<TrackSkipFilter>(new TrackSkipFilter(autoPlay, static_cast<int>(deckIndex)));
    if (m_pNextTrack)
        m_pNextTrack->addFilter(m_trackSkipFilter.get());
    if (m_pPreviousTrack)
        m_pPreviousTrack->addFilter(m_trackSkipFilter.get());

    PlayPauseCueStutterMachine::TransportLights::Properties lights;
    lights.playPauseLED = m_pPlayPauseLED;
    lights.playStutterLED = m_pPlayStutterLED;
    lights.pauseLED = m_pPauseLED;
    lights.cueLED = m_pCueLED;
    lights.syncLED = m_pSyncLED;
    lights.playPause = m_pPlayPause;
    lights.playStutter = m_pPlayStutter;
    lights.pause = m_pPause;
    lights.sync = m_pSync;
    lights.cueAction = m_pCueAction;
    m_lights = std::make_unique<PlayPauseCueStutterMachine::TransportLights>(std::move(lights));

    // Unloaded's entry switches the buttons and lights off; the changes it
    // causes reach stateChanged before the control counts as constructed.
    m_machine.start();
    m_constructed = true;
    m_sampleRate = 44100.0;
    m_trackLengthInSamples = 0;
    subscribeEvents();

    m_playedTimer->setInterval(kPlayedTimeoutMs);
    m_playedTimer->setSingleShot(true);
    QObject::connect(m_playedTimer.get(), &QTimer::timeout, m_signalContext.get(), [self = weakSelf()] {
        if (const ulvo::refptr<PlayCueControl> control = self.lock())
            control->onPlayedTimerTimeout();
    });
}

PlayCueControl::~PlayCueControl()
{
    // Teardown order, on whichever thread frees the deck: first no posted
    // press runs any more (this waits for one the main thread runs now, so
    // it comes before anything goes, and outside the event manager's lock,
    // which a press may take); then the deck's events stop (this waits for
    // an idle handler of ours the main thread runs now); then the track
    // data's signals and the played timer stop reaching this control. The
    // timer and the signal context go on their own thread (OwnThreadPtr).
    m_machine.stopPostedEvents();
    unsubscribeEvents();
    QObject::disconnect(m_detectionConnection);
    disconnectCueData();
    // Deleting the timer on its own thread stops it; until then it times out
    // into nothing.
    QObject::disconnect(m_playedTimer.get(), nullptr, nullptr, nullptr);
    if (m_pNextTrack)
        m_pNextTrack->removeFilter(m_trackSkipFilter.get());
    if (m_pPreviousTrack)
        m_pPreviousTrack->removeFilter(m_trackSkipFilter.get());
}

void PlayCueControl::registerProperties(const EnginePreferences& preferences)
{
    if (!m_node || !m_map)
        return;
    constexpr int Force = StateNode::Force;
    constexpr int Listed = StateNode::Listed | StateNode::Force;
    m_pPlayPause = m_node->registerProperty("PlayPause", hold("Down", "Up"), Listed);
    m_pPlayPauseLED = m_node->registerProperty("PlayPauseLEDState", twoState("On", "Off"), Listed);
    m_pPlayStutter = m_node->registerProperty("PlayStutter", hold("Up", "Down"), Listed);
    m_pPlayStutterLED = m_node->registerProperty("PlayStutterLEDState", twoState("Up", "Down"), Listed);
    m_pPause = m_node->registerProperty("Pause", hold("Down", "Up"), Listed);
    m_pPauseLED = m_node->registerProperty("PauseLEDState", twoState("Down", "Up"), Listed);
    m_pCueAction = m_node->registerProperty("CueAction", hold("Button Released", "Button Pressed"), Force);
    m_pCueLED = m_node->registerProperty("CueLEDState", twoState("Off", "On"), Force);
    m_pSetCuePoint = m_node->registerProperty("SetCuePoint", hold("Off", "On"), Force);
    m_pSync = m_map->getProperty(deckPath(m_deckIndex, "Sync"));
    m_pSyncLED = m_map->getProperty(deckPath(m_deckIndex, "SyncLEDState"));
    m_pCuePosition = m_node->registerProperty("CuePosition", DoubleTranslator::createInitialState(0.0), Force);
    m_pSetSongPosition = m_node->registerProperty("SetSongPosition", fraction(), Force);
    m_pPlayPosition = m_node->registerProperty("PlayPosition", fraction(), Force);
    m_pTrackWasPlayed = m_node->registerProperty("TrackWasPlayed", twoState("No", "Yes"), Force);
    m_pNextTrack = m_node->registerProperty("NextTrack", trigger("Off", "On"), Force);
    m_pPreviousTrack = m_node->registerProperty("PreviousTrack", trigger("Off", "On"), Force);

    m_pSlipModeActive = m_node->getProperty("SlipModeActive");
    m_pDirection = m_node->getProperty("Direction");
    m_pSongLoading = m_map->getProperty(deckPath(m_deckIndex, "Track/SongLoading"));
    m_pLoadButtonPressed = m_map->getProperty(deckPath(m_deckIndex, "Track/LoadButtonPressed"));
    m_pLockPlayingDeck = preferences.property(EnginePreference::LockPlayingDeck);
    m_pPausedHotCueBehaviour = preferences.property(EnginePreference::PausedHotCueBehaviour);
    m_pDefaultPlayBackPosition = preferences.property(EnginePreference::DefaultPlayBackPosition);

    for (const ulvo::refptr<Property>& input : { m_pPlayPause, m_pPlayStutter, m_pPause, m_pCueAction, m_pSetCuePoint,
             m_pSetSongPosition, m_pNextTrack, m_pPreviousTrack, m_pSlipModeActive, m_pPausedHotCueBehaviour }) {
        if (input)
            input->addObserver(this);
    }
    m_pausedHotCueBehaviourOn.store(isOn(m_pPausedHotCueBehaviour), std::memory_order_release);
}

void PlayCueControl::subscribeEvents()
{
    if (!m_deck)
        return;
    EventManager* events = m_deck->eventManager();
    using S = EventManager::Side;
    events->subscribe(this, &PlayCueControl::onRequestedCue, S::Idle);
    events->subscribe(this, &PlayCueControl::onTriggeredQuickCue, S::Idle);
    events->subscribe(this, &PlayCueControl::onPlay, S::Idle);
    events->subscribe(this, &PlayCueControl::onStop, S::Idle);
    events->subscribe(this, &PlayCueControl::onStopImmediately, S::Idle);
    events->subscribe(this, &PlayCueControl::onTrackUnloaded, S::Idle);
    events->subscribe(this, &PlayCueControl::onTrackLoaded, S::Idle);
    events->subscribe(this, &PlayCueControl::onQuickCueStateChanged, S::Audio);
}

void PlayCueControl::unsubscribeEvents()
{
    if (!m_deck)
        return;
    EventManager* events = m_deck->eventManager();
    using S = EventManager::Side;
    events->unsubscribe(this, &PlayCueControl::onRequestedCue, S::Idle);
    events->unsubscribe(this, &PlayCueControl::onTriggeredQuickCue, S::Idle);
    events->unsubscribe(this, &PlayCueControl::onPlay, S::Idle);
    events->unsubscribe(this, &PlayCueControl::onStop, S::Idle);
    events->unsubscribe(this, &PlayCueControl::onStopImmediately, S::Idle);
    events->unsubscribe(this, &PlayCueControl::onTrackUnloaded, S::Idle);
    events->unsubscribe(this, &PlayCueControl::onTrackLoaded, S::Idle);
    events->unsubscribe(this, &PlayCueControl::onQuickCueStateChanged, S::Audio);
}

// --- Inputs ---

void PlayCueControl::stateChanged(Property* p)
{
    if (!m_constructed || !p || ControllerChange::isPresentationOnly(p))
        return;
    if (p == m_pPlayPause.get())
        onPlayPause();
    else if (p == m_pCueAction.get())
        onCueAction();
    else if (p == m_pSetCuePoint.get())
        onSetCuePoint();
    else if (p == m_pPlayStutter.get())
        onPlayStutter();
    else if (p == m_pPause.get())
        onPauseButton();
    else if (p == m_pSetSongPosition.get())
        onSetSongPos();
    else if (p == m_pNextTrack.get())
        onNextTrack();
    else if (p == m_pPreviousTrack.get())
        onPrevTrack();
    else if (p == m_pSlipModeActive.get())
        updatePlayState();
    else if (p == m_pPausedHotCueBehaviour.get())
        m_pausedHotCueBehaviourOn.store(isOn(m_pPausedHotCueBehaviour), std::memory_order_release);
}

void PlayCueControl::onPlayPause()
{
    if (isOn(m_pPlayPause))
        processEventOnStateMachine(M::PlayPause {});
}

void PlayCueControl::onCueAction()
{
    if (m_quickCueHeld.load(std::memory_order_acquire))
        processEventOnStateMachine(M::SetCuePoint {});
    else if (isOn(m_pCueAction))
        processEventOnStateMachine(M::CueDown {});
    else
        processEventOnStateMachine(M::CueUp {});
}

void PlayCueControl::onSetCuePoint()
{
    if (isOn(m_pSetCuePoint))
        processEventOnStateMachine(M::SetCuePoint {});
}

void PlayCueControl::onPlayStutter()
{
    if (!isOn(m_pPlayStutter))
        return;
    processEventOnStateMachine(M::PlayStutter {});
    if (isPlaying())
        setOn(m_pTrackWasPlayed, true);
}

void PlayCueControl::onPauseButton()
{
    if (isOn(m_pPause))
        processEventOnStateMachine(M::Pause {});
}

void PlayCueControl::afterEvent()
{
    updatePlayState();
}

// --- Play state ---

bool PlayCueControl::slipModeOn() const
{
    return m_trackDeckControl && m_trackDeckControl->slipModeTurnedOn();
}

void PlayCueControl::updatePlayState()
{
    int code = static_cast<int>(TransportPlayState::Stopped);
    switch (m_machine.currentState()) {
    case M::StateId::Playing:
        code = static_cast<int>(TransportPlayState::Playing);
        break;
    case M::StateId::Cueing:
        code = static_cast<int>(TransportPlayState::Cueing);
        break;
    case M::StateId::PausedOnCuePoint:
        break;
    default:
        if (slipModeOn())
            code = static_cast<int>(TransportPlayState::PausedInSlipMode);
        break;
    }
    m_slipModeOn.store(slipModeOn(), std::memory_order_release);
    if (code == m_lastPlayState.load(std::memory_order_acquire))
        return;
    m_lastPlayState.store(code, std::memory_order_release);
    setPlayStateCode(code);
}

void PlayCueControl::setPlayStateCode(int code)
{
    if (m_deck)
        m_deck->setPlayStateCode(code);
}

// --- Deck events ---

void PlayCueControl::onPlay(PlaybackEvents::Play*)
{
    m_playedTimer->start();
    m_playing = true;
    setPlayingOrQuickCueHeld(true);
}

void PlayCueControl::stopped()
{
    m_playedTimer->stop();
    m_playing = false;
    if (m_trackDeckControl)
        m_trackDeckControl->onStop();
    setPlayingOrQuickCueHeld(m_quickCueHeld.load(std::memory_order_acquire));
}

void PlayCueControl::onStop(PlaybackEvents::Stop*)
{
    stopped();
}

void PlayCueControl::onStopImmediately(PlaybackEvents::StopImmediately*)
{
    stopped();
}

void PlayCueControl::onTrackUnloaded(TrackDeckEvents::UnLoad*)
{
    m_playedTimer->stop();
    m_quickCueHeld.store(false, std::memory_order_release);
    m_scratching = false;
}

void PlayCueControl::onTrackLoaded(TrackDeckEvents::Load*)
{
    m_playedTimer->stop();
}

void PlayCueControl::onQuickCueStateChanged(CueEvents::StateChanged* e)
{
    // Audio thread: atomics only.
    const bool held = e->value;
    if (m_playing) {
        m_quickCueHeld.store(held, std::memory_order_release);
        setPlayingOrQuickCueHeld(true);
        return;
    }
    if (m_pausedHotCueBehaviourOn.load(std::memory_order_acquire) && !m_slipModeOn.load(std::memory_order_acquire))
        return;
    m_quickCueHeld.store(held, std::memory_order_release);
    setPlayingOrQuickCueHeld(held);
}

void PlayCueControl::onTriggeredQuickCue(CueEvents::TriggerQuickCue*)
{
    const ulvo::refptr<Property> play = m_map ? m_map->getProperty(deckPath(m_deckIndex, "Play")) : nullptr;
    if (isOn(play) || !isOn(m_pPausedHotCueBehaviour) || slipModeOn())
        return;
    setOn(play, true);
    setPlayingOrQuickCueHeld(m_playing || m_quickCueHeld.load(std::memory_order_acquire));
}

void PlayCueControl::setPlayingOrQuickCueHeld(bool value)
{
    if (m_playingOrQuickCueHeld.load(std::memory_order_acquire) != value)
        m_playingOrQuickCueHeld.store(value, std::memory_order_release);
}

void PlayCueControl::onPlayedTimerTimeout()
{
    setOn(m_pTrackWasPlayed, true);
}

// --- Song position, next and previous track ---

double PlayCueControl::beatOfSample(double sample) const
{
    if (const ulvo::refptr<BeatGrid> beats = deckBeatGrid())
        return beats->positionInSamplesToPositionInBeats(sample);
    const ulvo::refptr<BeatGrid> trackGrid = m_track ? m_track->beatGrid() : ulvo::refptr<BeatGrid>();
    return trackGrid ? trackGrid->positionInSamplesToPositionInBeats(sample) : 0.0;
}

void PlayCueControl::jumpTo(double beat, int preBufferPurpose)
{
    if (!m_deck || !std::isfinite(beat))
        return;
    if (const std::shared_ptr<BeatAudioReaderBase> reader = m_deck->beatAudioReader())
        reader->createSpecialBufferAt(beat, preBufferPurpose);
    static_cast<void>(m_deck->eventManager()->scheduleEventForAudio(std::make_unique<JumpEvents::Jump>(beat)));
}

void PlayCueControl::onSetSongPos()
{
    const double x = normalizedValue(m_pSetSongPosition);
    const ulvo::refptr<BeatGrid> beats = deckBeatGrid();
    if (!beats)
        return;
    checkAndDisableSlicerMode();
    jumpTo(beats->positionInSamplesToPositionInBeats(static_cast<double>(m_trackLengthInSamples) * x),
        kSongPositionPreBufferPurpose);
}

void PlayCueControl::onNextTrack()
{
    if (!isOn(m_pNextTrack))
        return;
    setOn(m_pNextTrack, false);
    const ulvo::refptr<TransportAutoPlay> autoPlay = m_autoPlay.lock();
    if (!autoPlay)
        return;
    const bool wasBackward = setForwardDirection();
    if (!autoPlay->currentCollectionHasOneTrack() || autoPlay->isWaitingForFileLoad(deckIndex())) {
        autoPlay->advance(deckIndex(), true, false);
        return;
    }
    jumpToBeginning();
    if (wasBackward)
        play();
}

void PlayCueControl::onPrevTrack()
{
    if (!isOn(m_pPreviousTrack))
        return;
    setOn(m_pPreviousTrack, false);
    const ulvo::refptr<TransportAutoPlay> autoPlay = m_autoPlay.lock();
    if (!autoPlay || autoPlay->isWaitingForFileLoad(deckIndex()))
        return;
    const bool intoTheTrack = stillAtTheBeginning();
    const bool wasBackward = setForwardDirection();
    if (!intoTheTrack) {
        autoPlay->advance(deckIndex(), false, false);
        return;
    }
    jumpToBeginning();
    if (wasBackward)
        play();
}

bool PlayCueControl::setForwardDirection()
{
    if (!isOn(m_pDirection))
        return false;
    pause();
    setOn(m_pDirection, false);
    return true;
}

void PlayCueControl::pause()
{
    if (isPlaying())
        setOn(m_pPlayPause, true);
}

void PlayCueControl::play()
{
    if (!isPlaying())
        setOn(m_pPlayPause, true);
}

bool PlayCueControl::stillAtTheBeginning() const
{
    const auto length = static_cast<float>(m_trackLengthInSamples);
    const auto rate = static_cast<float>(m_sampleRate);
    if (!(rate > 0.0f))
        return false;
    const float position = std::trunc(normalizedValue(m_pPlayPosition) * length);
    return length / rate > 0.5f && position / rate > 0.5f;
}

void PlayCueControl::checkAndDisableSlicerMode()
{
    const ulvo::refptr<Property> view = m_map ? m_map->findProperty(deckPath(m_deckIndex, "Pads/View")) : nullptr;
    const QString current = textOf(view);
    if (current != QLatin1String("SLICER") && current != QLatin1String("FIXED"))
        return;
    if (const auto list = translatorAs<StringListTranslator>(view.get()))
        list->setCurrentIdx(0);
}

void PlayCueControl::idle()
{
    if (!m_pauseInIdleRequested)
        return;
    processEventOnStateMachine(M::Pause {});
    m_pauseInIdleRequested = false;
}

void PlayCueControl::schedulePauseForIdleCall()
{
    m_pauseInIdleRequested = true;
}

// --- Queries ---

bool PlayCueControl::isPlaying() const
{
    return m_machine.isFlagActive<M::Machine::IsPlaying>();
}

bool PlayCueControl::isPrimed() const
{
    return m_machine.isFlagActive<M::Machine::IsPrimed>();
}

bool PlayCueControl::songLoaded() const
{
    return !m_machine.isFlagActive<M::Machine::NoTrackLoaded>();
}

bool PlayCueControl::isLoading() const
{
    if (isOn(m_pSongLoading))
        return true;
    if (!isOn(m_pLoadButtonPressed))
        return false;
    if (textOf(m_pLockPlayingDeck) == QLatin1String("On"))
        return !isPlaying();
    return true;
}

double PlayCueControl::cuePosition() const
{
    const ulvo::refptr<CueData> cues = m_track ? m_track->cueData() : ulvo::refptr<CueData>();
    return cues ? cues->mainCuePosition() : 0.0;
}

double PlayCueControl::cueBeat() const
{
    const ulvo::refptr<BeatGrid> grid = m_track ? m_track->beatGrid() : ulvo::refptr<BeatGrid>();
    return grid ? grid->positionInSamplesToPositionInBeats(cuePosition()) : 0.0;
}

// --- Machine operations: playback and jumps ---

void PlayCueControl::startPlayback(bool started)
{
    if (!started && m_deck)
        static_cast<void>(m_deck->eventManager()->scheduleEventForAudio(std::make_unique<PlaybackEvents::Play>()));
    const ulvo::refptr<DeckSyncControl> sync = deckSyncControl();
    tellSyncOfPlayChange(sync);
    // The network hears of a start here; of a stop once the deck has stopped
    // (the track deck control's onStop).
    if (sync)
        sync->tellNetworkSync();
}

void PlayCueControl::startPlaybackAndSwitchToTempoSync(bool started)
{
    // A start from the cue point beside another synced deck that plays
    // keeps only its tempo: the phase is the other deck's.
    const ulvo::refptr<DeckSyncControl> sync = deckSyncControl();
    const ulvo::refptr<SyncControl> root = sync ? sync->syncControl() : ulvo::refptr<SyncControl>();
    if (root && root->isAnyOtherSyncedDeckPlaying(deckIndex()))
        sync->switchToTempoSyncIfInBeatSync();
    startPlayback(started);
}

void PlayCueControl::stopPlayback(bool immediately)
{
    const std::shared_ptr<M::Machine> machine = m_machine.machine();
    if (machine)
        machine->setEnteringPauseState(true);
    if (m_deck) {
        if (immediately) {
            static_cast<void>(
                m_deck->eventManager()->scheduleEventForAudio(std::make_unique<PlaybackEvents::StopImmediately>()));
            setPlayStateCode(static_cast<int>(TransportPlayState::StoppedImmediately));
        } else {
            static_cast<void>(m_deck->eventManager()->scheduleEventForAudio(std::make_unique<PlaybackEvents::Stop>()));
        }
    }
    // The deck already counts as stopped here: it is entering its pause.
    tellSyncOfPlayChange(deckSyncControl());
    if (machine)
        machine->setEnteringPauseState(false);
}

ulvo::refptr<DeckSyncControl> PlayCueControl::deckSyncControl() const
{
    return m_trackDeckControl ? m_trackDeckControl->deckSyncControl() : ulvo::refptr<DeckSyncControl>();
}

void PlayCueControl::tellSyncOfPlayChange(const ulvo::refptr<DeckSyncControl>& sync)
{
    const ulvo::refptr<SyncControl> root = sync ? sync->syncControl() : ulvo::refptr<SyncControl>();
    if (!root)
        return;
    root->deckPlayChanged();
    root->propagateAnyOtherSyncedDeckPlaying();
}

void PlayCueControl::jumpToBeginning()
{
    jumpTo(beatOfSample(0.0), kSongPositionPreBufferPurpose);
}

void PlayCueControl::jumpToCuePosition(bool stutter)
{
    const double beat = cueBeat();
    // A beat-synced deck that no other synced deck plays beside anchors its
    // group's phase at the cue point.
    const ulvo::refptr<DeckSyncControl> sync = deckSyncControl();
    const ulvo::refptr<SyncControl> root = sync ? sync->syncControl() : ulvo::refptr<SyncControl>();
    if (root && sync->syncState() == DeckSyncControl::BeatOrBarSync
        && !root->isAnyOtherSyncedDeckPlaying(deckIndex())) {
        if (const ulvo::refptr<ulvo::Syncable> syncable = sync->syncable())
            syncable->requestPhaseResetTo(beat);
    }
    checkAndDisableSlicerMode();
    if (!m_deck)
        return;
    EventManager* events = m_deck->eventManager();
    if (stutter) {
        if (auto e = CueEvents::PlayStutter::create(beat))
            static_cast<void>(events->scheduleEventForAudio(std::move(e)));
    } else if (auto e = CueEvents::TriggerCue::create(beat)) {
        static_cast<void>(events->scheduleEventForAudio(std::move(e)));
    }
}

void PlayCueControl::jumpToCuePositionAndUpdateSync()
{
    updateSync();
    jumpToCuePosition(true);
}

void PlayCueControl::updateSync()
{
    // A start from the cue point: the deck leads when no master deck plays,
    // else it follows in tempo only (its phase left the master's).
    const ulvo::refptr<DeckSyncControl> sync = deckSyncControl();
    const ulvo::refptr<SyncControl> root = sync ? sync->syncControl() : ulvo::refptr<SyncControl>();
    if (!root)
        return;
    const bool other = root->isAnyOtherSyncedDeckPlaying(deckIndex());
    if ((!other && !root->globalTempoIsMaster()) || !sync->syncEnabled())
        return;
    if (sync->deckShouldBecomeMaster()) {
        sync->requestThisAsMaster();
        return;
    }
    if (other) {
        sync->disableMasterAndRequestAutoMasterIfIsMaster();
        sync->switchToTempoSyncIfInBeatSync();
    }
}

void PlayCueControl::jumpToCuePositionAndPause()
{
    stopPlayback(true);
    jumpToCuePosition(false);
    if (m_deck) {
        if (auto e = CueEvents::ReleaseCue::create(0.0))
            static_cast<void>(m_deck->eventManager()->scheduleEventForAudio(std::move(e)));
    }
    // Refused as a re-entry: the machine is processing the event that called us.
    processEventOnStateMachine(M::CueDown {});
}

void PlayCueControl::jumpToCuePositionAndPlay()
{
    jumpToCuePosition(true);
    startPlayback(false);
    updateSync();
}

void PlayCueControl::jumpToQuickCuePosition(int, double positionInBeats)
{
    checkAndDisableSlicerMode();
    if (m_deck)
        static_cast<void>(m_deck->eventManager()->scheduleEventForAudio(
            std::make_unique<CueEvents::TriggerQuickCue>(positionInBeats)));
}

void PlayCueControl::onQuickCuePressed(int index, double positionInBeats)
{
    jumpToQuickCuePosition(index, positionInBeats);
}

void PlayCueControl::quickCueUp(int, double positionInBeats)
{
    if (!m_deck)
        return;
    if (auto e = CueEvents::ReleaseQuickCue::create(positionInBeats))
        static_cast<void>(m_deck->eventManager()->scheduleEventForAudio(std::move(e)));
}

void PlayCueControl::jumpToQuickCuePositionAndPause(int index, double positionInBeats)
{
    stopPlayback(true);
    quickCueUp(index, positionInBeats);
}

void PlayCueControl::onQuickCueReleased(int index, double positionInBeats)
{
    checkAndDisableSlicerMode();
    quickCueUp(index, positionInBeats);
}

void PlayCueControl::quickCuePressed(int index, double positionInBeats)
{
    checkAndDisableSlicerMode();
    if (isPlaying())
        m_isQuickCueWhilePlaying = true;
    processEventOnStateMachine(M::QuickCueDown { index, positionInBeats });
    m_isQuickCueWhilePlaying = false;
}

void PlayCueControl::quickCueReleased(int index, double positionInBeats)
{
    checkAndDisableSlicerMode();
    if (isPlaying())
        m_isQuickCueWhilePlaying = true;
    processEventOnStateMachine(M::QuickCueUp { index, positionInBeats });
    m_isQuickCueWhilePlaying = false;
}

void PlayCueControl::cuePositionFromCurrentPosition()
{
    if (m_deck)
        static_cast<void>(m_deck->eventManager()->scheduleEventForAudio(std::make_unique<CueEvents::RequestCue>(0.0)));
}

// A synced deck that starts while no other synced deck plays leads: it
// becomes the sync master, so the decks synced after it follow its tempo.
void PlayCueControl::requestAutoMasterIfApplicable()
{
    const ulvo::refptr<DeckSyncControl> sync = deckSyncControl();
    const ulvo::refptr<SyncControl> root = sync ? sync->syncControl() : ulvo::refptr<SyncControl>();
    if (root && sync->syncEnabled() && !root->isAnyOtherSyncedDeckPlaying(deckIndex()))
        sync->requestThisAsMaster();
}

bool PlayCueControl::shallJumpToCuePositionAfterAnalysis() const
{
    if (m_scratching)
        return false;
    return textOf(m_pDefaultPlayBackPosition) == QLatin1String("Cue Position");
}

// --- Lights and buttons ---

void PlayCueControl::setAllButtonsEnabled(bool enabled)
{
    m_buttonsEnabled = enabled;
    m_lights->setAllButtonsEnabled(enabled);
}

void PlayCueControl::disableAllLEDs()
{
    m_lights->disableAllLEDs();
}

void PlayCueControl::setPlayStutterLEDEnabled(bool enabled)
{
    m_lights->setPlayStutterLEDEnabled(enabled);
}

void PlayCueControl::setPauseLEDEnabled(bool enabled)
{
    m_lights->setPauseLEDEnabled(enabled);
}

void PlayCueControl::setPlayingLEDsEnabled(bool enabled)
{
    m_lights->setPlayingLEDsEnabled(enabled);
}

void PlayCueControl::setCueLEDEnabled(bool enabled)
{
    m_lights->setCueLEDEnabled(enabled);
}

void PlayCueControl::setCueLEDFlashing(bool flashing)
{
    m_lights->setCueLEDFlashing(flashing);
}

// --- Track data, beats and scratching ---

void PlayCueControl::reachedEndOfFile()
{
    const bool wasPlaying = m_playing;
    processEventOnStateMachine(M::EndOfFile {});
    const ulvo::refptr<TransportAutoPlay> autoPlay = m_autoPlay.lock();
    if (isOn(m_pDirection)) {
        pause();
        setOn(m_pDirection, false);
        return;
    }
    if (playingOrQuickCueHeld() && autoPlay && autoPlay->isAutoPlayEnabled() && wasPlaying) {
        autoPlay->resetWaitingForFileLoad(deckIndex());
        autoPlay->advance(deckIndex(), true, true);
    }
}

void PlayCueControl::beatChanged(double beat, double tempo)
{
    m_lastBeat = beat;
    if (m_playing)
        return;
    const auto event = M::eventForStoppedPosition(m_machine.currentState(), M::isNearCuePoint(beat, cueBeat(), tempo));
    if (!event)
        return;
    if (*event == M::EventId::CloseToCue)
        processEventOnStateMachine(M::CloseToCue {});
    else if (*event == M::EventId::MovePaused)
        processEventOnStateMachine(M::MovePaused {});
}

void PlayCueControl::setScratching(bool scratching)
{
    m_scratching = scratching;
}

void PlayCueControl::reconnectTrackData(const ulvo::refptr<ITrackData>& track)
{
    QObject::disconnect(m_detectionConnection);
    if (m_track != track)
        disconnectCueData();
    m_track = track;
    if (!track)
        return;
    if (track->canBeSynchronized()) {
        onTrackDataDetectionFinished();
        return;
    }
    m_detectionConnection = QObject::connect(
        track.get(), &ITrackData::detectionFinished, m_signalContext.get(), [self = weakSelf()](double) {
            if (const ulvo::refptr<PlayCueControl> control = self.lock()) {
                QObject::disconnect(control->m_detectionConnection);
                control->onTrackDataDetectionFinished();
            }
        });
}

void PlayCueControl::disconnectCueData()
{
    QObject::disconnect(m_cueChangedConnection);
    QObject::disconnect(m_cueRemoteConnection);
}

void PlayCueControl::onTrackDataDetectionFinished()
{
    if (!m_track || !m_track->beatGrid())
        return;
    if (const ulvo::refptr<CueData> cues = m_track->cueData()) {
        if (!m_cueChangedConnection)
            m_cueChangedConnection = QObject::connect(
                cues.get(), &CueData::mainCueChanged, m_signalContext.get(), [self = weakSelf()](int sourceIndex) {
                    if (const ulvo::refptr<PlayCueControl> control = self.lock())
                        control->onCueDataChanged(sourceIndex);
                });
        if (!m_cueRemoteConnection)
            m_cueRemoteConnection
                = QObject::connect(cues.get(), &CueData::changedRemotely, m_signalContext.get(), [self = weakSelf()] {
                      if (const ulvo::refptr<PlayCueControl> control = self.lock())
                          control->onCueDataChanged(-1);
                  });
    }
    setDefaultCuePointIfNeeded();
    // From here on the deck's quantiser snaps and the loop stage steps
    // through the auto-loop sizes. The load's stack start, which clears the
    // mark, is queued before this, so the mark survives a new track.
    if (m_deck && !m_deck->eventManager()->scheduleEventForAudio(std::make_unique<BeatGridEvents::Analyzed>()))
        qCWarning(log_vantor_engine_playcuecontrol)
            << "[ Deck" << m_deckIndex + 1 << "] The analysed mark did not reach the deck";
    processEventOnStateMachine(M::AnalysisFinished {});
}

void PlayCueControl::fileLoaded(const ulvo::refptr<ITrackData>& track)
{
    setCuePositionProperty(0.0);
    processEventOnStateMachine(M::LoadTrack {});
    if (m_track) {
        if (const ulvo::refptr<TransportAutoPlay> autoPlay = m_autoPlay.lock()) {
            autoPlay->postFileLoaded(deckIndex(), m_track->path());
            qCInfo(log_vantor_engine_playcuecontrol)
                << "[ Deck" << m_deckIndex + 1 << "] Done loading:" << m_track->path();
        }
    } else {
        qCCritical(log_vantor_engine_playcuecontrol) << "A track finished loading but we are missing the track data";
    }
    if (track) {
        m_trackLengthInSamples = track->lengthInSamples();
        if (track->sampleRate() > 0.0)
            m_sampleRate = track->sampleRate();
    }
    if (track && m_track == track && track->canBeSynchronized())
        onTrackDataDetectionFinished();
}

void PlayCueControl::abortingFileLoading(const QString& path, bool advanceAutoPlay)
{
    const bool wasPlaying = playingOrQuickCueHeld();
    processEventOnStateMachine(M::UnloadTrack {});
    const ulvo::refptr<TransportAutoPlay> autoPlay = m_autoPlay.lock();
    if (!autoPlay)
        return;
    // Only the load auto play asked for is forgotten, not a newer one.
    if (autoPlay->isWaitingForFileLoad(deckIndex(), path))
        autoPlay->resetWaitingForFileLoad(deckIndex());
    if (advanceAutoPlay && autoPlay->isAutoPlayEnabled())
        autoPlay->advance(deckIndex(), true, wasPlaying);
}

void PlayCueControl::fileUnloaded()
{
    m_trackLengthInSamples = 0;
    QObject::disconnect(m_detectionConnection);
    disconnectCueData();
    m_track = nullptr;
    processEventOnStateMachine(M::UnloadTrack {});
}

ulvo::refptr<BeatGrid> PlayCueControl::deckBeatGrid() const
{
    return m_trackDeckControl ? m_trackDeckControl->beatGrid() : ulvo::refptr<BeatGrid>();
}

void PlayCueControl::onRequestedCue(CueEvents::RequestCue* e)
{
    if (!m_track || !m_track->beatGrid() || !m_track->cueData())
        return;
    const ulvo::refptr<BeatGrid> grid = deckBeatGrid();
    if (!grid || !std::isfinite(e->value))
        return;
    setCuePosition(grid->positionInBeatsToPositionInSamples(e->value), true);
    if (isPlaying() || m_scratching || !m_deck)
        return;
    if (auto trigger = CueEvents::TriggerCue::create(cueBeat()))
        static_cast<void>(m_deck->eventManager()->scheduleEventForAudio(std::move(trigger)));
}

void PlayCueControl::moveCuePointTo(double beatPosition)
{
    const ulvo::refptr<BeatGrid> grid = deckBeatGrid();
    if (grid && std::isfinite(beatPosition))
        setCuePosition(grid->positionInBeatsToPositionInSamples(beatPosition), true);
}

void PlayCueControl::setCuePosition(double samplePosition, bool setManually)
{
    if (m_track) {
        if (const ulvo::refptr<CueData> cues = m_track->cueData()) {
            cues->setMainCuePositionFromDeck(samplePosition, deckIndex());
            if (setManually)
                cues->setMainCuePositionSetManually(true);
        }
    }
    const ulvo::refptr<BeatGrid> grid = deckBeatGrid();
    if (!grid || !m_deck)
        return;
    if (auto preBuffer = TimeStretchingEvents::CreatePreBufferAt::create(
            grid->positionInSamplesToPositionInBeats(samplePosition), kCuePreBufferPurpose))
        m_deck->eventManager()->executeEventInIdle(*preBuffer);
    setCuePositionProperty(cuePosition());
}

void PlayCueControl::setCuePositionProperty(double samplePosition)
{
    if (const auto cue = translatorAs<DoubleTranslator>(m_pCuePosition.get()))
        cue->setValue(samplePosition);
}

void PlayCueControl::setDefaultCuePointIfNeeded()
{
    if (!m_track)
        return;
    const ulvo::refptr<BeatGrid> grid = m_track->beatGrid();
    if (!grid)
        return;
    const ulvo::refptr<CueData> cues = m_track->cueData();
    if (cues && (cues->mainCuePosition() == QuickCue::kNoQuickCue || !cues->mainCuePositionSetManually())) {
        const double firstDownbeat = grid->getFirstDownbeatPosition();
        setCuePosition(firstDownbeat, false);
        cues->setInitialMainCuePosition(firstDownbeat);
        cues->setMainCuePositionSetManually(false);
        return;
    }
    setCuePosition(cuePosition(), false);
}

void PlayCueControl::onCueDataChanged(int sourceIndex)
{
    const ulvo::refptr<CueData> cues = m_track ? m_track->cueData() : ulvo::refptr<CueData>();
    if (!cues)
        return;
    const double x = cues->mainCuePosition();
    if (sourceIndex != deckIndex()) {
        processEventOnStateMachine(M::NewCuePointFromOtherDeck {});
        setCuePositionProperty(x);
    } else if (x != QuickCue::kNoQuickCue) {
        setCuePosition(x, false);
    } else {
        setDefaultCuePointIfNeeded();
    }
}

void PlayCueControl::onBeatDataReset()
{
    if (!m_track)
        return;
    if (const ulvo::refptr<CueData> cues = m_track->cueData())
        cues->setMainCuePositionSetManually(false);
    setDefaultCuePointIfNeeded();
}

void PlayCueControl::setDeckSyncControl(const ulvo::refptr<DeckSyncControl>& control)
{
    m_deckSync = control;
}
