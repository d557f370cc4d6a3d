#pragma once
// The state tree of a process: the table from absolute slash paths to
// properties, and the rules by which changes reach properties, filters,
// observers and other state maps. The top-level paths in use are "/Engine",
// "/Client", "/Configuration", "/GUI", "/Host", "/Network" and "/Debug".
//
// The path table is guarded by a reader-writer lock, so any thread may look
// paths up; creation and removal happen on the idle thread. Changes through a
// property a caller holds take no lock: modifications are stored atomically
// (Property::applyModification), and deferred notifications wait in a bounded
// lock-free queue, which drops (and counts) what does not fit.

#include "state/property.h"
#include "state/statechannel.h"
#include "state/files/statedeserializer.h"
#include "state/translator.h"

#include "ulvo/lockfreequeue.h"
#include "ulvo/refcounted.h"

#include <QString>

#include <array>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

class RedirectProperty;

// One property of a batch registration (StateMap::registerProperties).
struct PropertyRegistration {
    std::string path;
    State initial;
    bool force = true;
};

class StateMap : public StateChannel
{
public:
    StateMap(TranslatorFactory* factory, PipeWriterInterface* writer, bool notifyTranslatorsOnStateChange);
    ~StateMap() override;

    // Entry points for changes from elsewhere.
    void stateReplace(const std::string& path, const State& state) override;
    void stateModify(const std::string& path, const State& modification) override;
    void stateRequest(const std::string& path, State& out) override;
    void stateInfo(const std::string& path, const State& state) override;

    // Local changes (the path through which translators set values).
    using StateChannel::sendStateInfo;
    using StateChannel::sendStateModify;
    using StateChannel::sendStateReplace;
    using StateChannel::sendStateRequest;
    virtual void sendStateReplace(Property* property, const State& state);
    virtual void sendStateModify(Property* property, const State& modification);
    // sendStateModify for a modification computed from `basis`: when the
    // property's state is no longer (a copy of) `basis`, nothing is sent or
    // stored and the answer is false, so the caller computes it again.
    virtual bool sendStateModifyIfUnchanged(Property* property, const State& basis, const State& modification);
    virtual void sendStateInfo(Property* property, const State& state);
    virtual void sendStateDying(const std::string& path);
    virtual void remoteStateInfo(const std::string& path, const State& state);
    virtual void remoteStateReplace(const std::string& path, const State& state);
    virtual void remoteStateModify(const std::string& path, const State& modification);
    virtual void removeProperty(const std::string& path);
    virtual ulvo::refptr<Property> registerProperty(const std::string& path, const State& initial, bool force);
    // registerProperty for several paths at once: the missing properties are
    // created under one lock of the table, then each in turn is requested,
    // given its state and handed to `registered` (with its index), so peers
    // and observers see what one call per path would show them. The
    // properties come back in the order asked.
    std::vector<ulvo::refptr<Property>> registerProperties(const std::vector<PropertyRegistration>& registrations,
        const std::function<void(std::size_t, const ulvo::refptr<Property>&)>& registered = {});
    // sendStateDying for several paths, under one lock of the table.
    void sendStatesDying(const std::vector<std::string>& paths);
    virtual bool parsePropertyState(const std::string& path, const State& state);
    virtual void dumpStatistics();
    // True when the map has queued the property's notification for the idle thread.
    virtual bool checkAndDeferStateChange(Property* property);
    // Whether a change sent through the map from the calling thread is
    // stored at once on it (a map that queues changes for another thread
    // answers false there).
    virtual bool storesChangesDirectly() const { return true; }

    // The property at `path`, created (untyped) when missing.
    ulvo::refptr<Property> getProperty(const std::string& path);
    // The redirect property at `path`, created when missing; null when the
    // path holds a plain property.
    ulvo::refptr<RedirectProperty> getRedirectProperty(const std::string& path);
    // The property at `path` or null; never creates.
    ulvo::refptr<Property> findProperty(const std::string& path) const;
    bool propertyExists(const std::string& path) const;
    // Grows whenever a property enters the table: who looks up paths that
    // were missing need not look again while it is unchanged.
    std::uint64_t tableVersion() const { return m_tableVersion.load(std::memory_order_acquire); }
    // A snapshot of the table's properties in path order.
    std::vector<ulvo::refptr<Property>> propertiesInPathOrder() const;
    // Iteration over the path table in path order, for the idle thread only
    // (the thread that adds and removes entries); others use the snapshot.
    using const_iterator = std::map<std::string, ulvo::refptr<Property>>::const_iterator;
    const_iterator begin() const { return m_properties.cbegin(); }
    const_iterator end() const { return m_properties.cend(); }

    void captureIdleThreadId() noexcept;
    std::thread::id idleThreadId() const noexcept { return m_idleThreadId.load(std::memory_order_acquire); }
    bool isIdleThread() const noexcept { return idleThreadId() == std::this_thread::get_id(); }

