#pragma once
// The control tree of a mapping document: every parsed component shows as an
// ItemNode, every property of it as a PropertyNode, so that the editor reads
// and edits the document through state properties.
//
// Below an item node: "_property_<name>" per property, "Child-<n>" per child
// component (from 1). Below a property node: "Component" for a component
// value, "0", "1", ... for array entries. The nodes refer into the document
// tree without owning it; every change they make to it, and every rebuild,
// happens under the document's lock (DocumentLock), which they are handed by
// the node above them. The document's lists keep their elements in place
// (ValueList), and an edit that replaces a component's or property's content
// (Code) rebuilds the edited node at once, so no node is left bound to an
// element that went away.

#include "assignments/serializer.h"

#include "state/statenode.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace ulvoAssignments
{
namespace Control
{

// The lock of the document a node belongs to; lockless when there is none.
class DocumentLock
{
public:
    virtual ~DocumentLock() = default;
    // Null when the document has no thread (nothing to serialise with).
    virtual std::recursive_mutex* documentMutex() = 0;
};
using DocumentLockPtr = std::shared_ptr<DocumentLock>;

class ScopedDocumentLock
{
public:
    explicit ScopedDocumentLock(const DocumentLockPtr& lock)
        : m_mutex(lock ? lock->documentMutex() : nullptr)
    {
        if (m_mutex)
            m_mutex->lock();
    }
    ~ScopedDocumentLock()
    {
        if (m_mutex)
            m_mutex->unlock();
    }
    ScopedDocumentLock(const ScopedDocumentLock&) = delete;
    ScopedDocumentLock& operator=(const ScopedDocumentLock&) = delete;

private:
    std::recursive_mutex* m_mutex;
};

class PropertyNode;

class ItemNode : public RefcountedStateNode
{
public:
    ItemNode(ulvo::INode* parent, const std::string& name, StateMap* map, bool addToParent, DocumentLockPtr lock = {});
    ~ItemNode() override;

    void setComponent(Serializer::Component* component, bool root);
    Serializer::Component* component() const { return m_component; }
    bool createPropertyIfNotExists(const QString& text);
    bool replaceProperty(const QString& text);
    void buildProperties();
    void stateChanged(Property* property) override;
    void cleanForDestruction(bool recursive) override;

    const std::vector<ulvo::refptr<ItemNode>>& childItems() const { return m_childItems; }
    const std::map<std::string, ulvo::refptr<PropertyNode>>& propertyNodes() const { return m_propertyNodes; }
    const DocumentLockPtr& documentLock() const { return m_lock; }

private:
    void setText(const ulvo::refptr<Property>& property, const QString& text);
    void resetCommand(const ulvo::refptr<Property>& property);

    Serializer::Component* m_component = nullptr;
    ulvo::refptr<Property> m_code;
    ulvo::refptr<Property> m_type;
    ulvo::refptr<Property> m_createProperty;
    ulvo::refptr<Property> m_replaceProperty;
    ulvo::refptr<Property> m_objectProperties;
    std::vector<ulvo::refptr<ItemNode>> m_childItems;
    std::map<std::string, ulvo::refptr<PropertyNode>> m_propertyNodes;
    bool m_updating = false;
    bool m_root = false;
    DocumentLockPtr m_lock;
};

class PropertyNode : public RefcountedStateNode
{
public:
    PropertyNode(
        ulvo::INode* parent, const std::string& name, StateMap* map, bool addToParent, DocumentLockPtr lock = {});
    ~PropertyNode() override;

    void setProperty(Serializer::Property* property);
    Serializer::Property* property() const { return m_property; }
    void updateItemProperty();
    void updateArrayProperty();
    void stateChanged(Property* property) override;
    void cleanForDestruction(bool recursive) override;

    ItemNode* componentNode() const { return m_componentNode.get(); }
    const std::map<std::string, ulvo::refptr<PropertyNode>>& arrayEntries() const { return m_arrayEntries; }

private:
    void dropComponentNode();
    void dropArrayEntries();

    Serializer::Property* m_property = nullptr;
    ulvo::refptr<Property> m_code;
    ulvo::refptr<Property> m_valueType;
    ulvo::refptr<Property> m_qmlType;
    ulvo::refptr<Property> m_assignment;
    ulvo::refptr<Property> m_isDefinition;
    ulvo::refptr<Property> m_isReadonly;
    ulvo::refptr<Property> m_addArrayEntry;
    ulvo::refptr<ItemNode> m_componentNode;
    std::map<std::string, ulvo::refptr<PropertyNode>> m_arrayEntries;
    bool m_updating = true;
    DocumentLockPtr m_lock;
};

// Text helpers the document nodes share.
QString stringOf(const ulvo::refptr<Property>& property);
void setStringOf(const ulvo::refptr<Property>& property, const QString& text);
bool hasState(const Property* property);

} // namespace Control
} // namespace ulvoAssignments
