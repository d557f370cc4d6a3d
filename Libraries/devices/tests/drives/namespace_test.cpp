// Real mounts, no root: tmpfs file systems mounted and unmounted under a
// temporary device root by a child in a user and mount namespace, whose
// mount table the hot plugger watches as it watches the kernel's own.
#include "devices/ulvodevicehotplugger.h"

#include "devices/testing/hotplugrecorder.h"
#include "devices/testing/mountnamespace.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waituntil.h"

#include "ulvo/pathutils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{

using Hot = ulvoDeviceHotPlugger;
using testsupport::HotPlugRecorder;
using namespace std::chrono_literals;

class MountedDrives : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_namespace.isReady())
            GTEST_SKIP() << "needs user and mount namespaces: " << m_namespace.error();
        ulvoUtils::path::setAdditionalDeviceRoots({ m_roots.path() });
        ASSERT_TRUE(QDir(m_files.path()).mkpath(QStringLiteral("udev")));
    }
    void TearDown() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    Hot::Options options() const
    {
        Hot::Options options;
        options.mountInfoPath = m_namespace.mountInfoPath();
        options.udevDataPath = m_files.file(QStringLiteral("udev"));
        options.byLabelPath = m_files.file(QStringLiteral("by-label"));
        options.busAddress = QStringLiteral("unix:path=") + m_files.file(QStringLiteral("no-bus"));
        return options;
    }
    QString drive(const QString& name) const
    {
        const QString path = m_roots.path() + "/" + name;
        QDir().mkpath(path);
        return path;
    }
    // A tmpfs that udev's record calls `bus` and `fileSystem`, mounted at
    // `target`: mounted aside, classified, then moved in place (as a real
    // drive has its record before it is mounted).
    bool mountClassified(const QString& target, const QByteArray& bus, const QByteArray& fileSystem)
    {
        const QString stage = m_files.file(QStringLiteral("stage"));
        QDir().mkpath(stage);
        if (!m_namespace.mountTmpfs(stage))
            return false;
        QFile record(m_files.path() + "/udev/b" + m_namespace.deviceNumberAt(stage));
        if (!record.open(QIODevice::WriteOnly))
            return false;
        record.write("E:ID_BUS=" + bus + "\nE:ID_FS_TYPE=" + fileSystem + "\n");
        record.close();
        return m_namespace.move(stage, target);
    }

    testsupport::MountNamespace m_namespace;
    testsupport::TempFolder m_roots;
    testsupport::TempFolder m_files;
};

TEST_F(MountedDrives, AMountIsAddedWithinASecondAndItsUnmountRemovesIt)
{
    Hot plugger(options());
    HotPlugRecorder observer;
    plugger.addObserver(&observer);
    const QString stick = drive(QStringLiteral("Stick"));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(mountClassified(stick, "usb", "exfat"));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return observer.has("6 " + stick); }, 5s));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(plugger.fileSystemType(stick), unsigned(Hot::kExFat));
    EXPECT_EQ(plugger.deviceType(stick), Hot::USB);
    EXPECT_TRUE(plugger.isEjectable(stick));
    EXPECT_EQ(plugger.deviceName(stick), "Stick");

    clock.restart();
    ASSERT_TRUE(m_namespace.unmount(stick));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return observer.has("7 " + stick); }, 5s));
    EXPECT_LT(clock.elapsed(), 1000);
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(observer.count("6 " + stick), 1);
    EXPECT_EQ(observer.count("7 " + stick), 1);
    EXPECT_TRUE(plugger.drivePaths().isEmpty());
    plugger.removeObserver(&observer);
}

TEST_F(MountedDrives, AnHfsDriveUnderTheDesktopMaskIsOnlyReportedUnsupported)
{
    Hot plugger(options());
    plugger.setSupportedFileSystemTypes(Hot::kFat32AndExFat);
    HotPlugRecorder observer;
    plugger.addObserver(&observer);
    const QString mac = drive(QStringLiteral("Mac"));
    ASSERT_TRUE(mountClassified(mac, "usb", "hfsplus"));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return observer.has("unsupported " + mac); }, 5s));
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(observer.events(), QStringList { "unsupported " + mac });
    EXPECT_TRUE(plugger.drivePaths().isEmpty());
    ASSERT_TRUE(m_namespace.unmount(mac));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return observer.has("7 " + mac); }, 5s));
    plugger.removeObserver(&observer);
}

TEST_F(MountedDrives, ABurstOfMountsAndUnmountsEndsWithTheRightList)
{
    Hot plugger(options());
    HotPlugRecorder observer;
    plugger.addObserver(&observer);
    QStringList kept;
    for (int i = 0; i < 10; ++i) {
        const QString path = drive(QStringLiteral("Burst%1").arg(i));
        ASSERT_TRUE(m_namespace.mountTmpfs(path));
        if (i % 3 == 0)
            ASSERT_TRUE(m_namespace.unmount(path));
        else
            kept << path;
    }
    ASSERT_TRUE(testsupport::waitUntil(
        [&]() {
            QStringList listed = plugger.drivePaths();
            listed.sort();
            return listed == kept;
        },
        5s));
    // Every drive that stayed was added once, and none is removed that was
    // not added first.
    std::this_thread::sleep_for(600ms);
    for (const QString& path : kept)
        EXPECT_EQ(observer.count("6 " + path), 1) << path.toStdString();
    for (int i = 0; i < 10; i += 3) {
        const QString path = drive(QStringLiteral("Burst%1").arg(i));
        EXPECT_EQ(observer.count("6 " + path), observer.count("7 " + path)) << path.toStdString();
    }
    plugger.removeObserver(&observer);
}

TEST_F(MountedDrives, DrivesMountedBeforeTheStartAreKnownSilently)
{
    const QString early = drive(QStringLiteral("Early"));
    ASSERT_TRUE(m_namespace.mountTmpfs(early));
    Hot plugger(options());
    EXPECT_EQ(plugger.drivePaths(), QStringList { early });
    HotPlugRecorder observer;
    plugger.addObserver(&observer);
    plugger.rescan();
    EXPECT_FALSE(observer.has("6 " + early));
    ASSERT_TRUE(m_namespace.unmount(early));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return observer.has("7 " + early); }, 5s));
    plugger.removeObserver(&observer);
}

} // namespace
