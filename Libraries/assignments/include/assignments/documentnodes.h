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

class Assignments : public RefcountedStateNode
{
public:
    Assignments(
        Midi::DeviceAdapter* adapter, ulvo::INode* parent, const std::string& name, StateMap* map, bool addToParent);
    ~Assignments() override;

    void onChanged();
    void buildAssignmentNodes();
    void collectSimpleAssignments(ItemNode* node);
    void stateChanged(Property* property) override;
    void cleanForDestruction(bool recursive) override;

    ItemNode* rootNode() const { return m_rootNode.get(); }
    const std::map<std::string, std::string>& simpleAssignments() const { return m_simpleAssignments; }

private:
    Midi::Thread* thread() const;
    ItemNode* itemNodeAt(const QString& text) const;

    ulvo::refptr<Property> m_code;
    ulvo::refptr<Property> m_updateNode;
    ulvo::refptr<Property> m_addAssignment;
    ulvo::refptr<Property> m_removeAssignment;
    ulvo::refptr<Property> m_addAssignmentCode;
    Midi::DeviceAdapter* const m_adapter;
    ulvo::refptr<ItemNode> m_rootNode;
    ulvo::refptr<Property> m_simpleAssignmentsProperty;
    bool m_updating = false;
    std::map<std::string, std::string> m_simpleAssignments;
    const DocumentLockPtr m_lock;
};

class Device : public RefcountedStateNode
{
public:
    static const char* const kDefaultProperties[3];

    Device(Midi::DeviceAdapter* adapter, ulvo::INode* parent, const std::string& name, StateMap* map, bool addToParent);
    ~Device() override;

    void onChanged();
    void buildNodes();
    void createDefaultProperties();
    void stateChanged(Property* property) override;
    void cleanForDestruction(bool recursive) override;

    ItemNode* rootNode() const { return m_rootNode.get(); }

private:
    Midi::Thread* thread() const;

    ulvo::refptr<Property> m_code;
    ulvo::refptr<Property> m_updateNode;
    ulvo::refptr<Property> m_layers;
    Midi::DeviceAdapter* const m_adapter;
    ulvo::refptr<ItemNode> m_rootNode;
    bool m_updating = false;
    const DocumentLockPtr m_lock;
};

} // namespace Control
} // namespace ulvoAssignments
