#include "state/property.h"

#include "state/statelogging.h"
#include "state/statemap.h"
#include "state/translator.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

namespace
{

// Filter counts come from peers too: they saturate rather than overflow.
std::int32_t saturatingAdd(std::int32_t count, std::int32_t delta)
{
    const std::int64_t sum = static_cast<std::int64_t>(count) + delta;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Adds to a count kept in the metadata bytes.
void addToCount(char* field, std::int32_t delta)
{
    std::int32_t count = 0;
    std::memcpy(&count, field, 4);
    count = saturatingAdd(count, delta);
    std::memcpy(field, &count, 4);
}

State filterCountModification(std::int32_t delta)
{
    return State(State::kFilterCountModifyType, &delta, 4);
}

} // namespace

// --- Observer ------------------------------------------------------------------

Property::Observer::~Observer()
{
    std::vector<ulvo::refptr<Property>> properties;
    {
        std::lock_guard<BackoffSpinLock> guard(m_propertiesLock);
        properties.swap(m_properties);
    }
    for (const ulvo::refptr<Property>& property : properties)
        property->detachObserver(this);
}

std::vector<ulvo::refptr<Property>> Property::Observer::observedProperties() const
{
    std::lock_guard<BackoffSpinLock> guard(m_propertiesLock);
    return m_properties;
}

// --- Filter --------------------------------------------------------------------

Property::Filter::~Filter() = default;

void Property::Filter::unregister()
{
    ulvo::refptr<Property> owner;
    {
        std::lock_guard<BackoffSpinLock> guard(m_lock);
        owner = m_property.lock();
        m_property.reset();
    }
    if (owner)
        owner->removeFilter(this);
}

void Property::Filter::registered(Property* property)
{
    std::lock_guard<BackoffSpinLock> guard(m_lock);
    m_property = property;
}

ulvo::refptr<Property> Property::Filter::property() const
{
    std::lock_guard<BackoffSpinLock> guard(m_lock);
    return m_property.lock();
}

// --- Property ------------------------------------------------------------------

Property::Property(std::string path, TranslatorFactory* factory, StateMap* map)
    : m_map(map)
    , m_factory(factory)
    , m_path(std::move(path))
    , m_metaData(State(State::kMetaDataStateType, nullptr, State::kMetaDataSize))
{
}

Property::~Property() = default;

ulvo::refptr<Translator> Property::translator() const
{
    return m_translator.load();
}

int Property::stateType() const
{
    const ulvo::refptr<Translator> current = translator();
    return current ? current->stateType() : State::kEmptyType;
}

State Property::state() const
{
    const ulvo::refptr<Translator> current = translator();
    return current ? current->propertyState() : State();
}

State Property::stateThrough(const Translator* held) const
{
    return holdsTranslator(held) ? held->propertyState() : state();
}

void Property::swapTranslator(Translator* translator)
{
    // The old translator is released here, after no reader can still be
    // taking a reference to it.
    m_translator.exchange(ulvo::refptr<Translator>(translator));
}

bool Property::replace(const State& state, bool sendInfo)
{
    const int previousType = stateType();
    ulvo::refptr<StateMap> map = stateMap();
    if (!filter(StateChannel::Replace, state)) {
        // Peers learn the value that stands, never the refused one.
        if (map)
            map->sendStateInfo(this, this->state());
        return false;
    }
    if (sendInfo && map)
        map->sendStateInfo(this, state);
    notify(state, previousType);
    return true;
}

bool Property::modify(const State& modification, bool sendInfo)
{
    if (modification.type() == State::kFilterCountModifyType
        || modification.type() == State::kUserAssignableModifyType) {
        processMetaDataModify(modification);
        return true;
    }
    ulvo::refptr<StateMap> map = stateMap();
    if (!filter(StateChannel::Modify, modification)) {
        if (map)
            map->sendStateInfo(this, state());
        return false;
    }
    State stored;
    switch (applyModification(modification, nullptr, true, &stored)) {
    case ModifyOutcome::Dropped:
    case ModifyOutcome::Stale:
        return false;
    case ModifyOutcome::Refused:
        if (map)
            map->sendStateInfo(this, state());
        return false;
    case ModifyOutcome::Applied:
        break;
    }
    if (sendInfo && map)
        map->sendStateInfo(this, stored);
    notifyStored();
    return true;
}

Property::ModifyOutcome Property::applyModification(
    const State& modification, const State* basis, bool filterResult, State* stored)
{
    const ulvo::refptr<Translator> current = translator();
    if (!current)
        return ModifyOutcome::Dropped;
    const auto modify = [](void* context, Translator& translator, const State& before) {
        return translator.modifyState(before, *static_cast<const State*>(context));
    };
    return storeComputed(*current, modify, const_cast<State*>(&modification), basis, filterResult, false, stored);
}

Property::ModifyOutcome Property::storeComputed(Translator& translator, StateComputation compute, void* context,
    const State* basis, bool filterResult, bool keepType, State* stored)
{
    for (;;) {
        const State before = translator.propertyState();
        if (basis && !before.sharesBytesWith(*basis))
            return ModifyOutcome::Stale;
        State after = compute(context, translator, before);
        const bool typeChanged = after.type() != before.type();
        if (keepType && (after.isEmpty() || typeChanged))
            return ModifyOutcome::Dropped;
        if (filterResult && !filter(StateChannel::Replace, after))
            return ModifyOutcome::Refused;
        if (typeChanged) {
            // Not a change of value but of type: stored the ordinary way, with
            // a new translator (on the idle thread's terms).
            ulvo::refptr<Translator> created;
            store(after, before.type(), created);
            if (stored)
                *stored = std::move(after);
            return ModifyOutcome::Applied;
        }
        if (translator.compareAndSetState(before, after)) {
            if (stored)
                *stored = std::move(after);
            return ModifyOutcome::Applied;
        }
        if (basis)
            return ModifyOutcome::Stale;
    }
}

void Property::set(const State& state, bool notify)
{
    // The translator is taken once for the type, the store and the
    // observers' news (a redirect's is its target's, as its type is).
    ulvo::refptr<Translator> current = translator();
    const int currentType = current ? current->stateType() : State::kEmptyType;
    if (notify) {
        storeAndNotify(state, currentType, current);
        return;
    }
    if (state.type() == currentType)
        return;
    Translator* created = createTranslator(state.type());
    if (created)
        created->setState(state);
    else if (state.type() != State::kEmptyType)
        qCWarning(log_ulvo_statemap) << "virtual void Property::set(const State &, bool)"
                                     << "no valid Translator found";
    swapTranslator(created);
    notifyTranslatorChange();
}

void Property::notify(const State& state, int previousType)
{
    ulvo::refptr<Translator> current;
    storeAndNotify(state, previousType, current);
}

void Property::storeAndNotify(const State& state, int previousType, ulvo::refptr<Translator>& current)
{
    store(state, previousType, current);
    const ulvo::refptr<StateMap> map = stateMap();
    notifyStored(map.get(), current.get());
}

void Property::store(const State& state, int previousType, ulvo::refptr<Translator>& current)
{
    const bool typeChanged = state.type() != previousType;
    if (typeChanged) {
        current = createTranslator(state.type());
        if (current)
            current->setState(state);
        swapTranslator(current.get());
    } else {
        // What the caller took, while it is still the property's own.
        if (!holdsTranslator(current.get()))
            current = translator();
        if (current)
            current->setState(state);
    }
    if (!current && state.type() != State::kEmptyType)
        qCWarning(log_ulvo_statemap) << "virtual void Property::notify(const State &, int)"
                                     << "no valid Translator found";
    if (typeChanged)
        notifyTranslatorChange();
}

void Property::notifyStored()
{
    const ulvo::refptr<StateMap> map = stateMap();
    notifyStored(map.get(), nullptr);
}

void Property::notifyStored(StateMap* map, Translator* held)
{
    if (map && map->checkAndDeferStateChange(this))
        return;
    tellObservers(map, held);
}

bool Property::storeOwnOutput(Translator* held, StateComputation compute, void* context)
{
    ulvo::refptr<Translator> taken;
    Translator* current = held;
    if (!holdsTranslator(held)) {
        taken = translator();
        current = taken.get();
        // A redirect holds no translator of its own; nor does a property
        // whose translator was just replaced.
        if (!holdsTranslator(current))
            return false;
    }
    const ulvo::refptr<StateMap> map = stateMap();
    // Where the map defers changes from this thread (or filters judge
    // them), the ordinary path keeps its order. Without a map (torn down)
    // nothing is stored, as no ordinary change is either.
    if (!map || !map->storesChangesDirectly() || hasFilter())
        return false;
    State stored;
    if (storeComputed(*current, compute, context, nullptr, false, true, &stored) != ModifyOutcome::Applied)
        return false;
    publishOwnOutput(map.get(), *current, stored);
    return true;
}

void Property::publishOwnOutput(StateMap* map, Translator& translator, const State& stored)
{
    // Peers first, as a modification reaches them before it is applied here;
    // then notifyStored, with the map taken once for both.
    if (map) {
        State sent = stored;
        map->sendStateInfo(this, sent);
        // Another owner thread may have stored and sent a newer state while
        // this one was on its way: with a peer, what was sent is checked
        // against the held state again, and the newer one sent after it, so
        // the last sender always leaves the peers on the newest.
        if (map->hasPipeWriter()) {
            for (State now = translator.propertyState(); !now.sharesBytesWith(sent); now = translator.propertyState()) {
                map->sendStateInfo(this, now);
                sent = std::move(now);
            }
        }
        if (map->checkAndDeferStateChange(this))
            return;
    }
    tellObservers(map, &translator);
}

bool Property::filter(StateChannel::MessageType type, const State& state)
{
    const ulvo::refptr<Translator> current = translator();
    if (!current)
        return true;
    const ulvo::refptr<FilterList> filters = m_filters.load();
    if (!filters)
        return true;
    for (const FilterEntry& entry : filters->entries) {
        const ulvo::refptr<Filter> filter = entry.filter.lock();
        if (filter && !filter->checkStateOperation(type, state)) {
            current->onStateRejected();
            return false;
        }
    }
    return true;
}

void Property::notifyStateChange()
{
    tellObservers(stateMap().get());
}

void Property::tellObservers(StateMap* map, Translator* held)
{
    if (map && map->suppressesNotifications())
        return;
    notifyObservers();
    if (!map || !map->notifyTranslatorsOnStateChange())
        return;
    // The translator the caller holds, while it is still the property's,
    // needs no reference taken.
    if (held && holdsTranslator(held))
        held->onStateChangedToldByMap();
    else if (const ulvo::refptr<Translator> current = translator())
        current->onStateChangedToldByMap();
}

void Property::notifyObservers()
{
    // The published list is an immutable copy: observers may register or
    // remove observers from inside their callback.
    if (const ulvo::refptr<ObserverList> observers = m_observers.load()) {
        for (const ObserverEntry& entry : observers->entries) {
            if (const ulvo::refptr<Observer> observer = lockObserver(entry))
                observer->stateChanged(this);
        }
    }
}

ulvo::refptr<Property::Observer> Property::lockObserver(const ObserverEntry& entry) noexcept
{
    // The life sign is the entry's own observer's: once it is promoted that
    // observer is alive and held, and the identity reaches it without the
    // cast through the virtual base that a weak pointer's lock needs.
    const ulvo::refptr<ulvo::LifeSign>& sign = entry.observer.lifeSign();
    if (!sign || !entry.identity)
        return {};
    ulvo::refcounted* object = sign->promote();
    if (!object)
        return {};
    // The promotion's count is handed on to the result.
    return ulvo::refptr<Observer>(const_cast<Observer*>(entry.identity), false);
}

std::vector<ulvo::refptr<Property::Observer>> Property::liveObservers() const
{
    std::vector<ulvo::refptr<Observer>> live;
    if (const ulvo::refptr<ObserverList> observers = m_observers.load()) {
        live.reserve(observers->entries.size());
        for (const ObserverEntry& entry : observers->entries) {
            if (ulvo::refptr<Observer> observer = lockObserver(entry))
                live.push_back(std::move(observer));
        }
    }
    return live;
}

void Property::setNotifyInIdle(bool notifyInIdle)
{
    m_notifyInIdle.store(notifyInIdle, std::memory_order_relaxed);
}

void Property::notifyTranslatorChange()
{
    const ulvo::refptr<ObserverList> observers = m_observers.load();
    if (!observers)
        return;
    const ulvo::refptr<Translator> current = translator();
    for (const ObserverEntry& entry : observers->entries) {
        if (const ulvo::refptr<Observer> observer = lockObserver(entry))
            observer->translatorChanged(this, current.get());
    }
}

void Property::addObserver(Observer* observer)
{
    if (!observer)
        return;
    {
        ReentrantSpinLock::Guard guard(m_lock);
        if (!publishAppended(m_observers, ObserverEntry { ulvo::weakptr<Observer>(observer), observer },
                [](const ObserverEntry& entry) { return entry.observer.expired(); }))
            return;
        std::lock_guard<BackoffSpinLock> observerGuard(observer->m_propertiesLock);
        observer->m_properties.emplace_back(this);
    }
    const ulvo::refptr<Translator> current = translator();
    if (current && current->stateType() != State::kEmptyType) {
        observer->translatorChanged(this, current.get());
        observer->stateChanged(this);
    }
}

template <class Matches> void Property::removeObserverEntries(Matches matches, bool all)
{
    const ulvo::refptr<ObserverList> current = m_observers.load();
    if (!current)
        return;
    ulvo::refptr<ObserverList> edited(new ObserverList);
    edited->entries.reserve(current->entries.size());
    bool removed = false;
    for (const ObserverEntry& entry : current->entries) {
        if ((all || !removed) && matches(entry))
            removed = true;
        else
            edited->entries.push_back(entry);
    }
    if (removed)
        m_observers.store(std::move(edited));
}

void Property::removeObserver(Observer* observer)
{
    if (!observer)
        return;
    const ulvo::refptr<Property> self(this);
    ulvo::refptr<Property> released;
    {
        ReentrantSpinLock::Guard guard(m_lock);
        removeObserverEntries([observer](const ObserverEntry& entry) { return entry.identity == observer; }, false);
        std::lock_guard<BackoffSpinLock> observerGuard(observer->m_propertiesLock);
        auto& list = observer->m_properties;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->get() == this) {
                released = std::move(*it);
                list.erase(it);
                break;
            }
        }
    }
}

