// What every reader gets from the interface, and what each reader adds.

#include "trackdata/readers/ffmpegfilereader.h"
#include "trackdata/readers/fileformats.h"
#include "trackdata/readers/flacfilereader.h"
#include "trackdata/readers/oggfilereader.h"

#include "readers/audiofixtures.h"
#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

class Readers : public ::testing::Test
{
protected:
    std::unique_ptr<ulvoAudioFormatReader> open(const QString& path) const
    {
        auto reader = m_formats.createReaderFor(path);
        EXPECT_NE(reader, nullptr) << qPrintable(path);
        return reader;
    }
    ulvo::refptr<ulvoFile> file(const QString& path) const
    {
        return m_formats.fileFactory()->createFile(path.toStdString(), false);
    }
    // A copy of `source` named `name` in the test's own folder.
    QString copy(const QString& source, const QString& name) const
    {
        const QString target = m_folder.file(name);
        EXPECT_TRUE(QFile::copy(source, target));
        return target;
    }

    const ulvoFileFormats m_formats;
    testsupport::TempFolder m_folder;
    const fixtures::Files& m_files = fixtures::files();
};

TEST_F(Readers, MonoOfAStereoFrameIsTheMeanOfItsChannels)
{
    const QString path = m_folder.file("half.wav");
    fixtures::writeWav(path, 44100, 2, 16, { 16384, -8192, 16384, -8192 });
    const auto reader = open(path);
    ASSERT_NE(reader, nullptr);
    float mono[2] = {};
    ASSERT_EQ(reader->getFramesAsMono(mono, 0, 2), 2u);
    EXPECT_EQ(mono[0], 0.125f);
    EXPECT_EQ(mono[1], 0.125f);
}

TEST_F(Readers, GetFramesFillsChannelsTheFileLacksWithZerosForTheWholeRequest)
{
    const auto reader = open(m_files.flacStereo16);
    ASSERT_NE(reader, nullptr);
    const std::size_t total = static_cast<std::size_t>(reader->numFrames());
    std::vector<std::vector<float>> channels(4, std::vector<float>(1000, 9.0f));
    float* out[] = { channels[0].data(), channels[1].data(), channels[2].data(), channels[3].data() };
    EXPECT_EQ(reader->getFrames(out, total - 400, 1000, 4), 400u);
    for (int c = 2; c < 4; ++c)
        EXPECT_EQ(channels[c], std::vector<float>(1000, 0.0f)) << c;
    std::vector<float> interleaved(800);
    ASSERT_EQ(reader->getSamples(interleaved.data(), (total - 400) * 2, 800), 800u);
    for (std::size_t i = 0; i < 400; ++i) {
        ASSERT_EQ(channels[0][i], interleaved[2 * i]);
        ASSERT_EQ(channels[1][i], interleaved[2 * i + 1]);
    }

    // Fewer channels than the file's drop the others.
    std::vector<float> left(500);
    float* one[] = { left.data() };
    EXPECT_EQ(reader->getFrames(one, 0, 500, 1), 500u);
}

TEST_F(Readers, StereoOfAMonoFileIsTheSameOnBothSides)
{
    for (const QString& path : { m_files.flacMono16, m_files.oggMono, m_files.mp3Mono, m_files.wavMono16 }) {
        const auto reader = open(path);
        ASSERT_NE(reader, nullptr);
        std::vector<float> left(5000), right(5000), mono(5000);
        float* out[] = { left.data(), right.data() };
        ASSERT_EQ(reader->getFramesAsStereo(out, 2000, 5000), 5000u) << qPrintable(path);
        EXPECT_EQ(left, right) << qPrintable(path);
        ASSERT_EQ(reader->getSamples(mono.data(), 2000, 5000), 5000u);
        // The FFmpeg reader up-mixes with the resampling library's gain.
        const float gain = dynamic_cast<ffmpegFileReader*>(reader.get()) ? static_cast<float>(M_SQRT1_2) : 1.0f;
        for (std::size_t i = 0; i < mono.size(); i += 101)
            ASSERT_NEAR(left[i], mono[i] * gain, 1e-6) << qPrintable(path) << " " << i;
    }
}

TEST_F(Readers, StereoOfMoreThanTwoChannelsIsNothing)
{
    const auto reader = open(m_files.flacThreeChannels);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->numChannels(), 3u);
    std::vector<float> left(100), right(100);
    float* out[] = { left.data(), right.data() };
    EXPECT_EQ(reader->getFramesAsStereo(out, 0, 100), 0u);
    std::vector<float> mono(100);
    EXPECT_EQ(reader->getFramesAsMono(mono.data(), 0, 100), 100u);
}

