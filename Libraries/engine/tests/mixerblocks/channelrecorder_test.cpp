#include "blockstestsupport.h"

#include "engine/zqfileostream.h"
#include "playback/mixer/blocks/channelrecorder.h"

#include "soundengine/framework/qkstreaminfo.h"

#include "testsupport/logcapture.h"
#include "testsupport/realtimecounts.h"
#include "testsupport/waituntil.h"

#include "ulvo/realtimescope.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace
{

using namespace blockstest;
using ulvo::refptr;

constexpr unsigned int kBlock = 512;

// A recorder reset at a rate, and a stereo sine fed to it block by block.
// It writes through the program's file over its stream, as in the mixer,
// unless asked for the engine's own file.
struct Rig {
    explicit Rig(float rate = 44100.0f, bool programsStreamFile = true)
        : recorder(programsStreamFile ? new ChannelRecorder(&ZqFile_ostream::over) : new ChannelRecorder)
    {
        info.setSampleRate(rate);
        (void)recorder->reset(&info);
        left = sine(440.0, 0.5f, 44100 * 12, rate);
        right = sine(660.0, 0.25f, 44100 * 12, rate);
    }
    // Feeds `frames` more frames of the signal (in blocks) as the audio thread does.
    void feed(std::size_t frames)
    {
        for (std::size_t done = 0; done < frames;) {
            const unsigned int n = static_cast<unsigned int>(std::min<std::size_t>(kBlock, frames - done));
            float* in[2] = { left.data() + position, right.data() + position };
            long status = 0;
            recorder->audio(2, in, 2, in, n, status, 0);
            position += n;
            done += n;
        }
    }
    std::filesystem::path file(const char* name) const
    {
        return std::filesystem::path(folder.path().toStdString()) / name;
    }
    QString qfile(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

    QTemporaryDir folder;
    qkStreamInfo info;
    refptr<ChannelRecorder> recorder;
    std::vector<float> left;
    std::vector<float> right;
    std::size_t position = 0;
};

// The header's sizes agree with the file and with each other.
void expectCompleteSizes(const WavFile& w)
{
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.riffSize, static_cast<std::uint32_t>(w.fileBytes - 8));
    EXPECT_EQ(w.dataSize, static_cast<std::uint32_t>(w.fileBytes - 44));
    EXPECT_EQ(w.format, 1);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.bits, 24);
}

class ChannelRecorderFiles : public ::testing::TestWithParam<bool>
{
};

TEST_P(ChannelRecorderFiles, RecordsTheInputAs24BitStereoWithinOneStep)
{
    Rig rig(44100.0f, GetParam());
    EXPECT_EQ(rig.recorder->writesThroughStream(), GetParam());
    ASSERT_TRUE(rig.recorder->startRecording(rig.file("set.wav")));
    EXPECT_EQ(rig.recorder->state(), ChannelRecorder::Recording);
    EXPECT_EQ(rig.recorder->ringCapacity(), 1411200u);
    for (int i = 0; i < 10; ++i) {
        rig.feed(44100 / 2);
        ASSERT_TRUE(testsupport::waitUntil([&] { return rig.recorder->ringFill() == 0; }));
    }
    EXPECT_NEAR(rig.recorder->secondsRecorded(), 5.0f, 1e-3f);
    rig.recorder->stopRecording();
    EXPECT_EQ(rig.recorder->state(), ChannelRecorder::Idle);

    const WavFile w = readWav(rig.qfile("set.wav"));
    expectCompleteSizes(w);
    EXPECT_EQ(w.rate, 44100);
    ASSERT_EQ(w.frames(), rig.position);
    float worst = 0.0f;
    for (std::size_t i = 0; i < w.frames(); ++i) {
        worst = std::max(worst, std::fabs(w.samples[0][i] - rig.left[i]));
        worst = std::max(worst, std::fabs(w.samples[1][i] - rig.right[i]));
    }
    EXPECT_LE(worst, 1.0f / 8388607.0f);
}

INSTANTIATE_TEST_SUITE_P(Roads, ChannelRecorderFiles, ::testing::Values(true, false),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "StreamFile" : "EngineFile"; });

