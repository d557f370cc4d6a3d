#pragma once
// One entry of the state tree: a typed value at an absolute slash path. The
// value lives in the property's translator; around it the property keeps
// observers (told after a change), filters (which may refuse a change) and a
// small metadata state of its own (filter counts, user assignability).
//
// Readers take no lock: the translator reference, the observer and filter
// lists and the metadata are published whole (read-copy-update) and read with
// a few atomic operations, so a change or a read on a real-time thread never
// waits for a writer. Writers (registering observers and filters, metadata
// changes, a new translator) copy, change and publish under the property's
// re-entrant spin lock, then an observer's or filter's own leaf lock; they
// run off real-time threads and never while observers or filters run.
//
// Modifications are atomic: the new state is stored only over the state it
// was computed from, and computed again when another change came in between.

#include "state/spinlock.h"
#include "state/statechannel.h"
#include "state/state.h"

#include "ulvo/atomicrefptr.h"
#include "ulvo/refcounted.h"

#include <QVariant>

#include <atomic>
#include <string>
#include <type_traits>
#include <vector>

class StateMap;
class Translator;
class TranslatorFactory;

class Property : public ulvo::refcounted
{
public:
    class Observer : public virtual ulvo::Irefcounted
    {
    public:
        Observer() = default;
        // Removes itself from every property it is registered with.
        ~Observer() override;
        Observer(const Observer&) = delete;
        Observer& operator=(const Observer&) = delete;

        virtual void translatorChanged(Property*, Translator*) { }
        virtual void stateChanged(Property*) { }

        // The properties this observer is registered with, in registration order.
        std::vector<ulvo::refptr<Property>> observedProperties() const;

    private:
        friend class Property;
        mutable BackoffSpinLock m_propertiesLock;
        std::vector<ulvo::refptr<Property>> m_properties;
    };

    class Filter : public ulvo::refcounted
    {
    public:
        Filter() = default;
        ~Filter() override;

        // True lets the change through. `type` is Replace or Modify.
        virtual bool checkStateOperation(StateChannel::MessageType type, const State& state) = 0;
        // Removes the filter from its property, if it still has one.
        virtual void unregister();
        virtual void registered(Property* property);

        // The property the filter is registered with (null when none or gone).
        ulvo::refptr<Property> property() const;

    private:
        mutable BackoffSpinLock m_lock;
        ulvo::weakptr<Property> m_property;
    };

    Property(std::string path, TranslatorFactory* factory, StateMap* map);
    ~Property() override;

    virtual ulvo::refptr<Translator> translator() const;
    // Whether `translator` is the property's own translator now. For a
    // caller that holds a translator it took and reads it while it is still
    // current. A redirect answers false: its translator is its target's.
    virtual bool holdsTranslator(const Translator* translator) const noexcept
    {
        return translator && m_translator.peek() == translator;
    }
    virtual int stateType() const;
    virtual const std::string& path() const { return m_path; }
    virtual bool replace(const State& state, bool sendInfo);
    virtual bool modify(const State& modification, bool sendInfo);
    virtual void set(const State& state, bool notify);
    virtual void notifyStateChange();
    virtual void setNotifyInIdle(bool notifyInIdle);
    virtual void notifyTranslatorChange();
    virtual void notify(const State& state, int previousType);

    bool notifyInIdle() const noexcept { return m_notifyInIdle.load(std::memory_order_relaxed); }

    void addObserver(Observer* observer);
    void removeObserver(Observer* observer);
    void addFilter(Filter* filter);
    void removeFilter(Filter* filter);

    State state() const;
    // The state, read from `held` (a translator the caller took before and
    // keeps) while the property still holds it, without taking the
    // property's translator again; otherwise as state() reads it.
    State stateThrough(const Translator* held) const;
    bool filter(StateChannel::MessageType type, const State& state);

    enum class ModifyOutcome { Applied, Refused, Stale, Dropped };
    // Stores the state that `modification` makes of the current one, computed
    // on the current state and stored only over it, again from the newer state
    // when another change came in between. With `basis`, gives up as Stale
    // instead once the current state is no longer (a copy of) it. With
    // `filterResult`, the filters judge each new state as a replace (Refused).
    // Without a translator nothing happens (Dropped). Tells nobody: the caller
    // announces and notifies (notifyStored) what was stored into `stored`.
    ModifyOutcome applyModification(
        const State& modification, const State* basis, bool filterResult, State* stored = nullptr);
    // Tells the observers of a state just stored, now or (when the map defers
    // them) later on the idle thread.
    void notifyStored();
    // The same with the map already taken (may be null) and, when the caller
    // holds it, the translator.
    void notifyStored(StateMap* map, Translator* held);
    // For a property only its owner writes (a computed output): stores the
    // state `next(translator, current)` makes of the current one, computed
    // again from the newer state when another store came in between, then
    // tells the peers (as state info) and the observers as after a replace.
    // No modification goes through the map, which makes it cheaper than an
    // ordinary change. `held`, while the property still holds it, is used
    // without taking the property's translator again: the caller must keep
    // `held` alive (a reference of its own) for the whole call, since the
    // observers and `held`'s own signals run inside it and may replace the
    // property's translator. False, storing nothing, without a translator of
    // its own (a redirect), when `next` answers an empty state or another
    // type, when filters are on the property (they judge the ordinary
    // modification), without a map, or when the map would not store a change
    // from this thread at once: the owner then sends the ordinary change
    // instead.
    template <class Next> bool storeOwnOutput(Translator* held, Next&& next)
    {
        using Computation = std::remove_reference_t<Next>;
        return storeOwnOutput(
            held,
            [](void* context, Translator& translator, const State& current) {
                return (*static_cast<Computation*>(context))(translator, current);
            },
            const_cast<void*>(static_cast<const void*>(&next)));
    }
    Translator* createTranslator(int stateType);
    void processMetaDataModify(const State& modification);
    State metaData() const;

