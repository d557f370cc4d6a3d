#include "ulvo/garbagecollection.h"

#include "ulvo/logging.h"
#include "ulvo/ownthreaddeleter.h"

#include <QCoreApplication>
#include <QThread>
#include <QVariant>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <typeinfo>

namespace ulvo
{

std::atomic<GarbageCollection*> GarbageCollection::s_theGarbageCollection { nullptr };

std::uint64_t GarbageCollection::processClockUs() noexcept
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

std::int64_t GarbageCollection::monotonicNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace
{

// Where the refcounted and QObject parts of an object lie, as offsets from
// its complete object. They are fixed for a dynamic type, so each type is
// looked up with dynamic_cast once and then read from a small lock-free
// table: a cross cast costs a walk of the class hierarchy with string
// compares, and every released object needs two of them.
class ReleaseKinds
{
public:
    struct Kind {
        refcounted* counted = nullptr;
        QObject* qobject = nullptr;
    };

    static Kind of(Irefcounted* object) noexcept
    {
        const void* type = &typeid(*object);
        char* complete = static_cast<char*>(dynamic_cast<void*>(object));
        const std::size_t home
            = static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(type) >> 4) * kGolden >> kShift);
        for (std::size_t probe = 0; probe < kProbes; ++probe) {
            Slot& slot = s_slots[(home + probe) & (kSlots - 1)];
            const void* held = slot.type.load(std::memory_order_acquire);
            if (held == type)
                return { at<refcounted>(complete, slot.countedOffset), at<QObject>(complete, slot.qobjectOffset) };
            if (held == &s_claimed)
                continue; // being filled by another thread: try the next slot
            if (held == nullptr) {
                const Kind kind = lookUp(object);
                if (slot.type.compare_exchange_strong(held, &s_claimed, std::memory_order_acq_rel)) {
                    slot.countedOffset = offsetOf(complete, kind.counted);
                    slot.qobjectOffset = offsetOf(complete, kind.qobject);
                    slot.type.store(type, std::memory_order_release);
                }
                return kind;
            }
        }
        return lookUp(object); // table crowded here: correct, only slower
    }

private:
    static constexpr std::size_t kSlots = 512; // a power of two
    static constexpr int kShift = 64 - 9;
    static constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;
    static constexpr std::size_t kProbes = 16;
    static constexpr std::ptrdiff_t kAbsent = PTRDIFF_MIN;

    struct Slot {
        std::atomic<const void*> type { nullptr };
        std::ptrdiff_t countedOffset = kAbsent;
        std::ptrdiff_t qobjectOffset = kAbsent;
    };

    static Kind lookUp(Irefcounted* object) noexcept
    {
        return { dynamic_cast<refcounted*>(object), dynamic_cast<QObject*>(object) };
    }
    template <class T> static std::ptrdiff_t offsetOf(char* complete, T* part) noexcept
    {
        return part ? reinterpret_cast<char*>(part) - complete : kAbsent;
    }
    template <class T> static T* at(char* complete, std::ptrdiff_t offset) noexcept
    {
        return offset == kAbsent ? nullptr : reinterpret_cast<T*>(complete + offset);
    }

    static Slot s_slots[kSlots];
    static const char s_claimed;
};

ReleaseKinds::Slot ReleaseKinds::s_slots[ReleaseKinds::kSlots];
const char ReleaseKinds::s_claimed = 0;

} // namespace

void finalRelease(Irefcounted* object, bool direct) noexcept
{
    if (object->releaseCount() != 1)
        return; // revived meanwhile: the new holders release it again

    const ReleaseKinds::Kind kind = ReleaseKinds::of(object);
    if (refcounted* counted = kind.counted)
        counted->lifeSignPointer()->kill();

    if (QObject* qobject = kind.qobject) {
        QThread* owner = qobject->thread();
        const QCoreApplication* app = QCoreApplication::instance();
        const bool ownerIsAppThread = !app || owner == app->thread();
        if (owner && owner != QThread::currentThread() && !(direct && ownerIsAppThread)) {
            // On its thread while that runs, else here once its end is over.
            deleteLaterWhileItsThreadRuns(qobject);
            return;
        }
    }
    delete object;
}

GarbageCollection::GarbageCollection(int delayMs)
    : Thread(0, -1)
    , m_delay(delayMs)
{
    m_clockSampleUs.store(processClockUs(), std::memory_order_relaxed);
    s_theGarbageCollection.store(this, std::memory_order_release);
    try {
        startThread(-2);
    } catch (...) {
        s_theGarbageCollection.store(nullptr, std::memory_order_release);
        gcrun(false);
        throw;
    }
}

GarbageCollection::~GarbageCollection()
{
    disableGC();
    GarbageCollection* self = this;
    s_theGarbageCollection.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    gcrun(false);
}

void GarbageCollection::deleteMe(const refptr<Irefcounted>& object)
{
    if (!object)
        return;
    object->addRef();
    adoptAndDelete(object.get());
}

