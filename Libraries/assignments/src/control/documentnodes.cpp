#include "assignments/documentnodes.h"

#include "assignments/deviceadapter.h"
#include "assignments/midithread.h"

#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringmaptranslator.h"
#include "state/translators/stringtranslator.h"

#include "ulvo/nodeparser.h"

#include <QDebug>

namespace ulvoAssignments
{
namespace Control
{
namespace
{

constexpr int kCommandOptions = StateNode::Observe | StateNode::Force;
constexpr int kCodeOptions = StateNode::Observe | StateNode::Listed;

State command()
{
    return StringTranslator::createInitialState("", true);
}

std::string withoutQuotes(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    return text;
}

} // namespace

std::recursive_mutex* AdapterDocumentLock::documentMutex()
{
    Midi::Thread* thread = m_adapter ? m_adapter->thread() : nullptr;
    return thread ? &thread->mutex() : nullptr;
}

// --- DocumentRoot ---

DocumentRoot::DocumentRoot(
    Midi::DeviceAdapter* adapter, ulvo::INode* parent, const std::string& name, StateMap* map, bool addToParent)
    : RefcountedStateNode(parent, name, map, addToParent)
    , m_adapter(adapter)
    , m_lock(std::make_shared<AdapterDocumentLock>(adapter))
{
    m_code = registerProperty("Code", StringTranslator::createInitialState("", false), kCodeOptions);
    m_updateNode = registerProperty("UpdateNode", command(), kCommandOptions);
}

DocumentRoot::~DocumentRoot() = default;

Midi::Thread* DocumentRoot::thread() const
{
    return m_adapter ? m_adapter->thread() : nullptr;
}

QString DocumentRoot::renderedDocument()
{
    QString text;
    const Midi::Thread* midi = thread();
    const ScopedDocumentLock lock(m_lock);
    if (Qml::Object* document = midi ? documentOf(*midi) : nullptr)
        (void)document->saveQml(text);
    return text;
}

Qml::Object* DocumentRoot::rebuildRoot()
{
    if (m_rootNode) {
        m_rootNode->cleanForDestruction(true);
        m_rootNode.reset();
    }
    const Midi::Thread* midi = thread();
    Qml::Object* document = midi ? documentOf(*midi) : nullptr;
    if (!document)
        return nullptr;
    m_rootNode = ulvo::refptr<ItemNode>(new ItemNode(this, "Root", stateMap().get(), true, m_lock));
    m_rootNode->setComponent(&document->root(), true);
    return document;
}

void DocumentRoot::showCode(const QString& text)
{
    m_updating = true;
    setStringOf(m_code, text);
    m_updating = false;
}

void DocumentRoot::cleanForDestruction(bool recursive)
{
    if (isCleaned())
        return;
    if (m_rootNode) {
        m_rootNode->cleanForDestruction(true);
        m_rootNode.reset();
    }
    RefcountedStateNode::cleanForDestruction(recursive);
}

// --- Assignments ---

Assignments::Assignments(
    Midi::DeviceAdapter* adapter, ulvo::INode* parent, const std::string& name, StateMap* map, bool addToParent)
    : DocumentRoot(adapter, parent, name, map, addToParent)
{
    m_addAssignment = registerProperty("AddAssignment", command(), kCommandOptions);
    m_removeAssignment = registerProperty("RemoveAssignment", command(), kCommandOptions);
    m_addAssignmentCode = registerProperty("AddAssignmentCode", command(), kCommandOptions);
    m_simpleAssignmentsProperty = registerProperty(
        "SimpleAssignments", StringMapTranslator::createInitialState(std::map<std::string, std::string>()), Force);
}

Assignments::~Assignments() = default;

Qml::Object* Assignments::documentOf(const Midi::Thread& midi) const
{
    return midi.assignmentObject();
}

void Assignments::onChanged()
{
    if (!thread())
        return;
    QString text;
    {
        const ScopedDocumentLock lock(m_lock);
        text = renderedDocument();
        buildAssignmentNodes();
    }
    showCode(text);
}

void Assignments::buildAssignmentNodes()
{
    const ScopedDocumentLock lock(m_lock);
    if (!rebuildRoot())
        return;
    m_simpleAssignments.clear();
    collectSimpleAssignments(m_rootNode.get());
    if (m_simpleAssignmentsProperty)
        m_simpleAssignmentsProperty->set(StringMapTranslator::createInitialState(m_simpleAssignments), true);
}

void Assignments::collectSimpleAssignments(ItemNode* node)
{
    if (!node)
        return;
    if (const Serializer::Component* component = node->component()) {
        bool simple = false;
        for (const Serializer::Property& property : component->properties)
            if (property.name == "isSimpleAssignment" && property.value == "true") {
                simple = true;
                break;
            }
        if (simple) {
            const Serializer::Property* output = component->findProperty("output");
            const Serializer::Property* target = output && output->valueType == Serializer::Property::ComponentValue
                ? output->component.findProperty("target")
                : nullptr;
            const Serializer::Property* path = target && target->valueType == Serializer::Property::ComponentValue
                ? target->component.findProperty("path")
                : nullptr;
            if (path)
                m_simpleAssignments[withoutQuotes(path->value)] = node->absolutePropertyPath("");
        }
    }
    for (const ulvo::refptr<ItemNode>& child : node->childItems())
        collectSimpleAssignments(child.get());
}

ItemNode* Assignments::itemNodeAt(const QString& text) const
{
    std::string path = text.toStdString();
    const std::string own = absolutePropertyPath("");
    if (path.compare(0, own.size(), own) == 0)
        path = path.size() > own.size() ? path.substr(own.size() + 1) : std::string();
    ulvo::NodeParser parser(const_cast<Assignments*>(this));
    return dynamic_cast<ItemNode*>(parser.firstNodeFromPath(path));
}

void Assignments::stateChanged(Property* property)
{
    if (isCleaned() || !property || !hasState(property))
        return;
    Midi::Thread* midi = thread();
    if (property == m_code.get()) {
        if (m_updating)
            return;
        const QString text = stringOf(m_code);
        if (!midi) {
            qWarning().noquote() << "Tried to change assignments for device adapter w/o thread object! Please fix!"
                                 << text;
            return;
        }
        const ScopedDocumentLock lock(m_lock);
        Qml::Object* document = midi->assignmentObject();
        if (!document)
            return;
        if (!document->loadQml(text, false)) {
            qWarning() << "The assignments text does not parse; the document stays as it was";
            return;
        }
        // The old tree is gone: bind the nodes to the new one at once.
        buildAssignmentNodes();
        midi->updateAssignmentComponent(document->root());
        return;
    }
    if (!midi)
        return;
    if (property == m_updateNode.get()) {
        const QString text = stringOf(m_updateNode);
        if (text.isEmpty())
            return;
        const ScopedDocumentLock lock(m_lock);
        if (ItemNode* node = itemNodeAt(text); node && node->component()) {
            midi->updateAssignmentComponent(*node->component());
            node->setComponent(node->component(), false);
        }
        return;
    }
    if (property == m_addAssignment.get()) {
        const QString text = stringOf(m_addAssignment);
        if (text.isEmpty() || !m_rootNode || !m_rootNode->component())
            return;
        const ScopedDocumentLock lock(m_lock);
        Serializer::Component component;
        component.name = text.toStdString();
        m_rootNode->component()->children.append(std::move(component));
        midi->updateAssignmentComponent(*m_rootNode->component());
        return;
    }
    if (property == m_addAssignmentCode.get()) {
        const QString text = stringOf(m_addAssignmentCode);
        if (text.isEmpty() || !m_rootNode || !m_rootNode->component())
            return;
        Serializer::QmlParser parser;
        Serializer::Component component;
        std::string error;
        if (!parser.parse(text.toStdString(), component, error)) {
            qWarning().noquote() << "Failed creating assignment:" << QString::fromStdString(error);
            return;
        }
        const ScopedDocumentLock lock(m_lock);
        m_rootNode->component()->children.append(std::move(component));
        midi->updateAssignmentComponent(*m_rootNode->component());
        return;
    }
    if (property == m_removeAssignment.get()) {
        const QString text = stringOf(m_removeAssignment);
        if (text.isEmpty())
            return;
        const ScopedDocumentLock lock(m_lock);
        ItemNode* node = itemNodeAt(text);
        auto* parent = node ? dynamic_cast<ItemNode*>(node->parentNode()) : nullptr;
        if (!parent || !parent->component())
            return;
        const ulvo::refptr<ItemNode> keep(node);
        const int index = parent->component()->children.indexOf(node->component());
        if (index >= 0)
            parent->component()->children.erase(static_cast<std::size_t>(index));
        midi->updateAssignmentComponent(*parent->component());
        node->cleanForDestruction(true);
    }
}

// --- Device ---

const char* const Device::kDefaultProperties[3] = { "controls: []", "useGlobalShift: false", "numberOfLayers: 0" };

Device::Device(
    Midi::DeviceAdapter* adapter, ulvo::INode* parent, const std::string& name, StateMap* map, bool addToParent)
    : DocumentRoot(adapter, parent, name, map, addToParent)
{
    m_layers
        = registerProperty("Layers", StringListTranslator::createInitialState(0, 0, QStringList(), 0, false), Force);
}

Device::~Device() = default;

Qml::Object* Device::documentOf(const Midi::Thread& midi) const
{
    return midi.deviceObject();
}

void Device::onChanged()
{
    if (!thread())
        return;
    const QString text = renderedDocument();
    buildNodes();
    showCode(text);
}

void Device::buildNodes()
{
    {
        const ScopedDocumentLock lock(m_lock);
        const Qml::Object* document = rebuildRoot();
        if (!document)
            return;
        // A device without a device document gets no defaults: they would
        // make a document of nothing.
        if (document->root().name.empty())
            return;
    }
    createDefaultProperties();
}

void Device::createDefaultProperties()
{
    const ulvo::refptr<StateMap> map = stateMap();
    const ulvo::refptr<Property> create
        = map ? map->findProperty(absolutePropertyPath("Root/CreatePropertyIfNotExists")) : ulvo::refptr<Property>();
    if (!hasState(create.get()))
        return;
    // An empty text read back means the root created the property.
    bool created = false;
    for (const char* text : kDefaultProperties) {
        setStringOf(create, QString::fromLatin1(text));
        if (stringOf(create).isEmpty())
            created = true;
    }
    if (created)
        setStringOf(m_updateNode, QStringLiteral("Root"));
}

void Device::stateChanged(Property* property)
{
    if (isCleaned() || !property || property != m_updateNode.get() || !hasState(property))
        return;
    const QString text = stringOf(m_updateNode);
    Midi::Thread* midi = thread();
    if (text.isEmpty() || !midi)
        return;
    {
        const ScopedDocumentLock lock(m_lock);
        ulvo::NodeParser parser(this);
        ulvo::INode* found = parser.firstNodeFromPath(text.toStdString());
        ItemNode* item = dynamic_cast<ItemNode*>(found);
        if (auto* propertyNode = dynamic_cast<PropertyNode*>(found))
            item = dynamic_cast<ItemNode*>(propertyNode->parentNode());
        if (item && item->component()) {
            midi->updateDeviceComponent(*item->component());
            item->setComponent(item->component(), false);
        }
    }
    if (m_rootNode && m_rootNode->component() && !m_rootNode->component()->name.empty())
        createDefaultProperties();
}

} // namespace Control
} // namespace ulvoAssignments
