#include "playback/deck/source/compressedaudiosource.h"

#include "trackdata/readers/fileformats.h"

#include "testsupport/logcapture.h"
#include "testsupport/waituntil.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

// What the in-memory readers of one family did.
struct ReaderLog {
    std::atomic<int> clones { 0 };
    std::atomic<int> closes { 0 };
    std::atomic<int> stereoReads { 0 };
    std::atomic<int> planarReads { 0 };
    std::atomic<unsigned> lastPlanarChannels { 0 };
    std::atomic<std::size_t> lastCount { 0 };
    // The most frames a read delivers (a short read below the count).
    std::atomic<std::size_t> delivers { std::numeric_limits<std::size_t>::max() };
    // While set, the next clone waits in clone() until it is released.
    std::atomic<bool> holdNextClone { false };
    std::atomic<bool> releaseClone { false };
    std::atomic<int> clonesWaiting { 0 };
};

enum class CloneMode { Works, Null, Throws, ThrowsOther };

// A reader of a constant signal that records its calls and writes nothing on
// its planar and stereo reads, so huge counts cost nothing.
class RecordingReader : public ulvoAudioFormatReader
{
public:
    RecordingReader(std::shared_ptr<ReaderLog> log, unsigned channels, CloneMode mode)
        : m_log(std::move(log))
        , m_channels(channels)
        , m_mode(mode)
    {
        setValid(true);
    }
    bool initialize() override { return true; }
    std::unique_ptr<ulvoAudioFormatReader> clone() const override
    {
        switch (m_mode) {
        case CloneMode::Null:
            return nullptr;
        case CloneMode::Throws:
            throw std::runtime_error("no decoder");
        case CloneMode::ThrowsOther:
            throw 42;
        case CloneMode::Works:
            break;
        }
        if (m_log->holdNextClone.exchange(false)) {
            ++m_log->clonesWaiting;
            while (!m_log->releaseClone)
                std::this_thread::yield();
            --m_log->clonesWaiting;
        }
        ++m_log->clones;
        return std::make_unique<RecordingReader>(m_log, m_channels, m_mode);
    }
    void close() override { ++m_log->closes; }
    std::uint32_t numChannels() const override { return m_channels; }
    std::uint32_t sampleRate() const override { return 44100; }
    std::int64_t numFrames() const override { return 1000; }
    std::size_t getSamples(float*, std::size_t, std::size_t) override { return 0; }
    std::size_t getFrames(float**, std::size_t, std::size_t count, unsigned channels) override
    {
        ++m_log->planarReads;
        m_log->lastPlanarChannels = channels;
        m_log->lastCount = count;
        return std::min<std::size_t>(count, m_log->delivers);
    }
    std::size_t getFramesAsStereo(float**, std::size_t, std::size_t count) override
    {
        ++m_log->stereoReads;
        m_log->lastCount = count;
        return std::min<std::size_t>(count, m_log->delivers);
    }

private:
    std::shared_ptr<ReaderLog> m_log;
    unsigned m_channels;
    CloneMode m_mode;
};

ulvo::refptr<CompressedAudioSource> recordingSource(
    const std::shared_ptr<ReaderLog>& log, unsigned channels, CloneMode mode = CloneMode::Works)
{
    return ulvo::refptr<CompressedAudioSource>(
        new CompressedAudioSource(std::make_shared<RecordingReader>(log, channels, mode)));
}

bool haveSox()
{
    return !QStandardPaths::findExecutable("sox").isEmpty();
}

// A file of `channels` channels, 0.25 s at 44.1 kHz; channel c is a sine of
// 220 (c + 1) Hz.
QString makeFile(const QTemporaryDir& folder, const QString& name, int channels)
{
    const QString path = folder.filePath(name);
    QStringList args { "-n", "-r", "44100", "-c", QString::number(channels), "-b", "16", path, "synth", "0.25" };
    for (int c = 0; c < channels; ++c)
        args << "sine" << QString::number(220 * (c + 1));
    args << "vol"
         << "0.5";
    return QProcess::execute("sox", args) == 0 ? path : QString();
}

