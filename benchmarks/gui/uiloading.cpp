// Loading the interface: "UILoadingTime", the milliseconds the main window
// reports for loading a skin's main file, should be at most 100 ms for a
// skin holding one Item, and at most 1 500 ms for the built-in desktop skin
// (KS05) under Xvfb with llvmpipe (run through scripts/with-xvfb; offscreen
// in software otherwise), a reload within 1.2 times the first load. Each
// iteration asks the window to load the skin again (unload, clear the
// component cache, load one timer tick later) and waits until the new time
// is reported; the first, cold load is a counter of its own.
#include "testsupport/besideprogram.h"
#include "VantorResources.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"
#include "app/VantorGUI.h"

#include "engine/vantorengine.h"
#include "qml/VantorQmlTypes.h"

#include "state/bindings/statemapqml.h"

#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace
{

// An offscreen application with a settings store and user folder of the run's own.
class GuiEnvironment
{
public:
    static GuiEnvironment& get()
    {
        static GuiEnvironment environment;
        return environment;
    }
    // Has the application end before Qt's own globals made since go (on an
    // X server its end needs them); called after each measurement, so the
    // last call comes after every global the run made.
    static void endApplicationFirstAtExit()
    {
        std::atexit([] { get().m_application.reset(); });
    }

private:
    GuiEnvironment()
    {
        // An X server of the run's own (scripts/with-xvfb) draws with OpenGL.
        if (qgetenv("QT_QPA_PLATFORM") != "xcb") {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        }
        qputenv("XDG_DATA_HOME", m_folder.filePath("data").toLocal8Bit());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder.filePath("config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_folder.filePath("config"));
        if (!QCoreApplication::instance())
            m_application = std::make_unique<QGuiApplication>(m_argc, m_argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Trelmark"));
        QCoreApplication::setApplicationName(QStringLiteral("Solvane"));
        initVantorResources();
        // What the program registers before its window loads a skin, and
        // where the plug-in module was built.
        stateMapPatchQml();
        patchQuick();
        qputenv("QML2_IMPORT_PATH", testsupport::besideProgram(ULVO_QUICK_IMPORT_DIR).toUtf8());
    }

    QTemporaryDir m_folder;
    int m_argc = 1;
    char m_name[8] = "bench";
    char* m_argv[2] = { m_name, nullptr };
    std::unique_ptr<QGuiApplication> m_application;
};

int loadingTime(const ulvo::refptr<VantorStateMap>& map)
{
    const ulvo::refptr<Property> property = map->findProperty("/GUI/UILoadingTime");
    return property ? IntegerTranslator::getValueFromState(property->state()) : -1;
}

// Loads the skin of the main window's search (`skinsFolder` as
// $VANTOR_GUI_SKINS_DIRECTORY, or the built-in skins when empty) and reloads
// it once per iteration.
void measureLoading(benchmark::State& state, const QString& skinsFolder)
{
    if (skinsFolder.isEmpty())
        qunsetenv("VANTOR_GUI_SKINS_DIRECTORY");
    else
        qputenv("VANTOR_GUI_SKINS_DIRECTORY", skinsFolder.toLocal8Bit());
    const ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
    map->captureIdleThreadId();
    QTemporaryDir stateFolder;
    map->registerProperty("/Client/Locations/StatePath",
        StringTranslator::createInitialState(stateFolder.path().toStdString(), false), true);
    map->registerProperty(
        "/Client/Quit", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
    ulvo::refptr<VantorEngine> engine(new VantorEngine(map.get(), nullptr, nullptr, nullptr));
    ulvo::refptr<VantorGUI> gui(new VantorGUI(nullptr, map.get(), nullptr, nullptr, nullptr, engine.get(), nullptr,
        ulvo::refptr<ulvoNetworkExchange::AbstractNetwork>()));
    map->setStateDeSerializer(nullptr);
    gui->init();
    gui->loadVantorUI();
    const int firstLoad = loadingTime(map);

    const ulvo::refptr<Property> time = map->findProperty("/GUI/UILoadingTime");
    const ulvo::refptr<Translator> holder = time->translator();
    auto* const reported = qobject_cast<IntegerTranslator*>(holder.get());
    if (!reported) {
        state.SkipWithError("no UILoadingTime");
        return;
    }
    double total = 0;
    int worst = 0;
    for (auto _ : state) {
        reported->setUnnormalized(-1);
        gui->loadVantorUI();
        QElapsedTimer limit;
        limit.start();
        while (loadingTime(map) < 0 && limit.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const int milliseconds = loadingTime(map);
        if (milliseconds < 0) {
            state.SkipWithError("the skin was not loaded again");
            break;
        }
        total += milliseconds;
        worst = std::max(worst, milliseconds);
    }
    state.counters["UILoadingTime_ms"] = state.iterations() > 0 ? total / double(state.iterations()) : 0.0;
    state.counters["worst_ms"] = worst;
    GuiEnvironment::endApplicationFirstAtExit();
    state.counters["first_load_ms"] = firstLoad;
    state.counters["reload_to_first"]
        = firstLoad > 0 && state.iterations() > 0 ? total / double(state.iterations()) / double(firstLoad) : 0.0;
    gui.reset();
    engine.reset();
}

void BM_UILoadingTimeOfAOneItemSkin(benchmark::State& state)
{
    GuiEnvironment::get();
    QTemporaryDir skins;
    QDir().mkpath(skins.filePath("ULVODJ"));
    QFile main(skins.filePath("ULVODJ/main.qml"));
    if (!main.open(QIODevice::WriteOnly)) {
        state.SkipWithError("the skin could not be written");
        return;
    }
    main.write("import QtQuick 2.12\nItem {}\n");
    main.close();
    measureLoading(state, skins.path());
}
BENCHMARK(BM_UILoadingTimeOfAOneItemSkin)->Unit(benchmark::kMillisecond);

// The built-in desktop skin with its dialogs, shortcuts and focus nodes.
void BM_UILoadingTimeOfKS05(benchmark::State& state)
{
    GuiEnvironment::get();
    QSettings().setValue("Skin", "KS05");
    measureLoading(state, QString());
}
BENCHMARK(BM_UILoadingTimeOfKS05)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
