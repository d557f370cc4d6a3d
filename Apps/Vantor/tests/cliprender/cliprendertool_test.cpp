// The cliprender tool in a process of its own: numbered loop files, the JSON
// it prints, checked against sox, and its failures.
#include "testsupport/besideprogram.h"
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

struct ToolRun {
    int status = -1;
    QJsonObject printed;
    QString errors;
};

class ClipRenderToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("roots"))));
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("Music"))));
        source = folder.filePath(QStringLiteral("Music/Song.wav"));
        QProcess sox;
        sox.start(QStringLiteral("sox"),
            { QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-n"), QStringLiteral("-c"),
                QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), source, QStringLiteral("synth"),
                QStringLiteral("96000s"), QStringLiteral("pinknoise"), QStringLiteral("vol"), QStringLiteral("0.5") });
        ASSERT_TRUE(sox.waitForFinished(60000) && sox.exitCode() == 0) << sox.readAllStandardError().toStdString();
    }

    ToolRun cliprender(const QStringList& arguments)
    {
        QProcess tool;
        tool.start(testsupport::besideProgram(ULVO_CLIPRENDER_PATH),
            QStringList { QStringLiteral("--library"), folder.filePath(QStringLiteral("Library")),
                QStringLiteral("--device-roots"), folder.filePath(QStringLiteral("roots")), QStringLiteral("--create"),
                QStringLiteral("render") }
                + arguments);
        ToolRun run;
        if (!tool.waitForFinished(300000))
            return run;
        run.status = tool.exitCode();
        run.printed = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
        run.errors = QString::fromUtf8(tool.readAllStandardError());
        return run;
    }

    static QString soxInfo(const QString& option, const QString& path)
    {
        QProcess sox;
        sox.start(QStringLiteral("soxi"), { option, path });
        if (!sox.waitForFinished(60000) || sox.exitCode() != 0)
            return {};
        return QString::fromUtf8(sox.readAllStandardOutput()).trimmed();
    }

    QTemporaryDir folder;
    QString source;
};

} // namespace

TEST_F(ClipRenderToolTest, WritesNumberedLoopFilesAndDescribesThem)
{
    const QString loops = folder.filePath(QStringLiteral("Loops/Rendered"));
    for (const QString& expected : { QStringLiteral("Song.A_B.wav"), QStringLiteral("Song.A_B (1).wav") }) {
        SCOPED_TRACE(expected.toStdString());
        const ToolRun run = cliprender({ QStringLiteral("--location"), loops, source, QStringLiteral("A:B"),
            QStringLiteral("1000"), QStringLiteral("49000") });
        ASSERT_EQ(run.status, 0) << run.errors.toStdString();
        const QString file = loops + QLatin1Char('/') + expected;
        EXPECT_EQ(run.printed.value(QStringLiteral("file")).toString(), file);
        EXPECT_EQ(run.printed.value(QStringLiteral("frames")).toInt(), 48000);
        EXPECT_EQ(run.printed.value(QStringLiteral("bits")).toInt(), 24);
        EXPECT_EQ(run.printed.value(QStringLiteral("channels")).toInt(), 2);
        EXPECT_EQ(run.printed.value(QStringLiteral("rate")).toInt(), 48000);
        EXPECT_EQ(soxInfo(QStringLiteral("-s"), file), QStringLiteral("48000"));
        EXPECT_EQ(soxInfo(QStringLiteral("-b"), file), QStringLiteral("24"));
        EXPECT_EQ(soxInfo(QStringLiteral("-r"), file), QStringLiteral("48000"));
    }
}

TEST_F(ClipRenderToolTest, FailuresAndWrongUsage)
{
    EXPECT_EQ(cliprender({ source, QStringLiteral("L"), QStringLiteral("500"), QStringLiteral("100") }).status, 1);
    EXPECT_EQ(cliprender({ source, QStringLiteral("L"), QStringLiteral("0"), QStringLiteral("nan") }).status, 2);
    EXPECT_EQ(cliprender({ folder.filePath(QStringLiteral("Music/none.wav")), QStringLiteral("L"), QStringLiteral("0"),
                             QStringLiteral("100") })
                  .status,
        1);
    EXPECT_EQ(cliprender({ source, QStringLiteral("L") }).status, 2);
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("Music"))).entryList(QDir::Files),
        QStringList { QStringLiteral("Song.wav") });
}
