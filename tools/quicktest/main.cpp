// quicktest -input FILE|DIR [-import DIR] [QtQuickTest options]
//     runs QtQuickTest files (tst_*.qml) as the program's engines see them:
//     the application carries the deletion service ("Garbage" thread), every
//     engine has StateMap 1.0 over a fresh state tree (context property
//     "TestStateMap") with "TestState" to register test properties in it, "TestDrives" (a drive list), TestModels 1.0
//     (TestListModel) and the import path of the ulvoQuick plug-in; the tree test model is in ulvoQuickTest 1.0
//     (TestTreeModel).
#include "state/bindings/metatypes.h"
#include "state/bindings/statemapqml.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "testdrives.h"
#include "teststate.h"
#include "testsupport/testtreemodel.h"
#include "testsupport/testlistmodel.h"
#include "ulvo/garbagecollection.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml>
#include <QtQuickTest>

#include <memory>
#include <vector>

namespace
{

constexpr int kGarbageDelayMs = 100;

} // namespace

class QuickTestSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        m_garbage = std::make_unique<ulvo::GarbageCollection>(kGarbageDelayMs);
        m_garbage->publishOn(QCoreApplication::instance());
        stateMapPatchQml();
        qmlRegisterType<testsupport::TestTreeModel>("ulvoQuickTest", 1, 0, "TestTreeModel");
        qmlRegisterType<testsupport::TestListModel>("TestModels", 1, 0, "TestListModel");
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral(ULVO_QUICK_IMPORT_DIR));
        engine->addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/qml"));
        ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
        map->captureIdleThreadId();
        engine->rootContext()->setContextProperty(QStringLiteral("TestStateMap"), QVariant::fromValue(map.get()));
        m_maps.push_back(map);
        m_states.push_back(std::make_unique<TestState>(map.get()));
        engine->rootContext()->setContextProperty(QStringLiteral("TestState"), m_states.back().get());
        m_drives.push_back(std::make_unique<TestDrives>());
        engine->rootContext()->setContextProperty(QStringLiteral("TestDrives"), m_drives.back().get());
    }

    void cleanupTestCase()
    {
        m_drives.clear();
        m_states.clear();
        m_maps.clear();
        if (m_garbage)
            m_garbage->gcrun(false);
    }

private:
    std::unique_ptr<ulvo::GarbageCollection> m_garbage;
    std::vector<ulvo::refptr<StateMap>> m_maps;
    std::vector<std::unique_ptr<TestState>> m_states;
    std::vector<std::unique_ptr<TestDrives>> m_drives;
};

QUICK_TEST_MAIN_WITH_SETUP(quicktest, QuickTestSetup)

#include "main.moc"