void Property::detachObserver(const Observer* observer)
{
    ReentrantSpinLock::Guard guard(m_lock);
    removeObserverEntries([observer](const ObserverEntry& entry) { return entry.identity == observer; }, true);
}

template <class Entry, class Expired>
bool Property::publishAppended(ulvo::AtomicRefptr<EntryList<Entry>>& list, Entry entry, Expired expired)
{
    const ulvo::refptr<EntryList<Entry>> current = list.load();
    if (current) {
        for (const Entry& present : current->entries) {
            if (present.identity == entry.identity && !expired(present))
                return false;
        }
    }
    // The new list is made only once it is needed, with room for the entry.
    ulvo::refptr<EntryList<Entry>> edited(new EntryList<Entry>);
    edited->entries.reserve((current ? current->entries.size() : 0) + 1);
    if (current)
        edited->entries.assign(current->entries.begin(), current->entries.end());
    edited->entries.push_back(std::move(entry));
    list.store(std::move(edited));
    return true;
}

template <class Edit> bool Property::editMetaData(Edit edit)
{
    State updated = m_metaData.load().deepCopy();
    if (updated.size() < State::kMetaDataSize || !edit(updated.mutableData()))
        return false;
    m_metaData.store(std::move(updated));
    return true;
}

void Property::addToLocalFilterCount(std::int32_t delta)
{
    editMetaData([delta](char* bytes) {
        addToCount(bytes, delta);
        return true;
    });
}

