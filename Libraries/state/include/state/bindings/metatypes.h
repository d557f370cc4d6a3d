#pragma once
// The state tree's types as Qt meta-types, so that they can travel in queued
// calls, signals and QML properties.

#include "state/property.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translator.h"

#include <QMetaType>

Q_DECLARE_METATYPE(ulvo::refptr<Property>)
Q_DECLARE_METATYPE(ulvo::refptr<Translator>)
Q_DECLARE_METATYPE(ulvo::refptr<StateNode>)
Q_DECLARE_METATYPE(Property*)
Q_DECLARE_METATYPE(StateMap*)

namespace ulvo
{
// Registers the meta-types above under their names; safe to call from any
// thread, any number of times.
void registerStateMetaTypes();
} // namespace ulvo