void GarbageCollection::adoptAndDelete(Irefcounted* object) noexcept
{
    if (m_disabled.load(std::memory_order_acquire)) {
        finalRelease(object, true);
        return;
    }
    push(object);
}

void GarbageCollection::push(Irefcounted* object) noexcept
{
    GarbageLink* link = object->garbageLink();
    link->object = object;
    link->releaseClockUs = m_clockSampleUs.load(std::memory_order_relaxed);
    link->releaseTimeNs = monotonicNs();
    GarbageLink* head = m_pendingHead.load(std::memory_order_relaxed);
    do {
        link->next = head;
    } while (!m_pendingHead.compare_exchange_weak(head, link, std::memory_order_release, std::memory_order_relaxed));

    const int before = m_pendingCount.fetch_add(1, std::memory_order_acq_rel);
    if (before >= kBacklogForRaisedPriority && m_priorityRaised.load(std::memory_order_relaxed) == 0)
        m_priorityRaised.exchange(1, std::memory_order_acq_rel);
}

void GarbageCollection::raisePriorityWhenAsked()
{
    if (m_priorityRaised.load(std::memory_order_acquire) == 1 && !m_raisedApplied.exchange(true))
        setPriority(kRaisedPriority);
}

void GarbageCollection::lowerRaisedPriority()
{
    // A raise asked for after this batch began was not applied to it: the
    // backlog that asked is in the next batch, so the request stays for that one.
    if (!m_raisedApplied.exchange(false))
        return;
    m_priorityRaised.exchange(0, std::memory_order_acq_rel);
    setPriority(0);
}

bool GarbageCollection::waitForDelay(const GarbageLink& link)
{
    // The delay runs on the monotonic clock from the release, so a batch
    // released together is due together. A busy process shortens it by the
    // processor time it used since the release: after a second of it, no wait.
    const std::int64_t delayNs = static_cast<std::int64_t>(m_delay) * 1000000;
    if (monotonicNs() - link.releaseTimeNs >= delayNs)
        return true; // read the process clock (a system call) only when there is a wait at all
    const std::uint64_t now = processClockUs();
    m_clockSampleUs.store(now, std::memory_order_relaxed);
    const double used = static_cast<double>(now - link.releaseClockUs) / 1000000.0;
    const double factor = 1.0 - used;
    if (!(factor > 0))
        return true;
    const std::int64_t dueNs = link.releaseTimeNs + static_cast<std::int64_t>(factor * static_cast<double>(delayNs));
    const std::int64_t remainingNs = dueNs - monotonicNs();
    if (remainingNs <= 0)
        return true;
    const int remainingMs = static_cast<int>((remainingNs + 999999) / 1000000);
    return !sleepUnlessStopped(remainingMs);
}

bool GarbageCollection::gcrun(bool wait)
{
    GarbageLink* list = m_pendingHead.exchange(nullptr, std::memory_order_acquire);
    // Reverse so that objects are handled oldest first.
    GarbageLink* oldestFirst = nullptr;
    while (list) {
        GarbageLink* next = list->next;
        list->next = oldestFirst;
        oldestFirst = list;
        list = next;
    }
    if (oldestFirst)
        raisePriorityWhenAsked();

    int handled = 0;
    for (GarbageLink* link = oldestFirst; link;) {
        GarbageLink* next = link->next; // read before the object can be reused or freed
        if (wait && !threadShouldStop() && !waitForDelay(*link))
            wait = false; // a stop cut the wait short: the rest of the batch goes at once
        finalRelease(link->object, !wait);
        ++handled;
        link = next;
    }

    lowerRaisedPriority();
    m_pendingCount.fetch_sub(handled, std::memory_order_acq_rel);
    return handled != 0;
}

void GarbageCollection::run()
{
    if (QThread* current = QThread::currentThread())
        current->setObjectName(QStringLiteral("Garbage"));
    Thread::setCurrentThreadName("Garbage");
    while (!threadShouldStop()) {
        if (!gcrun(true)) {
            if (threadShouldStop())
                break;
            m_clockSampleUs.store(processClockUs(), std::memory_order_relaxed);
            sleepUnlessStopped(m_delay);
            m_clockSampleUs.store(processClockUs(), std::memory_order_relaxed);
        }
    }
}

void GarbageCollection::disableGC()
{
    m_disabled.store(true, std::memory_order_release);
    stopThread(-1);
    gcrun(false);
}

void GarbageCollection::publishOn(QCoreApplication* application) const
{
    if (application)
        application->setProperty(
            kApplicationProperty, QVariant::fromValue(static_cast<void*>(const_cast<GarbageCollection*>(this))));
}

GarbageCollection* GarbageCollection::fromApplication(const QCoreApplication* application)
{
    if (!application)
        return nullptr;
    return static_cast<GarbageCollection*>(application->property(kApplicationProperty).value<void*>());
}

} // namespace ulvo
