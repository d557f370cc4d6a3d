#pragma once
// Building blocks of the binding tests: a state map with typed properties,
// and documents loaded into the real QML engine (offscreen).

#include "statetestsupport.h"

#include "state/bindings/statemapqml.h"
#include "state/bindings/qobjproperty.h"

#include "testsupport/waituntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace bindingstest
{

using statetest::makeDeferringMap;
using statetest::makeMap;
using statetest::text;
using statetest::textOf;

inline void registerQmlModule()
{
    static std::once_flag once;
    std::call_once(once, [] { stateMapPatchQml(); });
}

// Runs the event loop until `condition` holds (false after the deadline).
inline bool processUntil(const std::function<bool()>& condition)
{
    return testsupport::waitUntil([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

// A QML document on its own engine, with named values in its context.
class QmlDocument
{
public:
    explicit QmlDocument(QQmlEngine* engine = nullptr)
        : m_ownEngine(engine ? nullptr : new QQmlEngine)
        , m_engine(engine ? engine : m_ownEngine.get())
    {
        registerQmlModule();
    }

    void setValue(const QString& name, const QVariant& value)
    {
        m_engine->rootContext()->setContextProperty(name, value);
    }
    void setObject(const QString& name, QObject* object) { setValue(name, QVariant::fromValue(object)); }
    void setMap(const QString& name, StateMap* map) { setValue(name, QVariant::fromValue(map)); }

    // Creates the document's root object; null (with the errors reported to the test) on failure.
    QObject* load(const QByteArray& qml)
    {
        QQmlComponent component(m_engine);
        component.setData("import QtQuick 2.15\nimport StateMap 1.0\n" + qml, QUrl());
        m_root.reset(component.create());
        if (!m_root)
            ADD_FAILURE() << component.errorString().toStdString();
        return m_root.get();
    }
    // The errors of a document that cannot be created.
    QString loadErrors(const QByteArray& qml)
    {
        QQmlComponent component(m_engine);
        component.setData("import QtQuick 2.15\nimport StateMap 1.0\n" + qml, QUrl());
        if (component.isReady())
            std::unique_ptr<QObject>(component.create());
        return component.errorString();
    }

    QObject* root() const { return m_root.get(); }
    // The object named `name` (objectName) below the root.
    template <class T = QObject> T* find(const QString& name) const { return m_root->findChild<T*>(name); }
    QVariant read(const char* property) const { return m_root->property(property); }

private:
    std::unique_ptr<QQmlEngine> m_ownEngine;
    QQmlEngine* m_engine;
    std::unique_ptr<QObject> m_root;
};

// A Qt property of an object whose class hides QObject::property (translators do).
inline QVariant qtValue(QObject* object, const char* name)
{
    return object ? object->property(name) : QVariant();
}

// The child names listed by a child-list property.
inline QStringList childrenOf(StateMap* map, const std::string& nodePath)
{
    const ulvo::refptr<Property> list = map->findProperty(nodePath + "/children");
    if (!list)
        return {};
    return qtValue(list->translator().get(), "children").toStringList();
}

} // namespace bindingstest
