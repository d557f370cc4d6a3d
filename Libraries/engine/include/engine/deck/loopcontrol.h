#pragma once
// The manual loop of a track deck: loop in and out (plain and smart),
// reloop and exit, halve, double, shift and delete, and the published loop
// status and button availability, all under "/Engine/Deck%1/Track/". It owns
// the deck's saved loops and auto loops. It never changes the loop itself:
// presses become loop events for the deck's loop stage, and the loop that
// comes back is mirrored into the properties and the two sub-controls.
//
// Threads: everything on the idle (main) thread. A press made on another
// thread is posted there; onLoopActiveChangedEvent (audio thread) only
// stores a flag.

#include "engine/loops/loopowner.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/loopregion.h"
#include "playback/deck/position/playdirection.h"
#include "playback/deck/position/stacklisteners.h"

#include "library/track/itrackdata.h"
#include "state/property.h"

#include "ulvo/refcounted.h"

#include <atomic>
#include <functional>
#include <memory>

class AutoLoopControl;
class DeckTypeChecker;
class EnginePreferences;
class Event;
class LoopRegionsControl;
class RefcountedStateNode;
class StateMap;
class TrackDeck;
class TrackDeckControl;
namespace loopsupport
{
struct Change;
}

class LoopControl : public ulvo::refcounted, public LoopOwner, public OtherStackListener, public Property::Observer
{
public:
    // The pre-buffer purpose of a new loop start (LoopOwner has the jump's).
    static constexpr int kLoopStartPreBufferPurpose = 12;

    // The loop-out mode, cue to loop in and the auto loop sizes follow `preferences`.
    LoopControl(RefcountedStateNode* node, StateMap* map, const EnginePreferences& preferences, unsigned int deckIndex,
        ulvo::refptr<TrackDeck> deck);
    ~LoopControl() override;
    LoopControl(const LoopControl&) = delete;
    LoopControl& operator=(const LoopControl&) = delete;

    // Property::Observer: the buttons, the pad view and the cue position.
    void stateChanged(Property* property) override;

    // OtherStackListener: grid updates of decks that hold the same track.
    void registerIdleCallbackToOtherStacks(EventManager* manager) override;
    void unregisterIdleCallbackFromOtherStacks(EventManager* manager) override;

    ulvo::refptr<LoopRegionsControl> loopRegionsControl() const;
    ulvo::refptr<AutoLoopControl> autoLoopControl() const;
    ulvo::refptr<TrackDeckControl> trackDeckControl() const;
    ulvo::refptr<TrackDeck> trackDeck() const { return m_deck; }
    unsigned int deckIndexOfControl() const noexcept { return m_deckIndex; }

    // --- Commands (schedule loop events; none waits) ---
    // False, with a warning and nothing sent, for a point that is not finite.
    bool createLoop(double loopIn, double loopOut, bool jump) override;
    void createAutoLoop(int index, bool fromStart) override;
    void changeLoopLength(int index, bool fromStart) override;
    void prepareLoopLengthChangeJump(int index, bool fromStart);
    void disableCurrentLoop() override;
    void deleteLoop() override;
    void dropLoopIn() override;
    void dropLoopOut() override;
    void onLoopEnable();
    void onHalveLoop();
    void onDoubleLoop();

    // --- Queries ---
    const ulvoDj::LoopRegion& currentLoop() const noexcept override { return m_currentLoop; }
    double loopIn() const noexcept override { return m_currentLoop.start(); }
    double loopOut() const noexcept override { return m_currentLoop.end(); }
    bool loopActive() const noexcept override { return m_currentLoop.active(); }
    bool loopStartSet() const noexcept override;
    bool loopEndSet() const noexcept override;
    ulvoDj::PlayDirection direction() const noexcept override { return m_direction; }
    double currentBeat() const noexcept { return m_currentBeat; }
    double cueBeat() const noexcept { return m_cueBeat; }
    bool loopInPending() const noexcept { return m_loopInPending; }
    bool songAnalyzed() const noexcept { return m_songAnalyzed; }
    bool isCurrentBeatBeforeLoopStart() const noexcept override;
    double beatAfterHalveLoop() const noexcept override;
    bool loopInSyncRelevantMode() const;
    bool loopLengthFitsToSyncMode(double length) const;
    bool currenLoopFitsToSyncMode() const;
    // Whether the deck's loop lets it take part in sync.
    bool canBeSynchronized() const;
    bool isBeatNearTrackEnd(double beat) const;
    ulvo::refptr<ITrackData> trackData() const { return m_track; }
    OtherStackListener* otherStackListener() noexcept { return this; }
    // Property writes made by the status refreshes (tools and benchmarks).
    long propertyWrites() const noexcept { return m_propertyWrites; }

    // --- Lifecycle and status (idle thread, from the track deck control) ---
    void fileLoaded(const ulvo::refptr<ITrackData>& track);
    void fileUnloaded();
    void prepareExit();
    void setSongAnalyzed(bool analyzed);
    void updateAvailability();
    void updateAvailability(double previousBeat, double beat);
    void updateFromLoopRegion(const ulvoDj::LoopRegion& region);
    void updateLoopProperties();
    void updateLoopEnableStatus();
    void updateLoopInOutStatus(double beat);
    void updateLoopOperationsStatus();
    void updateLoopProgressStatus();
    void updateSubControls(const ulvoDj::LoopRegion& region);
    void setAllButtonsEnabled(bool enabled);
    void padViewStateChanged();

