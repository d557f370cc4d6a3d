// The FLAC reader's block handling.

#include "trackdata/readers/fileformats.h"
#include "trackdata/readers/flacfilereader.h"

#include "readers/audiofixtures.h"
#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>

namespace
{

QByteArray contents(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// CRC-8 of a FLAC frame header (polynomial 0x07).
std::uint8_t crc8(const unsigned char* data, int size)
{
    std::uint8_t crc = 0;
    for (int i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// Where frame `number` of a fixed-block-size stream starts: a sync code
// followed by a header whose CRC holds and whose frame number is `number`.
int frameStart(const QByteArray& bytes, std::uint32_t number)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (int at = 0; at + 16 < bytes.size(); ++at) {
        if (data[at] != 0xff || data[at + 1] != 0xf8)
            continue;
        int length = 4;
        std::uint32_t value = data[at + 4];
        int extra = 0;
        for (unsigned char mask = 0x80; value & mask && mask > 0x01; mask >>= 1)
            ++extra;
        value &= 0xffu >> (extra + 1);
        if (extra == 1)
            continue;
        extra = extra ? extra - 1 : 0;
        for (int i = 0; i < extra; ++i)
            value = (value << 6) | (data[at + 5 + i] & 0x3f);
        length += 1 + extra;
        const int blockCode = data[at + 2] >> 4;
        const int rateCode = data[at + 2] & 0x0f;
        length += blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
        length += rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0;
        if (value == number && crc8(data + at, length) == data[at + length])
            return at;
    }
    return -1;
}

class FlacReader : public ::testing::Test
{
protected:
    const ulvoFileFormats m_formats;
    testsupport::TempFolder m_folder;
    const fixtures::Files& m_files = fixtures::files();
};

TEST_F(FlacReader, SequentialReadsNeverSeekAndAReadInsideABlockStartsAtTheFrameAsked)
{
    std::atomic<int> seeks { 0 };
    ulvo::refptr<ulvoFile> file = m_formats.fileFactory()->createFile(m_files.flacStereo16.toStdString(), false);
    flacFileReader reader(ulvo::refptr<ulvoFile>(new fixtures::SeekWatchingFile(file, [&](std::int64_t) {
        ++seeks;
        return true;
    })));
    ASSERT_TRUE(reader.isValid());
    const std::vector<float> whole = fixtures::readAll(*m_formats.createReaderFor(m_files.flacStereo16));
    const std::size_t block = static_cast<std::size_t>(reader.blockSizeInSamples());
    std::vector<float> chunk(block);
    seeks = 0;
    std::size_t at = 0;
    for (int i = 0; i < 10; ++i, at += block)
        ASSERT_EQ(reader.getSamples(chunk.data(), at, block), block);
    // Chunks that do not follow the blocks go on without seeking too.
    for (int i = 0; i < 10; ++i, at += 1000)
        ASSERT_EQ(reader.getSamples(chunk.data(), at, 1000), 1000u);
    EXPECT_EQ(seeks, 0);
    EXPECT_TRUE(
        std::equal(chunk.begin(), chunk.begin() + 1000, whole.begin() + static_cast<std::ptrdiff_t>(at - 1000)));

    // Inside a block far away: a seek, and the exact frame.
    const std::size_t middle = (20 * block / 2 + 777) * 2;
    ASSERT_EQ(reader.getSamples(chunk.data(), middle, 10), 10u);
    EXPECT_GT(seeks, 0);
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.begin() + 10, whole.begin() + static_cast<std::ptrdiff_t>(middle)));
}

TEST_F(FlacReader, ABlockWithAnotherChannelCountGivesTheChannelsBothHaveAndZeros)
{
    // Stereo frames 0 to 2, then frames from a mono encoding of the same length.
    const QByteArray stereo = contents(m_files.flacStereo16);
    const QByteArray mono = contents(m_files.flacMono16);
    const int cut = frameStart(stereo, 3);
    const int from = frameStart(mono, 3);
    ASSERT_GT(cut, 0);
    ASSERT_GT(from, 0);
    const QString spliced = m_folder.write("spliced.flac", stereo.left(cut) + mono.mid(from));

    const auto reader = m_formats.createReaderFor(spliced);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->numChannels(), 2u);
    const std::vector<float> monoSamples = fixtures::readAll(*m_formats.createReaderFor(m_files.flacMono16));
    const std::size_t block = static_cast<std::size_t>(reader->blockSizeInSamples() / 2);

    testsupport::LogCapture log;
    const std::size_t frames = 5 * block;
    std::vector<float> samples(frames * 2 + 64, 3.0f);
    ASSERT_EQ(reader->getSamples(samples.data(), 0, frames * 2), frames * 2);
    EXPECT_TRUE(log.contains("Broken frame, channels: 1 , but should be: 2"))
        << log.captured().join('\n').toStdString();
    for (std::size_t i = 3 * block; i < frames; ++i) {
        ASSERT_EQ(samples[2 * i], monoSamples[i]) << i;
        ASSERT_EQ(samples[2 * i + 1], 0.0f) << i;
    }
    // Nothing past the request.
    EXPECT_EQ(std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(frames * 2), samples.end()),
        std::vector<float>(64, 3.0f));
}

TEST_F(FlacReader, ReadsPastTheEndGiveWholeFramesUpToIt)
{
    const auto reader = m_formats.createReaderFor(m_files.flacStereo16);
    ASSERT_NE(reader, nullptr);
    std::vector<float> samples(3001);
    EXPECT_EQ(reader->getSamples(samples.data(), (fixtures::kFrames - 700) * 2, 3001), 1400u);
    EXPECT_EQ(reader->getSamples(samples.data(), 0, 5), 4u);
}

} // namespace
