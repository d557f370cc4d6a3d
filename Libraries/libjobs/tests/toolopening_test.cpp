// The developer tool opens an existing library only: a mistyped folder or
// file is named and refused, and nothing is written.

#include "testsupport/besideprogram.h"
#include "toolrun.h"

#include "testsupport/tempfolder.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace
{

// The tool without "--create" on `library`.
libjobstest::ToolRun runOn(const QString& library, const QString& roots, const QStringList& arguments)
{
    QProcess tool;
    tool.start(testsupport::besideProgram(ULVO_LIBJOBS_TOOL_PATH),
        QStringList { "--library", library, "--device-roots", roots } + arguments);
    EXPECT_TRUE(tool.waitForFinished(60000));
    return { tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
        QString::fromUtf8(tool.readAllStandardError()) };
}

// The library's tracks, their values and lists (opening itself notes the
// session in the Information row).
QString dump(const QString& file)
{
    QProcess sqlite;
    sqlite.start("/usr/bin/sqlite3",
        { "-batch", file,
            "SELECT * FROM Track; SELECT * FROM MetaData; SELECT * FROM MetaDataInteger; SELECT * FROM List; "
            "SELECT * FROM ListTrackList" });
    EXPECT_TRUE(sqlite.waitForFinished(60000));
    return QString::fromUtf8(sqlite.readAllStandardOutput());
}

TEST(ToolOpening, AFolderWithoutALibraryIsRefusedAndLeftAsItWas)
{
    const testsupport::TempFolder folder;
    QDir(folder.path()).mkpath("Drives");
    QDir(folder.path()).mkpath("Empty");
    for (const QString& library : { folder.file("Mistyped"), folder.file("Empty") }) {
        const libjobstest::ToolRun run = runOn(library, folder.file("Drives"), { "list" });
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.errors.contains("no library in " + library)) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains("libdb init")) << run.errors.toStdString();
    }
    EXPECT_FALSE(QDir(folder.file("Mistyped")).exists());
    EXPECT_TRUE(QDir(folder.file("Empty")).isEmpty());

    const libjobstest::ToolRun created = runOn(folder.file("New"), folder.file("Drives"), { "--create", "list" });
    EXPECT_EQ(created.exitCode, 0) << created.errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder.file("New/m.db")));
}

TEST(ToolOpening, EditingAFileThatDoesNotExistWritesNothing)
{
    const testsupport::TempFolder folder;
    folder.write("Music/Song.mp3", "not really music");
    ASSERT_EQ(libjobstest::runTool(folder, { "refresh", folder.file("Music/Song.mp3") }).exitCode, 0)
        << "the library is made with a track";
    const QString before = dump(folder.file("Library/m.db"));
    const QString missing = folder.file("Music/Mistyped.mp3");
    for (const QStringList& command : { QStringList { "edit", missing, "song", "Title" },
             QStringList { "refresh", missing }, QStringList { "reimport", missing } }) {
        const libjobstest::ToolRun run = runOn(folder.file("Library"), folder.file("Drives"), command);
        EXPECT_NE(run.exitCode, 0) << command.join(' ').toStdString();
        EXPECT_TRUE(run.errors.contains("no file " + missing)) << run.errors.toStdString();
    }
    EXPECT_EQ(dump(folder.file("Library/m.db")), before);
}

} // namespace
