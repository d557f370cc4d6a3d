#include "state/statenode.h"

#include "state/translators/childlisttranslator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/statelogging.h"
#include "state/statemap.h"
#include "state/translators/stringtranslator.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

StateNode::StateNode(ulvo::INode* parent, const std::string& id, StateMap* map, bool addToParent)
    : ulvo::Node(parent, false)
{
    setId(id);
    if (parent && addToParent)
        parent->addChildNode(this);
    setStateMap(map);
}

StateNode::StateNode(const StateNodeDefinition& definition)
    : StateNode(definition.parent, definition.id, definition.map, true)
{
}

StateNode::~StateNode()
{
    StateNode::cleanForDestruction(false);
}

void StateNode::setStateMap(StateMap* map)
{
    m_map = map;
    if (!m_map)
        return;
    m_childrenProperty = m_map->getProperty(absolutePropertyPath("children"));
    if (!m_childrenProperty->translator())
        m_childrenProperty->replace(ChildListTranslator::createInitialState(), true);
}

std::string StateNode::absolutePropertyPath(const std::string& name) const
{
    std::string result = path();
    if (!name.empty()) {
        result += '/';
        result += name;
    }
    return result;
}

ulvo::refptr<Property> StateNode::getProperty(const std::string& name)
{
    if (!m_map)
        return {};
    return m_map->getProperty(path() + "/" + name);
}

void StateNode::removeProperty(const std::string& name)
{
    const std::string propertyPath = path() + "/" + name;
    const auto it = std::find_if(m_listedProperties.begin(), m_listedProperties.end(),
        [&propertyPath](const ulvo::refptr<Property>& p) { return p->path() == propertyPath; });
    if (it != m_listedProperties.end())
        m_listedProperties.erase(it);
    if (const ulvo::refptr<ChildListTranslator> list = childList())
        list->removeChild(name.c_str());
}

void StateNode::removeProperties(const std::vector<std::string>& names)
{
    if (names.empty())
        return;
    const std::unordered_set<std::string_view> gone(names.begin(), names.end());
    const std::string prefix = path() + "/";
    m_listedProperties.erase(std::remove_if(m_listedProperties.begin(), m_listedProperties.end(),
                                 [&](const ulvo::refptr<Property>& p) {
                                     const std::string& at = p->path();
                                     return at.size() > prefix.size() && at.compare(0, prefix.size(), prefix) == 0
                                         && gone.count(std::string_view(at).substr(prefix.size())) > 0;
                                 }),
        m_listedProperties.end());
    const ulvo::refptr<ChildListTranslator> list = childList();
    if (!list)
        return;
    const State held = m_childrenProperty->state();
    std::vector<CLTUtils::Entry> entries;
    if (!CLTUtils::entries(held, entries))
        return;
    CLTUtils::ListBuilder kept;
    for (const CLTUtils::Entry& entry : entries) {
        if (gone.count(entry.name) == 0)
            kept.keep(entry);
    }
    if (kept.count() != static_cast<int>(entries.size()))
        list->setChildren(kept);
}

void StateNode::forceStateChanged(bool toAllObservers)
{
    const std::vector<ulvo::refptr<Property>> listed = m_listedProperties;
    for (const ulvo::refptr<Property>& property : listed) {
        if (toAllObservers)
            property->notifyStateChange();
        else
            stateChanged(property.get());
    }
}

// --- tree ----------------------------------------------------------------------

void StateNode::addChildNode(ulvo::INode* child)
{
    addChildNode(child, "Node", 0);
}

void StateNode::addChildNode(ulvo::INode* child, int quiet)
{
    addChildNode(child, "Node", quiet);
}

void StateNode::addChildNode(ulvo::INode* child, std::string type, int quiet)
{
    if (!child)
        return;
    const std::string childId = child->id();
    if (hasChildNode(childId)) {
        if (quiet == 0) {
            qCWarning(log_ulvo_statemap).noquote()
                << "virtual void StateNode::addChildNode(ulvo::INode *, std::string, int)"
                << "Node" << QString::fromStdString(childId) << "already is a Child of" << QString::fromStdString(id());
        }
        return;
    }
    ulvo::Node::addChildNode(child);
    if (const ulvo::refptr<ChildListTranslator> list = childList()) {
        if (!list->hasChild(childId.c_str()))
            list->addChild(childId.c_str(), type.c_str());
    }
}

bool StateNode::removeChildNode(ulvo::INode* child)
{
    if (!child)
        return false;
    // Only a node that really is a child takes its name off the list: a
    // refused duplicate leaving must not remove the first child's entry.
    if (!isChildNode(child))
        return false;
    if (const ulvo::refptr<ChildListTranslator> list = childList())
        list->removeChild(child->id().c_str());
    return ulvo::Node::removeChildNode(child);
}

void StateNode::removeChild(ulvo::Node* child)
{
    if (child)
        removeChildNode(child);
}

std::vector<StateNode*> StateNode::childStateNodes()
{
    std::vector<StateNode*> nodes;
    for (ulvo::INode* child : childNodes(std::string())) {
        if (auto* node = dynamic_cast<StateNode*>(child))
            nodes.push_back(node);
    }
    return nodes;
}

ulvo::refptr<ChildListTranslator> StateNode::childList() const
{
    if (!m_childrenProperty)
        return {};
    return ulvo::dynamic_refptr_cast<ChildListTranslator>(m_childrenProperty->translator());
}

