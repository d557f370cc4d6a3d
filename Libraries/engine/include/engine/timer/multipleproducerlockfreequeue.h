#pragma once
// A queue any number of threads post to without waiting (one compare-and-swap
// per post) and one consumer empties at once, oldest first. Taking detaches
// the whole list with one exchange, so a real-time consumer can take and run
// without allocating and hand the spent nodes to another thread.
//
// Spent nodes are kept for reuse: a batch that ends gives its nodes back to
// the queue that made it (their values reset there, so captures are freed
// on that thread), and a post takes a kept node instead of allocating one.
// A post only tries the spare list: when another post holds it, it
// allocates rather than waits. A batch must not outlive its queue.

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
    // A detached run of nodes, oldest first; gives them back to its queue
    // when it ends.
    class Batch
    {
    public:
        Batch() = default;
        Batch(Batch&& other) noexcept
            : m_first(std::exchange(other.m_first, nullptr))
            , m_home(other.m_home)
        {
        }
        Batch& operator=(Batch&& other) noexcept
        {
            if (this != &other) {
                clear();
                m_first = std::exchange(other.m_first, nullptr);
                m_home = other.m_home;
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
        Batch(Node* first, MultipleProducerLockFreeQueue* home) noexcept
            : m_first(first)
            , m_home(home)
        {
        }
        void clear() noexcept
        {
            if (m_first && m_home)
                m_home->keep(std::exchange(m_first, nullptr));
            MultipleProducerLockFreeQueue::freeList(std::exchange(m_first, nullptr));
        }
        Node* m_first = nullptr;
        MultipleProducerLockFreeQueue* m_home = nullptr;
    };

    MultipleProducerLockFreeQueue() = default;
    MultipleProducerLockFreeQueue(const MultipleProducerLockFreeQueue&) = delete;
    MultipleProducerLockFreeQueue& operator=(const MultipleProducerLockFreeQueue&) = delete;
    // Frees what is left without running it.
    ~MultipleProducerLockFreeQueue()
    {
        freeList(m_head.exchange(nullptr));
        freeList(m_returned.exchange(nullptr));
        freeList(std::exchange(m_spares, nullptr));
    }

    void push(T value)
    {
        Node* node = takeSpare();
        if (node)
            node->value = std::move(value);
        else
            node = std::make_unique<Node>(Node { std::move(value), nullptr }).release();
        node->next = m_head.load(std::memory_order_relaxed);
        while (!m_head.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {
        }
    }

    // Hands a taken batch's nodes on (in any order) without allocating or
    // destroying anything; whoever takes them next runs or ends them.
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

    // Ends a batch here: its values are reset on this thread and its nodes
    // kept by this queue for its posts.
    void recycle(Batch&& batch) noexcept
    {
        Node* first = std::exchange(batch.m_first, nullptr);
        if (first)
            keep(first);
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
        return Batch(reversed, this);
    }

    bool emptyHint() const noexcept { return m_head.load(std::memory_order_relaxed) == nullptr; }

private:
    static void freeList(Node* n) noexcept
    {
        while (n)
            std::unique_ptr<Node> node(std::exchange(n, n->next));
    }

    // Resets the values and keeps the nodes as spares.
    void keep(Node* first) noexcept
    {
        Node* last = first;
        for (;;) {
            last->value = T();
            if (!last->next)
                break;
            last = last->next;
        }
        last->next = m_returned.load(std::memory_order_relaxed);
        while (!m_returned.compare_exchange_weak(
            last->next, first, std::memory_order_release, std::memory_order_relaxed)) { }
    }

    Node* takeSpare() noexcept
    {
        if (m_sparesBusy.exchange(true, std::memory_order_acquire))
            return nullptr;
        if (!m_spares)
            m_spares = m_returned.exchange(nullptr, std::memory_order_acquire);
        Node* const node = m_spares;
        if (node)
            m_spares = node->next;
        m_sparesBusy.store(false, std::memory_order_release);
        return node;
    }

    std::atomic<Node*> m_head { nullptr };
    // Nodes given back, taken whole by the post that finds the spares empty.
    std::atomic<Node*> m_returned { nullptr };
    // Under m_sparesBusy.
    Node* m_spares = nullptr;
    std::atomic<bool> m_sparesBusy { false };
};

} // namespace thread
} // namespace ulvo
