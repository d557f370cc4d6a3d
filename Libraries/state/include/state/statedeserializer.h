#pragma once
// Restores properties from a loaded state file while it is attached to a
// state map (bulk restore). The state-file reader derives from this and
// answers the restore requests the map makes as properties register.

#include "state/state.h"

#include "ulvo/refcounted.h"

#include <QString>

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
};
