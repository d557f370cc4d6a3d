// The plug-in where the application carries no deletion service (Qt's own
// QML runners): released objects are deleted at once, after one warning.
#include "testsupport/besideprogram.h"
#include "quicktestsupport.h"

#include "testsupport/logcapture.h"

#include <QProcess>
#include <QThread>

using namespace quicktest;

namespace
{

constexpr const char* kWarning = "released objects of ulvoQuick are deleted at once";

} // namespace

TEST(QuickWithoutGarbage, ReleasedObjectsAreDeletedAtOnceAfterOneWarning)
{
    useSoftwareRenderer();
    testsupport::LogCapture log;
    auto engine = makeEngine();
    ASSERT_TRUE(create(*engine, "Item {}"));
    auto second = makeEngine();
    ASSERT_TRUE(create(*second, "Item {}"));
    QObject* root = engine->rootContext()->contextProperty(QStringLiteral("ulvoQuickRoot")).value<QObject*>();
    ASSERT_TRUE(root);
    QObject* cache = nullptr;
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "svgTextureCacheObject", Q_RETURN_ARG(QObject*, cache)));
    bool deleted = false;
    QObject::connect(
        cache, &QObject::destroyed, cache, [&] { deleted = QThread::currentThread() == qApp->thread(); },
        Qt::DirectConnection);
    engine.reset();
    EXPECT_TRUE(deleted) << "deleted with the engine, on its thread";
    EXPECT_EQ(log.count(QLatin1String(kWarning)), 1) << log.captured().join('\n').toStdString();
}

TEST(QuickWithoutGarbage, QtsOwnTestRunnerLoadsThePlugin)
{
    QProcess runner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    // What Qt's runner needs in sanitizer builds to load the instrumented plug-in.
    for (const QString& setting : QStringLiteral(ULVO_FOREIGN_HOST_ENV).split(' ', Qt::SkipEmptyParts)) {
        const int equals = setting.indexOf('=');
        environment.insert(setting.left(equals), setting.mid(equals + 1));
    }
    runner.setProcessEnvironment(environment);
    runner.start(QStringLiteral("qmltestrunner"),
        { QStringLiteral("-input"), testsupport::besideProgram(QUICK_QML_TESTS_DIR "/tst_module.qml"),
            QStringLiteral("-import"), testsupport::besideProgram(ULVO_QUICK_IMPORT_DIR) });
    ASSERT_TRUE(runner.waitForFinished(120000));
    const QString output = QString::fromUtf8(runner.readAllStandardOutput() + runner.readAllStandardError());
    EXPECT_EQ(runner.exitCode(), 0) << output.toStdString();
    EXPECT_EQ(output.count(QLatin1String(kWarning)), 1) << output.toStdString();
}
