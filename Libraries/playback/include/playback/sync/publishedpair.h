#pragma once
// Two copies of some data handed from writers (the idle thread) to one
// reader (the audio thread) that never waits. Writers change the write copy
// inside write sections (nested sections publish once, when the outermost
// closes); the reader takes the latest publication at the start of each
// reading operation with one compare-and-swap. A writer that finds its last
// publication taken flips to the other copy and copies the taken one into
// it, so it never edits the copy the reader uses.

#include <atomic>
#include <mutex>

namespace ulvo
{

template <class T> class PublishedPair
{
public:
    PublishedPair() = default;
    // Both copies start as `initial`, so a reader that comes before the
    // first publication (or while a writer holds it back) reads a whole
    // value, never an empty one.
    explicit PublishedPair(const T& initial)
        : m_data { initial, initial }
    {
    }

    class WriteSection
    {
    public:
        explicit WriteSection(PublishedPair& pair)
            : m_pair(pair)
            , m_lock(pair.m_mutex)
        {
            m_pair.open();
        }
        ~WriteSection() { m_pair.close(); }
        WriteSection(const WriteSection&) = delete;
        WriteSection& operator=(const WriteSection&) = delete;
        T& data() noexcept { return m_pair.m_data[m_pair.m_writeIndex]; }

    private:
        PublishedPair& m_pair;
        std::lock_guard<std::recursive_mutex> m_lock;
    };

    // Writers: a look at the latest written value that publishes nothing.
    template <class F> auto inspect(F&& look)
    {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const T& latest = m_data[m_writeIndex];
        return look(latest);
    }

    // Reader: takes the latest publication, then the copy to use for the
    // whole operation.
    const T& read() noexcept
    {
        // A plain load first: the compare-and-swap only when there is news.
        int expected = Published;
        if (m_state.load(std::memory_order_relaxed) == Published
            && m_state.compare_exchange_strong(expected, Acknowledged, std::memory_order_acq_rel))
            m_readIndex ^= 1;
        return m_data[m_readIndex];
    }

    // How often a publication was made (tests).
    unsigned long publications() const noexcept { return m_publications.load(std::memory_order_relaxed); }

private:
    enum State : int { Idle = 0, Published = 1, Acknowledged = 2 };

    void open()
    {
        if (m_depth == 0) {
            int expected = Published;
            if (m_state.compare_exchange_strong(expected, Idle, std::memory_order_acq_rel)) {
                // Not taken: go on in the same copy.
                m_dirty = true;
            } else if (expected == Acknowledged) {
                m_state.store(Idle, std::memory_order_release);
                m_writeIndex ^= 1;
                m_data[m_writeIndex] = m_data[m_writeIndex ^ 1];
            }
        }
        ++m_depth;
    }
    void close()
    {
        m_dirty = true;
        if (--m_depth == 0 && m_dirty) {
            m_dirty = false;
            int expected = Idle;
            if (m_state.compare_exchange_strong(expected, Published, std::memory_order_acq_rel))
                m_publications.fetch_add(1, std::memory_order_relaxed);
        }
    }

    std::recursive_mutex m_mutex;
    std::atomic<int> m_state { Idle };
    int m_depth = 0;
    bool m_dirty = false;
    T m_data[2];
    int m_readIndex = 1; // the reader's alone
    int m_writeIndex = 0; // the writers' alone
    std::atomic<unsigned long> m_publications { 0 };
};

} // namespace ulvo
