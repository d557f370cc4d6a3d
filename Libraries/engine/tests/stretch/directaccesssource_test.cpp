#include "playback/deck/source/directaccesssource.h"
#include "playback/deck/stretch/elastiquefader.h"

#include "testsupport/gate.h"
#include "testsupport/logcapture.h"
#include "testsupport/waituntil.h"
#include "trackdata/readers/fileformats.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace
{

// Channel c of frame f of the counting reader; never 0 so silence is told apart.
float countingValue(std::int64_t f, unsigned c)
{
    return static_cast<float>((f * 7 + c * 13) % 1999 + 1) / 4096.0f;
}

// Holds every read of the readers given it until opened, so a test decides
// when the loaders may deliver.
using LoadGate = testsupport::Gate;

// Opens the gate when it leaves scope: declared after the source, before the
// source's loaders are joined.
struct OpenOnExit {
    std::shared_ptr<LoadGate> gate;
    ~OpenOnExit() { gate->open(); }
};

// An in-memory track whose frames are computed, so any read can be checked.
// Its stereo read gives the first two channels of any count, unless made
// without one (then it gives nothing, as a file reader does for six channels).
class CountingReader : public ulvoAudioFormatReader
{
public:
    CountingReader(std::int64_t frames, unsigned channels, bool stereoRead = true,
        std::shared_ptr<std::atomic<long>> stereoReads = nullptr, std::shared_ptr<LoadGate> gate = nullptr)
        : m_frames(frames)
        , m_channels(channels)
        , m_stereoRead(stereoRead)
        , m_stereoReads(stereoReads ? std::move(stereoReads) : std::make_shared<std::atomic<long>>(0))
        , m_gate(std::move(gate))
    {
        setValid(true);
    }
    bool initialize() override { return true; }
    std::unique_ptr<ulvoAudioFormatReader> clone() const override
    {
        return std::make_unique<CountingReader>(m_frames, m_channels, m_stereoRead, m_stereoReads, m_gate);
    }
    void close() override { }
    std::uint32_t numChannels() const override { return m_channels; }
    std::uint32_t sampleRate() const override { return 44100; }
    std::int64_t numFrames() const override { return m_frames; }
    std::size_t getSamples(float*, std::size_t, std::size_t) override { return 0; }
    std::size_t getFrames(float** out, std::size_t start, std::size_t count, unsigned channels) override
    {
        return fill(out, start, count, channels);
    }
    std::size_t getFramesAsStereo(float** out, std::size_t start, std::size_t count) override
    {
        m_stereoReads->fetch_add(1);
        return m_stereoRead ? fill(out, start, count, 2) : 0;
    }
    bool readsAsStereo() const override { return m_stereoRead; }

private:
    std::size_t fill(float** out, std::size_t start, std::size_t count, unsigned channels) const
    {
        if (m_gate) {
            EXPECT_TRUE(m_gate->wait()) << "the test opens the gate";
        }
        std::size_t n = 0;
        for (; n < count && static_cast<std::int64_t>(start + n) < m_frames; ++n)
            for (unsigned c = 0; c < channels; ++c)
                out[c][n] = countingValue(static_cast<std::int64_t>(start + n), c);
        return n;
    }

    std::int64_t m_frames;
    unsigned m_channels;
    bool m_stereoRead;
    // Stereo reads of this reader and its clones.
    std::shared_ptr<std::atomic<long>> m_stereoReads;
    std::shared_ptr<LoadGate> m_gate;
};

// Waits with the common long limit, sleeping between looks.
bool waitFor(const std::function<bool()>& condition)
{
    return testsupport::waitUntil(condition);
}

bool haveSox()
{
    return !QStandardPaths::findExecutable("sox").isEmpty();
}

// A sox-made file: `seconds` of a sweep per channel, 16 bit at 44.1 kHz.
QString makeFile(const QTemporaryDir& folder, const QString& name, int channels, double seconds)
{
    const QString path = folder.filePath(name);
    QStringList args { "-n", "-r", "44100", "-c", QString::number(channels), "-b", "16", path, "synth",
        QString::number(seconds) };
    for (int c = 0; c < channels; ++c)
        args << "sine" << QString("%1-%2").arg(100 * (c + 1)).arg(3000 + 500 * c);
    args << "vol"
         << "0.5";
    return QProcess::execute("sox", args) == 0 ? path : QString();
}

// The whole file, decoded directly, stereo.
std::vector<float> decodeStereo(ulvoAudioFormatReader& reader)
{
    const std::size_t n = static_cast<std::size_t>(reader.numFrames());
    std::vector<float> left(n);
    std::vector<float> right(n);
    float* out[2] = { left.data(), right.data() };
    (void)reader.getFramesAsStereo(out, 0, n);
    std::vector<float> interleaved(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    return interleaved;
}

} // namespace

TEST(AudioStreamingBuffer, BlockCountFollowsTheLength)
{
    struct Case {
        std::int64_t length;
        std::int32_t blocks;
    };
    const Case cases[] = { { 0, 1 }, { 1, 1 }, { 11024, 1 }, { 11025, 2 }, { 22049, 2 }, { 22050, 3 } };
    for (const Case& c : cases) {
        const DirectAccessSource source(std::make_shared<CountingReader>(c.length, 2), false);
        ASSERT_NE(source.stereoBuffer(), nullptr);
        EXPECT_EQ(source.stereoBuffer()->numBlocks(), c.blocks) << c.length;
        EXPECT_EQ(source.stereoBuffer()->lastPosition(), c.length);
    }
}

TEST(AudioStreamingBuffer, PinsTheFirstTwoBlocksAtConstruction)
{
    const DirectAccessSource source(std::make_shared<CountingReader>(100000, 2), false);
    const AudioStreamingBuffer<2>& buffer = *source.stereoBuffer();
    EXPECT_NE(buffer.mappedBuffer(0), -1);
    EXPECT_NE(buffer.mappedBuffer(1), -1);
    EXPECT_EQ(buffer.mappedBuffer(2), -1);
    EXPECT_GE(buffer.totalPins(), 2);
    EXPECT_TRUE(waitFor([&] { return const_cast<AudioStreamingBuffer<2>&>(buffer).isMarkerReady(11030, 0); }));
}

TEST(AudioStreamingBuffer, RecordsThePositionEachMarkerSlotWasAskedToHold)
{
    DirectAccessSource source(std::make_shared<CountingReader>(400000, 2), false);
    AudioStreamingBuffer<2>& buffer = *source.stereoBuffer();
    const streaming::StreamingCounts& counts = buffer.counts();
    EXPECT_EQ(counts.markerRequests[0].load(), 1) << "slot 0 holds the start from construction";
    EXPECT_EQ(counts.markerPositions[0].load(), 0);
    EXPECT_EQ(counts.markerRequests[1].load(), 0);

    source.createSpecialBufferAt(123456, 1);
    source.createSpecialBufferAt(200000, 1);
    EXPECT_EQ(counts.markerRequests[1].load(), 2);
    EXPECT_EQ(counts.markerPositions[1].load(), 200000);
    // A readiness check moves its slot without being a request.
    (void)buffer.isMarkerReady(300000, 1);
    EXPECT_EQ(counts.markerRequests[1].load(), 2);
    // A slot that does not exist is refused and records nothing.
    buffer.setMarker(49, 1000);
    buffer.setMarker(-1, 1000);
    long requests = 0;
    for (const auto& slot : counts.markerRequests)
        requests += slot.load();
    EXPECT_EQ(requests, 3);
}

TEST(AudioStreamingBuffer, FirstReadGivesSilenceThenTheSamples)
{
    // Nothing loads until the first read is made, however the threads run.
    const auto gate = std::make_shared<LoadGate>();
    DirectAccessSource source(std::make_shared<CountingReader>(200000, 2, true, nullptr, gate), false);
    const OpenOnExit opener { gate };
    AudioStreamingBuffer<2>& buffer = *source.stereoBuffer();
    float frame[2] = { 9.0f, 9.0f };
    EXPECT_TRUE(buffer.readFrame(120000, false, frame));
    EXPECT_EQ(frame[0], 0.0f);
    EXPECT_EQ(frame[1], 0.0f);
    // Both neighbours of the new block are requested whatever the direction.
    EXPECT_NE(buffer.mappedBuffer(120000 / 11025 + 1), -1);
    EXPECT_NE(buffer.mappedBuffer(120000 / 11025 - 1), -1);
    gate->open();
    ASSERT_TRUE(waitFor([&] { return buffer.isPositionStreamed(120000); }));
    EXPECT_TRUE(buffer.readFrame(120000, false, frame));
    EXPECT_EQ(frame[0], countingValue(120000, 0));
    EXPECT_EQ(frame[1], countingValue(120000, 1));
}

TEST(AudioStreamingBuffer, TheBlockAheadStaysResidentThoughMappedBeforeTheReadReachedIt)
{
    DirectAccessSource source(std::make_shared<CountingReader>(4000000, 2), false);
    AudioStreamingBuffer<2>& buffer = *source.stereoBuffer();
    const std::int32_t k = 100;
    // Something else (a marker, a streamed check) maps the next block before
    // the reader gets there, then lets it go.
    streaming::Pin other = buffer.holdBlock(k + 1);
    float frame[2];
    EXPECT_TRUE(buffer.readFrame(k * 11025 + 5, false, frame));
    const std::int32_t mapped = buffer.mappedBuffer(k + 1);
    other.reset();
    // Checks all over the file claim buffer after buffer.
    for (std::int32_t far = 200; far < 360; ++far)
        (void)buffer.isPositionStreamed(far * 11025);
    EXPECT_EQ(buffer.mappedBuffer(k + 1), mapped) << "the block ahead kept its buffer";
    ASSERT_TRUE(waitFor([&] { return buffer.isPositionStreamed((k + 1) * 11025); }));
    EXPECT_TRUE(buffer.readFrame((k + 1) * 11025 + 3, false, frame));
    EXPECT_EQ(frame[0], countingValue((k + 1) * 11025 + 3, 0));
}

TEST(AudioStreamingBuffer, APolledBlockStaysCachedWhileOtherBlocksAreClaimed)
{
    DirectAccessSource source(std::make_shared<CountingReader>(4000000, 2), false);
    AudioStreamingBuffer<2>& buffer = *source.stereoBuffer();
    const std::int32_t polled = 50 * 11025;
    ASSERT_TRUE(waitFor([&] { return buffer.isPositionStreamed(polled); }));
    const long loads = buffer.counts().loads.load();
    const std::int32_t mapped = buffer.mappedBuffer(50);
    // A few other checks while the pool has room take other buffers.
    for (std::int32_t far = 200; far < 220; ++far)
        (void)buffer.isPositionStreamed(far * 11025);
    EXPECT_EQ(buffer.mappedBuffer(50), mapped);
    EXPECT_TRUE(buffer.isPositionStreamed(polled)) << "answered from the cache";
    ASSERT_TRUE(waitFor([&] { return buffer.isPositionStreamed(219 * 11025); }));
    EXPECT_TRUE(buffer.isPositionStreamed(polled));
    EXPECT_GE(buffer.counts().loads.load(), loads);
}

TEST(AudioStreamingBuffer, PendingRequestsAreNotTakenWhileBuffersAreFree)
{
    DirectAccessSource source(std::make_shared<CountingReader>(4000000, 2), false);
    AudioStreamingBuffer<2>& buffer = *source.stereoBuffer();
    // Requests far apart, each let go at once: none is cancelled by the next.
    std::vector<std::int32_t> blocks;
    for (std::int32_t k = 100; k < 160; k += 3)
        blocks.push_back(k);
    for (const std::int32_t k : blocks)
        (void)buffer.isPositionStreamed(k * 11025);
    for (const std::int32_t k : blocks)
        EXPECT_NE(buffer.mappedBuffer(k), -1) << k;
    for (const std::int32_t k : blocks)
        EXPECT_TRUE(waitFor([&] { return buffer.isPositionStreamed(k * 11025); })) << k;
}

// A source whose decoder fails its first `failures` reads that start at or
// after frame `from`, delivering nothing (or only the first half of what was
// asked), then the counting values.
class FailingSource : public AudioSource
{
public:
    explicit FailingSource(int failures, std::int64_t frames = 100000, std::int32_t from = 0, bool half = false)
        : m_failures(failures)
        , m_frames(frames)
        , m_from(from)
        , m_half(half)
    {
    }
    std::int32_t readFrames(std::int32_t start, std::int32_t count, unsigned int channelCount, float** out) override
    {
        std::int32_t delivered = count;
        if (start >= m_from && m_failures.fetch_sub(1) > 0)
            delivered = m_half ? count / 2 : 0;
        for (std::int32_t n = 0; n < delivered; ++n)
            for (unsigned c = 0; c < channelCount; ++c)
                out[c][n] = countingValue(start + n, c);
        return delivered;
    }
    std::int64_t totalFrames() override { return m_frames; }
    void close() override { }

private:
    std::atomic<int> m_failures;
    const std::int64_t m_frames;
    const std::int32_t m_from;
    const bool m_half;
};

struct FailedDecodeCase {
    int failures;
    bool half; // a failing read delivers the first half of the block
    // The block's buffer is a reused one: more blocks than the pool holds
    // were streamed before, so it holds another block's samples.
    bool reused;
    bool samples; // the block ends up with the track's frames
};

template <unsigned M> void expectFailedDecodeTriedAgain(const FailedDecodeCase& c)
{
    SCOPED_TRACE(testing::Message() << M << " channels, " << c.failures << " failures, half " << c.half << ", reused "
                                    << c.reused);
    constexpr std::int32_t block = streaming::BlockFrames;
    const std::int32_t warmed = c.reused ? streaming::PoolSize + 18 : 0;
    const std::int32_t k = c.reused ? warmed + 6 : 4;
    const std::int64_t frames = c.reused ? std::int64_t { block } * (k + 5) : 100000;
    const std::int32_t failFrom = c.reused ? (warmed + 3) * block : 0;
    AudioStreamingBuffer<M> buffer(ulvo::refptr<AudioSource>(new FailingSource(c.failures, frames, failFrom, c.half)),
        static_cast<std::int32_t>(frames));
    for (std::int32_t w = 0; w < warmed; ++w)
        ASSERT_TRUE(waitFor([&] { return buffer.isPositionStreamed(w * block); })) << w;
    const std::int32_t first = k * block + 100; // in the half a short read delivers
    const std::int32_t last = (k + 1) * block - 100;
    ASSERT_TRUE(waitFor([&] { return buffer.isPositionStreamed(first); }));
    std::array<float, M> frame;
    frame.fill(9.0f);
    EXPECT_TRUE(buffer.readFrame(first, false, frame.data()));
    for (unsigned ch = 0; ch < M; ++ch)
        EXPECT_EQ(frame[ch], c.samples || c.half ? countingValue(first, ch) : 0.0f) << "channel " << ch;
    frame.fill(9.0f);
    EXPECT_TRUE(buffer.readFrame(last, false, frame.data()));
    for (unsigned ch = 0; ch < M; ++ch)
        EXPECT_EQ(frame[ch], c.samples ? countingValue(last, ch) : 0.0f) << "channel " << ch;
    EXPECT_EQ(buffer.counts().shortReads.load() > 0, c.failures > 0);
}

TEST(AudioStreamingBuffer, AFailedDecodeIsTriedAgain)
{
    const FailedDecodeCase cases[] = { { 0, false, false, true }, { 1, false, false, true }, { 3, false, false, true },
        { 1000, false, false, false }, { 1000, true, false, false }, { 1, false, true, true },
        { 1000, false, true, false }, { 1000, true, true, false } };
    for (const FailedDecodeCase& c : cases) {
        expectFailedDecodeTriedAgain<2>(c);
        expectFailedDecodeTriedAgain<8>(c);
    }
}

TEST(AudioStreamingBuffer, ASourceWithoutItsChannelsReadPlaysSilentWithOneWarning)
{
    // Six channels have no stereo read: every block loads as silence, the
    // decoder is not asked, and the warning comes once for the whole track.
    const testsupport::LogCapture capture;
    const auto stereoReads = std::make_shared<std::atomic<long>>(0);
    constexpr std::int32_t kBlocks = 12;
    DirectAccessSource source(
        std::make_shared<CountingReader>(std::int64_t { streaming::BlockFrames } * kBlocks, 6, false, stereoReads),
        false);
    ASSERT_NE(source.stereoBuffer(), nullptr);
    const AudioStreamingBuffer<2>& buffer = *source.stereoBuffer();
    for (std::int32_t k = 0; k < kBlocks; ++k) {
        const std::int32_t p = k * streaming::BlockFrames + 17;
        ASSERT_TRUE(waitFor([&] { return source.isPositionStreamed(p); })) << k;
        float frame[2] = { 9.0f, 9.0f };
        source.readFrame(p, 2, frame);
        EXPECT_EQ(frame[0], 0.0f) << k;
        EXPECT_EQ(frame[1], 0.0f) << k;
    }
    EXPECT_EQ(stereoReads->load(), 0);
    EXPECT_EQ(buffer.counts().shortReads.load(), 0);
    EXPECT_GE(buffer.counts().loads.load(), kBlocks);
    EXPECT_EQ(capture.count("plays silent"), 1) << capture.captured().join('\n').toStdString();
}

TEST(AudioStreamingBuffer, PositionsOutsideTheTrack)
{
    DirectAccessSource source(std::make_shared<CountingReader>(30000, 2), false);
    AudioStreamingBuffer<2>& buffer = *source.stereoBuffer();
    struct Case {
        std::int32_t position;
        bool streamed;
        bool markerReady;
    };
    const Case cases[] = { { -1, false, true }, { 30001, false, true }, { -100000, false, true } };
    for (const Case& c : cases) {
        EXPECT_EQ(buffer.isPositionStreamed(c.position), c.streamed) << c.position;
        EXPECT_EQ(buffer.isMarkerReady(c.position, 3), c.markerReady) << c.position;
        float frame[2] = { 9.0f, 9.0f };
        EXPECT_TRUE(buffer.readFrame(c.position, false, frame));
        EXPECT_EQ(frame[0], 0.0f);
        EXPECT_EQ(frame[1], 0.0f);
    }
    // The last position is readable and past the file's frames: silence.
    ASSERT_TRUE(waitFor([&] { return buffer.isPositionStreamed(30000); }));
    float frame[2] = { 9.0f, 9.0f };
    EXPECT_TRUE(buffer.readFrame(30000, false, frame));
    EXPECT_EQ(frame[0], 0.0f);
}

TEST(AudioStreamingBuffer, ReadsAroundTheBlockBeingPlayedAreExact)
{
    // Three blocks; the last one runs past the length.
    constexpr std::int32_t kLength = 30000;
    for (const unsigned channels : { 2u, 8u }) {
        DirectAccessSource source(std::make_shared<CountingReader>(kLength, channels), false);
        for (const std::int32_t p : { 0, 11025, 22050 })
            ASSERT_TRUE(waitFor([&] { return source.isPositionStreamed(p); })) << p;
        // Playing in the last block, then reads in it, across its edges and
        // past the length, each checked against the track.
        const std::int32_t positions[] = { 22050, 22051, 29999, 30000, 30001, 33074, 22049, 22050, 11025, 29999, -1,
            22050, std::numeric_limits<std::int32_t>::min(), 22051, std::numeric_limits<std::int32_t>::max(), 0, 11024,
            11025, 22049, 22050 };
        for (const std::int32_t p : positions) {
            std::array<float, 8> frame;
            frame.fill(9.0f);
            if (channels == 2)
                EXPECT_TRUE(source.stereoBuffer()->readFrame(p, false, frame.data())) << p;
            else
                EXPECT_TRUE(source.multichannelBuffer()->readFrame(p, false, frame.data())) << p;
            for (unsigned c = 0; c < channels; ++c) {
                const float want = p >= 0 && p < kLength ? countingValue(p, c) : 0.0f;
                EXPECT_EQ(frame[c], want) << "frame " << p << " channel " << c << " of " << channels;
            }
        }
    }
}

// Catmull-Rom between y1 and y2 at t, in the buffer's order of operations.
float catmullRomOf(float y0, float y1, float y2, float y3, float t)
{
    const float a = 0.5f * (y0 + y2) - y1;
    const float b = 0.5f * (y1 + y3) - y2;
    const float p = y0 + (y1 - y0 - a) * (t + 1.0f) + a * (t + 1.0f) * (t + 1.0f);
    const float q = y1 + (y2 - y1 - b) * t + b * t * t;
    return (1.0f - t) * p + t * q;
}

TEST(AudioStreamingBuffer, InterpolatedReadsAroundTheBlockBeingPlayedAreExact)
{
    // Three blocks; the last one runs past the length. Fractional positions
    // inside a block, across its edges, at the length and past it, with each
    // block in turn the one played, forward and reverse.
    constexpr std::int32_t kLength = 30000;
    const auto track = [](std::int64_t f, unsigned c) { return f >= 0 && f < kLength ? countingValue(f, c) : 0.0f; };
    const double positions[]
        = { 0.25, 11024.5, 11025.25, 22048.5, 22049.5, 29998.5, 29999.5, 30000.5, 11030.75, 22049.5, 0.25, 5000.125 };
    for (const unsigned channels : { 2u, 8u }) {
        DirectAccessSource source(std::make_shared<CountingReader>(kLength, channels), false);
        for (const std::int32_t p : { 0, 11025, 22050 })
            ASSERT_TRUE(waitFor([&] { return source.isPositionStreamed(p); })) << p;
        const auto read = [&](double x, bool reverse, float* frame) {
            if (channels == 2)
                source.stereoBuffer()->readInterpolatedFrame(x, reverse, frame);
            else
                source.multichannelBuffer()->readInterpolatedFrame(x, reverse, frame);
        };
        for (const bool reverse : { false, true }) {
            for (const std::int32_t played : { 0, 11025, 22050 }) {
                std::array<float, 8> frame;
                if (channels == 2)
                    ASSERT_TRUE(source.stereoBuffer()->readFrame(played, reverse, frame.data()));
                else
                    ASSERT_TRUE(source.multichannelBuffer()->readFrame(played, reverse, frame.data()));
                for (const double x : positions) {
                    frame.fill(9.0f);
                    read(x, reverse, frame.data());
                    const auto i = static_cast<std::int64_t>(x);
                    const float t = static_cast<float>(x - static_cast<double>(i));
                    for (unsigned c = 0; c < channels; ++c) {
                        const float want
                            = catmullRomOf(track(i - 1, c), track(i, c), track(i + 1, c), track(i + 2, c), t);
                        EXPECT_EQ(frame[c], want) << "at " << x << " channel " << c << " of " << channels
                                                  << (reverse ? " reverse" : "") << ", played from " << played;
                    }
                }
            }
        }
    }
}

TEST(AudioStreamingBuffer, MarkersMoveAndGetReady)
{
    DirectAccessSource source(std::make_shared<CountingReader>(500000, 2), false);
    AudioStreamingBuffer<2>& buffer = *source.stereoBuffer();
    const std::int32_t at = 300000;
    EXPECT_FALSE(buffer.isMarkerReady(at, 5)) << "moves the slot and requests";
    const std::int32_t k = at / 11025;
    EXPECT_NE(buffer.mappedBuffer(k), -1);
    EXPECT_NE(buffer.mappedBuffer(k - 1), -1);
    EXPECT_NE(buffer.mappedBuffer(k + 1), -1);
    EXPECT_TRUE(waitFor([&] { return buffer.isMarkerReady(at, 5); }));
    EXPECT_TRUE(waitFor([&] { return buffer.isMarkerReady(at - 11025, 5); })) << "the block before is the slot's too";
    EXPECT_NE(buffer.mappedBuffer(k), -1) << "and the slot stayed";

    // Slots outside 0..48 are refused and keep nothing.
    buffer.setMarker(49, 400000);
    buffer.setMarker(-1, 400000);
    EXPECT_EQ(buffer.mappedBuffer(400000 / 11025), -1);
    source.createSpecialBufferAt(400000, 7);
    EXPECT_NE(buffer.mappedBuffer(400000 / 11025), -1);
}

TEST(AudioStreamingBuffer, AnExhaustedPoolReadsSilenceAndSaysSo)
{
    DirectAccessSource source(std::make_shared<CountingReader>(2000000, 2), false);
    AudioStreamingBuffer<2>& buffer = *source.stereoBuffer();
    std::vector<streaming::Pin> held;
    for (std::int32_t k = 0; k < buffer.numBlocks(); ++k) {
        streaming::Pin pin = buffer.holdBlock(k);
        if (!pin)
            break;
        held.push_back(std::move(pin));
    }
    EXPECT_LE(held.size(), std::size_t { 152 });
    const std::int32_t unmapped = 170 * 11025;
    ASSERT_EQ(buffer.mappedBuffer(170), -1);
    float frame[2] = { 9.0f, 9.0f };
    EXPECT_FALSE(buffer.readFrame(unmapped, false, frame));
    EXPECT_EQ(frame[0], 0.0f);
    EXPECT_EQ(frame[1], 0.0f);
    EXPECT_FALSE(buffer.isPositionStreamed(unmapped));
    EXPECT_GT(buffer.counts().exhausted.load(), 0);

    // Letting go makes room again.
    held.clear();
    EXPECT_TRUE(waitFor([&] { return buffer.isPositionStreamed(unmapped); }));
}

TEST(AudioStreamingBuffer, InterpolatesThroughSilenceBeforeTheStart)
{
    DirectAccessSource source(std::make_shared<CountingReader>(50000, 2), false);
    ASSERT_TRUE(waitFor([&] { return source.isMarkerReadyAndRequestIfNeeded(0, 0); }));
    float frame[8] = {};
    const float t = 0.25f;
    source.readInterpolatedFrame(0.25, 2, frame);
    for (unsigned c = 0; c < 2; ++c) {
        const float y0 = 0.0f;
        const float y1 = countingValue(0, c);
        const float y2 = countingValue(1, c);
        const float y3 = countingValue(2, c);
        // The Catmull-Rom cubic through the four values.
        const float expected = y1
            + 0.5f * t * (y2 - y0 + t * (2.0f * y0 - 5.0f * y1 + 4.0f * y2 - y3 + t * (3.0f * (y1 - y2) + y3 - y0)));
        EXPECT_NEAR(frame[c], expected, 1e-6f) << c;
    }
    source.readInterpolatedFrame(-0.5, 2, frame);
    EXPECT_EQ(frame[0], 0.0f);
    source.readInterpolatedFrame(2.0, 2, frame);
    EXPECT_EQ(frame[0], countingValue(2, 0));
}

// Positions a stereo run is read at: inside one block, across block edges,
// whole ones, before the start, past the end, not finite and out of range.
std::vector<double> runPositions()
{
    std::vector<double> v;
    for (double x = 11000.3; x < 11060.0; x += 1.03)
        v.push_back(x);
    for (double x = 22100.0; x > 21990.0; x -= 1.0)
        v.push_back(x);
    for (const double x : { 0.25, -0.5, -3.0, 2.0, 29998.5, 29999.5, 30000.5, 1e12, 4503599627370497.0,
             std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(), 5000.125, 11024.5,
             11025.0, 11026.75 })
        v.push_back(x);
    for (double x = 29900.0; x < 30010.0; x += 0.97)
        v.push_back(x);
    return v;
}

TEST(DirectAccessSource, StereoRunsReadWhatFrameByFrameReadsGive)
{
    // Two sources of one track, one read frame by frame and one in runs, in
    // both directions: the same frames, bit for bit.
    constexpr std::int32_t kLength = 30000;
    DirectAccessSource single(std::make_shared<CountingReader>(kLength, 2), false);
    DirectAccessSource runs(std::make_shared<CountingReader>(kLength, 2), false);
    for (DirectAccessSource* source : { &single, &runs }) {
        for (const std::int32_t p : { 0, 11025, 22050 })
            ASSERT_TRUE(waitFor([&] { return source->isPositionStreamed(p); })) << p;
    }
    const std::vector<double> positions = runPositions();
    for (const bool backward : { false, true }) {
        const auto direction = backward ? ulvoDj::PlayDirection::Backward : ulvoDj::PlayDirection::Forward;
        single.setDirection(direction, 15000.0);
        runs.setDirection(direction, 15000.0);
        std::vector<float> left(positions.size(), 9.0f);
        std::vector<float> right(positions.size(), 9.0f);
        // In runs of 7 so that runs start and end anywhere.
        for (std::size_t k = 0; k < positions.size(); k += 7) {
            const auto n = static_cast<unsigned int>(std::min<std::size_t>(7, positions.size() - k));
            runs.readInterpolatedStereo(positions.data() + k, n, left.data() + k, right.data() + k);
        }
        for (std::size_t k = 0; k < positions.size(); ++k) {
            float frame[8];
            std::fill(std::begin(frame), std::end(frame), 7.0f);
            single.readInterpolatedFrame(positions[k], 2, frame);
            EXPECT_EQ(left[k], frame[0]) << "at " << positions[k] << (backward ? " backward" : "");
            EXPECT_EQ(right[k], frame[1]) << "at " << positions[k] << (backward ? " backward" : "");
        }
    }
}

TEST(BeatAudioReader, StereoRunsThroughAnUnstretchedFaderReadWhatFrameByFrameReadsGive)
{
    // Two readers of one track through their faders, one read frame by frame
    // and one in runs: the same frames, the same last position and the same
    // refusals, while the fade-in runs and at full gain, in both directions.
    constexpr std::int32_t kLength = 30000;
    const auto makeReader = [&] {
        auto source = std::make_shared<DirectAccessSource>(std::make_shared<CountingReader>(kLength, 2), false);
        auto reader = std::make_shared<BeatAudioReader>(source, true, 0);
        reader->setBeatGrid(ulvo::refptr<BeatGrid>(new BeatGrid(44100.0, kLength, 0.0, 120.0, true)));
        reader->setSystemSampleRate(44100.0);
        reader->setMuted(false);
        return std::make_pair(source, reader);
    };
    const auto [singleSource, single] = makeReader();
    const auto [runsSource, runs] = makeReader();
    for (DirectAccessSource* source : { singleSource.get(), runsSource.get() }) {
        for (const std::int32_t p : { 0, 11025, 22050 })
            ASSERT_TRUE(waitFor([&] { return source->isPositionStreamed(p); })) << p;
    }
    ASSERT_TRUE(single->elastique()->readsPlainUnstretched());
    std::vector<double> beats;
    for (const double x : runPositions())
        beats.push_back(x / 22050.0);
    for (double b = 0.0; b < 1.2; b += 1.03 / 22050.0)
        beats.push_back(b);
    for (const bool backward : { false, true }) {
        const auto direction = backward ? ulvoDj::PlayDirection::Backward : ulvoDj::PlayDirection::Forward;
        singleSource->setDirection(direction, 15000.0);
        runsSource->setDirection(direction, 15000.0);
        for (std::size_t k = 0; k < beats.size(); k += 61) {
            const auto n = static_cast<unsigned int>(std::min<std::size_t>(61, beats.size() - k));
            std::vector<float> left(n, 9.0f);
            std::vector<float> right(n, 9.0f);
            runs->readStereoFrames(beats.data() + k, n, left.data(), right.data());
            for (unsigned int i = 0; i < n; ++i) {
                float frame[8];
                std::fill(std::begin(frame), std::end(frame), 7.0f);
                single->readFrame(beats[k + i], 2, frame);
                ASSERT_EQ(left[i], frame[0]) << "beat " << beats[k + i] << (backward ? " backward" : "");
                ASSERT_EQ(right[i], frame[1]) << "beat " << beats[k + i] << (backward ? " backward" : "");
            }
            ASSERT_EQ(runs->lastSamplePosition(), single->lastSamplePosition()) << k;
            ASSERT_EQ(runs->muteGain(), single->muteGain()) << k;
            ASSERT_EQ(runs->fault().raised(), single->fault().raised()) << k;
        }
    }
    EXPECT_EQ(single->muteGain(), 1.0f);
    EXPECT_TRUE(single->fault().raised()) << "the beats not finite were refused";
}

TEST(DirectAccessSource, WithoutAReaderReadsSilence)
{
    DirectAccessSource source(nullptr, false);
    EXPECT_FALSE(source.hasSource());
    EXPECT_EQ(source.getTotalLength(), 0);
    EXPECT_EQ(source.sampleRate(), 0.0);
    EXPECT_EQ(source.numberOfChannels(), 0u);
    EXPECT_FALSE(source.isPositionStreamed(0));
    EXPECT_FALSE(source.isMarkerReadyAndRequestIfNeeded(0, 0));
    float frame[2] = { 9.0f, 9.0f };
    source.readFrame(0, 2, frame);
    EXPECT_EQ(frame[0], 0.0f);
    EXPECT_EQ(frame[1], 0.0f);
}

TEST(DirectAccessSource, EightChannelFilesGetEightChannelFrames)
{
    struct Case {
        unsigned channels;
        bool multichannel;
        unsigned frameChannels;
    };
    const Case cases[] = { { 1, false, 2 }, { 2, false, 2 }, { 6, false, 2 }, { 8, true, 8 } };
    for (const Case& c : cases) {
        DirectAccessSource source(std::make_shared<CountingReader>(40000, c.channels), false);
        EXPECT_EQ(source.multichannelBuffer() != nullptr, c.multichannel) << c.channels;
        EXPECT_EQ(source.stereoBuffer() != nullptr, !c.multichannel) << c.channels;
        EXPECT_EQ(source.numberOfChannels(), c.frameChannels);
        ASSERT_TRUE(waitFor([&] { return source.isPositionStreamed(5); }));
        float frame[8] = {};
        source.readFrame(5, c.frameChannels, frame);
        for (unsigned ch = 0; ch < c.frameChannels; ++ch)
            EXPECT_EQ(frame[ch], countingValue(5, ch)) << c.channels << " " << ch;
    }
}

TEST(DirectAccessSource, PreRequestsLoadAheadWhateverTheChannelCount)
{
    for (const unsigned channels : { 2u, 8u }) {
        DirectAccessSource source(std::make_shared<CountingReader>(1000000, channels), false);
        const std::int32_t at = 500000;
        source.requestPosition(at);
        const auto mapped = [&] {
            return channels == 8 ? source.multichannelBuffer()->mappedBuffer(at / 11025)
                                 : source.stereoBuffer()->mappedBuffer(at / 11025);
        };
        EXPECT_NE(mapped(), -1) << channels;
        EXPECT_TRUE(waitFor([&] { return source.isPositionStreamed(at); })) << channels;
    }
}

TEST(DirectAccessSource, BackwardPlayReadsMirroredPositions)
{
    DirectAccessSource source(std::make_shared<CountingReader>(50000, 2), false);
    source.setDirection(ulvoDj::PlayDirection::Backward, 1000.0);
    ASSERT_TRUE(waitFor([&] { return source.isPositionStreamed(990); }));
    std::vector<float> left(3);
    std::vector<float> right(3);
    float* channels[2] = { left.data(), right.data() };
    source.readSamples(channels, 2, 1010, 3);
    EXPECT_EQ(left[0], countingValue(990, 0));
    EXPECT_EQ(left[1], countingValue(989, 0));
    EXPECT_EQ(right[2], countingValue(988, 1));
}

// Random reads from an audio-thread stand-in while both loaders run: a frame
// reads either as silence (not streamed yet) or bit-exact; once streamed, exact.
TEST(AudioStreamingBuffer, RandomReadsAreExactOnceStreamed)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString path = makeFile(folder, "long.wav", 2, 60.0);
    ASSERT_FALSE(path.isEmpty());
    const ulvoFileFormats formats;
    std::shared_ptr<ulvoAudioFormatReader> reader(formats.createAudioReaderFor(path));
    ASSERT_NE(reader, nullptr);
    std::unique_ptr<ulvoAudioFormatReader> direct = reader->clone();
    ASSERT_NE(direct, nullptr);
    const std::vector<float> expected = decodeStereo(*direct);
    const auto frames = static_cast<std::int32_t>(expected.size() / 2);

    DirectAccessSource source(reader, false);
    AudioStreamingBuffer<2>& buffer = *source.stereoBuffer();
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> anywhere(0, frames - 1);
    long mismatches = 0;
    long exactAfterStreaming = 0;
    for (int i = 0; i < 1000000; ++i) {
        const std::int32_t p = anywhere(random);
        if (i % 1000 == 0) {
            ASSERT_TRUE(waitFor([&] { return buffer.isPositionStreamed(p); }));
        }
        float frame[2];
        (void)buffer.readFrame(p, false, frame);
        const float* want = &expected[2 * static_cast<std::size_t>(p)];
        const bool silent = frame[0] == 0.0f && frame[1] == 0.0f;
        const bool exact = frame[0] == want[0] && frame[1] == want[1];
        if (!silent && !exact)
            ++mismatches;
        if (i % 1000 == 0 && exact)
            ++exactAfterStreaming;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GE(exactAfterStreaming, 990) << "of 1000 reads made right after their block was streamed";

    // Random jumps all over the file may find every buffer busy loading; a
    // playthrough after 1000 marker and streamed checks never does.
    ASSERT_TRUE(waitFor([&] { return buffer.isPositionStreamed(0); }));
    for (int i = 0; i < 1000; ++i) {
        (void)buffer.isPositionStreamed(anywhere(random));
        (void)buffer.isMarkerReady(anywhere(random), 1 + i % 8);
    }
    const long exhaustedBefore = buffer.counts().exhausted.load();
    long wrong = 0;
    for (std::int32_t p = 0; p < frames; ++p) {
        if (p % 11025 == 0) {
            ASSERT_TRUE(waitFor([&] { return buffer.isPositionStreamed(p); }));
        }
        float frame[2];
        EXPECT_TRUE(buffer.readFrame(p, false, frame));
        const float* want = &expected[2 * static_cast<std::size_t>(p)];
        if (frame[0] != want[0] || frame[1] != want[1])
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(buffer.counts().exhausted.load(), exhaustedBefore);
}

// A file's reader that counts the block reads of it and of its clones.
class CountedReader : public ulvoAudioFormatReader
{
public:
    CountedReader(std::unique_ptr<ulvoAudioFormatReader> inner, std::shared_ptr<std::atomic<long>> reads)
        : m_inner(std::move(inner))
        , m_reads(std::move(reads))
    {
        setValid(m_inner != nullptr);
    }
    bool initialize() override { return m_inner->initialize(); }
    std::unique_ptr<ulvoAudioFormatReader> clone() const override
    {
        return std::make_unique<CountedReader>(m_inner->clone(), m_reads);
    }
    void close() override { m_inner->close(); }
    std::uint32_t numChannels() const override { return m_inner->numChannels(); }
    std::uint32_t sampleRate() const override { return m_inner->sampleRate(); }
    std::int64_t numFrames() const override { return m_inner->numFrames(); }
    std::size_t getSamples(float* out, std::size_t start, std::size_t count) override
    {
        return m_inner->getSamples(out, start, count);
    }
    std::size_t getFrames(float** out, std::size_t start, std::size_t count, unsigned channels) override
    {
        m_reads->fetch_add(1);
        return m_inner->getFrames(out, start, count, channels);
    }
    std::size_t getFramesAsStereo(float** out, std::size_t start, std::size_t count) override
    {
        m_reads->fetch_add(1);
        return m_inner->getFramesAsStereo(out, start, count);
    }
    bool readsAsStereo() const override { return m_inner->readsAsStereo(); }

private:
    std::unique_ptr<ulvoAudioFormatReader> m_inner;
    std::shared_ptr<std::atomic<long>> m_reads;
};

TEST(AudioStreamingBuffer, DestructionDuringLoadsReturnsSoon)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString path = makeFile(folder, "long.flac", 2, 600.0);
    ASSERT_FALSE(path.isEmpty());
    const ulvoFileFormats formats;
    const auto reads = std::make_shared<std::atomic<long>>(0);
    auto reader = std::make_shared<CountedReader>(formats.createAudioReaderFor(path), reads);
    ASSERT_TRUE(reader->isValid());
    auto source = std::make_unique<DirectAccessSource>(reader, false);
    // About 150 blocks requested all over the file.
    for (int slot = 1; slot < 49; ++slot)
        source->createSpecialBufferAt(slot * 500000, slot);
    float frame[2];
    source->readFrame(20000000, 2, frame);
    const long before = reads->load();
    const auto begin = std::chrono::steady_clock::now();
    source.reset();
    const auto took = std::chrono::steady_clock::now() - begin;
    // Each loader finishes at most the block it is on (and one it began as
    // the stop came), rather than the requests still queued.
    EXPECT_LE(reads->load() - before, 4);
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    EXPECT_LT(tookMs, 1500);
    RecordProperty("destroyMs", static_cast<int>(tookMs));
}
