// 1 000 SVG icons drawn every frame, beside 1 000 Images of the same icon
// rasterised once, in the same window size and run, with OpenGL (target:
// at most twice the Images' frame time). Needs an X server with OpenGL:
//   scripts/with-xvfb build/benchmarks/bench_quick --benchmark_filter=SvgIcons
// After other bench_quick benchmarks have made an offscreen application it
// reports that it cannot run.
#include "testsupport/besideprogram.h"
#include <benchmark/benchmark.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>

#include <memory>

namespace
{

constexpr const char* kIcon = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">
  <circle cx="12" cy="12" r="9" fill="none" stroke="#00ff00" stroke-width="2"/>
  <path d="M6 13 A6 6 0 0 1 18 13 Z" fill="#ffffff"/>
  <polygon points="3,21 9,15 9,21" fill="#ffff00"/>
</svg>)";

// An application on a platform with OpenGL, made here when no other
// benchmark made one first.
bool openGlApplication()
{
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return false;
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QSG_RENDER_LOOP", "basic");
        static int argc = 1;
        static char name[] = "bench_quick";
        static char* argv[] = { name, nullptr };
        // Kept until the process ends: an X11 application destroyed by the
        // exit handlers, after its platform plug-in's statics, crashes.
        static QGuiApplication* const application = new QGuiApplication(argc, argv);
        (void)application;
    }
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

class IconWall
{
public:
    explicit IconWall(const QByteArray& delegate)
    {
        qputenv("XDG_CACHE_HOME", m_folder.path().toUtf8());
        QFile icon(m_folder.filePath(QStringLiteral("icon.svg")));
        if (!icon.open(QIODevice::WriteOnly) || icon.write(kIcon) < 0)
            return;
        icon.close();
        m_engine.addImportPath(testsupport::besideProgram(ULVO_QUICK_IMPORT_DIR));
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick 2.15\nimport ulvoQuick 1.0\n"
                          "Grid { columns: 40; Repeater { model: 1000; "
                + delegate + " } }",
            QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("wall.qml"))));
        m_root.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!m_root)
            qFatal("bench_quick: %s", qPrintable(component.errorString()));
        QObject::connect(&m_window, &QQuickWindow::frameSwapped, [this] { ++m_frames; });
        m_window.setColor(Qt::black);
        m_root->setParentItem(m_window.contentItem());
        m_window.resize(960, 600);
        m_window.show();
        // The first frames make the fields and rasterise the image.
        for (int i = 0; i < 5; ++i)
            frame();
    }

    bool usesOpenGL() const
    {
        return m_window.rendererInterface()
            && m_window.rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
    }

    bool frame()
    {
        const int target = m_frames + 1;
        m_window.update();
        QDeadlineTimer deadline(10000);
        while (m_frames < target && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return m_frames >= target;
    }

private:
    QTemporaryDir m_folder;
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
    int m_frames = 0;
};

void runWall(benchmark::State& state, const QByteArray& delegate)
{
    if (!openGlApplication()) {
        state.SkipWithError("needs an X server with OpenGL and to run first (scripts/with-xvfb, "
                            "--benchmark_filter=SvgIcons)");
        return;
    }
    IconWall wall(delegate);
    if (!wall.usesOpenGL()) {
        state.SkipWithError("the window does not draw with OpenGL");
        return;
    }
    for (auto _ : state) {
        if (!wall.frame()) {
            state.SkipWithError("no frame within 10 s");
            return;
        }
    }
}

void BM_SvgIconsPerFrame(benchmark::State& state)
{
    runWall(state, "ULVOSvgItem { width: 24; height: 24; source: \"icon.svg\" }");
}
BENCHMARK(BM_SvgIconsPerFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SvgIconsAsImagesPerFrame(benchmark::State& state)
{
    runWall(state, "Image { width: 24; height: 24; sourceSize: Qt.size(24, 24); source: \"icon.svg\" }");
}
BENCHMARK(BM_SvgIconsAsImagesPerFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
