// The FLAC reader's block handling.

#include "trackdata/readers/fileformats.h"
#include "trackdata/readers/flacfilereader.h"
#include "trackdata/readers/flacframes.h"

#include "readers/audiofixtures.h"
#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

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

// What the STREAMINFO block (the first, right after "fLaC" and its
// 4-byte header) states.
flacframes::StreamShape shapeOf(const QByteArray& bytes)
{
    const auto* info = reinterpret_cast<const unsigned char*>(bytes.constData()) + 8;
    flacframes::StreamShape shape;
    shape.minBlockSize = (info[0] << 8) | info[1];
    shape.maxBlockSize = (info[2] << 8) | info[3];
    shape.sampleRate = (std::uint32_t { info[10] } << 12) | (info[11] << 4) | (info[12] >> 4);
    shape.channels = ((info[12] >> 1) & 0x07) + 1u;
    shape.bitsPerSample = (((info[12] & 0x01) << 4) | (info[13] >> 4)) + 1u;
    return shape;
}

std::optional<std::uint64_t> lastFrameEnd(const QByteArray& tail, const flacframes::StreamShape& shape)
{
    return flacframes::lastFrameEnd(
        reinterpret_cast<const unsigned char*>(tail.constData()), static_cast<std::size_t>(tail.size()), shape);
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

// The bytes at the end tell where the last frame ends, the same frame
// count the decoder gives, with an ID3v1 tag or zeros behind it too; a file
// cut in its last frame or ending in other bytes tells nothing (the reader then
// decodes the tail and finds the frames that are whole).
TEST_F(FlacReader, TheLastFrameIsFoundInTheBytesAtTheEndAndACutFileIsDecoded)
{
    const QString bySox = m_folder.file("sox.flac");
    fixtures::run("sox", { "-n", "-r", "48000", "-c", "2", "-b", "16", bySox, "synth", "1.3", "sine", "300" });
    for (const QString& path :
        { m_files.flacStereo16, m_files.flacMono16, m_files.flacStereo24, m_files.flacThreeChannels, bySox }) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray bytes = contents(path);
        const auto reader = m_formats.createReaderFor(path);
        ASSERT_NE(reader, nullptr);
        const auto decoded = static_cast<std::uint64_t>(fixtures::readAll(*reader).size() / reader->numChannels());
        ASSERT_GT(decoded, 0u);
        EXPECT_EQ(static_cast<std::uint64_t>(reader->numFrames()), decoded);

        const flacframes::StreamShape shape = shapeOf(bytes);
        EXPECT_EQ(lastFrameEnd(bytes, shape), decoded);
        EXPECT_EQ(lastFrameEnd(bytes + "TAG" + QByteArray(125, 'x'), shape), decoded);
        // Zeros behind a frame keep its CRC-16 whole (and its end true).
        EXPECT_EQ(lastFrameEnd(bytes + QByteArray(300, '\0'), shape), decoded);
        EXPECT_EQ(lastFrameEnd(bytes + QByteArray(300, 'x'), shape), std::nullopt);
        EXPECT_EQ(lastFrameEnd(bytes.left(bytes.size() - 10), shape), std::nullopt);
        // Only the tail: the last frame is still there whole.
        EXPECT_EQ(lastFrameEnd(bytes.right(20000), shape), decoded);

        // Cut inside its last frame: what the reader states is what decodes.
        const QString cut = m_folder.write("cut.flac", bytes.left(bytes.size() - 10));
        const auto cutReader = m_formats.createReaderFor(cut);
        ASSERT_NE(cutReader, nullptr);
        const auto cutFrames = static_cast<std::uint64_t>(fixtures::readAll(*cutReader).size() / reader->numChannels());
        EXPECT_LT(cutFrames, decoded);
        EXPECT_EQ(static_cast<std::uint64_t>(cutReader->numFrames()), cutFrames);
    }
}

// Frame headers whose fields do not fit the stream, or whose CRC-8 fails,
// are none.
TEST(FlacFrames, AHeaderCountsOnlyWithItsCrcAndTheStreamsShape)
{
    flacframes::StreamShape shape;
    shape.sampleRate = 44100;
    shape.channels = 2;
    shape.bitsPerSample = 16;
    shape.minBlockSize = 4096;
    shape.maxBlockSize = 4096;
    // Fixed blocks of 4096 (code 12), 44.1 kHz (9), left/side stereo (8),
    // 16 bits (4), frame 3.
    std::vector<unsigned char> header { 0xff, 0xf8, 0xc9, 0x88, 0x03 };
    header.push_back(flacframes::crc8(header.data(), header.size()));
    const auto parsed = flacframes::parseHeader(header.data(), header.size(), shape);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->firstSample, 3u * 4096);
    EXPECT_EQ(parsed->blockSize, 4096u);
    EXPECT_EQ(parsed->length, 6u);

    struct Case {
        const char* what;
        std::size_t at;
        unsigned char value;
    };
    for (const Case& c : { Case { "a wrong CRC-8", 5, static_cast<unsigned char>(header[5] ^ 1) },
             Case { "another rate", 2, 0xca }, Case { "one channel", 3, 0x08 }, Case { "24 bits", 3, 0x8c },
             Case { "a reserved bit", 3, 0x89 }, Case { "no sync", 1, 0xf0 } }) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> changed = header;
        changed[c.at] = c.value;
        if (c.at != 5)
            changed[5] = flacframes::crc8(changed.data(), 5);
        EXPECT_FALSE(flacframes::parseHeader(changed.data(), changed.size(), shape));
    }
    // A stream of several block sizes does not say where a fixed block starts.
    shape.minBlockSize = 1024;
    EXPECT_FALSE(flacframes::parseHeader(header.data(), header.size(), shape));
}

} // namespace