// The source keeps the registry's factory: its clones lock through it.
ulvo::refptr<CompressedAudioSource> fileSource(const ulvoFileFormats& formats, const QString& path)
{
    std::shared_ptr<ulvoAudioFormatReader> reader(formats.createAudioReaderFor(path));
    if (!reader)
        return {};
    return ulvo::refptr<CompressedAudioSource>(new CompressedAudioSource(std::move(reader), formats.fileFactory()));
}

float peak(const std::vector<float>& v)
{
    float p = 0.0f;
    for (const float x : v)
        p = std::max(p, std::fabs(x));
    return p;
}

} // namespace

TEST(CompressedAudioSource, GivesEachThreadItsOwnReader)
{
    const auto log = std::make_shared<ReaderLog>();
    const ulvo::refptr<CompressedAudioSource> source = recordingSource(log, 2);
    const std::shared_ptr<ulvoAudioFormatReader> mine = source->readerForThread();
    EXPECT_EQ(source->readerForThread(), mine) << "the same thread keeps its reader";
    std::shared_ptr<ulvoAudioFormatReader> theirs;
    std::thread other([&] { theirs = source->readerForThread(); });
    other.join();
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(log->clones, 2);

    source->close();
    EXPECT_EQ(log->closes, 3) << "the model reader and both clones";
}

// Lets a held clone go and joins the threads, also when a check ends the test early.
class ReleaseAndJoin
{
public:
    ReleaseAndJoin(ReaderLog& log, std::initializer_list<std::thread*> threads)
        : m_log(log)
        , m_threads(threads)
    {
    }
    ReleaseAndJoin(const ReleaseAndJoin&) = delete;
    ReleaseAndJoin& operator=(const ReleaseAndJoin&) = delete;
    ~ReleaseAndJoin()
    {
        m_log.releaseClone = true;
        for (std::thread* t : m_threads) {
            if (t->joinable())
                t->join();
        }
    }

private:
    ReaderLog& m_log;
    std::vector<std::thread*> m_threads;
};

