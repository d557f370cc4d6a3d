// The developer tool libdb creates and describes a library pair.
#include "librariantestsupport.h"

#include <QFileInfo>

namespace
{

class Libdb : public librariantest::StorageTest
{
protected:
    static int run(const QStringList& arguments, QString* output = nullptr)
    {
        return librariantest::runLibdb(arguments, output);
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

TEST_F(Libdb, ListsEntriesAndPerformanceData)
{
    const QString folder = dir.path() + "/Library";
    QString output;
    ASSERT_EQ(run({ "generate", folder, "20" }, &output), 0) << output.toStdString();
    ASSERT_EQ(run({ "addlists", folder, "playlist", "2" }, &output), 0) << output.toStdString();
    ASSERT_EQ(run({ "addlists", folder, "crate", "1" }, &output), 0) << output.toStdString();
    EXPECT_TRUE(output.startsWith("3\n")) << output.toStdString();
    ASSERT_EQ(run({ "addentries", folder, "playlist", "2" }, &output), 0) << output.toStdString();
    ASSERT_EQ(run({ "lists", folder }, &output), 0);
    EXPECT_TRUE(output.contains("playlist 1 List 1; 0 tracks\nplaylist 2 List 2; 20 tracks\ncrate 3 List 1; 0 tracks"))
        << output.toStdString();
    EXPECT_EQ(librariantest::sqliteCli(
                  folder + "/m.db", "SELECT group_concat(listOriginId || '=' || listParentId) FROM ListParentList"),
        "1=1,2=2,3=3");
    EXPECT_EQ(run({ "addentries", folder, "playlist", "9" }, &output), 1) << "no such list";
    EXPECT_EQ(librariantest::sqliteCli(folder + "/m.db", "SELECT COUNT(*) FROM ListTrackList"), "20");

    ASSERT_EQ(run({ "perfdata", folder, "9", "3" }, &output), 0) << output.toStdString();
    ASSERT_EQ(run({ "perfdata", folder, "3" }, &output), 0) << output.toStdString();
    ASSERT_EQ(run({ "unanalyzed", folder }, &output), 0);
    EXPECT_TRUE(output.contains("7 unanalysed")) << output.toStdString();
    EXPECT_EQ(librariantest::sqliteCli(folder + "/p.db",
                  "SELECT group_concat(id) FROM PerformanceData WHERE isAnalyzed AND length(beatData) > 0"),
        "3,6,9,10,12");
    for (const QStringList& wrong : { QStringList { "addlists", folder, "folder", "1" },
             QStringList { "addentries", folder, "playlist", "x" }, QStringList { "perfdata", folder, "1", "0" } })
        EXPECT_EQ(run(wrong), 2) << wrong.join(' ').toStdString();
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
