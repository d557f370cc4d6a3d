// The sample-file reader over the containers sox and ffmpeg write, against
// libsndfile, and over broken files: truncated at every offset, lying sizes,
// impossible channel counts, headers that claim more frames than they hold.
#include "contentsupport.h"

#include "soundengine/dsp/analysis/analysisrecord.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/samplefile.h"
#include "soundengine/framework/zqfile.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

// A file over bytes in memory.
class MemoryFile : public ZqFile
{
public:
    explicit MemoryFile(QByteArray bytes)
        : ZqFile("memory", ZqFile::Read)
        , m_bytes(std::move(bytes))
    {
        m_size = m_bytes.size();
    }
    bool seek(long offset) override
    {
        if (offset < 0 || offset > m_size)
            return false;
        m_position = offset;
        return true;
    }
    std::int64_t readBytes(void* out, unsigned long n) override
    {
        const std::int64_t count = std::min<std::int64_t>(static_cast<std::int64_t>(n), m_size - m_position);
        std::memcpy(out, m_bytes.constData() + m_position, static_cast<size_t>(count));
        m_position += count;
        return count;
    }
    bool writeBytes(const void*, unsigned long) override { return false; }

private:
    const QByteArray m_bytes;
};

struct Read {
    bool ok = false;
    std::string error;
    std::unique_ptr<Sample> sample;
};

Read readBytes(const QByteArray& bytes, int memoryLimitMB = 5, bool allow32bit = true, float maxSeconds = 0.0f)
{
    Read r;
    r.sample = std::make_unique<Sample>("test");
    MemoryFile file(bytes);
    SampleFile reader;
    r.ok = reader.readFile(r.sample.get(), &file, memoryLimitMB, 0, allow32bit, maxSeconds);
    r.error = reader.getErrorText();
    return r;
}

// The frames as floats whatever the sample stores.
std::vector<float> floats(const Sample& s)
{
    std::vector<float> out(static_cast<size_t>(s.frames) * static_cast<size_t>(s.channels));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = s.bits == 16 ? s.shortFrames()[i] / 32768.0f : s.floatFrames()[i];
    return out;
}

class SampleFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        source = dir.filePath("source.wav");
        ASSERT_TRUE(contenttest::run("sox",
            { "-r", "44100", "-c", "2", "-n", "-b", "16", source, "synth", "1000s", "sine", "440", "sine", "660", "vol",
                "0.5" }));
    }
    QString make(const QString& name, const QString& tool, QStringList args)
    {
        const QString path = dir.filePath(name);
        // Whole arguments only: the folder's random name may hold the letters.
        for (QString& a : args) {
            if (a == "IN")
                a = source;
            else if (a == "OUT")
                a = path;
        }
        EXPECT_TRUE(contenttest::run(tool, args)) << qPrintable(name);
        return path;
    }
    QTemporaryDir dir;
    QString source;
};

const char* const k1000Frames = "16 bit, 2 channel, 44100 Hz, 0.0 sec (1000 frames)";

