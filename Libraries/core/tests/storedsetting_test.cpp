#include "ulvo/storedsetting.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRect>
#include <QTemporaryDir>

namespace
{

struct Case {
    const char* name;
    QVariant first;
    QVariant other;
};

// A value stored again as it is writes nothing; a changed one is written.
// Each value is read back as a fresh start of the program reads it (from
// the file's text), where an integer comes back as text.
TEST(StoredSetting, WritesOnlyWhatChanged)
{
    const std::vector<Case> cases {
        { "integer", 3, 4 },
        { "text", QStringLiteral("Artist"), QStringLiteral("Album") },
        { "bytes", QByteArray("\x01\x02\x03", 3), QByteArray("\x01\x02", 2) },
        { "rectangle", QRect(10, 20, 800, 600), QRect(10, 20, 800, 601) },
        { "list", QVariantList { QRect(1, 2, 3, 4), 7, QStringLiteral("x") },
            QVariantList { QRect(1, 2, 3, 4), 7, QStringLiteral("y") } },
    };
    for (const Case& c : cases) {
        const QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("settings.conf"));
        {
            QSettings settings(path, QSettings::IniFormat);
            EXPECT_TRUE(ulvoUtils::storeSettingIfChanged(settings, QStringLiteral("key"), c.first)) << c.name;
            EXPECT_FALSE(ulvoUtils::storeSettingIfChanged(settings, QStringLiteral("key"), c.first)) << c.name;
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        const QByteArray text = file.readAll();
        file.close();
        // The same text under another name: no cached object answers.
        const QString copy = folder.filePath(QStringLiteral("copy.conf"));
        ASSERT_TRUE(QFile::copy(path, copy)) << c.name;
        QSettings reread(copy, QSettings::IniFormat);
        EXPECT_FALSE(ulvoUtils::storeSettingIfChanged(reread, QStringLiteral("key"), c.first))
            << c.name << " " << text.toStdString();
        EXPECT_TRUE(ulvoUtils::storeSettingIfChanged(reread, QStringLiteral("key"), c.other)) << c.name;
        reread.sync();
        EXPECT_EQ(reread.status(), QSettings::NoError) << c.name;
        EXPECT_EQ(QSettings(copy, QSettings::IniFormat).value(QStringLiteral("key")), c.other) << c.name;
    }
}

} // namespace
