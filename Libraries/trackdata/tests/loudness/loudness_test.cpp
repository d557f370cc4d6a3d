#include "trackdata/loudness/loudnessanalyzer.h"
#include "trackdata/loudness/stopanalysisflag.h"
#include "trackdata/loudness/trackdatachunk.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace
{

constexpr float kRate = 44100.0f;

// Mono float samples of a sine made by sox.
std::vector<float> soxSine(double seconds, double frequency, double gainDb)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"),
        { "-n", "-r", "44100", "-c", "1", "-b", "32", "-e", "floating-point", "-t", "raw", "-", "synth",
            QString::number(seconds), "sine", QString::number(frequency), "gain", QString::number(gainDb) });
    EXPECT_TRUE(sox.waitForFinished(60000)) << qPrintable(sox.errorString());
    const QByteArray bytes = sox.readAllStandardOutput();
    std::vector<float> samples(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

} // namespace

TEST(LoudnessAnalyzer, SineAtMinusSixDecibelsFromSox)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
        GTEST_SKIP() << "sox is not installed (scripts/setup installs it)";
    const std::vector<float> samples = soxSine(3.0, 1000.0, -6.0);
    ASSERT_EQ(samples.size(), 3u * 44100u);

    ulvo::refptr<LoudnessAnalyzer> analyzer(new LoudnessAnalyzer(kRate));
    // Buffers of the analysis's size, the last one shorter.
    for (std::size_t offset = 0; offset < samples.size(); offset += 16384)
        analyzer->process(samples.data() + offset, std::min<std::size_t>(16384, samples.size() - offset));
    EXPECT_NEAR(analyzer->maxRms(), 0.3536f, 0.3536f * 0.01f);
}

TEST(LoudnessAnalyzer, SilenceKeepsTheFloor)
{
    LoudnessAnalyzer analyzer(kRate);
    EXPECT_EQ(analyzer.maxRms(), LoudnessAnalyzer::kMaxRmsMinimumValue);
    const std::vector<float> silence(44100, 0.0f);
    analyzer.process(silence.data(), silence.size());
    analyzer.process(silence.data(), 0);
    EXPECT_EQ(analyzer.maxRms(), 1e-5f);
}

TEST(LoudnessAnalyzer, FullScaleApproachesOne)
{
    LoudnessAnalyzer analyzer(kRate);
    const std::vector<float> ones(44100 * 2, 1.0f);
    analyzer.process(ones.data(), 4410); // 100 ms: one time constant
    EXPECT_NEAR(analyzer.maxRms(), std::sqrt(1.0f - std::exp(-1.0f)), 1e-3f);
    analyzer.process(ones.data(), ones.size());
    EXPECT_NEAR(analyzer.maxRms(), 1.0f, 1e-4f);
    EXPECT_LE(analyzer.maxRms(), 1.0f);
}

TEST(LoudnessAnalyzer, BlockMeasureLeavesTheMaximumAlone)
{
    LoudnessAnalyzer analyzer(kRate);
    const std::vector<float> loud(44100, 0.5f);
    const float block = analyzer.processBlockMaxRms(loud.data(), loud.size());
    EXPECT_NEAR(block, 0.5f, 1e-3f);
    EXPECT_EQ(analyzer.maxRms(), LoudnessAnalyzer::kMaxRmsMinimumValue);
    // The smoothing carried on: a quiet buffer starts from the loud state.
    const std::vector<float> quiet(10, 0.0f);
    EXPECT_NEAR(analyzer.processBlockMaxRms(quiet.data(), quiet.size()), 0.5f, 1e-3f);
    EXPECT_EQ(analyzer.processBlockMaxRms(quiet.data(), 0), 0.0f);
}

TEST(LoudnessAnalyzer, SamplesWithoutFinitePowerCountAsSilence)
{
    LoudnessAnalyzer analyzer(kRate);
    std::vector<float> samples(44100, 0.5f);
    samples[100] = std::numeric_limits<float>::quiet_NaN();
    samples[200] = std::numeric_limits<float>::infinity();
    samples[300] = 1e30f; // its square overflows
    analyzer.process(samples.data(), samples.size());
    EXPECT_NEAR(analyzer.maxRms(), 0.5f, 1e-3f);
}

