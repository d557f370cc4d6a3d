#pragma once
// The program's QML registrations, made once per test process, and small QML
// documents compiled by the real engine (offscreen).

#include "qml/VantorQmlTypes.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QString>

#include <memory>
#include <mutex>

namespace qmltest
{

inline void registerTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        patchQuick();
        registerLibrarianTypes();
    });
}

// A document importing the module, with `body` as its root element.
struct Document {
    explicit Document(QQmlEngine& engine, const QString& body)
        : component(&engine)
    {
        registerTypes();
        component.setData(("import QtQuick 2.15\nimport Vantor 1.0\n" + body).toUtf8(), QUrl("qrc:/test.qml"));
        if (component.isReady())
            object.reset(component.create());
    }
    // The first error's description without its location; empty when none.
    QString error() const
    {
        return component.errors().isEmpty() ? QString() : component.errors().first().description();
    }

    QQmlComponent component;
    std::unique_ptr<QObject> object;
};

} // namespace qmltest
