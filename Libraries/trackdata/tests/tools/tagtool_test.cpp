// The developer tool tagtool reads every field of a file and writes one.
#include "testsupport/besideprogram.h"
#include "support/toolrun.h"
#include "metadata/tagfixtures.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace
{

using trackdatatest::ToolRun;

ToolRun tagtool(const QStringList& arguments)
{
    return trackdatatest::runTool(testsupport::besideProgram(ULVO_TAGTOOL_PATH), arguments);
}

TEST(TagTool, ReadsFieldsByNameAndTheArt)
{
    const testsupport::TempFolder folder;
    const QString cover = folder.write("cover.png", tagfixtures::picture(1000, 500, "PNG"));
    const QString path = folder.file("song.mp3");
    ASSERT_EQ(
        QProcess::execute("ffmpeg",
            { "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.5", "-i", cover, "-map",
                "0", "-map", "1", "-id3v2_version", "3", "-metadata", "TBPM=126", "-metadata", "title=Tool", path }),
        0);

    const QString art = folder.file("art.jpg");
    const ToolRun json = tagtool({ "read", "--json", "--art-out", art, path });
    ASSERT_EQ(json.exitCode, 0) << json.err.constData();
    const QJsonObject fields = QJsonDocument::fromJson(json.out).object();
    EXPECT_EQ(fields["Bpm"].toString(), QStringLiteral("126"));
    EXPECT_EQ(fields["Title"].toString(), QStringLiteral("Tool"));
    EXPECT_EQ(fields["FileType"].toString(), QStringLiteral("MP3"));
    EXPECT_FALSE(fields.contains("Key")) << "fields without text are left out";
    EXPECT_EQ(QImage(art).size(), QSize(512, 256));

    const ToolRun lines = tagtool({ "read", path });
    ASSERT_EQ(lines.exitCode, 0);
    EXPECT_TRUE(lines.out.contains("Bpm: 126\n")) << lines.out.constData();
}

TEST(TagTool, WritesAFieldGivenByNameOrNumber)
{
    const testsupport::TempFolder folder;
    const QString path = tagfixtures::ffmpegFile(folder, "song.mp3");
    EXPECT_EQ(tagtool({ "write", path, "Key", "Am" }).exitCode, 0);
    EXPECT_EQ(tagtool({ "write", path, "5", "131" }).exitCode, 0);
    const MetaData metaData = tagfixtures::read(path);
    EXPECT_EQ(metaData.text(MetaData::Key), QStringLiteral("Am"));
    EXPECT_EQ(metaData.text(MetaData::Bpm), QStringLiteral("131"));

    const QString wav = tagfixtures::soxFile(folder, "song.wav");
    const ToolRun refused = tagtool({ "write", wav, "Bpm", "131" });
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("could not be written")) << refused.err.constData();
}

TEST(TagTool, ErrorsAndUsage)
{
    const testsupport::TempFolder folder;
    const QString notAudio = folder.write("notes.xyz", "text");
    EXPECT_EQ(tagtool({ "read", notAudio }).exitCode, 1);
    EXPECT_EQ(tagtool({ "read", folder.file("missing.mp3") }).exitCode, 1);
    const QStringList usage[] = { {}, { "read" }, { "read", "--bogus", notAudio }, { "write", notAudio, "Nope", "1" },
        { "write", notAudio, "24", "1" }, { "write", notAudio }, { "frobnicate" } };
    for (const QStringList& arguments : usage)
        EXPECT_EQ(tagtool(arguments).exitCode, 2) << qPrintable(arguments.join(' '));
}

} // namespace
