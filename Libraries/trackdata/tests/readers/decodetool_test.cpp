// The developer tool decodetool describes and decodes files through the readers.

#include "testsupport/besideprogram.h"
#include "readers/audiofixtures.h"

#include "testsupport/tempfolder.h"

#include <QJsonDocument>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace
{

struct Result {
    int status;
    QByteArray output;
};

Result decodetool(const QStringList& arguments)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_DECODETOOL_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    return { process.exitCode(), process.readAllStandardOutput() };
}

QJsonObject json(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

TEST(DecodeTool, InfoDescribesTheReader)
{
    const Result mp3 = decodetool({ "info", fixtures::files().mp3Stereo });
    ASSERT_EQ(mp3.status, 0);
    const QJsonObject info = json(mp3.output);
    EXPECT_EQ(info["reader"].toString(), "ffmpeg");
    EXPECT_EQ(info["channels"].toInt(), 2);
    EXPECT_EQ(info["sampleRate"].toInt(), 44100);
    EXPECT_GT(info["frames"].toInt(), 130000);
    EXPECT_EQ(info["streams"].toInt(), 0);
    EXPECT_EQ(info["startSkip"].toInt(), 1105);
    EXPECT_EQ(info["seratoOffset"].toInt(), -2210);
    EXPECT_EQ(info["traktorOffset"].toInt(), -2210);
    EXPECT_EQ(info["rekordboxOffset"].toInt(), -2292);

    EXPECT_EQ(json(decodetool({ "info", fixtures::files().flacStereo16 }).output)["reader"].toString(), "flac");
    EXPECT_EQ(json(decodetool({ "info", fixtures::files().oggStereo }).output)["reader"].toString(), "ogg");
}

// A header stating 2^36 frames for three seconds of audio: the length is
// the decoded one, and reads at and past the real end return at once.
TEST(DecodeTool, FlacStatingMoreThanItHoldsReportsItsDecodedLength)
{
    const testsupport::TempFolder folder;
    const QString path = fixtures::flacStatingTooLongALength(folder.file("long.flac"), 3);
    const Result info = decodetool({ "info", path });
    ASSERT_EQ(info.status, 0);
    EXPECT_EQ(json(info.output)["frames"].toInt(), 3 * 44100) << info.output.toStdString();

    QElapsedTimer timer;
    timer.start();
    const Result tail = decodetool({ "pcm", path, "--start", "132000" });
    EXPECT_EQ(tail.status, 0);
    EXPECT_EQ(fixtures::floats(tail.output).size(), 300u * 2);
    const Result past = decodetool({ "pcm", path, "--start", "34359738368", "--count", "100" });
    EXPECT_EQ(past.status, 0);
    EXPECT_TRUE(past.output.isEmpty());
    EXPECT_LT(timer.elapsed(), 10000);
}

TEST(DecodeTool, FilesWithoutAReaderAreAnError)
{
    for (const QString& path : { fixtures::files().folder + "/missing.mp3", fixtures::files().folder + "/x.wma",
             fixtures::files().m4aSurround }) {
        const Result result = decodetool({ "info", path });
        EXPECT_EQ(result.status, 2) << qPrintable(path);
        EXPECT_TRUE(json(result.output).contains("error")) << qPrintable(path);
    }
    EXPECT_EQ(decodetool({ "pcm", fixtures::files().mp3Stereo, "--start" }).status, 1);
}

TEST(DecodeTool, PcmOfWavEqualsFfmpegsByteForByte)
{
    for (const QString& path : { fixtures::files().wavStereo16, fixtures::files().wavMono16 }) {
        const Result result = decodetool({ "pcm", path });
        ASSERT_EQ(result.status, 0);
        EXPECT_EQ(result.output, fixtures::decodeWithFfmpeg(path, "f32le")) << qPrintable(path);
    }
}

TEST(DecodeTool, PcmTakesAStartACountAndMono)
{
    const QString path = fixtures::files().flacStereo16;
    const std::vector<float> all = fixtures::floats(decodetool({ "pcm", path }).output);
    const std::vector<float> part
        = fixtures::floats(decodetool({ "pcm", path, "--start", "1000", "--count", "500" }).output);
    ASSERT_EQ(part.size(), 1000u);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin() + 2000));
    const std::vector<float> mono
        = fixtures::floats(decodetool({ "pcm", path, "--start", "1000", "--count", "500", "--mono" }).output);
    ASSERT_EQ(mono.size(), 500u);
    EXPECT_EQ(mono[7], (all[2014] + all[2015]) * 0.5f);
}

TEST(DecodeTool, TagsReadsThroughTheStream)
{
    const Result result = decodetool({ "tags", fixtures::files().aacStereo });
    ASSERT_EQ(result.status, 0);
    const QJsonObject tags = json(result.output);
    EXPECT_EQ(tags["sampleRate"].toInt(), 44100);
    EXPECT_EQ(tags["channels"].toInt(), 2);
    EXPECT_GT(tags["bitrate"].toInt(), 0);
    EXPECT_TRUE(tags.contains("title"));
    EXPECT_TRUE(tags.contains("bpm"));
}

} // namespace
