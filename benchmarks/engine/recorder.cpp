// The main channel's recorder: its audio-side copy of 512 stereo frames into
// the ring beside a memcpy of the same bytes into a buffer of the ring's size
// (counter "ratio": recorder over memcpy), and its writer's drain of a full
// ring into a 24-bit file beside cp of a file of the same size (counter
// "ratio": writer bytes per second over cp's; cp's time includes starting the
// process, so "copyRatio" sets the writer beside cp's own loop of 128 KiB
// reads and writes in this process), in turns in the same run.

#include "playback/mixer/blocks/channelrecorder.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

extern char** environ;

namespace
{

using Clock = std::chrono::steady_clock;
constexpr unsigned int kFrames = 512;
// Blocks a turn: well within the ring's four seconds.
constexpr int kBlocks = 256;

struct Signal {
    Signal()
        : left(kFrames)
        , right(kFrames)
    {
        for (unsigned int i = 0; i < kFrames; ++i) {
            left[i] = 0.5f * static_cast<float>(std::sin(0.01 * i));
            right[i] = 0.25f * static_cast<float>(std::cos(0.01 * i));
        }
        ins[0] = left.data();
        ins[1] = right.data();
    }
    std::vector<float> left, right;
    float* ins[2];
};

ulvo::refptr<ChannelRecorder> makeRecorder(qkStreamInfo& info)
{
    info.setSampleRate(44100.0f);
    ulvo::refptr<ChannelRecorder> recorder(new ChannelRecorder);
    (void)recorder->reset(&info);
    return recorder;
}

void BM_RecorderAudioCopyBesideMemcpy(benchmark::State& state)
{
    QTemporaryDir folder;
    qkStreamInfo info;
    const ulvo::refptr<ChannelRecorder> recorder = makeRecorder(info);
    if (!recorder->startRecording(std::filesystem::path(folder.filePath("bench.wav").toStdString()))) {
        state.SkipWithError("the recording did not start");
        return;
    }
    Signal signal;
    std::vector<unsigned char> target(recorder->ringCapacity());
    std::size_t at = 0;
    const std::size_t bytes = 2 * kFrames * sizeof(float);
    Clock::duration copy {}, reference {};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int b = 0; b < kBlocks; ++b) {
            long status = 0;
            recorder->audio(2, signal.ins, 2, signal.ins, kFrames, status, 0);
        }
        const Clock::time_point t1 = Clock::now();
        for (int b = 0; b < kBlocks; ++b) {
            if (at + bytes + 12 > target.size())
                at = 0;
            std::memcpy(target.data() + at, signal.ins[0], bytes / 2);
            std::memcpy(target.data() + at + bytes / 2, signal.ins[1], bytes / 2);
            at += bytes + 12;
            benchmark::ClobberMemory();
        }
        reference += Clock::now() - t1;
        copy += t1 - t0;
        // The writer empties the ring between turns.
        state.PauseTiming();
        recorder->pauseRecording();
        recorder->resumeRecording();
        state.ResumeTiming();
    }
    recorder->stopRecording();
    if (recorder->overflowed())
        state.SkipWithError("the ring overflowed");
    state.counters["ratio"]
        = static_cast<double>(copy.count()) / static_cast<double>(std::max<Clock::rep>(1, reference.count()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_RecorderAudioCopyBesideMemcpy)->UseRealTime();

// cp SOURCE TARGET as a process; false when it failed.
bool copyFile(const std::string& from, const std::string& to)
{
    char cp[] = "cp";
    std::string a = from, b = to;
    char* argv[] = { cp, a.data(), b.data(), nullptr };
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What cp does once started: reads and writes in 128 KiB pieces, then flushes.
bool copyInProcess(const std::string& from, const std::string& to)
{
    std::FILE* in = std::fopen(from.c_str(), "rb");
    std::FILE* out = in ? std::fopen(to.c_str(), "wb") : nullptr;
    std::vector<char> piece(128 * 1024);
    bool ok = in && out;
    while (ok) {
        const std::size_t n = std::fread(piece.data(), 1, piece.size(), in);
        if (n == 0)
            break;
        ok = std::fwrite(piece.data(), 1, n, out) == n;
    }
    if (out)
        ok = std::fclose(out) == 0 && ok;
    if (in)
        std::fclose(in);
    return ok;
}

void BM_RecorderWriterBesideCp(benchmark::State& state)
{
    QTemporaryDir folder;
    qkStreamInfo info;
    const ulvo::refptr<ChannelRecorder> recorder = makeRecorder(info);
    Signal signal;
    const std::string target = folder.filePath("writer.wav").toStdString();
    const std::string copied = folder.filePath("copied.wav").toStdString();
    // Most of the ring: 3.5 s of stereo floats, 24-bit in the file.
    const int blocks = static_cast<int>(3.5 * 44100 / kFrames);
    Clock::duration writer {}, cp {}, loop {};
    double written = 0.0;
    for (auto _ : state) {
        if (!recorder->startRecording(std::filesystem::path(target))) {
            state.SkipWithError("the recording did not start");
            return;
        }
        for (int b = 0; b < blocks; ++b) {
            long status = 0;
            recorder->audio(2, signal.ins, 2, signal.ins, kFrames, status, 0);
        }
        // The stop wakes the writer, which drains the ring and closes the file.
        const Clock::time_point t0 = Clock::now();
        recorder->stopRecording();
        const Clock::time_point t1 = Clock::now();
        if (!copyFile(target, copied)) {
            state.SkipWithError("cp failed");
            return;
        }
        const Clock::time_point t2 = Clock::now();
        if (!copyInProcess(target, copied)) {
            state.SkipWithError("the copy failed");
            return;
        }
        loop += Clock::now() - t2;
        cp += t2 - t1;
        writer += t1 - t0;
        written += static_cast<double>(QFile(QString::fromStdString(target)).size());
    }
    // Equal bytes: the ratio of speeds is cp's time over the writer's.
    state.counters["ratio"]
        = static_cast<double>(cp.count()) / static_cast<double>(std::max<Clock::rep>(1, writer.count()));
    state.counters["copyRatio"]
        = static_cast<double>(loop.count()) / static_cast<double>(std::max<Clock::rep>(1, writer.count()));
    state.counters["writerMBps"] = written / 1e6 / std::chrono::duration<double>(writer).count();
}
BENCHMARK(BM_RecorderWriterBesideCp)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