TEST_F(SampleFiles, EveryContainerOfTheSameFramesReadsAsLibsndfileReadsIt)
{
    const QString ffmpegIn = "-loglevel error -y -i IN";
    const struct {
        const char* name;
        const char* tool;
        QString args;
        const char* info;
    } files[] = {
        { "a.wav", "sox", "IN OUT", k1000Frames },
        { "a.aiff", "sox", "IN OUT", k1000Frames },
        { "a.aifc", "sox", "IN -t aifc OUT", k1000Frames },
        { "a.w64", "sox", "IN OUT", k1000Frames },
        { "b.w64", "ffmpeg", ffmpegIn + " -f w64 OUT", k1000Frames },
        { "rf64.wav", "ffmpeg", ffmpegIn + " -rf64 always OUT", k1000Frames },
        { "a.caf", "ffmpeg", ffmpegIn + " OUT", k1000Frames },
        { "b.aiff", "ffmpeg", ffmpegIn + " OUT", k1000Frames },
        { "24.wav", "sox", "IN -b 24 OUT", "24 bit, 2 channel, 44100 Hz, 0.0 sec (1000 frames)" },
        { "24.aiff", "sox", "IN -b 24 OUT", "24 bit, 2 channel, 44100 Hz, 0.0 sec (1000 frames)" },
        { "f.wav", "sox", "IN -e float -b 32 OUT", "32 bit, 2 channel, 44100 Hz, 0.0 sec (1000 frames)" },
        { "f.aifc", "sox", "IN -e float -b 32 -t aifc OUT", "32 bit, 2 channel, 44100 Hz, 0.0 sec (1000 frames)" },
        { "8.wav", "sox", "IN -b 8 OUT", "8 bit, 2 channel, 44100 Hz, 0.0 sec (1000 frames)" },
        { "sowt.aifc", "ffmpeg", ffmpegIn + " -c:a pcm_s16le -f aiff OUT", k1000Frames },
    };
    for (const auto& f : files) {
        const QString path = make(f.name, f.tool, f.args.split(' '));
        const Read r = readBytes(contenttest::readAll(path));
        ASSERT_TRUE(r.ok) << f.name << ": " << r.error;
        EXPECT_EQ(r.sample->getInfoText(), f.info) << f.name;
        int channels = 0, rate = 0;
        const std::vector<float> expected = contenttest::oracleFrames(path, channels, rate);
        ASSERT_EQ(channels, r.sample->channels) << f.name;
        const std::vector<float> got = floats(*r.sample);
        ASSERT_EQ(got.size(), expected.size()) << f.name;
        const float tolerance = r.sample->fileBits == 8 ? 1.0f / 128 : 1.0f / 32768;
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], expected[i], tolerance) << f.name << " value " << i;
    }
}

TEST_F(SampleFiles, FormatsTheEngineDoesNotPlayAreRefusedWithTheirReason)
{
    const QString int32 = make("i32.wav", "sox", { source, "-b", "32", "-e", "signed", "OUT" });
    EXPECT_EQ(readBytes(contenttest::readAll(int32)).error, "Unsupported bit depth (32)");
    const QString ulaw = make(
        "u.aifc", "ffmpeg", { "-loglevel", "error", "-y", "-i", source, "-c:a", "pcm_mulaw", "-f", "aiff", "OUT" });
    EXPECT_EQ(readBytes(contenttest::readAll(ulaw)).error, "Unsupported data format (ulaw)");
    const QString floats32 = make("f.wav", "sox", { source, "-e", "float", "-b", "32", "OUT" });
    const Read refused = readBytes(contenttest::readAll(floats32), 5, false);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "Unsupported bit depth (32)");
}

// A WAV of `frames` 16-bit stereo frames with a 'smpl' loop from `start` to `end` (inclusive) after the data.
QByteArray wavWithLoop(const QByteArray& wav, std::uint32_t start, std::uint32_t end)
{
    QByteArray smpl(60, '\0');
    auto put = [&](int at, std::uint32_t v) { std::memcpy(smpl.data() + at, &v, 4); };
    put(12, 64); // unity note
    put(28, 1); // one loop
    put(44, start);
    put(48, end);
    QByteArray out = wav + QByteArray("smpl") + QByteArray(4, '\0') + smpl;
    const std::uint32_t chunk = 60;
    std::memcpy(out.data() + wav.size() + 4, &chunk, 4);
    const auto riff = static_cast<std::uint32_t>(out.size() - 8);
    std::memcpy(out.data() + 4, &riff, 4);
    return out;
}

TEST_F(SampleFiles, LoopsOfTheSampleChunkAreReadAndClippedToTheData)
{
    const QByteArray wav = contenttest::readAll(source);
    const Read loop = readBytes(wavWithLoop(wav, 100, 199));
    ASSERT_TRUE(loop.ok) << loop.error;
    EXPECT_EQ(loop.sample->loopEnd, 200);
    EXPECT_EQ(loop.sample->loopLength, 100);
    EXPECT_EQ(loop.sample->rootKey, 64);
    const Read beyond = readBytes(wavWithLoop(wav, 900, 5000));
    ASSERT_TRUE(beyond.ok);
    EXPECT_EQ(beyond.sample->loopEnd, 1000);
    EXPECT_EQ(beyond.error, "Invalid loop end");
}

