#include "playback/deck/position/stacklisteners.h"

#include "playback/deck/events/eventmanager.h"

#include <utility>

using Side = EventManager::Side;

OtherStackListener::OtherStackListener(
    EventManager* own, unsigned int deckCount, ulvo::refptr<ulvo::Irefcounted> ownOwner)
    : m_ownOwner(std::move(ownOwner))
    , m_own(own)
    , m_deckCount(deckCount)
    , m_listening(std::make_unique<std::atomic<bool>[]>(deckCount))
{
    m_own->subscribe(this, &OtherStackListener::startListeningToOtherDeck, Side::Idle);
    m_own->subscribe(this, &OtherStackListener::stopListeningToOtherDeck, Side::Idle);
    m_own->subscribe(this, &OtherStackListener::setDeckIndex, Side::Idle);
}

OtherStackListener::~OtherStackListener()
{
    m_own->unsubscribe(this, &OtherStackListener::startListeningToOtherDeck, Side::Idle);
    m_own->unsubscribe(this, &OtherStackListener::stopListeningToOtherDeck, Side::Idle);
    m_own->unsubscribe(this, &OtherStackListener::setDeckIndex, Side::Idle);
}

void OtherStackListener::startListeningToOtherDeck(StackEvents::StartListeningToOtherDeck* e)
{
    if (e->deckIndex < m_deckCount)
        m_listening[e->deckIndex].store(true, std::memory_order_relaxed);
}

void OtherStackListener::stopListeningToOtherDeck(StackEvents::StopListeningToOtherDeck* e)
{
    if (e->deckIndex < m_deckCount)
        m_listening[e->deckIndex].store(false, std::memory_order_relaxed);
}

void OtherStackListener::setDeckIndex(StackEvents::SetDeckIndex* e)
{
    m_deckIndex.store(e->deckIndex, std::memory_order_relaxed);
}

bool OtherStackListener::isListeningToOtherStack(StackEvents::DeckIndexAspect* aspect) const noexcept
{
    return aspect && aspect->deckIndex < m_deckCount && m_listening[aspect->deckIndex].load(std::memory_order_relaxed);
}

bool OtherStackListener::isLocalStack(StackEvents::DeckIndexAspect* aspect) const noexcept
{
    return aspect && aspect->deckIndex == m_deckIndex.load(std::memory_order_relaxed);
}

void OtherStackListener::registerToOtherStack(EventManager* other)
{
    registerAudioCallbackToOtherStacks(other);
    registerIdleCallbackToOtherStacks(other);
}

void OtherStackListener::unregisterFromOtherStack(EventManager* other)
{
    unregisterAudioCallbackToOtherStacks(other);
    unregisterIdleCallbackFromOtherStacks(other);
}

PlayDirectionObserver::PlayDirectionObserver(EventManager* manager)
    : m_manager(manager)
{
    m_manager->subscribe(this, &PlayDirectionObserver::playbackDirectionChangeEvent, Side::Audio);
    m_manager->subscribe(this, &PlayDirectionObserver::onScratchStart, Side::Audio);
    m_manager->subscribe(this, &PlayDirectionObserver::onScratchStop, Side::Audio);
    m_manager->subscribe(this, &PlayDirectionObserver::onScratchDirectionChange, Side::Audio);
}

PlayDirectionObserver::~PlayDirectionObserver()
{
    m_manager->unsubscribe(this, &PlayDirectionObserver::playbackDirectionChangeEvent, Side::Audio);
    m_manager->unsubscribe(this, &PlayDirectionObserver::onScratchStart, Side::Audio);
    m_manager->unsubscribe(this, &PlayDirectionObserver::onScratchStop, Side::Audio);
    m_manager->unsubscribe(this, &PlayDirectionObserver::onScratchDirectionChange, Side::Audio);
}

void PlayDirectionObserver::reset() noexcept
{
    m_direction = ulvoDj::PlayDirection::Forward;
    m_scratchDirection = ulvoDj::PlayDirection::Forward;
    m_scratching = false;
}

void PlayDirectionObserver::playbackDirectionChangeEvent(PlaybackEvents::DirectionChange* e)
{
    m_direction = e->direction;
}

void PlayDirectionObserver::onScratchStart(ScratchEvents::Start*)
{
    m_scratching = true;
}

void PlayDirectionObserver::onScratchStop(ScratchEvents::Stop*)
{
    m_scratching = false;
}

void PlayDirectionObserver::onScratchDirectionChange(ScratchEvents::DirectionChange* e)
{
    m_scratchDirection = e->value;
}
