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

TEST(UdevRecord, DecodesEscapedNames)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        { "MY\\x20USB", "MY USB" },
        { "a\\x2fb", "a/b" },
        { "Caf\\xc3\\xa9", "Caf\xc3\xa9" },
        { "plain", "plain" },
        { "cut\\x2", "cut\\x2" },
        { "bad\\xzz", "bad\\xzz" },
        { "sign\\x+1", "sign\\x+1" },
        { "\\x", "\\x" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ulvoDrives::decodeUdevName(c.in), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(ulvoDrives::decodeUdevName(QByteArray(ulvoDrives::kMaximumUdevRecordSize + 10, 'a')).size(),
        ulvoDrives::kMaximumUdevRecordSize);
}

} // namespace