TEST(TrackDataChunk, BlobByteForByte)
{
    const TrackDataChunk chunk(44100.0, 1000000, 0.25f, -1);
    const QByteArray blob = chunk.serialize();
    EXPECT_EQ(blob.toHex(),
        QByteArray("40e5888000000000" // 44100.0
                   "00000000000f4240" // 1000000
                   "3fd0000000000000" // 0.25 as a double
                   "ffffffff")); // no key
    const TrackDataChunk back(blob);
    EXPECT_TRUE(back.isValid());
    EXPECT_EQ(back.sampleRate(), 44100.0);
    EXPECT_EQ(back.trackLengthInSamples(), 1000000u);
    EXPECT_EQ(back.maxRms(), 0.25f);
    EXPECT_EQ(back.detectedKey(), -1);
    // Bytes after the 28th are ignored.
    const TrackDataChunk longer(blob + QByteArray("extra"));
    EXPECT_TRUE(longer.isValid());
    EXPECT_EQ(longer.serialize(), blob);
}

TEST(TrackDataChunk, RefusedBlobsKeepTheDefaults)
{
    const QByteArray good = TrackDataChunk(48000.0, 12345, 0.5f, 7).serialize();
    QByteArray zeroRate = good;
    zeroRate.replace(0, 8, hex("0000000000000000"));
    QByteArray nanRate = good;
    nanRate.replace(0, 8, hex("7ff8000000000000"));
    QByteArray negativeRms = good;
    negativeRms.replace(16, 8, hex("bfd0000000000000"));
    QByteArray infiniteRms = good;
    infiniteRms.replace(16, 8, hex("7ff0000000000000"));
    QByteArray rmsBeyondFloat = good;
    rmsBeyondFloat.replace(16, 8, hex("7fefffffffffffff"));
    QByteArray rmsBelowFloat = good;
    rmsBelowFloat.replace(16, 8, hex("0000000000000001"));

    const struct {
        const char* name;
        QByteArray blob;
    } cases[] = {
        { "empty", QByteArray() },
        { "16 bytes", good.left(16) },
        { "27 bytes", good.left(27) },
        { "zero rate", zeroRate },
        { "NaN rate", nanRate },
        { "negative RMS", negativeRms },
        { "infinite RMS", infiniteRms },
        { "RMS beyond float", rmsBeyondFloat },
        { "RMS rounding to 0", rmsBelowFloat },
    };
    for (const auto& c : cases) {
        testsupport::LogCapture log;
        const TrackDataChunk chunk(c.blob);
        EXPECT_FALSE(chunk.isValid()) << c.name;
        EXPECT_EQ(chunk.maxRms(), 0.3f) << c.name;
        EXPECT_EQ(chunk.detectedKey(), -1) << c.name;
        EXPECT_EQ(chunk.sampleRate(), 0.0) << c.name;
        EXPECT_EQ(chunk.trackLengthInSamples(), 0u) << c.name;
        EXPECT_TRUE(log.contains(QStringLiteral("Track data refused"))) << c.name;
    }
    EXPECT_TRUE(TrackDataChunk(good).isValid());
    EXPECT_EQ(TrackDataChunk(good).detectedKey(), 7);
}

TEST(TrackDataChunk, DefaultMaximumIsTheAnalysersDefault)
{
    EXPECT_EQ(TrackDataChunk::kMaxRmsDefaultValue, LoudnessAnalyzer::kMaxRmsDefaultValue);
    EXPECT_EQ(TrackDataChunk::kMaxRmsDefaultValue, 0.3f);
}

TEST(StopAnalysisFlag, SetFromAnotherThread)
{
    StopAnalysisFlag flag;
    EXPECT_FALSE(flag.get());
    std::thread stopper([&flag] { flag.set(true); });
    stopper.join();
    EXPECT_TRUE(flag.get());
    flag.set(false);
    EXPECT_FALSE(flag.get());
}
