// The developer tool gridtool describes the beat grid a real library holds
// for a file or a track's row, as the library stores it (compressed).
#include "testsupport/besideprogram.h"
#include "readers/audiofixtures.h"
#include "support/toolrun.h"

#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/perfdata/performancedatacolumns.h"

#include "testsupport/sqlitecli.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{

using trackdatatest::ToolRun;

class GridToolLibrary : public ::testing::Test
{
protected:
    GridToolLibrary()
    {
        QDir().mkpath(folder.file("roots"));
        fixtures::writeWav(audio, 44100, 2, 16, fixtures::testSignal(44100, 2, 16));
        const ToolRun added = trackdatatest::runTool(testsupport::besideProgram(ULVO_TRACKDATATOOL_PATH),
            QStringList { "--create", "--library", folder.file("library"), "--device-roots", folder.file("roots"),
                "add", audio });
        EXPECT_EQ(added.exitCode, 0) << added.err.constData();
        trackRow = testsupport::sqliteWaiting(folder.file("library/m.db"), QStringLiteral("SELECT id FROM Track;"));
        EXPECT_FALSE(trackRow.isEmpty());
    }

    ToolRun dump(const QStringList& target) const
    {
        return trackdatatest::runTool(testsupport::besideProgram(ULVO_GRIDTOOL_PATH),
            QStringList { "dump", "--library", folder.file("library"), "--device-roots", folder.file("roots") }
                + target);
    }

    // Writes the column as another program would; the track's record is made
    // when it has none.
    void storeBeatData(const QByteArray& stored) const
    {
        const QString file = folder.file("library/p.db");
        testsupport::sqliteWaiting(file,
            QStringLiteral("INSERT OR IGNORE INTO PerformanceData (id) VALUES (%1);"
                           "UPDATE PerformanceData SET beatData = X'%2' WHERE id = %1;")
                .arg(trackRow, QString::fromLatin1(stored.toHex())));
        ASSERT_EQ(testsupport::sqliteWaiting(file, QStringLiteral("SELECT hex(beatData) FROM PerformanceData;")),
            QString::fromLatin1(stored.toHex().toUpper()));
    }

    const testsupport::TempFolder folder;
    const QString audio = folder.file("tone.wav");
    // The track's row in the library.
    QString trackRow;
};

} // namespace

TEST_F(GridToolLibrary, DumpsTheStoredGridOfAFileOrAnId)
{
    const QByteArray grid = BeatGrid(44100.0, 44100.0, 1000.0, 128.0, true).serialize();
    storeBeatData(PerformanceDataColumns::compress(grid));
    const ToolRun raw = trackdatatest::runTool(testsupport::besideProgram(ULVO_GRIDTOOL_PATH), { "dump" }, grid);
    ASSERT_EQ(raw.exitCode, 0) << raw.err.constData();

    const struct {
        const char* name;
        QStringList target;
    } cases[] = {
        { "by file", { audio } },
        { "by row", { "--id", trackRow } },
    };
    for (const auto& c : cases) {
        const ToolRun dumped = dump(c.target);
        ASSERT_EQ(dumped.exitCode, 0) << c.name << ": " << dumped.err.constData();
        EXPECT_EQ(dumped.out, raw.out) << c.name;
        const QJsonObject json = QJsonDocument::fromJson(dumped.out).object();
        EXPECT_EQ(json["sampleRate"].toDouble(), 44100.0) << c.name;
        EXPECT_DOUBLE_EQ(json["meanTempo"].toDouble(), 128.0) << c.name;
    }
}

TEST_F(GridToolLibrary, MissingAndDamagedGridsAreRefused)
{
    const ToolRun none = dump({ audio });
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.out.isEmpty());
    EXPECT_TRUE(none.err.contains("holds no beat grid for " + audio.toUtf8())) << none.err.constData();

    for (const QStringList& target : { QStringList { folder.file("other.wav") }, QStringList { "--id", "999" } }) {
        const ToolRun unknown = dump(target);
        EXPECT_EQ(unknown.exitCode, 1) << target.join(' ').toStdString();
        EXPECT_TRUE(unknown.err.contains("holds no track") || unknown.err.contains("no library holds"))
            << unknown.err.constData();
    }

    // A stream cut short in the library.
    const QByteArray stored
        = PerformanceDataColumns::compress(BeatGrid(44100.0, 44100.0, 1000.0, 128.0, true).serialize());
    storeBeatData(stored.left(stored.size() - 6));
    const ToolRun damaged = dump({ audio });
    EXPECT_EQ(damaged.exitCode, 2);
    EXPECT_TRUE(damaged.out.isEmpty());
    EXPECT_TRUE(damaged.err.contains("does not inflate")) << damaged.err.constData();

    // A folder without a library is not made one.
    const ToolRun elsewhere = trackdatatest::runTool(testsupport::besideProgram(ULVO_GRIDTOOL_PATH),
        { "dump", "--library", folder.file("roots"), "--device-roots", folder.file("roots"), audio });
    EXPECT_EQ(elsewhere.exitCode, 1);
    EXPECT_TRUE(elsewhere.err.contains("no library in")) << elsewhere.err.constData();
    EXPECT_TRUE(QDir(folder.file("roots")).isEmpty());

    const struct {
        const char* name;
        QStringList target;
    } usage[] = {
        { "no target", {} },
        { "file and id", { audio, "--id", "1" } },
        { "id not a number", { "--id", "one" } },
    };
    for (const auto& c : usage)
        EXPECT_EQ(dump(c.target).exitCode, 2) << c.name;
}
