#pragma once
// The state-tree roots of a device's two editable mapping documents, below
// the device's node: "Assignment" (Assignments) and "Device" (Device). Each
// owns the item node "Root" of its document, takes editing commands as
// properties, hands every edited component to the device's MIDI thread and
// rebuilds its tree and Code whenever the thread reports that the document
// changed (onChanged).
//
// Every change to a document tree, every rendering and every rebuild happens
// under the MIDI thread's document lock. A Code that does not parse changes
// nothing and is reported.

#include "assignments/controlnodes.h"

#include "state/statenode.h"

#include <QString>

#include <map>
#include <string>

namespace ulvoAssignments
{
namespace Midi
{
class DeviceAdapter;
class Thread;
} // namespace Midi

namespace Qml
{
class Object;
} // namespace Qml

namespace Control
{

// The lock of one of an adapter's documents, as the nodes below reach it.
class AdapterDocumentLock : public DocumentLock
{
public:
    explicit AdapterDocumentLock(Midi::DeviceAdapter* adapter)
        : m_adapter(adapter)
    {
    }
    std::recursive_mutex* documentMutex() override;

private:
    Midi::DeviceAdapter* const m_adapter;
};

// What both document roots share: the adapter whose MIDI thread holds the
// document, the document's lock, "Code", "UpdateNode" and the item node
// "Root" over the document.
class DocumentRoot : public RefcountedStateNode
{
public:
    ~DocumentRoot() override;

    void cleanForDestruction(bool recursive) override;
    ItemNode* rootNode() const { return m_rootNode.get(); }

protected:
    DocumentRoot(
        Midi::DeviceAdapter* adapter, ulvo::INode* parent, const std::string& name, StateMap* map, bool addToParent);

    Midi::Thread* thread() const;
    // This root's document on the MIDI thread, or null.
    virtual Qml::Object* documentOf(const Midi::Thread& midi) const = 0;
    // The document as text (empty without a thread or document).
    QString renderedDocument();
    // Drops the old "Root" and makes one over the document; the document, or
    // null (then there is no "Root"). Call it under the document lock.
    Qml::Object* rebuildRoot();
    // Shows `text` as "Code" without taking it as an edit.
    void showCode(const QString& text);

    ulvo::refptr<Property> m_code;
    ulvo::refptr<Property> m_updateNode;
    Midi::DeviceAdapter* const m_adapter;
    ulvo::refptr<ItemNode> m_rootNode;
    bool m_updating = false;
    const DocumentLockPtr m_lock;
};

class Assignments : public DocumentRoot
{
public:
    Assignments(
        Midi::DeviceAdapter* adapter, ulvo::INode* parent, const std::string& name, StateMap* map, bool addToParent);
    ~Assignments() override;

    void onChanged();
    void buildAssignmentNodes();
    void collectSimpleAssignments(ItemNode* node);
    void stateChanged(Property* property) override;

    const std::map<std::string, std::string>& simpleAssignments() const { return m_simpleAssignments; }

private:
    Qml::Object* documentOf(const Midi::Thread& midi) const override;
    ItemNode* itemNodeAt(const QString& text) const;

    ulvo::refptr<Property> m_addAssignment;
    ulvo::refptr<Property> m_removeAssignment;
    ulvo::refptr<Property> m_addAssignmentCode;
    ulvo::refptr<Property> m_simpleAssignmentsProperty;
    std::map<std::string, std::string> m_simpleAssignments;
};

class Device : public DocumentRoot
{
public:
    static const char* const kDefaultProperties[3];

    Device(Midi::DeviceAdapter* adapter, ulvo::INode* parent, const std::string& name, StateMap* map, bool addToParent);
    ~Device() override;

    void onChanged();
    void buildNodes();
    void createDefaultProperties();
    void stateChanged(Property* property) override;

private:
    Qml::Object* documentOf(const Midi::Thread& midi) const override;

    ulvo::refptr<Property> m_layers;
};

} // namespace Control
} // namespace ulvoAssignments
