// Loading the interface: "UILoadingTime", the milliseconds the main window
// reports for loading a skin's main file, should be at most 100 ms for a
// skin holding one Item. Each iteration asks the window to load the skin
// again (unload, clear the component cache, load one timer tick later) and
// waits until the new time is reported; the first, cold load is a counter
// of its own.
#include "VantorResources.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"
#include "app/VantorGUI.h"

#include "engine/vantorengine.h"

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

private:
    GuiEnvironment()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_DATA_HOME", m_folder.filePath("data").toLocal8Bit());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder.filePath("config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_folder.filePath("config"));
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        if (!QCoreApplication::instance())
            m_application = std::make_unique<QGuiApplication>(m_argc, m_argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Trelmark"));
        QCoreApplication::setApplicationName(QStringLiteral("Solvane"));
        initVantorResources();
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
    qputenv("VANTOR_GUI_SKINS_DIRECTORY", skins.path().toLocal8Bit());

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
    state.counters["first_load_ms"] = firstLoad;
    gui.reset();
    engine.reset();
}
BENCHMARK(BM_UILoadingTimeOfAOneItemSkin)->Unit(benchmark::kMillisecond);

} // namespace
