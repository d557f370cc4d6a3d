#pragma once
// What a host tells the parts of its patches when they ask it for data
// ("dfvl" the default note velocity, "auqu" the record quantise, "mgrv" the
// master groove, "acnt" the accents): a few small answers by id, each at most
// kMaxBytes, that the host sets and the parts read through getData.
//
// Threads. One writer (the host's idle thread) sets answers; any thread reads
// them, the audio thread included, without waiting, allocating or locking.
// Each answer keeps three copies and a reader is handed the newest complete
// one: a copy is written again only two settings later, long after a reader
// took its bytes (readers copy what they need at once).

#include <array>
#include <atomic>
#include <cstdint>

class ZqHostAnswers
{
public:
    static constexpr int kMaxAnswers = 8;
    static constexpr long kMaxBytes = 64;

    // Writer: the answer for `id` (`size` bytes); null or 0 bytes takes it
    // away. False (nothing changed) above kMaxBytes or with every place taken.
    bool set(long id, const void* data, long size) noexcept;
    // Any thread: the answer for `id` and its size, or null with size 0.
    const char* get(long id, long& size) const noexcept;
    // Writer: whether `id` answers exactly these bytes.
    bool holds(long id, const void* data, long size) const noexcept;

private:
    struct Copy {
        std::array<char, kMaxBytes> bytes {};
        long size = 0;
    };
    struct Answer {
        std::atomic<long> id { 0 };
        std::array<Copy, 3> copies {};
        // The copy readers take (0..2), -1 for no answer.
        std::atomic<int> current { -1 };
    };
    Answer* find(long id) noexcept;
    const Answer* find(long id) const noexcept;

    std::array<Answer, kMaxAnswers> m_answers {};
};
