#pragma once
// Base of every control and controller that publishes state: a node of the
// object tree that registers its properties under its own path in a state
// map, observes them, lists them and its child nodes in its "children"
// property (a child list), and can be restored, re-announced, reset and
// taken apart as a subtree.
//
// A node whose id is Deck1 under the node at "/Engine" registers Play at
// /Engine/Deck1/Play and keeps its child list at /Engine/Deck1/children.
//
// Nodes are built, registered, restored and cleaned on the idle thread;
// stateChanged runs on whichever thread delivers the property's change.

#include "state/property.h"
#include "state/statenodeprogresshandler.h"

#include "ulvo/node.h"
#include "ulvo/refcounted.h"

#include <QString>

#include <string>
#include <vector>

class ChildListTranslator;
class StateMap;

// What a node can be built from.
struct StateNodeDefinition {
    ulvo::INode* parent = nullptr;
    StateMap* map = nullptr;
    std::string id;
};

class StateNode : public ulvo::Node, public Property::Observer, public ulvo::refcounted
{
public:
    using ProgressHandler = StateNodeProgressHandler;

    // Options of registerProperty, combined by or.
    enum RegisterOption : int {
        Observe = 1, // the node observes the property
        Force = 2, // the initial state wins over a stored or existing value
        Listed = 4, // listed: saved and restored, and named in the child list
        AssignableInput = 8, // the user may assign it as a mapping input
        AssignableOutput = 16, // ... and as a mapping output
        NotifyInIdle = 32, // observers are told on the idle thread
    };

    // Adds itself to `parent` (through its virtual addChildNode) when `addToParent` is set.
    StateNode(ulvo::INode* parent, const std::string& id, StateMap* map, bool addToParent);
    explicit StateNode(const StateNodeDefinition& definition);
    // Takes the node apart (not recursively) and leaves the tree.
    ~StateNode() override;

    // Binds the node to `map` and gives its children property an empty list
    // when that property has no value yet.
    void setStateMap(StateMap* map);
    ulvo::refptr<StateMap> stateMap() const { return m_map; }

    // The node's path, then "/" and the name when the name is not empty.
    std::string absolutePropertyPath(const std::string& name) const;
    // The map's property at path + "/" + name (created when missing); null without a map.
    ulvo::refptr<Property> getProperty(const std::string& name);
    // Drops the property from the listed properties and its name from the
    // child list; the property stays in the map.
    void removeProperty(const std::string& name);
    // The same for many names at once: one pass over the listed properties
    // and one change of the child list.
    void removeProperties(const std::vector<std::string>& names);
    // Each listed property in order: to all its observers, or to this node only.
    void forceStateChanged(bool toAllObservers);

    // The property at path + "/children" (null before a map is set or after cleaning).
    ulvo::refptr<Property> childrenProperty() const { return m_childrenProperty; }
    std::vector<ulvo::refptr<Property>> listedProperties() const { return m_listedProperties; }
    bool isRestoring() const { return m_restoring; }
    bool isCleaned() const { return m_cleaned; }

    // ulvo::INode: children are listed in the child list with the type "Node".
    void addChildNode(ulvo::INode* child) override;
    bool removeChildNode(ulvo::INode* child) override;
    using ulvo::Node::removeChildNode;

    virtual ulvo::refptr<Property> registerProperty(
        const std::string& name, const State& initial, bool observe, bool force, bool listed, bool notifyInIdle);
    // `options`: RegisterOption bits. Null without a map.
    virtual ulvo::refptr<Property> registerProperty(const std::string& name, const State& initial, int options);
    struct PropertyDefinition {
        std::string name;
        State initial;
        int options = 0; // RegisterOption bits
    };
    // registerProperty for several properties at once, with one pass over the
    // map's table; the properties come back in the order given (empty
    // without a map).
    std::vector<ulvo::refptr<Property>> registerProperties(const std::vector<PropertyDefinition>& definitions);
    // Restores the subtree from the deserializer attached to the map; false when none is attached.
    virtual bool restoreFromState(bool recursive, ProgressHandler* progressHandler);
    virtual void addChildNode(ulvo::INode* child, int quiet);
    // Refuses (and, unless `quiet`, warns about) a child whose id is taken.
    virtual void addChildNode(ulvo::INode* child, std::string type, int quiet);
    virtual void removeChild(ulvo::Node* child);
    // Hands the absolute `path` and its property's current state to the map's parser.
    virtual bool restorePropertyState(const QString& path);
    // Resets the child nodes; derived nodes reset their own properties too.
    virtual void resetNode();
    // Re-announces the listed properties to all observers, then the child nodes'.
    virtual void forceRecursiveStateChanged();
    // Controller values to their defaults (with `includeStrings`, listed
    // texts emptied), then the same for the child nodes.
    virtual void setToDefaultIfPossible(bool includeStrings);
    // Leaves the parent, releases the children (all of the subtree when
    // `recursive`), empties the child list and drops the node's references.
    // Runs once; the properties stay in the map.
    virtual void cleanForDestruction(bool recursive);

private:
    // What registration does beyond the map: observing, listing, flags.
    void adoptProperty(const std::string& name, const ulvo::refptr<Property>& property, int options);
    static bool forcesInitialState(int options) { return (options & Listed) == 0 || (options & Force) != 0; }
    // The translator of the children property when it holds a child list.
    ulvo::refptr<ChildListTranslator> childList() const;
    std::vector<StateNode*> childStateNodes();

    ulvo::refptr<StateMap> m_map;
    ulvo::refptr<Property> m_childrenProperty;
    bool m_restoring = false;
    std::vector<ulvo::refptr<Property>> m_listedProperties;
    bool m_cleaned = false;
};

// A state node made for the heap, held by ulvo::refptr and deleted on the
// deletion thread when its last reference goes.
class RefcountedStateNode : public StateNode
{
public:
    using StateNode::StateNode;
    ~RefcountedStateNode() override;
};
