#include "BeatListPair.h"

void BeatListPair::write(std::vector<BeatInfo> beats)
{
    // The list about to be written is the one being read only when the
    // selector moved since the reader took it.
    while (m_readerBusy.load(std::memory_order_acquire)
        && m_readSelector.load(std::memory_order_acquire) != m_writeSelector.load(std::memory_order_acquire))
        std::this_thread::yield();
    if (m_writeSelector.load(std::memory_order_acquire))
        m_listA = std::move(beats);
    else
        m_listB = std::move(beats);
    m_writeSelector.store(!m_writeSelector.load(std::memory_order_relaxed), std::memory_order_release);
}

const std::vector<BeatInfo>& BeatListPair::beginRead()
{
    m_readerBusy.store(true, std::memory_order_release);
    const bool selector = m_writeSelector.load(std::memory_order_acquire);
    m_readSelector.store(selector, std::memory_order_release);
    return selector ? m_listB : m_listA;
}

void BeatListPair::endRead()
{
    m_readerBusy.store(false, std::memory_order_release);
}
