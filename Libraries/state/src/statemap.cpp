#include "state/statemap.h"

#include "state/translators/childlisttranslator.h"
#include "state/files/configuration.h"
#include "state/redirectproperty.h"
#include "state/statelogging.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>

StateMap::StateMap(TranslatorFactory* factory, PipeWriterInterface* writer, bool notifyTranslatorsOnStateChange)
    : StateChannel(writer)
    , m_factory(factory)
    , m_notifyTranslatorsOnStateChange(notifyTranslatorsOnStateChange)
{
}

StateMap::~StateMap()
{
    // Queued notifications are dropped unsent (with the queue).
    std::lock_guard<std::mutex> guard(m_deserializerLock);
    m_deserializer.reset();
    m_restoring.store(false, std::memory_order_release);
}

// --- table ---------------------------------------------------------------------

ulvo::refptr<Property> StateMap::findProperty(const std::string& path) const
{
    std::shared_lock<std::shared_mutex> guard(m_tableLock);
    const auto it = m_index.find(std::string_view(path));
    return it == m_index.end() ? ulvo::refptr<Property>() : ulvo::refptr<Property>(it->second);
}

bool StateMap::propertyExists(const std::string& path) const
{
    std::shared_lock<std::shared_mutex> guard(m_tableLock);
    return m_index.find(std::string_view(path)) != m_index.end();
}

ulvo::refptr<Property> StateMap::getProperty(const std::string& path)
{
    if (ulvo::refptr<Property> existing = findProperty(path))
        return existing;
    ulvo::refptr<Property> created;
    {
        std::unique_lock<std::shared_mutex> guard(m_tableLock);
        const auto [it, inserted] = m_properties.try_emplace(path);
        if (!inserted && it->second)
            return it->second; // created by another thread meanwhile
        it->second = ulvo::refptr<Property>(new Property(path, m_factory.get(), this));
        m_index[std::string_view(it->first)] = it->second.get();
        created = it->second;
        m_tableVersion.fetch_add(1, std::memory_order_release);
    }
    StateChannel::sendStateRequest(path);
    return created;
}

ulvo::refptr<RedirectProperty> StateMap::getRedirectProperty(const std::string& path)
{
    if (ulvo::refptr<Property> existing = findProperty(path))
        return ulvo::dynamic_refptr_cast<RedirectProperty>(existing);
    ulvo::refptr<RedirectProperty> created;
    {
        std::unique_lock<std::shared_mutex> guard(m_tableLock);
        const auto [it, inserted] = m_properties.try_emplace(path);
        if (!inserted && it->second)
            return ulvo::dynamic_refptr_cast<RedirectProperty>(it->second);
        created = ulvo::refptr<RedirectProperty>(new RedirectProperty(path, m_factory.get(), this));
        it->second = created;
        m_index[std::string_view(it->first)] = it->second.get();
        m_tableVersion.fetch_add(1, std::memory_order_release);
    }
    StateChannel::sendStateRequest(path);
    return created;
}

std::vector<ulvo::refptr<Property>> StateMap::propertiesInPathOrder() const
{
    std::vector<ulvo::refptr<Property>> properties;
    std::shared_lock<std::shared_mutex> guard(m_tableLock);
    properties.reserve(m_properties.size());
    for (const auto& entry : m_properties) {
        if (entry.second)
            properties.push_back(entry.second);
    }
    return properties;
}

void StateMap::removeProperty(const std::string& path)
{
    ulvo::refptr<Property> removed;
    std::unique_lock<std::shared_mutex> guard(m_tableLock);
    const auto it = m_properties.find(path);
    if (it == m_properties.end())
        return;
    removed = std::move(it->second);
    m_index.erase(std::string_view(it->first));
    m_properties.erase(it);
    guard.unlock();
    // `removed` goes after the lock: the property lives on while others hold it.
}

void StateMap::sendStateDying(const std::string& path)
{
    StateMap::removeProperty(path);
}

void StateMap::sendStatesDying(const std::vector<std::string>& paths)
{
    std::vector<ulvo::refptr<Property>> removed;
    removed.reserve(paths.size());
    std::unique_lock<std::shared_mutex> guard(m_tableLock);
    for (const std::string& path : paths) {
        const auto it = m_properties.find(path);
        if (it == m_properties.end())
            continue;
        removed.push_back(std::move(it->second));
        m_index.erase(std::string_view(it->first));
        m_properties.erase(it);
    }
    guard.unlock();
    // `removed` goes after the lock: the properties live on while others hold them.
}

// --- registration and restore --------------------------------------------------

bool StateMap::restoreFromDeSerializer(const std::string& path, const State& state)
{
    const ulvo::refptr<StateDeSerializer> deserializer = stateDeSerializerOfThisThread();
    return deserializer && deserializer->restoreOnRegistration(QString::fromStdString(path), state);
}

