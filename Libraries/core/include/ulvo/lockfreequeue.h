#pragma once
// Queues whose consumer never takes a lock.
//
// MultipleProducerLockFreeSingleConsumerQueue: a singly linked list with a
// head (oldest node not yet freed), a consumer position (last node taken) and
// a tail (last node added). Producers are serialised by a mutex and free the
// nodes the consumer has passed; the one consumer only follows links and
// moves values out, so it never waits for a producer.

#include <atomic>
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

} // namespace thread
} // namespace ulvo
