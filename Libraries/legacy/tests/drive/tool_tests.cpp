// The developer tools legacy_memo and legacy_container on real files.
#include "testsupport/besideprogram.h"
#include "drivetestsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace
{

using namespace drivetest;

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ToolRun result;
    if (!process.waitForFinished(60000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

ToolRun memo(const QStringList& arguments)
{
    return run(testsupport::besideProgram(ULVO_LEGACY_MEMO_PATH), arguments);
}

ToolRun container(const QStringList& arguments)
{
    return run(testsupport::besideProgram(ULVO_LEGACY_CONTAINER_PATH), arguments);
}

const char* kTrackJson = R"({
  "title": "Night Drive", "path": "Music/Luma/", "fileName": "Night Drive.mp3", "averageBpm": 128.5,
  "cues": [1000, null, 2000, null, null, 65430, null, null, 123456, null],
  "beats": [[500, 1285], [967, 1285], [1434, 1286]],
  "anchors": [[500, 0], [-20, 4294967295]]
})";

class LegacyTools : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_dir = m_temp.path();
        QFile json(m_dir + "/track.json");
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        json.write(kTrackJson);
    }
    QTemporaryDir m_temp;
    QString m_dir;
};

TEST_F(LegacyTools, MemoRoundTrip)
{
    const QString file = m_dir + "/t.mmp";
    ToolRun result = memo({ "write", m_dir + "/track.json", file });
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const Bytes bytes = readBytes(file.toStdString());
    EXPECT_EQ(bytes.size(), 4308u);
    EXPECT_EQ(le32(bytes, 4), 4292u);

    result = memo({ "dump", file });
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QJsonObject in = QJsonDocument::fromJson(kTrackJson).object();
    const QJsonObject out = QJsonDocument::fromJson(result.out.toUtf8()).object();
    for (const char* key : { "averageBpm", "cues", "beats", "anchors" })
        EXPECT_EQ(out.value(QLatin1String(key)), in.value(QLatin1String(key)))
            << key << " " << result.out.toStdString();
    EXPECT_EQ(out.value("tempoTimesTen").toInt(), 1285);
    EXPECT_TRUE(out.value("complete").toBool());

    EXPECT_NE(memo({ "dump", m_dir + "/track.json" }).exitCode, 0);
    EXPECT_NE(memo({ "dump", m_dir + "/none" }).exitCode, 0);
    EXPECT_EQ(memo({ "write" }).exitCode, 2);
}

TEST_F(LegacyTools, SetCueChangesFourBytes)
{
    const QString file = m_dir + "/t.mmp";
    ASSERT_EQ(memo({ "write", m_dir + "/track.json", file }).exitCode, 0);
    ASSERT_TRUE(QFile::copy(file, m_dir + "/before.mmp"));
    ToolRun result = memo({ "set-cue", file, "1", "1000" });
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const Bytes before = readBytes((m_dir + "/before.mmp").toStdString());
    const Bytes after = readBytes(file.toStdString());
    EXPECT_EQ(differingBytes(before, after), 4u);
    const QString cmp = QStandardPaths::findExecutable(QStringLiteral("cmp"));
    if (!cmp.isEmpty()) {
        const ToolRun listed = run(cmp.toUtf8().constData(), { "-l", m_dir + "/before.mmp", file });
        EXPECT_EQ(listed.exitCode, 1);
        EXPECT_EQ(listed.out.trimmed().split('\n').size(), 4) << listed.out.toStdString();
    }
    const QJsonObject out = QJsonDocument::fromJson(memo({ "dump", file }).out.toUtf8()).object();
    EXPECT_EQ(out.value("cues").toArray().at(1).toInt(), 1000);

    // Removing it writes -1; a slot past 9 or a bad time is refused.
    ASSERT_EQ(memo({ "set-cue", file, "1", "none" }).exitCode, 0);
    EXPECT_EQ(readBytes(file.toStdString()), before);
    for (const QStringList& bad : { QStringList { "set-cue", file, "10", "5" },
             QStringList { "set-cue", file, "0", "-5" }, QStringList { "set-cue", file, "0", "5x" } })
        EXPECT_EQ(memo(bad).exitCode, 2);
    EXPECT_EQ(readBytes(file.toStdString()), before);
}

TEST_F(LegacyTools, MemoUnderADriveFolder)
{
    ToolRun result = memo({ "write", m_dir + "/track.json", m_dir });
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QString expected = m_dir + "/Music/Luma/.ZDJMEMO/Night Drive.mmp";
    EXPECT_EQ(result.out.trimmed(), expected);
    EXPECT_EQ(readBytes(expected.toStdString()).size(), 4308u);

    QFile json(m_dir + "/outside.json");
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(R"({"path": "../../elsewhere/", "fileName": "x.mp3"})");
    json.close();
    result = memo({ "write", m_dir + "/outside.json", m_dir });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(exists((m_dir + "/../elsewhere").toStdString()));
}

TEST_F(LegacyTools, ContainerFiles)
{
    const QString file = m_dir + "/Mix.dpl";
    ASSERT_EQ(container({ "write", "playlist", file }).exitCode, 0);
    EXPECT_EQ(readBytes(file.toStdString()), (Bytes { 0, 0, 0, 0, 0x7B, 0xDD, 0x04, 0xC7 }));
    ASSERT_EQ(container({ "write", "history", file, "1", "2" }).exitCode, 0);
    EXPECT_EQ(readBytes(file.toStdString()), (Bytes { 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0x3E, 0x66, 0xCA, 0xE1 }));
    ToolRun result = container({ "dump", file });
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "{\"count\":2,\"ids\":[1,2],\"crc\":true}\n");

    ASSERT_EQ(container({ "write", "crate", file, "1", "1", "2" }).exitCode, 0);
    EXPECT_EQ(container({ "dump", file }).out, "{\"count\":2,\"ids\":[1,2],\"crc\":true}\n");
    ASSERT_EQ(container({ "write", "recent", file, "1", "1" }).exitCode, 0);
    EXPECT_EQ(container({ "dump", file }).out, "{\"count\":2,\"ids\":[1,1],\"crc\":true}\n");

    writeBytes(file.toStdString(), le({ 0x80000000u, 9 }));
    EXPECT_EQ(container({ "dump", file }).out, "{\"count\":2147483648,\"ids\":[9],\"crc\":false}\n");
    EXPECT_EQ(container({ "write", "folder", file, "1" }).exitCode, 2);
    EXPECT_EQ(container({ "write", "playlist", file, "-1" }).exitCode, 2);
    EXPECT_EQ(container({ "write", "playlist", file, "4294967296" }).exitCode, 2);
    EXPECT_EQ(container({ "write", "playlist", m_dir + "/no/such/x.dpl", "1" }).exitCode, 1);
}

} // namespace