ulvo::refptr<Property> StateMap::registerProperty(const std::string& path, const State& initial, bool force)
{
    ulvo::refptr<Property> property = getProperty(path);
    giveInitialState(*property, initial, force);
    return property;
}

void StateMap::giveInitialState(Property& property, const State& initial, bool force)
{
    if (!force && hasStateDeSerializer() && restoreFromDeSerializer(property.path(), initial))
        return;
    if (force || property.stateType() != initial.type())
        property.replace(initial, true);
}

std::vector<ulvo::refptr<Property>> StateMap::registerProperties(const std::vector<PropertyRegistration>& registrations,
    const std::function<void(std::size_t, const ulvo::refptr<Property>&)>& registered)
{
    std::vector<ulvo::refptr<Property>> properties;
    properties.reserve(registrations.size());
    std::vector<bool> created(registrations.size(), false);
    {
        std::unique_lock<std::shared_mutex> guard(m_tableLock);
        for (std::size_t i = 0; i < registrations.size(); ++i) {
            const auto [it, inserted] = m_properties.try_emplace(registrations[i].path);
            if (!it->second) {
                it->second = ulvo::refptr<Property>(new Property(registrations[i].path, m_factory.get(), this));
                m_index[std::string_view(it->first)] = it->second.get();
                created[i] = true;
                m_tableVersion.fetch_add(1, std::memory_order_release);
            }
            properties.push_back(it->second);
        }
    }
    for (std::size_t i = 0; i < registrations.size(); ++i) {
        if (created[i])
            StateChannel::sendStateRequest(registrations[i].path);
        giveInitialState(*properties[i], registrations[i].initial, registrations[i].force);
        if (registered)
            registered(i, properties[i]);
    }
    return properties;
}

bool StateMap::parsePropertyState(const std::string& path, const State& state)
{
    return restoreFromDeSerializer(path, state);
}

void StateMap::setStateDeSerializer(StateDeSerializer* deserializer)
{
    ulvo::refptr<StateDeSerializer> previous;
    {
        std::lock_guard<std::mutex> guard(m_deserializerLock);
        previous = std::move(m_deserializer);
        m_deserializer = ulvo::refptr<StateDeSerializer>(deserializer);
        m_restoringThread.store(std::thread::id(), std::memory_order_release);
        m_restoring.store(deserializer != nullptr, std::memory_order_release);
    }
}

void StateMap::setThreadStateDeSerializer(StateDeSerializer* deserializer)
{
    ulvo::refptr<StateDeSerializer> previous;
    {
        std::lock_guard<std::mutex> guard(m_deserializerLock);
        previous = std::move(m_deserializer);
        m_deserializer = ulvo::refptr<StateDeSerializer>(deserializer);
        if (deserializer) {
            m_restoringThread.store(std::this_thread::get_id(), std::memory_order_release);
            m_restoring.store(true, std::memory_order_release);
        } else {
            // The loader's id stays: a thread that saw "restoring" just
            // before must not then read no loader and take itself for one.
            m_restoring.store(false, std::memory_order_release);
        }
    }
}

bool StateMap::detachStateDeSerializer(const StateDeSerializer* deserializer)
{
    ulvo::refptr<StateDeSerializer> previous;
    {
        std::lock_guard<std::mutex> guard(m_deserializerLock);
        if (!deserializer || m_deserializer.get() != deserializer)
            return false;
        previous = std::move(m_deserializer);
        // The loader's id stays, as in setThreadStateDeSerializer.
        m_restoring.store(false, std::memory_order_release);
    }
    return true;
}

ulvo::refptr<StateDeSerializer> StateMap::stateDeSerializer() const
{
    std::lock_guard<std::mutex> guard(m_deserializerLock);
    return m_deserializer;
}

ulvo::refptr<StateDeSerializer> StateMap::stateDeSerializerOfThisThread() const
{
    std::lock_guard<std::mutex> guard(m_deserializerLock);
    // A reader of one thread serves that thread only: it is not made to be
    // read while it loads, nor while it is cleared afterwards.
    const std::thread::id loader = m_restoringThread.load(std::memory_order_acquire);
    if (loader == std::thread::id() || loader == std::this_thread::get_id())
        return m_deserializer;
    return {};
}

