#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/writewav.h"
#include "soundengine/framework/zqfile.h"

#include "testsupport/tempfolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

std::uint32_t le32(const QByteArray& bytes, int at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

unsigned le16(const QByteArray& bytes, int at)
{
    return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

TEST(WriteWAV, WritesTheHeaderTheSamplesAndTheChunkSizes)
{
    testsupport::TempFolder folder;
    const struct {
        int bits;
        unsigned format;
        int bytesPerSample;
    } rows[] = { { 24, 1, 3 }, { 32, 3, 4 } };
    for (const auto& row : rows) {
        const QString path = folder.path() + QStringLiteral("/out%1.wav").arg(row.bits);
        const float planar[6] = { 0.5f, -1.0f, 2.0f, 0.25f, 0.0f, -0.5f }; // left 3, right 3
        {
            std::unique_ptr<ZqFile> file = ZqFile::open(QFile::encodeName(path).constData(), ZqFile::Write);
            ASSERT_NE(file, nullptr);
            WriteWAV wav(file.get(), 48000, row.bits, 2);
            ASSERT_TRUE(wav.isValid());
            ASSERT_TRUE(wav.startDataSegment());
            EXPECT_FALSE(wav.startDataSegment());
            EXPECT_FALSE(wav.writeAndConvertToInterleaved24bitData(planar, 5, 2)); // not whole frames
            const bool written = row.bits == 24 ? wav.writeAndConvertToInterleaved24bitData(planar, 6, 2)
                                                : wav.writeInterleavedFloatData(planar, 6, 2);
            ASSERT_TRUE(written);
            ASSERT_TRUE(wav.updateDataSegment());
        }
        QFile read(path);
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        const QByteArray bytes = read.readAll();
        const int data = 6 * row.bytesPerSample;
        ASSERT_EQ(bytes.size(), 44 + data);
        EXPECT_EQ(bytes.left(4), "RIFF");
        EXPECT_EQ(le32(bytes, 4), static_cast<std::uint32_t>(bytes.size() - 8));
        EXPECT_EQ(bytes.mid(8, 8), "WAVEfmt ");
        EXPECT_EQ(le16(bytes, 20), row.format);
        EXPECT_EQ(le16(bytes, 22), 2u);
        EXPECT_EQ(le32(bytes, 24), 48000u);
        EXPECT_EQ(le16(bytes, 34), static_cast<unsigned>(row.bits));
        EXPECT_EQ(bytes.mid(36, 4), "data");
        EXPECT_EQ(le32(bytes, 40), static_cast<std::uint32_t>(data));
        if (row.bits == 32) {
            float second;
            const std::uint32_t bits = le32(bytes, 48); // right 0.25 after left 0.5
            std::memcpy(&second, &bits, 4);
            EXPECT_EQ(second, 0.25f);
        } else {
            // Clamped to full scale: -1 → -8388607, written little-endian.
            EXPECT_EQ(static_cast<unsigned char>(bytes[44 + 6]), 0x01);
            EXPECT_EQ(static_cast<unsigned char>(bytes[44 + 8]), 0x80);
        }
    }
}

TEST(WriteWAV, TheSizesAreRightWhileWritingGoesOnAndTheLimitHolds)
{
    testsupport::TempFolder folder;
    const QString path = folder.path() + QStringLiteral("/limit.wav");
    std::unique_ptr<ZqFile> file = ZqFile::open(QFile::encodeName(path).constData(), ZqFile::Write);
    ASSERT_NE(file, nullptr);
    WriteWAV wav(file.get(), 44100, 24, 2);
    ASSERT_TRUE(wav.startDataSegment());
    // Room for the header and two stereo frames of 24 bits.
    wav.setMaxFileBytes(44 + 12);
    EXPECT_EQ(wav.maxFileBytes(), 56);
    const float planar[6] = { 0.1f, 0.2f, 0.3f, -0.1f, -0.2f, -0.3f };
    EXPECT_FALSE(wav.writeAndConvertToInterleaved24bitData(planar, 6, 2)) << "three frames pass the limit";
    ASSERT_TRUE(wav.writeAndConvertToInterleaved24bitData(planar, 4, 2));
    EXPECT_FALSE(wav.writeAndConvertToInterleaved24bitData(planar, 2, 2)) << "the file is full";
    // Complete as it stands, before finish and with the writer still open.
    ASSERT_TRUE(wav.updateDataSegment());
    ASSERT_TRUE(file->flush());
    QFile read(path);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    const QByteArray bytes = read.readAll();
    ASSERT_EQ(bytes.size(), 56);
    EXPECT_EQ(le32(bytes, 4), 48u);
    EXPECT_EQ(le32(bytes, 40), 12u);
    // The limit stays within what a WAV file can hold.
    wav.setMaxFileBytes(-5);
    EXPECT_EQ(wav.maxFileBytes(), 0);
    wav.setMaxFileBytes(WriteWAV::kMaxFileBytes + 1);
    EXPECT_EQ(wav.maxFileBytes(), WriteWAV::kMaxFileBytes);
    EXPECT_TRUE(wav.finish());
}

TEST(WriteWAV, RefusesWithoutAFile)
{
    WriteWAV wav(nullptr, 44100, 24, 2);
    EXPECT_FALSE(wav.isValid());
    EXPECT_FALSE(wav.startDataSegment());
    EXPECT_FALSE(wav.updateDataSegment());
    EXPECT_EQ(ZqFile::open("/nonexistent-folder/x.wav", ZqFile::Write), nullptr);
    EXPECT_EQ(ZqFile::open("/dev/null", 7), nullptr);
}

TEST(QkStreamInfo, DefaultsAndTempoValues)
{
    qkStreamInfo info;
    EXPECT_EQ(info.getSampleRate(), 44100.0f);
    EXPECT_EQ(info.getMaxFrames(), 1024);
    EXPECT_EQ(info.getNumInputChannels(), 2);
    EXPECT_EQ(info.getNumOutputChannels(), 2);
    EXPECT_EQ(info.getBeatsPerMinute(), 120.0);
    EXPECT_DOUBLE_EQ(info.getFramesPerBeat(), 22050.0);
    EXPECT_EQ(info.getSignatureNominator(), 4.0);
    info.setSampleRate(48000.0f);
    EXPECT_DOUBLE_EQ(info.getFramesPerBeat(), 24000.0);
    info.setTempo(0.0);
    EXPECT_TRUE(std::isinf(info.getFramesPerBeat()));
    info.setCurrentBeat(9.5);
    EXPECT_DOUBLE_EQ(info.getBeatPhase(), 1.5);
}

} // namespace
