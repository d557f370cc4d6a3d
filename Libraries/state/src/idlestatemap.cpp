#include "state/idlestatemap.h"

#include "state/statelogging.h"

IdleStateMap::IdleStateMap(TranslatorFactory* factory, PipeWriterInterface* writer)
    : StateMap(factory, writer, true)
    , m_slots(std::make_unique<std::array<ChangeSlot, kSlotCount>>())
{
    for (std::uint64_t i = 0; i < kSlotCount; ++i)
        (*m_slots)[i].sequence.store(i, std::memory_order_relaxed);
    captureIdleThreadId();
}

IdleStateMap::~IdleStateMap() = default;

bool IdleStateMap::fill(ChangeKind kind, Property* property, const State& state) noexcept
{
    // A bounded ring with one sequence number per slot: a producer claims a
    // position only when its slot is free, so a full ring fails at once and a
    // failed producer uses up no position.
    std::uint64_t position = m_enqueuePosition.load(std::memory_order_relaxed);
    ChangeSlot* slot = nullptr;
    for (;;) {
        slot = &(*m_slots)[position & (kSlotCount - 1)];
        const std::uint64_t sequence = slot->sequence.load(std::memory_order_acquire);
        const auto difference = static_cast<std::int64_t>(sequence - position);
        if (difference == 0) {
            if (m_enqueuePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                break;
        } else if (difference < 0) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            position = m_enqueuePosition.load(std::memory_order_relaxed);
        }
    }
    // The slot's previous references were moved out by the consumer, so these
    // assignments only take new references and free nothing.
    slot->kind = kind;
    slot->property = ulvo::refptr<Property>(property);
    slot->state = state;
    slot->sequence.store(position + 1, std::memory_order_release);
    return true;
}

void IdleStateMap::processChanges()
{
    for (;;) {
        ChangeSlot& slot = (*m_slots)[m_dequeuePosition & (kSlotCount - 1)];
        if (slot.sequence.load(std::memory_order_acquire) != m_dequeuePosition + 1)
            break; // nothing pending, or its producer is still writing
        const ChangeKind kind = slot.kind;
        const ulvo::refptr<Property> property = std::move(slot.property);
        const State state = std::move(slot.state);
        slot.property.reset();
        slot.state = State();
        slot.sequence.store(m_dequeuePosition + kSlotCount, std::memory_order_release);
        ++m_dequeuePosition;
        switch (kind) {
        case InfoChange:
            StateMap::sendStateInfo(property.get(), state);
            break;
        case ReplaceChange:
            StateMap::sendStateReplace(property.get(), state);
            break;
        case ModifyChange:
            StateMap::sendStateModify(property.get(), state);
            break;
        }
    }
}

void IdleStateMap::idle()
{
    std::function<void()> command;
    while (m_commands.pop(command)) {
        std::function<void()> run = std::move(command);
        command = nullptr;
        run();
    }
    processChanges();
    const std::uint64_t dropped = droppedChanges();
    if (dropped != m_droppedReported) {
        qCWarning(log_ulvo_statemap) << "Idle state map dropped" << (dropped - m_droppedReported)
                                     << "changes: more were pending than it can hold";
        m_droppedReported = dropped;
    }
}

void IdleStateMap::sendStateReplace(Property* property, const State& state)
{
    if (isIdleThread())
        StateMap::sendStateReplace(property, state);
    else if (property)
        fill(ReplaceChange, property, state);
}

void IdleStateMap::sendStateModify(Property* property, const State& modification)
{
    if (isIdleThread())
        StateMap::sendStateModify(property, modification);
    else if (property)
        fill(ModifyChange, property, modification);
}

void IdleStateMap::sendStateInfo(Property* property, const State& state)
{
    if (isIdleThread())
        StateMap::sendStateInfo(property, state);
    else if (property)
        fill(InfoChange, property, state);
}

void IdleStateMap::removeProperty(const std::string& path)
{
    if (isIdleThread()) {
        StateMap::removeProperty(path);
        return;
    }
    m_commands.push([this, path] { removeProperty(path); });
}

void IdleStateMap::sendStateDying(const std::string& path)
{
    removeProperty(path);
}

// --- metered ---------------------------------------------------------------------

MeteredIdleStateMap::MeteredIdleStateMap(TranslatorFactory* factory, PipeWriterInterface* writer)
    : IdleStateMap(factory, writer)
    , m_meter(std::make_unique<PropertyPipeMeter>(nullptr))
{
}

MeteredIdleStateMap::~MeteredIdleStateMap() = default;

void MeteredIdleStateMap::sendStateReplace(Property* property, const State& state)
{
    if (isIdleThread() && property)
        m_meter->stateReplace(property->path(), state);
    IdleStateMap::sendStateReplace(property, state);
}

void MeteredIdleStateMap::sendStateModify(Property* property, const State& modification)
{
    if (isIdleThread() && property)
        m_meter->stateModify(property->path(), modification);
    IdleStateMap::sendStateModify(property, modification);
}

void MeteredIdleStateMap::sendStateInfo(Property* property, const State& state)
{
    if (isIdleThread() && property)
        m_meter->stateInfo(property->path(), state);
    IdleStateMap::sendStateInfo(property, state);
}
