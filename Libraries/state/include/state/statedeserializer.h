#pragma once
// Restores properties from a loaded state file while it is attached to a
// state map (bulk restore). The state-file reader derives from this and
// answers the restore requests the map makes as properties register.

#include "state/state.h"

#include "ulvo/refcounted.h"

#include <QString>

class StateNode;
class StateNodeProgressHandler;

class StateDeSerializer : public ulvo::refcounted {
public:
    StateDeSerializer() = default;
    ~StateDeSerializer() override = default;

    // Gives the property at `path` its stored value when the file has one of
    // the type of `state` (the state it registers with); true when restored.
    virtual bool restoreOnRegistration(const QString& path, const State& state)
    {
        Q_UNUSED(path)
        Q_UNUSED(state)
        return false;
    }

    // Restores an existing node's child list and listed values and, when
    // `recursive`, its child nodes; false when the document has nothing for it.
    virtual bool restoreNode(StateNode* node, bool recursive, StateNodeProgressHandler* handler, bool force)
    {
        Q_UNUSED(node)
        Q_UNUSED(recursive)
        Q_UNUSED(handler)
        Q_UNUSED(force)
        return false;
    }
};
