#pragma once
// The plug-in as a QML engine loads it: documents that import ulvoQuick 1.0
// on engines that find the built module, offscreen with the software renderer.

#include "testsupport/besideprogram.h"
#include "testsupport/waituntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <functional>
#include <memory>

namespace quicktest
{

inline void useSoftwareRenderer()
{
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
}

inline QByteArray withImports(const QByteArray& qml)
{
    return "import QtQuick 2.15\nimport ulvoQuick 1.0\n" + qml;
}

// An engine that finds the module.
inline std::unique_ptr<QQmlEngine> makeEngine()
{
    auto engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(testsupport::besideProgram(ULVO_QUICK_IMPORT_DIR));
    return engine;
}

// The root object of a document, or null with the errors in `errors`.
inline std::unique_ptr<QObject> create(QQmlEngine& engine, const QByteArray& qml, QString* errors = nullptr)
{
    QQmlComponent component(&engine);
    component.setData(withImports(qml), QUrl(QStringLiteral("file:///test.qml")));
    std::unique_ptr<QObject> object(component.create());
    if (errors)
        *errors = component.errorString();
    return object;
}

// Runs the event loop until `condition` holds (false after the deadline).
inline bool processUntil(const std::function<bool()>& condition)
{
    return testsupport::waitUntil([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

// A shown window with the document as its content, exposed and drawn once.
class View
{
public:
    explicit View(const QByteArray& qml)
    {
        m_engine.addImportPath(testsupport::besideProgram(ULVO_QUICK_IMPORT_DIR));
        QObject::connect(&m_window, &QQuickWindow::frameSwapped, [this] { ++m_frames; });
        QQmlComponent component(&m_engine);
        component.setData(withImports(qml), QUrl(QStringLiteral("file:///view.qml")));
        m_root.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!m_root) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        m_root->setParentItem(m_window.contentItem());
        m_window.setGeometry(0, 0, int(m_root->width()), int(m_root->height()));
        m_window.show();
        m_window.update();
        EXPECT_TRUE(processUntil([&] { return m_window.isExposed() && m_frames > 0; }));
    }
    ~View() { m_root.reset(); }

    QQuickWindow& window() { return m_window; }
    QQmlEngine& engine() { return m_engine; }
    QQuickItem* root() const { return m_root.get(); }
    int frames() const { return m_frames; }
    template <class T = QObject> T* find(const char* name) const
    {
        return m_root ? m_root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

private:
    QQmlEngine m_engine;
    QQuickWindow m_window;
    int m_frames = 0;
    std::unique_ptr<QQuickItem> m_root;
};

} // namespace quicktest
