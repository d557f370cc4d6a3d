// The drive comparison over a list of drives the test sets: the notices of
// each change, the information lines, the re-checks of an unchanged list.
#include "drives/arbitraryejectabledrivesbase.h"

#include "testsupport/logcapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using ulvoDrives::DriveFacts;

DriveFacts drive(const char* root, unsigned fileSystem, const char* name = "")
{
    DriveFacts facts;
    facts.root = QString::fromLatin1(root);
    facts.fileSystem = fileSystem;
    facts.fileSystemName = fileSystem == 16 ? QStringLiteral("hfsplus") : QStringLiteral("exfat");
    facts.name = QString::fromLatin1(name);
    return facts;
}

class Comparison : public ulvoDrives::ArbitraryEjectableDrivesBase
{
public:
    std::vector<DriveFacts> mounted;
    bool readable = true;
    unsigned mask = 6;
    QStringList told;
    int passes = 0;
    int unchanged = 0;

protected:
    std::optional<std::vector<DriveFacts>> currentDrives() override
    {
        ++passes;
        if (!readable)
            return std::nullopt;
        return mounted;
    }
    bool isSupported(unsigned fileSystem) const override { return mask == 0 || (fileSystem & mask) != 0; }
    QString volumeName(const DriveFacts& d) override { return d.name; }
    void driveAdded(const DriveFacts& d) override { told << "added " + d.root; }
    void driveRemoved(const QString& root) override { told << "removed " + root; }
    void unsupportedDriveDetected(const QString& pathOrName) override { told << "unsupported " + pathOrName; }
    void passFoundNoChange(int) override { ++unchanged; }
};

class DriveComparison : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLoggingCategory::setFilterRules(QStringLiteral("ulvo.devicemanager.hotplugger.info=true"));
    }
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }
    // Serves the retries' timers for `ms`.
    static void run(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

TEST_F(DriveComparison, EachChangeIsToldOnceWithItsInformationLine)
{
    Comparison c;
    c.initDrives({ drive("/media/u/Old", 4) });
    testsupport::LogCapture log;
    c.mounted = { drive("/media/u/Old", 4), drive("/media/u/New", 4), drive("/media/u/Mac", 16) };
    c.updateDrives();
    EXPECT_EQ(c.told, (QStringList { "added /media/u/New", "unsupported /media/u/Mac" }));
    c.told.clear();
    c.mounted = {};
    c.updateDrives();
    // The unsupported drive's removal has no information line.
    EXPECT_EQ(c.told, (QStringList { "removed /media/u/Mac", "removed /media/u/Old", "removed /media/u/New" }));
    EXPECT_EQ(log.count("ulvo.devicemanager.hotplugger: Storage Device Added: \"/media/u/New\""), 1);
    EXPECT_EQ(log.count("Unsupported Storage Device Detected: \"/media/u/Mac\" \"hfsplus\""), 1);
    EXPECT_EQ(log.count("Storage Device Removed: \"/media/u/Old\""), 1);
    EXPECT_EQ(log.count("Storage Device Removed: \"/media/u/Mac\""), 0);
    EXPECT_TRUE(c.knownDrives().isEmpty());
    EXPECT_TRUE(c.unsupportedDrives().isEmpty());
}

TEST_F(DriveComparison, TheExplicitCheckTellsTheVolumeNameOnceAndThePassDoesNotRepeatIt)
{
    Comparison c;
    c.mounted = { drive("/media/u/Mac", 16, "Time Machine") };
    c.initDrives(c.mounted);
    c.checkForUnsupportedStorageDevices();
    c.checkForUnsupportedStorageDevices();
    c.updateDrives();
    EXPECT_EQ(c.told, QStringList { "unsupported Time Machine" });
}

TEST_F(DriveComparison, ADriveThisProgramUnmountedIsNotReportedAgain)
{
    Comparison c;
    c.mounted = { drive("/media/u/A", 4) };
    c.initDrives(c.mounted);
    c.removeDriveFromDrives(QStringLiteral("/media/u/A"));
    c.mounted = {};
    c.updateDrives();
    EXPECT_TRUE(c.told.isEmpty()) << c.told.join('|').toStdString();
}

TEST_F(DriveComparison, AnUnreadableTableChangesNothing)
{
    Comparison c;
    c.mounted = { drive("/media/u/A", 4) };
    c.initDrives(c.mounted);
    c.readable = false;
    c.updateDrives();
    c.checkForUnsupportedStorageDevices();
    EXPECT_TRUE(c.told.isEmpty());
    EXPECT_EQ(c.knownDrives(), QStringList { "/media/u/A" });
}

// An unchanged list is looked at 10 more times, 500 ms apart; a late drive
// is found by a re-check and ends them.
TEST_F(DriveComparison, AnUnchangedListIsCheckedTenMoreTimes)
{
    Comparison c;
    c.updateDrives();
    run(6000);
    EXPECT_EQ(c.passes, 11);
    EXPECT_EQ(c.unchanged, 11);

    Comparison late;
    late.updateDrives();
    QTimer::singleShot(1200, &late, [&]() { late.mounted = { drive("/media/u/Late", 4) }; });
    run(3500);
    EXPECT_EQ(late.told, QStringList { "added /media/u/Late" });
    EXPECT_EQ(late.passes, 4); // at 0, 500, 1000 and 1500 ms
}

TEST_F(DriveComparison, ReChecksEndWithTheirComparison)
{
    {
        Comparison c;
        c.updateDrives();
    }
    // Its timers had it as their context: nothing runs on a dead one.
    run(700);
    SUCCEED();
}

} // namespace
