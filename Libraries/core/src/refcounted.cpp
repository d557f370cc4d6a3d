#include "ulvo/refcounted.h"

#include "ulvo/garbagecollection.h"

#include <thread>

namespace ulvo
{

// --- LifeSign ----------------------------------------------------------------

refcounted* LifeSign::promote() noexcept
{
    // Sequentially consistent with kill(): either kill() sees this promoter and
    // waits, or this promoter sees the cleared pointer.
    m_promoters.fetch_add(1, std::memory_order_seq_cst);
    refcounted* result = nullptr;
    if (m_alive.load(std::memory_order_seq_cst) != 0) {
        refcounted* object = m_object.load(std::memory_order_seq_cst);
        if (object && object->tryAddRefFromNonZero())
            result = object;
    }
    m_promoters.fetch_sub(1, std::memory_order_release);
    return result;
}

void LifeSign::kill() noexcept
{
    m_alive.store(0, std::memory_order_seq_cst);
    m_object.store(nullptr, std::memory_order_seq_cst);
    while (m_promoters.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

void LifeSign::markDead() noexcept
{
    int expected = 1;
    m_alive.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

void LifeSign::revive() noexcept
{
    if (m_alive.load(std::memory_order_relaxed) != 0)
        return;
    int expected = 0;
    m_alive.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
}

void intrusive_ptr_add_ref(LifeSign* sign) noexcept
{
    sign->m_count.fetch_add(1, std::memory_order_relaxed);
}

void intrusive_ptr_release(LifeSign* sign) noexcept
{
    if (sign->m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete sign;
}

// --- refcounted --------------------------------------------------------------

refcounted::refcounted()
    : m_lifeSign(new LifeSign(this))
{
    intrusive_ptr_add_ref(m_lifeSign);
    debugCreation(false);
}

refcounted::~refcounted()
{
    m_lifeSign->kill();
    debugDestruction();
    intrusive_ptr_release(m_lifeSign);
}

void refcounted::addRef() noexcept
{
    m_refCount.fetch_add(1, std::memory_order_relaxed);
}

void refcounted::releaseNow() noexcept
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_lifeSign->kill();
        delete static_cast<Irefcounted*>(this);
    }
}

int refcounted::addRefCount() noexcept
{
    return m_refCount.fetch_add(1, std::memory_order_relaxed);
}

int refcounted::releaseCount() noexcept
{
    return m_refCount.fetch_sub(1, std::memory_order_acq_rel);
}

refptr<LifeSign> refcounted::lifeSign() noexcept
{
    return refptr<LifeSign>(m_lifeSign);
}

bool refcounted::tryAddRefFromNonZero() noexcept
{
    int count = m_refCount.load(std::memory_order_relaxed);
    while (count > 0) {
        if (m_refCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

// --- reference functions -----------------------------------------------------

void intrusive_ptr_add_ref(refcounted* p) noexcept
{
    p->addRef();
    // A new strong reference revives an object whose life sign went dead but
    // which has not been destroyed yet.
    p->lifeSignPointer()->revive();
}

void intrusive_ptr_release(refcounted* p) noexcept
{
    if (p->releaseCount() == 1) {
        p->lifeSignPointer()->markDead();
        p->addRef(); // the collector's entry owns this count
        handOverToCollector(p);
    }
}

void intrusive_ptr_add_ref(Irefcounted* p) noexcept
{
    p->addRef();
}

void intrusive_ptr_release(Irefcounted* p) noexcept
{
    // The life sign stays alive until the collector's final release, so weak
    // references can still be promoted while the object is pending.
    if (p->releaseCount() == 1) {
        p->addRef();
        handOverToCollector(p);
    }
}

void handOverToCollector(Irefcounted* object) noexcept
{
    GarbageCollection* collector = GarbageCollection::s_theGarbageCollection.load(std::memory_order_acquire);
    if (collector)
        collector->adoptAndDelete(object);
    else
        finalRelease(object, true);
}

} // namespace ulvo
