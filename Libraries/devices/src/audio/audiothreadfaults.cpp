#include "devices/linux/audiothreadfaults.h"

#include <algorithm>
#include <cstring>

namespace ulvoAudio
{

void AudioThreadFaults::note(Fault fault) noexcept
{
    m_faults.fetch_or(fault, std::memory_order_release);
}

void AudioThreadFaults::note(Fault fault, const char* text, std::size_t length) noexcept
{
    if (text && !m_ready.load(std::memory_order_acquire) && !m_writing.exchange(true, std::memory_order_acquire)) {
        if (!m_ready.load(std::memory_order_acquire)) {
            m_length = std::min(length, kMessageCapacity);
            std::memcpy(m_message, text, m_length);
            m_ready.store(true, std::memory_order_release);
        }
        m_writing.store(false, std::memory_order_release);
    }
    note(fault);
}

void AudioThreadFaults::noteUnderrun() noexcept
{
    m_underruns.fetch_add(1, std::memory_order_relaxed);
    note(kUnderrun);
}

void AudioThreadFaults::noteOverrun() noexcept
{
    m_overruns.fetch_add(1, std::memory_order_relaxed);
    note(kOverrun);
}

void AudioThreadFaults::noteClamp() noexcept
{
    m_clamps.fetch_add(1, std::memory_order_relaxed);
    note(kFramesClamped);
}

AudioThreadFaults::Report AudioThreadFaults::take()
{
    Report report;
    report.faults = m_faults.exchange(0, std::memory_order_acq_rel);
    report.underruns = m_underruns.exchange(0, std::memory_order_relaxed);
    report.overruns = m_overruns.exchange(0, std::memory_order_relaxed);
    report.clamps = m_clamps.exchange(0, std::memory_order_relaxed);
    if (m_ready.load(std::memory_order_acquire)) {
        report.message.assign(m_message, m_length);
        m_ready.store(false, std::memory_order_release);
    }
    return report;
}

bool AudioThreadFaults::streamLost() const noexcept
{
    return (m_faults.load(std::memory_order_acquire) & kStreamLost) != 0;
}

} // namespace ulvoAudio
