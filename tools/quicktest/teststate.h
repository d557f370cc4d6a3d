#pragma once
// The context property "TestState" of the QML tests: registers real, editable
// properties in the test's state tree and hands QML their QObjProperty.

#include "state/bindings/qobjproperty.h"
#include "state/statemap.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class TestState : public QObject
{
    Q_OBJECT
public:
    explicit TestState(StateMap* map, QObject* parent = nullptr);
    ~TestState() override;

    // Each returns the property's wrapper (owned here), or null for a bad path.
    Q_INVOKABLE QObjProperty* twoState(const QString& path, bool on);
    Q_INVOKABLE QObjProperty* trigger(const QString& path);
    Q_INVOKABLE QObjProperty* hold(const QString& path);
    Q_INVOKABLE QObjProperty* integer(const QString& path, int value, int minimum, int maximum);
    Q_INVOKABLE QObjProperty* normalized(const QString& path, double value);
    Q_INVOKABLE QObjProperty* stringList(const QString& path, const QStringList& entries, int index);

private:
    QObjProperty* wrap(const QString& path, const State& initial);

    const ulvo::refptr<StateMap> m_map;
    std::vector<ulvo::refptr<QObjProperty>> m_wrappers;
};
