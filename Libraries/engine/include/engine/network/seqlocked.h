#pragma once
// A value one thread replaces whole while others read it without waiting:
// a sequence counter around words kept as relaxed atomics, so a reader gets
// the previous or the new value, never a mixture. One writer at a time.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace NetworkService
{

template <class T> class SeqLocked
{
    static_assert(std::is_trivially_copyable_v<T>, "a seqlocked value is copied as words");
    static constexpr std::size_t kWords = (sizeof(T) + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);

public:
    // A reader retries at most this often while the writer keeps writing.
    static constexpr int kMaxAttempts = 64;

    SeqLocked() noexcept { store(T {}); }
    explicit SeqLocked(const T& value) noexcept { store(value); }
    SeqLocked(const SeqLocked&) = delete;
    SeqLocked& operator=(const SeqLocked&) = delete;

    void store(const T& value) noexcept
    {
        std::uint64_t words[kWords] = {};
        std::memcpy(words, &value, sizeof(T));
        const std::uint64_t sequence = m_sequence.load(std::memory_order_relaxed);
        m_sequence.store(sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (std::size_t i = 0; i < kWords; ++i)
            m_words[i].store(words[i], std::memory_order_relaxed);
        m_sequence.store(sequence + 2, std::memory_order_release);
    }

    // False (and `out` untouched) when every attempt met a write.
    [[nodiscard]] bool tryLoad(T& out) const noexcept
    {
        for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
            const std::uint64_t before = m_sequence.load(std::memory_order_acquire);
            if (before & 1u)
                continue;
            std::uint64_t words[kWords];
            for (std::size_t i = 0; i < kWords; ++i)
                words[i] = m_words[i].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (m_sequence.load(std::memory_order_relaxed) == before) {
                std::memcpy(&out, words, sizeof(T));
                return true;
            }
        }
        return false;
    }

    // The value, or a default one when the writer never let go.
    T load() const noexcept
    {
        T value {};
        if (!tryLoad(value))
            return T {};
        return value;
    }

    // Changes with every store: a reader can tell that something new came.
    std::uint64_t version() const noexcept { return m_sequence.load(std::memory_order_acquire); }

private:
    std::atomic<std::uint64_t> m_sequence { 0 };
    std::atomic<std::uint64_t> m_words[kWords] {};
};

// Time stamps from peers combined as two's complement, wrapping instead of
// overflowing; in-range results are the plain sums.
constexpr std::int64_t wrappingAdd(std::int64_t a, std::int64_t b) noexcept
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrappingSub(std::int64_t a, std::int64_t b) noexcept
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

} // namespace NetworkService
