// Start-up progress: the progress manager's values and notifications, the
// splash screen's picture and clicks, and the migration progress observer.
#include "guitestsupport.h"

#include "app/ProgressManager.h"
#include "app/VantorMigrationProgressObserver.h"
#include "app/VantorSplashScreen.h"
#include "client/VantorClient.h"
#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "ulvo/filefactory.h"
#include "qml/VantorQmlTypes.h"
#include "ulvo/quickbackend.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <thread>

namespace
{

class CountingProgress : public ProgressManager
{
public:
    int statusChanges = 0;
    int progressChanges = 0;
    void statusMsgChanged() override { ++statusChanges; }
    void progressChanged() override { ++progressChanges; }
};

TEST(ProgressManager, ValuesAreClampedAndRepeatsNotifyNobody)
{
    const struct {
        float value;
        float stored;
        int notifications; // after this step, in all
    } steps[] = { { 1.5f, 1.0f, 1 }, { 2.0f, 1.0f, 1 }, { -3.0f, 0.0f, 2 }, { 0.25f, 0.25f, 3 }, { 0.25f, 0.25f, 3 },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f, 4 } };
    CountingProgress progress;
    for (const auto& step : steps) {
        progress.setProgress(step.value);
        EXPECT_EQ(progress.getProgress(), step.stored) << step.value;
        EXPECT_EQ(progress.progressChanges, step.notifications) << step.value;
    }
}

TEST(ProgressManager, AReportWithATextNotifiesOnceButProcessesEventsEachTime)
{
    CountingProgress progress;
    int timers = 0;
    for (int i = 0; i < 2; ++i) {
        QTimer::singleShot(0, [&] { ++timers; });
        progress.setProgress(0.5f, "Creating Host");
        EXPECT_EQ(timers, i + 1);
    }
    EXPECT_EQ(progress.getStatusMsg(), "Creating Host");
    EXPECT_EQ(progress.statusChanges, 1);
    EXPECT_EQ(progress.progressChanges, 1);
}

TEST(ProgressManager, ReportsAreLoggedWhenTheCategoryIsOnForInfo)
{
    QLoggingCategory::setFilterRules("ulvo.vantor.info=true");
    testsupport::LogCapture log;
    ProgressManager progress;
    progress.setProgress(0.7f, "Creating Graphical User Interface");
    progress.setProgress(1.0f, "Complete");
    QLoggingCategory::setFilterRules(QString());
    EXPECT_TRUE(log.contains("Progress: 70 % : Creating Graphical User Interface"))
        << log.captured().join("\n").toStdString();
    EXPECT_TRUE(log.contains("Progress: 100 % : Complete"));
}

class SplashTest : public guitest::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        patchQuick();
    }
    void TearDown() override
    {
        ulvoUtils::qml::freeTexturesOfGoneWindows();
        GuiTest::TearDown();
    }
};

TEST_F(SplashTest, TheProgressBarFillsItsShareOfTheWidth)
{
    VantorSplashScreen splash(QUrl("qrc:/SplashScreen.qml"));
    ASSERT_TRUE(splash.errors().isEmpty());
    ASSERT_TRUE(splash.rootObject());
    EXPECT_EQ(splash.size(), QSize(473, 300));
    EXPECT_TRUE(splash.flags() & Qt::SplashScreen);
    splash.setProgress(0.5f, "Creating Host");
    const QImage picture = guitest::grab(splash);
    ASSERT_EQ(picture.size(), QSize(473, 300));
    picture.save(home().home() + "/splash.png");
    const QRgb filled = qRgb(0x01, 0xec, 0x76);
    const QRgb empty = qRgb(0x4d, 0x4c, 0x4e);
    for (int y = 290; y < 300; ++y) {
        EXPECT_EQ(guitest::countInRow(picture, y, filled), 236) << y;
        EXPECT_EQ(guitest::countInRow(picture, y, empty), 473 - 236) << y;
    }
    EXPECT_EQ(guitest::countInRow(picture, 289, filled), 0);

    splash.setProgress(1.0f);
    const QImage full = guitest::grab(splash);
    EXPECT_EQ(guitest::countInRow(full, 295, filled), 473);
}