void Property::addFilter(Filter* filter)
{
    if (!filter)
        return;
    {
        ReentrantSpinLock::Guard guard(m_lock);
        if (!publishAppended(m_filters, FilterEntry { ulvo::weakptr<Filter>(filter), filter },
                [](const FilterEntry& entry) { return entry.filter.expired(); }))
            return;
        filter->registered(this);
        addToLocalFilterCount(+1);
    }
    if (ulvo::refptr<StateMap> map = stateMap())
        map->sendStateModify(this, filterCountModification(+1));
}

void Property::removeFilter(Filter* filter)
{
    if (!filter)
        return;
    bool found = false;
    {
        ReentrantSpinLock::Guard guard(m_lock);
        const ulvo::refptr<FilterList> current = m_filters.load();
        if (current) {
            ulvo::refptr<FilterList> edited(new FilterList);
            for (const FilterEntry& entry : current->entries) {
                if (entry.identity == filter && !found)
                    found = true;
                else if (!entry.filter.expired())
                    edited->entries.push_back(entry);
            }
            m_filters.store(std::move(edited));
        }
        if (found)
            addToLocalFilterCount(-1);
    }
    // Only a filter that was there changes the count.
    if (found) {
        if (ulvo::refptr<StateMap> map = stateMap())
            map->sendStateModify(this, filterCountModification(-1));
    }
}

