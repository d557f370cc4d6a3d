#include "devices/ulvodevicehotplugger.h"

#include "devices/testing/hotplugrecorder.h"

#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"
#include "testsupport/waituntil.h"

#include "ulvo/pathutils.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include <unistd.h>

namespace
{

using testsupport::HotPlugRecorder;

// udev's database and label links are the test's own folders next to its
// mount table, so the machine's devices play no part.
ulvoDeviceHotPlugger::Options quietOptions(const QString& mountInfo = QString())
{
    ulvoDeviceHotPlugger::Options options;
    options.watchSystem = false;
    if (!mountInfo.isEmpty()) {
        options.mountInfoPath = mountInfo;
        const QString folder = QFileInfo(mountInfo).path();
        options.udevDataPath = folder + QStringLiteral("/udev");
        options.byLabelPath = folder + QStringLiteral("/by-label");
    }
    return options;
}

class HotPluggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLoggingCategory::setFilterRules(QStringLiteral("ulvo.devicemanager.hotplugger.info=true"));
        ulvoUtils::path::setAdditionalDeviceRoots({ m_roots.path() });
        QDir(m_roots.path()).mkpath(QStringLiteral("Drive"));
        QDir(m_roots.path()).mkpath(QStringLiteral("Drive2"));
    }
    void TearDown() override
    {
        ulvoUtils::path::setAdditionalDeviceRoots({});
        QLoggingCategory::setFilterRules(QString());
    }

    QString drive(const QString& name = QStringLiteral("Drive")) const { return m_roots.path() + "/" + name; }
    void writeMountInfo(const QStringList& mounts)
    {
        QByteArray text = "25 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
        int id = 40;
        for (const QString& mount : mounts)
            text += QByteArray::number(id++) + " 25 8:17 / " + mount.toUtf8() + " rw shared:3 - "
                + (mount.endsWith("Ext") ? "ext4" : "vfat") + " /dev/nonexistent-ulvo-test rw\n";
        QFile file(mountInfo());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    QString mountInfo() const { return m_files.file(QStringLiteral("mountinfo")); }
    // A udev record for a device ("major:minor").
    void writeUdevRecord(const QString& deviceNumber, const QByteArray& record)
    {
        ASSERT_TRUE(QDir(m_files.path()).mkpath(QStringLiteral("udev")));
        QFile file(m_files.path() + "/udev/b" + deviceNumber);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(record);
    }

    testsupport::TempFolder m_roots;
    testsupport::TempFolder m_files;
};

TEST_F(HotPluggerTest, FolderDriveComesUnmountsOnceAndLeavesTheRegistry)
{
    ulvoDeviceHotPlugger plugger(quietOptions());
    HotPlugRecorder observer;
    ASSERT_TRUE(plugger.addObserver(&observer));
    EXPECT_FALSE(plugger.addObserver(&observer));

    ASSERT_TRUE(plugger.addFolderDrive(drive()));
    EXPECT_FALSE(plugger.addFolderDrive(drive()));
    EXPECT_EQ(plugger.drivePaths(), QStringList { drive() });
    EXPECT_EQ(plugger.deviceName(drive() + "/Music/a.mp3"), "Drive");
    EXPECT_EQ(plugger.deviceName(drive() + "2/a.mp3"), "");

    ASSERT_TRUE(plugger.unmount(drive()));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return observer.has("7 " + drive()); }));
    EXPECT_EQ(observer.events(), (QStringList { "6 " + drive(), "7 " + drive() }));
    EXPECT_TRUE(plugger.drivePaths().isEmpty());
    EXPECT_FALSE(plugger.unmount(drive()));
    plugger.removeObserver(&observer);
}

TEST_F(HotPluggerTest, RefusingFolderDriveFailsEachUnmountWithAWarning)
{
    ulvoDeviceHotPlugger plugger(quietOptions());
    HotPlugRecorder observer;
    plugger.addObserver(&observer);
    plugger.addFolderDrive(drive());
    ASSERT_TRUE(plugger.setFolderDriveRefusesUnmount(drive(), true));
    testsupport::LogCapture log;

    ASSERT_TRUE(plugger.unmount(drive()));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return observer.has("failed " + drive()); }));
    EXPECT_EQ(plugger.drivePaths(), QStringList { drive() });
    bool warned = false;
    for (const auto& entry : log.entries())
        warned |= entry.text.startsWith("Failed to unmount device (" + drive() + ")");
    EXPECT_TRUE(warned);

    EXPECT_TRUE(plugger.removeFolderDrive(drive()));
    EXPECT_TRUE(observer.has("7 " + drive()));
    plugger.removeObserver(&observer);
}