void StateMap::updateObservers(const std::vector<ulvo::refptr<Property>>& outside)
{
    std::vector<ulvo::refptr<Property>> properties;
    {
        std::unique_lock<std::shared_mutex> guard(m_tableLock);
        properties.reserve(m_properties.size());
        for (auto it = m_properties.begin(); it != m_properties.end();) {
            if (!it->second) {
                m_index.erase(std::string_view(it->first));
                it = m_properties.erase(it);
            } else {
                properties.push_back(it->second);
                ++it;
            }
        }
    }
    struct Pass {
        std::atomic<int>& count;
        explicit Pass(std::atomic<int>& c)
            : count(c)
        {
            count.fetch_add(1, std::memory_order_acq_rel);
        }
        ~Pass() { count.fetch_sub(1, std::memory_order_acq_rel); }
    } pass(m_updatingObservers);
    for (const ulvo::refptr<Property>& property : outside) {
        if (property)
            property->notifyStateChange();
    }
    for (const ulvo::refptr<Property>& property : properties)
        property->notifyStateChange();
}

// --- incoming changes ----------------------------------------------------------

void StateMap::stateReplace(const std::string& path, const State& state)
{
    ulvo::refptr<Property> property = getProperty(path);
    property->replace(state, property->hasLocalFilter());
}

void StateMap::stateModify(const std::string& path, const State& modification)
{
    ulvo::refptr<Property> property = getProperty(path);
    property->modify(modification, property->hasLocalFilter());
}

void StateMap::stateInfo(const std::string& path, const State& state)
{
    ulvo::refptr<Property> property = getProperty(path);
    if (property->stateType() == State::kEmptyType)
        property->incRemoteUsage();
    property->set(state, true);
}

void StateMap::stateRequest(const std::string& path, State& out)
{
    ulvo::refptr<Property> property = getProperty(path);
    property->incRemoteUsage();
    out = property->state();
}

// --- local changes -------------------------------------------------------------

void StateMap::sendStateReplace(Property* property, const State& state)
{
    if (!property)
        return;
    const State metaData = property->metaData();
    std::int32_t localFilters = 0;
    std::int32_t remoteFilters = 0;
    metaData.read(0, localFilters);
    metaData.read(4, remoteFilters);

    if (localFilters <= 0 && remoteFilters <= 0) {
        property->set(state, true);
    } else if (localFilters > 0) {
        if (!property->filter(Replace, state))
            return;
        property->set(state, true);
    }
    // With only remote filters the owner of the filter decides.
    if (m_useRemoteFilter.load(std::memory_order_relaxed) && remoteFilters > 0)
        remoteStateReplace(property->path(), state);
    else
        remoteStateInfo(property->path(), state);
}

void StateMap::sendStateModify(Property* property, const State& modification)
{
    modifyLocally(property, modification, nullptr);
}

bool StateMap::sendStateModifyIfUnchanged(Property* property, const State& basis, const State& modification)
{
    return modifyLocally(property, modification, &basis);
}

bool StateMap::modifyLocally(Property* property, const State& modification, const State* basis)
{
    if (!property)
        return true;
    if (modification.type() == State::kFilterCountModifyType
        || modification.type() == State::kUserAssignableModifyType) {
        remoteStateModify(property->path(), modification);
        return true;
    }
    // A stale basis is found before anything is sent.
    if (basis && !property->state().sharesBytesWith(*basis))
        return false;
    const bool localFilter = property->hasLocalFilter();
    if (localFilter && !property->filter(Modify, modification))
        return true;
    // A peer that never used the property first learns the state the
    // modification applies to; without a peer nothing is sent, nor read.
    if (property->remoteUsageCount() == 0 && hasPipeWriter())
        remoteStateInfo(property->path(), property->state());
    remoteStateModify(property->path(), modification);
    if (m_useRemoteFilter.load(std::memory_order_relaxed) && property->hasRemoteFilter())
        return true;
    // The new state is computed on the current one and stored only over it.
    switch (property->applyModification(modification, basis, localFilter)) {
    case Property::ModifyOutcome::Stale:
        return false;
    case Property::ModifyOutcome::Applied:
        property->notifyStored(this, nullptr);
        return true;
    case Property::ModifyOutcome::Refused:
    case Property::ModifyOutcome::Dropped:
        return true;
    }
    return true;
}

void StateMap::sendStateInfo(Property* property, const State& state)
{
    if (property)
        remoteStateInfo(property->path(), state);
}

void StateMap::remoteStateInfo(const std::string& path, const State& state)
{
    StateChannel::sendStateInfo(path, state);
}

void StateMap::remoteStateReplace(const std::string& path, const State& state)
{
    StateChannel::sendStateReplace(path, state);
}

void StateMap::remoteStateModify(const std::string& path, const State& modification)
{
    StateChannel::sendStateModify(path, modification);
}

void StateMap::sendStateRequest(Property* property)
{
    if (property)
        StateChannel::sendStateRequest(property->path());
}

State StateMap::createInitialState(int stateType)
{
    return m_factory ? m_factory->createInitialState(stateType) : State();
}