TEST(CompressedAudioSource, AThreadOpeningItsReaderHoldsUpNoOtherThreadsReads)
{
    const auto log = std::make_shared<ReaderLog>();
    const ulvo::refptr<CompressedAudioSource> source = recordingSource(log, 2);
    float a = 0.0f;
    float b = 0.0f;
    float* arrays[2] = { &a, &b };
    source->prepareThreadReader();
    EXPECT_EQ(log->clones, 1) << "a starting thread opens its reader at once";
    EXPECT_EQ(source->readFrames(0, 1, 2, arrays), 1);
    EXPECT_EQ(log->clones, 1) << "and reads through it";

    // Shared with the threads, so made before them and gone after.
    std::atomic<bool> read { false };
    std::atomic<bool> closeStarted { false };
    std::atomic<bool> closed { false };
    std::thread opening;
    std::thread reading;
    std::thread closing;
    const ReleaseAndJoin guard(*log, { &opening, &reading, &closing });
    log->holdNextClone = true;
    opening = std::thread([&] { source->prepareThreadReader(); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return log->clonesWaiting == 1; }));
    reading = std::thread([&] {
        float c = 0.0f;
        float d = 0.0f;
        float* mine[2] = { &c, &d };
        // This thread's reader is opened while the other's is still opening.
        EXPECT_EQ(source->readFrames(0, 1, 2, mine), 1);
        read = true;
    });
    EXPECT_TRUE(testsupport::waitUntil([&] { return read.load(); }));
    reading.join();
    EXPECT_EQ(source->readFrames(0, 1, 2, arrays), 1);
    EXPECT_EQ(log->clonesWaiting, 1) << "all of it while the other clone was still being made";

    // A close meanwhile waits for the clone: nothing is closed while it is held.
    closing = std::thread([&] {
        closeStarted = true;
        source->close();
        closed = true;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return closeStarted.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(closed.load()) << "close returned while a clone was being made";
    EXPECT_EQ(log->closes, 0);
    EXPECT_EQ(log->clonesWaiting, 1);

    log->releaseClone = true;
    opening.join();
    closing.join();
    EXPECT_TRUE(closed.load());
    EXPECT_EQ(log->clones, 3);
    EXPECT_EQ(log->closes, 4) << "the model reader and the three clones";
}

TEST(CompressedAudioSource, ReadsTwoChannelsAsStereoAndOthersPlanar)
{
    struct Case {
        unsigned fileChannels;
        unsigned readChannels;
        int stereoReads;
        int planarReads;
        std::int32_t numberOfChannels;
    };
    const Case cases[] = {
        { 1, 2, 1, 0, 2 },
        { 2, 2, 1, 0, 2 },
        { 6, 2, 1, 0, 2 },
        { 8, 8, 0, 1, 8 },
        { 7, 2, 1, 0, 2 },
    };
    for (const Case& c : cases) {
        const auto log = std::make_shared<ReaderLog>();
        const ulvo::refptr<CompressedAudioSource> source = recordingSource(log, c.fileChannels);
        EXPECT_EQ(source->numberOfChannels(), c.numberOfChannels) << c.fileChannels;
        std::vector<std::vector<float>> data(c.readChannels, std::vector<float>(64));
        std::vector<float*> arrays;
        for (auto& d : data)
            arrays.push_back(d.data());
        EXPECT_EQ(source->readFrames(10, 64, c.readChannels, arrays.data()), 64);
        EXPECT_EQ(log->stereoReads, c.stereoReads) << c.fileChannels;
        EXPECT_EQ(log->planarReads, c.planarReads) << c.fileChannels;
        if (c.planarReads > 0) {
            EXPECT_EQ(log->lastPlanarChannels, c.readChannels);
        }
        EXPECT_EQ(source->totalFrames(), 1000);
        EXPECT_TRUE(source->hasStream());
    }
}

TEST(CompressedAudioSource, FetchRefusesCountsThatDoNotFitAFrameIndex)
{
    const auto log = std::make_shared<ReaderLog>();
    const ulvo::refptr<CompressedAudioSource> source = recordingSource(log, 2);
    float a = 0.0f;
    float b = 0.0f;
    float* arrays[2] = { &a, &b };
    EXPECT_EQ(source->fetchSamples(arrays, 2, 0, 2147483646u), 2147483646u);
    EXPECT_EQ(log->lastCount, 2147483646u);
    try {
        (void)source->fetchSamples(arrays, 2, 0, 2147483647u);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "numberOfSamples too big!");
    }
    EXPECT_EQ(log->stereoReads, 1);
}

TEST(CompressedAudioSource, ANegativeStartOrCountReadsNothing)
{
    const auto log = std::make_shared<ReaderLog>();
    const ulvo::refptr<CompressedAudioSource> source = recordingSource(log, 2);
    float a = 1.0f;
    float b = 1.0f;
    float* arrays[2] = { &a, &b };
    EXPECT_EQ(source->readFrames(-5, 1, 2, arrays), 0);
    EXPECT_EQ(source->readFrames(0, -1, 2, arrays), 0);
    EXPECT_EQ(log->stereoReads, 0);
    EXPECT_EQ(a, 1.0f);
}