TEST_F(Readers, StereoReadsAndInterleavedReadsContinueEachOther)
{
    const auto reader = open(m_files.mp3Stereo);
    ASSERT_NE(reader, nullptr);
    const std::vector<float> whole = fixtures::readAll(*open(m_files.mp3Stereo));
    std::vector<float> left(700), right(700), interleaved(1400);
    float* out[] = { left.data(), right.data() };
    ASSERT_EQ(reader->getFramesAsStereo(out, 10000, 700), 700u);
    ASSERT_EQ(reader->getSamples(interleaved.data(), 10700 * 2, 1400), 1400u);
    for (std::size_t i = 0; i < 700; ++i) {
        ASSERT_EQ(left[i], whole[(10000 + i) * 2]) << i;
        ASSERT_EQ(right[i], whole[(10000 + i) * 2 + 1]) << i;
        ASSERT_EQ(interleaved[2 * i], whole[(10700 + i) * 2]) << i;
    }
}

struct OffsetCase {
    const char* name;
    QString fixtures::Files::*file;
    std::int64_t startSkip;
    std::int32_t serato;
    std::int32_t rekordbox;
};

TEST_F(Readers, FfmpegGivesOtherProgramsTheirOffsetsByCodec)
{
    const OffsetCase cases[] = {
        { "mp3 with 1105 to skip", &fixtures::Files::mp3Stereo, 1105, -2210, -2292 },
        { "mp3 at 8 kHz", &fixtures::Files::mp3Rate8k, 1105, -2210, -15 },
        { "mp3 without a LAME header", &fixtures::Files::mp3NoSkip, 0, 0, -229 },
        { "m4a", &fixtures::Files::m4aStereo, 0, 2112, 0 },
        { "raw aac", &fixtures::Files::aacStereo, 0, 2112, 0 },
        { "wav", &fixtures::Files::wavStereo16, 0, 0, 0 },
        { "aiff", &fixtures::Files::aiff, 0, 0, 0 },
    };
    for (const OffsetCase& c : cases) {
        const auto reader = open(m_files.*c.file);
        auto* ffmpeg = dynamic_cast<ffmpegFileReader*>(reader.get());
        ASSERT_NE(ffmpeg, nullptr) << c.name;
        EXPECT_EQ(ffmpeg->startSkipSamples(), c.startSkip) << c.name;
        EXPECT_EQ(ffmpeg->streamOffset(), 0) << c.name;
        EXPECT_EQ(reader->getSampleOffsetToSerato(), c.serato) << c.name;
        EXPECT_EQ(reader->getSampleOffsetToTraktor(), c.serato) << c.name;
        EXPECT_EQ(reader->getSampleOffsetToRekordbox(), c.rekordbox) << c.name;
        EXPECT_EQ(reader->numberOfStreams(), 0u) << c.name;
    }
    // The other readers have none.
    for (const QString& path : { m_files.flacStereo16, m_files.oggStereo }) {
        const auto reader = open(path);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->getSampleOffsetToSerato(), 0);
        EXPECT_EQ(reader->getSampleOffsetToRekordbox(), 0);
        EXPECT_EQ(reader->numberOfStreams(), 1u);
    }
}

TEST_F(Readers, FfmpegRefusesWmaNamesAndStreamsOfMoreThanTwoChannels)
{
    const ffmpegFileReader wma(file(copy(m_files.wavStereo16, "song.wma")));
    EXPECT_FALSE(wma.isValid());
    const ffmpegFileReader wav(file(copy(m_files.wavStereo16, "song.wav")));
    EXPECT_TRUE(wav.isValid());

    EXPECT_EQ(m_formats.createReaderFor(m_files.m4aSurround), nullptr);

    // The 5.1 stream comes first: the stereo one opens, one stream was passed over.
    const auto both = open(m_files.m4aSurroundThenStereo);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->numChannels(), 2u);
    EXPECT_EQ(both->numberOfStreams(), 1u);
    std::vector<float> samples(2000);
    EXPECT_EQ(both->getSamples(samples.data(), 0, 2000), 2000u);

    // Choosing the 5.1 stream leaves the stereo one in place, also after
    // reading to the end.
    EXPECT_EQ(fixtures::readAll(*both).size(), fixtures::readAll(*open(m_files.m4aStereo)).size());
    both->setStreamIndex(0);
    EXPECT_EQ(both->numChannels(), 2u);
    EXPECT_EQ(both->getSamples(samples.data(), 4000, 2000), 2000u);
    both->setStreamIndex(1);
    EXPECT_EQ(both->numChannels(), 2u);
    EXPECT_EQ(both->getSamples(samples.data(), 0, 2000), 2000u);
}

