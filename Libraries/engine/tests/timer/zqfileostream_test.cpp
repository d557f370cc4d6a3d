// The program's engine file over an output stream: the WAV writer streams
// through it into a file sox reads, and a closed or failed stream refuses.
#include "engine/zqfileostream.h"

#include "soundengine/framework/writewav.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace
{

TEST(ZqFileOstream, TheWavWriterStreamsThroughIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("rec.wav").toStdString();
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    {
        ZqFile_ostream file(&stream);
        EXPECT_EQ(file.getSize(), 0);
        char byte = 0;
        EXPECT_EQ(file.readBytes(&byte, 1), 0);
        WriteWAV wav(&file, 44100, 24, 2);
        ASSERT_TRUE(wav.isValid());
        ASSERT_TRUE(wav.startDataSegment());
        const std::vector<float> planar(2 * 441, 0.25f);
        for (int block = 0; block < 10; ++block)
            ASSERT_TRUE(wav.writeAndConvertToInterleaved24bitData(planar.data(), 2 * 441, 2));
        const std::int64_t end = file.getPosition();
        ASSERT_TRUE(wav.updateDataSegment());
        EXPECT_EQ(file.getPosition(), end);
        ASSERT_TRUE(wav.finish());
    }
    stream.close();
    QProcess sox;
    sox.start("sox", { "--i", "-s", QString::fromStdString(path) });
    ASSERT_TRUE(sox.waitForFinished(30000));
    EXPECT_EQ(sox.readAllStandardOutput().trimmed(), QByteArray("4410"));
}

TEST(ZqFileOstream, AClosedOrMissingStreamRefuses)
{
    std::ofstream closed;
    ZqFile_ostream file(&closed);
    EXPECT_EQ(file.getPosition(), -1);
    EXPECT_FALSE(file.seek(0));
    EXPECT_FALSE(file.writeBytes("x", 1));
    EXPECT_FALSE(file.flush());
    ZqFile_ostream none(nullptr);
    EXPECT_EQ(none.getPosition(), -1);
    WriteWAV wav(&none, 44100, 24, 2);
    EXPECT_FALSE(wav.isValid());
}

} // namespace