TEST_F(SampleFiles, LyingSizesAndImpossibleChannelCountsAreClippedOrRefused)
{
    const QByteArray wav = contenttest::readAll(source);
    auto with32 = [](QByteArray bytes, int at, std::uint32_t v) {
        std::memcpy(bytes.data() + at, &v, 4);
        return bytes;
    };
    auto with16 = [](QByteArray bytes, int at, std::uint16_t v) {
        std::memcpy(bytes.data() + at, &v, 2);
        return bytes;
    };
    // sox's WAV: "fmt " at 12 (channels at 22), "data" after it.
    const int dataAt = wav.indexOf("data");
    ASSERT_GT(dataAt, 0);
    const Read shortRiff = readBytes(with32(wav, 4, static_cast<std::uint32_t>(wav.size() - 12)));
    EXPECT_TRUE(shortRiff.ok);
    EXPECT_EQ(shortRiff.sample->frames, 1000);
    const Read hugeRiff = readBytes(with32(wav, 4, 0xFFFFFFF0u));
    EXPECT_TRUE(hugeRiff.ok);
    EXPECT_EQ(hugeRiff.sample->frames, 1000);
    for (const std::uint16_t channels : { 0, 9, 65535 }) {
        const Read r = readBytes(with16(wav, 22, channels));
        EXPECT_FALSE(r.ok) << channels;
    }
    // A data chunk that claims more than the file holds is a corrupt header: nothing was read before it.
    const Read longData = readBytes(with32(wav, dataAt + 4, 0x7FFFFFF0u));
    EXPECT_FALSE(longData.ok);
    EXPECT_EQ(longData.error, "File is corrupt");
    // A corrupt chunk after the data keeps the frames.
    QByteArray tail = wav + QByteArray("junk") + QByteArray("\xff\xff\x00\x00", 4) + QByteArray(16, 'x');
    tail = with32(tail, 4, static_cast<std::uint32_t>(tail.size() - 8));
    const Read kept = readBytes(tail);
    EXPECT_TRUE(kept.ok);
    EXPECT_EQ(kept.sample->frames, 1000);
    EXPECT_EQ(kept.error, "File is corrupt");
}

TEST_F(SampleFiles, AnAiffWhoseHeaderClaimsMoreFramesThanItsSoundHoldsIsClipped)
{
    const QByteArray aiff = contenttest::readAll(make("a.aiff", "sox", { source, "OUT" }));
    const int comm = aiff.indexOf("COMM");
    ASSERT_GT(comm, 0);
    QByteArray lying = aiff;
    const unsigned char claim[4] = { 0x00, 0x10, 0x00, 0x00 }; // a million frames
    std::memcpy(lying.data() + comm + 8 + 2, claim, 4);
    const Read r = readBytes(lying);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.sample->frames, 1000);
    EXPECT_EQ(r.sample->size(), 4000);
    // An SSND offset past the chunk is no sample at all.
    const int ssnd = aiff.indexOf("SSND");
    QByteArray offset = aiff;
    const unsigned char far[4] = { 0x7F, 0x00, 0x00, 0x00 };
    std::memcpy(offset.data() + ssnd + 8, far, 4);
    const Read past = readBytes(offset);
    EXPECT_FALSE(past.ok);
    EXPECT_TRUE(past.error.empty());
}

TEST_F(SampleFiles, EveryTruncationOfEveryContainerEndsCleanly)
{
    const QString ffmpegIn = "-loglevel error -y -i IN";
    const QStringList made {
        make("t.wav", "sox", { "IN", "OUT" }),
        make("t.aiff", "sox", { "IN", "OUT" }),
        make("t.aifc", "sox", { "IN", "-t", "aifc", "OUT" }),
        make("t.w64", "sox", { "IN", "OUT" }),
        make("t.caf", "ffmpeg", (ffmpegIn + " OUT").split(' ')),
        make("rf.wav", "ffmpeg", (ffmpegIn + " -rf64 always OUT").split(' ')),
    };
    for (const QString& path : made) {
        const QByteArray whole = contenttest::readAll(path);
        ASSERT_FALSE(whole.isEmpty()) << qPrintable(path);
        for (int cut = 0; cut < whole.size(); ++cut) {
            // In memory and streamed field by field.
            for (const int limit : { 5, 0 }) {
                const Read r = readBytes(whole.left(cut), limit);
                if (r.ok) {
                    ASSERT_LE(r.sample->frames, 1000) << qPrintable(path) << " cut " << cut;
                    ASSERT_GE(r.sample->size(), static_cast<std::int64_t>(r.sample->frames) * 4);
                }
            }
        }
    }
}

