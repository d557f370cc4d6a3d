// The developer tool listops end to end: its JSON results, then what the
// library file holds, read with the sqlite3 program.
#include "testsupport/besideprogram.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef ULVO_LISTOPS_PATH

namespace
{

class ListopsTool : public ::testing::Test
{
protected:
    ListopsTool()
    {
        const QDir dir(folder.path());
        dir.mkpath("Library");
        dir.mkpath("Drives");
        dir.mkpath("Music");
        for (const char* name : { "a.mp3", "b.mp3" }) {
            QFile file(music(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    QString music(const char* name) const { return QDir(folder.path()).filePath(QString("Music/") + name); }

    struct Run {
        int exitCode = -1;
        QJsonObject result;
        QString errors;
    };
    Run listops(const QStringList& arguments) const
    {
        QProcess process;
        process.start(testsupport::besideProgram(ULVO_LISTOPS_PATH),
            QStringList { "--create", "--library", QDir(folder.path()).filePath("Library"), "--device-roots",
                QDir(folder.path()).filePath("Drives") }
                + arguments);
        EXPECT_TRUE(process.waitForFinished(120000));
        Run run;
        run.exitCode = process.exitCode();
        run.result = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        run.errors = QString::fromUtf8(process.readAllStandardError());
        return run;
    }
    // What sqlite3 prints for the statement on the library's file, trimmed.
    QString sqlite(const QString& statement) const
    {
        QProcess process;
        process.start("sqlite3", { "-readonly", QDir(folder.path()).filePath("Library/m.db"), statement });
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    QString entries(int type, const QString& path) const
    {
        return sqlite("SELECT group_concat(filename, ',') FROM (SELECT t.filename FROM ListTrackList AS e "
                      "JOIN List AS l ON l.id = e.listId AND l.type = e.listType JOIN Track AS t ON t.id = e.trackId "
                      "WHERE l.type = "
            + QString::number(type) + " AND l.path = '" + path + "' ORDER BY e.trackNumber)");
    }

    QTemporaryDir folder;
};

} // namespace

TEST_F(ListopsTool, HistoryCratesRenamesAndMoves)
{
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const Run played = listops({ "history", music("a.mp3"), music("b.mp3") });
    ASSERT_EQ(played.exitCode, 0) << played.errors.toStdString();
    const QString title = played.result["historylist"].toString();
    ASSERT_TRUE(title.startsWith("%%%TITLE_NOT_EDITED%%%")) << title.toStdString();
    EXPECT_GE(title.mid(22).toLongLong(), before);
    EXPECT_EQ(played.result["results"].toArray().size(), 2);
    for (const auto& entry : played.result["results"].toArray())
        EXPECT_TRUE(entry.toObject()["result"].toBool());
    EXPECT_EQ(sqlite("SELECT title FROM List WHERE type = 2"), title);
    EXPECT_EQ(entries(2, title + ";"), "a.mp3,b.mp3");

    const Run added = listops({ "crate-add", "Genres/House", music("a.mp3"), music("b.mp3") });
    EXPECT_EQ(added.exitCode, 0) << added.errors.toStdString();
    EXPECT_EQ(added.result["result"], true);
    EXPECT_EQ(entries(4, "Genres;House;"), "a.mp3,b.mp3");

    const Run renamed = listops({ "rename", "crate", "Genres/House", "Deep" });
    EXPECT_EQ(renamed.exitCode, 0) << renamed.errors.toStdString();
    const QJsonObject information = renamed.result["result"].toObject();
    EXPECT_EQ(information["valid"], true);
    EXPECT_EQ(information["source"].toString(), QString::fromUtf8("®©Collection©®"));
    EXPECT_EQ(information["path"].toArray(), QJsonArray({ "Genres", "House" }));
    EXPECT_EQ(information["title"], "Deep");
    EXPECT_EQ(sqlite("SELECT title FROM List WHERE type = 4 AND path = 'Genres;Deep;'"), "Deep");

    const Run moved = listops({ "move", "crate", "Genres/Deep", "" });
    EXPECT_EQ(moved.exitCode, 0) << moved.errors.toStdString();
    EXPECT_EQ(moved.result["result"].toObject()["source"].toObject()["valid"], true);
    EXPECT_EQ(moved.result["result"].toObject()["target"].toObject()["valid"], true);
    EXPECT_EQ(entries(4, "Deep;"), "a.mp3,b.mp3");
    EXPECT_EQ(sqlite("SELECT count(*) FROM List WHERE type = 4 AND path LIKE 'Genres;%'"), "1");
}

TEST_F(ListopsTool, InvalidListPathIsRefusedAndLogged)
{
    const struct {
        QStringList arguments;
    } cases[] = {
        { { "crate-add", "Genres/a;b", music("a.mp3") } },
        { { "rename", "playlist", "A//B", "X" } },
        { { "move", "crate", "A", "B/;" } },
    };
    for (const auto& c : cases) {
        const Run run = listops(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(run.errors.contains("List path is invalid, error code: 115")) << run.errors.toStdString();
        EXPECT_FALSE(run.result.isEmpty());
    }
    EXPECT_EQ(sqlite("SELECT count(*) FROM List WHERE type = 4"), "0");
}

TEST_F(ListopsTool, WrongUsage)
{
    for (const QStringList& arguments : { QStringList { "rename", "folder", "A", "B" },
             QStringList { "move", "crate", "A" }, QStringList { "history" }, QStringList { "unknown" } })
        EXPECT_EQ(listops(arguments).exitCode, 2) << arguments.join(' ').toStdString();
}

#endif
