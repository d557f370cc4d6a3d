// What the hot plugger makes of each kind of mount: a fixture mount table and
// udev records in the test's own folders (the Options seam).
#include "devices/drives/driveclassification.h"
#include "devices/ulvodevicehotplugger.h"

#include "devices/testing/hotplugrecorder.h"

#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include "ulvo/pathutils.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

using Hot = ulvoDeviceHotPlugger;

struct Row {
    const char* folder; // "\\040" stands for a space, as the kernel writes it
    const char* options;
    const char* type;
    const char* source;
    const char* udev; // the device's udev record, or null
    bool listed;
    unsigned bit;
    bool readOnly;
    Hot::DeviceType deviceType;
    const char* name;
};

const Row kRows[] = {
    { "My\\040Stick", "rw,nosuid", "vfat", "/dev/nonexistent-a", "E:ID_BUS=usb\nE:ID_FS_TYPE=vfat\n", true, Hot::kMsDos,
        false, Hot::USB, "My Stick" },
    { "Card", "ro,nosuid", "exfat", "/dev/mmcblk9p1",
        "E:ID_PATH=platform-fe320000.mmc\nE:ID_FS_LABEL_ENC=DJ\\x20CARD\nE:ID_FS_TYPE=exfat\n", true, Hot::kExFat, true,
        Hot::SD, "DJ CARD" },
    { "Win", "rw", "ntfs3", "/dev/nonexistent-b", "E:ID_PATH=pci-0000:00:17.0-ata-1\n", true, Hot::kNtfs, false,
        Hot::SATA, "Win" },
    { "FuseNtfs", "rw", "fuseblk", "/dev/nonexistent-c",
        "E:ID_FS_TYPE=ntfs\nE:ID_PATH=pci-0000:00:14.0-usb-0:1:1.0-scsi-0:0:0:0\n", true, Hot::kNtfs, false, Hot::USB,
        "FuseNtfs" },
    { "FuseExfat", "rw", "fuseblk", "/dev/nonexistent-d", "E:ID_FS_TYPE=exfat\nE:ID_BUS=ieee1394\n", true, Hot::kExFat,
        false, Hot::FIREWIRE, "FuseExfat" },
    { "FuseBare", "rw", "fuseblk", "/dev/nonexistent-e", nullptr, true, Hot::kNtfs, false, Hot::Unknown, "FuseBare" },
    { "Mac", "rw,relatime", "hfsplus", "/dev/nonexistent-f", "E:ID_BUS=thunderbolt\n", true, Hot::kHfs, false,
        Hot::THUNDERBOLT, "Mac" },
    { "Internal", "rw", "exfat", "/dev/nonexistent-g", "E:ID_PATH=pci-0000:01:00.0-nvme-1\n", true, Hot::kExFat, false,
        Hot::PCI, "Internal" },
    { "Odd", "rw", "zonefs", "/dev/nonexistent-h", nullptr, true, 0, false, Hot::Unknown, "Odd" },
    { "Shouting", "rw", "VFAT", "/dev/nonexistent-i", nullptr, true, 0, false, Hot::Unknown, "Shouting" },
    { "Share", "rw", "cifs", "//host/share", nullptr, false, Hot::kSmbFs, false, Hot::NETWORK, "" },
    { "Smb3", "rw", "smb3", "//host/other", nullptr, false, Hot::kSmbFs, false, Hot::NETWORK, "" },
    { "Nfs", "ro", "nfs4", "host:/export", nullptr, false, 0, false, Hot::NETWORK, "" },
    { "Ssh", "rw", "fuse.sshfs", "me@host:", nullptr, false, 0, false, Hot::NETWORK, "" },
};

class DriveClassification : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ m_roots.path() });
        ASSERT_TRUE(QDir(m_files.path()).mkpath(QStringLiteral("udev")));
        QByteArray table = "25 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
        int minor = 16;
        for (const Row& row : kRows) {
            const QByteArray number = "8:" + QByteArray::number(minor++);
            table += QByteArray::number(minor + 30) + " 25 " + number + " / " + m_roots.path().toUtf8() + "/"
                + row.folder + " " + row.options + " shared:3 - " + row.type + " " + row.source + " rw\n";
            if (row.udev) {
                QFile record(m_files.path() + "/udev/b" + number);
                ASSERT_TRUE(record.open(QIODevice::WriteOnly));
                record.write(row.udev);
            }
        }
        QFile file(mountInfo());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(table);
    }
    void TearDown() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    QString mountInfo() const { return m_files.file(QStringLiteral("mountinfo")); }
    QString root(const Row& row) const
    {
        return m_roots.path() + "/" + QString::fromLatin1(row.folder).replace(QLatin1String("\\040"), " ");
    }
    Hot::Options options() const
    {
        Hot::Options options;
        options.watchSystem = false;
        options.mountInfoPath = mountInfo();
        options.udevDataPath = m_files.file(QStringLiteral("udev"));
        options.byLabelPath = m_files.file(QStringLiteral("by-label"));
        return options;
    }

    testsupport::TempFolder m_roots;
    testsupport::TempFolder m_files;
};

