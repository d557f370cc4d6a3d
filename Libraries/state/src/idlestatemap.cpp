#include "state/idlestatemap.h"

#include "state/statelogging.h"

#include <cstring>

IdleStateMap::IdleStateMap(TranslatorFactory* factory, PipeWriterInterface* writer)
    : StateMap(factory, writer, true)
{
    captureIdleThreadId();
}

IdleStateMap::~IdleStateMap() = default;

bool IdleStateMap::fill(ChangeKind kind, Property* property, const State& state) noexcept
{
    // The slot's previous references were moved out by the consumer, so these
    // assignments only take new references and free nothing.
    const bool queued = m_changes.tryPush([&](Change& change) {
        change.kind = kind;
        change.property = ulvo::refptr<Property>(property);
        change.state = state;
    });
    if (!queued)
        m_dropped.fetch_add(1, std::memory_order_relaxed);
    return queued;
}

void IdleStateMap::processChanges()
{
    // One queue's worth a tick: every change pending at the start is applied
    // (they are ahead of any made meanwhile), and writers that keep the queue
    // filled cannot hold the idle thread here for good.
    Change change;
    for (std::uint64_t taken = 0;
         taken < kSlotCount && m_changes.tryPop([&change](Change& slot) { change = std::move(slot); }); ++taken) {
        switch (change.kind) {
        case InfoChange:
            StateMap::sendStateInfo(change.property.get(), change.state);
            break;
        case ReplaceChange:
            StateMap::sendStateReplace(change.property.get(), change.state);
            break;
        case ModifyChange:
            StateMap::sendStateModify(change.property.get(), change.state);
            break;
        }
        change = Change();
    }
}

void IdleStateMap::idle()
{
    Removal removal;
    while (m_removals.pop(removal)) {
        if (removal.longPath.empty())
            removeProperty(std::string(removal.path, removal.length));
        else
            removeProperty(removal.longPath);
        removal.longPath.clear();
    }
    processChanges();
    const std::uint64_t dropped = droppedChanges();
    if (dropped != m_droppedReported) {
        qCWarning(log_ulvo_statemap) << "Idle state map dropped" << (dropped - m_droppedReported)
                                     << "changes: more were pending than it can hold";
        m_droppedReported = dropped;
    }
    const std::uint64_t droppedRemovals = this->droppedRemovals();
    if (droppedRemovals != m_droppedRemovalsReported) {
        qCWarning(log_ulvo_statemap) << "Idle state map dropped" << (droppedRemovals - m_droppedRemovalsReported)
                                     << "removals: more were pending than it can hold";
        m_droppedRemovalsReported = droppedRemovals;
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

bool IdleStateMap::sendStateModifyIfUnchanged(Property* property, const State& basis, const State& modification)
{
    if (isIdleThread())
        return StateMap::sendStateModifyIfUnchanged(property, basis, modification);
    // Applied later on the idle thread, one after the other.
    if (property)
        fill(ModifyChange, property, modification);
    return true;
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
    const bool queued = m_removals.tryPush([&path](Removal& removal) {
        if (path.size() <= kInlinePathLength) {
            removal.length = static_cast<std::uint16_t>(path.size());
            std::memcpy(removal.path, path.data(), path.size());
        } else {
            removal.length = 0;
            removal.longPath = path;
        }
    });
    if (!queued)
        m_droppedRemovals.fetch_add(1, std::memory_order_relaxed);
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

bool MeteredIdleStateMap::sendStateModifyIfUnchanged(Property* property, const State& basis, const State& modification)
{
    if (isIdleThread() && property)
        m_meter->stateModify(property->path(), modification);
    return IdleStateMap::sendStateModifyIfUnchanged(property, basis, modification);
}

void MeteredIdleStateMap::sendStateInfo(Property* property, const State& state)
{
    if (isIdleThread() && property)
        m_meter->stateInfo(property->path(), state);
    IdleStateMap::sendStateInfo(property, state);
}
