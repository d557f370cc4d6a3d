#include "state/property.h"

#include "state/statelogging.h"
#include "state/statemap.h"
#include "state/translator.h"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <utility>

namespace
{

// A short list kept on the stack, so notifying a handful of observers
// allocates nothing; longer lists spill into a vector.
template <class T, size_t N> class InlineList
{
public:
    void push_back(T value)
    {
        if (m_count < N)
            m_inline[m_count++] = std::move(value);
        else
            m_overflow.push_back(std::move(value));
    }
    template <class F> void forEach(F&& f) const
    {
        for (size_t i = 0; i < m_count; ++i)
            f(m_inline[i]);
        for (const T& value : m_overflow)
            f(value);
    }

private:
    std::array<T, N> m_inline {};
    size_t m_count = 0;
    std::vector<T> m_overflow;
};

constexpr size_t kInlineObservers = 8;

// Filter counts come from peers too: they saturate rather than overflow.
std::int32_t saturatingAdd(std::int32_t count, std::int32_t delta)
{
    const std::int64_t sum = static_cast<std::int64_t>(count) + delta;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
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
    , m_metaData(State::kMetaDataStateType, State::kMetaDataSize)
{
    std::memset(m_metaData.mutableData(), 0, State::kMetaDataSize);
}

Property::~Property() = default;

ulvo::refptr<Translator> Property::translator() const
{
    ReentrantSpinLock::Guard guard(m_lock);
    return m_translator;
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

void Property::swapTranslator(Translator* translator)
{
    ulvo::refptr<Translator> replacement(translator);
    {
        ReentrantSpinLock::Guard guard(m_lock);
        m_translator.swap(replacement);
    }
    // The old translator is released here, outside the lock.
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
    if (!filter(StateChannel::Modify, modification)) {
        if (ulvo::refptr<StateMap> map = stateMap())
            map->sendStateInfo(this, state());
        return false;
    }
    const ulvo::refptr<Translator> current = translator();
    if (!current)
        return false;
    const State newState = current->modifyState(current->propertyState(), modification);
    return replace(newState, sendInfo);
}

void Property::set(const State& state, bool notify)
{
    const int currentType = stateType();
    if (notify) {
        this->notify(state, currentType);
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
    const bool typeChanged = state.type() != previousType;
    ulvo::refptr<Translator> current;
    if (typeChanged) {
        current = createTranslator(state.type());
        if (current)
            current->setState(state);
        swapTranslator(current.get());
    } else {
        current = translator();
        if (current)
            current->setState(state);
    }
    if (!current && state.type() != State::kEmptyType)
        qCWarning(log_ulvo_statemap) << "virtual void Property::notify(const State &, int)"
                                     << "no valid Translator found";
    if (typeChanged)
        notifyTranslatorChange();

    ulvo::refptr<StateMap> map = stateMap();
    if (map && map->checkAndDeferStateChange(this))
        return;
    notifyStateChange();
}

bool Property::filter(StateChannel::MessageType type, const State& state)
{
    const ulvo::refptr<Translator> current = translator();
    if (!current)
        return true;
    InlineList<ulvo::refptr<Filter>, 4> filters;
    {
        ReentrantSpinLock::Guard guard(m_lock);
        for (const FilterEntry& entry : m_filters) {
            if (ulvo::refptr<Filter> filter = entry.filter.lock())
                filters.push_back(std::move(filter));
        }
    }
    bool accepted = true;
    filters.forEach([&](const ulvo::refptr<Filter>& filter) {
        if (accepted && !filter->checkStateOperation(type, state))
            accepted = false;
    });
    if (!accepted)
        current->onStateRejected();
    return accepted;
}

void Property::notifyStateChange()
{
    ulvo::refptr<StateMap> map = stateMap();
    if (map && map->hasStateDeSerializer())
        return;
    InlineList<ulvo::refptr<Observer>, kInlineObservers> observers;
    {
        ReentrantSpinLock::Guard guard(m_lock);
        for (const ObserverEntry& entry : m_observers) {
            if (ulvo::refptr<Observer> observer = entry.observer.lock())
                observers.push_back(std::move(observer));
        }
    }
    observers.forEach([this](const ulvo::refptr<Observer>& observer) { observer->stateChanged(this); });
    if (map && map->notifyTranslatorsOnStateChange()) {
        if (const ulvo::refptr<Translator> current = translator())
            current->onStateChanged();
    }
}

std::vector<ulvo::refptr<Property::Observer>> Property::liveObservers() const
{
    std::vector<ulvo::refptr<Observer>> observers;
    ReentrantSpinLock::Guard guard(m_lock);
    observers.reserve(m_observers.size());
    for (const ObserverEntry& entry : m_observers) {
        if (ulvo::refptr<Observer> observer = entry.observer.lock())
            observers.push_back(std::move(observer));
    }
    return observers;
}

void Property::setNotifyInIdle(bool notifyInIdle)
{
    m_notifyInIdle.store(notifyInIdle, std::memory_order_relaxed);
}

void Property::notifyTranslatorChange()
{
    InlineList<ulvo::refptr<Observer>, kInlineObservers> observers;
    {
        ReentrantSpinLock::Guard guard(m_lock);
        for (const ObserverEntry& entry : m_observers) {
            if (ulvo::refptr<Observer> observer = entry.observer.lock())
                observers.push_back(std::move(observer));
        }
    }
    const ulvo::refptr<Translator> current = translator();
    observers.forEach(
        [&](const ulvo::refptr<Observer>& observer) { observer->translatorChanged(this, current.get()); });
}

void Property::addObserver(Observer* observer)
{
    if (!observer)
        return;
    {
        ReentrantSpinLock::Guard guard(m_lock);
        for (const ObserverEntry& entry : m_observers) {
            if (entry.identity == observer && !entry.observer.expired())
                return;
        }
        m_observers.push_back({ ulvo::weakptr<Observer>(observer), observer });
        std::lock_guard<BackoffSpinLock> observerGuard(observer->m_propertiesLock);
        observer->m_properties.emplace_back(this);
    }
    const ulvo::refptr<Translator> current = translator();
    if (current && current->stateType() != State::kEmptyType) {
        observer->translatorChanged(this, current.get());
        observer->stateChanged(this);
    }
}

void Property::removeObserver(Observer* observer)
{
    if (!observer)
        return;
    const ulvo::refptr<Property> self(this);
    ulvo::refptr<Property> released;
    {
        ReentrantSpinLock::Guard guard(m_lock);
        for (auto it = m_observers.begin(); it != m_observers.end(); ++it) {
            if (it->identity == observer) {
                m_observers.erase(it);
                break;
            }
        }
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
    for (auto it = m_observers.begin(); it != m_observers.end();) {
        if (it->identity == observer)
            it = m_observers.erase(it);
        else
            ++it;
    }
}

void Property::addFilter(Filter* filter)
{
    if (!filter)
        return;
    {
        ReentrantSpinLock::Guard guard(m_lock);
        for (const FilterEntry& entry : m_filters) {
            if (entry.identity == filter && !entry.filter.expired())
                return;
        }
        m_filters.push_back({ ulvo::weakptr<Filter>(filter), filter });
        filter->registered(this);
        State updated = m_metaData.deepCopy();
        std::int32_t local = 0;
        updated.read(0, local);
        ++local;
        std::memcpy(updated.mutableData(), &local, 4);
        m_metaData = updated;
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
        for (auto it = m_filters.begin(); it != m_filters.end();) {
            if (it->identity == filter && !found) {
                found = true;
                it = m_filters.erase(it);
            } else if (it->filter.expired()) {
                it = m_filters.erase(it);
            } else {
                ++it;
            }
        }
        if (found) {
            State updated = m_metaData.deepCopy();
            std::int32_t local = 0;
            updated.read(0, local);
            --local;
            std::memcpy(updated.mutableData(), &local, 4);
            m_metaData = updated;
        }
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
    State updated = m_metaData.deepCopy();
    if (modification.type() == State::kUserAssignableModifyType) {
        std::uint8_t flags[2];
        if (!modification.read(0, flags))
            return;
        updated.mutableData()[8] = static_cast<char>(flags[0]);
        updated.mutableData()[9] = static_cast<char>(flags[1]);
    } else if (modification.type() == State::kFilterCountModifyType) {
        std::int32_t delta = 0;
        std::int32_t remote = 0;
        if (!modification.read(0, delta) || !updated.read(4, remote))
            return;
        remote = saturatingAdd(remote, delta);
        std::memcpy(updated.mutableData() + 4, &remote, 4);
    } else {
        return;
    }
    m_metaData = updated;
}

State Property::metaData() const
{
    ReentrantSpinLock::Guard guard(m_lock);
    return m_metaData;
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
    return hasLocalFilter() || hasRemoteFilter();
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