TEST(ChannelRecorder, RefusesAStartWhileRecordingOrPausedAndAnUnwritablePath)
{
    Rig rig;
    {
        testsupport::LogCapture log;
        EXPECT_FALSE(rig.recorder->startRecording(rig.file("missing/folder/set.wav")));
        EXPECT_TRUE(log.contains("Couldn't open outputfile !"));
    }
    EXPECT_EQ(rig.recorder->state(), ChannelRecorder::Idle);
    ASSERT_TRUE(rig.recorder->startRecording(rig.file("a.wav")));
    EXPECT_FALSE(rig.recorder->startRecording(rig.file("b.wav")));
    rig.recorder->pauseRecording();
    EXPECT_EQ(rig.recorder->state(), ChannelRecorder::Prepared);
    EXPECT_FALSE(rig.recorder->startRecording(rig.file("b.wav")));
    EXPECT_FALSE(QFile::exists(rig.qfile("b.wav")));
    rig.recorder->stopRecording();
    EXPECT_EQ(rig.recorder->currentFile(), rig.file("a.wav"));
}

TEST(ChannelRecorder, RefusesPathsOutsideItsRecordingsFolderAndTakesRelativeOnesInside)
{
    Rig rig;
    const std::filesystem::path folder = rig.file("Sessions");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    rig.recorder->setRecordingsFolder(folder);
    EXPECT_FALSE(rig.recorder->startRecording(std::filesystem::path("../escape.wav")));
    EXPECT_FALSE(rig.recorder->startRecording(rig.file("elsewhere.wav")));
    EXPECT_FALSE(QFile::exists(rig.qfile("escape.wav")));
    ASSERT_TRUE(rig.recorder->startRecording(std::filesystem::path("set.wav")));
    rig.recorder->stopRecording();
    EXPECT_TRUE(std::filesystem::exists(folder / "set.wav"));
}

TEST(ChannelRecorder, PauseAndResumeKeepOneFileWithSizesRightWhilePaused)
{
    Rig rig;
    ASSERT_TRUE(rig.recorder->startRecording(rig.file("set.wav")));
    rig.feed(44100);
    rig.recorder->pauseRecording();
    const std::uint64_t frames = rig.recorder->framesRecorded();
    EXPECT_EQ(frames, 44100u);
    // Paused: the sizes stand as they are, nothing more is queued.
    expectCompleteSizes(readWav(rig.qfile("set.wav")));
    EXPECT_EQ(readWav(rig.qfile("set.wav")).frames(), 44100u);
    rig.feed(22050);
    EXPECT_EQ(rig.recorder->framesRecorded(), frames);
    EXPECT_NEAR(rig.recorder->secondsRecorded(), 1.0f, 1e-4f);
    rig.recorder->resumeRecording();
    rig.feed(44100);
    rig.recorder->stopRecording();
    const WavFile w = readWav(rig.qfile("set.wav"));
    expectCompleteSizes(w);
    EXPECT_EQ(w.frames(), 88200u);
    EXPECT_FALSE(QFile::exists(rig.qfile("set.part2.wav")));
    // The second second is what followed the pause in the signal.
    EXPECT_NEAR(w.samples[0][44100], rig.left[44100 + 22050], 1e-6f);
}

TEST(ChannelRecorder, IgnoresEmptyBlocksAndBlocksWhilePrepared)
{
    Rig rig;
    float* none[2] = { nullptr, nullptr };
    long status = 0;
    rig.recorder->audio(2, none, 2, none, 0, status, 0);
    ASSERT_TRUE(rig.recorder->prepareRecording(rig.file("set.wav")));
    rig.feed(4096);
    EXPECT_EQ(rig.recorder->framesRecorded(), 0u);
    EXPECT_EQ(rig.recorder->ringFill(), 0u);
    rig.recorder->stopRecording();
    const WavFile w = readWav(rig.qfile("set.wav"));
    expectCompleteSizes(w);
    EXPECT_EQ(w.frames(), 0u);
}

struct SplitCase {
    const char* name;
    std::vector<const char*> existing;
    std::vector<const char*> expected;
};

