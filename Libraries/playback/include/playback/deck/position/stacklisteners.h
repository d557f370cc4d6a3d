#pragma once
// Two pieces deck-engine objects embed to follow events:
//  - OtherStackListener: which other decks' stacks an object also listens
//    to, and its own deck index, both kept from idle-side stack events; the
//    embedding class does the registering in the four virtual operations.
//  - PlayDirectionObserver: the deck's playing direction, and the scratch
//    direction while the deck is scratched (audio side only).

#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/playdirection.h"

#include "ulvo/refcounted.h"

#include <atomic>
#include <memory>

class EventManager;

class OtherStackListener
{
public:
    // `ownOwner`, when given, is what owns `own` (the deck of a control that
    // embeds this): it is held until the listener has left `own`, so that the
    // manager outlives the listener's unsubscribes and those of the class
    // embedding it. A stage of the deck's own stack passes none.
    OtherStackListener(EventManager* own, unsigned int deckCount, ulvo::refptr<ulvo::Irefcounted> ownOwner = nullptr);
    OtherStackListener(const OtherStackListener&) = delete;
    OtherStackListener& operator=(const OtherStackListener&) = delete;
    virtual ~OtherStackListener();

    virtual void registerAudioCallbackToOtherStacks(EventManager*) { }
    virtual void unregisterAudioCallbackToOtherStacks(EventManager*) { }
    virtual void registerIdleCallbackToOtherStacks(EventManager*) { }
    virtual void unregisterIdleCallbackFromOtherStacks(EventManager*) { }

    void startListeningToOtherDeck(StackEvents::StartListeningToOtherDeck* e);
    void stopListeningToOtherDeck(StackEvents::StopListeningToOtherDeck* e);
    void setDeckIndex(StackEvents::SetDeckIndex* e);

    bool isListeningToOtherStack(StackEvents::DeckIndexAspect* aspect) const noexcept;
    bool isLocalStack(StackEvents::DeckIndexAspect* aspect) const noexcept;

    void registerToOtherStack(EventManager* other);
    void unregisterFromOtherStack(EventManager* other);

    unsigned int deckIndex() const noexcept { return m_deckIndex.load(std::memory_order_relaxed); }

private:
    const ulvo::refptr<ulvo::Irefcounted> m_ownOwner;
    EventManager* const m_own;
    const unsigned int m_deckCount;
    // One flag a deck; written on the idle thread, read where events are filtered.
    std::unique_ptr<std::atomic<bool>[]> m_listening;
    std::atomic<unsigned int> m_deckIndex { static_cast<unsigned int>(-1) };
};

// Owned by its stage outright, so that it goes with the stage and before
// the stack's event manager (a deferred release would outlive it).
class PlayDirectionObserver
{
public:
    explicit PlayDirectionObserver(EventManager* manager);
    ~PlayDirectionObserver();
    PlayDirectionObserver(const PlayDirectionObserver&) = delete;
    PlayDirectionObserver& operator=(const PlayDirectionObserver&) = delete;

    ulvoDj::PlayDirection direction() const noexcept { return m_direction; }
    ulvoDj::PlayDirection scratchAwareDirection() const noexcept
    {
        return m_scratching ? m_scratchDirection : m_direction;
    }
    void reset() noexcept;

    void playbackDirectionChangeEvent(PlaybackEvents::DirectionChange* e);
    void onScratchStart(ScratchEvents::Start*);
    void onScratchStop(ScratchEvents::Stop*);
    void onScratchDirectionChange(ScratchEvents::DirectionChange* e);

private:
    EventManager* const m_manager;
    ulvoDj::PlayDirection m_direction = ulvoDj::PlayDirection::Forward;
    ulvoDj::PlayDirection m_scratchDirection = ulvoDj::PlayDirection::Forward;
    bool m_scratching = false;
};
