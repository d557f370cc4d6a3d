#pragma once
// A state map for a part of the process whose changes come from real-time
// threads but are applied and announced on one idle thread. Changes made off
// the idle thread wait in a bounded lock-free ring of typed slots (each slot
// owns its property and state references) until the owner calls idle() on
// the idle thread; removals wait in a bounded lock-free command queue. A
// producer never blocks and allocates nothing (a removal's path is copied
// into its slot; only paths longer than kInlinePathLength bytes allocate):
// when a queue is full the change or removal is dropped and counted.

#include "state/propertypipemeter.h"
#include "state/statemap.h"

#include "ulvo/lockfreequeue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class IdleStateMap : public StateMap
{
public:
    static constexpr std::uint64_t kSlotCount = 1024;
    static constexpr std::size_t kCommandCount = 256;
    static constexpr std::size_t kInlinePathLength = 246;

    enum ChangeKind : std::int32_t { InfoChange = 0, ReplaceChange = 1, ModifyChange = 2 };

    // The constructing thread becomes the idle thread.
    IdleStateMap(TranslatorFactory* factory, PipeWriterInterface* writer);
    ~IdleStateMap() override;

    void sendStateReplace(Property* property, const State& state) override;
    void sendStateModify(Property* property, const State& modification) override;
    bool sendStateModifyIfUnchanged(Property* property, const State& basis, const State& modification) override;
    void sendStateInfo(Property* property, const State& state) override;
    void sendStateDying(const std::string& path) override;
    void removeProperty(const std::string& path) override;
    // Only on the idle thread: elsewhere changes wait for it.
    bool storesChangesDirectly() const override { return isIdleThread(); }

    // Idle thread: runs the queued removals, then replays the pending changes.
    virtual void idle();
    // Idle thread: replays the pending changes in submission order.
    void processChanges();
    // Queues one change for the idle thread; false when it had to be dropped.
    bool fill(ChangeKind kind, Property* property, const State& state) noexcept;

    // Changes dropped because the ring was full, since construction.
    std::uint64_t droppedChanges() const noexcept { return m_dropped.load(std::memory_order_relaxed); }
    // Removals dropped because the command queue was full, since construction.
    std::uint64_t droppedRemovals() const noexcept { return m_droppedRemovals.load(std::memory_order_relaxed); }

    using StateChannel::sendStateInfo;
    using StateChannel::sendStateModify;
    using StateChannel::sendStateReplace;

private:
    struct Change {
        ChangeKind kind = InfoChange;
        ulvo::refptr<Property> property;
        State state;
    };
    // A path removal waiting for the idle thread.
    struct Removal {
        std::uint16_t length = 0;
        char path[kInlinePathLength] = {};
        std::string longPath; // only for paths that do not fit
    };

    ulvo::thread::BoundedQueue<Change> m_changes { kSlotCount };
    std::atomic<std::uint64_t> m_dropped { 0 };
    std::uint64_t m_droppedReported = 0; // idle thread only
    ulvo::thread::BoundedQueue<Removal> m_removals { kCommandCount };
    std::atomic<std::uint64_t> m_droppedRemovals { 0 };
    std::uint64_t m_droppedRemovalsReported = 0; // idle thread only
};

// The same map, counting the changes it applies on the idle thread per path.
// An owner that stores its own output (Property::storeOwnOutput) sends it as
// state info, so such outputs count as info rather than modifications; only
// the totals and rates are shown, never the counts per kind.
class MeteredIdleStateMap : public IdleStateMap
{
public:
    MeteredIdleStateMap(TranslatorFactory* factory, PipeWriterInterface* writer);
    ~MeteredIdleStateMap() override;

    void sendStateReplace(Property* property, const State& state) override;
    void sendStateModify(Property* property, const State& modification) override;
    bool sendStateModifyIfUnchanged(Property* property, const State& basis, const State& modification) override;
    void sendStateInfo(Property* property, const State& state) override;

    PropertyPipeMeter* meter() const { return m_meter.get(); }

    using StateChannel::sendStateInfo;
    using StateChannel::sendStateModify;
    using StateChannel::sendStateReplace;

private:
    const std::unique_ptr<PropertyPipeMeter> m_meter;
};