// --- properties ----------------------------------------------------------------

ulvo::refptr<Property> StateNode::registerProperty(
    const std::string& name, const State& initial, bool observe, bool force, bool listed, bool notifyInIdle)
{
    const int options
        = (observe ? Observe : 0) | (force ? Force : 0) | (listed ? Listed : 0) | (notifyInIdle ? NotifyInIdle : 0);
    return registerProperty(name, initial, options);
}

ulvo::refptr<Property> StateNode::registerProperty(const std::string& name, const State& initial, int options)
{
    if (!m_map)
        return {};
    // Unlisted properties always start from their initial state; listed ones
    // may keep a stored value (or one of the same type) unless forced.
    ulvo::refptr<Property> property
        = m_map->registerProperty(absolutePropertyPath(name), initial, forcesInitialState(options));
    adoptProperty(name, property, options);
    return property;
}

std::vector<ulvo::refptr<Property>> StateNode::registerProperties(const std::vector<PropertyDefinition>& definitions)
{
    if (!m_map)
        return {};
    const std::string prefix = path() + "/";
    std::vector<PropertyRegistration> registrations;
    registrations.reserve(definitions.size());
    for (const PropertyDefinition& definition : definitions)
        registrations.push_back(
            { prefix + definition.name, definition.initial, forcesInitialState(definition.options) });
    // Each is adopted before the next is given its state, as one call per name would.
    return m_map->registerProperties(registrations, [&](std::size_t i, const ulvo::refptr<Property>& property) {
        adoptProperty(definitions[i].name, property, definitions[i].options);
    });
}

void StateNode::adoptProperty(const std::string& name, const ulvo::refptr<Property>& property, int options)
{
    const bool listed = (options & Listed) != 0;
    if (listed && std::find(m_listedProperties.begin(), m_listedProperties.end(), property) == m_listedProperties.end())
        m_listedProperties.push_back(property);
    if (options & Observe)
        property->addObserver(this);
    if (options & NotifyInIdle)
        property->setNotifyInIdle(true);
    if (listed) {
        if (const ulvo::refptr<ChildListTranslator> list = childList()) {
            if (!list->hasChild(name.c_str()))
                list->addChild(name.c_str(), nullptr);
        }
    }
    if (options & (AssignableInput | AssignableOutput))
        property->setIsUserAssignable((options & AssignableInput) != 0, (options & AssignableOutput) != 0);
}

bool StateNode::restorePropertyState(const QString& path)
{
    if (!m_map)
        return false;
    const std::string propertyPath = path.toStdString();
    return m_map->parsePropertyState(propertyPath, m_map->getProperty(propertyPath)->state());
}

// --- subtree operations --------------------------------------------------------

bool StateNode::restoreFromState(bool recursive, ProgressHandler* progressHandler)
{
    if (!m_map)
        return false;
    const ulvo::refptr<StateDeSerializer> deserializer = m_map->stateDeSerializerOfThisThread();
    if (!deserializer)
        return false;
    m_restoring = true;
    const bool restored = deserializer->restoreNode(this, recursive, progressHandler, false);
    m_restoring = false;
    return restored;
}

void StateNode::resetNode()
{
    for (StateNode* child : childStateNodes())
        child->resetNode();
}

void StateNode::forceRecursiveStateChanged()
{
    const std::vector<ulvo::refptr<Property>> listed = m_listedProperties;
    for (const ulvo::refptr<Property>& property : listed)
        property->notifyStateChange();
    for (StateNode* child : childStateNodes())
        child->forceRecursiveStateChanged();
}

void StateNode::setToDefaultIfPossible(bool includeStrings)
{
    const std::vector<ulvo::refptr<Property>> listed = m_listedProperties;
    for (const ulvo::refptr<Property>& property : listed) {
        const ulvo::refptr<Translator> translator = property->translator();
        if (auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator.get()))
            controller->setValueToDefault();
        else if (includeStrings && property->stateType() == StringTranslator::kStateType) {
            if (auto* text = dynamic_cast<StringTranslator*>(translator.get()))
                text->setString(QString());
        }
    }
    for (StateNode* child : childStateNodes())
        child->setToDefaultIfPossible(includeStrings);
}

void StateNode::cleanForDestruction(bool recursive)
{
    if (m_cleaned)
        return;
    m_cleaned = true;
    // A node without an id lists its properties in its parent's list: it
    // takes out only its own names and leaves the list to its parent.
    if (id().empty() && m_childrenProperty) {
        const std::string prefix = path() + "/";
        std::vector<std::string> own;
        for (const ulvo::refptr<Property>& property : m_listedProperties) {
            const std::string& at = property->path();
            if (at.size() > prefix.size() && at.compare(0, prefix.size(), prefix) == 0)
                own.push_back(at.substr(prefix.size()));
        }
        removeProperties(own);
        m_childrenProperty.reset();
    }
    if (ulvo::INode* parent = parentNode()) {
        parent->removeChildNode(this);
        setParentNode(nullptr);
    }
    if (recursive) {
        for (StateNode* child : childStateNodes())
            child->cleanForDestruction(true);
    }
    removeAllChildNodes();
    if (m_childrenProperty) {
        m_childrenProperty->replace(ChildListTranslator::createInitialState(), true);
        m_childrenProperty.reset();
    }
    m_listedProperties.clear();
}

// --- RefcountedStateNode -------------------------------------------------------

RefcountedStateNode::~RefcountedStateNode() = default;