TEST_F(HotPluggerTest, MountTableChangesAreNotifiedAndUnsupportedTypesReported)
{
    writeMountInfo({ drive(), drive("Ext"), "/elsewhere/Stick" });
    ulvoDeviceHotPlugger plugger(quietOptions(mountInfo()));
    HotPlugRecorder observer;
    plugger.addObserver(&observer);
    plugger.setSupportedFileSystemTypes(ulvoDeviceHotPlugger::kMsDos | ulvoDeviceHotPlugger::kExFat);
    plugger.rescan();
    EXPECT_EQ(plugger.drivePaths(), QStringList { drive() });
    EXPECT_TRUE(observer.has("6 " + drive()));
    EXPECT_TRUE(observer.has("unsupported " + drive("Ext")));

    writeMountInfo({ drive("Drive2") });
    plugger.rescan();
    EXPECT_EQ(plugger.drivePaths(), QStringList { drive("Drive2") });
    EXPECT_TRUE(observer.has("7 " + drive()));
    EXPECT_TRUE(observer.has("6 " + drive("Drive2")));
    plugger.removeObserver(&observer);
}

// The facts of mounted drives come from their line of the mount table.
TEST_F(HotPluggerTest, DriveFactsFollowTheMountTable)
{
    struct Row {
        const char* folder;
        const char* options;
        const char* type;
        const char* source;
        unsigned bit;
        bool readOnly;
        ulvoDeviceHotPlugger::DeviceType deviceType;
    };
    const Row rows[] = {
        { "Fat", "rw,nosuid", "vfat", "/dev/nonexistent-ulvo", ulvoDeviceHotPlugger::kMsDos, false,
            ulvoDeviceHotPlugger::Unknown },
        { "ExFat", "ro,nosuid", "exfat", "/dev/mmcblk9p1", ulvoDeviceHotPlugger::kExFat, true,
            ulvoDeviceHotPlugger::SD },
        { "Ntfs", "rw", "ntfs3", "/dev/nvme9n1p1", ulvoDeviceHotPlugger::kNtfs, false, ulvoDeviceHotPlugger::PCI },
        { "Fuse", "rw", "fuseblk", "/dev/nonexistent-ulvo", ulvoDeviceHotPlugger::kNtfs, false,
            ulvoDeviceHotPlugger::Unknown },
        { "Mac", "rw,relatime", "hfsplus", "/dev/nonexistent-ulvo", ulvoDeviceHotPlugger::kHfs, false,
            ulvoDeviceHotPlugger::Unknown },
        { "Apfs", "ro", "fuse.apfs-fuse", "apfs-fuse", ulvoDeviceHotPlugger::kApfs, true,
            ulvoDeviceHotPlugger::Unknown },
        { "Ext", "rw", "ext4", "/dev/nonexistent-ulvo", 0, false, ulvoDeviceHotPlugger::Unknown },
    };
    QByteArray text = "25 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    int id = 40;
    for (const Row& row : rows)
        text += QByteArray::number(id++) + " 25 8:17 / " + drive(row.folder).toUtf8() + " " + row.options + " - "
            + row.type + " " + row.source + " rw\n";
    {
        QFile file(mountInfo());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    ulvoDeviceHotPlugger plugger(quietOptions(mountInfo()));
    plugger.rescan();
    QStringList nonFat;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        const QString file = drive(row.folder) + "/Music/a.mp3";
        EXPECT_EQ(plugger.fileSystemType(file), row.bit);
        EXPECT_EQ(plugger.isReadOnly(file), row.readOnly);
        EXPECT_EQ(plugger.deviceType(file), row.deviceType);
        EXPECT_EQ(plugger.fileSizeLimit(file),
            row.bit == ulvoDeviceHotPlugger::kMsDos ? 4294967295LL : std::numeric_limits<std::int64_t>::max());
        EXPECT_EQ(plugger.deviceName(file), row.folder);
        if (row.bit != ulvoDeviceHotPlugger::kMsDos)
            nonFat << drive(row.folder);
    }
    EXPECT_EQ(plugger.ejectableDrivePaths(), plugger.drivePaths());
    EXPECT_EQ(plugger.getNonFAT32StorageDevices(), nonFat);
    // A neighbour whose name begins like a drive's is not on it.
    EXPECT_EQ(plugger.fileSystemType(drive("Fat2")), 0u);
    EXPECT_EQ(plugger.fileSystemType(QString()), 0u);
    EXPECT_FALSE(plugger.isReadOnly(drive("ExFat2") + "/a.mp3"));
}