bool StateMap::cloneState(const std::string& source, const std::string& target)
{
    const ulvo::refptr<Property> original = findProperty(source);
    if (!original)
        return false;
    return cloneState(original.get(), getProperty(target).get());
}

bool StateMap::cloneState(const Property* source, Property* target)
{
    if (!source || !target)
        return false;
    target->replace(source->state().deepCopy(), true);
    return true;
}

void StateMap::cloneStateHierarchy(
    const std::string& source, const std::string& target, const std::set<std::string>& excluded)
{
    // Depth first in list order, with a stack of its own rather than
    // recursion: the tree may come from a peer. Names are unique within a
    // list and a name holding a slash names no child, so every path is
    // visited once.
    struct Step {
        std::string from;
        std::string to;
    };
    std::vector<Step> pending;
    pending.push_back({ source, target });
    bool top = true;
    while (!pending.empty()) {
        const Step step = std::move(pending.back());
        pending.pop_back();
        if (!top) {
            // Reading the source creates nothing there.
            const ulvo::refptr<Property> original = findProperty(step.from);
            getProperty(step.to)->set(original ? original->state().deepCopy() : State(), true);
        }
        top = false;
        const ulvo::refptr<Property> list = findProperty(step.from + "/children");
        if (!list)
            continue;
        // The list is read once: its bytes may be replaced while we copy.
        const State children = list->state();
        std::vector<CLTUtils::Entry> entries;
        if (!CLTUtils::entries(children, entries))
            continue;
        const std::size_t first = pending.size();
        for (const CLTUtils::Entry& entry : entries) {
            const std::string name = entry.name;
            if (name.find('/') != std::string::npos) {
                qCWarning(log_ulvo_statemap) << "Not cloning the child" << QString::fromStdString(name) << "of"
                                             << QString::fromStdString(step.from) << ": not a name";
                continue;
            }
            if (!excluded.count(name))
                pending.push_back({ step.from + "/" + name, step.to + "/" + name });
        }
        // The first child is taken next.
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
    }
}

// --- deferral ------------------------------------------------------------------

bool StateMap::checkAndDeferStateChange(Property*)
{
    return false;
}

void StateMap::queueStateChange(Property* property)
{
    if (!m_deferred.tryPush([property](ulvo::refptr<Property>& slot) { slot = ulvo::refptr<Property>(property); }))
        m_droppedDeferred.fetch_add(1, std::memory_order_relaxed);
}

void StateMap::captureIdleThreadId() noexcept
{
    m_idleThreadId.store(std::this_thread::get_id(), std::memory_order_release);
}

void StateMap::sendQueuedStateChanges()
{
    // At most one queue's worth, so producers that keep changing cannot hold
    // the idle thread here.
    ulvo::refptr<Property> property;
    for (std::size_t delivered = 0; delivered < m_deferred.capacity() && m_deferred.pop(property); ++delivered) {
        property->notifyStateChange();
        property.reset();
    }
    const std::uint64_t dropped = droppedStateChanges();
    if (dropped != m_droppedDeferredReported) {
        qCWarning(log_ulvo_statemap) << "State map dropped" << (dropped - m_droppedDeferredReported)
                                     << "deferred notifications: more were pending than it can hold";
        m_droppedDeferredReported = dropped;
    }
}

// --- dumps ---------------------------------------------------------------------

void StateMap::dumpPropertyMap(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qCWarning(log_ulvo_statemap) << "Couldn't open" << fileName << "for writing!";
        return;
    }
    QTextStream out(&file);
    for (const ulvo::refptr<Property>& property : propertiesInPathOrder()) {
        const int type = property->stateType();
        if (type == 6 || type == 9 || type == 20 || type == 24)
            continue;
        if (const auto* redirect = dynamic_cast<const RedirectProperty*>(property.get()))
            out << QString::fromStdString(redirect->realPath()) << "(redirected => "
                << QString::fromStdString(redirect->path()) << ") Type: " << type;
        else
            out << QString::fromStdString(property->path()) << " Type: " << type;
        if (const ulvo::refptr<Translator> translator = property->translator()) {
            QJsonObject json;
            if (Configuration::isSecretPath(property->path()))
                json.insert(
                    QStringLiteral("string"), Configuration::maskedValue(property->path(), translator->string()));
            else
                translator->toJson(json, property->state());
            out << ' ' << QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
        }
        out << "\n";
    }
}

void StateMap::dumpStatistics()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(QStringLiteral("StateMapStatistics.txt")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QTextStream out(&file);
    out << "Properties without a translor:\n\n";
    for (const ulvo::refptr<Property>& property : propertiesInPathOrder()) {
        if (!property->translator())
            out << QStringLiteral("\t%1\n").arg(QString::fromStdString(property->path()));
    }
    out << "Properties without a translor END";
}