    // --- Deck events (idle side unless noted) ---
    void onEnableEvent(LoopEvents::Enable* e);
    void onEnableClosestEvent(LoopEvents::EnableClosest* e);
    void onDisableEvent(LoopEvents::Disable* e);
    void onDeleteEvent(LoopEvents::Delete* e);
    void onDeleteLoopOutEvent(LoopEvents::DeleteLoopOut* e);
    void onReloopEvent(LoopEvents::Reloop* e);
    void onAutoLoopCreatedEvent(LoopEvents::CreateAutoLoop* e);
    void onLoopCreatedAtEvent(LoopEvents::CreateLoopAt* e);
    void onSetLoopInEvent(LoopEvents::SetLoopIn* e);
    void onSetLoopOutEvent(LoopEvents::SetLoopOut* e);
    void onHalveLoopEvent(LoopEvents::HalveLoop* e);
    void onDoubleLoopEvent(LoopEvents::DoubleLoop* e);
    void onShiftLeftEvent(LoopEvents::ShiftLeft* e);
    void onShiftRightEvent(LoopEvents::ShiftRight* e);
    void onChangeLengthEvent(LoopEvents::ChangeAutoLoopLength* e);
    void onBeatChanged(StackEvents::BeatChanged* e);
    void onDirectionChanged(PlaybackEvents::DirectionChange* e);
    void onBeatGridUpdated(BeatGridEvents::BeatGridUpdated* e);
    void onHalveAutoLoopEvent(LoopEvents::HalveAutoLoop* e);
    void onDoubleAutoLoopEvent(LoopEvents::DoubleAutoLoop* e);
    void onHalveLoopDeferredEvent(LoopEvents::HalveLoopDeferred* e);
    void onHalveAutoLoopDeferredEvent(LoopEvents::HalveAutoLoopDeferred* e);
    void onChangeAutoLoopLengthDeferred(LoopEvents::ChangeAutoLoopLengthDeferred* e);
    // Audio thread: stores the flag only.
    void onLoopActiveChangedEvent(LoopEvents::ActiveChangedEvent* e);

    // Hands an event to the deck's audio side; false when it was refused.
    bool schedule(std::unique_ptr<Event> event) const override;
    void createPreBuffer(double beat, int purpose) const override;
    // Through the deck's track deck control; dropped without one.
    void callOnMainThread(std::function<void()> call) override;

private:
    void registerProperties(RefcountedStateNode* node, const EnginePreferences& preferences);
    void subscribeEvents();
    void unsubscribeEvents();
    void handleChange(Property* property, const loopsupport::Change& change);
    void onLoopInPressed();
    void onLoopOutPressed();
    void processCuePointToCurrentLoopStart();
    void updateCueBeat();
    void afterAutoLoopChange(const ulvoDj::LoopRegion& region);
    template <class Handler> void forEachSubscription(Handler&& handler);

    // Status writes that count (benchmarks compare them).
    void setDoubleIfChanged(const ulvo::refptr<Property>& property, double value);
    void setEditableIfChanged(const ulvo::refptr<Property>& property, bool on);
    void setEditableAlways(const ulvo::refptr<Property>& property, bool on);
    void setOnIfChanged(const ulvo::refptr<Property>& property, bool on);

    StateMap* const m_map;
    const unsigned int m_deckIndex;
    const ulvo::refptr<TrackDeck> m_deck;
    ulvo::weakptr<TrackDeckControl> m_trackDeckControl;
    ulvo::refptr<DeckTypeChecker> m_deckTypeChecker;
    ulvo::refptr<ITrackData> m_track;

    bool m_loopInPending = false;
    ulvoDj::LoopRegion m_currentLoop;
    ulvoDj::PlayDirection m_direction = ulvoDj::PlayDirection::Forward;
    double m_currentBeat = 0.0;
    std::atomic<bool> m_engineLoopActive { false };
    double m_cueBeat = 0.0;
    bool m_songAnalyzed = false;
    bool m_constructed = false;
    long m_propertyWrites = 0;

    ulvo::refptr<Property> m_pLoopEnableState;
    ulvo::refptr<Property> m_pLoopEnable;
    ulvo::refptr<Property> m_pReloop;
    ulvo::refptr<Property> m_pLoopIn;
    ulvo::refptr<Property> m_pLoopInState;
    ulvo::refptr<Property> m_pLoopOut;
    ulvo::refptr<Property> m_pDeleteLoopIn;
    ulvo::refptr<Property> m_pHalveLoop;
    ulvo::refptr<Property> m_pDoubleLoop;
    ulvo::refptr<Property> m_pShiftLoopLeft;
    ulvo::refptr<Property> m_pShiftLoopRight;
    ulvo::refptr<Property> m_pCurrentLoopStatus;
    ulvo::refptr<Property> m_pCurrentLoopInPosition;
    ulvo::refptr<Property> m_pCurrentLoopOutPosition;
    ulvo::refptr<Property> m_pCurrentLoopSizeInBeats;
    ulvo::refptr<Property> m_pLoopProgress;
    ulvo::refptr<Property> m_pPadView;
    ulvo::refptr<Property> m_pCuePosition;
    ulvo::refptr<Property> m_pLoopOutMode;
    ulvo::refptr<Property> m_pCueToLoopIn;

    ulvo::refptr<LoopRegionsControl> m_loopRegions;
    ulvo::refptr<AutoLoopControl> m_autoLoop;
};