// A drive is named by udev's escaped label (spaces kept), else by the label
// link to its device node, else by its folder; a FUSE block mount holds the
// file system udev recorded.
TEST_F(HotPluggerTest, DriveNamesComeFromUdevsRecordAndLabelLinks)
{
    writeUdevRecord("8:33", "E:ID_FS_LABEL=MY_USB\nE:ID_FS_LABEL_ENC=MY\\x20USB\nE:ID_FS_TYPE=vfat\n");
    writeUdevRecord("8:49", "E:ID_FS_TYPE=exfat\n");
    ASSERT_TRUE(QDir(m_files.path()).mkpath(QStringLiteral("by-label")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), m_files.path() + "/by-label/Null\\x20Stick"));
    const QByteArray text = "25 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                            "40 25 8:33 / "
        + drive("Usb").toUtf8()
        + " rw - vfat /dev/nonexistent-ulvo rw\n"
          "41 25 8:49 / "
        + drive("Linked").toUtf8()
        + " rw - fuseblk /dev/null rw\n"
          "42 25 8:65 / "
        + drive("Plain").toUtf8() + " rw - vfat //host/plain rw\n";
    {
        QFile file(mountInfo());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    ulvoDeviceHotPlugger plugger(quietOptions(mountInfo()));
    plugger.rescan();
    EXPECT_EQ(plugger.deviceName(drive("Usb")), "MY USB");
    EXPECT_EQ(plugger.deviceName(drive("Linked")), "Null Stick");
    EXPECT_EQ(plugger.fileSystemType(drive("Linked")), ulvoDeviceHotPlugger::kExFat);
    EXPECT_EQ(plugger.deviceName(drive("Plain")), "Plain");
}

TEST_F(HotPluggerTest, UnsupportedDrivesAreReportedOnceWhenChecked)
{
    writeMountInfo({ drive(), drive("Ext") });
    ulvoDeviceHotPlugger plugger(quietOptions(mountInfo()));
    HotPlugRecorder observer;
    plugger.addObserver(&observer);
    // The new mask's own rescan, posted to the hot plugger's thread, may
    // already report the drive: the capture starts before it.
    testsupport::LogCapture log;
    plugger.setSupportedFileSystemTypes(ulvoDeviceHotPlugger::kMsDos | ulvoDeviceHotPlugger::kExFat);
    plugger.checkForUnsupportedStorageDevices();
    plugger.checkForUnsupportedStorageDevices();
    // By its volume name (here its folder's: it has no label), not its path.
    EXPECT_EQ(observer.count("unsupported Ext"), 1);
    EXPECT_EQ(observer.count("unsupported " + drive("Ext")), 0);
    EXPECT_TRUE(log.contains("Unsupported Storage Device Detected:"));
    plugger.removeObserver(&observer);
}

TEST_F(HotPluggerTest, MountedDriveThatUDisks2CannotUnmountFails)
{
    // The device node does not exist: with or without the service, the
    // unmount fails and says why; the drive stays known.
    writeMountInfo({ drive() });
    ulvoDeviceHotPlugger plugger(quietOptions(mountInfo()));
    HotPlugRecorder observer;
    plugger.addObserver(&observer);
    plugger.rescan();
    ASSERT_TRUE(plugger.unmount(drive()));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return observer.has("failed " + drive()); }));
    EXPECT_EQ(plugger.drivePaths(), QStringList { drive() });
    plugger.removeObserver(&observer);
}