// `container` with one more chunk at its end and its top size mended (big-endian for FORM).
QByteArray withChunk(const QByteArray& container, const char* id, const QByteArray& payload, bool bigEndian)
{
    QByteArray out = container + QByteArray(id, 4);
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<char>(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i));
    };
    out += QByteArray(4, '\0');
    put32(container.size() + 4, static_cast<std::uint32_t>(payload.size()));
    out += payload;
    put32(4, static_cast<std::uint32_t>(out.size() - 8));
    return out;
}

// A format chunk after the sound is ignored: the sound was read with the
// first, and a second claiming other frames or depth would not describe it.
TEST_F(SampleFiles, AFormatChunkAfterTheSoundIsIgnored)
{
    const QByteArray aiff = contenttest::readAll(make("a.aiff", "sox", { source, "OUT" }));
    const int comm = aiff.indexOf("COMM");
    ASSERT_GT(comm, 0);
    QByteArray second = aiff.mid(comm + 8, 18);
    const unsigned char claim[4] = { 0x00, 0x00, 0x07, 0xD0 }; // 2000 frames
    std::memcpy(second.data() + 2, claim, 4);
    const Read r = readBytes(withChunk(aiff, "COMM", second, true));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.sample->frames, 1000);
    EXPECT_EQ(r.sample->size(), 4000);

    const QByteArray wav = contenttest::readAll(make("a.wav", "sox", { source, "OUT" }));
    const int fmt = wav.indexOf("fmt ");
    ASSERT_GT(fmt, 0);
    QByteArray mono = wav.mid(fmt + 8, 16);
    mono[2] = 1; // one channel: the sound's frames would double
    const Read w = readBytes(withChunk(wav, "fmt ", mono, false));
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(w.sample->frames, 1000);
    EXPECT_EQ(w.sample->channels, r.sample->channels);
}

TEST_F(SampleFiles, LoopFileTempoNeedsABeatCountAndTheAcidTempoItsFlag)
{
    const QByteArray aiff = contenttest::readAll(make("basc.aiff", "sox", { source, "OUT" }));
    auto basc = [&](std::uint16_t beats, std::uint16_t divisor) {
        QByteArray payload(20, '\0');
        payload[6] = static_cast<char>(beats >> 8);
        payload[7] = static_cast<char>(beats);
        payload[14] = static_cast<char>(divisor >> 8);
        payload[15] = static_cast<char>(divisor);
        return readBytes(withChunk(aiff, "basc", payload, true));
    };
    const Read zero = basc(8, 0);
    ASSERT_TRUE(zero.ok);
    EXPECT_EQ(zero.sample->tempo, 0.0f); // a zero divisor gives no beats
    const Read four = basc(1, 4); // one beat of a quarter note
    ASSERT_TRUE(four.ok);
    EXPECT_FLOAT_EQ(four.sample->tempo, 60.0f * 1.0f * 44100.0f / 1000.0f);

    const QByteArray wav = contenttest::readAll(source);
    auto acid = [&](float tempo) {
        QByteArray payload(24, '\0');
        payload[0] = 0x04;
        std::memcpy(payload.data() + 20, &tempo, 4);
        return readBytes(withChunk(wav, "acid", payload, false));
    };
    EXPECT_EQ(acid(20.0f).sample->tempo, 0.0f);
    EXPECT_FLOAT_EQ(acid(20.5f).sample->tempo, 20.5f);
}