TEST_F(SplashTest, TheStatusAndTheVersion)
{
    VantorSplashScreen splash(QUrl("qrc:/SplashScreen.qml"));
    QSignalSpy status(&splash, &VantorSplashScreen::statusMsgChanged);
    QSignalSpy progress(&splash, &VantorSplashScreen::progressChanged);
    splash.setProgress(0.3f, "Initializing Host");
    splash.setProgress(0.3f, "Initializing Host");
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(splash.version(), QCoreApplication::instance()->property("VersionRevision").toString());
    EXPECT_FALSE(splash.isBeta());
    QStringList texts;
    for (QQuickItem* item : splash.rootObject()->childItems())
        texts.append(item->property("text").toString());
    EXPECT_TRUE(texts.contains("Initializing Host")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("v " + splash.version()));
}

TEST_F(SplashTest, ClicksAreSwallowedUntilTheProgressIsComplete)
{
    QTemporaryDir folder;
    QFile qml(folder.filePath("clicks.qml"));
    ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
    qml.write("import QtQuick 2.0\n"
              "Rectangle { width: 100; height: 100; property int presses: 0\n"
              "  MouseArea { anchors.fill: parent; onPressed: parent.presses++ } }\n");
    qml.close();
    VantorSplashScreen splash(QUrl::fromLocalFile(qml.fileName()));
    ASSERT_TRUE(guitest::waitFor([&] { return splash.isExposed(); }));
    splash.setProgress(0.7f);
    guitest::click(splash, QPoint(50, 50));
    EXPECT_EQ(splash.rootObject()->property("presses").toInt(), 0);
    EXPECT_TRUE(splash.isVisible());
    splash.setProgress(1.0f);
    guitest::click(splash, QPoint(50, 50));
    EXPECT_EQ(splash.rootObject()->property("presses").toInt(), 1);
}

TEST(MigrationProgressObserver, AReportChangesTheTextButNotTheValue)
{
    CountingProgress progress;
    progress.setProgress(0.5f);
    const auto observer = std::make_shared<VantorMigrationProgressObserver>(&progress);
    QTemporaryDir folder;
    const auto fileSystem = std::make_shared<librarian::DatabaseConnectionSqliteVFS>(
        &librarianLogCallback, std::make_shared<ulvoFileFactory>(false));
    const std::shared_ptr<librarian::Database> database
        = librarian::Database::create(&librarianLogCallback, folder.path().toStdString(), fileSystem, true,
            librarian::DatabaseConnectionInterface::kConnectionTypeSqlite, librarian::NormalDatabase);
    ASSERT_TRUE(database);
    int timers = 0;
    QTimer::singleShot(0, [&] { ++timers; });
    observer->onMigrationOverallProgressUpdate(*database, 0.3f);
    EXPECT_EQ(progress.getStatusMsg(), "Migrating Database to latest version");
    EXPECT_EQ(progress.getProgress(), 0.5f);
    EXPECT_EQ(timers, 1) << "pending events were processed";
    observer->onMigrationSchemaMigrationProgressIncrement(*database, 0.1f);
    observer->onMigrationDataMigrationProgressIncrement(*database, 0.1f);
    EXPECT_EQ(progress.statusChanges, 1);

    // From another thread, and once detached, nothing is shown.
    progress.setStatusMsg("Initializing Client");
    std::thread other([&] { observer->onMigrationOverallProgressUpdate(*database, 0.6f); });
    other.join();
    EXPECT_EQ(progress.getStatusMsg(), "Initializing Client");
    observer->detach();
    observer->onMigrationOverallProgressUpdate(*database, 0.9f);
    EXPECT_EQ(progress.getStatusMsg(), "Initializing Client");
}

} // namespace
