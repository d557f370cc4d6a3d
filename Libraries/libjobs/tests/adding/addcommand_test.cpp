// The add command of the developer tool libjobs on a library in a folder.

#include "audiofiles.h"
#include "refreshfixtures.h"
#include "toolrun.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace
{

using libjobstest::runTool;
using libjobstest::ToolRun;

// One second of a tone written by sox.
void soxFile(const QString& path)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"), { "-n", "-r", "44100", "-c", "2", path, "synth", "1", "sine", "330" });
    ASSERT_TRUE(sox.waitForFinished(60000));
    ASSERT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
}

class AddCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(folder.path()).mkpath("Music/Deep/Deeper"));
        soxFile(folder.file("Music/a.wav"));
        soxFile(folder.file("Music/Deep/b.wav"));
        ASSERT_TRUE(libjobstest::makeMp3(folder.file("Music/Deep/Deeper/c.mp3"), { "title=Sea" }));
    }
    std::string metaData(const std::string& sql) const
    {
        return refreshfixtures::queryAll(folder.file("Library/m.db").toStdString(), sql);
    }

    const testsupport::TempFolder folder;
};

TEST_F(AddCommandTest, AddsAFolderOnceAndASecondRunKeepsTheIds)
{
    const ToolRun first = runTool(folder, { "add", "--crate", "House;Deep/Late", folder.file("Music") });
    EXPECT_EQ(first.exitCode, 0) << first.errors.toStdString();
    EXPECT_TRUE(first.errors.contains("status: Success")) << first.errors.toStdString();
    const std::string ids = metaData("SELECT id FROM Track ORDER BY id");
    EXPECT_EQ(metaData("SELECT COUNT(*) FROM Track"), "3");
    EXPECT_EQ(metaData("SELECT text FROM MetaData WHERE type = 1 AND text = 'Sea'"), "Sea");
    EXPECT_EQ(metaData("SELECT title FROM List WHERE type = 4 ORDER BY title"), "House\u037EDeep,Late");

    const ToolRun second = runTool(folder, { "add", folder.file("Music") });
    EXPECT_EQ(second.exitCode, 0) << second.errors.toStdString();
    EXPECT_EQ(metaData("SELECT id FROM Track ORDER BY id"), ids);
}

TEST_F(AddCommandTest, APlaylistReceivesTheFilesOfOneFolder)
{
    const ToolRun run = runTool(folder, { "add", "--folder", "--playlist", "Warm-up", folder.file("Music/Deep") });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(metaData("SELECT t.filename FROM ListTrackList l JOIN Track t ON t.id = l.trackId "
                       "JOIN List p ON p.id = l.listId AND p.type = l.listType WHERE p.title = 'Warm-up'"),
        "b.wav");
}

// Two runs adding to one playlist at once: the second finds the first one's
// playlist (or makes it, whichever comes first), and both add their files.
TEST_F(AddCommandTest, TwoRunsIntoOnePlaylistAtOnceShareIt)
{
    ASSERT_TRUE(QDir(folder.path()).mkpath("Music/Two"));
    soxFile(folder.file("Music/Two/d.wav"));
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const QString playlist = QString("Set %1").arg(round);
        QList<QProcess*> runs;
        for (const QString& files : { folder.file("Music/Deep"), folder.file("Music/Two") }) {
            auto* tool = new QProcess;
            tool->start(testsupport::besideProgram(ULVO_LIBJOBS_TOOL_PATH),
                { "--create", "--library", folder.file("Library"), "--device-roots", folder.file("Drives"), "add",
                    "--folder", "--playlist", playlist, files });
            runs << tool;
        }
        for (QProcess* tool : runs) {
            ASSERT_TRUE(tool->waitForFinished(120000));
            EXPECT_EQ(tool->exitCode(), 0) << tool->readAllStandardError().toStdString();
            delete tool;
        }
        EXPECT_EQ(
            metaData(QString("SELECT COUNT(*) FROM List WHERE type = 1 AND title = '%1'").arg(playlist).toStdString()),
            "1");
        EXPECT_EQ(metaData(QString("SELECT group_concat(filename, ',') FROM (SELECT t.filename FROM ListTrackList l "
                                   "JOIN Track t ON t.id = l.trackId JOIN List p ON p.id = l.listId AND p.type = "
                                   "l.listType WHERE p.title = '%1' ORDER BY t.filename)")
                               .arg(playlist)
                               .toStdString()),
            "b.wav,d.wav");
    }
}

// A drum set's and a clip set's state files are added with the audio: they
// become tracks of their deck kinds, found by a search.
TEST_F(AddCommandTest, DeckSetStateFilesBecomeTracksOfTheirKinds)
{
    ASSERT_TRUE(QDir(folder.path()).mkpath("Music/Sets"));
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile out(folder.file(QStringLiteral("Music/Sets/") + name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
    };
    write("kit.jdrumset",
        "{\"data\": {\"ZIR\": {\"children\": {\"BaseTempo\": {\"value\": 125.5}, \"SetArtist\": {\"string\": "
        "\"Kit Maker\"}, \"SetName\": {\"string\": \"Tight Kit\"}}}}}");
    write("clips.jclipset", "{\"data\": {\"Sampler\": {\"children\": {\"SetName\": {\"string\": \"Clips\"}}}}}");
    const ToolRun run = runTool(folder,
        { "add", folder.file("Music/Sets/kit.jdrumset"), folder.file("Music/Sets/clips.jclipset"),
            folder.file("Music/a.wav") });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains("unsupported file type")) << run.errors.toStdString();
    EXPECT_EQ(metaData("SELECT filename || ':' || trackType || ':' || IFNULL(bpmAnalyzed, '-') FROM Track ORDER BY "
                       "filename"),
        "a.wav:1:-,clips.jclipset:3:-,kit.jdrumset:2:125.5");
    const ToolRun listed = runTool(folder, { "list", "--search", "Tight", "--format", "tsv" });
    EXPECT_EQ(listed.exitCode, 0) << listed.errors.toStdString();
    EXPECT_TRUE(listed.output.contains("Kit Maker")) << listed.output.toStdString();
    EXPECT_TRUE(listed.output.contains("Tight Kit")) << listed.output.toStdString();
}

TEST_F(AddCommandTest, MissingPathsAndFolderModeMistakesAreClearErrors)
{
    const ToolRun missing = runTool(folder, { "add", folder.file("Music/none.wav") });
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(missing.errors.contains("no such file or folder: " + folder.file("Music/none.wav")));

    const ToolRun file = runTool(folder, { "add", "--folder", folder.file("Music/a.wav") });
    EXPECT_TRUE(file.errors.contains("Provided url is not a folder")) << file.errors.toStdString();
    const ToolRun two = runTool(folder, { "add", "--folder", folder.file("Music"), folder.file("Music/Deep") });
    EXPECT_TRUE(two.errors.contains("Expected a single url to a folder but the following list was provided"));
    EXPECT_EQ(metaData("SELECT COUNT(*) FROM Track"), "0");
}

} // namespace
