#pragma once
// What an audio thread notes for the main thread, since it may neither log
// nor allocate: fault flags, counters and the first message text (copied into
// a fixed buffer). The main thread takes the report in its idle work and logs
// it there.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ulvoAudio
{

class AudioThreadFaults
{
public:
    enum Fault : unsigned {
        kStreamLost = 1u << 0,
        kPriorityRefused = 1u << 1,
        kFramesClamped = 1u << 2,
        kUnderrun = 1u << 3,
        kOverrun = 1u << 4,
        kWarning = 1u << 5,
    };

    struct Report {
        unsigned faults = 0;
        std::uint64_t underruns = 0;
        std::uint64_t overruns = 0;
        std::uint64_t clamps = 0;
        // The first message noted since the last report; may be empty.
        std::string message;

        bool empty() const { return faults == 0; }
    };

    static constexpr std::size_t kMessageCapacity = 256;

    // Any thread; never allocates, locks or logs.
    void note(Fault fault) noexcept;
    // Keeps `length` bytes of `text` (cut to the capacity) when no message
    // waits yet.
    void note(Fault fault, const char* text, std::size_t length) noexcept;
    void noteUnderrun() noexcept;
    void noteOverrun() noexcept;
    void noteClamp() noexcept;

    // Main thread: what was noted since the last call, which starts afresh.
    Report take();
    // Whether the stream-lost flag is set (without taking it).
    bool streamLost() const noexcept;

private:
    std::atomic<unsigned> m_faults { 0 };
    std::atomic<std::uint64_t> m_underruns { 0 };
    std::atomic<std::uint64_t> m_overruns { 0 };
    std::atomic<std::uint64_t> m_clamps { 0 };
    // The writer owns the buffer while `m_writing` is set; `m_ready`
    // publishes it to the reader, who clears it when done.
    std::atomic<bool> m_writing { false };
    std::atomic<bool> m_ready { false };
    std::size_t m_length = 0;
    char m_message[kMessageCapacity] = {};
};

} // namespace ulvoAudio