// A mount table that cannot be read is said once and removes no drive.
TEST_F(HotPluggerTest, AnUnreadableMountTableKeepsTheDrivesAndIsSaidOnce)
{
    writeMountInfo({ drive() });
    ulvoDeviceHotPlugger plugger(quietOptions(mountInfo()));
    HotPlugRecorder observer;
    plugger.addObserver(&observer);
    plugger.rescan();
    ASSERT_EQ(plugger.drivePaths(), QStringList { drive() });
    ASSERT_TRUE(QFile::remove(mountInfo()));
    testsupport::LogCapture log;
    plugger.rescan();
    plugger.rescan();
    plugger.checkForUnsupportedStorageDevices();
    EXPECT_EQ(log.count("Cannot read the mount table"), 1);
    EXPECT_EQ(plugger.drivePaths(), QStringList { drive() });
    EXPECT_EQ(observer.events(), QStringList { "6 " + drive() });
    plugger.removeObserver(&observer);
}

// A FAT image attached to a loop device and mounted by UDisks2, then
// unmounted through the hot plugger: needs root and the running service.
TEST(HotPluggerUDisks2, LoopMountedVfatImageUnmounts)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to attach a loop device";
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface()
        || !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.UDisks2")).value())
        GTEST_SKIP() << "needs the UDisks2 service running on the system bus";
    const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), { "/usr/sbin", "/sbin" });
    if (mkfs.isEmpty())
        GTEST_SKIP() << "needs mkfs.vfat (dosfstools)";

    testsupport::TempFolder folder;
    const QString image = folder.file(QStringLiteral("stick.img"));
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(16 * 1024 * 1024));
    }
    ASSERT_EQ(QProcess::execute(mkfs, { "-n", "ULVOTEST", image }), 0);

    const QString service = QStringLiteral("org.freedesktop.UDisks2");
    QFile imageFile(image);
    ASSERT_TRUE(imageFile.open(QIODevice::ReadWrite));
    QDBusInterface manager(service, "/org/freedesktop/UDisks2/Manager", "org.freedesktop.UDisks2.Manager", bus);
    const QDBusReply<QDBusObjectPath> loop
        = manager.call("LoopSetup", QVariant::fromValue(QDBusUnixFileDescriptor(imageFile.handle())), QVariantMap());
    ASSERT_TRUE(loop.isValid()) << loop.error().message().toStdString();
    const QString block = loop.value().path();
    QDBusInterface loopInterface(service, block, "org.freedesktop.UDisks2.Loop", bus);
    QDBusInterface filesystem(service, block, "org.freedesktop.UDisks2.Filesystem", bus);
    const QDBusReply<QString> mounted
        = filesystem.call("Mount", QVariantMap { { QStringLiteral("options"), QStringLiteral("ro") } });
    if (!mounted.isValid()) {
        loopInterface.call("Delete", QVariantMap());
        FAIL() << mounted.error().message().toStdString();
    }
    const QString mountPoint = mounted.value();
    ulvoUtils::path::setAdditionalDeviceRoots({ QFileInfo(mountPoint).absolutePath() });

    {
        ulvoDeviceHotPlugger::Options options;
        options.watchSystem = false;
        ulvoDeviceHotPlugger plugger(options);
        HotPlugRecorder observer;
        plugger.addObserver(&observer);
        plugger.rescan();
        EXPECT_TRUE(plugger.drivePaths().contains(mountPoint));
        EXPECT_EQ(plugger.fileSystemType(mountPoint), unsigned(ulvoDeviceHotPlugger::kMsDos));
        EXPECT_EQ(plugger.fileSizeLimit(mountPoint), 4294967295LL);
        EXPECT_TRUE(plugger.isReadOnly(mountPoint));
        EXPECT_EQ(plugger.deviceName(mountPoint), "ULVOTEST");
        EXPECT_TRUE(plugger.unmount(mountPoint));
        EXPECT_TRUE(testsupport::waitUntil(
            [&]() { return observer.has("7 " + mountPoint) || observer.has("failed " + mountPoint); }));
        EXPECT_TRUE(observer.has("7 " + mountPoint));
        plugger.removeObserver(&observer);
    }
    ulvoUtils::path::setAdditionalDeviceRoots({});
    if (QFileInfo::exists(mountPoint) && !filesystem.call("Unmount", QVariantMap()).errorMessage().isEmpty())
        ADD_FAILURE() << "the image stayed mounted at " << mountPoint.toStdString();
    loopInterface.call("Delete", QVariantMap());
}

} // namespace
