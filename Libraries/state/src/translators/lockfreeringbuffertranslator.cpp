#include "state/translators/lockfreeringbuffertranslator.h"

#include "state/translators/externalcontrollertranslator.h"
#include "state/statelogging.h"

#include <algorithm>
#include <mutex>
#include <utility>

LockFreeRingBufferTranslator::LockFreeRingBufferTranslator(Property* property)
    : Translator(property)
{
}

LockFreeRingBufferTranslator::LockFreeRingBufferTranslator()
    : Translator()
{
}

State LockFreeRingBufferTranslator::createInitialState(std::size_t capacity)
{
    const std::uint64_t bytes = capacity;
    return State(kStateType, &bytes, kSize);
}

void LockFreeRingBufferTranslator::stateStored(const State& state)
{
    {
        std::lock_guard<BackoffSpinLock> guard(m_ringLock);
        // The same state again (a modification keeps it): the ring stays.
        if (state.data() && state.data() == m_ringState.data())
            return;
    }
    std::uint64_t capacity = 0;
    if (state.type() != kStateType || state.size() != kSize || !state.read(0, capacity)) {
        logTranslatorWrongType("LockFreeRingBuffer");
        capacity = 0;
    }
    if (capacity > kMaxCapacity) {
        qCWarning(log_ulvo_statemap_translator)
            << "LockFreeRingBuffer: capacity" << capacity << "limited to" << kMaxCapacity;
        capacity = kMaxCapacity;
    }
    // Made outside the lock: the producer takes it for each block.
    ulvo::refptr<LockFreeRingBuffer> ring(new LockFreeRingBuffer(static_cast<std::size_t>(capacity)));
    State previousState = state;
    {
        std::lock_guard<BackoffSpinLock> guard(m_ringLock);
        m_ring.swap(ring);
        std::swap(m_ringState, previousState);
    }
    // The previous ring goes here; whoever still uses it keeps it alive.
}

ulvo::refptr<LockFreeRingBuffer> LockFreeRingBufferTranslator::buffer() const
{
    std::lock_guard<BackoffSpinLock> guard(m_ringLock);
    return m_ring;
}

void LockFreeRingBufferTranslator::signalObservers()
{
    sendStateModify(State(State::kEmptyType, 0));
}

State LockFreeRingBufferTranslator::modifyState(const State& current, const State&)
{
    emit changed();
    return current;
}

void LockFreeRingBufferTranslator::toJson(QJsonObject&, State)
{
    qCWarning(log_ulvo_statemap_translator) << "LockFreeRingBufferTranslator::toJson()  was not implemented properly";
}

void LockFreeRingBufferTranslator::fromJson(QJsonObject)
{
    qCWarning(log_ulvo_statemap_translator) << "LockFreeRingBufferTranslator::fromJson()  was not implemented properly";
}
