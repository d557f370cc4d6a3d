#include "assignments/controlnodes.h"

#include "state/statemap.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QDebug>

#include <algorithm>

namespace ulvoAssignments
{
namespace Control
{
namespace
{

constexpr int kNodeOptions = StateNode::Observe | StateNode::Force | StateNode::Listed;

std::string propertyNodeName(const std::string& name)
{
    return "_property_" + name;
}

State emptyStringList()
{
    return StringListTranslator::createInitialState(0, 0, QStringList(), 0, false);
}

void setStringList(const ulvo::refptr<Property>& property, const QStringList& list)
{
    if (!property)
        return;
    if (auto* translator = dynamic_cast<StringListTranslator*>(property->translator().get()))
        translator->setQStringList(list);
}

QStringList stringListOf(const ulvo::refptr<Property>& property)
{
    if (property)
        if (auto* translator = dynamic_cast<StringListTranslator*>(property->translator().get()))
            return translator->getQStringList();
    return {};
}

void emptyListedProperties(StateNode& node)
{
    for (const ulvo::refptr<Property>& property : node.listedProperties())
        property->set(State(), true);
}

} // namespace

bool hasState(const Property* property)
{
    return property && property->translator();
}

QString stringOf(const ulvo::refptr<Property>& property)
{
    if (property)
        if (auto* translator = dynamic_cast<StringTranslator*>(property->translator().get()))
            return translator->string();
    return {};
}

void setStringOf(const ulvo::refptr<Property>& property, const QString& text)
{
    if (property)
        if (auto* translator = dynamic_cast<StringTranslator*>(property->translator().get()))
            translator->setString(text);
}

// --- ItemNode ---

ItemNode::ItemNode(ulvo::INode* parent, const std::string& name, StateMap* map, bool addToParent, DocumentLockPtr lock)
    : RefcountedStateNode(parent, name, map, addToParent)
    , m_lock(std::move(lock))
{
    m_code = registerProperty("Code", StringTranslator::createInitialState("", false), kNodeOptions);
    m_type = registerProperty("Type", StringTranslator::createInitialState("", false), kNodeOptions);
    m_createProperty
        = registerProperty("CreatePropertyIfNotExists", StringTranslator::createInitialState("", true), kNodeOptions);
    m_replaceProperty
        = registerProperty("ReplaceProperty", StringTranslator::createInitialState("", true), kNodeOptions);
    m_objectProperties = registerProperty("ObjectProperties", emptyStringList(), kNodeOptions);
}

ItemNode::~ItemNode() = default;

void ItemNode::setText(const ulvo::refptr<Property>& property, const QString& text)
{
    if (hasState(property.get()))
        setStringOf(property, text);
}

void ItemNode::setComponent(Serializer::Component* component, bool root)
{
    const ScopedDocumentLock lock(m_lock);
    m_component = component;
    m_root = root;
    const QString code
        = component ? QString::fromStdString(Serializer::QmlWriter::write(*component, !root)) : QString();
    const QString type = component ? QString::fromStdString(component->name) : QString();
    m_updating = true;
    setText(m_code, code);
    setText(m_type, type);
    m_updating = false;

    std::vector<ulvo::refptr<ItemNode>> stale = m_childItems;
    std::vector<ulvo::refptr<ItemNode>> items;
    if (component) {
        int n = 1;
        for (Serializer::Component& child : component->children) {
            const std::string name = "Child-" + std::to_string(n++);
            ulvo::refptr<ItemNode> node(dynamic_cast<ItemNode*>(firstChildNode(name)));
            if (node)
                stale.erase(std::remove(stale.begin(), stale.end(), node), stale.end());
            else
                node = ulvo::refptr<ItemNode>(new ItemNode(this, name, stateMap().get(), true, m_lock));
            node->setComponent(&child, false);
            items.push_back(node);
        }
    }
    for (const ulvo::refptr<ItemNode>& node : stale)
        node->cleanForDestruction(true);
    m_childItems = std::move(items);
    buildProperties();
}

void ItemNode::buildProperties()
{
    const ScopedDocumentLock lock(m_lock);
    QStringList staleNames = stringListOf(m_objectProperties);
    QStringList names;
    if (m_component) {
        for (Serializer::Property& property : m_component->properties) {
            const std::string name = propertyNodeName(property.name);
            const QString qname = QString::fromStdString(name);
            staleNames.removeAll(qname);
            ulvo::refptr<PropertyNode> node(dynamic_cast<PropertyNode*>(firstChildNode(name)));
            if (!node) {
                node = ulvo::refptr<PropertyNode>(new PropertyNode(this, name, stateMap().get(), true, m_lock));
                if (m_propertyNodes.count(name))
                    qDebug() << "Strange!";
                m_propertyNodes[name] = node;
            }
            node->setProperty(&property);
            names.append(qname);
        }
    }
    for (const QString& stale : staleNames) {
        const std::string name = stale.toStdString();
        if (auto* node = dynamic_cast<StateNode*>(firstChildNode(name)))
            node->cleanForDestruction(true);
        m_propertyNodes.erase(name);
    }
    setStringList(m_objectProperties, names);
}

bool ItemNode::createPropertyIfNotExists(const QString& text)
{
    const ScopedDocumentLock lock(m_lock);
    if (!m_component)
        return false;
    Serializer::QmlParser parser;
    Serializer::Property parsed;
    std::string error;
    if (!parser.parseProperty(text.toStdString(), parsed, error)) {
        qWarning().noquote() << "Error creating property:" << QString::fromStdString(error) << ", input:" << text;
        return false;
    }
    if (m_propertyNodes.count(propertyNodeName(parsed.name)) || m_component->findProperty(parsed.name))
        return false;
    m_component->properties.append(std::move(parsed));
    setComponent(m_component, false);
    return true;
}

bool ItemNode::replaceProperty(const QString& text)
{
    const ScopedDocumentLock lock(m_lock);
    if (!m_component)
        return false;
    if (createPropertyIfNotExists(text))
        return true;
    Serializer::QmlParser parser;
    Serializer::Property parsed;
    std::string error;
    if (!parser.parseProperty(text.toStdString(), parsed, error)) {
        qWarning().noquote() << "Error creating property:" << QString::fromStdString(error) << ", input:" << text;
        return false;
    }
    Serializer::Property* existing = m_component->findProperty(parsed.name);
    if (!existing) {
        qWarning().noquote() << "Property" << QString::fromStdString(parsed.name) << "did not exist, though it should!";
        return false;
    }
    *existing = std::move(parsed);
    setComponent(m_component, false);
    return true;
}

void ItemNode::resetCommand(const ulvo::refptr<Property>& property)
{
    setStringOf(property, QString());
}

void ItemNode::stateChanged(Property* property)
{
    if (isCleaned() || !property)
        return;
    if (!m_updating && property == m_code.get() && hasState(property) && m_component) {
        // Parsed into a temporary first: a text that does not parse changes nothing.
        const ScopedDocumentLock lock(m_lock);
        Serializer::QmlParser parser;
        Serializer::Component parsed;
        std::string error;
        if (parser.parse(stringOf(m_code).toStdString(), parsed, error)) {
            *m_component = std::move(parsed);
            // The old elements are gone: bind the nodes below to the new ones now.
            setComponent(m_component, m_root);
        }
        return;
    }
    if (!m_updating && property == m_type.get() && hasState(property) && m_component) {
        const ScopedDocumentLock lock(m_lock);
        m_component->name = stringOf(m_type).toStdString();
        m_component->properties.clear();
        setComponent(m_component, false);
        return;
    }
    if (property == m_createProperty.get() && hasState(property)) {
        const QString text = stringOf(m_createProperty);
        if (!text.isEmpty() && createPropertyIfNotExists(text))
            resetCommand(m_createProperty);
        return;
    }
    if (property == m_replaceProperty.get() && hasState(property)) {
        const QString text = stringOf(m_replaceProperty);
        if (!text.isEmpty() && replaceProperty(text))
            resetCommand(m_replaceProperty);
    }
}

void ItemNode::cleanForDestruction(bool recursive)
{
    if (isCleaned())
        return;
    setComponent(nullptr, false);
    emptyListedProperties(*this);
    m_propertyNodes.clear();
    m_childItems.clear();
    RefcountedStateNode::cleanForDestruction(recursive);
}

// --- PropertyNode ---

PropertyNode::PropertyNode(
    ulvo::INode* parent, const std::string& name, StateMap* map, bool addToParent, DocumentLockPtr lock)
    : RefcountedStateNode(parent, name, map, addToParent)
    , m_lock(std::move(lock))
{
    m_code = registerProperty("Code", StringTranslator::createInitialState("", false), kNodeOptions);
    m_valueType = registerProperty("ValueType", IntegerTranslator::createInitialState(0, 0, 3), kNodeOptions);
    m_qmlType = registerProperty("QmlType", StringTranslator::createInitialState("", false), kNodeOptions);
    m_assignment = registerProperty("Assignment", StringTranslator::createInitialState("", false), kNodeOptions);
    m_isDefinition = registerProperty(
        "IsDefinition", TwoStateTranslator::createInitialState(false, false, "No", "Yes", false), kNodeOptions);
    m_isReadonly = registerProperty(
        "IsReadonly", TwoStateTranslator::createInitialState(false, false, "No", "Yes", false), kNodeOptions);
    m_addArrayEntry = registerProperty("AddArrayEntry", StringTranslator::createInitialState("", true), kNodeOptions);
    m_updating = false;
}

PropertyNode::~PropertyNode() = default;

void PropertyNode::dropComponentNode()
{
    if (m_componentNode) {
        m_componentNode->cleanForDestruction(false);
        m_componentNode.reset();
    }
}

void PropertyNode::dropArrayEntries()
{
    for (auto& [name, node] : m_arrayEntries)
        node->cleanForDestruction(true);
    m_arrayEntries.clear();
}

void PropertyNode::setProperty(Serializer::Property* property)
{
    const ScopedDocumentLock lock(m_lock);
    const bool wasUpdating = m_updating;
    m_updating = true;
    m_property = property;
    if (property) {
        setStringOf(m_code, QString::fromStdString(Serializer::QmlWriter::writeProperty(*property)));
        switch (property->valueType) {
        case Serializer::Property::ArrayValue:
            updateArrayProperty();
            dropComponentNode();
            break;
        case Serializer::Property::ComponentValue:
            updateItemProperty();
            dropArrayEntries();
            break;
        case Serializer::Property::TextValue:
            setStringOf(m_assignment, QString::fromStdString(property->value));
            dropComponentNode();
            dropArrayEntries();
            break;
        default:
            dropComponentNode();
            dropArrayEntries();
        }
        if (m_valueType)
            m_valueType->set(IntegerTranslator::createInitialState(std::clamp(property->valueType, 0, 3), 0, 3), true);
        setStringOf(m_qmlType, QString::fromStdString(property->type));
    } else {
        dropComponentNode();
        dropArrayEntries();
    }
    m_updating = wasUpdating;
}

void PropertyNode::updateItemProperty()
{
    if (!m_componentNode)
        m_componentNode = ulvo::refptr<ItemNode>(new ItemNode(this, "Component", stateMap().get(), true, m_lock));
    m_componentNode->setComponent(&m_property->component, false);
}

void PropertyNode::updateArrayProperty()
{
    std::map<std::string, ulvo::refptr<PropertyNode>> stale = m_arrayEntries;
    int i = 0;
    for (Serializer::Property& entry : m_property->array) {
        const std::string name = std::to_string(i++);
        ulvo::refptr<PropertyNode> node;
        const auto found = m_arrayEntries.find(name);
        if (found != m_arrayEntries.end()) {
            node = found->second;
            stale.erase(name);
        } else {
            node = ulvo::refptr<PropertyNode>(new PropertyNode(this, name, stateMap().get(), true, m_lock));
        }
        m_arrayEntries[name] = node;
        node->setProperty(&entry);
    }
    for (auto& [name, node] : stale) {
        node->cleanForDestruction(true);
        m_arrayEntries.erase(name);
    }
}

void PropertyNode::stateChanged(Property* property)
{
    if (isCleaned() || m_updating || !property || !m_property)
        return;
    if (property == m_code.get() && hasState(property)) {
        const ScopedDocumentLock lock(m_lock);
        Serializer::QmlParser parser;
        Serializer::Property parsed;
        std::string error;
        if (!parser.parseProperty(stringOf(m_code).toStdString(), parsed, error)) {
            qDebug().noquote() << "Error parsing property:" << QString::fromStdString(error);
            return;
        }
        *m_property = std::move(parsed);
        setProperty(m_property);
        return;
    }
    if (property == m_assignment.get() && hasState(property)) {
        const ScopedDocumentLock lock(m_lock);
        if (m_property->valueType == Serializer::Property::TextValue)
            m_property->value = stringOf(m_assignment).toStdString();
        return;
    }
    if (property == m_addArrayEntry.get() && hasState(property)) {
        const ScopedDocumentLock lock(m_lock);
        if (m_property->valueType == Serializer::Property::NoValue)
            m_property->valueType = Serializer::Property::ArrayValue;
        if (m_property->valueType != Serializer::Property::ArrayValue)
            return;
        Serializer::QmlParser parser;
        Serializer::Property entry;
        std::string error;
        if (parser.parseAssignment(stringOf(m_addArrayEntry).toStdString(), entry, error))
            m_property->array.append(std::move(entry));
    }
}

void PropertyNode::cleanForDestruction(bool recursive)
{
    if (isCleaned())
        return;
    setProperty(nullptr);
    emptyListedProperties(*this);
    RefcountedStateNode::cleanForDestruction(recursive);
}

} // namespace Control
} // namespace ulvoAssignments
