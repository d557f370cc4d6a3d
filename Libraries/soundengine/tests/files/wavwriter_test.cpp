// The WAV writer's single-shot and streaming modes, read back with the
// engine's own sample reader and with sox and ffprobe; unique names; whole
// samples saved.
#include "soundengine/framework/sample.h"
#include "soundengine/framework/writewav.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqfile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

std::uint32_t le32(const QByteArray& bytes, int at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

QString soxInfo(const QString& option, const QString& path)
{
    QProcess sox;
    sox.start("sox", { "--i", option, path });
    if (!sox.waitForFinished(30000) || sox.exitCode() != 0)
        return {};
    return QString::fromUtf8(sox.readAllStandardOutput()).trimmed();
}

bool ffprobeAccepts(const QString& path, int& samples)
{
    QProcess probe;
    probe.start(
        "ffprobe", { "-v", "error", "-count_packets", "-show_entries", "stream=duration_ts", "-of", "csv=p=0", path });
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0 || !probe.readAllStandardError().isEmpty())
        return false;
    samples = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toInt();
    return true;
}

// Interleaved frames of a sample as floats.
std::vector<float> framesOf(const Sample& sample)
{
    const size_t n = static_cast<size_t>(sample.frames) * static_cast<size_t>(sample.channels);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = sample.bits == 16 ? sample.shortFrames()[i] / 32768.0f : sample.floatFrames()[i];
    return out;
}

class WavWriter : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    QTemporaryDir dir;
};

TEST_F(WavWriter, EachDepthReadsBackAsWritten)
{
    constexpr int kFrames = 1000;
    std::vector<float> planar(2 * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        planar[static_cast<size_t>(i)] = static_cast<float>(i) / kFrames - 0.5f;
        planar[static_cast<size_t>(kFrames + i)] = 0.25f - static_cast<float>(i) / (2 * kFrames);
    }
    for (const int bits : { 16, 24, 32 }) {
        const std::string file = path(("d" + std::to_string(bits) + ".wav").c_str());
        {
            WriteWAV wav(file, 48000, bits, 2);
            ASSERT_TRUE(wav.isValid());
            bool written = false;
            if (bits == 16) {
                std::vector<std::int16_t> interleaved(2 * kFrames);
                for (int i = 0; i < 2 * kFrames; ++i)
                    interleaved[static_cast<size_t>(i)] = static_cast<std::int16_t>(
                        std::lrint(planar[static_cast<size_t>((i % 2) * kFrames + i / 2)] * 32768.0f));
                written = wav.write16bitData(interleaved.data(), 2 * kFrames);
            } else if (bits == 24) {
                written = wav.writeAndConvertToInterleaved24bitData(planar.data(), 2 * kFrames, 2);
            } else {
                written = wav.writeInterleavedFloatData(planar.data(), 2 * kFrames, 2);
            }
            ASSERT_TRUE(written) << bits;
            ASSERT_TRUE(wav.finish());
        }
        const QString q = QString::fromStdString(file);
        EXPECT_EQ(soxInfo("-b", q), QString::number(bits));
        EXPECT_EQ(soxInfo("-s", q), QString::number(kFrames));
        EXPECT_EQ(soxInfo("-r", q), "48000");
        ZqContent content;
        ZqContentItem* item = content.load(file.c_str(), false, false);
        ASSERT_TRUE(item && item->isSample()) << bits;
        const auto& sample = *static_cast<Sample*>(item);
        ASSERT_EQ(sample.frames, kFrames);
        const std::vector<float> got = framesOf(sample);
        const float step = bits == 16 ? 1.0f / 32768 : bits == 24 ? 1.0f / 8388608 : 0.0f;
        for (int i = 0; i < 2 * kFrames; ++i)
            ASSERT_NEAR(got[static_cast<size_t>(i)], planar[static_cast<size_t>((i % 2) * kFrames + i / 2)], step)
                << bits << " bits, sample " << i;
        item->release();
    }
}

