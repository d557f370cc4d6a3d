#pragma once
// A queue any number of threads post to without locking (one compare-and-swap
// per post) and one consumer empties at once, oldest first. Posting allocates
// the node; taking detaches the whole list with one exchange, so a real-time
// consumer can take and run without allocating and hand the spent nodes to
// another thread to free.

#include <atomic>
#include <memory>
#include <utility>

namespace ulvo
{
namespace thread
{

template <class T> class MultipleProducerLockFreeQueue
{
    struct Node {
        T value;
        Node* next = nullptr;
    };

public:
    // A detached run of nodes, oldest first; frees them when it ends.
    class Batch
    {
    public:
        Batch() = default;
        explicit Batch(Node* first) noexcept
            : m_first(first)
        {
        }
        Batch(Batch&& other) noexcept
            : m_first(std::exchange(other.m_first, nullptr))
        {
        }
        Batch& operator=(Batch&& other) noexcept
        {
            if (this != &other) {
                clear();
                m_first = std::exchange(other.m_first, nullptr);
            }
            return *this;
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        ~Batch() { clear(); }

        bool empty() const noexcept { return m_first == nullptr; }
        template <class F> void forEach(F&& f)
        {
            for (Node* n = m_first; n; n = n->next)
                f(n->value);
        }

    private:
        friend class MultipleProducerLockFreeQueue;
        void clear() noexcept
        {
            while (m_first)
                std::unique_ptr<Node> node(std::exchange(m_first, m_first->next));
        }
        Node* m_first = nullptr;
    };

    MultipleProducerLockFreeQueue() = default;
    MultipleProducerLockFreeQueue(const MultipleProducerLockFreeQueue&) = delete;
    MultipleProducerLockFreeQueue& operator=(const MultipleProducerLockFreeQueue&) = delete;
    // Frees what is left without running it.
    ~MultipleProducerLockFreeQueue() { Batch(m_head.exchange(nullptr)); }

    void push(T value)
    {
        Node* node = std::make_unique<Node>(Node { std::move(value), nullptr }).release();
        node->next = m_head.load(std::memory_order_relaxed);
        while (!m_head.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {
        }
    }

    // Hands back a taken batch's nodes (in any order) without allocating;
    // whoever takes them next frees them.
    void pushBatch(Batch&& batch) noexcept
    {
        Node* first = std::exchange(batch.m_first, nullptr);
        if (!first)
            return;
        Node* last = first;
        while (last->next)
            last = last->next;
        last->next = m_head.load(std::memory_order_relaxed);
        while (!m_head.compare_exchange_weak(last->next, first, std::memory_order_release, std::memory_order_relaxed)) {
        }
    }

    // Detaches everything posted so far, oldest first (single consumer).
    Batch takeAll() noexcept
    {
        Node* n = m_head.exchange(nullptr, std::memory_order_acquire);
        Node* reversed = nullptr;
        while (n) {
            Node* const next = n->next;
            n->next = reversed;
            reversed = n;
            n = next;
        }
        return Batch(reversed);
    }

    bool emptyHint() const noexcept { return m_head.load(std::memory_order_relaxed) == nullptr; }

private:
    std::atomic<Node*> m_head { nullptr };
};

} // namespace thread
} // namespace ulvo
