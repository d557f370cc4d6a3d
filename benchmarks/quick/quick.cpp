// The plug-in's drop helpers, loaded as QML engines load the plug-in:
// filterFileTypes over 10 000 dropped files should take at most 1.5 times a
// plain QDirIterator walk of the same folder in the same run, and converting
// a dropped list of 10 000 items for QML at most 2 ms (the conversion alone,
// and the whole drop with QML reading the list, measured apart).
#include "testsupport/besideprogram.h"
#include "mimedataconversion.h"
#include "ulvo/mimedata.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QUrl>
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>

#include <memory>

namespace
{

constexpr int kFiles = 10000;

class Environment
{
public:
    static Environment& get()
    {
        static Environment environment;
        return environment;
    }

    QString folder() const { return m_folder.path(); }
    QObject* dropZone() const { return m_zone.get(); }
    QQuickWindow& window() { return *m_window; }

private:
    Environment()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        static int argc = 1;
        static char name[] = "bench_quick";
        static char* argv[] = { name, nullptr };
        if (!QCoreApplication::instance())
            m_application = std::make_unique<QGuiApplication>(argc, argv);
        // 100 folders of 100 files, a tenth of them of another type.
        for (int i = 0; i < kFiles; ++i) {
            const QString sub = QStringLiteral("%1/f%2").arg(m_folder.path()).arg(i / 100);
            if (i % 100 == 0 && !QDir().mkpath(sub))
                qFatal("bench_quick: cannot make %s", qPrintable(sub));
            QFile file(QStringLiteral("%1/t%2.%3").arg(sub).arg(i).arg(i % 10 ? "mp3" : "txt"));
            if (!file.open(QIODevice::WriteOnly))
                qFatal("bench_quick: cannot make %s", qPrintable(file.fileName()));
        }
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(testsupport::besideProgram(ULVO_QUICK_IMPORT_DIR));
        QQmlComponent component(m_engine.get());
        component.setData(
            "import QtQuick 2.15\nimport ulvoQuick 1.0\n"
            "ULVODropZone { width: 100; height: 100; property int items: 0\n"
            "onDragEnter: event.acceptProposedAction()\n"
            "onDrop: { items = event.mimeData.toVariant()['semicolon-separated-list/Vantor/Browser'].length;"
            " event.acceptProposedAction() } }",
            QUrl());
        m_zone.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!m_zone)
            qFatal("%s", qPrintable(component.errorString()));
        m_window = std::make_unique<QQuickWindow>();
        m_zone->setParentItem(m_window->contentItem());
        m_window->resize(100, 100);
        m_window->show();
    }

    std::unique_ptr<QGuiApplication> m_application;
    QTemporaryDir m_folder;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_zone;
};

void BM_FilterFileTypes(benchmark::State& state)
{
    Environment& environment = Environment::get();
    const QList<QUrl> urls { QUrl::fromLocalFile(environment.folder()) };
    const QStringList types { QStringLiteral(".mp3") };
    int found = 0;
    for (auto _ : state) {
        QStringList files;
        QMetaObject::invokeMethod(environment.dropZone(), "filterFileTypes", Q_RETURN_ARG(QStringList, files),
            Q_ARG(QList<QUrl>, urls), Q_ARG(QStringList, types));
        found = files.size();
    }
    state.counters["files"] = found;
}
BENCHMARK(BM_FilterFileTypes)->Unit(benchmark::kMillisecond);

// The reference: a plain recursive listing with a name filter.
void BM_PlainDirIteratorWalk(benchmark::State& state)
{
    Environment& environment = Environment::get();
    int found = 0;
    for (auto _ : state) {
        QStringList files;
        QDirIterator it(environment.folder(), { QStringLiteral("*.mp3") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        found = files.size();
    }
    state.counters["files"] = found;
}
BENCHMARK(BM_PlainDirIteratorWalk)->Unit(benchmark::kMillisecond);

QByteArray listOfIds()
{
    QByteArray list;
    for (int i = 0; i < kFiles; ++i)
        list += QByteArray::number(i) + ';';
    return list;
}

// A dropped list of 10 000 track ids converted into the map QML reads.
void BM_ListConversion(benchmark::State& state)
{
    QMimeData data;
    data.setData(QStringLiteral("semicolon-separated-list/Vantor/Browser"), listOfIds());
    int items = 0;
    for (auto _ : state) {
        const std::unique_ptr<ulvoMimeData> converted(createMimeData(&data, nullptr));
        items = converted->value(QStringLiteral("semicolon-separated-list/Vantor/Browser")).toStringList().size();
    }
    state.counters["items"] = items;
}
BENCHMARK(BM_ListConversion)->Unit(benchmark::kMillisecond);

// The same list dropped on a drop zone whose QML reads it.
void BM_DropListConversion(benchmark::State& state)
{
    Environment& environment = Environment::get();
    QMimeData data;
    data.setData(QStringLiteral("semicolon-separated-list/Vantor/Browser"), listOfIds());
    QQuickWindow& window = environment.window();
    for (auto _ : state) {
        QWindowSystemInterface::handleDrag(&window, &data, QPoint(50, 50), Qt::CopyAction, Qt::LeftButton, {});
        QWindowSystemInterface::handleDrop(&window, &data, QPoint(50, 50), Qt::CopyAction, Qt::LeftButton, {});
    }
    state.counters["items"] = environment.dropZone()->property("items").toInt();
}
BENCHMARK(BM_DropListConversion)->Unit(benchmark::kMillisecond);

} // namespace
