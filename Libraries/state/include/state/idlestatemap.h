#pragma once
// A state map for a part of the process whose changes come from real-time
// threads but are applied and announced on one idle thread. Changes made off
// the idle thread wait in a bounded lock-free ring of typed slots (each slot
// owns its property and state references) until the owner calls idle() on
// the idle thread; removals wait in a command queue. A producer never blocks:
// when the ring is full the change is dropped and counted.

#include "state/propertypipemeter.h"
#include "state/statemap.h"

#include "ulvo/lockfreequeue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class IdleStateMap : public StateMap
{
public:
    static constexpr std::uint64_t kSlotCount = 1024;

    enum ChangeKind : std::int32_t { InfoChange = 0, ReplaceChange = 1, ModifyChange = 2 };

    // The constructing thread becomes the idle thread.
    IdleStateMap(TranslatorFactory* factory, PipeWriterInterface* writer);
    ~IdleStateMap() override;

    void sendStateReplace(Property* property, const State& state) override;
    void sendStateModify(Property* property, const State& modification) override;
    void sendStateInfo(Property* property, const State& state) override;
    void sendStateDying(const std::string& path) override;
    void removeProperty(const std::string& path) override;

    // Idle thread: runs the queued removals, then replays the pending changes.
    virtual void idle();
    // Idle thread: replays the pending changes in submission order.
    void processChanges();
    // Queues one change for the idle thread; false when it had to be dropped.
    bool fill(ChangeKind kind, Property* property, const State& state) noexcept;

    // Changes dropped because the ring was full, since construction.
    std::uint64_t droppedChanges() const noexcept { return m_dropped.load(std::memory_order_relaxed); }

    using StateChannel::sendStateInfo;
    using StateChannel::sendStateModify;
    using StateChannel::sendStateReplace;

private:
    struct ChangeSlot {
        std::atomic<std::uint64_t> sequence { 0 };
        ChangeKind kind = InfoChange;
        ulvo::refptr<Property> property;
        State state;
    };

    std::unique_ptr<std::array<ChangeSlot, kSlotCount>> m_slots;
    alignas(64) std::atomic<std::uint64_t> m_enqueuePosition { 0 };
    alignas(64) std::uint64_t m_dequeuePosition = 0; // idle thread only
    std::atomic<std::uint64_t> m_dropped { 0 };
    std::uint64_t m_droppedReported = 0; // idle thread only
    ulvo::thread::MultipleProducerLockFreeSingleConsumerQueue<std::function<void()>> m_commands;
};

// The same map, counting the changes it applies on the idle thread per path.
class MeteredIdleStateMap : public IdleStateMap
{
public:
    MeteredIdleStateMap(TranslatorFactory* factory, PipeWriterInterface* writer);
    ~MeteredIdleStateMap() override;

    void sendStateReplace(Property* property, const State& state) override;
    void sendStateModify(Property* property, const State& modification) override;
    void sendStateInfo(Property* property, const State& state) override;

    PropertyPipeMeter* meter() const { return m_meter.get(); }

    using StateChannel::sendStateInfo;
    using StateChannel::sendStateModify;
    using StateChannel::sendStateReplace;

private:
    const std::unique_ptr<PropertyPipeMeter> m_meter;
};