    void incRemoteUsage() noexcept { m_remoteUsage.fetch_add(1, std::memory_order_relaxed); }
    void decRemoteUsage() noexcept { m_remoteUsage.fetch_sub(1, std::memory_order_relaxed); }
    int remoteUsageCount() const noexcept { return m_remoteUsage.load(std::memory_order_relaxed); }

    bool hasFilter() const;
    bool hasLocalFilter() const;
    bool hasRemoteFilter() const;
    void setIsUserAssignable(bool asInput, bool asOutput);
    bool isUserAssignableAsInput() const;
    bool isUserAssignableAsOutput() const;

    // The map that created the property, while it exists.
    ulvo::refptr<StateMap> stateMap() const { return m_map.lock(); }

    // The text of the translator at `path`; invalid when there is none. Never creates the path.
    static QVariant getQVariant(StateMap* map, const std::string& path);

protected:
    // The observers still alive, in registration order (copied under the lock).
    std::vector<ulvo::refptr<Observer>> liveObservers() const;
    // The observers' part of notifyStateChange: no check of the map, no
    // translator told.
    void notifyObservers();

private:
    struct ObserverEntry {
        ulvo::weakptr<Observer> observer;
        // Compared; used to reach the observer only while its life sign is promoted.
        const Observer* identity;
    };
    // The entry's observer while it is alive (a strong reference), else null.
    static ulvo::refptr<Observer> lockObserver(const ObserverEntry& entry) noexcept;
    struct FilterEntry {
        ulvo::weakptr<Filter> filter;
        const Filter* identity;
    };
    // An immutable list, published whole and replaced by an edited copy.
    template <class Entry> struct EntryList : ulvo::refcounted {
        std::vector<Entry> entries;
    };
    using ObserverList = EntryList<ObserverEntry>;
    using FilterList = EntryList<FilterEntry>;

    // A new state computed from `current`, with a context the caller gives.
    using StateComputation = State (*)(void* context, Translator& translator, const State& current);
    bool storeOwnOutput(Translator* held, StateComputation compute, void* context);
    // Stores the state `compute` makes of the translator's current one over
    // that state, again from the newer state when another change came in
    // between (see applyModification for `basis` and `filterResult`). With
    // `keepType`, an empty state or one of another type stores nothing
    // (Dropped); without, it is stored the ordinary way with a new translator.
    ModifyOutcome storeComputed(Translator& translator, StateComputation compute, void* context, const State* basis,
        bool filterResult, bool keepType, State* stored);
    // Tells peers and observers of an output its owner stored through `translator`.
    void publishOwnOutput(StateMap* map, Translator& translator, const State& stored);
    // notifyStateChange with the map already taken (may be null) and, when
    // the caller holds it, the translator.
    void tellObservers(StateMap* map, Translator* held = nullptr);
    // Stores `translator` (may be null) in place of the current one.
    void swapTranslator(Translator* translator);
    // Gives `state` to the translator (a new one when the type changed, whose
    // observers are told of it); tells nobody of the state. `current` is the
    // translator the caller took (used while it is still the property's own,
    // may be null) and ends as the one that took the state.
    void store(const State& state, int previousType, ulvo::refptr<Translator>& current);
    // store, then notifyStored with the translator that took the state.
    void storeAndNotify(const State& state, int previousType, ulvo::refptr<Translator>& current);
    std::int32_t metaInt(std::int32_t offset) const;
    std::uint8_t metaByte(std::int32_t offset) const;
    // Replaces the metadata by a copy that `edit` changed (under the lock).
    template <class Edit> bool editMetaData(Edit edit);
    void addToLocalFilterCount(std::int32_t delta);
    // Publishes a copy of `list` with `entry` appended; false (and nothing
    // published) when a live entry for the same object is there (under the lock).
    template <class Entry, class Expired>
    static bool publishAppended(ulvo::AtomicRefptr<EntryList<Entry>>& list, Entry entry, Expired expired);
    // Drops the observer's entries without touching its own list.
    void detachObserver(const Observer* observer);
    // Publishes a copy of the observer list without the first entry that
    // `matches`, or with every matching entry gone (under the lock).
    template <class Matches> void removeObserverEntries(Matches matches, bool all);

    const ulvo::weakptr<StateMap> m_map;
    ulvo::AtomicRefptr<FilterList> m_filters;
    ulvo::AtomicRefptr<ObserverList> m_observers;
    const ulvo::refptr<TranslatorFactory> m_factory;
    ulvo::AtomicRefptr<Translator> m_translator;
    const std::string m_path;
    std::atomic<std::int32_t> m_remoteUsage { 0 };
    mutable ReentrantSpinLock m_lock; // writers only
    std::atomic<bool> m_notifyInIdle { false };
    AtomicState m_metaData;
};
