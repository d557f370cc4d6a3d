#pragma once
// The process-wide deferred-deletion service and its "Garbage" thread.
//
// A released object is destroyed on the "Garbage" thread once the delay has
// passed since its release (on the monotonic clock), shortened by the
// processor time the process used meanwhile; objects released together are
// destroyed together. Releasing is lock-free and makes no system call: the
// release stamps the object's link with the monotonic clock (read without a
// system call) and the collector's last sample of the process clock, pushes
// it and, under a backlog, only asks the collector to raise its priority.

#include "ulvo/refcounted.h"
#include "ulvo/thread.h"

#include <atomic>
#include <cstdint>

class QCoreApplication;

namespace ulvo
{

class GarbageCollection : public Thread
{
public:
    // Name of the application's dynamic property that carries the collector's
    // address to code linked into other modules (the QML plug-in).
    static constexpr const char* kApplicationProperty = "ulvo::GarbageCollection";
    // Backlog above which the collector runs at a raised priority.
    static constexpr int kBacklogForRaisedPriority = 101;
    static constexpr int kRaisedPriority = 5;

    explicit GarbageCollection(int delayMs);
    ~GarbageCollection() override;

    // Takes over a released object (one reference of the caller's).
    void deleteMe(const refptr<Irefcounted>& object);
    // Same, adopting one count the caller owns; allocates nothing.
    void adoptAndDelete(Irefcounted* object) noexcept;

    // Deletes every pending object; true when at least one was deleted.
    bool gcrun(bool wait);
    // Switches deferred deletion off for good and deletes what is pending.
    void disableGC();

    bool isDisabled() const noexcept { return m_disabled.load(std::memory_order_acquire); }
    // Entries queued and not yet handed back; an entry counts until the batch
    // that destroyed it has ended.
    int pendingCount() const noexcept { return m_pendingCount.load(std::memory_order_acquire); }
    int delay() const noexcept { return m_delay; }

    // Publishes this collector on the application; adopts the one published there.
    void publishOn(QCoreApplication* application) const;
    static GarbageCollection* fromApplication(const QCoreApplication* application);

    static std::atomic<GarbageCollection*> s_theGarbageCollection;

    // Processor time used by the whole process, in microseconds.
    static std::uint64_t processClockUs() noexcept;
    // The monotonic clock in nanoseconds.
    static std::int64_t monotonicNs() noexcept;

protected:
    void run() override;

private:
    void push(Irefcounted* object) noexcept;
    // Waits until the entry's delay has passed; false when a stop cut the wait short.
    bool waitForDelay(const GarbageLink& link);
    // Applies, at the start of a batch, a priority raise that releasing
    // threads asked for; the end of the batch that applied it lowers it.
    void raisePriorityWhenAsked();
    void lowerRaisedPriority();

    std::atomic<GarbageLink*> m_pendingHead { nullptr };
    std::atomic<bool> m_disabled { false };
    const int m_delay;
    std::atomic<int> m_pendingCount { 0 };
    // Set by a release that found the backlog; the collector raises and lowers
    // its own priority, so releasing threads make no system call.
    std::atomic<int> m_priorityRaised { 0 };
    std::atomic<bool> m_raisedApplied { false };
    // Process CPU time as last read by the collector. Reading the process
    // clock is a system call of about a microsecond, too slow for the release
    // path (the audio thread releases too); releases stamp this sample, which
    // is at most one collector step old.
    std::atomic<std::uint64_t> m_clockSampleUs { 0 };
};

// Releases one reference held by the collector; destroys the object when it
// was the last. `direct` is set after deferred deletion was switched off.
void finalRelease(Irefcounted* object, bool direct) noexcept;

} // namespace ulvo