    // Tells the observers of every queued property, in queue order (idle thread).
    void sendQueuedStateChanges();
    // Deferred notifications dropped because the queue was full, since construction.
    std::uint64_t droppedStateChanges() const noexcept { return m_droppedDeferred.load(std::memory_order_relaxed); }
    static constexpr std::size_t kDeferredCapacity = 4096;
    // Tells every property's observers of its current state (after a bulk
    // restore); first, in the same pass, those of `outside`: properties
    // changed through this map that are not in its table (free-standing
    // preferences, state/preferenceset.h).
    void updateObservers(const std::vector<ulvo::refptr<Property>>& outside = {});
    // Whether updateObservers is telling the observers now (on any thread).
    bool isUpdatingObservers() const noexcept { return m_updatingObservers.load(std::memory_order_acquire) > 0; }

    // Null detaches. While one is attached notifications are suppressed.
    void setStateDeSerializer(StateDeSerializer* deserializer);
    // The same, suppressing only the calling thread's notifications: a load
    // at run time, while changes a mapping or a peer makes on its own thread
    // must still reach their observers. Null detaches.
    void setThreadStateDeSerializer(StateDeSerializer* deserializer);
    // Detaches `deserializer` if it is the one attached, keeping the loader's
    // thread as a per-thread detach does. False when another was attached.
    bool detachStateDeSerializer(const StateDeSerializer* deserializer);
    // Whether a change made on the calling thread is kept from its observers now.
    bool suppressesNotifications() const noexcept
    {
        if (!m_restoring.load(std::memory_order_acquire))
            return false;
        const std::thread::id loader = m_restoringThread.load(std::memory_order_acquire);
        return loader == std::thread::id() || loader == std::this_thread::get_id();
    }
    bool hasStateDeSerializer() const noexcept { return m_restoring.load(std::memory_order_acquire); }
    // The thread of the last load that kept only its own notifications back;
    // none after a load for every thread.
    std::thread::id restoringThread() const noexcept { return m_restoringThread.load(std::memory_order_acquire); }
    // The attached deserializer, or null.
    ulvo::refptr<StateDeSerializer> stateDeSerializer() const;
    // The attached deserializer where it serves the calling thread (one set
    // for all threads, or the calling thread's own), else null.
    ulvo::refptr<StateDeSerializer> stateDeSerializerOfThisThread() const;
    void setUseRemoteFilter(bool use) noexcept { m_useRemoteFilter.store(use, std::memory_order_relaxed); }
    bool notifyTranslatorsOnStateChange() const noexcept { return m_notifyTranslatorsOnStateChange; }
    void sendStateRequest(Property* property);
    State createInitialState(int stateType);
    TranslatorFactory* translatorFactory() const noexcept { return m_factory.get(); }

    // Gives the property at `target` (created when missing) a copy of the
    // whole state at `source` (type, value, range, texts), telling its
    // observers. False, and nothing created, when `source` holds no property.
    bool cloneState(const std::string& source, const std::string& target);
    // The same between two properties held already, wherever they are (or
    // are no longer) in a map. False when either is null.
    static bool cloneState(const Property* source, Property* target);

    // Copies the node states below `source` (as listed by its "/children"
    // property) to the same names below `target`, skipping `excluded` names
    // and their subtrees.
    void cloneStateHierarchy(
        const std::string& source, const std::string& target, const std::set<std::string>& excluded);

    // Writes one line per property (path, type, JSON of its state) to `fileName`.
    void dumpPropertyMap(const QString& fileName);

    // Answers about this map's contents that their asker computes once and
    // keeps for the map's lifetime (the configuration's name tests): 0 until
    // computed, then whatever the asker stores. Any thread.
    static constexpr std::size_t kKeptAnswers = 8;
    std::atomic<int>& keptAnswer(std::size_t slot) noexcept
    {
        assert(slot < kKeptAnswers);
        return m_keptAnswers[slot];
    }

protected:
    // Appends a deferred notification of `property` to the queue; any thread,
    // never blocks. A full queue drops it and counts.
    void queueStateChange(Property* property);

private:
    bool restoreFromDeSerializer(const std::string& path, const State& state);
    // The second half of registerProperty: a stored value or `initial`.
    void giveInitialState(Property& property, const State& initial, bool force);
    // The local part of sendStateModify, with an optional basis.
    bool modifyLocally(Property* property, const State& modification, const State* basis);

    mutable std::shared_mutex m_tableLock;
    std::map<std::string, ulvo::refptr<Property>> m_properties;
    // Hash index over the table's keys (views into its nodes) for fast lookups.
    std::unordered_map<std::string_view, Property*> m_index;
    std::atomic<std::uint64_t> m_tableVersion { 0 };
    const ulvo::refptr<TranslatorFactory> m_factory;

    ulvo::thread::BoundedQueue<ulvo::refptr<Property>> m_deferred { kDeferredCapacity };
    std::atomic<std::uint64_t> m_droppedDeferred { 0 };
    std::atomic<int> m_updatingObservers { 0 };
    std::uint64_t m_droppedDeferredReported = 0; // idle thread only

    std::atomic<std::thread::id> m_idleThreadId {};

    mutable std::mutex m_deserializerLock;
    ulvo::refptr<StateDeSerializer> m_deserializer;
    std::atomic<bool> m_restoring { false };
    // The thread whose notifications are suppressed; none for every thread.
    std::atomic<std::thread::id> m_restoringThread {};

    std::atomic<bool> m_useRemoteFilter { true };
    const bool m_notifyTranslatorsOnStateChange;
    std::array<std::atomic<int>, kKeptAnswers> m_keptAnswers {};
};
