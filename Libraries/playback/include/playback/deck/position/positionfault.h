#pragma once
// A refused position on the audio thread. The refusing code stores it in a
// preallocated slot instead of throwing; the deck's render step picks it
// up, and its idle step logs the text.

#include <QString>

#include <atomic>

struct PositionFault {
    enum class Kind : int { None = 0, CurrentBeat = 1, LastSamplePosition = 2 };
    Kind kind = Kind::None;
    double value = 0.0;

    explicit operator bool() const noexcept { return kind != Kind::None; }
    // "currentBeat broken: %1" or "_lastSamplePosition broken: %1", the value
    // with 6 significant digits.
    QString text() const;
};

// One fault at a time, written by the audio thread, taken by either side.
class PositionFaultSlot
{
public:
    void raise(PositionFault::Kind kind, double value) noexcept
    {
        m_value.store(value, std::memory_order_relaxed);
        m_kind.store(static_cast<int>(kind), std::memory_order_release);
    }
    bool raised() const noexcept { return m_kind.load(std::memory_order_acquire) != 0; }
    PositionFault take() noexcept
    {
        // The kind is cleared only if it still is the one read with the value: a raise in
        // between makes the pair be read again, so a kind never goes out with another's value.
        PositionFault f;
        int kind = m_kind.load(std::memory_order_acquire);
        while (kind != 0) {
            const double value = m_value.load(std::memory_order_relaxed);
            if (m_kind.compare_exchange_weak(kind, 0, std::memory_order_acq_rel, std::memory_order_acquire)) {
                f.kind = static_cast<PositionFault::Kind>(kind);
                f.value = value;
                break;
            }
        }
        return f;
    }

private:
    std::atomic<int> m_kind { 0 };
    std::atomic<double> m_value { 0.0 };
};
