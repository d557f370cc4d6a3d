#pragma once
// Queues whose consumer never takes a lock.
//
// BoundedQueue: any number of producers and one consumer, no locks at all.
// Each slot carries a sequence number; a producer claims a position only when
// its slot is free, so a full queue fails at once (the caller drops and
// counts) and a failed producer uses up nothing. The slots are allocated once
// at construction; values are moved in and out, so a slot's old value is
// already empty when the next producer fills it.
//
// MultipleProducerLockFreeSingleConsumerQueue: a singly linked list with a
// head (oldest node not yet freed), a consumer position (last node taken) and
// a tail (last node added). Producers are serialised by a mutex and free the
// nodes the consumer has passed; the one consumer only follows links and
// moves values out, so it never waits for a producer.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace ulvo
{
namespace thread
{

template <class T> class LockFreeQueue
{
public:
    virtual ~LockFreeQueue() = default;
    // Any thread.
    virtual void push(T value) = 0;
    // The consumer thread only: moves the oldest value into `out`; false when
    // nothing (complete) is waiting.
    virtual bool pop(T& out) = 0;
};

template <class T> class MultipleProducerLockFreeSingleConsumerQueue final : public LockFreeQueue<T>
{
public:
    MultipleProducerLockFreeSingleConsumerQueue()
        : m_head(new Node)
        , m_consumer(m_head)
        , m_tail(m_head)
    {
    }
    ~MultipleProducerLockFreeSingleConsumerQueue() override
    {
        // Values still queued are destroyed, not handed out.
        Node* node = m_head;
        while (node) {
            Node* next = node->next.load(std::memory_order_relaxed);
            delete node;
            node = next;
        }
    }
    MultipleProducerLockFreeSingleConsumerQueue(const MultipleProducerLockFreeSingleConsumerQueue&) = delete;
    MultipleProducerLockFreeSingleConsumerQueue& operator=(const MultipleProducerLockFreeSingleConsumerQueue&) = delete;

    void push(T value) override
    {
        Node* node = new Node;
        node->value = std::move(value);
        std::lock_guard<std::mutex> guard(m_producerLock);
        Node* previous = m_tail.exchange(node, std::memory_order_acq_rel);
        previous->next.store(node, std::memory_order_release);
        const Node* consumed = m_consumer.load(std::memory_order_acquire);
        while (m_head != consumed) {
            Node* next = m_head->next.load(std::memory_order_relaxed);
            delete m_head;
            m_head = next;
        }
    }

    bool pop(T& out) override
    {
        Node* current = m_consumer.load(std::memory_order_relaxed);
        Node* next = current->next.load(std::memory_order_acquire);
        if (!next)
            return false; // empty, or a producer is between its two steps
        out = std::move(next->value);
        m_consumer.store(next, std::memory_order_release);
        return true;
    }

    // True when the consumer has taken everything linked so far.
    bool empty() const { return m_consumer.load(std::memory_order_acquire) == m_tail.load(std::memory_order_acquire); }

private:
    struct Node {
        T value {};
        std::atomic<Node*> next { nullptr };
    };

    std::mutex m_producerLock;
    Node* m_head; // guarded by m_producerLock
    std::atomic<Node*> m_consumer;
    std::atomic<Node*> m_tail;
};

template <class T> class BoundedQueue
{
public:
    // `capacity` is rounded up to a power of two.
    explicit BoundedQueue(std::size_t capacity)
        : m_mask(roundUp(capacity) - 1)
        , m_slots(std::make_unique<Slot[]>(m_mask + 1))
    {
        for (std::size_t i = 0; i <= m_mask; ++i)
            m_slots[i].sequence.store(i, std::memory_order_relaxed);
    }
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    std::size_t capacity() const noexcept { return m_mask + 1; }

    // Any thread: `fill(T&)` writes the value into a claimed slot; false
    // (and `fill` not called) when the queue is full.
    template <class Fill> bool tryPush(Fill&& fill)
    {
        std::uint64_t position = m_enqueue.load(std::memory_order_relaxed);
        Slot* slot = nullptr;
        for (;;) {
            slot = &m_slots[position & m_mask];
            const std::uint64_t sequence = slot->sequence.load(std::memory_order_acquire);
            const auto difference = static_cast<std::int64_t>(sequence - position);
            if (difference == 0) {
                if (m_enqueue.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                    break;
            } else if (difference < 0) {
                return false;
            } else {
                position = m_enqueue.load(std::memory_order_relaxed);
            }
        }
        fill(slot->value);
        slot->sequence.store(position + 1, std::memory_order_release);
        return true;
    }
    bool push(T value)
    {
        return tryPush([&value](T& slot) { slot = std::move(value); });
    }

    // The consumer thread only: `take(T&)` moves the oldest complete value
    // out; false when none is waiting (or its producer is still writing).
    template <class Take> bool tryPop(Take&& take)
    {
        Slot& slot = m_slots[m_dequeue & m_mask];
        if (slot.sequence.load(std::memory_order_acquire) != m_dequeue + 1)
            return false;
        take(slot.value);
        slot.sequence.store(m_dequeue + m_mask + 1, std::memory_order_release);
        ++m_dequeue;
        return true;
    }
    bool pop(T& out)
    {
        return tryPop([&out](T& slot) { out = std::move(slot); });
    }

private:
    struct Slot {
        std::atomic<std::uint64_t> sequence { 0 };
        T value {};
    };

    static std::size_t roundUp(std::size_t capacity) noexcept
    {
        std::size_t size = 1;
        while (size < capacity)
            size <<= 1;
        return size;
    }

    const std::size_t m_mask;
    const std::unique_ptr<Slot[]> m_slots;
    alignas(64) std::atomic<std::uint64_t> m_enqueue { 0 };
    alignas(64) std::uint64_t m_dequeue = 0; // consumer only
};

} // namespace thread
} // namespace ulvo