TEST_F(DriveClassification, TypesLimitsReadOnlyAndBusOfEachMount)
{
    Hot plugger(options());
    plugger.rescan();
    QStringList listed;
    QStringList nonFat;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.folder);
        const QString file = root(row) + "/Music/a.mp3";
        if (!row.listed) {
            // Shares are in no list and unknown to every query.
            EXPECT_FALSE(plugger.drivePaths().contains(root(row)));
            EXPECT_EQ(plugger.deviceName(file), QString());
            continue;
        }
        listed << root(row);
        if (row.bit != Hot::kMsDos)
            nonFat << root(row);
        EXPECT_EQ(plugger.fileSystemType(file), row.bit);
        EXPECT_EQ(plugger.isReadOnly(file), row.readOnly);
        EXPECT_EQ(plugger.deviceType(file), row.deviceType);
        EXPECT_EQ(plugger.isEjectable(file), ulvoDrives::isRemovableBus(row.deviceType));
        EXPECT_EQ(plugger.fileSizeLimit(file),
            row.bit == Hot::kMsDos ? std::int64_t(4294967295LL) : std::int64_t(9223372036854775807LL));
        EXPECT_EQ(plugger.deviceName(file), QString::fromUtf8(row.name));
    }
    EXPECT_EQ(plugger.drivePaths(), listed);
    EXPECT_EQ(plugger.ejectableDrivePaths(), listed);
    EXPECT_EQ(plugger.getNonFAT32StorageDevices(), nonFat);
}

// Under the mask 6 only FAT32 and exFAT drives are listed; every other
// mounted drive is reported once as unsupported, shares never.
TEST_F(DriveClassification, TheDesktopMaskListsOnlyFatAndExFat)
{
    Hot plugger(options());
    testsupport::HotPlugRecorder observer;
    plugger.addObserver(&observer);
    plugger.setSupportedFileSystemTypes(Hot::kFat32AndExFat);
    plugger.rescan();
    plugger.rescan();
    QStringList listed;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.folder);
        const bool supported = row.listed && (row.bit == Hot::kMsDos || row.bit == Hot::kExFat);
        if (supported)
            listed << root(row);
        EXPECT_EQ(observer.count("6 " + root(row)), supported ? 1 : 0);
        EXPECT_EQ(observer.count("unsupported " + root(row)), row.listed && !supported ? 1 : 0);
    }
    EXPECT_EQ(plugger.drivePaths(), listed);
    plugger.removeObserver(&observer);
}

TEST(DriveLabels, ALabelThatIsNotUtf8IsShownEscaped)
{
    bool escaped = false;
    EXPECT_EQ(ulvoDrives::labelText("DJ\\x20SET", &escaped), "DJ SET");
    EXPECT_FALSE(escaped);
    EXPECT_EQ(ulvoDrives::labelText("Caf\\xe9", &escaped), "Caf\\xe9");
    EXPECT_TRUE(escaped);
    EXPECT_EQ(ulvoDrives::labelText("Caf\\xc3\\xa9", &escaped), QString::fromUtf8("Caf\xc3\xa9"));
    EXPECT_FALSE(escaped);
}

TEST(DriveLabels, AnEscapedUdevLabelNamesTheDriveWithAWarning)
{
    testsupport::TempFolder roots;
    testsupport::TempFolder files;
    ulvoUtils::path::setAdditionalDeviceRoots({ roots.path() });
    ASSERT_TRUE(QDir(files.path()).mkpath(QStringLiteral("udev")));
    {
        QFile record(files.path() + "/udev/b8:33");
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write("E:ID_FS_LABEL_ENC=M\\xfcsik\nE:ID_BUS=usb\n");
        QFile table(files.file(QStringLiteral("mountinfo")));
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write("40 25 8:33 / " + roots.path().toUtf8() + "/Stick rw - vfat /dev/nonexistent-l rw\n");
    }
    Hot::Options options;
    options.watchSystem = false;
    options.mountInfoPath = files.file(QStringLiteral("mountinfo"));
    options.udevDataPath = files.file(QStringLiteral("udev"));
    options.byLabelPath = files.file(QStringLiteral("by-label"));
    testsupport::LogCapture log;
    Hot plugger(options);
    plugger.rescan();
    EXPECT_EQ(plugger.deviceName(roots.path() + "/Stick"), "M\\xfcsik");
    EXPECT_TRUE(log.contains("is not UTF-8"));
    ulvoUtils::path::setAdditionalDeviceRoots({});
}

} // namespace