class ChannelRecorderSplit : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(ChannelRecorderSplit, ContinuesInTheNextFreePartFile)
{
    const SplitCase& c = GetParam();
    Rig rig;
    for (const char* name : c.existing) {
        QFile f(rig.qfile(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // About 0.6 s of stereo 24-bit a file: three files for 1.5 s.
    rig.recorder->setFileSizeLimit(44 + 44100 * 6 * 6 / 10);
    QStringList splits;
    QObject::connect(
        rig.recorder.get(), &ChannelRecorder::recordSplit, [&](const QString& name) { splits.append(name); });
    ASSERT_TRUE(rig.recorder->startRecording(rig.file("set.wav")));
    rig.recorder->pauseRecording();
    rig.recorder->resumeRecording();
    rig.feed(44100 * 3 / 2);
    rig.recorder->stopRecording();
    std::size_t frames = readWav(rig.qfile("set.wav")).frames();
    expectCompleteSizes(readWav(rig.qfile("set.wav")));
    QStringList expected;
    for (const char* name : c.expected) {
        const WavFile w = readWav(rig.qfile(name));
        expectCompleteSizes(w);
        EXPECT_GT(w.frames(), 0u) << name;
        frames += w.frames();
        expected.append(QString::fromLatin1(name));
    }
    EXPECT_EQ(splits, expected);
    EXPECT_EQ(frames, rig.position);
}

INSTANTIATE_TEST_SUITE_P(Names, ChannelRecorderSplit,
    ::testing::Values(SplitCase { "fresh", {}, { "set.part2.wav", "set.part3.wav" } },
        SplitCase { "part2taken", { "set.part2.wav" }, { "set.part3.wav", "set.part4.wav" } },
        SplitCase { "gap", { "set.part3.wav" }, { "set.part2.wav", "set.part4.wav" } }),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

TEST(ChannelRecorder, AWriterThatFallsBehindGivesOneOverflowAndQueuesNoMore)
{
    Rig rig;
    std::atomic<int> overflows { 0 };
    std::atomic<int> failures { 0 };
    QObject::connect(
        rig.recorder.get(), &ChannelRecorder::error, rig.recorder.get(),
        [&](int code) { (code == ChannelRecorder::kOverflow ? overflows : failures).fetch_add(1); },
        Qt::DirectConnection);
    // The writer waits for the overflow, so it comes whatever the machine's load.
    rig.recorder->setWriterStalledUntilOverflow(true);
    ASSERT_TRUE(rig.recorder->startRecording(rig.file("set.wav")));
    // Six seconds at once into a ring of four.
    rig.feed(44100 * 6);
    EXPECT_TRUE(rig.recorder->overflowed());
    const std::uint64_t frames = rig.recorder->framesRecorded();
    EXPECT_LT(frames, 44100u * 6);
    rig.feed(44100);
    EXPECT_EQ(rig.recorder->framesRecorded(), frames);
    ASSERT_TRUE(testsupport::waitUntil([&] { return overflows.load() == 1; }));
    rig.recorder->stopRecording();
    EXPECT_EQ(overflows.load(), 1);
    EXPECT_EQ(failures.load(), 0);
    // Everything accepted reached the file.
    EXPECT_EQ(readWav(rig.qfile("set.wav")).frames(), frames);
}

TEST(ChannelRecorder, AnOverflowIsReportedOnceOverPausesAndResumes)
{
    Rig rig;
    std::atomic<int> overflows { 0 };
    QObject::connect(
        rig.recorder.get(), &ChannelRecorder::error, rig.recorder.get(),
        [&](int code) {
            if (code == ChannelRecorder::kOverflow)
                overflows.fetch_add(1);
        },
        Qt::DirectConnection);
    rig.recorder->setWriterStalledUntilOverflow(true);
    ASSERT_TRUE(rig.recorder->startRecording(rig.file("set.wav")));
    rig.feed(44100 * 5);
    ASSERT_TRUE(testsupport::waitUntil([&] { return overflows.load() == 1; }));
    for (int i = 0; i < 3; ++i) {
        rig.recorder->pauseRecording();
        rig.recorder->resumeRecording();
    }
    rig.recorder->stopRecording();
    EXPECT_EQ(overflows.load(), 1);
    // A new recording reports its own.
    ASSERT_TRUE(rig.recorder->startRecording(rig.file("next.wav")));
    rig.feed(44100 * 5);
    rig.recorder->stopRecording();
    EXPECT_EQ(overflows.load(), 2);
}

TEST(ChannelRecorder, AStopDoesNotWaitOutTheWritersPauses)
{
    Rig rig;
    // Asked for far more than a test drive may take: it is cut to the longest.
    rig.recorder->setWriterPause(std::chrono::seconds(10));
    ASSERT_TRUE(rig.recorder->startRecording(rig.file("set.wav")));
    rig.feed(44100 * 3);
    const auto started = std::chrono::steady_clock::now();
    rig.recorder->stopRecording();
    // About 260 records wait; paused through, the stop would take hours.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(readWav(rig.qfile("set.wav")).frames(), rig.position) << "the stop still wrote everything";
}

TEST(ChannelRecorder, AWriterThatFailedIsNoLongerWriting)
{
    Rig rig;
    std::atomic<int> failures { 0 };
    QObject::connect(
        rig.recorder.get(), &ChannelRecorder::error, rig.recorder.get(),
        [&](int code) {
            if (code == ChannelRecorder::kWriteFailed)
                failures.fetch_add(1);
        },
        Qt::DirectConnection);
    rig.recorder->setFileSizeLimit(10); // raised to a header and one block
    const std::filesystem::path folder = rig.file("sub");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    ASSERT_TRUE(rig.recorder->startRecording(folder / "set.wav"));
    EXPECT_TRUE(rig.recorder->isWriting());
    // The folder goes: the next part file cannot be made.
    std::filesystem::remove_all(folder);
    rig.feed(44100);
    ASSERT_TRUE(testsupport::waitUntil([&] { return failures.load() == 1; }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !rig.recorder->isWriting(); }));
    EXPECT_EQ(rig.recorder->state(), ChannelRecorder::Recording) << "until the control stops it";
    rig.recorder->stopRecording();
    EXPECT_EQ(rig.recorder->state(), ChannelRecorder::Idle);
}

TEST(ChannelRecorder, ARateChangeClosesTheFileAndContinuesAtTheNewRate)
{
    Rig rig;
    QStringList splits;
    QObject::connect(
        rig.recorder.get(), &ChannelRecorder::recordSplit, [&](const QString& name) { splits.append(name); });
    ASSERT_TRUE(rig.recorder->startRecording(rig.file("set.wav")));
    rig.feed(44100);
    rig.info.setSampleRate(48000.0f);
    (void)rig.recorder->reset(&rig.info);
    rig.feed(48000);
    rig.recorder->stopRecording();
    const WavFile first = readWav(rig.qfile("set.wav"));
    const WavFile second = readWav(rig.qfile("set.part2.wav"));
    expectCompleteSizes(first);
    expectCompleteSizes(second);
    EXPECT_EQ(first.rate, 44100);
    EXPECT_EQ(first.frames(), 44100u);
    EXPECT_EQ(second.rate, 48000);
    EXPECT_EQ(second.frames(), 48000u);
    EXPECT_EQ(splits, QStringList { "set.part2.wav" });
    EXPECT_NEAR(rig.recorder->secondsRecorded(), 2.0f, 1e-4f);
}

TEST(ChannelRecorder, TheAudioSideAllocatesLocksAndLogsNothingWhileTheControlPausesAndResumes)
{
    Rig rig;
    ASSERT_TRUE(rig.recorder->startRecording(rig.file("set.wav")));
    std::atomic<bool> done { false };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        std::vector<float> block(kBlock, 0.1f);
        float* in[2] = { block.data(), block.data() };
        for (int i = 0; i < 4000; ++i) {
            {
                ulvo::RealtimeScope scope;
                long status = 0;
                rig.recorder->audio(2, in, 2, in, kBlock, status, 0);
                testsupport::addCounts(counts, scope.counts());
            }
            // Paced like a device, well within what the writer drains.
            if (i % 20 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        done = true;
    });
    while (!done) {
        rig.recorder->pauseRecording();
        rig.recorder->resumeRecording();
    }
    audio.join();
    rig.recorder->stopRecording();
    EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.frees << " " << counts.lockWaits << " "
                                << counts.logCalls;
    const WavFile w = readWav(rig.qfile("set.wav"));
    expectCompleteSizes(w);
    EXPECT_EQ(w.frames(), rig.recorder->framesRecorded());
}

// The nice value of this process's thread named `name`; nullopt when none runs.
std::optional<int> niceOfThread(const QString& name)
{
    for (const QString& tid : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + tid + "/comm");
        if (!comm.open(QIODevice::ReadOnly) || QString::fromUtf8(comm.readAll()).trimmed() != name)
            continue;
        QFile stat("/proc/self/task/" + tid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // Fields after the name in parentheses; the nice value is field 19.
        const QString text = QString::fromUtf8(stat.readAll());
        const QStringList fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 16)
            return fields[16].toInt();
    }
    return std::nullopt;
}

TEST(ChannelRecorder, TheWriterRunsAtNiceZero)
{
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, 0);
    if (own > 0 && geteuid() != 0)
        GTEST_SKIP() << "the test runs niced and may not raise a thread to nice 0";
    Rig rig;
    ASSERT_TRUE(rig.recorder->startRecording(rig.file("set.wav")));
    std::optional<int> nice;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (nice = niceOfThread("Recorder")).has_value(); }));
    EXPECT_EQ(*nice, 0);
    rig.recorder->stopRecording();
}

TEST(ChannelRecorder, SecondsRecordedIsZeroBeforeAnyRate)
{
    const refptr<ChannelRecorder> recorder(new ChannelRecorder);
    EXPECT_EQ(recorder->secondsRecorded(), 0.0f);
    QTemporaryDir folder;
    EXPECT_FALSE(recorder->startRecording(std::filesystem::path(folder.filePath("x.wav").toStdString())));
}

} // namespace
