// skintest -input FILE|DIR [QtQuickTest options]: runs the skin's QtQuickTest
// files (tst_*.qml) against the skin built into the program's resources
// ("qrc:/Skins/..."). Every engine gets what the main window gives the skin:
// the script root "Vantor" over a fresh state tree of the program's kind,
// "VantorSettings", the focus-area, collection-name and job-error context
// properties; plus "SkinState" to register real properties in that tree.
#include "testsupport/besideprogram.h"
#include "VantorIdentity.h"
#include "VantorResources.h"
#include "VantorScriptRoot.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"
#include "gui/FocusAreaTypes.h"
#include "gui/VantorSettings.h"
#include "skinstate.h"

#include "jobs/framework/job.h"
#include "library/librarycontrol/librariancontroller.h"
#include "state/bindings/statemapqml.h"
#include "ulvo/garbagecollection.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <memory>
#include <vector>

namespace
{

constexpr int kGarbageDelayMs = 100;

} // namespace

class SkinTestSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        // The settings store of a home of the run's own.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/.config")).toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/.local/share")).toUtf8());
        m_garbage = std::make_unique<ulvo::GarbageCollection>(kGarbageDelayMs);
        m_garbage->publishOn(QCoreApplication::instance());
        VantorIdentity::publish(QCoreApplication::instance());
        initVantorResources();
        stateMapPatchQml();
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(testsupport::besideProgram(ULVO_QUICK_IMPORT_DIR));
        const ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
        map->captureIdleThreadId();
        const ulvo::refptr<VantorScriptRoot> root(new VantorScriptRoot(map.get(), nullptr, {}));
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("Vantor"), root.get());
        m_settings.push_back(std::make_unique<VantorSettings>());
        context->setContextProperty(QStringLiteral("VantorSettings"), m_settings.back().get());
        FocusAreaTypes::registerTypes(context);
        LibrarianController::registerContextProperties(context);
        JobErrorKeys::registerContextProperties(context);
        m_states.push_back(std::make_unique<SkinState>(map.get(), root.get()));
        context->setContextProperty(QStringLiteral("SkinState"), m_states.back().get());
        m_maps.push_back(map);
        m_roots.push_back(root);
    }

    void cleanupTestCase()
    {
        m_states.clear();
        m_roots.clear();
        m_maps.clear();
        if (m_garbage)
            m_garbage->gcrun(false);
    }

private:
    QTemporaryDir m_home;
    std::unique_ptr<ulvo::GarbageCollection> m_garbage;
    std::vector<ulvo::refptr<VantorStateMap>> m_maps;
    std::vector<ulvo::refptr<VantorScriptRoot>> m_roots;
    std::vector<std::unique_ptr<VantorSettings>> m_settings;
    std::vector<std::unique_ptr<SkinState>> m_states;
};

QUICK_TEST_MAIN_WITH_SETUP(skintest, SkinTestSetup)

#include "skintest.moc"
