// The developer tool libdb creates and describes a library pair.
#include "librariantestsupport.h"

#include <QFileInfo>

namespace
{

class Libdb : public librariantest::StorageTest
{
protected:
    int run(const QStringList& arguments, QString* output = nullptr)
    {
        QProcess process;
        process.start(ULVO_LIBDB_PATH, arguments);
        EXPECT_TRUE(process.waitForFinished(10000));
        if (output)
            *output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

TEST_F(Libdb, InitCreatesThePairAndInfoDescribesIt)
{
    const QString folder = dir.path() + "/Library";
    QString initOutput;
    ASSERT_EQ(run({ "init", folder }, &initOutput), 0) << initOutput.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + "/m.db"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/p.db"));
    const QString uuid = librariantest::sqliteCli(folder + "/m.db", "SELECT uuid FROM Information");

    QString info;
    ASSERT_EQ(run({ "info", folder }, &info), 0);
    EXPECT_TRUE(info.contains("uuid: " + uuid)) << info.toStdString();
    EXPECT_TRUE(info.contains("version: 1.14.0"));
    EXPECT_TRUE(info.contains("table Track: 0 rows"));
    EXPECT_TRUE(info.contains("table Information: 1 rows"));
    EXPECT_TRUE(info.contains("table PerformanceData: 0 rows"));
}

TEST_F(Libdb, ErrorsAndUsage)
{
    QString output;
    EXPECT_EQ(run({ "info", dir.path() + "/none" }, &output), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/none/m.db"));
    EXPECT_EQ(run({ "frobnicate", dir.path() }), 2);
    EXPECT_EQ(run({}), 2);
}

} // namespace