Translator* Property::createTranslator(int stateType)
{
    const ulvo::refptr<StateMap> map = stateMap();
    const std::thread::id idle = map ? map->idleThreadId() : std::thread::id();
    if (idle == std::thread::id() || idle == std::this_thread::get_id())
        return m_factory ? m_factory->createTranslator(this, stateType) : nullptr;
    qCCritical(log_ulvo_statemap) << QStringLiteral(
        "The Property (%1) tries to create a new Translator in a different Thread than the idle Thread!!!")
                                         .arg(QString::fromStdString(m_path));
    return nullptr;
}

void Property::processMetaDataModify(const State& modification)
{
    ReentrantSpinLock::Guard guard(m_lock);
    if (modification.type() == State::kUserAssignableModifyType) {
        std::uint8_t flags[2];
        if (!modification.read(0, flags))
            return;
        editMetaData([&flags](char* bytes) {
            bytes[8] = static_cast<char>(flags[0]);
            bytes[9] = static_cast<char>(flags[1]);
            return true;
        });
    } else if (modification.type() == State::kFilterCountModifyType) {
        std::int32_t delta = 0;
        if (!modification.read(0, delta))
            return;
        editMetaData([delta](char* bytes) {
            addToCount(bytes + 4, delta);
            return true;
        });
    }
}

