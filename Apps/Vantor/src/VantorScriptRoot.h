#pragma once
// The global object through which the interface's QML reaches native code
// (the context property "Vantor"). So far it offers the state tree's
// properties as Qt objects.

#include "state/bindings/qobjproperty.h"

#include <QObject>
#include <QString>

#include <map>

class StateMap;

class VantorScriptRoot : public QObject
{
    Q_OBJECT
public:
    explicit VantorScriptRoot(StateMap* stateMap, QObject* parent = nullptr);
    ~VantorScriptRoot() override;

    // The wrapper of the property at the absolute `path` (created when
    // missing); the same wrapper for the root's lifetime. Null for a path
    // without the leading "/" or once the state tree is gone.
    Q_INVOKABLE QObjProperty* getProperty(const QString& path);

private:
    const ulvo::weakptr<StateMap> m_stateMap;
    std::map<const Property*, ulvo::refptr<QObjProperty>> m_properties;
};