TEST(SampleRecord, ANewSampleAndItsInfoText)
{
    Sample sample("x");
    EXPECT_FLOAT_EQ(sample.sampleRate, 44100.0f);
    EXPECT_EQ(sample.rootKey, 60);
    EXPECT_EQ(sample.data(), nullptr);
    SampleMap::Zone* zone = sample.getSampleZone(5, 5);
    EXPECT_EQ(zone->sample, &sample);
    EXPECT_EQ(zone->loKey, 0);
    EXPECT_EQ(zone->hiKey, 127);
    EXPECT_EQ(zone->hiVel, 127);
    EXPECT_FLOAT_EQ(zone->gain, 1.0f);
    sample.fileBits = 24;
    sample.channels = 2;
    sample.frames = 88200;
    sample.tempo = 120.0f;
    EXPECT_EQ(sample.getInfoText(), "24 bit, 2 channel, 44100 Hz, 2.0 sec (88200 frames), 120.0 bpm");
}

std::unique_ptr<Sample> floatSample(int frames, float value, int channels = 1)
{
    auto s = std::make_unique<Sample>("f");
    auto data = std::make_unique<char[]>(static_cast<size_t>(frames * channels) * 4);
    auto* f = reinterpret_cast<float*>(data.get());
    std::fill(f, f + frames * channels, value);
    s->setFrames(std::move(data), frames * channels * 4);
    s->bits = 32;
    s->channels = channels;
    s->frames = frames;
    return s;
}

TEST(SampleRecord, ConversionsOfDepthRateAndLength)
{
    Sample shorts("s");
    auto data = std::make_unique<char[]>(4);
    const std::int16_t values[2] = { 16384, -32768 };
    std::memcpy(data.get(), values, 4);
    shorts.setFrames(std::move(data), 4);
    shorts.bits = 16;
    shorts.channels = 2;
    shorts.frames = 1;
    shorts.convertTo32bitFloat();
    EXPECT_EQ(shorts.bits, 32);
    EXPECT_FLOAT_EQ(shorts.floatFrames()[0], 0.5f);
    EXPECT_FLOAT_EQ(shorts.floatFrames()[1], -1.0f);
    shorts.convertTo32bitFloat(); // 32-bit: nothing changes
    EXPECT_FLOAT_EQ(shorts.floatFrames()[0], 0.5f);

    std::unique_ptr<Sample> half = floatSample(1000, 0.25f);
    half->convertSampleRate(22050.0f);
    EXPECT_EQ(half->frames, 501);
    EXPECT_FLOAT_EQ(half->sampleRate, 22050.0f);

    std::unique_ptr<Sample> limited = floatSample(3 * 44100, 1.0f);
    limited->limitSampleLength(1.0f, 0.5f);
    ASSERT_EQ(limited->frames, 44101);
    EXPECT_FLOAT_EQ(limited->floatFrames()[22049], 1.0f);
    EXPECT_LT(limited->floatFrames()[22050], 1.0f);
    EXPECT_FLOAT_EQ(limited->floatFrames()[44100], 0.0f);
    std::unique_ptr<Sample> shortOne = floatSample(100, 1.0f);
    shortOne->limitSampleLength(1.0f, 0.5f);
    EXPECT_EQ(shortOne->frames, 100);
}

TEST(SampleRecord, StoredRecordsAreRestoredOnlyWhenTheyFit)
{
    std::unique_ptr<Sample> s = floatSample(1000, 0.0f);
    const float tempo = 128.0f;
    s->deserializeMetadata(sampleanalysis::kBeatAnalysisKind, 4, reinterpret_cast<const char*>(&tempo), false);
    EXPECT_FLOAT_EQ(s->tempo, 128.0f);
    const float other = 90.0f;
    s->deserializeMetadata(sampleanalysis::kBeatAnalysisKind, 4, reinterpret_cast<const char*>(&other), false);
    EXPECT_FLOAT_EQ(s->tempo, 128.0f); // only while the tempo is 0
    const std::vector<char> sixty(60, 0);
    s->deserializeMetadata(sampleanalysis::kBeatAnalysisKind, 60, sixty.data(), false);
    EXPECT_EQ(s->metadata(), nullptr);
    const std::vector<char> junk(1000, 7);
    s->deserializeMetadata(sampleanalysis::kBeatAnalysisKind, 1000, junk.data(), false);
    s->deserializeMetadata(sampleanalysis::kPitchAnalysisKind, 1000, junk.data(), false);
    s->deserializeMetadata(sampleanalysis::fourCC("Wxyz"), 1000, junk.data(), false);
    EXPECT_EQ(s->metadata(), nullptr); // nothing usable
}

} // namespace