State Property::metaData() const
{
    return m_metaData.load();
}

std::int32_t Property::metaInt(std::int32_t offset) const
{
    std::int32_t value = 0;
    metaData().read(offset, value);
    return value;
}

std::uint8_t Property::metaByte(std::int32_t offset) const
{
    std::uint8_t value = 0;
    metaData().read(offset, value);
    return value;
}

bool Property::hasFilter() const
{
    // One reading of the metadata for both counts.
    const State meta = metaData();
    std::int32_t local = 0;
    std::int32_t remote = 0;
    meta.read(0, local);
    meta.read(4, remote);
    return local > 0 || remote > 0;
}

bool Property::hasLocalFilter() const
{
    return metaInt(0) > 0;
}

bool Property::hasRemoteFilter() const
{
    return metaInt(4) > 0;
}

void Property::setIsUserAssignable(bool asInput, bool asOutput)
{
    const std::uint8_t flags[2]
        = { static_cast<std::uint8_t>(asInput ? 1 : 0), static_cast<std::uint8_t>(asOutput ? 1 : 0) };
    modify(State(State::kUserAssignableModifyType, flags, 2), false);
}

bool Property::isUserAssignableAsInput() const
{
    return metaByte(8) != 0;
}

bool Property::isUserAssignableAsOutput() const
{
    return metaByte(9) != 0;
}

QVariant Property::getQVariant(StateMap* map, const std::string& path)
{
    if (!map)
        return QVariant();
    const ulvo::refptr<Property> property = map->findProperty(path);
    if (!property)
        return QVariant();
    const ulvo::refptr<Translator> current = property->translator();
    return current ? QVariant(current->string()) : QVariant();
}
