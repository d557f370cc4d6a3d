// The developer tool trackdata adds files with their tags to a real library
// and shows what the library holds for them.
#include "testsupport/besideprogram.h"
#include "readers/audiofixtures.h"
#include "support/toolrun.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{

using trackdatatest::ToolRun;

class TrackDataTool : public ::testing::Test
{
protected:
    TrackDataTool() { QDir().mkpath(folder.file("roots")); }

    ToolRun run(const QStringList& arguments)
    {
        return trackdatatest::runTool(testsupport::besideProgram(ULVO_TRACKDATATOOL_PATH),
            QStringList { "--create", "--library", folder.file("library"), "--device-roots", folder.file("roots") }
                + arguments);
    }

    const testsupport::TempFolder folder;
};

} // namespace

TEST_F(TrackDataTool, AddedFilesShowTheirTags)
{
    const QString wav = folder.file("tone.wav");
    fixtures::writeWav(wav, 44100, 2, 16, fixtures::testSignal(88200, 2, 16));
    const QString mp3 = fixtures::encode(wav, folder.file("tone.mp3"),
        { "-c:a", "libmp3lame", "-metadata", "title=Tone", "-metadata", "artist=Gen", "-metadata", "genre=Test",
            "-metadata", "TKEY=Am", "-metadata", "TBPM=124" });

    const ToolRun added = run({ "add", mp3 });
    ASSERT_EQ(added.exitCode, 0) << added.err.constData();
    EXPECT_TRUE(added.out.endsWith(mp3.toUtf8() + "\n")) << added.out.constData();
    const ToolRun again = run({ "add", mp3 });
    EXPECT_TRUE(again.out.trimmed().endsWith("exists")) << again.out.constData();

    const ToolRun shown = run({ "show", "--json", mp3 });
    ASSERT_EQ(shown.exitCode, 0) << shown.err.constData();
    const QJsonObject json = QJsonDocument::fromJson(shown.out).object();
    EXPECT_EQ(json["title"].toString(), "Tone");
    EXPECT_EQ(json["artist"].toString(), "Gen");
    EXPECT_EQ(json["genre"].toString(), "Test");
    EXPECT_EQ(json["keyText"].toString(), "Am");
    EXPECT_EQ(json["tagBpm"].toDouble(), 124.0);
    EXPECT_EQ(json["lengthSeconds"].toInt(), 2);
    EXPECT_FALSE(json["analyzed"].toBool());
    EXPECT_TRUE(json["quickCues"].toArray().isEmpty());

    const ToolRun played = run({ "play", mp3 });
    ASSERT_EQ(played.exitCode, 0) << played.err.constData();
    EXPECT_GT(QJsonDocument::fromJson(run({ "show", "--json", mp3 }).out).object()["lastPlayed"].toDouble(), 0.0);

    EXPECT_EQ(run({ "show" }).exitCode, 2);
    EXPECT_EQ(run({ "cue", mp3, "--set", "9", "100" }).exitCode, 2);
}
