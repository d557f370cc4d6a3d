#include "devices/drives/udevrecord.h"

#include <gtest/gtest.h>

namespace
{

TEST(UdevRecord, FindsAPropertyLineByItsWholeKey)
{
    const QByteArray record = "S:disk/by-label/USB\nE:ID_FS_LABEL_ENC=My\\x20USB\nE:ID_FS_LABEL=My USB\n"
                              "E:ID_FS_TYPE=exfat";
    const struct {
        const char* key;
        const char* value;
    } cases[] = {
        { "ID_FS_LABEL", "My USB" },
        { "ID_FS_TYPE", "exfat" }, // the last line has no line break
        { "ID_FS_UUID", "" },
        { "ID_FS", "" },
        { "", "" },
        { "ID_FS_LABEL=My", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ulvoDrives::udevRecordProperty(record, c.key), QString::fromUtf8(c.value)) << c.key;
}

TEST(UdevRecord, LooksOnlyAtTheBoundedStartOfTheRecord)
{
    QByteArray record(ulvoDrives::kMaximumUdevRecordSize, 'x');
    record.append("\nE:ID_FS_LABEL=Late\n");
    EXPECT_TRUE(ulvoDrives::udevRecordProperty(record, "ID_FS_LABEL").isEmpty());
    EXPECT_EQ(ulvoDrives::udevRecordProperty("E:ID_FS_LABEL=\xff"
                                             "A\n",
                  "ID_FS_LABEL")
                  .size(),
        2);
}

} // namespace
