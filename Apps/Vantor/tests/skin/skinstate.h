#pragma once
// The context property "SkinState" of the skin's QML tests: registers real,
// editable properties in the test's state tree and hands QML the script
// root's wrapper of each, the one the skin itself sees.

#include "VantorScriptRoot.h"

#include "state/bindings/qobjproperty.h"
#include "state/statemap.h"

#include <QObject>
#include <QString>
#include <QStringList>

class SkinState : public QObject
{
    Q_OBJECT
public:
    SkinState(StateMap* map, VantorScriptRoot* root, QObject* parent = nullptr);

    // Each returns the property's wrapper, or null for a bad path.
    Q_INVOKABLE QObjProperty* twoState(const QString& path, bool on);
    Q_INVOKABLE QObjProperty* trigger(const QString& path);
    Q_INVOKABLE QObjProperty* integer(const QString& path, int value, int minimum, int maximum);
    // A normalized float (0 to 1, default 0.5).
    Q_INVOKABLE QObjProperty* normalized(const QString& path, double value);
    Q_INVOKABLE QObjProperty* stringList(const QString& path, const QStringList& entries, int index);
    Q_INVOKABLE QObjProperty* text(const QString& path, const QString& value);

private:
    QObjProperty* make(const QString& path, const State& initial);

    const ulvo::refptr<StateMap> m_map;
    const ulvo::refptr<VantorScriptRoot> m_root;
};
