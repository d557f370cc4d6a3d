#include "soundengine/framework/zqobserverchain.h"

#include "soundengine/framework/zqlog.h"

namespace
{

constexpr int kMute = static_cast<int>(qkFourCC("mute"));
constexpr int kSolo = static_cast<int>(qkFourCC("solo"));

} // namespace

ZqObserverChain::ZqObserverChain(qkDSP* dsp)
    : m_dsp(dsp)
    , m_slotCount(static_cast<int>((dsp ? dsp->getNumParameters(true) : 0) + 2))
    , m_pendingValues(new std::atomic<float>[static_cast<size_t>(m_slotCount)])
{
    for (int i = 0; i < m_slotCount; ++i)
        m_pendingValues[i].store(-1.0f, std::memory_order_relaxed);
}

ZqObserverChain::~ZqObserverChain()
{
    Link* link = m_links.exchange(nullptr, std::memory_order_acq_rel);
    while (link) {
        Link* next = link->next;
        delete link;
        link = next;
    }
}

void ZqObserverChain::addObserver(qkObserver* observer)
{
    if (!observer)
        return;
    const bool immediate = observer->acceptsImmediateNotify();
    for (Link* link = m_links.load(std::memory_order_acquire); link; link = link->next) {
        qkObserver* expected = nullptr;
        if (link->observer.load(std::memory_order_relaxed) != nullptr)
            continue;
        link->immediate.store(immediate, std::memory_order_relaxed);
        if (link->observer.compare_exchange_strong(expected, observer, std::memory_order_acq_rel))
            return;
    }
    auto* link = new Link;
    link->immediate.store(immediate, std::memory_order_relaxed);
    link->observer.store(observer, std::memory_order_relaxed);
    Link* head = m_links.load(std::memory_order_relaxed);
    do {
        link->next = head;
    } while (!m_links.compare_exchange_weak(head, link, std::memory_order_release, std::memory_order_relaxed));
}

void ZqObserverChain::delObserver(qkObserver* observer)
{
    for (Link* link = m_links.load(std::memory_order_acquire); link; link = link->next) {
        qkObserver* expected = observer;
        link->observer.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
}

bool ZqObserverChain::hasObserver(const qkObserver* observer) const
{
    for (Link* link = m_links.load(std::memory_order_acquire); link; link = link->next) {
        if (link->observer.load(std::memory_order_acquire) == observer)
            return true;
    }
    return false;
}

int ZqObserverChain::slotOf(int index) const noexcept
{
    int slot = index;
    if (index >= kMute)
        slot = index == kMute ? m_slotCount - 2 : m_slotCount - 1;
    return slot >= 0 && slot < m_slotCount ? slot : -1;
}

int ZqObserverChain::idOfSlot(int slot, int slotCount) noexcept
{
    if (slot == slotCount - 2)
        return kMute;
    if (slot == slotCount - 1)
        return kSolo;
    return slot;
}

void ZqObserverChain::notify(qkDSP* dsp, int code, int index, float value, const void* data, int size)
{
    Link* first = m_links.load(std::memory_order_acquire);
    if (!first)
        return;
    bool deferred = false;
    if (code == kParameterSet && dsp == m_dsp && !ZqIdleThread::isCurrent()) {
        const int slot = slotOf(index);
        if (slot >= 0) {
            m_pendingValues[slot].store(value, std::memory_order_release);
            m_pending.store(true, std::memory_order_release);
            deferred = true;
        }
    }
    for (Link* link = first; link; link = link->next) {
        qkObserver* observer = link->observer.load(std::memory_order_acquire);
        if (!observer || (deferred && !link->immediate.load(std::memory_order_relaxed)))
            continue;
        observer->notify(dsp, code, index, value, data, size);
    }
}

void ZqObserverChain::idle()
{
    Link* first = m_links.load(std::memory_order_acquire);
    if (!first || !m_pending.exchange(false, std::memory_order_acq_rel))
        return;
    for (int slot = 0; slot < m_slotCount; ++slot) {
        const float value = m_pendingValues[slot].exchange(-1.0f, std::memory_order_acq_rel);
        if (!(value >= 0.0f))
            continue;
        for (Link* link = first; link; link = link->next) {
            qkObserver* observer = link->observer.load(std::memory_order_acquire);
            if (observer && !link->immediate.load(std::memory_order_relaxed))
                observer->notify(m_dsp, kParameterSet, idOfSlot(slot, m_slotCount), value, nullptr, 0);
        }
    }
}

bool ZqObserverChain::acceptsImmediateNotify() const
{
    return false;
}