TEST(CompressedAudioSource, AFailedCloneLogsAndLeavesTheArraysAsTheyWere)
{
    struct Case {
        CloneMode mode;
        QtMsgType type;
        const char* text;
    };
    const Case cases[] = {
        { CloneMode::Null, QtWarningMsg,
            "std::shared_ptr<ulvoAudioFormatReader> CompressedAudioSource::readerForThread() Failed to get a reader "
            "from TrackData!" },
        { CloneMode::Throws, QtCriticalMsg, "!! Exception thrown while trying to create reader !! ( no decoder )" },
        { CloneMode::ThrowsOther, QtCriticalMsg, "!! Unknown exception thrown while trying to create reader !!" },
    };
    for (const Case& c : cases) {
        const auto log = std::make_shared<ReaderLog>();
        const ulvo::refptr<CompressedAudioSource> source = recordingSource(log, 2, c.mode);
        const testsupport::LogCapture capture;
        std::vector<float> a(8, 0.75f);
        std::vector<float> b(8, 0.75f);
        float* arrays[2] = { a.data(), b.data() };
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(source->readFrames(0, 8, 2, arrays), 0) << "nothing read is not reported as read";
        EXPECT_EQ(a, std::vector<float>(8, 0.75f));
        EXPECT_EQ(log->stereoReads, 0);
        const auto entries = capture.entries();
        ASSERT_EQ(entries.size(), 1u) << "logged once, not on every read: " << c.text;
        EXPECT_EQ(entries[0].type, c.type);
        EXPECT_EQ(entries[0].text.toStdString(), c.text);
    }
}

TEST(CompressedAudioSource, AShortReadReturnsTheFramesRead)
{
    const auto log = std::make_shared<ReaderLog>();
    const ulvo::refptr<CompressedAudioSource> source = recordingSource(log, 2);
    std::vector<float> a(64);
    std::vector<float> b(64);
    float* arrays[2] = { a.data(), b.data() };
    for (const unsigned channels : { 2u, 1u }) {
        log->delivers = 40;
        EXPECT_EQ(source->readFrames(0, 64, channels, arrays), 40) << channels;
        log->delivers = 0;
        EXPECT_EQ(source->readFrames(0, 64, channels, arrays), 0) << channels;
    }
}

TEST(CompressedAudioSource, AnEndingThreadReleasesItsReader)
{
    const auto log = std::make_shared<ReaderLog>();
    const ulvo::refptr<CompressedAudioSource> source = recordingSource(log, 2);
    std::thread loader([&] {
        EXPECT_NE(source->readerForThread(), nullptr);
        source->releaseThreadReader();
        source->releaseThreadReader();
    });
    loader.join();
    EXPECT_EQ(log->clones, 1);
    EXPECT_EQ(log->closes, 1) << "the released clone is closed at once";
    source->close();
    EXPECT_EQ(log->closes, 2) << "then only the model reader is left to close";
}

TEST(CompressedAudioSource, NoThreadReadsAfterClose)
{
    const auto log = std::make_shared<ReaderLog>();
    const ulvo::refptr<CompressedAudioSource> source = recordingSource(log, 2);
    ASSERT_NE(source->readerForThread(), nullptr);
    source->close();
    source->close();
    EXPECT_EQ(log->closes, 2) << "closed once: the model reader and the clone";
    std::vector<float> a(8, 0.75f);
    std::vector<float> b(8, 0.75f);
    float* arrays[2] = { a.data(), b.data() };
    std::thread late([&] {
        EXPECT_EQ(source->readerForThread(), nullptr);
        EXPECT_EQ(source->readFrames(0, 8, 2, arrays), 0);
    });
    late.join();
    EXPECT_EQ(source->readFrames(0, 8, 2, arrays), 0);
    EXPECT_EQ(log->clones, 1) << "a closed reader is not cloned";
    EXPECT_EQ(log->stereoReads, 0);
    EXPECT_EQ(a, std::vector<float>(8, 0.75f));
}