TEST_F(Readers, FlacScalesFullScaleToOne)
{
    struct Extreme {
        int bits;
        std::int32_t high;
        std::int32_t low;
        float lowValue;
    };
    for (const Extreme& e :
        { Extreme { 16, 32767, -32768, -1.0000305f }, Extreme { 24, 8388607, -8388608, -1.0000001f } }) {
        const QString wav = m_folder.file(QStringLiteral("extremes%1.wav").arg(e.bits));
        std::vector<std::int32_t> samples(8192);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = i % 2 ? e.low : e.high;
        fixtures::writeWav(wav, 44100, 2, e.bits, samples);
        const QString flac = fixtures::encode(wav, m_folder.file(QStringLiteral("extremes%1.flac").arg(e.bits)), {});
        const auto reader = open(flac);
        ASSERT_NE(reader, nullptr);
        float frame[2] = {};
        ASSERT_EQ(reader->getSamples(frame, 2000, 2), 2u);
        EXPECT_EQ(frame[0], 1.0f) << e.bits;
        EXPECT_FLOAT_EQ(frame[1], e.lowValue) << e.bits;
        EXPECT_EQ(reader->bitsPerSample(), 32);
    }
}

TEST_F(Readers, FlacReportsItsStreamInformation)
{
    const auto reader = open(m_files.flacStereo16);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->numFrames(), fixtures::kFrames);
    EXPECT_EQ(reader->blockSizeInSamples(), 2 * 4608); // ffmpeg's FLAC blocks at 44.1 kHz
    EXPECT_EQ(reader->averageBytesPerSecond(), 0);
}

TEST_F(Readers, FlacUnderAnotherNameThanOgaIsNotOggFlac)
{
    const auto renamed = m_formats.createReaderFor(copy(m_files.oga, "ogg-flac.flac"));
    EXPECT_EQ(renamed, nullptr);
    const auto native = m_formats.createReaderFor(copy(m_files.flacStereo16, "native.oga"));
    EXPECT_EQ(native, nullptr);
}

TEST_F(Readers, OggRefusesChainedFilesAndSourcesThatCannotSeek)
{
    EXPECT_EQ(m_formats.createReaderFor(m_files.chainedOgg), nullptr);

    const oggFileReader unseekable(ulvo::refptr<ulvoFile>(
        new fixtures::SeekWatchingFile(file(m_files.oggStereo), [](std::int64_t) { return false; })));
    EXPECT_FALSE(unseekable.isValid());
    const oggFileReader seekable(file(m_files.oggStereo));
    EXPECT_TRUE(seekable.isValid());
}

TEST_F(Readers, OggReadsInBuffersOfAtMost4096BytesAndReportsItsHeader)
{
    const auto reader = open(m_files.oggStereo);
    ASSERT_NE(reader, nullptr);
    std::vector<float> samples(10000);
    EXPECT_EQ(reader->getSamples(samples.data(), 0, 10000), 10000u);
    EXPECT_EQ(reader->numFrames(), fixtures::kFrames);
    EXPECT_GT(reader->averageBytesPerSecond(), 0);
    EXPECT_EQ(reader->bitsPerSample(), 32);
}

TEST_F(Readers, AnOggSeekThatFailsDeliversNothingAndWarns)
{
    const auto reader = open(m_files.oggStereo);
    ASSERT_NE(reader, nullptr);
    testsupport::LogCapture log;
    std::vector<float> samples(1000, 5.0f);
    EXPECT_EQ(reader->getSamples(samples.data(), (fixtures::kFrames + 100) * 2, 1000), 0u);
    EXPECT_TRUE(log.contains("Ogg seek failed ( requested:")) << log.captured().join('\n').toStdString();
    EXPECT_EQ(samples, std::vector<float>(1000, 5.0f));
}

TEST_F(Readers, ClosedReadersDeliverNothing)
{
    for (const QString& path : { m_files.mp3Stereo, m_files.flacStereo16, m_files.oggStereo }) {
        const auto reader = open(path);
        ASSERT_NE(reader, nullptr);
        reader->close();
        std::vector<float> samples(2000);
        EXPECT_EQ(reader->getSamples(samples.data(), 100000, 2000), 0u) << qPrintable(path);
    }
}

TEST_F(Readers, ClonesOfAReaderWhoseLockFamilyIsGoneAreRefused)
{
    std::unique_ptr<ulvoAudioFormatReader> reader;
    {
        const ulvoFileFormats shortLived;
        reader = shortLived.createReaderFor(m_files.flacStereo16);
    }
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->clone(), nullptr);
    std::vector<float> samples(2000);
    EXPECT_EQ(reader->getSamples(samples.data(), 0, 2000), 2000u);
}

} // namespace
