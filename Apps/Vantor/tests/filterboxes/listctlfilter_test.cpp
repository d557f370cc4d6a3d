// tools/listctl's select and filter commands over the generated library, in
// processes of their own.
#include "testsupport/besideprogram.h"
#include "filterboxfixture.h"

#include "ulvo/key.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace filterboxtest;

namespace
{

struct ToolRun {
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

ToolRun listctl(const QStringList& arguments)
{
    QProcess process;
    process.start(testsupport::besideProgram(LISTCTL_PATH), GeneratedLibrary::get().common() + arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    ToolRun run;
    run.exitCode = process.exitCode();
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QJsonObject object(const ToolRun& run)
{
    EXPECT_EQ(run.lines.size(), 1) << run.errors.toStdString();
    return QJsonDocument::fromJson(run.lines.value(0).toUtf8()).object();
}

QStringList texts(const QJsonValue& value)
{
    QStringList out;
    for (const QJsonValue& item : value.toArray())
        out << (item.isDouble() ? QString::number(item.toDouble()) : item.toString());
    return out;
}

QStringList fileNames(const QJsonValue& value)
{
    QStringList out;
    for (const QJsonValue& item : value.toArray())
        out << QFileInfo(item.toString()).fileName();
    return out;
}

} // namespace

TEST(ListctlFilterTest, SelectPrintsTheDisplayPathAndThePlaylistInPlayOrder)
{
    GeneratedLibrary& library = GeneratedLibrary::get();
    const ToolRun run = listctl({ "select", "--kind", "playlists", "Sets/One" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonObject result = object(run);
    EXPECT_EQ(result.value("selectedPath").toString(), QStringLiteral("Sets/One"));
    EXPECT_EQ(result.value("selectedTitle").toString(), QStringLiteral("One"));
    EXPECT_EQ(result.value("collectionType").toInt(), 16);
    QStringList expected;
    for (const QString& path : library.query(
             "SELECT t.path FROM Track t JOIN ListTrackList l ON l.trackId = t.id JOIN List p ON p.id = l.listId "
             "WHERE p.title = 'One' ORDER BY l.trackNumber"))
        expected << QFileInfo(path).fileName();
    EXPECT_EQ(fileNames(result.value("tracks")), expected);

    const ToolRun missing = listctl({ "select", "--kind", "playlists", "Sets/Nothing" });
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(missing.lines.isEmpty());
}

TEST(ListctlFilterTest, FilterAppliesEachSelectionAfterThePreviousSearch)
{
    GeneratedLibrary& library = GeneratedLibrary::get();
    const ToolRun run = listctl(
        { "filter", "--kind", "crates", "", "--select", "genre=Genre 2", "--select", "artist=Artist 3", "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonObject result = object(run);
    const QJsonArray boxes = result.value("boxes").toArray();
    ASSERT_EQ(boxes.size(), 5);
    const QStringList columns { "genre", "artist", "album", "bpm", "key" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(boxes.at(i).toObject().value("column").toString(), columns.at(i));
    EXPECT_EQ(texts(boxes.at(0).toObject().value("selected")), QStringList { "Genre 2" });
    EXPECT_EQ(texts(boxes.at(1).toObject().value("selected")), QStringList { "Artist 3" });
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(texts(boxes.at(i).toObject().value("selected")), QStringList { "All" }) << i;
    EXPECT_EQ(texts(boxes.at(0).toObject().value("rows")),
        QStringList { "All" } + library.query("SELECT DISTINCT text FROM MetaData WHERE type = 4 ORDER BY text"));
    const QJsonObject filters = result.value("filters").toObject();
    EXPECT_EQ(texts(filters.value("genre")), QStringList { "Genre 2" });
    EXPECT_EQ(texts(filters.value("artist")), QStringList { "Artist 3" });
    EXPECT_TRUE(texts(filters.value("bpm")).isEmpty());
    const QStringList count = library.query(
        "SELECT COUNT(*) FROM MetaData g JOIN MetaData a ON a.id = g.id AND a.type = 2 AND a.text = 'Artist 3' "
        "WHERE g.type = 4 AND g.text = 'Genre 2'");
    EXPECT_EQ(result.value("tracks").toArray().size(), count.value(0).toInt());
}

TEST(ListctlFilterTest, FilterWidensABpmByTheToleranceAndAKeyByItsNeighbours)
{
    const ToolRun bpm
        = listctl({ "filter", "--kind", "crates", "", "--bpm-tolerance", "2", "--select", "bpm=128", "--json" });
    ASSERT_EQ(bpm.exitCode, 0) << bpm.errors.toStdString();
    EXPECT_EQ(texts(object(bpm).value("filters").toObject().value("bpm")),
        (QStringList { "126", "127", "128", "129", "130" }));

    const ToolRun key = listctl({ "filter", "--kind", "crates", "", "--key-compatibility", "1", "--select",
        "key=" + Key::getTextualRepresentation(5, Key::Standard, Key::Alphabetical), "--json" });
    ASSERT_EQ(key.exitCode, 0) << key.errors.toStdString();
    QStringList keys = texts(object(key).value("filters").toObject().value("key"));
    EXPECT_EQ(keys, (QStringList { "3", "4", "5", "7" }));

    const ToolRun wrong = listctl({ "filter", "--kind", "crates", "", "--select", "genre=Nothing" });
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_TRUE(wrong.errors.contains(QStringLiteral("no row")));
}