TEST(CompressedAudioSource, RefusesThePlayableSourceOperations)
{
    const auto log = std::make_shared<ReaderLog>();
    const ulvo::refptr<CompressedAudioSource> source = recordingSource(log, 2);
    std::int32_t pos = 0;
    float frame[2];
    const auto message = [](auto&& call) {
        try {
            call();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("none");
    };
    EXPECT_EQ(message([&] { source->getSampleRate(); }), "getSampleRate not implemented in CompressedAudioSource!");
    EXPECT_EQ(message([&] { source->readInterpolatedSample(1.0, false, pos, 2, frame); }),
        "readInterpolatedStereoSample not implemented in CompressedAudioSource!");
    EXPECT_EQ(
        message([&] { source->prepareToPlay(44100.0); }), "prepareToPlay not implemented in CompressedAudioSource!");
    EXPECT_EQ(message([&] { source->readSample(1, false, pos, 2, frame); }),
        "readStereoSample not implemented in CompressedAudioSource!");
}

TEST(CompressedAudioSource, ReadsRealFilesByTheirChannelCount)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const ulvoFileFormats formats;
    struct Case {
        int channels;
        bool audible;
        bool sameOnBoth;
        std::uint32_t frames;
    };
    // Mono fills both channels alike; six channels have no stereo read and
    // give nothing, said so.
    const Case cases[] = { { 1, true, true, 4096 }, { 2, true, false, 4096 }, { 6, false, true, 0 } };
    for (const Case& c : cases) {
        const QString path = makeFile(folder, QString("c%1.flac").arg(c.channels), c.channels);
        ASSERT_FALSE(path.isEmpty());
        const ulvo::refptr<CompressedAudioSource> source = fileSource(formats, path);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->numberOfChannels(), 2);
        EXPECT_EQ(source->readsChannels(2), c.audible) << c.channels;
        EXPECT_EQ(source->totalFrames(), 11025);
        std::vector<float> left(4096, 0.0f);
        std::vector<float> right(4096, 0.0f);
        float* arrays[2] = { left.data(), right.data() };
        EXPECT_EQ(source->fetchSamples(arrays, 2, 1000, 4096), c.frames) << c.channels;
        EXPECT_EQ(peak(left) > 0.4f, c.audible) << c.channels;
        EXPECT_EQ(left == right, c.sameOnBoth) << c.channels;
        source->close();
    }
}

TEST(CompressedAudioSource, ANewThreadReadsAfterTheRegistryIsGone)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString path = makeFile(folder, "gone.flac", 2);
    ASSERT_FALSE(path.isEmpty());
    ulvo::refptr<CompressedAudioSource> source;
    {
        const ulvoFileFormats formats;
        source = fileSource(formats, path);
    }
    ASSERT_TRUE(source);
    std::vector<float> left(1024, 0.0f);
    std::vector<float> right(1024, 0.0f);
    float* arrays[2] = { left.data(), right.data() };
    std::int32_t got = -1;
    std::thread reader([&] { got = source->readFrames(1000, 1024, 2, arrays); });
    reader.join();
    EXPECT_EQ(got, 1024);
    EXPECT_GT(peak(left), 0.4f);
    source->close();
}

TEST(CompressedAudioSource, TwoThreadsDecodeTheSameFramesInParallel)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const ulvoFileFormats formats;
    const QString path = makeFile(folder, "s.flac", 2);
    ASSERT_FALSE(path.isEmpty());
    const ulvo::refptr<CompressedAudioSource> source = fileSource(formats, path);
    ASSERT_TRUE(source);
    // Each thread reads blocks in its own order; both must see the same audio.
    const auto readAll = [&](bool reversed, std::vector<float>& out) {
        out.assign(11025, 0.0f);
        std::vector<float> right(1000);
        for (int k = 0; k < 12; ++k) {
            const int block = reversed ? 11 - k : k;
            const int start = block * 1000;
            const int count = std::min(1000, 11025 - start);
            float* arrays[2] = { out.data() + start, right.data() };
            (void)source->readFrames(start, count, 2, arrays);
        }
    };
    std::vector<float> forward;
    std::vector<float> backward;
    std::thread a([&] { readAll(false, forward); });
    std::thread b([&] { readAll(true, backward); });
    a.join();
    b.join();
    EXPECT_GT(peak(forward), 0.4f);
    EXPECT_EQ(forward, backward);
}
