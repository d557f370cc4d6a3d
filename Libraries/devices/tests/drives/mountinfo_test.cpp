#include "devices/drives/mountinfo.h"

#include <gtest/gtest.h>

namespace
{

using ulvoDrives::MountEntry;

TEST(MountInfo, ReadsMountPointTypeAndSourceOfEachLine)
{
    const QByteArray text = "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                            "36 35 8:17 / /media/dj/MY\\040USB rw,nosuid shared:5 master:2 - vfat /dev/sdb1 rw\n"
                            "garbage line\n"
                            "40 35 8:33 / relative rw - vfat /dev/sdc1 rw\n"
                            "41 35 8:49 / /mnt/NoSeparator rw shared:1 vfat /dev/sdd1 rw x\n"
                            "42 35 8:65 / /mnt/Back\\134slash rw - exfat /dev/sde1 rw\n";
    const std::vector<MountEntry> entries = ulvoDrives::parseMountInfo(text);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[1].mountPoint, "/media/dj/MY USB");
    EXPECT_EQ(entries[1].fileSystem, "vfat");
    EXPECT_EQ(entries[1].source, "/dev/sdb1");
    EXPECT_EQ(entries[1].deviceNumber, "8:17");
    EXPECT_FALSE(entries[1].readOnly);
    EXPECT_EQ(entries[2].mountPoint, "/mnt/Back\\slash");
    EXPECT_EQ(entries[2].fileSystem, "exfat");
}

TEST(MountInfo, DrivesAreTheMountsDirectlyBelowADeviceRoot)
{
    const std::vector<MountEntry> entries = {
        { "/media/dj/Drive", "vfat", "/dev/sdb1" },
        { "/media/dj/Drive2", "vfat", "/dev/sdc1" },
        { "/media/dj/Drive/inner", "vfat", "/dev/sdd1" },
        { "/media/dj", "tmpfs", "tmpfs" },
        { "/media/djx/Other", "vfat", "/dev/sde1" },
        { "/", "ext4", "/dev/sda1" },
    };
    const std::vector<MountEntry> drives = ulvoDrives::drivesAmong(entries, { "/media/dj/", "/mnt" });
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].mountPoint, "/media/dj/Drive");
    EXPECT_EQ(drives[1].mountPoint, "/media/dj/Drive2");
}

// A name that is not UTF-8 is kept as its bytes but is no drive: it would
// read like another ("A\377" and "A\376" both as "A\uFFFD").
TEST(MountInfo, ANameThatDoesNotDecodeExactlyIsNoDrive)
{
    const QByteArray text = "36 35 8:17 / /media/dj/Caf\303\251 rw - vfat /dev/sdb1 rw\n"
                            "37 35 8:33 / /media/dj/A\377 rw - vfat /dev/sdc1 rw\n"
                            "38 35 8:49 / /media/dj/A\376 rw - vfat /dev/sdd1 rw\n";
    const std::vector<MountEntry> entries = ulvoDrives::parseMountInfo(text);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].mountPoint, QStringLiteral("/media/dj/Caf\u00e9"));
    EXPECT_TRUE(entries[0].exactName);
    EXPECT_EQ(entries[1].mountPointBytes, QByteArray("/media/dj/A\377"));
    EXPECT_FALSE(entries[1].exactName);
    EXPECT_FALSE(entries[2].exactName);
    const std::vector<MountEntry> drives = ulvoDrives::drivesAmong(entries, { "/media/dj" });
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].mountPoint, QStringLiteral("/media/dj/Caf\u00e9"));
}

TEST(MountInfo, AnOversizedTableIsCut)
{
    QByteArray line = "36 35 8:17 / /mnt/X rw - vfat /dev/sdb1 rw\n";
    QByteArray text;
    while (static_cast<std::size_t>(text.size()) < ulvoDrives::kMaximumMountInfoBytes + 1000)
        text += line;
    EXPECT_LE(ulvoDrives::parseMountInfo(text).size(), ulvoDrives::kMaximumMountEntries);
}

} // namespace