TEST_F(WavWriter, SingleShotTwentyFourBitsIsPaddedAndSized)
{
    const float samples[3] = { 0.5f, -0.5f, 0.25f };
    {
        WriteWAV wav(path("three.wav"), 44100, 24, 1);
        ASSERT_TRUE(wav.write24bitData(samples, 3));
    }
    QFile file(dir.filePath("three.wav"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GE(bytes.size(), 54);
    EXPECT_EQ(le32(bytes, 4), 46u);
    EXPECT_EQ(bytes.mid(36, 4), QByteArray("data"));
    EXPECT_EQ(le32(bytes, 40), 9u);
    EXPECT_EQ(bytes[53], '\0');
    // Dithered, within one step of the value.
    const int first = static_cast<unsigned char>(bytes[44]) | (static_cast<unsigned char>(bytes[45]) << 8)
        | (static_cast<signed char>(bytes[46]) * 65536);
    EXPECT_NEAR(first, 4194304, 1);
}

TEST_F(WavWriter, StreamingOnAWriterThreadIsReadableAtEveryCheckpoint)
{
    const std::string name = path("stream.wav");
    std::unique_ptr<ZqFile> file = ZqFile::open(name.c_str(), ZqFile::Write);
    ASSERT_TRUE(file);
    WriteWAV wav(file.get(), 44100, 24, 2);
    ASSERT_TRUE(wav.startDataSegment());
    EXPECT_FALSE(wav.startDataSegment());
    std::vector<float> block(2 * 150, 0.125f);
    for (int checkpoint = 1; checkpoint <= 3; ++checkpoint) {
        bool ok = false;
        std::thread writer([&] {
            ok = wav.writeAndConvertToInterleaved24bitData(block.data(), 300, 2)
                && wav.writeAndConvertToInterleaved24bitData(block.data(), 300, 2);
            const std::int64_t position = file->getPosition();
            ok = ok && wav.updateDataSegment() && file->getPosition() == position && file->flush();
        });
        writer.join();
        ASSERT_TRUE(ok);
        int frames = 0;
        ASSERT_TRUE(ffprobeAccepts(QString::fromStdString(name), frames)) << checkpoint;
        EXPECT_EQ(frames, 300 * checkpoint);
        QFile read(QString::fromStdString(name));
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        EXPECT_EQ(le32(read.readAll(), 40), 1800u * static_cast<unsigned>(checkpoint));
    }
    EXPECT_FALSE(wav.writeSliceInfo(120.0f));
    EXPECT_TRUE(wav.finish());
}

TEST_F(WavWriter, EveryWriteKeepsBelowTheLimit)
{
    const std::vector<float> samples(300, 0.0f);
    const std::vector<std::int16_t> shorts(300, 0);
    WriteWAV wav(path("limit.wav"), 44100, 16, 1);
    wav.setMaxFileBytes(36 + 8 + 600 - 1);
    EXPECT_FALSE(wav.write16bitData(shorts.data(), 300));
    EXPECT_FALSE(wav.write32bitData(samples.data(), 300));
    EXPECT_FALSE(wav.write24bitData(samples.data(), 300));
    EXPECT_TRUE(wav.write16bitData(shorts.data(), 100));
    EXPECT_FALSE(wav.write16bitData(shorts.data(), -1));
}

TEST_F(WavWriter, UniqueNamesNumberTheLastComponentAndCreateTheFile)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("a.b"));
    const struct {
        const char* given;
        std::vector<const char*> existing;
        const char* expected;
    } rows[] = {
        { "free.wav", {}, "free.wav" },
        { "b.wav", { "b.wav", "b.1.wav" }, "b.2.wav" },
        { "a.b/c", { "a.b/c" }, "a.b/c.1" },
        { ".hidden", { ".hidden" }, ".hidden.1" },
    };
    for (const auto& row : rows) {
        for (const char* existing : row.existing) {
            QFile f(dir.filePath(existing));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        std::string name = path(row.given);
        ASSERT_TRUE(WriteWAV::newUniqueFilename(name)) << row.given;
        EXPECT_EQ(name, path(row.expected));
        EXPECT_TRUE(QFile::exists(QString::fromStdString(name))) << "the name is taken at once";
        std::string again = path(row.given);
        ASSERT_TRUE(WriteWAV::newUniqueFilename(again));
        EXPECT_NE(again, name);
    }
    std::string nowhere = path("missing/x.wav");
    EXPECT_FALSE(WriteWAV::newUniqueFilename(nowhere));
}

TEST_F(WavWriter, SaveAsWritesWholeSamples)
{
    Sample sample(nullptr);
    sample.bits = 32;
    sample.channels = 2;
    sample.frames = 4;
    sample.sampleRate = 22050.4f;
    auto data = std::make_unique<char[]>(8 * sizeof(float));
    const float values[8] = { 0.0f, 0.5f, -0.5f, 0.25f, 0.1f, -0.1f, 0.9f, -0.9f };
    std::memcpy(data.get(), values, sizeof values);
    sample.setFrames(std::move(data), sizeof values);
    ASSERT_TRUE(WriteWAV::saveAs(sample, path("f24.wav").c_str(), true));
    EXPECT_EQ(soxInfo("-b", dir.filePath("f24.wav")), "24");
    EXPECT_EQ(soxInfo("-r", dir.filePath("f24.wav")), "22050");
    EXPECT_EQ(soxInfo("-e", dir.filePath("f24.wav")), "Signed Integer PCM");
    sample.sliceCount = 1;
    sample.tempo = 120.0f;
    ASSERT_TRUE(WriteWAV::saveAs(sample, path("f32.wav").c_str(), false));
    QFile f32(dir.filePath("f32.wav"));
    ASSERT_TRUE(f32.open(QIODevice::ReadOnly));
    const QByteArray bytes = f32.readAll();
    EXPECT_EQ(bytes.mid(bytes.size() - 32, 4), QByteArray("acid"));
    EXPECT_EQ(le32(bytes, 4), static_cast<std::uint32_t>(bytes.size() - 8));
    sample.bits = 8;
    EXPECT_FALSE(WriteWAV::saveAs(sample, path("f8.wav").c_str(), false));
}

} // namespace
