// The WAV writer: what it writes reads back through the registry's reader,
// in both sample formats, and a misuse or a lost file shows as a failure.
#include "trackdata/readers/fileformats.h"
#include "trackdata/readers/wavaudioformatwriter.h"

#include "readers/audiofixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

TEST(WavAudioFormatWriter, WritesWhatTheReaderReadsBack)
{
    QTemporaryDir folder;
    for (const int bits : { 24, 32 }) {
        SCOPED_TRACE(bits);
        const QString path = folder.filePath(QStringLiteral("out%1.wav").arg(bits));
        WavAudioFormatWriter writer;
        writer.setOption(ulvoAudioFormatWriter::BitsPerSample, bits);
        writer.setOption(ulvoAudioFormatWriter::SampleRate, 48000);
        writer.setOption(ulvoAudioFormatWriter::Channels, 2);
        ASSERT_TRUE(writer.open(path.toStdString()));
        std::vector<float> samples(2 * 1000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::sin(static_cast<float>(i) * 0.01f) * (i % 2 ? -0.5f : 0.5f);
        EXPECT_EQ(writer.writeSamples(samples.data(), 1200), 1200);
        EXPECT_EQ(writer.writeSamples(samples.data() + 1200, 800), 800);
        writer.finish();
        EXPECT_FALSE(writer.failed());

        const auto reader = ulvoFileFormats().createAudioReaderFor(path);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->numFrames(), 1000);
        EXPECT_EQ(reader->numChannels(), 2u);
        EXPECT_EQ(reader->sampleRate(), 48000u);
        const std::vector<float> back = fixtures::readAll(*reader);
        ASSERT_EQ(back.size(), samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            ASSERT_NEAR(back[i], samples[i], 1e-6) << i;
    }
}

TEST(WavAudioFormatWriter, MisuseAndUnwritableFilesFail)
{
    QTemporaryDir folder;
    WavAudioFormatWriter noOptions;
    EXPECT_FALSE(noOptions.open(folder.filePath(QStringLiteral("a.wav")).toStdString()));
    EXPECT_TRUE(noOptions.failed());
    const float samples[4] = {};
    EXPECT_EQ(noOptions.writeSamples(samples, 4), 0);

    WavAudioFormatWriter writer;
    writer.setOption(ulvoAudioFormatWriter::SampleRate, 44100);
    writer.setOption(ulvoAudioFormatWriter::Channels, 2);
    EXPECT_FALSE(writer.open(folder.filePath(QStringLiteral("missing/b.wav")).toStdString()));
    ASSERT_TRUE(writer.open(folder.filePath(QStringLiteral("b.wav")).toStdString()));
    // Half a frame.
    EXPECT_EQ(writer.writeSamples(samples, 3), 0);
    writer.finish();
    EXPECT_TRUE(writer.failed());
}
